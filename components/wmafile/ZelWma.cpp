// ZelWma.dll: the WMA file component's server.
#include "ZelWmaCheckMedia.h"
#include "ZelWmaFile.h"

#include "framework/ComServer.h"

namespace {

// {8F5040BA-6488-4A3A-BB11-C16F48A108CC}
constexpr GUID kAppIdZelWma = {0x8F5040BA, 0x6488, 0x4A3A, {0xBB, 0x11, 0xC1, 0x6F, 0x48, 0xA1, 0x08, 0xCC}};

HRESULT CreateWmaFile(REFIID iid, void** out)
{
    return fw::CreateComInstance<CZelWmaFile>(iid, out);
}

HRESULT CreateCheckMedia(REFIID iid, void** out)
{
    return fw::CreateComInstance<CZelWmaCheckMedia>(iid, out);
}

// Each entry ties a class identifier to its versioned and version-independent program names and to
// the function that creates it. "Both" lets objects live in either kind of apartment, so calls can
// reach them from several threads.
const fw::ComClassEntry kClasses[] = {
    {&CLSID_ZelWmaFile, L"ZelWma.ZelWmaFile.1", L"Both", CreateWmaFile, L"ZelWmaFile Class", L"ZelWma.ZelWmaFile"},
    {&CLSID_ZelWmaCheckMedia, L"ZelWma.ZelWmaCheckMedia.1", L"Both", CreateCheckMedia, L"ZelWmaCheckMedia Class",
     L"ZelWma.ZelWmaCheckMedia"}};

const fw::ComServerInfo kServer = {&kAppIdZelWma, L"ZelWma", &LIBID_ZelWmaLib};

} // namespace

// Generates the library's COM exports from the class table and the server's identity.
FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses, kServer))
