// The protected-audio plug-in's COM server: its classes, their registration (ProgIDs, AppID, type library)
// and the plug-in export.
#include "VltBinaryProperty.h"
#include "VltFileClass.h"
#include "VltFileIds.h"
#include "VltInertConverter.h"
#include "VltPlayer.h"

#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"
#include "plugins/kit/MediaProperties.h"

namespace {

HRESULT CreatePlayer(REFIID iid, void** out)
{
    return vltfile::CVltPlayer::Create(iid, out);
}

const fw::ComClassEntry kClasses[] = {
    {&vltfile::kClsidVltFileClass, vltfile::kClassProgId, L"Both", vltfile::CVltFileClass::Create,
     L"KavCsVltFileClass Class", vltfile::kClassProgIdIndependent, vltfile::CVltFileClass::CreateAggregated},
    {&vltfile::kClsidVltFileBinaryProperty, vltfile::kBinaryProgId, L"Both",
     fw::CreateComInstance<vltfile::CVltFileBinaryProperty>, L"KavCsVltFileBinaryProperty Class",
     vltfile::kBinaryProgIdIndependent},
    {&vltfile::kClsidVltFilePlayer, vltfile::kPlayerProgId, L"Both", CreatePlayer,
     L"KavCsVltFileConverterForPlayback Class", vltfile::kPlayerProgIdIndependent},
    {&vltfile::kClsidVltFileConverter, vltfile::kConverterProgId, L"Both",
     fw::CreateComInstance<vltfile::CVltInertConverter>, L"KavCsVltFileConverter Class",
     vltfile::kConverterProgIdIndependent},
};

const fw::ComServerInfo kServer = {&vltfile::kAppIdVltFile, L"KavCsVltFile", &vltfile::kLibidVltFile};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses, kServer))

extern "C" HRESULT STDAPICALLTYPE KavCsGetClassInfo(void*, GUID* pClsid, ULONG* pCategory, ULONG* pKind)
{
    // Each output is written only when it is given; the class and category are required.
    return kavcs::WriteClassInfo(vltfile::kClsidVltFileClass, kavcs::kKindFile, true, pClsid, pCategory, pKind);
}
