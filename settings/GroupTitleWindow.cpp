#include "GroupTitleWindow.h"

#include "ConfWindowInf.h"

#include <cstdlib>

int CGroupTitleWindow::FontHeight(HFONT font)
{
    LOGFONTW info = {};
    if (!font || !::GetObjectW(font, sizeof(info), &info)) {
        return 0;
    }
    return std::abs(int(info.lfHeight));
}

bool CGroupTitleWindow::Create(const std::wstring& title, DWORD style, int x, int y, int width, fw::CWnd* parent,
                               UINT id, int* height)
{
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

void CGroupTitleWindow::Paint(HDC target)
{
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    HDC dc = ::CreateCompatibleDC(target);
    HBITMAP bitmap = ::CreateCompatibleBitmap(target, client.right, client.bottom);
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    HBRUSH fill = ::CreateSolidBrush(kPageBackground);
    ::FillRect(dc, &client, fill);
    ::DeleteObject(fill);
    const int fontHeight = FontHeight(m_font);
    HGDIOBJ oldFont = m_font ? ::SelectObject(dc, m_font) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));
    RECT title = {client.left + 5, client.top, client.right, client.top + fontHeight};
    ::DrawTextW(dc, m_title.c_str(), int(m_title.size()), &title,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(170, 177, 187));
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    ::MoveToEx(dc, client.left + 5, title.bottom + 2, nullptr);
    ::LineTo(dc, client.right, title.bottom + 2);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
    if (oldFont) {
        ::SelectObject(dc, oldFont);
    }
    ::BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}

BOOL CGroupTitleWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_ERASEBKGND) {
        *result = 1;
        return TRUE;
    }
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        Paint(dc);
        ::EndPaint(m_hWnd, &ps);
        *result = 0;
        return TRUE;
    }
    return FALSE;
}
