#include "core/ExitMessageBox.h"

CExitMessageBox::CExitMessageBox(const wchar_t* text, const wchar_t* caption, UINT type, fw::CWnd* parent)
    : MessageBoxDialog(text, caption, type, parent)
{
}

BOOL CExitMessageBox::OnInitDialog()
{
    MessageBoxDialog::OnInitDialog();
    ::ShowWindow(m_hWnd, SW_SHOW);
    return FALSE; // the box sets its own focus
}

BOOL CExitMessageBox::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_CREATE) {
        *result = OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lParam));
        return TRUE;
    }
    return MessageBoxDialog::OnMessage(msg, wParam, lParam, result);
}
