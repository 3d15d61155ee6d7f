// PrimoWriterXk.dll: the CD data writer's class table and exports.
#include "PrimoCdrDataWriter.h"

namespace {

// Ties the class id to its versioned and version-independent ProgIDs and its factory. "Both" lets
// the object be created in either kind of apartment, so it must bear calls from several threads.
const fw::ComClassEntry kClasses[] = {
    {&CLSID_PrimoCdrDataWriterXk, L"PrimoWriterXk.PrimoCdrDataWriterXk.1", L"Both",
     fw::CreateComInstanceWithFinalConstruct<cdwriter::PrimoCdrDataWriter>, L"PrimoCdrDataWriterXk Class",
     L"PrimoWriterXk.PrimoCdrDataWriterXk"},
};
const GUID kTypeLibrary = {0xF8D95CBC, 0x3276, 0x4D43, {0x81, 0x7F, 0x02, 0x12, 0xB6, 0xC1, 0xFA, 0xDF}};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses, fw::ComServerInfo{nullptr, nullptr, &kTypeLibrary}))
