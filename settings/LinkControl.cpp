/*
 * Draws a line of text whose tail works as a hyperlink, and turns clicks and keys on it into a
 * BN_CLICKED command for the parent. SetLinkText stores the text and fonts, and Measure turns them
 * into two pixel widths. Paint and OnLink both rely on those widths, so the drawn link and the
 * clickable area agree. Measuring needs a window, so WM_CREATE repeats it for a text that was set
 * earlier.
 */
#include "LinkControl.h"

#include "BufferedPaint.h"
#include "ConfWindowInf.h"
#include "ControlClass.h"
#include "GdiScope.h"
#include "framework/WinApp.h"

namespace {
// Follow repaints only its own window after setting this; other links take the visited colour at
// their next paint.
bool g_visited = false;

HFONT MakeFont(const std::wstring& face, int height, bool underline)
{
    return ::CreateFontW(height, 0, 0, 0, FW_THIN, FALSE, underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
}

// The columns that the text's glyphs cover, up to `advance`: a font's advance can leave blank columns after
// the last glyph (Wine's fonts leave several), which the link's underline would cover like a trailing space.
int InkWidth(HDC reference, HFONT font, const std::wstring& text, int advance)
{
    TEXTMETRICW metrics = {};
    fw::UniqueMemoryDc dc(::CreateCompatibleDC(reference));
    // A failure here or below costs only the trimming: the caller gets back the advance it passed
    // in.
    if (text.empty() || advance <= 0 || !dc) {
        return advance;
    }
    CSelectScope selectedFont(dc.get(), font);
    if (!::GetTextMetricsW(dc.get(), &metrics) || metrics.tmHeight <= 0) {
        return advance;
    }
    // A memory device context starts monochrome: the glyphs are drawn black on white.
    fw::UniqueGdi<HBITMAP> bitmap(::CreateCompatibleBitmap(dc.get(), advance, metrics.tmHeight));
    if (!bitmap) {
        return advance;
    }
    // Declared after the bitmap and the device context, this scope ends before either is released;
    // a bitmap cannot be deleted while it is selected.
    CSelectScope target(dc.get(), bitmap.get());
    ::PatBlt(dc.get(), 0, 0, advance, metrics.tmHeight, WHITENESS);
    ::SetTextColor(dc.get(), RGB(0, 0, 0));
    ::SetBkMode(dc.get(), TRANSPARENT);
    ::TextOutW(dc.get(), 0, 0, text.c_str(), int(text.size()));
    // Columns are scanned from the right, so the first black pixel lies in the last inked column:
    // with an advance of 40 and ink up to column 36 the result is 37. Text without ink, such as
    // blanks, keeps the full advance.
    for (int x = advance - 1; x >= 0; --x) {
        for (int y = 0; y < metrics.tmHeight; ++y) {
            if (::GetPixel(dc.get(), x, y) == RGB(0, 0, 0)) {
                return x + 1;
            }
        }
    }
    return advance;
}
} // namespace

CLinkControl::CLinkControl()
{
    RegisterControlClass(L"LinkControlClass", nullptr);
}

CLinkControl::~CLinkControl() = default;

bool CLinkControl::Visited()
{
    return g_visited;
}

void CLinkControl::SetLink(UINT stringId, const std::wstring& face, int height, int linkLength)
{
    SetLinkText(fw::LoadResString(stringId), face, height, linkLength);
}

void CLinkControl::SetLinkText(const std::wstring& text, const std::wstring& face, int height, int linkLength)
{
    m_text = text;
    m_linkLength = linkLength;
    m_linkFont.reset(MakeFont(face, height, true));
    m_plainFont.reset(MakeFont(face, height, false));
    // Comes after the text, length and fonts are set, since it reads all of them.
    Measure();
    if (m_hWnd) {
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
}

void CLinkControl::Measure()
{
    m_leadingWidth = m_linkWidth = 0;
    if (!m_hWnd || !m_linkFont) {
        return;
    }
    // A length of zero or less gives no link, and one beyond the text makes all of it link: for 10
    // characters, lengths 4, 0 and 25 give links of 4, 0 and 10.
    size_t link = std::min(m_text.size(), size_t(m_linkLength > 0 ? m_linkLength : 0));
    std::wstring leading = m_text.substr(0, m_text.size() - link);
    std::wstring tail = m_text.substr(m_text.size() - link);
    CWindowDc dc(m_hWnd);
    CSelectScope font(dc.get(), m_linkFont.get());
    SIZE size = {};
    if (!leading.empty() && ::GetTextExtentPoint32W(dc.get(), leading.c_str(), int(leading.size()), &size)) {
        m_leadingWidth = size.cx;
    }
    if (!tail.empty() && ::GetTextExtentPoint32W(dc.get(), tail.c_str(), int(tail.size()), &size)) {
        // Measured without the underline: the link ends where its last glyph does.
        m_linkWidth = InkWidth(dc.get(), m_plainFont ? m_plainFont.get() : m_linkFont.get(), tail, size.cx);
    }
}

bool CLinkControl::OnLink(POINT point) const
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // Half-open at the right and bottom: a leading width of 30 and a link width of 50 hit from x =
    // 30 to 79. Widths still at 0 hit nothing.
    return point.x >= m_leadingWidth && point.x < m_leadingWidth + m_linkWidth && point.y >= 0 &&
           point.y < client.bottom;
}

void CLinkControl::Follow()
{
    if (!g_visited) {
        g_visited = true;
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    // The command is posted, not sent, so the mouse or key handler has returned before the parent
    // acts on it.
    HWND parent = ::GetParent(m_hWnd);
    int id = ::GetDlgCtrlID(m_hWnd);
    ::PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
}

void CLinkControl::Paint(HDC dc, const RECT& client)
{
    ::FillRect(dc, &client, PageBackgroundBrush());
    ::SetBkMode(dc, TRANSPARENT);
    // Has to split the text just as Measure does, or the tail would be drawn into a band measured
    // for other characters.
    size_t link = std::min(m_text.size(), size_t(m_linkLength > 0 ? m_linkLength : 0));
    std::wstring leading = m_text.substr(0, m_text.size() - link);
    std::wstring tail = m_text.substr(m_text.size() - link);
    const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    RECT linkRect = {m_leadingWidth, 0, m_leadingWidth + m_linkWidth, client.bottom};
    {
        CSelectScope plain(dc, m_plainFont ? HGDIOBJ(m_plainFont.get()) : ::GetStockObject(DEFAULT_GUI_FONT));
        ::SetTextColor(dc, RGB(0, 0, 0));
        RECT part = client;
        ::DrawTextW(dc, leading.c_str(), int(leading.size()), &part, flags);
        CSelectScope link(dc, m_linkFont.get());
        ::SetTextColor(dc, g_visited ? RGB(100, 0, 200) : RGB(0, 0, 255));
        // Clipped to the link's measured band, which ends with its last glyph: the underline stops there too
        // (Wine's DrawText clips neither).
        const int saved = ::SaveDC(dc);
        ::IntersectClipRect(dc, linkRect.left, linkRect.top, linkRect.right, linkRect.bottom);
        ::DrawTextW(dc, tail.c_str(), int(tail.size()), &linkRect, flags);
        ::RestoreDC(dc, saved);
    }
    if (::GetFocus() == m_hWnd) {
        ::DrawFocusRect(dc, &linkRect);
    }
}

BOOL CLinkControl::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The casts to short keep negative coordinates: 0xFFFF becomes -1, not 65535. Only the mouse
    // cases use the point.
    POINT point = {short(LOWORD(lParam)), short(HIWORD(lParam))};
    switch (msg) {
    case WM_PAINT:
        PaintBuffered(m_hWnd, [this](HDC dc, const RECT& client) { Paint(dc, client); });
        *result = 0;
        return TRUE;
    // Claims the erasing as done, because Paint fills the whole client area itself.
    case WM_ERASEBKGND:
        *result = 1;
        return TRUE;
    case WM_CREATE:
        Measure();
        return FALSE;
    case WM_MOUSEMOVE:
        // Windows sends one WM_MOUSELEAVE for each request, so a new one is made at the first move
        // after a leave; a failed request is tried again at the next move.
        if (!m_tracking) {
            TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, m_hWnd, 0};
            m_tracking = ::TrackMouseEvent(&track) != FALSE;
        }
        if (OnLink(point)) {
            HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            // Only the first cursor replaced is kept: on later moves SetCursor returns the hand
            // itself, and restoring that would leave the hand showing.
            if (!m_savedCursor) {
                m_savedCursor = previous;
            }
        } else if (m_savedCursor) {
            ::SetCursor(m_savedCursor);
            m_savedCursor = nullptr;
        }
        return FALSE;
    case WM_MOUSELEAVE:
        // The mouse can leave straight from the link without another move inside the control, so
        // the cursor is given back here too.
        if (m_savedCursor) {
            ::SetCursor(m_savedCursor);
            m_savedCursor = nullptr;
        }
        m_tracking = false;
        return FALSE;
    case WM_LBUTTONDOWN:
        if (OnLink(point)) {
            ::SetFocus(m_hWnd);
        }
        return FALSE;
    case WM_LBUTTONUP:
        // The release follows the link, while the press only takes the focus; no pressed state is
        // kept between the two.
        if (OnLink(point)) {
            Follow();
        }
        return FALSE;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return FALSE;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE || wParam == VK_RETURN) {
            Follow();
        }
        return FALSE;
    case WM_GETDLGCODE:
        *result = DLGC_WANTCHARS;
        return TRUE;
    default:
        return FALSE;
    }
}
