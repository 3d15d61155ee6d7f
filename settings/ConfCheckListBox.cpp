/*
 * Draws list lines with a check mark and toggles the marks by mouse or keyboard. Each line's item
 * data is a pointer to its heap item, which drawing, toggling and deletion all reach through the
 * list window. An item is freed once: by Add when the list refuses it, by the WM_DELETEITEM
 * notice, or by the destructor, which then clears the pointer.
 */
#include "ConfCheckListBox.h"

#include "GdiScope.h"
#include "framework/Handles.h"

#include "framework/WinApp.h"

#include <algorithm>

CConfCheckListBox::~CConfCheckListBox()
{
    // The window may outlive the object (a page destroyed before its dialog): its lines are freed here and
    // their data cleared, so that the later deletion notices find nothing to free.
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        const int count = GetCount();
        for (int i = 0; i < count; ++i) {
            delete ItemAt(i);
            ::SendMessageW(m_hWnd, LB_SETITEMDATA, WPARAM(i), 0);
        }
    }
}

int CConfCheckListBox::Add(CConfCheckListItem* item)
{
    const int index = AddItemData(LPARAM(item));
    if (index < 0) {
        delete item;
    }
    return index;
}

CConfCheckListItem* CConfCheckListBox::ItemAt(int index) const
{
    const LPARAM data = GetItemData(index);
    // LB_ERR is -1 and would otherwise pass for a pointer. A line whose data was cleared gives
    // null as well, so callers test for null only.
    return data == LB_ERR ? nullptr : reinterpret_cast<CConfCheckListItem*>(data);
}

void CConfCheckListBox::Toggle(int index)
{
    CConfCheckListItem* item = ItemAt(index);
    if (!item) {
        return;
    }
    item->Checked = item->Checked ? 0 : 1;
    RECT r = {};
    // Only this line is invalidated, and without erasing, so the rest of the list is not redrawn.
    if (::SendMessageW(m_hWnd, LB_GETITEMRECT, WPARAM(index), LPARAM(&r)) != LB_ERR) {
        ::InvalidateRect(m_hWnd, &r, FALSE);
    }
}

void CConfCheckListBox::DrawContent(HDC dc, const RECT& rect, const DRAWITEMSTRUCT& item)
{
    const auto* line = reinterpret_cast<const CConfCheckListItem*>(item.itemData);
    if (!line) {
        return;
    }
    int textLeft = 5;
    fw::UniqueGdi<HBITMAP> mark(static_cast<HBITMAP>(
        ::LoadImageW(fw::AfxGetResourceHandle(), MAKEINTRESOURCEW(line->Checked ? kCheckedBitmap : kUncheckedBitmap),
                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (mark) {
        BITMAP info = {};
        ::GetObjectW(mark.get(), sizeof(info), &info);
        fw::UniqueMemoryDc source(::CreateCompatibleDC(dc));
        CSelectScope selected(source.get(), mark.get());
        // Centres the mark: 13 pixels in a line of 20 start 3 below its top. A mark taller than
        // the line would start above it, so the line's top is the lower bound.
        const int top = std::max<int>(rect.top, rect.top + (rect.bottom - rect.top - info.bmHeight) / 2);
        ::TransparentBlt(dc, rect.left + 5, top, info.bmWidth, info.bmHeight, source.get(), 0, 0, info.bmWidth,
                         info.bmHeight, RGB(215, 221, 224));
        // A mark 13 pixels wide puts the text at 22, which leaves 4 pixels between them; without a
        // bitmap the text starts at 5.
        textLeft = info.bmWidth + 9;
    }
    RECT text = TextRect(rect, textLeft);
    ::DrawTextW(dc, line->Text.c_str(), int(line->Text.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

BOOL CConfCheckListBox::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_DELETEITEM) {
        delete reinterpret_cast<CConfCheckListItem*>(reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->itemData);
        *result = TRUE;
        return TRUE;
    }
    return CConfListBox::OnChildNotify(msg, wParam, lParam, result);
}

int CConfCheckListBox::LineAt(LPARAM point) const
{
    const int count = GetCount();
    if (count <= 0) {
        return -1;
    }
    // The list box answers with the nearest line even for a point outside, and flags that in the
    // high word.
    const LRESULT hit = ::SendMessageW(m_hWnd, LB_ITEMFROMPOINT, 0, point);
    if (HIWORD(hit) != 0) {
        return -1; // outside the lines
    }
    const int index = int(LOWORD(hit));
    return index < count ? index : -1;
}

BOOL CConfCheckListBox::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    case WM_LBUTTONDOWN:
    // The second of two quick clicks arrives as a double click; handled alike, the two clicks
    // toggle twice and the mark ends as it began.
    case WM_LBUTTONDBLCLK: {
        // The list's own handling selects the line; the toggled mark is painted with it.
        const int line = LineAt(lParam);
        if (line >= 0) {
            Toggle(line);
        }
        return FALSE;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            const LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
            const bool multiple = (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
            // A list with multiple selection has no single current line, so the line with the
            // caret is taken. With no line chosen the index is negative and nothing toggles.
            const int line = int(::SendMessageW(m_hWnd, multiple ? LB_GETCARETINDEX : LB_GETCURSEL, 0, 0));
            if (line >= 0) {
                Toggle(line);
            }
            *result = 0;
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CConfListBox::OnMessage(msg, wParam, lParam, result);
}
