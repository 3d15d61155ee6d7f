#include "Dialog.h"

#include "WinApp.h"

namespace fw {

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog()
{
    DestroyWindow();
}

HWND CDialog::CreateFromTemplate(HWND parent)
{
    HINSTANCE res = AfxGetResourceHandle();
    HRSRC found = ::FindResourceW(res, MAKEINTRESOURCEW(m_templateId), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    if (!found) {
        return nullptr;
    }
    HGLOBAL loaded = ::LoadResource(res, found);
    auto* tmpl = loaded ? static_cast<LPCDLGTEMPLATEW>(::LockResource(loaded)) : nullptr;
    if (!tmpl) {
        return nullptr;
    }
    return ::CreateDialogIndirectParamW(res, tmpl, parent, StaticProc, reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::Create(HWND parent)
{
    m_modal = false;
    return CreateFromTemplate(parent) != nullptr;
}

INT_PTR CDialog::DoModal()
{
    HWND parent = m_parent ? m_parent->GetSafeHwnd() : nullptr;
    m_modal = true;
    m_endRequested = false;
    m_result = -1;
    HWND hwnd = CreateFromTemplate(parent);
    if (!hwnd) {
        return -1;
    }
    bool parentDisabled = false;
    if (parent && ::IsWindowEnabled(parent)) {
        ::EnableWindow(parent, FALSE);
        parentDisabled = true;
    }
    if (!m_endRequested && ::IsWindow(hwnd) && !::IsWindowVisible(hwnd)) {
        ::ShowWindow(hwnd, SW_SHOWNORMAL);
    }
    CWinApp* app = AfxGetApp();
    MSG msg;
    while (!m_endRequested && ::IsWindow(hwnd)) {
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // WM_QUIT ends the loop; leave it for an outer loop.
            if (got == 0) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
            }
            break;
        }
        BOOL consumed = app ? app->PreTranslateMessage(&msg) : CWnd::WalkPreTranslateTree(hwnd, &msg);
        if (!consumed) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    if (parentDisabled) {
        ::EnableWindow(parent, TRUE);
    }
    DestroyWindow();
    return m_result;
}

void CDialog::EndDialog(INT_PTR result)
{
    m_result = result;
    m_endRequested = true;
    if (m_modal && m_hWnd) {
        ::ShowWindow(m_hWnd, SW_HIDE);
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
    } else if (m_hWnd) {
        DestroyWindow();
    }
}

BOOL CDialog::DestroyWindow()
{
    HWND hwnd = m_hWnd;
    if (!hwnd) {
        return FALSE;
    }
    BOOL ok = ::DestroyWindow(hwnd);
    if (m_hWnd == hwnd) {
        // WM_NCDESTROY normally detaches; make sure no stale mapping survives.
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        Detach();
        OnDestroyed();
    }
    return ok;
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hWnd) {
        return ::IsDialogMessageW(m_hWnd, msg);
    }
    return FALSE;
}

INT_PTR CALLBACK CDialog::StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CDialog* self = nullptr;
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->Attach(hwnd);
    } else {
        self = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self) {
        return FALSE;
    }
    try {
        INT_PTR r = self->Dispatch(msg, wParam, lParam);
        if (msg == WM_NCDESTROY) {
            ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
            self->Detach();
            self->OnDestroyed();
        }
        return r;
    } catch (...) {
        return FALSE;
    }
}

INT_PTR CDialog::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) {
        return OnInitDialog();
    }
    LRESULT result = 0;
    if (OnMessage(msg, wParam, lParam, &result)) {
        ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace fw
