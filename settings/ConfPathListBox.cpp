/*
 * Stores each path as a heap string whose pointer is the line's item data, and draws only its bare
 * name. AddPath creates the string; WM_DELETEITEM frees it when its line goes, and the destructor
 * frees those of lines still there.
 */
#include "ConfPathListBox.h"

CConfPathListBox::~CConfPathListBox()
{
    // As the check list: lines still in a window that outlives the object are freed here.
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        const int count = GetCount();
        for (int i = 0; i < count; ++i) {
            const LPARAM data = GetItemData(i);
            // The item data is set to 0 afterwards, so a later WM_DELETEITEM for the line deletes
            // a null pointer and not the same string again.
            if (data != LB_ERR) {
                delete reinterpret_cast<std::wstring*>(data);
            }
            ::SendMessageW(m_hWnd, LB_SETITEMDATA, WPARAM(i), 0);
        }
    }
}

int CConfPathListBox::AddPath(const std::wstring& path)
{
    auto* line = new std::wstring(path);
    const int index = AddItemData(LPARAM(line));
    // A negative index means the list took no line, so no WM_DELETEITEM will come to free this
    // string.
    if (index < 0) {
        delete line;
    }
    return index;
}

std::wstring CConfPathListBox::PathAt(int index) const
{
    const LPARAM data = GetItemData(index);
    return data == LB_ERR || data == 0 ? std::wstring() : *reinterpret_cast<const std::wstring*>(data);
}

std::wstring CConfPathListBox::DisplayName(const std::wstring& path)
{
    // C:\a.b\photo.old.jpg gives photo.old; without a backslash the whole text is taken as the
    // name.
    const size_t slash = path.rfind(L'\\');
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

void CConfPathListBox::DrawContent(HDC dc, const RECT& rect, const DRAWITEMSTRUCT& item)
{
    const auto* path = reinterpret_cast<const std::wstring*>(item.itemData);
    if (!path) {
        return;
    }
    const std::wstring name = DisplayName(*path);
    RECT r = TextRect(rect);
    ::DrawTextW(dc, name.c_str(), int(name.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

BOOL CConfPathListBox::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_DELETEITEM) {
        delete reinterpret_cast<std::wstring*>(reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->itemData);
        *result = TRUE;
        return TRUE;
    }
    return CConfListBox::OnChildNotify(msg, wParam, lParam, result);
}
