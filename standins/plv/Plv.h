#pragma once
// Stand-in for the outside UI control library: the themed-look switch, the message box, and the dialog
// and control classes the program derives from. The classes are inline over the program's own dialog
// framework, since they build their dialogs from the program's resource source.
// Scripted for tests through the environment:
//   PLV_STANDIN_LOG     file that receives one UTF-8 line per call
//   PLV_STANDIN_ANSWER  button id that PalvoMessageBox returns without showing a box
//   PLV_STANDIN_LUNA    initial themed-look state, 1 (default) or 0
#include <windows.h>

#ifdef PLV_BUILD
#define PLV_API __declspec(dllexport)
#else
#define PLV_API __declspec(dllimport)
#endif

namespace PalvoAPI
{
// Switches the themed look on or off; returns the previous state.
PLV_API bool EnableLuna(bool on);
} // namespace PalvoAPI

// Shows a message box; returns the pressed button's id as the system box does.
PLV_API int PalvoMessageBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner);

#include "framework/Dialog.h"

#include <string>

// The library's dialog base: dialogs from a template of the current resource source.
class AbstractDialog : public fw::CDialog
{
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

class PalvoDialog : public AbstractDialog
{
public:
    PalvoDialog(UINT templateId, fw::CWnd* parent) : AbstractDialog(templateId, parent) {}
};

// A modal message box with the library's look. The stand-in draws it with PalvoMessageBox, so its modal
// run answers the pressed button as the system box does (PLV_STANDIN_ANSWER answers without a box).
class MessageBoxDialog : public AbstractDialog
{
public:
    MessageBoxDialog(const wchar_t* text, const wchar_t* caption, UINT type, fw::CWnd* parent)
        : AbstractDialog(0, parent), m_text(text ? text : L""), m_caption(caption ? caption : L""), m_type(type)
    {
    }

    INT_PTR DoModal() override
    {
        HWND owner = m_parent ? m_parent->GetSafeHwnd() : nullptr;
        return PalvoMessageBox(m_text.c_str(), m_caption.c_str(), m_type, owner);
    }

    const std::wstring& Text() const { return m_text; }
    const std::wstring& Caption() const { return m_caption; }
    UINT Type() const { return m_type; }

protected:
    BOOL OnInitDialog() override { return AbstractDialog::OnInitDialog(); }
    void OnOK() override { EndDialog(IDOK); }
    void OnCancel() override { EndDialog(IDCANCEL); }

    std::wstring m_text;
    std::wstring m_caption;
    UINT m_type;
};

// The library's controls take over a dialog's system controls by id (the framework's SubclassDlgItem) and
// keep their behaviour.
class PalvoControl : public fw::CWnd
{
public:
    void Release() { UnsubclassWindow(); }
};

class PalvoButton : public PalvoControl
{
};
class PalvoStatic : public PalvoControl
{
};
class PalvoCheckBox : public PalvoControl
{
public:
    int GetCheck() const { return int(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int state) const { ::SendMessageW(m_hWnd, BM_SETCHECK, WPARAM(state), 0); }
};
