// Wakeup.exe: everything happens in the application's initialisation, which returns FALSE so that the
// program ends when its hidden window is gone.
#include "OrvelTimerWindow.h"

#include "base/CommonMessage.h"
#include "base/ProcessUtil.h"
#include "base/ResourceDll.h"
#include "base/TextCompare.h"
#include "base/UILanguage.h"
#include "framework/CommandLineInfo.h"
#include "framework/WinApp.h"

#include "base/ThemeGuard.h"

#include <commctrl.h>

#include <string>

namespace {
const wchar_t kInstanceEvent[] = L"Local\\WakeUpTimer Instance0504190";

// "HALT" counts only with a leading "/" or "-"; every other parameter is ignored.
class CWakeupCommandLine : public fw::CCommandLineInfo {
public:
    void ParseParam(const wchar_t* param, BOOL flag, BOOL) override
    {
        m_halt = m_halt || (flag && param && EqualsNoCase(param, L"HALT"));
    }
    bool m_halt = false;
};

// The single-instance event and COM, released in reverse.
class CWakeupStartup {
public:
    CWakeupStartup() = default;
    ~CWakeupStartup()
    {
        if (m_comStarted) {
            ::CoUninitialize();
        }
    }
    CWakeupStartup(const CWakeupStartup&) = delete;
    CWakeupStartup& operator=(const CWakeupStartup&) = delete;

    // False when another instance runs (it is told to re-arm) or COM cannot start.
    bool Begin()
    {
        m_event.reset(::CreateEventW(nullptr, TRUE, FALSE, kInstanceEvent));
        if (!m_event || ::GetLastError() == ERROR_ALREADY_EXISTS) {
            m_event.reset();
            BroadcastCommonMessage(WP_WAKEUP_REARM);
            return false;
        }
        m_comStarted = SUCCEEDED(::CoInitialize(nullptr));
        return m_comStarted;
    }

private:
    fw::UniqueHandle m_event;
    bool m_comStarted = false;
};

std::wstring LibraryFailureText(int index)
{
    switch (index) {
    case 6:
        return fw::LoadResString(::GetModuleHandleW(nullptr), 191);
    case 7:
        return fw::LoadResString(::GetModuleHandleW(nullptr), 192);
    case 0:
        return L"必要なファイルが存在しない、または壊れているため wakeup.exe を起動できません。\r\n"
               L"Vellisto を再インストールしてください。";
    case 1:
        return L"Impossible de démarrer wakeup.exe car les fichiers nécessaires n'existent pas ou sont altérés.\r\n"
               L"Réinstallez Pellux Daytide.";
    case 2:
        return L"Cannot start wakeup.exe because the necessary files do not exist or the files are corrupted.\r\n"
               L"Please install Pellux Daytide again.";
    default:
        return L"Cannot start wakeup.exe because the necessary files do not exist or the files are corrupted.\r\n"
               L"Please install Vellisto again.";
    }
}

class CWakeupApp : public fw::CWinApp {
public:
    int DoMessageBox(const wchar_t* text, UINT type, UINT helpId) override
    {
        return fw::RunMessageBox(this, text, type, helpId, ShowPalvoBox);
    }

    BOOL InitInstance() override
    {
        // The settings program's language rule, before anything asks for the language: never Russian's 7.
        SetSystemLanguageRule([] { return GetLanguageIndex(); });
        ThemeGuard theme;
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&controls);
        m_appName = L"Pellux Daytide";
        CWakeupCommandLine commandLine;
        ParseCommandLine(commandLine);
        if (commandLine.m_halt) {
            // This run is in the walk too: it ends itself once the other copies are done.
            TerminateProcessesByName(L"Wakeup.exe", true);
            return FALSE;
        }
        CWakeupStartup startup;
        if (!startup.Begin()) {
            return FALSE;
        }
        CResourceDll language;
        if (!language.Load()) {
            fw::AfxMessageBox(LibraryFailureText(GetUILanguage()).c_str(), MB_ICONHAND);
            return FALSE;
        }
        COrvelTimerWindow window;
        m_pMainWnd = &window;
        if (window.Create()) {
            MSG msg;
            while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
                if (!PreTranslateMessage(&msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            }
        }
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CWakeupApp theApp;
} // namespace
