// The WMA plug-in's COM server: its two classes, their registration (ProgIDs, AppID, type library) and the
// plug-in export.
#include "WmaFileClass.h"
#include "WmaFileConverter.h"
#include "WmaFileIds.h"

#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"
#include "plugins/kit/MediaProperties.h"

namespace {

const fw::ComClassEntry kClasses[] = {
    {&wmafile::kClsidWmaFileClass, wmafile::kClassProgId, L"Both", fw::CreateComInstance<wmafile::CWmaFileClass>,
     L"KavCsWmaFileClass Class", wmafile::kClassProgIdIndependent},
    {&wmafile::kClsidWmaFileConverter, wmafile::kConverterProgId, L"Both", wmafile::CWmaFileConverter::Create,
     L"KavCsWmaFileConverter Class", wmafile::kConverterProgIdIndependent},
};

const fw::ComServerInfo kServer = {&wmafile::kAppIdWmaFile, L"KavCsWmaFile", &wmafile::kLibidWmaFile};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses, kServer))

extern "C" HRESULT STDAPICALLTYPE KavCsGetClassInfo(void*, GUID* pClsid, ULONG* pCategory, ULONG* pKind)
{
    // The framework passes all three; any that is missing is left out rather than written through.
    return kavcs::WriteClassInfo(wmafile::kClsidWmaFileClass, kavcs::kKindFile, false, pClsid, pCategory, pKind);
}
