#include "OrvelWindow.h"

#include "framework/WinApp.h"

COrvelWindow::COrvelWindow(fw::CWnd* parent) : CDialog(kTemplateId, parent) {}

COrvelWindow::~COrvelWindow()
{
    if (m_cursorVisible == 0) {
        ShowMouseCursor(false);
    }
}

BOOL COrvelWindow::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (fw::CWinApp* app = fw::AfxGetApp()) {
        ::SetWindowTextW(m_hWnd, app->m_appName.c_str());
    }
    m_cursorVisible = 1;
    m_screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    m_screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    ::SetFocus(m_hWnd);
    ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
    if (SUCCEEDED(m_flash.Attach(m_hWnd, kFlashItem))) {
        ::MoveWindow(GetDlgItem(kFlashItem), 0, 0, m_screenWidth, m_screenHeight, TRUE);
    }
    return TRUE;
}

void COrvelWindow::OnTimerTick(UINT_PTR) {}

LRESULT COrvelWindow::OnCommonMessage(WPARAM, LPARAM)
{
    return 0;
}

BOOL COrvelWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_ERASEBKGND) {
        RECT rc;
        ::GetClientRect(m_hWnd, &rc);
        ::FillRect(reinterpret_cast<HDC>(wParam), &rc, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        *result = TRUE;
        return TRUE;
    }
    return FALSE;
}

void COrvelWindow::ShowMouseCursor(bool hide)
{
    if (hide) {
        if (m_cursorVisible) {
            ::GetCursorPos(&m_savedCursor);
            while (::ShowCursor(FALSE) >= 0) {
            }
            m_cursorVisible = 0;
            ::SetCursorPos(10, 10);
        }
    } else if (!m_cursorVisible) {
        while (::ShowCursor(TRUE) < 0) {
        }
        m_cursorVisible = 1;
    }
}
