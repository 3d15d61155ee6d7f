#pragma once
// The outside UI control library `Plv.dll` as the programs call it: the themed-look switch, the message box,
// and the dialog and control classes the programs derive from. The classes are inline over the program's own
// dialog framework, since they build their dialogs from the program's resource source (the message box from
// the library's own template).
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
// Told by a MessageBoxDialog that has just opened: logs it, and presses the scripted answer by posting
// `answerMessage` with the button id to the box.
PLV_API void MessageBoxOpened(HWND box, UINT answerMessage, const wchar_t* text, const wchar_t* caption, UINT type);
} // namespace PalvoAPI

// Shows a message box; returns the pressed button's id as the system box does.
PLV_API int PalvoMessageBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner);

#include "framework/Dialog.h"

#include <algorithm>
#include <string>
#include <vector>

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
    // The scripted answer, posted by the library once the box is open (wParam: the button id).
    static constexpr UINT kAnswerMessage = WM_APP + 0x2B1;

    BOOL OnInitDialog() override
    {
        AbstractDialog::OnInitDialog();
        ::SetWindowTextW(m_hWnd, m_caption.c_str());
        ::SetDlgItemTextW(m_hWnd, kTextItem, m_text.c_str());
        HWND defaultButton = LayOutButtons();
        ::SetFocus(defaultButton);
        PalvoAPI::MessageBoxOpened(m_hWnd, kAnswerMessage, m_text.c_str(), m_caption.c_str(), m_type);
        return FALSE; // the focus is on the default button
    }
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (msg == kAnswerMessage) {
            const int id = int(wParam);
            if (HWND button = ::GetDlgItem(m_hWnd, id)) {
                ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button));
            } else {
                EndDialog(id);
            }
            *result = 0;
            return TRUE;
        }
        // OK and Cancel go on to OnOK and OnCancel; the other buttons answer their own id.
        if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) >= IDABORT && LOWORD(wParam) <= IDNO &&
            ::GetDlgItem(m_hWnd, LOWORD(wParam))) {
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

private:
    // Keeps the buttons of the type, centred on the bottom row; returns the default one.
    HWND LayOutButtons()
    {
        static const int kAll[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO};
        std::vector<int> keep;
        switch (m_type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            keep = {IDOK, IDCANCEL};
            break;
        case MB_ABORTRETRYIGNORE:
            keep = {IDABORT, IDRETRY, IDIGNORE};
            break;
        case MB_YESNOCANCEL:
            keep = {IDYES, IDNO, IDCANCEL};
            break;
        case MB_YESNO:
            keep = {IDYES, IDNO};
            break;
        case MB_RETRYCANCEL:
            keep = {IDRETRY, IDCANCEL};
            break;
        default:
            keep = {IDOK};
            break;
        }
        for (int id : kAll) {
            if (std::find(keep.begin(), keep.end(), id) == keep.end()) {
                ::DestroyWindow(::GetDlgItem(m_hWnd, id));
            }
        }
        RECT unit = {50, 52, 6, 14}; // button width, row, gap, height in dialog units
        ::MapDialogRect(m_hWnd, &unit);
        RECT client = {};
        ::GetClientRect(m_hWnd, &client);
        const int count = int(keep.size());
        int x = (client.right - (count * unit.left + (count - 1) * unit.right)) / 2;
        for (int id : keep) {
            ::MoveWindow(::GetDlgItem(m_hWnd, id), x, unit.top, unit.left, unit.bottom, FALSE);
            x += unit.left + unit.right;
        }
        const size_t index = size_t((m_type & MB_DEFMASK) >> 8);
        const int defaultId = keep[index < keep.size() ? index : 0];
        HWND button = ::GetDlgItem(m_hWnd, defaultId);
        ::SendMessageW(m_hWnd, DM_SETDEFID, WPARAM(defaultId), 0);
        ::SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        return button;
    }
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
