/*
 * Draws a one-line title with a thin line under it. Create and Paint both take their measurements
 * from FontHeight of the same font, so the line stays inside the window only while the two agree.
 * Painting is buffered and fills the whole client area, which is why the erase message is answered
 * without drawing.
 */
#include "GroupTitleWindow.h"

#include "BufferedPaint.h"
#include "ConfWindowInf.h"
#include "GdiScope.h"

#include <cstdlib>

int CGroupTitleWindow::FontHeight(HFONT font)
{
    LOGFONTW info = {};
    if (!font || !::GetObjectW(font, sizeof(info), &info)) {
        return 0;
    }
    // lfHeight is negative when it gives the character height, so -13 and 13 both count as 13.
    return std::abs(int(info.lfHeight));
}

bool CGroupTitleWindow::Create(const std::wstring& title, DWORD style, int x, int y, int width, fw::CWnd* parent,
                               UINT id, int* height)
{
    // A font height of 13 gives a window 19 high, and Paint draws the line at 13 + 2 = 15. The
    // caller receives the height even when the creation below fails.
    const int h = FontHeight(m_font) + 6;
    if (height) {
        *height = h;
    }
    const std::wstring cls =
        fw::RegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    if (cls.empty() || !CreateEx(0, cls.c_str(), L"", style, x, y, width, h, parent ? parent->GetSafeHwnd() : nullptr,
                                 reinterpret_cast<HMENU>(UINT_PTR(id)))) {
        return false;
    }
    m_title = title;
    return true;
}

void CGroupTitleWindow::Paint(HDC dc, const RECT& client)
{
    ::FillRect(dc, &client, PageBackgroundBrush());
    const int fontHeight = FontHeight(m_font);
    CSelectScope font(dc, m_font);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));
    RECT title = {client.left + 5, client.top, client.right, client.top + fontHeight};
    ::DrawTextW(dc, m_title.c_str(), int(m_title.size()), &title,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    fw::UniqueGdi<HPEN> pen(::CreatePen(PS_SOLID, 1, RGB(170, 177, 187)));
    // Declared after the pen and so destroyed before it: the old pen is back in the device context
    // when this one is deleted.
    CSelectScope line(dc, pen.get());
    ::MoveToEx(dc, client.left + 5, title.bottom + 2, nullptr);
    ::LineTo(dc, client.right, title.bottom + 2);
}

BOOL CGroupTitleWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_ERASEBKGND) {
        *result = 1;
        return TRUE;
    }
    if (msg == WM_PAINT) {
        PaintBuffered(m_hWnd, [this](HDC dc, const RECT& client) { Paint(dc, client); });
        *result = 0;
        return TRUE;
    }
    return FALSE;
}
