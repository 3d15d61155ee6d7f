#pragma once
// What the feed cache and the channel list ask of the podcast list: find or add the enclosure of a
// cache item, start or drop its download, forget it. The podcast list implements these.
#include <windows.h>
#include <msxml2.h>

#include <string>

class IFeedPodcastItem {
public:
    virtual ~IFeedPodcastItem() = default;
    // 0 with the downloaded file's path, 1 when there is no file, 5 while queued or downloading.
    virtual int GetLocalPath(std::wstring& path) = 0;
    // An empty target is a download that nobody waits for.
    virtual void StartDownload(const std::wstring& target) = 0;
    // 1: a download nobody waits for; any other value: the local file is deleted.
    virtual void SetDownload(int on) = 0;
};

class IFeedPodcastList {
public:
    virtual ~IFeedPodcastList() = default;
    // The item for the element's `url`, added when it is new; null for a null element, a missing `url`,
    // or an element the list cannot make an item of.
    virtual IFeedPodcastItem* FindOrAdd(IXMLDOMElement* podcast) = 0;
    // Stops the download of the element's item, deletes its file and forgets it.
    virtual void Remove(IXMLDOMElement* podcast) = 0;
};
