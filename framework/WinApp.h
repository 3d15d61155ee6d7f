#pragma once
// The application object: the program's single CWinApp-derived global, reached by AfxGetApp.
// wWinMain (in WinApp.cpp) calls InitInstance; a FALSE result ends the process with no message loop.
#include <windows.h>
#include <string>

namespace fw {

class CWnd;
class CCommandLineInfo;

class CWinApp {
public:
    explicit CWinApp(const wchar_t* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    virtual int Run();
    // Offers a message to the window chain of its target (up to the main window).
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual int DoMessageBox(const wchar_t* text, UINT type, UINT helpId);

    void ParseCommandLine(CCommandLineInfo& info) const;
    static void EnableActiveXControls();

    std::wstring m_appName;
    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    DWORD m_helpContext = 0;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
// Loads a string from the current resource handle; empty when missing.
std::wstring LoadResString(UINT id);
std::wstring LoadResString(HINSTANCE module, UINT id);
int AfxMessageBox(const wchar_t* text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = UINT(-1));

// The system box behind the framework's default DoMessageBox; a program may route it elsewhere.
int SystemMessageBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner);

// The framework's rules around a message box: modeless windows disabled, a safe owner, the help
// context while the box is up, the default icon, the caption. `show` draws the box itself.
using MessageBoxFn = int (*)(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner);
int RunMessageBox(CWinApp* app, const wchar_t* text, UINT type, UINT helpId, MessageBoxFn show);

} // namespace fw
