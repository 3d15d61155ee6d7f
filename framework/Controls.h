#pragma once
// Thin wrappers of the system controls, bound to an existing control (SubclassDlgItem) and driven with the
// control's own messages. Owner-drawn list boxes get their parent's drawing messages reflected.
#include "Wnd.h"

#include <string>

namespace fw {

class CButton : public CWnd {
public:
    const wchar_t* RuntimeClassName() const override { return L"CButton"; }
    int GetCheck() const { return int(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int state) const { ::SendMessageW(m_hWnd, BM_SETCHECK, WPARAM(state), 0); }
};

class CListBox : public CWnd {
public:
    const wchar_t* RuntimeClassName() const override { return L"CListBox"; }
    int GetCount() const { return int(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)); }
    int GetCurSel() const { return int(::SendMessageW(m_hWnd, LB_GETCURSEL, 0, 0)); }
    int SetCurSel(int index) const { return int(::SendMessageW(m_hWnd, LB_SETCURSEL, WPARAM(index), 0)); }
    int SetItemHeight(int index, int height) const
    {
        return int(::SendMessageW(m_hWnd, LB_SETITEMHEIGHT, WPARAM(index), MAKELPARAM(height, 0)));
    }
    // For a list without strings the item is its data.
    int AddItemData(LPARAM data) const { return int(::SendMessageW(m_hWnd, LB_ADDSTRING, 0, data)); }
    LPARAM GetItemData(int index) const { return LPARAM(::SendMessageW(m_hWnd, LB_GETITEMDATA, WPARAM(index), 0)); }

protected:
    virtual void DrawItem(const DRAWITEMSTRUCT& item) {}
    virtual void MeasureItem(MEASUREITEMSTRUCT& item) {}
    // <0, 0 or >0 as the first item sorts before, with or after the second.
    virtual int CompareItem(const COMPAREITEMSTRUCT& item) { return 0; }

    BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        switch (msg) {
        case WM_DRAWITEM:
            DrawItem(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            *result = TRUE;
            return TRUE;
        case WM_MEASUREITEM:
            MeasureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
            *result = TRUE;
            return TRUE;
        case WM_COMPAREITEM:
            *result = CompareItem(*reinterpret_cast<COMPAREITEMSTRUCT*>(lParam));
            return TRUE;
        default:
            return FALSE;
        }
    }
};

} // namespace fw
