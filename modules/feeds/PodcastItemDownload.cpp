#include "PodcastItemDownload.h"

#include "modules/feeds/PodcastDownloadQueue.h"

CPodcastItemDownload::CPodcastItemDownload(CPodcastItem* item) : m_item(item)
{
    CPodcastDownloadQueue::Instance().Add(this);
}

CPodcastItemDownload::~CPodcastItemDownload()
{
    CPodcastDownloadQueue& queue = CPodcastDownloadQueue::Instance();
    if (!queue.RemoveWaiting(this)) {
        queue.RemoveActive(this);
    }
}
