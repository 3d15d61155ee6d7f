#pragma once
// Every podcast enclosure the board knows of, owned by the RSS module and kept in pil.xml ("RSS\Cache"
// below the per-user data folder). Its hidden message-only window receives the results of the download
// threads (appmsg::kPodcastDownloadDone: wParam the item, lParam the status) and hands them to the items on the
// user-interface thread.
#include <windows.h>
#include <msxml2.h>

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/PrivateMessages.h"
#include "framework/Wnd.h"
#include "modules/feeds/FeedPodcastList.h"
#include "modules/feeds/PodcastItem.h"

class CPodcastItemList : public fw::CWnd, public IFeedPodcastList {
public:
    static constexpr UINT kDownloadDone = appmsg::kPodcastDownloadDone;

    // Creates the window; without it the download threads post their results nowhere. The items answer
    // through `host` (null: nobody is answered).
    explicit CPodcastItemList(IModuleHost* host);
    // Deletes every item and destroys the window.
    ~CPodcastItemList() override;

    // The item with exactly this URL, or null.
    CPodcastItem* FindByUrl(const std::wstring& url);
    // The item for the element's `url`, appended when new (it needs a `type`); null for a null element, a
    // missing `url` or an element without `type` for a new item.
    CPodcastItem* FindOrAdd(IXMLDOMElement* podcast) override;
    // The item of the element's `url`: its download is stopped, its files deleted, the item forgotten.
    void Remove(IXMLDOMElement* podcast) override;
    // Stops every download (one bounded wait for all) and deletes the items.
    void RemoveAll();
    // Replaces the list with the items of the file (under the list file's named mutex); a file that cannot
    // be read leaves the list empty. True when the file was read.
    bool Load(const std::wstring& path);
    // Writes the list (stopping every download, one bounded wait for all); an empty list deletes the file.
    // True when the file was written or deleted.
    bool Save(const std::wstring& path);
    // kDownloadDone: the item's ReportStatus when it is still in the list. 0.
    LRESULT OnDownloadDone(WPARAM wParam, LPARAM lParam);
    // The RSS module destroys the window when it shuts down.
    void DestroyWindow();
    // The window the download threads post their results to: the newest list's; null when none exists.
    static HWND ResultWindow();

    size_t GetCount();
    // The item at the position in list order, or null.
    CPodcastItem* GetAt(size_t index);

    // True when an item's local or pending file is the path (compared without regard to case).
    bool RefersTo(const std::wstring& path);
    static bool AnyListRefersTo(const std::wstring& path);
    // Every local and pending file of every list of the process, folded by case for lookups.
    static std::unordered_set<std::wstring> AllReferencedPaths();

private:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Deletes the items, stopping their downloads with one wait; one whose thread would not end is left to it.
    static void DeleteItems(const std::vector<CPodcastItem*>& items);
    // The items in list order, copied under the lock.
    std::vector<CPodcastItem*> Items();
    // Under the lock: appends the item and indexes it by its URL.
    void Append(CPodcastItem* item);

    using Position = std::list<CPodcastItem*>::iterator;
    std::recursive_mutex m_lock;
    std::list<CPodcastItem*> m_items; // owned
    // Every item's position by URL, in list order: a lookup per feed item stays cheap at many thousand items.
    std::unordered_map<std::wstring, std::vector<Position>> m_byUrl;
    IModuleHost* const m_host;
};

// Start-up clean-up of the podcast folder: deletes each file of a known podcast extension whose attributes
// are exactly FILE_ATTRIBUTE_ARCHIVE (made by a download, referred to by no saved list) and that no podcast
// list of the process names (so load pil.xml first). An empty folder does nothing.
void CleanupPodcastFolder(const std::wstring& folder);
// The podcast folder: the user's profile folder, the name of the host's application, "RSS" (not created);
// empty without a host, or when the profile folder or the application name is unknown.
std::wstring GetPodcastFolder(const IModuleHost* host);
// pil.xml in "RSS\Cache" below the per-user data folder (the folder is made); empty when there is none.
std::wstring GetPodcastListPath();

namespace testhooks {
// Puts the folder in place of the podcast folder (empty: the profile's again).
void SetPodcastFolder(const std::wstring& folder);
} // namespace testhooks
