#include "OrvelApp.h"

#include "AppStartup.h"
#include "base/DeferredDelete.h"
#include "FlashManager.h"
#include "base/ResourceDll.h"
#include "base/ThemeGuard.h"
#include "base/UILanguage.h"

#include <commctrl.h>

#include <cstdlib>

namespace {
int g_moveAccumulator = -1;
POINT g_savedPosition = {};

// Virtual key 255: the board's own note to the movie that the user did something, never the user's key.
constexpr WPARAM kFlashNoteKey = 255;
// How far the mouse may drift before a screen saver counts it as moved, as the system's screen savers do.
constexpr LONG kScreenSaverMoveSlack = 4;

// As a screen saver the board ends at the user's first key, click or mouse movement, as every screen saver
// does; the launcher waits for it and ends with it. The board's own moves of the cursor are not the user's.
class ScreenSaverInput {
public:
    // The launcher holds its event from before the board's start to its end: a board is a screen saver or not
    // from its start on, whichever launcher starts later.
    void Start() { m_session = IsScreenSaverSession(); }

    bool EndsTheBoard(const MSG& msg, const COrvelWindow& window)
    {
        switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            return msg.wParam != kFlashNoteKey && m_session;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
            return m_session;
        case WM_MOUSEMOVE: {
            if (!m_session) {
                return false;
            }
            POINT at = {static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam))};
            ::ClientToScreen(msg.hwnd, &at);
            // The system reports the board's move as the mouse's, on Windows as under Wine: a move counts
            // from where the board put the cursor. On an X display a report of the pointer from before the
            // board's move may still come after it: where the board took the cursor from is no move either.
            if (window.CursorPlacements() != m_placements) {
                m_placements = window.CursorPlacements();
                m_origin = window.PlacedCursor();
                m_before = window.CursorBeforePlacement();
                m_hasOrigin = true;
            }
            if (!m_hasOrigin) {
                m_origin = at;
                m_hasOrigin = true;
                return false;
            }
            return !Near(at, m_origin) && !(m_placements != 0 && Near(at, m_before));
        }
        default:
            return false;
        }
    }

private:
    static bool Near(POINT at, POINT from)
    {
        return std::abs(at.x - from.x) <= kScreenSaverMoveSlack && std::abs(at.y - from.y) <= kScreenSaverMoveSlack;
    }

    bool m_session = false;
    bool m_hasOrigin = false;
    POINT m_origin = {};
    POINT m_before = {}; // where the board's last own move took the cursor from, once it made one
    unsigned m_placements = 0;
};

ScreenSaverInput g_screenSaverInput;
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
                    g_screenSaverInput.Start();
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
    if (window && window->GetSafeHwnd() && g_screenSaverInput.EndsTheBoard(*msg, *window)) {
        ::PostMessageW(window->GetSafeHwnd(), WM_CLOSE, 0, 0);
        return TRUE;
    }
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
