#pragma once
// A podcast item's place in the download queue: made when the item starts a download, it adds itself to the
// queue; destroyed when the download ends or is cancelled, it leaves the queue (which may start the next).
class CPodcastItem;

class CPodcastItemDownload {
public:
    explicit CPodcastItemDownload(CPodcastItem* item);
    ~CPodcastItemDownload();
    CPodcastItemDownload(const CPodcastItemDownload&) = delete;
    CPodcastItemDownload& operator=(const CPodcastItemDownload&) = delete;

    CPodcastItem* Item() const { return m_item; }

private:
    CPodcastItem* m_item; // not owned: the item owns its entry
};
