#pragma once
// The UI library's second dialog base and its controls, drawn with plain GDI so that what a user sees shows
// in a screenshot. Inline over the program's framework, as Plv.h: they bind the program's own dialogs and
// controls.
#include "contracts/plv/Plv.h"
#include "framework/Controls.h"

#include <string>

namespace plv {
// The library's colours.
constexpr COLORREF kDialogBackground = RGB(70, 78, 88);
constexpr COLORREF kButtonFace = RGB(232, 236, 239);
constexpr COLORREF kButtonPressed = RGB(196, 214, 226);
constexpr COLORREF kButtonDisabled = RGB(176, 182, 188);
constexpr COLORREF kFrame = RGB(40, 44, 50);
constexpr COLORREF kEdge = RGB(110, 118, 128);

inline HBRUSH SolidBrush(COLORREF colour)
{
    // One brush per colour for the process's life: the library hands brushes out, callers never free them.
    static struct {
        COLORREF colour;
        HBRUSH brush;
    } cache[16];
    for (auto& entry : cache) {
        if (entry.brush && entry.colour == colour) {
            return entry.brush;
        }
        if (!entry.brush) {
            entry.colour = colour;
            entry.brush = ::CreateSolidBrush(colour);
            return entry.brush;
        }
    }
    return static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));
}
} // namespace plv

class PalvoDialog2 : public PalvoDialog {
public:
    PalvoDialog2(UINT templateId, fw::CWnd* parent) : PalvoDialog(templateId, parent) {}

protected:
    // The library's colours for a control of the dialog: its background brush.
    virtual HBRUSH OnCtlColor(HDC dc, HWND control, UINT type)
    {
        ::SetBkColor(dc, plv::kDialogBackground);
        return plv::SolidBrush(plv::kDialogBackground);
    }
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) {
            *result = reinterpret_cast<LRESULT>(OnCtlColor(HDC(wParam), HWND(lParam), msg - WM_CTLCOLORMSGBOX));
            return TRUE;
        }
        if (msg == WM_ERASEBKGND) {
            RECT client = {};
            ::GetClientRect(m_hWnd, &client);
            ::FillRect(HDC(wParam), &client, plv::SolidBrush(plv::kDialogBackground));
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
        const auto& item = *reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        const bool disabled = (item.itemState & ODS_DISABLED) != 0;
        const bool pressed = (item.itemState & ODS_SELECTED) != 0;
        RECT r = item.rcItem;
        ::FillRect(item.hDC, &r, plv::SolidBrush(plv::kFrame));
        ::InflateRect(&r, -1, -1);
        ::FillRect(item.hDC, &r,
                   plv::SolidBrush(disabled  ? plv::kButtonDisabled
                                   : pressed ? plv::kButtonPressed
                                             : plv::kButtonFace));
        wchar_t text[128] = {};
        ::GetWindowTextW(item.hwndItem, text, 128);
        ::SetBkMode(item.hDC, TRANSPARENT);
        ::SetTextColor(item.hDC, disabled ? RGB(120, 126, 132) : RGB(20, 24, 28));
        ::DrawTextW(item.hDC, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (item.itemState & ODS_FOCUS) {
            ::InflateRect(&r, -3, -3);
            ::DrawFocusRect(item.hDC, &r);
        }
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
        const std::wstring cls =
            fw::RegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW), plv::SolidBrush(plv::kEdge));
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
    void DrawItem(const DRAWITEMSTRUCT& item) override
    {
        if (item.itemID == UINT(-1)) {
            return;
        }
        const bool selected = (item.itemState & ODS_SELECTED) != 0;
        RECT r = item.rcItem;
        ::FillRect(item.hDC, &r, plv::SolidBrush(selected ? plv::kButtonPressed : RGB(255, 255, 255)));
        const int length = int(::SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0));
        if (length > 0) {
            std::wstring text(size_t(length) + 1, L'\0');
            const int got = int(::SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, LPARAM(&text[0])));
            text.resize(got > 0 ? size_t(got) : 0);
            RECT textRect = {r.left + 4, r.top, r.right - 2, r.bottom};
            ::SetBkMode(item.hDC, TRANSPARENT);
            ::SetTextColor(item.hDC, (item.itemState & ODS_DISABLED) ? RGB(120, 126, 132) : RGB(20, 24, 28));
            ::DrawTextW(item.hDC, text.c_str(), int(text.size()), &textRect,
                        DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
        if (item.itemState & ODS_FOCUS) {
            ::DrawFocusRect(item.hDC, &r);
        }
    }
};
class PalvoListCtrl : public PalvoControl {
public:
    void Palvo() {}
};
