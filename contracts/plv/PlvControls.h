#pragma once
// The UI library's second dialog base and its controls: shells over the program's framework, as in Plv.h,
// that the library draws.
#include "contracts/plv/Plv.h"
#include "framework/Controls.h"

#include <string>

class PalvoDialog2 : public PalvoDialog {
public:
    PalvoDialog2(UINT templateId, fw::CWnd* parent) : PalvoDialog(templateId, parent) {}

protected:
    // The library's colours for a control of the dialog: its background brush.
    virtual HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) { return PalvoAPI::ControlColours(dc, control, type); }
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) {
            *result = reinterpret_cast<LRESULT>(OnCtlColor(HDC(wParam), HWND(lParam), msg - WM_CTLCOLORMSGBOX));
            return TRUE;
        }
        if (msg == WM_ERASEBKGND) {
            PalvoAPI::PaintDialogBackground(m_hWnd, HDC(wParam));
            *result = TRUE;
            return TRUE;
        }
        return PalvoDialog::OnMessage(msg, wParam, lParam, result);
    }
};

// A push button with the library's look: owner-drawn once bound, clicks and keys as the system button's.
class PalvoButton2 : public PalvoControl {
public:
    const wchar_t* RuntimeClassName() const override { return L"PalvoButton2"; }
    BOOL SubclassDlgItem(UINT id, fw::CWnd* parent)
    {
        if (!PalvoControl::SubclassDlgItem(id, parent)) {
            return FALSE;
        }
        const LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
        ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, (style & ~LONG_PTR(BS_TYPEMASK)) | BS_OWNERDRAW);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return TRUE;
    }

protected:
    BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (msg != WM_DRAWITEM) {
            return FALSE;
        }
        PalvoAPI::DrawButton(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        *result = TRUE;
        return TRUE;
    }
};

// A one-pixel frame line beside a control ("left", "top", "right" or "bottom").
class PalvoEdge : public fw::CWnd {
public:
    const wchar_t* RuntimeClassName() const override { return L"PalvoEdge"; }
    BOOL Create(const wchar_t* name, DWORD style, const RECT& rect, fw::CWnd* parent, UINT id)
    {
        const std::wstring cls = fw::RegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW), PalvoAPI::EdgeBrush());
        // The low style bits name a static's look; the edge draws itself with its class brush.
        return CreateEx(0, cls.c_str(), name, style & ~DWORD(0xFFFF), rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, parent ? parent->GetSafeHwnd() : nullptr,
                        reinterpret_cast<HMENU>(UINT_PTR(id)));
    }
    void MoveWindow(int x, int y, int width, int height) const { ::MoveWindow(m_hWnd, x, y, width, height, TRUE); }
};

// Paints a window's scroll bars in the library's look; the system's scroll bars serve here.
class AbstractScrollBarPaintHook {
public:
    virtual ~AbstractScrollBarPaintHook() = default;
    // A null window releases the hook.
    bool HookWindow(HWND window)
    {
        m_window = window;
        return window == nullptr || ::IsWindow(window) != FALSE;
    }
    HWND Hooked() const { return m_window; }

private:
    HWND m_window = nullptr;
};
class PalvoScrollBarPaintHook : public AbstractScrollBarPaintHook {};

// The other controls of the library: bound by id, driven with their system control's messages.
class PalvoGroupBox : public PalvoControl {};
class PalvoRadioButton : public PalvoCheckBox {};
class PalvoComboBox : public PalvoControl {};
class PalvoSliderCtrl : public PalvoControl {};
class PalvoSpinButtonCtrl : public PalvoControl {};
// Palvo(): the library's look for an existing control, once, before items or columns are added.
class PalvoEdit : public PalvoControl {
public:
    void Palvo() {}
};
// A list box of text lines in the library's look: the dialog's list is owner-drawn with strings
// (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS) and the library draws its lines; classes that draw their own lines
// override DrawItem.
class PalvoListBox : public fw::CListBox {
public:
    void Palvo() {}

protected:
    void DrawItem(const DRAWITEMSTRUCT& item) override { PalvoAPI::DrawListLine(item); }
};
class PalvoListCtrl : public PalvoControl {
public:
    void Palvo() {}
};
