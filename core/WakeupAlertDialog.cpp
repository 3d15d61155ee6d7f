#include "core/WakeupAlertDialog.h"

#include "framework/WinApp.h"

CWakeupAlertDialog::CWakeupAlertDialog(UINT templateId, fw::CWnd* parent) : PalvoDialog(templateId, parent) {}

void CWakeupAlertDialog::DoDataExchange()
{
    m_ok.SubclassDlgItem(IDOK, this);
    m_text.SubclassDlgItem(kTextItem, this);
}

BOOL CWakeupAlertDialog::OnInitDialog()
{
    PalvoDialog::OnInitDialog();
    if (fw::CWinApp* app = fw::AfxGetApp()) {
        ::SetWindowTextW(m_hWnd, app->m_appName.c_str());
    }
    m_closeTimer.Set(m_hWnd, kCloseTimerId, kCloseAfterMs);
    m_closeTimer.Start();
    ::ShowWindow(m_hWnd, SW_SHOW);
    return TRUE;
}

BOOL CWakeupAlertDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_TIMER && wParam == kCloseTimerId) {
        m_closeTimer.Stop();
        PostMessage(WM_COMMAND, IDOK);
        *result = 0;
        return TRUE;
    }
    if (msg == WM_DESTROY) {
        m_closeTimer.Stop();
    }
    return PalvoDialog::OnMessage(msg, wParam, lParam, result);
}

void CWakeupAlertDialog::OnDestroyed()
{
    m_ok.Release();
    m_text.Release();
}
