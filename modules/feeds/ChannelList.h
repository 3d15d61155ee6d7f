#pragma once
// The user's news channels, `channels.opml` in the per-user folder "RSS\Cache". The settings program
// writes the channels and queues cache files to delete (`garbage`); the main program keeps each channel's
// cache attributes up to date and carries out the deletions. Both programs load, change and save the whole
// file under the named mutex "Local\OrvelOPMLFile050805MO".
#include <windows.h>
#include <msxml2.h>

#include <string>
#include <vector>

#include "framework/Handles.h"
#include "modules/feeds/FeedPodcastList.h"

class CXmlDoc;

// The lock of the file, taken by both programs for every load-change-save, and how long either waits for it:
// the other program holds it only for one such step, so a lock held longer belongs to a program that hangs.
inline constexpr wchar_t kChannelListMutex[] = L"Local\\OrvelOPMLFile050805MO";
inline constexpr wchar_t kChannelListFile[] = L"\\channels.opml";
inline constexpr DWORD kChannelListLockWaitMs = 30000;

// The list's document at `path` and its `body`; false when the file does not load
// or has no body.
bool LoadChannelList(const std::wstring& path, CXmlDoc& doc, fw::ComPtr<IXMLDOMNode>& body);
// The elements that `xpath` selects below `base`, in document order; empty when none or the selection fails.
std::vector<fw::ComPtr<IXMLDOMElement>> SelectXmlElements(IXMLDOMNode* base, const wchar_t* xpath);

// Start-up and settings-change repair of the list in `folder`: cache attributes of missing files and of all
// but the last of the channels sharing a file are removed, queued cache files and their site-icon movies
// are deleted and their enclosures forgotten. A file that does not load, or has no `body`, is left alone.
void CleanupChannels(const std::wstring& folder, IFeedPodcastList& podcasts);

// Records one refreshed channel on the first outline whose `xmlUrl` is `link`. True when the list was
// saved; nothing is saved when no outline has the link. `listed` (may be null) becomes false when there is no
// list or it has no outline for the link: nothing to record, which is no failure.
bool UpdateChannel(const std::wstring& folder, const std::wstring& link, const std::wstring& cache,
                   const std::wstring& cacheSize, const std::wstring& title, const std::wstring& description,
                   bool* listed = nullptr);

// Removes `cachePath` and `cacheSize` from an outline.
void ClearCacheAttributes(IXMLDOMElement* outline);

// One outline during the clean-up: its element and its cache file's name, empty when the outline has none
// or its file is gone (its cache attributes are then removed).
class COutline {
public:
    explicit COutline(IXMLDOMElement* outline);

    IXMLDOMElement* Element() const { return m_outline.Get(); }
    const std::wstring& CachePath() const { return m_cachePath; }

private:
    fw::ComPtr<IXMLDOMElement> m_outline;
    std::wstring m_cachePath;
};
