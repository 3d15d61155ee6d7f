/*
 * Keeps the process-wide application pointer and resource module and drives the program around
 * them. A CWinApp registers itself when constructed, so it must exist before wWinMain looks it up,
 * calls InitInstance and then Run. Run offers each queued message to the window objects before
 * dispatching it. AfxMessageBox goes through the application's virtual DoMessageBox when there is
 * an application, else straight to RunMessageBox.
 */
#include "WinApp.h"

#include "CommandLineInfo.h"
#include "Wnd.h"

#include <shellapi.h>

#include <vector>

namespace fw {
namespace {
CWinApp* g_app = nullptr;
HINSTANCE g_resource = nullptr;
} // namespace

CWinApp::CWinApp(const wchar_t* appName)
{
    g_app = this;
    if (appName) {
        m_appName = appName;
    }
}

CWinApp::~CWinApp()
{
    // A CWinApp constructed later may have replaced this one; its registration must survive.
    if (g_app == this) {
        g_app = nullptr;
    }
}

int CWinApp::Run()
{
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; `> 0` ends the loop on both.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!PreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return ExitInstance();
}

BOOL CWinApp::PreTranslateMessage(MSG* msg)
{
    HWND top = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
    // Without a main window the walk ends at the target's own root. A thread message has no
    // window, so the walk visits nothing.
    if (top == nullptr && msg->hwnd != nullptr) {
        top = ::GetAncestor(msg->hwnd, GA_ROOT);
    }
    return CWnd::WalkPreTranslateTree(top, msg);
}

int CWinApp::DoMessageBox(const wchar_t* text, UINT type, UINT helpId)
{
    return RunMessageBox(this, text, type, helpId, SystemMessageBox);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) const
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) {
        return;
    }
    for (int i = 1; i < argc; ++i) {
        const wchar_t* param = argv[i];
        BOOL flag = FALSE;
        if (param[0] == L'-' || param[0] == L'/') {
            flag = TRUE;
            ++param;
        }
        // `app.exe /p file` gives (p, TRUE, FALSE), then (file, FALSE, TRUE). The pointer lies in
        // the argv block freed below, so ParseParam must copy text it keeps.
        info.ParseParam(param, flag, i == argc - 1);
    }
    ::LocalFree(argv);
}

void CWinApp::EnableActiveXControls()
{
    // Dialog templates name hosted controls by the "AtlAxWin" class with the CLSID as text.
    using InitFn = BOOL(WINAPI*)();
    wchar_t path[MAX_PATH] = {};
    UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
    // The suffix and its terminator need 9 characters, so the largest accepted n, 250, fills 259
    // of 260. A result above the buffer size means the path did not fit.
    if (n == 0 || n >= MAX_PATH - 9) {
        return;
    }
    wcscat(path, L"\\atl.dll");
    if (HMODULE atl = ::LoadLibraryW(path)) {
        if (auto init = reinterpret_cast<InitFn>(::GetProcAddress(atl, "AtlAxWinInit"))) {
            init();
        }
    }
}

CWinApp* AfxGetApp()
{
    return g_app;
}

HINSTANCE AfxGetInstanceHandle()
{
    return ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle()
{
    return g_resource ? g_resource : ::GetModuleHandleW(nullptr);
}

void AfxSetResourceHandle(HINSTANCE module)
{
    g_resource = module;
}

std::wstring LoadResString(HINSTANCE module, UINT id)
{
    const wchar_t* p = nullptr;
    // With a buffer size of 0 LoadStringW returns a pointer into the resource itself, not
    // necessarily null-terminated, so the length must bound the copy.
    int n = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&p), 0);
    if (n <= 0 || !p) {
        return {};
    }
    return std::wstring(p, n);
}

std::wstring LoadResString(UINT id)
{
    return LoadResString(AfxGetResourceHandle(), id);
}

int AfxMessageBox(const wchar_t* text, UINT type, UINT helpId)
{
    if (CWinApp* app = AfxGetApp()) {
        return app->DoMessageBox(text, type, helpId);
    }
    return RunMessageBox(nullptr, text, type, helpId, SystemMessageBox);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId)
{
    std::wstring text = LoadResString(stringId);
    return AfxMessageBox(text.c_str(), type, helpId == UINT(-1) ? stringId : helpId);
}

int SystemMessageBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner)
{
    return ::MessageBoxW(owner, text, caption, type);
}

namespace {
BOOL CALLBACK CollectEnabledWindow(HWND hwnd, LPARAM param)
{
    auto* list = reinterpret_cast<std::vector<HWND>*>(param);
    // Windows already disabled are left out, so the re-enabling after the box cannot switch on one
    // that was off before.
    if (::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd)) {
        list->push_back(hwnd);
    }
    return TRUE;
}
} // namespace

int RunMessageBox(CWinApp* app, const wchar_t* text, UINT type, UINT helpId, MessageBoxFn show)
{
    // Safe owner: the top-level window of the active window of this thread, else the main window.
    HWND owner = ::GetActiveWindow();
    if (owner) {
        owner = ::GetAncestor(owner, GA_ROOT);
    } else if (app && app->m_pMainWnd) {
        owner = app->m_pMainWnd->GetSafeHwnd();
    }
    // Other top-level windows of this thread are disabled while the box is up.
    std::vector<HWND> disabled;
    ::EnumThreadWindows(::GetCurrentThreadId(), CollectEnabledWindow, reinterpret_cast<LPARAM>(&disabled));
    for (auto it = disabled.begin(); it != disabled.end();) {
        // The owner is left to `show`: MessageBoxW disables and re-enables its owner itself.
        if (*it == owner) {
            it = disabled.erase(it);
        } else {
            ::EnableWindow(*it, FALSE);
            ++it;
        }
    }
    DWORD savedHelp = 0;
    if (app) {
        savedHelp = app->m_helpContext;
        if (helpId != 0) {
            // Help id 0x64 gives context 0x30064; id 0 keeps the current context. The saved value
            // returns after the box.
            app->m_helpContext = 0x30000 + helpId;
        }
    }
    if ((type & MB_ICONMASK) == 0) {
        UINT buttons = type & MB_TYPEMASK;
        // MB_YESNO (0x4) without an icon becomes 0x34; other button sets, such as MB_RETRYCANCEL,
        // stay without one.
        if (buttons == MB_OK || buttons == MB_OKCANCEL || buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
            type |= MB_ICONEXCLAMATION;
        }
    }
    std::wstring caption;
    if (app) {
        caption = app->m_appName;
    } else {
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        caption = path;
    }
    int result = show(text, caption.c_str(), type, owner);
    if (app) {
        app->m_helpContext = savedHelp;
    }
    for (HWND hwnd : disabled) {
        ::EnableWindow(hwnd, TRUE);
    }
    return result;
}

} // namespace fw

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    fw::CWinApp* app = fw::AfxGetApp();
    if (!app) {
        return 1;
    }
    app->m_hInstance = instance;
    // Run ends with ExitInstance itself, so only the failure path calls it here.
    if (!app->InitInstance()) {
        return app->ExitInstance();
    }
    return app->Run();
}
