#pragma once
// The outside UI control library `Plv.dll` as the programs call it: the themed-look switch, the message box,
// the library's look (brushes and the drawing of its controls), and the dialog and control classes the
// programs derive from. The classes bind the program's own dialog framework (they build their dialogs from
// the program's resource source, the message box from the library's own template), so they are thin shells
// here: what they look like and how the box is laid out is the library's, behind the entries below.
#include <windows.h>

#ifdef PLV_BUILD
#define PLV_API __declspec(dllexport)
#else
#define PLV_API __declspec(dllimport)
#endif

namespace PalvoAPI {
// Switches the themed look on or off; returns the previous state.
PLV_API bool EnableLuna(bool on);
// The library's own resources (the message box's template).
PLV_API HINSTANCE ResourceModule();
// Makes an open box of the library's message-box template what `type` asks: the caption, the text, the
// buttons of the type centred on the bottom row and the default one marked. Returns the default button.
PLV_API HWND PrepareMessageBox(HWND box, const wchar_t* text, const wchar_t* caption, UINT type);
// The library's look: a dialog control's colours on `dc` and its background brush; a dialog's background;
// an owner-drawn push button and list line; the brush of a frame line. The library owns its brushes.
PLV_API HBRUSH ControlColours(HDC dc, HWND control, UINT type);
PLV_API void PaintDialogBackground(HWND dialog, HDC dc);
PLV_API void DrawButton(const DRAWITEMSTRUCT& item);
PLV_API void DrawListLine(const DRAWITEMSTRUCT& item);
PLV_API HBRUSH EdgeBrush();
} // namespace PalvoAPI

// Shows a message box; returns the pressed button's id as the system box does.
PLV_API int PalvoMessageBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner);

#include "framework/Dialog.h"

#include <string>

// The library's dialog base: dialogs from a template of the current resource source.
class AbstractDialog : public fw::CDialog {
public:
    AbstractDialog(UINT templateId, fw::CWnd* parent) : CDialog(templateId, parent) {}

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        DoDataExchange();
        return TRUE;
    }
    // Creation handling; 0 lets the creation go on.
    virtual int OnCreate(LPCREATESTRUCTW create) { return 0; }
    // The controls the derived dialog takes over by id.
    virtual void DoDataExchange() {}
};

class PalvoDialog : public AbstractDialog {
public:
    PalvoDialog(UINT templateId, fw::CWnd* parent) : AbstractDialog(templateId, parent) {}
};

// A modal message box with the library's look: a real dialog from the library's own template, with the
// buttons of its type, that answers the pressed button as the system box does. Derived boxes see its
// messages and its initialisation.
class MessageBoxDialog : public AbstractDialog {
public:
    static constexpr UINT kTemplateId = 100;
    static constexpr int kTextItem = 1000;

    MessageBoxDialog(const wchar_t* text, const wchar_t* caption, UINT type, fw::CWnd* parent)
        : AbstractDialog(kTemplateId, parent), m_text(text ? text : L""), m_caption(caption ? caption : L""),
          m_type(type)
    {
        m_templateModule = PalvoAPI::ResourceModule();
    }

    const std::wstring& Text() const { return m_text; }
    const std::wstring& Caption() const { return m_caption; }
    UINT Type() const { return m_type; }

protected:
    BOOL OnInitDialog() override
    {
        AbstractDialog::OnInitDialog();
        ::SetFocus(PalvoAPI::PrepareMessageBox(m_hWnd, m_text.c_str(), m_caption.c_str(), m_type));
        return FALSE; // the focus is on the default button
    }
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        // OK and Cancel go on to OnOK and OnCancel; the other buttons answer their own id.
        if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) >= IDABORT && LOWORD(wParam) <= IDNO) {
            EndDialog(LOWORD(wParam));
            *result = 0;
            return TRUE;
        }
        return AbstractDialog::OnMessage(msg, wParam, lParam, result);
    }
    void OnOK() override { EndDialog(IDOK); }
    // Escape and the close box answer Cancel when the box has it, OK on a box of OK alone, else nothing.
    void OnCancel() override
    {
        if (::GetDlgItem(m_hWnd, IDCANCEL)) {
            EndDialog(IDCANCEL);
        } else if ((m_type & MB_TYPEMASK) == MB_OK) {
            EndDialog(IDOK);
        }
    }

    std::wstring m_text;
    std::wstring m_caption;
    UINT m_type;
};

// The library's controls take over a dialog's system controls by id (the framework's SubclassDlgItem) and
// keep their behaviour.
class PalvoControl : public fw::CWnd {
public:
    void Release() { UnsubclassWindow(); }
};

class PalvoButton : public PalvoControl {};
class PalvoStatic : public PalvoControl {};
class PalvoCheckBox : public PalvoControl {
public:
    int GetCheck() const { return int(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int state) const { ::SendMessageW(m_hWnd, BM_SETCHECK, WPARAM(state), 0); }
};

// The library's list box, as far as the objects on its lines go: the program derives its line items from
// the item base; what the list box makes of the name and the style word is the library's business.
class PalvoListBoxEx {
public:
    class PalvoListBoxExItem {
    public:
        virtual ~PalvoListBoxExItem() = default;
        // The text of the line.
        virtual void GetDisplayName(std::wstring& name) const = 0;
        // How the line's text is drawn (DrawText flags).
        virtual UINT GetStyle() const { return DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER; }
    };
};
