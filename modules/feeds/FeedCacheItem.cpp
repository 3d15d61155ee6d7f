#include "FeedCacheItem.h"

#include "base/XmlDoc.h"

namespace {

// The text of the first node `xpath` selects below `base`; false when there is none.
bool ChildText(IXMLDOMNode* base, const wchar_t* xpath, std::wstring& text)
{
    text.clear();
    fw::ComPtr<IXMLDOMNode> node;
    if (SelectXmlNode(base, xpath, node) != S_OK) {
        return false;
    }
    return SUCCEEDED(GetXmlNodeText(node.Get(), text));
}

} // namespace

CFeedCacheItem::CFeedCacheItem(IXMLDOMElement* item) : m_item(item)
{
    if (!item) {
        return;
    }
    ChildText(item, L"title", m_title);
    ChildText(item, L"link", m_link);
    m_hasDate = ChildText(item, L"date", m_date);
    fw::ComPtr<IXMLDOMNode> podcast;
    if (SelectXmlNode(item, L"podcast", podcast) == S_OK && SUCCEEDED(podcast.As(kIidXmlDomElement, m_podcast))) {
        ChildText(podcast.Get(), L"@url", m_url);
    }
}

int CFeedCacheItem::Compare(const CFeedCacheItem& other) const
{
    if (m_link != other.m_link || m_date != other.m_date || m_url != other.m_url) {
        return -1;
    }
    return m_title != other.m_title ? 1 : 0;
}

void CFeedCacheItem::RegisterPodcast(IFeedPodcastList& podcasts) const
{
    if (!m_podcast) {
        return;
    }
    IFeedPodcastItem* podcast = podcasts.FindOrAdd(m_podcast.Get());
    std::wstring path;
    if (podcast && podcast->GetLocalPath(path) == 1) {
        podcast->StartDownload(std::wstring());
    }
}
