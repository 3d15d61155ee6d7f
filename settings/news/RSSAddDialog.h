#pragma once
// The add-site dialog: the user types a feed address, which is looked up in the stored and the listed sites
// and then checked on a thread of its own; a feed that passes is inserted into the page's list and the
// dialog ends with OK (a list that filled up meanwhile takes none, and says so). The edit-name dialog renames a
// listed site.
#include "settings/SettingDialogBase.h"
#include "framework/Handles.h"
#include "framework/Worker.h"
#include "settings/news/RSSChannelInfo.h"

#include <functional>
#include <memory>
#include <string>

constexpr UINT kAddSiteTemplate = 149;
constexpr UINT kEditNameTemplate = 150;
constexpr UINT WM_FEED_CHECK_DONE = WM_USER + 2;
// Posted by the check while it waits for a browser registration (wParam 1) and when that wait is over (0).
constexpr UINT WM_FEED_CHECK_WAITING = WM_USER + 3;
constexpr UINT kWaitingForRegistrationString = 217;
constexpr int kSiteInstructionId = 1008;
constexpr int kSiteEditId = 1017;
constexpr int kSiteInfoId = 1006;
// How long a cancelled check is waited for before it is left to end on its own.
constexpr DWORD kCheckStopWaitMs = 30000;

// The page's list as the add-site dialog uses it.
class ISiteList {
public:
    virtual ~ISiteList() = default;
    virtual bool HasFeed(const std::wstring& xmlUrl) const = 0;
    // After the selected entry, or at the end without one; the list owns the site from then on. False, with
    // nothing inserted, when the list is full.
    virtual bool InsertSite(std::unique_ptr<CRSSChannelInfo> site) = 0;
};

class CRSSAddDialog : public CSettingDialogBase {
public:
    CRSSAddDialog(std::wstring& url, std::wstring& title, ISiteList& list, fw::CWnd* parent);
    ~CRSSAddDialog() override;
    const wchar_t* RuntimeClassName() const override { return L"CRSSAddDialog"; }

    bool Checking() const { return m_checking; }
    // The feed check (CheckFeedUrl; a test gives its own), run on the worker.
    using FeedCheck = std::function<int(const StopFlag* stop, const std::wstring& url, std::wstring& title)>;
    FeedCheck check;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    struct CheckState;
    void StartCheck();
    void StopCheck();
    void OnCheckDone();
    // The instruction line: what the dialog waits for, or its instruction again.
    void ShowWaiting(bool waiting);

    std::wstring& m_url;
    std::wstring& m_title;
    ISiteList& m_list;
    PalvoEdit m_edit;
    std::wstring m_instruction;
    // Shared with the check thread; the last of the two releases it, so a late check writes into nothing.
    std::shared_ptr<CheckState> m_state;
    fw::CWorker m_worker;
    bool m_checking = false;
};

class CRSSEditDialog : public CSettingDialogBase {
public:
    static constexpr int kMaxName = 32;

    CRSSEditDialog(std::wstring& name, const std::wstring& feedUrl, fw::CWnd* parent);
    const wchar_t* RuntimeClassName() const override { return L"CRSSEditDialog"; }

    // Leading blanks (U+0020 and U+3000) removed.
    static std::wstring WithoutLeadingBlanks(const std::wstring& text);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnNameChanged();

    std::wstring& m_name;
    std::wstring m_feedUrl;
    PalvoEdit m_edit;
};
