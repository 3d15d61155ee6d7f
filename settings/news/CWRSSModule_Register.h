#pragma once
// The news sites page: the registered feeds in board order, with Add (checked through the add-site dialog),
// Delete, Edit (the name), Import (an OPML file) and Up and Down. The list is channels.opml, loaded and saved
// through the channel-list operations; feeds that the browser registration adds while the dialog is open come
// through arf.dat. The news options page's update controls follow the number of sites.
#include "settings/ConfItemListBox.h"
#include "settings/ConfWindowInf.h"
#include "settings/news/CWRSSModule_Option.h"
#include "settings/news/RSSAddDialog.h"
#include "settings/news/RSSChannelInfo.h"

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
    };

    CCWRSSModule_Register(CCWRSSModule_Option* options, fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    ~CCWRSSModule_Register() override;
    const wchar_t* RuntimeClassName() const override { return L"CCWRSSModule_Register"; }

    // Also drops the queue file: feeds queued while no dialog was open are in channels.opml already.
    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override;
    bool LoadSettings() override;
    bool Apply() override;
    bool IsModified() override;

    // Takes the feeds that registrations queued into the list (WP_FEED_ADDED).
    void AddQueuedFeeds();
    // False: message 152 for the caller to show.
    bool ImportOpml(const std::wstring& file);
    void MoveItem(int index, bool up);
    void UpdateButtons();

    // ISiteList.
    bool HasFeed(const std::wstring& xmlUrl) const override;
    void InsertSite(std::unique_ptr<CRSSChannelInfo> site) override;

    const ChannelRecords& Sites() const { return m_sites; }
    int Selection() const;

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Opens the file dialog; empty when the user cancelled. A seam for tests.
    virtual std::wstring ChooseImportFile();

private:
    void OnAdd();
    void OnDelete();
    void OnEdit();
    void OnImport();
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
};
