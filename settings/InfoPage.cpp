/*
 * Lends one solid brush to Windows for painting the page's static controls, their text drawn
 * transparently over it; it is created with the dialog and deleted with the page.
 */
#include "InfoPage.h"

CInfoPage::~CInfoPage()
{
    if (m_brush) {
        ::DeleteObject(m_brush);
    }
}

BOOL CInfoPage::OnInitDialog()
{
    CConfWindowInf::OnInitDialog();
    m_brush = ::CreateSolidBrush(kPageBackground);
    return TRUE;
}

BOOL CInfoPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_CTLCOLORSTATIC) {
        ::SetBkMode(HDC(wParam), TRANSPARENT);
        *result = reinterpret_cast<LRESULT>(m_brush);
        return TRUE;
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
