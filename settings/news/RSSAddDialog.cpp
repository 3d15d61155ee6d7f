#include "RSSAddDialog.h"

#include "settings/news/FeedCheck.h"
#include "settings/news/FeedRegistration.h"
#include "base/NamedMutexGuard.h"
#include "framework/Handles.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"

#include <mutex>

namespace {

std::wstring WindowText(HWND window)
{
    const int n = ::GetWindowTextLengthW(window);
    std::wstring text(size_t(n > 0 ? n : 0) + 1, L'\0');
    const int got = ::GetWindowTextW(window, &text[0], n + 1);
    text.resize(size_t(got > 0 ? got : 0));
    return text;
}

} // namespace

struct CRSSAddDialog::CheckState {
    std::wstring url;
    FeedCheck check;
    std::mutex lock;
    // Under the lock: where the result goes, null once the dialog has let the check go.
    HWND dialog = nullptr;
    int result = kFeedCheckFailed;
    std::wstring title;

    void Tell(UINT msg, WPARAM value)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (dialog) {
            ::PostMessageW(dialog, msg, value, 0);
        }
    }
};

namespace {
// The lookup's own answer beside the check's codes: the feed is stored already.
const int kStoredAlready = -100;
// A step of the wait for a browser registration in progress, so that Cancel ends the wait at once.
const DWORD kLookupStepMs = 200;
} // namespace

CRSSAddDialog::CRSSAddDialog(std::wstring& url, std::wstring& title, ISiteList& list, fw::CWnd* parent)
    : CSettingDialogBase(kAddSiteTemplate, parent), m_url(url), m_title(title), m_list(list)
{
    check = CheckFeedUrl;
}

CRSSAddDialog::~CRSSAddDialog()
{
    StopCheck();
}

BOOL CRSSAddDialog::OnInitDialog()
{
    CSettingDialogBase::OnInitDialog();
    m_edit.SubclassDlgItem(kSiteEditId, this);
    m_edit.Palvo();
    ::SetWindowTextW(m_edit.GetSafeHwnd(), m_url.c_str());
    ::EnableWindow(GetDlgItem(IDOK), !m_url.empty());
    m_instruction = WindowText(GetDlgItem(kSiteInstructionId));
    return TRUE;
}

void CRSSAddDialog::ShowWaiting(bool waiting)
{
    const std::wstring text = waiting ? fw::LoadResString(kWaitingForRegistrationString) : m_instruction;
    ::SetDlgItemTextW(m_hWnd, kSiteInstructionId, text.c_str());
}

void CRSSAddDialog::OnOK()
{
    if (m_checking) {
        return;
    }
    m_url = WindowText(m_edit.GetSafeHwnd());
    if (!IsUrlString(m_url)) {
        ShowNewsMessage(kRegistrationFailedString, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (m_list.HasFeed(m_url)) {
        ShowNewsMessage(kAlreadyRegisteredString, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The stored-list lookup waits for a browser registration in progress, and the check follows it: both on
    // the worker, so the dialog answers meanwhile and Cancel ends the wait.
    ::EnableWindow(GetDlgItem(IDOK), FALSE);
    StartCheck();
}

void CRSSAddDialog::StartCheck()
{
    StopCheck();
    auto state = std::make_shared<CheckState>();
    state->url = m_url;
    state->check = check;
    state->dialog = m_hWnd;
    const bool started = m_worker.Start(L"feed check", [state](const StopFlag& stop) {
        int result = kFeedCheckFailed;
        std::wstring title;
        try {
            fw::ScopedCoInit com;
            bool stored = false;
            bool held = false;
            // The registration runs' lock: a registration and this addition never add the same feed at once.
            // After a first step in vain the dialog says that it waits, and takes its instruction back after.
            bool waitShown = false;
            for (DWORD waited = 0; !held && !stop && waited < kAddFeedLockWait; waited += kLookupStepMs) {
                CNamedMutexGuard lock(kAddFeedMutexName, kLookupStepMs);
                held = lock.Held();
                if (held) {
                    int count = 0;
                    stored = FindChannelByUrl(GetChannelCacheFolder(false), state->url, count);
                } else if (!waitShown) {
                    waitShown = true;
                    state->Tell(WM_FEED_CHECK_WAITING, 1);
                }
            }
            if (waitShown) {
                state->Tell(WM_FEED_CHECK_WAITING, 0);
            }
            if (stop) {
                result = kFeedCheckStopped;
            } else if (!held || FAILED(com.Result())) {
                result = kFeedCheckFailed;
            } else if (stored) {
                result = kStoredAlready;
            } else {
                result = state->check(&stop, state->url, title);
            }
        } catch (...) {
            // Whatever escaped the check, the dialog hears of it and is never left checking.
            fw::Trace(L"feeds", L"the feed check ended with an exception");
            result = kFeedCheckFailed;
        }
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->result = result;
            state->title = title;
        }
        state->Tell(WM_FEED_CHECK_DONE, 0);
    });
    if (!started) {
        fw::Trace(L"feeds", L"the feed check's thread did not start");
        ShowFeedCheckResult(kFeedCheckFailed, std::wstring());
        ::EnableWindow(GetDlgItem(IDOK), TRUE);
        return;
    }
    m_state = std::move(state);
    m_checking = true;
}

void CRSSAddDialog::StopCheck()
{
    if (!m_state) {
        return;
    }
    if (!m_worker.StopOrAbandon(kCheckStopWaitMs)) {
        fw::Trace(L"feeds", L"the feed check did not stop in time; it ends on its own");
    }
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->dialog = nullptr;
    }
    m_state.reset();
    m_checking = false;
    if (m_hWnd) {
        ShowWaiting(false);
    }
}

void CRSSAddDialog::OnCheckDone()
{
    if (!m_state || !m_checking) {
        return;
    }
    int result = kFeedCheckFailed;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        result = m_state->result;
        m_title = m_state->title;
    }
    // The worker has posted its last word; it ends at once.
    m_worker.StopOrAbandon(kCheckStopWaitMs);
    m_state.reset();
    m_checking = false;
    ShowWaiting(false);
    if (result == kStoredAlready) {
        ShowNewsMessage(kAlreadyRegisteredString, MB_OK | MB_ICONEXCLAMATION);
        ::EnableWindow(GetDlgItem(IDOK), TRUE);
        return;
    }
    if (result != kFeedCheckOk) {
        ShowFeedCheckResult(result, m_title);
        ::EnableWindow(GetDlgItem(IDOK), TRUE);
        return;
    }
    // Inserted before the word is shown: the box's own loop lets a queue take fill the list meanwhile.
    bool inserted = false;
    try {
        auto site = std::make_unique<CRSSChannelInfo>();
        site->xmlUrl = m_url;
        site->text = m_title;
        site->title = m_title;
        inserted = m_list.InsertSite(std::move(site));
    } catch (...) {
        ShowFeedCheckResult(kFeedCheckFailed, m_title);
        ::EnableWindow(GetDlgItem(IDOK), TRUE);
        return;
    }
    if (!inserted) {
        // The list filled up while the feed was checked (feeds queued by registrations).
        ShowNewsMessage(kFiftySitesString, MB_OK | MB_ICONEXCLAMATION);
        EndDialog(IDCANCEL);
        return;
    }
    ShowFeedCheckResult(result, m_title);
    EndDialog(IDOK);
}

void CRSSAddDialog::OnCancel()
{
    StopCheck();
    CSettingDialogBase::OnCancel();
}

BOOL CRSSAddDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_FEED_CHECK_DONE) {
        OnCheckDone();
        *result = 0;
        return TRUE;
    }
    if (msg == WM_FEED_CHECK_WAITING) {
        if (m_checking) {
            ShowWaiting(wParam != 0);
        }
        *result = 0;
        return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == kSiteEditId && HIWORD(wParam) == EN_CHANGE) {
        if (!m_checking) {
            ::EnableWindow(GetDlgItem(IDOK), ::GetWindowTextLengthW(m_edit.GetSafeHwnd()) > 0);
        }
        *result = 0;
        return TRUE;
    }
    if (msg == WM_DESTROY) {
        StopCheck();
    }
    return CSettingDialogBase::OnMessage(msg, wParam, lParam, result);
}

CRSSEditDialog::CRSSEditDialog(std::wstring& name, const std::wstring& feedUrl, fw::CWnd* parent)
    : CSettingDialogBase(kEditNameTemplate, parent), m_name(name), m_feedUrl(feedUrl)
{
}

std::wstring CRSSEditDialog::WithoutLeadingBlanks(const std::wstring& text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == L' ' || text[at] == L'\x3000')) {
        ++at;
    }
    return text.substr(at);
}

BOOL CRSSEditDialog::OnInitDialog()
{
    CSettingDialogBase::OnInitDialog();
    ::SetDlgItemTextW(m_hWnd, kSiteInfoId, m_feedUrl.c_str());
    m_edit.SubclassDlgItem(kSiteEditId, this);
    m_edit.Palvo();
    ::SendMessageW(m_edit.GetSafeHwnd(), EM_LIMITTEXT, kMaxName, 0);
    ::SetWindowTextW(m_edit.GetSafeHwnd(), m_name.c_str());
    OnNameChanged();
    return TRUE;
}

void CRSSEditDialog::OnNameChanged()
{
    const std::wstring text = WindowText(m_edit.GetSafeHwnd());
    const std::wstring kept = WithoutLeadingBlanks(text);
    if (kept.size() != text.size()) {
        // The change this makes comes back here and finds nothing more to remove.
        ::SetWindowTextW(m_edit.GetSafeHwnd(), kept.c_str());
    }
    ::EnableWindow(GetDlgItem(IDOK), !kept.empty());
}

void CRSSEditDialog::OnOK()
{
    m_name = WindowText(m_edit.GetSafeHwnd());
    EndDialog(IDOK);
}

BOOL CRSSEditDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_COMMAND && LOWORD(wParam) == kSiteEditId && HIWORD(wParam) == EN_CHANGE) {
        OnNameChanged();
        *result = 0;
        return TRUE;
    }
    return CSettingDialogBase::OnMessage(msg, wParam, lParam, result);
}
