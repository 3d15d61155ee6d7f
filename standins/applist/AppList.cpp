// Stand-in for the outside application-list library. Scripted for tests through the environment:
//   APPLIST_STANDIN_LOG   file that receives one UTF-8 line per call: "<export>\t<window hex>\t<kind>"
//   APPLIST_STANDIN_SEND  "event,code;event,code..." remote-control messages posted to the window when it
//                         registers, as the service does when it takes a window on
#include "contracts/applist/AppList.h"
#include "standins/common/StandinLog.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const UINT g_remoteMessage = ::RegisterWindowMessageW(applist::kRemoteMessage);

std::wstring Env(const wchar_t* name)
{
    return standin::EnvValue(name);
}

void Log(const char* name, HWND window, DWORD kind)
{
    wchar_t line[128];
    swprintf(line, 128, L"%hs\t%08lX\t%lu", name, static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)),
             static_cast<unsigned long>(kind));
    standin::AppendLogLine(L"APPLIST_STANDIN_LOG", line);
}

void SendScriptedEvents(HWND window)
{
    std::wstring script = Env(L"APPLIST_STANDIN_SEND");
    size_t pos = 0;
    while (pos < script.size()) {
        size_t end = script.find(L';', pos);
        std::wstring pair = script.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos);
        unsigned long event = 0, code = 0;
        if (std::swscanf(pair.c_str(), L"%li,%li", &event, &code) == 2) {
            ::PostMessageW(window, g_remoteMessage, event, LPARAM(code));
        }
        if (end == std::wstring::npos) {
            break;
        }
        pos = end + 1;
    }
}

} // namespace

extern "C" int WINAPI RegisterAppList(HWND window, DWORD kind)
{
    Log("RegisterAppList", window, kind);
    SendScriptedEvents(window);
    return 1;
}

extern "C" int WINAPI UnregisterAppList(HWND window, DWORD kind)
{
    Log("UnregisterAppList", window, kind);
    return 1;
}

extern "C" int WINAPI InFrontAppList(HWND window, DWORD kind)
{
    Log("InFrontAppList", window, kind);
    return 1;
}
