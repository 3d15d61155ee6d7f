// The stand-in media framework's COM server: its three classes and the four Dll* exports.
#include "KavCsStandin.h"
#include "Manager.h"
#include "Media.h"

#include "framework/ComServer.h"

namespace {

const fw::ComClassEntry kClasses[] = {
    {&CLSID_KavCsManager, L"KavCs.KavCsManager", L"Both", fw::CreateComInstance<kavcs_standin::CManager>,
     L"KavCsManager"},
    {&CLSID_KavCsMedia, L"KavCs.KavCsMedia", L"Both", fw::CreateComInstance<kavcs_standin::CMedia>, L"KavCsMedia"},
    {&CLSID_KavCsDeviceMedia, L"KavCs.KavCsDeviceMedia", L"Both", fw::CreateComInstance<kavcs_standin::CMediaList>,
     L"KavCsDeviceMedia"},
};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses))
