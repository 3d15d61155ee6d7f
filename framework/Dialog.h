#pragma once
// Dialogs from resource templates of the current resource handle, with the framework's modal loop:
// each message is first offered to the application's PreTranslateMessage (which walks the window
// chain, ending in the dialog's IsDialogMessage), then dispatched.
#include "Wnd.h"

namespace fw {

class CDialog : public CWnd {
public:
    CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    // Modeless creation from the same template.
    BOOL Create(HWND parent = nullptr);
    void EndDialog(INT_PTR result);
    UINT TemplateId() const { return m_templateId; }

    BOOL PreTranslateMessage(MSG* msg) override;
    const wchar_t* RuntimeClassName() const override { return L"CDialog"; }

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // WM_INITDIALOG to OnInitDialog, then OnMessage, then the OK and Cancel buttons. A handled message's
    // result is returned as the dialog manager wants it: directly for the messages that take a value
    // (WM_QUERYDRAGICON, WM_CTLCOLOR*, ...), through DWLP_MSGRESULT for the others.
    BOOL Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    UINT m_templateId;
    CWnd* m_parent;
    // The module that holds the template; the current resource source when null.
    HINSTANCE m_templateModule = nullptr;

private:
    HWND CreateFromTemplate(HWND parent);

    bool m_modal = false;
    bool m_endRequested = false;
    INT_PTR m_result = -1;
};

} // namespace fw
