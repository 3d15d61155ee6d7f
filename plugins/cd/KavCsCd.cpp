// The CD plug-in's COM server: its seven classes, their registration (ProgIDs, AppID, type library) and the
// plug-in export.
#include "CdBinaryProperty.h"
#include "CdClass.h"
#include "CdConverters.h"
#include "CdIds.h"
#include "CdObject.h"
#include "CdTrack.h"

#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"
#include "plugins/kit/MediaProperties.h"

namespace {

// A track made without its drive object has no record to read: only the object's container makes tracks.
HRESULT RefuseLoneTrack(REFIID, void** out)
{
    // The output is cleared even though creation always fails, so a caller that ignores the result
    // finds null and not a stray pointer.
    if (out) {
        *out = nullptr;
    }
    return E_FAIL;
}

// Each row ties a CLSID to its versioned ProgID, threading model, creator, description and
// version-independent ProgID. Clients find the classes by these strings and CLSIDs, so changing
// one breaks existing lookups. "Both" lets an object be created directly in a single-threaded or a
// multithreaded apartment, so the creators must cope with either. The track keeps its row although
// its creator refuses every request.
const fw::ComClassEntry kClasses[] = {
    {&cdplugin::kClsidClass, L"KavCsCd.KavCsCdClass.1", L"Both", cdplugin::CCdClass::Create, L"KavCsCdClass Class",
     L"KavCsCd.KavCsCdClass"},
    {&cdplugin::kClsidObject, L"KavCsCd.KavCsCdObject.1", L"Both", cdplugin::CCdObject::Create, L"KavCsCdObject Class",
     L"KavCsCd.KavCsCdObject"},
    {&cdplugin::kClsidTrack, L"KavCsCd.KavCsCdTrack.1", L"Both", RefuseLoneTrack, L"KavCsCdTrack Class",
     L"KavCsCd.KavCsCdTrack"},
    {&cdplugin::kClsidBinaryProperty, L"KavCsCd.KavCsCdBinaryProperty.1", L"Both",
     fw::CreateComInstance<cdplugin::CCdBinaryProperty>, L"KavCsCdBinaryProperty Class",
     L"KavCsCd.KavCsCdBinaryProperty"},
    {&cdplugin::kClsidPlayer, L"KavCsCd.KavCsCdPlayer.1", L"Both", cdplugin::CreateDirectShowPlayer,
     L"KavCsCdPlayer Class", L"KavCsCd.KavCsCdPlayer"},
    {&cdplugin::kClsidMciPlayer, L"KavCsCd.KavCsCdMciPlayer.1", L"Both", cdplugin::CreateMciPlayer,
     L"KavCsCdMciPlayer Class", L"KavCsCd.KavCsCdMciPlayer"},
    {&cdplugin::kClsidConverter, L"KavCsCd.KavCsCdConverter.1", L"Both", cdplugin::CreateRipper,
     L"KavCsCdConverter Class", L"KavCsCd.KavCsCdConverter"},
};

const fw::ComServerInfo kServer = {&cdplugin::kAppId, L"KavCsCd", &cdplugin::kLibid};

} // namespace

// The exports take both tables from here, so a new class needs only a row in kClasses.
FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses, kServer))

extern "C" HRESULT STDAPICALLTYPE KavCsGetClassInfo(void*, GUID* pClsid, ULONG* pCategory, ULONG* pKind)
{
    // Only the plug-in's class object is reported, with the CD kind; the other six CLSIDs are not
    // announced through this export.
    return kavcs::WriteClassInfo(cdplugin::kClsidClass, kavcs::kKindCd, false, pClsid, pCategory, pKind);
}
