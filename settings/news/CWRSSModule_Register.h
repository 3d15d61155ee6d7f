#pragma once
// The news sites page: the registered feeds in board order, with Add (checked through the add-site dialog),
// Delete, Edit (the name), Import (an OPML file) and Up and Down. The list is channels.opml, loaded and saved
// through the channel-list operations; feeds that the browser registration adds while the dialog is open come
// through arf.dat. The news options page's update controls follow the number of sites. The import's file and the
// queue are read on workers, the page answering meanwhile; what they read goes into the list on the page's thread.
#include "settings/ConfItemListBox.h"
#include "settings/ConfWindowInf.h"
#include "settings/news/CWRSSModule_Option.h"
#include "settings/news/RSSAddDialog.h"
#include "settings/news/RSSChannelInfo.h"
#include "framework/Worker.h"

#include <memory>
#include <string>
#include <vector>

constexpr UINT kNewsSitesTemplate = 148;
constexpr UINT kNewsSitesName = 128;
constexpr UINT kNewsSitesDescription = 129;
constexpr UINT kOpmlFilterString = 149;
constexpr UINT kImportTitleString = 151;
constexpr UINT kImportFailedString = 152;
constexpr UINT kImportLimitString = 153;
constexpr UINT kDeleteAskString = 155;
constexpr UINT kImportReadingString = 220;
constexpr UINT kQueueLeftOutString = 221;
// "… could not be read … a copy … is kept as %s", with the copy's path.
constexpr UINT kListKeptString = 222;

class CCWRSSModule_Register : public CConfWindowInf, public ISiteList {
public:
    enum : int {
        kSiteList = 1001,
        kAddButton = 1002,
        kDeleteButton = 1003,
        kEditButton = 1000,
        kImportButton = 1004,
        kUpButton = 1005,
        kDownButton = 1047,
        kOrderNote = 1006,
    };

    CCWRSSModule_Register(CCWRSSModule_Option* options, fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    ~CCWRSSModule_Register() override;
    const wchar_t* RuntimeClassName() const override { return L"CCWRSSModule_Register"; }

    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override;
    // Then takes what the queue holds: feeds that the list lacks go in as a change (a dialog that saved while
    // another program held the queue left them out of channels.opml).
    bool LoadSettings() override;
    bool Apply() override;
    bool IsModified() override;

    // Takes the feeds that registrations queued into the list (WP_FEED_ADDED): a worker takes the queue, and its
    // feeds go into the list when it is done. A notice while the worker runs takes the queue once more after it.
    // Feeds that a full list leaves out are named to the user.
    void AddQueuedFeeds();
    // An import's file is being read: the list's buttons are off meanwhile, and the page says so.
    bool Importing() const { return m_import != nullptr; }
    // A take of the queue runs (the page has not heard back from it yet).
    bool TakingQueue() const { return m_queue != nullptr; }
    void MoveItem(int index, bool up);
    void UpdateButtons();

    // ISiteList.
    bool HasFeed(const std::wstring& xmlUrl) const override;
    bool InsertSite(std::unique_ptr<CRSSChannelInfo> site) override;

    const ChannelRecords& Sites() const { return m_sites; }
    int Selection() const;

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Opens the file dialog; empty when the user cancelled. A seam for tests.
    virtual std::wstring ChooseImportFile();

private:
    struct ImportRun;
    struct QueueRun;

    // On the queue's worker: takes the queue for `run` unless the page has gone on without it.
    static void TakeQueue(QueueRun& run);

    void OnAdd();
    void OnDelete();
    void OnEdit();
    void OnImport();
    void StartImport(const std::wstring& file);
    void OnImportRead();
    // The outlines read go into the list after the selection; messages 153 and 152 as the import ends.
    void FinishImport(bool read, ChannelRecords& outlines);
    void ShowImporting(bool importing);
    void StartQueueTake(bool opening);
    void OnQueueTaken();
    void AddTakenFeeds(const QueueRun& run);
    // Before saving, without waiting: a queue taken meanwhile goes into the list first, or its feeds, which are in
    // channels.opml already, would be dropped from it; a take still waiting for the queue's lock leaves the queue
    // in arf.dat for the next one.
    void SettleQueue();
    void ClearSites();
    // The list box shows m_sites again, with `select` selected (-1: none).
    void Refill(int select);
    std::wstring CacheFolder() const;

    CCWRSSModule_Option* m_options;
    CChannelFileHeader m_header;
    // The list's records, in list order; the list box's lines show them (it owns none).
    ChannelRecords m_sites;
    std::vector<std::wstring> m_loadedTitles;
    std::vector<std::wstring> m_loadedUrls;
    CConfItemListBox m_list;
    fw::CWnd m_buttons[6];
    std::wstring m_orderNote;

    fw::CWorker m_importWorker;
    std::shared_ptr<ImportRun> m_import;
    fw::CWorker m_queueWorker;
    std::shared_ptr<QueueRun> m_queue;
    bool m_queueAgain = false;
};
