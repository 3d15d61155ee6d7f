/*
 * Builds dialogs from resource templates and runs them modeless or in a modal loop of its own.
 * DoModal and Create share CreateFromTemplate. EndDialog destroys a modeless window at once, but
 * for a modal one it records the result and raises a flag, and DoModal destroys the window after
 * leaving its loop. Dispatch offers each message to the virtual handlers in a fixed order.
 */
#include "Dialog.h"

#include "WinApp.h"

namespace fw {

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parent(parent) {}

// The window, if still there, goes with ~CWnd: dispatch stops before it is destroyed.
CDialog::~CDialog() = default;

HWND CDialog::CreateFromTemplate(HWND parent)
{
    HINSTANCE res = m_templateModule ? m_templateModule : AfxGetResourceHandle();
    HRSRC found = ::FindResourceW(res, MAKEINTRESOURCEW(m_templateId), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    if (!found) {
        return nullptr;
    }
    HGLOBAL loaded = ::LoadResource(res, found);
    auto* tmpl = loaded ? static_cast<LPCDLGTEMPLATEW>(::LockResource(loaded)) : nullptr;
    if (!tmpl) {
        return nullptr;
    }
    // Brackets the creation call, because the dialog's first messages arrive inside
    // CreateDialogIndirectParamW, before hwnd is assigned here.
    ExpectCreation(this);
    HWND hwnd =
        ::CreateDialogIndirectParamW(res, tmpl, parent, DialogProc, reinterpret_cast<LPARAM>(static_cast<CWnd*>(this)));
    ExpectCreation(nullptr);
    return hwnd;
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
    // Reset before the window exists: OnInitDialog may already call EndDialog, and then the loop
    // is skipped and that result returned. The -1 stays if the window goes without EndDialog.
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
    // Enabled before the dialog is destroyed, so that Windows can hand activation back to the
    // parent. A parent that was disabled beforehand stays disabled.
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
    // The loop may be blocked in GetMessageW; the posted WM_NULL wakes it to see m_endRequested.
    if (m_modal && m_hWnd) {
        ::ShowWindow(m_hWnd, SW_HIDE);
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
    } else if (m_hWnd) {
        DestroyWindow();
    }
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hWnd) {
        return ::IsDialogMessageW(m_hWnd, msg);
    }
    return FALSE;
}

BOOL CDialog::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_INITDIALOG) {
        *result = OnInitDialog();
        return TRUE;
    }
    if (ReflectChildMessage(m_hWnd, msg, wParam, lParam, result)) {
        return TRUE;
    }
    // Comes before the button handling, so an OnMessage that takes the click of IDOK or IDCANCEL
    // keeps OnOK or OnCancel from running.
    if (OnMessage(msg, wParam, lParam, result)) {
        return TRUE;
    }
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            *result = 0;
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            *result = 0;
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace fw
