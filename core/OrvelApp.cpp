#include "OrvelApp.h"

#include "AppStartup.h"
#include "base/DeferredDelete.h"
#include "FlashManager.h"
#include "base/ResourceDll.h"
#include "base/ThemeGuard.h"
#include "base/UILanguage.h"

#include <commctrl.h>

namespace {
int g_moveAccumulator = -1;
POINT g_savedPosition = {};
} // namespace

COrvelApp::COrvelApp() : CWinApp(L"Pellux Daytide") {}

BOOL COrvelApp::InitInstance()
{
    ThemeGuard theme;

    ::InitCommonControls();
    CWinApp::InitInstance();
    m_appName = L"Pellux Daytide";
    EnableActiveXControls();

    {
        CAppStartup startup;
        if (startup.Run()) {
            CResourceDll library;
            if (!library.Load()) {
                fw::AfxMessageBox(LanguageLoadFailureText(GetUILanguage()).c_str(), MB_ICONERROR);
            } else {
                CopyDefaultModuleData();
                {
                    CFlashManager window(startup.m_withMusic, nullptr);
                    m_pMainWnd = &window;
                    window.DoModal();
                    DeleteDeferredFiles();
                    m_pMainWnd = nullptr;
                }
            }
            library.Free();
        }
    }
    return FALSE;
}

bool COrvelApp::AccumulateHiddenMove(POINT position)
{
    if (g_moveAccumulator == -1) {
        g_savedPosition = position;
        g_moveAccumulator = 0;
        return false;
    }
    int dx = position.x - g_savedPosition.x;
    int dy = position.y - g_savedPosition.y;
    g_moveAccumulator += dx * dx + dy * dy;
    if (g_moveAccumulator >= 4) {
        g_moveAccumulator = -1;
        return true;
    }
    return false;
}

void COrvelApp::ResetHiddenMoves()
{
    g_moveAccumulator = -1;
}

BOOL COrvelApp::PreTranslateMessage(MSG* msg)
{
    auto* window = static_cast<COrvelWindow*>(m_pMainWnd);
    if (window && window->GetSafeHwnd() && window->IsCursorHidden()) {
        switch (msg->message) {
        case WM_MOUSEMOVE: {
            POINT pos = {};
            ::GetCursorPos(&pos);
            if (AccumulateHiddenMove(pos)) {
                window->ShowMouseCursor(false);
            }
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            window->ShowMouseCursor(false);
            break;
        default:
            break;
        }
    }
    if (window && window->GetSafeHwnd() && msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
        window->ShowHelp();
    }
    return CWinApp::PreTranslateMessage(msg);
}

int COrvelApp::DoMessageBox(const wchar_t* text, UINT type, UINT helpId)
{
    return fw::RunMessageBox(this, text, type, helpId, ShowPalvoBox);
}
