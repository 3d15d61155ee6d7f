#include "FeedCacheItem.h"

#include "base/XmlDoc.h"

namespace {

// The element's name when it is in no namespace (what an XPath name test without a prefix selects), else "".
std::wstring PlainName(IXMLDOMNode* element)
{
    fw::ScopedBstr space;
    const bool plain = SUCCEEDED(element->get_namespaceURI(space.Put())) && ::SysStringLen(space.Get()) == 0;
    return plain ? GetXmlNodeName(element) : std::wstring();
}

} // namespace

CFeedCacheItem::CFeedCacheItem(IXMLDOMElement* item) : m_item(item)
{
    if (!item) {
        return;
    }
    // One walk over the children in place of an XPath query per field: a query costs tens of microseconds
    // under Wine, and every item of both caches is read at each refresh. The first child of each name counts.
    bool title = false;
    bool link = false;
    bool date = false;
    // The text of a field's element; empty when it cannot be read.
    auto read = [](IXMLDOMNode* element, std::wstring& text) {
        if (FAILED(GetXmlNodeText(element, text))) {
            text.clear();
            return false;
        }
        return true;
    };
    for (const fw::ComPtr<IXMLDOMNode>& child : XmlElementChildren(item)) {
        const std::wstring name = PlainName(child.Get());
        if (name == L"title" && !title) {
            title = true;
            read(child.Get(), m_title);
        } else if (name == L"link" && !link) {
            link = true;
            read(child.Get(), m_link);
        } else if (name == L"date" && !date) {
            date = true;
            m_hasDate = read(child.Get(), m_date);
        } else if (name == L"podcast" && !m_podcast && SUCCEEDED(child.As(kIidXmlDomElement, m_podcast))) {
            GetXmlAttribute(m_podcast.Get(), L"url", m_url);
        }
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
