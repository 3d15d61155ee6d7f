// NorvaneCDDetectXk.dll: the CD-TEXT and disc-information classes, their table and exports.
#include "CdDetectClasses.h"

#include "base/ComponentLoader.h"

namespace {

// Each row ties a class ID to its factory, a versioned ProgID and a version-independent one.
// "Both" lets the objects live in single-threaded and multithreaded apartments alike.
const fw::ComClassEntry kClasses[] = {
    {&CLSID_NorvaneCDTextXk, L"NorvaneCDDetectXk.NorvaneCDText.1", L"Both",
     fw::CreateComInstance<cddetect::CdTextObject>, L"NorvaneCDText Class", L"NorvaneCDDetectXk.NorvaneCDText"},
    {&CLSID_NorvaneCDInfoXk, L"NorvaneCDDetectXk.NorvaneCDInfo.1", L"Both",
     fw::CreateComInstance<cddetect::CdInfoObject>, L"NorvaneCDInfo Class", L"NorvaneCDDetectXk.NorvaneCDInfo"},
};
const GUID kTypeLibrary = {0x24FA1A20, 0x4393, 0x4E0E, {0xA0, 0xB8, 0xA9, 0xBA, 0xEF, 0x0D, 0x2B, 0x75}};

} // namespace

// The exports work from kClasses, so a new class needs its own row there.
FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses,
                                        fw::ComServerInfo{nullptr, nullptr, &kTypeLibrary, FreeLoadedModules}))
