/*
 * Does one job per start: InitInstance registers the dialog class, counts the command-line
 * entries, then registers a feed, runs a maintenance step or shows the dialog, and returns FALSE
 * on each path. RunInteractive checks for a running copy, loads the language library, starts GDI+
 * and OLE and shows the dialog modally. The GDI+ tokens it stores in the application object
 * outlive it and are given back in ExitInstance.
 */
#include "OrvelSettingApp.h"

#include "BackgroundFiles.h"
#include "BrowserMenuEntry.h"
#include "OrvelConfigDialog.h"
#include "OrvelSettingCommandLineInfo.h"
#include "PhotoDataSetup.h"
#include "SettingLanguage.h"
#include "news/FeedRegistration.h"
#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/ProcessUtil.h"
#include "base/ResourceDll.h"
#include "base/SystemUtil.h"
#include "base/UILanguage.h"
#include "framework/Handles.h"
#include "framework/OleMessageFilter.h"

#include "base/ThemeGuard.h"

#include <commctrl.h>
#include <gdiplus.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>

bool Flash8OrLater = false;
// The Local prefix keeps the name to one logon session, so a copy open in another session does not
// count.
const wchar_t* const kSettingInstanceEvent = L"Local\\OrvelSettingInstance0505090";
const wchar_t* const kSettingWindowClass = L"OrvelSetting0505301612";

namespace {

// The program's name is an entry too, so a start without arguments gives 1. argc starts at 0, a
// count that SettingRunFor turns into kNone.
int ArgumentEntries()
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv) {
        ::LocalFree(argv);
    }
    return argc;
}

// Finds the window by title alone, formed from the pattern and m_appName, so InitInstance has to
// set m_appName first. This runs before the language library is loaded; an unreadable pattern or a
// missing window ends it quietly.
void BringOpenDialogForward()
{
    std::wstring pattern;
    if (!LoadStringForSystemLanguage(pattern, kTitleString)) {
        return;
    }
    const std::wstring title = FormatTitlePattern(pattern, fw::AfxGetApp()->m_appName);
    if (HWND window = ::FindWindowW(nullptr, title.c_str())) {
        if (::IsIconic(window)) {
            ::ShowWindow(window, SW_RESTORE);
        }
        ::SetForegroundWindow(window);
    }
}

// The installer's set-up of the all-users data and the browser's menu entry for every user.
void InitData()
{
    std::wstring common, appData, background, demo;
    // Without the common folder the photo and background steps are skipped, but the browser menu
    // entry is still set. Results are dropped, so one failed step does not stop the next.
    const bool haveCommon = GetCommonModulesFolder(common);
    if (haveCommon && GetCommonAppDataFolder(appData)) {
        (void)PreparePhotoDataFile(common + L"\\Photo\\data.xml", appData);
    }
    if (haveCommon && GetCommonProductFolder(L"Background", background)) {
        (void)WriteDefaultBackgroundList(background, common + L"\\bkimglist.dat");
        (void)SetDefaultBackgroundPath(common + L"\\data.xml", background);
        if (GetCommonProductFolder(L"Demo", demo)) {
            (void)SetDefaultBackgroundPath(demo + L"\\data.xml", background);
        }
    }
    std::wstring page;
    GetProgramFolderPath(kBrowserScriptPageName, page);
    SetBrowserMenuEntry(true, BrowserMenuText(), page);
    wchar_t program[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    // A path that is cut off returns the buffer size, so n equal to MAX_PATH is refused and no
    // page is written with half a path.
    if (n > 0 && n < MAX_PATH) {
        (void)WriteBrowserScriptPage(page, program);
    }
}

} // namespace

// A local class is found for the module the template comes from, so the language library's instance registers
// it too once loaded.
bool RegisterSettingWindowClass(HINSTANCE instance)
{
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ::DefDlgProcW;
    // DefDlgProcW keeps its dialog state in the extra window bytes, so a class using it must
    // reserve them.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kSettingWindowClass;
    return ::RegisterClassW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void SeedFeedCache()
{
    std::wstring common;
    if (!GetCommonModulesFolder(common)) {
        return;
    }
    // Joined to an empty folder name the target would become \Cache at the root of the drive, so
    // the copy is dropped.
    const std::wstring rss = GetModuleDataFolder(true, L"RSS");
    if (rss.empty()) {
        return;
    }
    const std::wstring target = rss + L"\\Cache";
    ::CreateDirectoryW(target.c_str(), nullptr);
    CopyFolderTree(target, common + L"\\RSS\\Cache", 1, 0);
}

COrvelSettingApp::COrvelSettingApp() : CWinApp(L"Pellux Daytide")
{
    // This program's own rule for the system language: never the board's Russian index.
    SetSystemLanguageRule([] { return GetLanguageIndex(); });
}

int COrvelSettingApp::DoMessageBox(const wchar_t* text, UINT type, UINT helpId)
{
    return fw::RunMessageBox(this, text, type, helpId, ShowPalvoBox);
}

BOOL COrvelSettingApp::PreTranslateMessage(MSG* msg)
{
    return CWinApp::PreTranslateMessage(msg);
}

BOOL COrvelSettingApp::InitInstance()
{
    ::InitCommonControls();
    CWinApp::InitInstance();

    if (!RegisterSettingWindowClass(m_hInstance ? m_hInstance : ::GetModuleHandleW(nullptr))) {
        return FALSE;
    }
    m_appName = L"Pellux Daytide";
    EnableActiveXControls();

    const int entries = ArgumentEntries();
    const SettingRun run = SettingRunFor(entries);
    if (run == SettingRun::kNone) {
        return FALSE;
    }
    if (run == SettingRun::kAddRss) {
        ThemeGuard theme;
        COrvelSettingCommandLineInfo info;
        ParseCommandLine(info);
        fw::ScopedCoInit com;
        // Three entries do not prove the switch: HALT with a second word also gets here, leaves
        // AddRss at 0 and does nothing.
        if (SUCCEEDED(com.Result()) && info.AddRss == 1) {
            SeedFeedCache();
            AddFeedFromBrowser(info.FeedUrl);
        }
        return FALSE;
    }
    if (run == SettingRun::kMaintenance) {
        ThemeGuard theme;
        COrvelSettingCommandLineInfo info;
        ParseCommandLine(info);
        fw::ScopedCoInit com;
        if (SUCCEEDED(com.Result())) {
            RunMaintenance(info);
        }
        return FALSE;
    }
    RunInteractive();
    return FALSE;
}

void COrvelSettingApp::RunMaintenance(const COrvelSettingCommandLineInfo& info)
{
    switch (MaintenanceStepFor(info)) {
    case MaintenanceStep::kHalt: {
        // Every running copy, this one included: it ends itself once the others are done.
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        // The name is cut at its last dot and .exe put back, so Tool.v2.EXE gives Tool.v2.exe.
        std::wstring name = ::PathFindFileNameW(path);
        const size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos) {
            name.erase(dot);
        }
        TerminateProcessesByName(name + L".exe", true);
        break;
    }
    case MaintenanceStep::kRemoveSetting: {
        std::wstring common;
        if (GetCommonModulesFolder(common)) {
            // DeleteFileW refuses a read-only file, so the attributes are reset first.
            const std::wstring list = common + L"\\bkimglist.dat";
            ::SetFileAttributesW(list.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(list.c_str());
        }
        std::wstring page;
        GetProgramFolderPath(kBrowserScriptPageName, page);
        SetBrowserMenuEntry(false, BrowserMenuText(), page);
        ::DeleteFileW(page.c_str());
        break;
    }
    case MaintenanceStep::kInitData:
        InitData();
        break;
    case MaintenanceStep::kNone:
        break;
    }
}

void COrvelSettingApp::RunInteractive()
{
    // The handle lives until this function returns, so the name stays taken while the dialog is
    // open.
    fw::UniqueHandle instance(::CreateEventW(nullptr, TRUE, FALSE, kSettingInstanceEvent));
    if (!instance) {
        return;
    }
    // CreateEventW also returns a valid handle for an existing event; only the last error tells
    // the two apart, so it is read before any other call.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        BringOpenDialogForward();
        return;
    }
    fw::ScopedCoInit com;
    if (FAILED(com.Result())) {
        return;
    }
    ThemeGuard theme;
    CResourceDll library;
    if (!library.Load()) {
        fw::AfxMessageBox(SettingLanguageFailureText(GetUILanguage()).c_str(), MB_OK | MB_ICONSTOP);
        return;
    }
    RegisterSettingWindowClass(library.Handle());
    LONG version = 0;
    const int flash = CheckFlashPlayer(0x80000, &version);
    // A result of -1 stops the run with a message; others go on, and only 1 sets Flash8OrLater.
    if (flash == -1) {
        fw::AfxMessageBox(166, MB_OK | MB_ICONSTOP);
        return;
    }
    Flash8OrLater = flash == 1;

    Gdiplus::GdiplusStartupInput input;
    // With its background thread suppressed, GDI+ leaves the hook and unhook calls to the program.
    // If the start fails, the token is zeroed so that ExitInstance skips the shutdown, and the run
    // goes on.
    input.SuppressBackgroundThread = TRUE;
    Gdiplus::GdiplusStartupOutput output = {};
    if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, &output) == Gdiplus::Ok) {
        if (output.NotificationHook) {
            output.NotificationHook(&m_hookToken);
        }
        m_unhook = reinterpret_cast<void*>(output.NotificationUnhook);
    } else {
        m_gdiplusToken = 0;
    }

    PrepareUserFiles();

    if (SUCCEEDED(::OleInitialize(nullptr))) {
        fw::COleMessageFilter filter;
        filter.EnableBusyDialog(FALSE);
        filter.EnableNotRespondingDialog(FALSE);
        filter.Register();
        {
            // The inner block destroys the dialog before the filter is revoked, OLE closed and the
            // language library freed.
            COrvelConfigDialog dialog(nullptr);
            m_pMainWnd = &dialog;
            dialog.DoModal();
            m_pMainWnd = nullptr;
        }
        filter.Revoke();
        ::OleUninitialize();
    }
    library.Free();
}

int COrvelSettingApp::ExitInstance()
{
    // Unhooking must come before GdiplusShutdown. Both tokens are still 0 in the runs that never
    // start GDI+, which skip both steps.
    if (m_hookToken && m_unhook) {
        reinterpret_cast<Gdiplus::NotificationUnhookProc>(m_unhook)(m_hookToken);
        m_hookToken = 0;
    }
    if (m_gdiplusToken) {
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
        m_gdiplusToken = 0;
    }
    return CWinApp::ExitInstance();
}

void PrepareUserFiles()
{
    SeedFeedCache();
    std::wstring common;
    if (GetCommonModulesFolder(common)) {
        const std::wstring user = GetModuleDataFolder(false);
        if (!user.empty()) {
            CopyFileReplace(user + L"\\bkimglist.dat", common + L"\\bkimglist.dat", 0);
        }
    }
}
