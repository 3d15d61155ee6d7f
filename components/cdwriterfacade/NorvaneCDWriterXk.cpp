// NorvaneCDWriterXk.dll: the CD writer facade's class table and exports.
#include "CDWriterXk.h"

#include "base/ComponentLoader.h"

namespace {

// "Both" lets the object be created in either kind of apartment, so calls may arrive on several
// threads at once; the per-object lock is there for that.
const fw::ComClassEntry kClasses[] = {
    {&CLSID_CDWriterXk, L"NorvaneCDWriterXk.CDWriterXk.1", L"Both",
     fw::CreateComInstanceWithFinalConstruct<cdfacade::CDWriterXk>, L"CDWriterXk Class",
     L"NorvaneCDWriterXk.CDWriterXk"},
};
const GUID kTypeLibrary = {0x2870CFF3, 0xED5F, 0x4ADA, {0x86, 0x82, 0x23, 0xE5, 0x4A, 0xF3, 0xC1, 0x75}};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses,
                                        fw::ComServerInfo{nullptr, nullptr, &kTypeLibrary, FreeLoadedModules}))
