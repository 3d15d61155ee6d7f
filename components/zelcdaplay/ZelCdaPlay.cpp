// ZelCdaPlay.dll's COM server: its one class, ZelCdaPlayer, with its registration.
#include "ZelCdaPlayer.h"

#include "framework/ComServer.h"

namespace {

// {91736699-50C0-461B-BC9C-10B9E7D6286F}
constexpr GUID kLibid = {0x91736699, 0x50C0, 0x461B, {0xBC, 0x9C, 0x10, 0xB9, 0xE7, 0xD6, 0x28, 0x6F}};

const fw::ComClassEntry kClasses[] = {
    {&zelcda::kClsidPlayer, L"ZelCdaPlay.ZelCdaPlayer.1", L"Both", zelcda::CZelCdaPlayer::Create, L"ZelCdaPlayer Class",
     L"ZelCdaPlay.ZelCdaPlayer"},
};

const fw::ComServerInfo kServer = {nullptr, nullptr, &kLibid};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses, kServer))
