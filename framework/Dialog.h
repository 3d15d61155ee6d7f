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
    BOOL DestroyWindow();

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Returns TRUE when handled; `result` is then the message's result.
    virtual BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) { return FALSE; }
    // Called once the window is destroyed and detached.
    virtual void OnDestroyed() {}

    UINT m_templateId;
    CWnd* m_parent;

private:
    static INT_PTR CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    HWND CreateFromTemplate(HWND parent);

    bool m_modal = false;
    bool m_endRequested = false;
    INT_PTR m_result = -1;
};

} // namespace fw
