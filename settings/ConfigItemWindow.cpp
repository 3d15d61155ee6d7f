/*
 * Shows two texts in one painted window. SetTexts stores them and, once the window exists,
 * repaints at once, so they may also be set before Create. WM_PAINT goes through PaintBuffered to
 * Draw, which fills the background, adds the optional frame and then places the left and the right
 * text.
 */
#include "ConfigItemWindow.h"

#include "BufferedPaint.h"

#include "framework/Handles.h"

#include <algorithm>

CConfigItemWindow::CConfigItemWindow(HFONT font, COLORREF text, COLORREF background, UINT drawFlags, bool frame,
                                     const std::wstring& left, const std::wstring& right)
    : m_font(font), m_text(text), m_background(background), m_drawFlags(drawFlags), m_frame(frame), m_left(left),
      m_right(right)
{
}

bool CConfigItemWindow::Create(DWORD style, const RECT& rect, fw::CWnd* parent, UINT id)
{
    const std::wstring cls =
        fw::RegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorW(nullptr, IDC_ARROW));
    return !cls.empty() &&
           CreateEx(0, cls.c_str(), L"", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    parent ? parent->GetSafeHwnd() : nullptr, reinterpret_cast<HMENU>(UINT_PTR(id)));
}

void CConfigItemWindow::SetTexts(const std::wstring& left, const std::wstring& right)
{
    m_left = left;
    m_right = right;
    if (m_hWnd) {
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        ::UpdateWindow(m_hWnd);
    }
}

void CConfigItemWindow::Draw(HDC dc, const RECT& client) const
{
    // Read at each paint: a disabled window gets a grey frame and grey text in place of black and
    // m_text.
    const bool enabled = ::IsWindowEnabled(m_hWnd) != FALSE;
    fw::UniqueGdi<HBRUSH> fill(::CreateSolidBrush(m_background));
    ::FillRect(dc, &client, fill.get());
    if (m_frame) {
        fw::UniqueGdi<HBRUSH> frame(::CreateSolidBrush(enabled ? RGB(0, 0, 0) : RGB(195, 201, 205)));
        ::FrameRect(dc, &client, frame.get());
    }
    HGDIOBJ oldFont = m_font ? ::SelectObject(dc, m_font) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, enabled ? m_text : RGB(172, 177, 179));
    auto band = [&](const std::wstring& text, UINT flags, bool right) {
        if (text.empty()) {
            return;
        }
        RECT measure = {0, 0, 0, 0};
        // Measured whole: an ellipsis flag would shorten the text to the empty measuring rectangle.
        const UINT whole = flags & ~UINT(DT_VCENTER | DT_PATH_ELLIPSIS | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS);
        ::DrawTextW(dc, text.c_str(), int(text.size()), &measure, whole | DT_CALCRECT);
        const int height = measure.bottom - measure.top;
        const int width = measure.right - measure.left;
        RECT r;
        // Centred by hand, because the rectangle is only as high as the text: in a client area
        // from 0 to 30, a text 14 high runs from 8 to 22.
        r.top = (client.top + client.bottom - height) / 2;
        r.bottom = r.top + height;
        if (right) {
            r.right = client.right - 5;
            r.left = r.right - width;
        } else {
            r.left = client.left + 5;
            // Ends 5 pixels before the right edge, which gives an ellipsis flag a limit to shorten
            // against: in a client area 200 wide, a text of 300 gets 5 to 195.
            r.right = std::min<LONG>(r.left + width, client.right - 5);
        }
        ::DrawTextW(dc, text.c_str(), int(text.size()), &r, flags);
    };
    band(m_left, m_drawFlags, false);
    // Drawn second, so it lies over a left text that reaches this far. DT_NOPREFIX shows an
    // ampersand as it is; the left text gets that only from m_drawFlags.
    band(m_right, m_drawFlags | DT_NOPREFIX, true);
    if (oldFont) {
        ::SelectObject(dc, oldFont);
    }
}

BOOL CConfigItemWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Reported as done without erasing, since Draw fills the whole client area and a separate
    // erase would flicker.
    if (msg == WM_ERASEBKGND) {
        *result = TRUE;
        return TRUE;
    }
    if (msg != WM_PAINT) {
        return FALSE;
    }
    // Double-buffered: drawn off-screen, then copied.
    PaintBuffered(m_hWnd, [this](HDC dc, const RECT& client) { Draw(dc, client); });
    *result = 0;
    return TRUE;
}
