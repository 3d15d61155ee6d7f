// Pelday.scr: everything happens in the application's initialisation, which returns FALSE so that the
// program ends when its one action is done.
#include "ScreenSaverLauncher.h"

#include "base/DataFolders.h"
#include "framework/WinApp.h"
#include "base/InstalledPath.h"

#include <commctrl.h>
#include <shellapi.h>

namespace {
class CScreenSaverApp : public fw::CWinApp {
public:
    BOOL InitInstance() override
    {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&controls);
        EnableActiveXControls();
        fw::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, kScreenSaverEvent));
        if (!event || ::GetLastError() == ERROR_ALREADY_EXISTS) {
            return FALSE; // one launcher at a time
        }
        std::vector<std::wstring> args;
        int count = 0;
        if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
            for (int i = 1; i < count; ++i) {
                args.emplace_back(argv[i]);
            }
            ::LocalFree(argv);
        }
        std::wstring appPath;
        (void)GetInstalledBoardPath(appPath); // "" when missing
        std::wstring settingPath;
        (void)GetSettingProgramPath(settingPath); // used whether or not the file is there
        (void)RunScreenSaverLauncher(ParseLauncherSwitches(args), appPath, settingPath, SystemScreenSaverCalls());
        return FALSE;
    }
};

CScreenSaverApp theApp;
} // namespace
