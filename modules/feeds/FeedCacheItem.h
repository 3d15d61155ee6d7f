#pragma once
// One headline of a feed cache document: the `item` element with the texts the merge compares.
#include <windows.h>
#include <msxml2.h>

#include <string>

#include "framework/Handles.h"
#include "modules/feeds/FeedPodcastList.h"

class CFeedCacheItem {
public:
    explicit CFeedCacheItem(IXMLDOMElement* item);
    CFeedCacheItem(const CFeedCacheItem&) = delete;
    CFeedCacheItem& operator=(const CFeedCacheItem&) = delete;

    // -1 when link, date or enclosure url differ; else 1 when the titles differ, 0 when they are equal.
    int Compare(const CFeedCacheItem& other) const;
    // Starts a download nobody waits for when the enclosure is known and its file is missing.
    void RegisterPodcast(IFeedPodcastList& podcasts) const;

    bool IsMatched() const { return m_matched; }
    void SetMatched() { m_matched = true; }
    IXMLDOMElement* Element() const { return m_item.Get(); }
    // The `podcast` child, or null.
    IXMLDOMElement* Podcast() const { return m_podcast.Get(); }
    bool HasDate() const { return m_hasDate; }
    const std::wstring& Title() const { return m_title; }
    const std::wstring& Link() const { return m_link; }
    const std::wstring& Date() const { return m_date; }
    const std::wstring& Url() const { return m_url; }

private:
    bool m_matched = false;
    fw::ComPtr<IXMLDOMElement> m_item;
    fw::ComPtr<IXMLDOMElement> m_podcast;
    std::wstring m_title;
    std::wstring m_link;
    std::wstring m_date;
    std::wstring m_url;
    bool m_hasDate = false;
};
