/*
 * Gives an owner-drawn list its shared look. Attach binds the control, fixes the line height and
 * calls SetUpFrame for the border and scroll bars. Painting is then split: DrawItem builds each
 * line off-screen and leaves its content to the derived DrawContent, while EraseBackground fills
 * the space below an enabled list's last line, so that lines are not wiped before they are
 * redrawn.
 */
#include "ConfListBox.h"

#include "GdiScope.h"
#include "framework/Handles.h"

#include <algorithm>

BOOL CConfListBox::Attach(UINT id, fw::CWnd* parent)
{
    if (!SubclassDlgItem(id, parent)) {
        return FALSE;
    }
    // The list measured its lines while it was made, before it was bound here.
    SetItemHeight(0, kItemHeight);
    SetUpFrame();
    return TRUE;
}

void CConfListBox::SetUpFrame()
{
    HWND parent = ::GetParent(m_hWnd);
    fw::CWnd* parentWnd = fw::CWnd::FromHandlePermanent(parent);
    // Without a wrapped parent there is no window object to create the edges in, and the
    // scroll-bar hook is left out too.
    if (!parentWnd) {
        return;
    }
    RECT r = {};
    ::GetWindowRect(m_hWnd, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    // Strips one pixel thick: for a list at 10,20 to 110,80 the left one spans x 9 to 10 and y 19
    // to 81.
    const RECT frames[4] = {
        {r.left - 1, r.top - 1, r.left, r.bottom + 1},
        {r.left - 1, r.top - 1, r.right + 1, r.top},
        {r.right, r.top - 1, r.right + 1, r.bottom + 1},
        {r.left - 1, r.bottom, r.right + 1, r.bottom + 1},
    };
    static const wchar_t* const kNames[4] = {L"left", L"top", L"right", L"bottom"};
    for (int i = 0; i < 4; ++i) {
        // Edges that exist are kept, so a repeated call makes no second set.
        if (!m_edges[i].GetSafeHwnd()) {
            m_edges[i].Create(kNames[i], WS_CHILD | WS_VISIBLE | 0x0D, frames[i], parentWnd, UINT(100 + i));
        }
    }
    m_hook.HookWindow(m_hWnd);
}

RECT CConfListBox::TextRect(const RECT& line, int left)
{
    return RECT{line.left + left, line.top, line.right - 5, line.bottom};
}

void CConfListBox::DrawItem(const DRAWITEMSTRUCT& item)
{
    // Windows passes -1 as the item when an empty list has only its focus to show.
    if (item.itemID == UINT(-1)) {
        return;
    }
    const int width = item.rcItem.right - item.rcItem.left;
    const int height = item.rcItem.bottom - item.rcItem.top;
    if (width <= 0 || height <= 0) {
        return;
    }
    fw::UniqueMemoryDc dc(::CreateCompatibleDC(item.hDC));
    fw::UniqueGdi<HBITMAP> bitmap(::CreateCompatibleBitmap(item.hDC, width, height));
    // Locals are destroyed in reverse order, so these scopes end before the bitmap and the DC they
    // use are freed.
    CSelectScope target(dc.get(), bitmap.get());
    CSelectScope font(dc.get(), HGDIOBJ(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    RECT r = {0, 0, width, height};
    {
        fw::UniqueGdi<HBRUSH> fill(
            ::CreateSolidBrush((item.itemState & ODS_SELECTED) ? kSelected : RowColour(int(item.itemID))));
        ::FillRect(dc.get(), &r, fill.get());
    }
    if (item.itemState & ODS_FOCUS) {
        fw::UniqueGdi<HPEN> pen(::CreatePen(PS_SOLID, 1, kFocus));
        CSelectScope line(dc.get(), pen.get());
        // The null brush keeps Rectangle from painting over the row colour.
        CSelectScope hollow(dc.get(), ::GetStockObject(NULL_BRUSH));
        ::Rectangle(dc.get(), 0, 0, width, height);
    }
    ::SetBkMode(dc.get(), TRANSPARENT);
    ::SetTextColor(dc.get(), RGB(0, 0, 0));
    DrawContent(dc.get(), r, item);
    ::BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, dc.get(), 0, 0, SRCCOPY);
}

void CConfListBox::EraseBackground(HDC dc) const
{
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    if (::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_DISABLED) {
        fw::UniqueGdi<HBRUSH> fill(::CreateSolidBrush(kDisabled));
        ::FillRect(dc, &client, fill.get());
        return;
    }
    // Only below the last line, in stripes that go on with the rows' colours; the lines paint themselves.
    const int count = GetCount();
    int top = client.top;
    if (count > 0) {
        RECT last = {};
        if (::SendMessageW(m_hWnd, LB_GETITEMRECT, WPARAM(count - 1), LPARAM(&last)) == LB_ERR) {
            return;
        }
        top = last.bottom;
    }
    // As the lists always drew it: the first stripe has the colour of the row after the next one.
    for (int row = count + 1; top < client.bottom; ++row, top += kItemHeight) {
        // The last stripe is cut at the client edge: from a top of 54 with a client bottom of 100,
        // the stripes end at 72, 90 and 100.
        RECT stripe = {client.left, top, client.right, std::min<LONG>(top + kItemHeight, client.bottom)};
        fw::UniqueGdi<HBRUSH> fill(::CreateSolidBrush(RowColour(row)));
        ::FillRect(dc, &stripe, fill.get());
    }
}

BOOL CConfListBox::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_ERASEBKGND) {
        EraseBackground(HDC(wParam));
        *result = TRUE;
        // Handled here, so the base class does not erase over the stripes.
        return TRUE;
    }
    return PalvoListBox::OnMessage(msg, wParam, lParam, result);
}
