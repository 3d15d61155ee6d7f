/*
 * Shows the pages as owner-drawn items and keeps four thin edge windows around the list. Attach
 * binds the control, moves it and only then creates the edges, because their rectangles are
 * computed from the place the list really occupies; later moves go through MoveWindow, which
 * repeats that calculation. Each item is composed in a memory bitmap from the page pointer kept as
 * its item data and reaches the screen in one copy. Erasing the background fills only the area
 * that no item covers.
 */
#include "PageListBox.h"

#include "GdiScope.h"
#include "framework/Handles.h"

#include "ConfWindowInf.h"
#include "framework/WinApp.h"

#include <algorithm>

namespace {
struct KindIcons {
    UINT normal;
    UINT selected;
};
// The page kind is the index: kind 2 gives 155 normal and 170 selected. A kind below 0 or above 8
// takes kOtherIcons instead.
constexpr KindIcons kIcons[] = {{139, 162}, {154, 163}, {155, 170}, {161, 166}, {157, 167},
                                {156, 164}, {158, 165}, {159, 169}, {160, 168}};
constexpr KindIcons kOtherIcons = {3, 172};
} // namespace

UINT CPageListBox::IconFor(int kind, bool selected)
{
    const KindIcons& icons =
        kind >= 0 && kind < int(sizeof(kIcons) / sizeof(kIcons[0])) ? kIcons[size_t(kind)] : kOtherIcons;
    return selected ? icons.selected : icons.normal;
}

BOOL CPageListBox::Attach(UINT id, fw::CWnd* parent, const RECT& rect)
{
    if (!SubclassDlgItem(id, parent)) {
        return FALSE;
    }
    // The list is placed before its frame is made, so that the edges are made where they stay: each move of a
    // window costs more than making it.
    ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    static const wchar_t* const kNames[] = {L"left", L"top", L"right", L"bottom"};
    RECT edges[4];
    EdgeRects(edges);
    for (int i = 0; i < 4; ++i) {
        m_edges[i].Create(kNames[i], WS_CHILD | WS_VISIBLE | 0x0D, edges[i], parent, UINT(100 + i));
    }
    return TRUE;
}

void CPageListBox::MoveWindow(const RECT& rect)
{
    ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    PlaceEdges();
}

void CPageListBox::EdgeRects(RECT (&edges)[4]) const
{
    RECT r = {};
    ::GetWindowRect(m_hWnd, &r);
    ::MapWindowPoints(nullptr, ::GetParent(m_hWnd), reinterpret_cast<POINT*>(&r), 2);
    // The edges lie just outside the list and overlap at the corners. A list from (10, 20) to
    // (110, 220) gets a left edge from (9, 19) to (10, 221) and a top edge from (9, 19) to (111,
    // 20).
    edges[0] = {r.left - 1, r.top - 1, r.left, r.bottom + 1};
    edges[1] = {r.left - 1, r.top - 1, r.right + 1, r.top};
    edges[2] = {r.right, r.top - 1, r.right + 1, r.bottom + 1};
    edges[3] = {r.left - 1, r.bottom, r.right + 1, r.bottom + 1};
}

void CPageListBox::PlaceEdges()
{
    RECT edges[4];
    EdgeRects(edges);
    for (int i = 0; i < 4; ++i) {
        m_edges[i].MoveWindow(edges[i].left, edges[i].top, edges[i].right - edges[i].left,
                              edges[i].bottom - edges[i].top);
    }
}

void CPageListBox::DrawItem(const DRAWITEMSTRUCT& item)
{
    // Windows sends this index when an empty list box takes the focus; there is no item data to
    // draw then.
    if (item.itemID == UINT(-1)) {
        return;
    }
    const RECT& bounds = item.rcItem;
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    fw::UniqueMemoryDc memory(::CreateCompatibleDC(item.hDC));
    HDC dc = memory.get();
    fw::UniqueGdi<HBITMAP> bitmap(::CreateCompatibleBitmap(item.hDC, width, height));
    // Declared after the DC and the bitmap, so it is destroyed before them: GDI does not delete a
    // bitmap that is still selected into a DC.
    CSelectScope target(dc, bitmap.get());
    RECT local = {0, 0, width, height};
    {
        fw::UniqueGdi<HBRUSH> fill(::CreateSolidBrush(selected ? RGB(142, 223, 255) : RGB(255, 255, 255)));
        ::FillRect(dc, &local, fill.get());
    }
    // Index 3 gets a black separator on its last pixel row. The focus frame is drawn later and
    // covers that line while the item has the focus.
    if (item.itemID == 3) {
        RECT line = {0, height - 1, width, height};
        ::FillRect(dc, &line, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    }
    if (item.itemState & ODS_FOCUS) {
        fw::UniqueGdi<HBRUSH> focus(::CreateSolidBrush(RGB(59, 177, 227)));
        ::FrameRect(dc, &local, focus.get());
    }
    auto* page = reinterpret_cast<CConfWindowInf*>(item.itemData);
    if (page) {
        fw::UniqueGdi<HBITMAP> icon(static_cast<HBITMAP>(::LoadImageW(fw::AfxGetResourceHandle(),
                                                                      MAKEINTRESOURCEW(IconFor(page->Kind, selected)),
                                                                      IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
        if (icon) {
            fw::UniqueMemoryDc iconDc(::CreateCompatibleDC(dc));
            CSelectScope shown(iconDc.get(), icon.get());
            // The icon's top left pixel gives the colour left out of the copy. In a 36-pixel item
            // the 24-pixel icon starts at y = 6.
            const COLORREF key = ::GetPixel(iconDc.get(), 0, 0);
            ::TransparentBlt(dc, 5, (height - 24) / 2, 24, 24, iconDc.get(), 0, 0, 24, 24, key);
        }
        CSelectScope font(dc, HGDIOBJ(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, RGB(0, 0, 0));
        // The icon ends at x = 29, so the text starts 5 pixels after it and stops 5 pixels before
        // the right edge.
        RECT text = {34, 0, width - 5, height};
        ::DrawTextW(dc, page->Name.c_str(), int(page->Name.size()), &text,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    ::BitBlt(item.hDC, bounds.left, bounds.top, width, height, dc, 0, 0, SRCCOPY);
}

BOOL CPageListBox::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_ERASEBKGND) {
        // Only the part below the last item: the items paint themselves.
        RECT client = {};
        ::GetClientRect(m_hWnd, &client);
        const int count = GetCount();
        const int top = int(::SendMessageW(m_hWnd, LB_GETTOPINDEX, 0, 0));
        RECT below = client;
        // With ten items and top index 7, three rows are left and the fill starts at y = 108. Once
        // the rows reach the bottom of the client area nothing is filled.
        below.top = std::max<LONG>(0, LONG((count - top) * kItemHeight));
        if (below.top < below.bottom) {
            ::FillRect(HDC(wParam), &below, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        }
        *result = TRUE;
        return TRUE;
    }
    return PalvoListBox::OnMessage(msg, wParam, lParam, result);
}
