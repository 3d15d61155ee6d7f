#include "modules/feeds/FeedCacheFinish.h"

#include <algorithm>
#include <vector>

#include "base/FileName.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/Result.h"
#include "modules/markup/Base64.h"
#include "modules/markup/HtmlSanitizer.h"
#include "modules/markup/UrlResolve.h"

namespace {

constexpr wchar_t kTypeMark[] = L"type";
constexpr wchar_t kBaseMark[] = L"base";
constexpr wchar_t kMimeMark[] = L"mime";

std::wstring NodeName(IXMLDOMNode* node)
{
    fw::ScopedBstr name;
    if (FAILED(node->get_nodeName(name.Put())) || !name.Get()) {
        return std::wstring();
    }
    return std::wstring(name.Get(), ::SysStringLen(name.Get()));
}

// The element children of a node, in order.
std::vector<fw::ComPtr<IXMLDOMElement>> ChildElements(IXMLDOMNode* parent)
{
    std::vector<fw::ComPtr<IXMLDOMElement>> children;
    fw::ComPtr<IXMLDOMNode> child;
    if (FAILED(parent->get_firstChild(child.Put()))) {
        return children;
    }
    while (child) {
        fw::ComPtr<IXMLDOMElement> element;
        if (SUCCEEDED(child.As(kIidXmlDomElement, element))) {
            children.push_back(element);
        }
        fw::ComPtr<IXMLDOMNode> next;
        if (FAILED(child->get_nextSibling(next.Put()))) {
            break;
        }
        child = next;
    }
    return children;
}

// The value of a mark, which is then removed.
std::wstring TakeMark(IXMLDOMElement* element, const wchar_t* name)
{
    std::wstring value;
    if (GetXmlAttribute(element, name, value)) {
        (void)element->removeAttribute(fw::ScopedBstr(name).Get());
    }
    return value;
}

// `base` with the xml:base values of a mark (outermost first, one a line) applied in turn.
std::wstring ApplyBases(std::wstring base, const std::wstring& mark)
{
    size_t pos = 0;
    while (pos < mark.size()) {
        size_t end = mark.find(L'\n', pos);
        if (end == std::wstring::npos) {
            end = mark.size();
        }
        if (end > pos) {
            base = markup::ResolveUrl(base, mark.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return base;
}

std::wstring Utf8ToWide(const std::string& bytes)
{
    if (bytes.empty()) {
        return std::wstring();
    }
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(n > 0 ? n : 0, L'\0');
    if (n > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], n);
    }
    return text;
}

bool IsMarkupType(const std::wstring& mime)
{
    return mime.find(L"html") != std::wstring::npos || mime.find(L"xml") != std::wstring::npos;
}

// A node's own value, exactly: the text property and the markup of a text node drop its leading spaces.
std::wstring NodeValue(IXMLDOMNode* node)
{
    fw::ScopedVariant value;
    if (FAILED(node->get_nodeValue(value.Put())) || value.Get().vt != VT_BSTR || !value.Get().bstrVal) {
        return std::wstring();
    }
    return std::wstring(value.Get().bstrVal, ::SysStringLen(value.Get().bstrVal));
}

void AppendChildMarkup(IXMLDOMNode* parent, std::wstring& markup);

// The markup of one node as the feed wrote it, written here so that the spaces between elements stay.
void AppendNodeMarkup(IXMLDOMNode* node, std::wstring& markup)
{
    DOMNodeType type = NODE_INVALID;
    if (FAILED(node->get_nodeType(&type))) {
        return;
    }
    if (type == NODE_TEXT || type == NODE_CDATA_SECTION) {
        markup += markup::TextToHtml(NodeValue(node));
    } else if (type == NODE_ENTITY_REFERENCE) {
        AppendChildMarkup(node, markup);
    } else if (type == NODE_ELEMENT) {
        const std::wstring name = NodeName(node);
        markup += L"<" + name;
        fw::ComPtr<IXMLDOMNamedNodeMap> attributes;
        long count = 0;
        if (SUCCEEDED(node->get_attributes(attributes.Put())) && attributes &&
            SUCCEEDED(attributes->get_length(&count))) {
            for (long i = 0; i < count; ++i) {
                fw::ComPtr<IXMLDOMNode> attribute;
                if (FAILED(attributes->get_item(i, attribute.Put())) || !attribute) {
                    continue;
                }
                std::wstring value = markup::TextToHtml(NodeValue(attribute.Get()));
                for (size_t quote = value.find(L'"'); quote != std::wstring::npos; quote = value.find(L'"', quote)) {
                    value.replace(quote, 1, L"&quot;");
                }
                markup += L" " + NodeName(attribute.Get()) + L"=\"" + value + L"\"";
            }
        }
        markup += L">";
        AppendChildMarkup(node, markup);
        markup += L"</" + name + L">";
    }
}

// The children's markup as the feed wrote it.
void AppendChildMarkup(IXMLDOMNode* parent, std::wstring& markup)
{
    fw::ComPtr<IXMLDOMNode> child;
    if (FAILED(parent->get_firstChild(child.Put()))) {
        return;
    }
    while (child) {
        AppendNodeMarkup(child.Get(), markup);
        fw::ComPtr<IXMLDOMNode> next;
        if (FAILED(child->get_nextSibling(next.Put()))) {
            break;
        }
        child = next;
    }
}

std::wstring ChildMarkup(IXMLDOMElement* element)
{
    std::wstring markup;
    AppendChildMarkup(element, markup);
    return markup;
}

// The content of a marked element, and whether it is markup or plain text.
std::wstring MarkedContent(IXMLDOMElement* element, bool& isMarkup)
{
    const std::wstring type = TakeMark(element, kTypeMark);
    const std::wstring mime = TakeMark(element, kMimeMark);
    std::wstring text;
    isMarkup = false;
    if (type == L"xhtml") {
        isMarkup = true;
        return ChildMarkup(element);
    }
    (void)GetXmlNodeText(element, text);
    if (type == L"html") {
        isMarkup = true;
    } else if (type == L"base64") {
        std::string bytes;
        text = markup::DecodeBase64(text, bytes) ? Utf8ToWide(bytes) : std::wstring();
        isMarkup = IsMarkupType(mime);
    }
    return text;
}

HRESULT FinishTitle(IXMLDOMElement* title)
{
    (void)TakeMark(title, kBaseMark);
    bool isMarkup = false;
    const std::wstring text = MarkedContent(title, isMarkup);
    return SetXmlNodeText(title, markup::HtmlToText(isMarkup ? text : markup::TextToHtml(text)));
}

HRESULT FinishDescription(IXMLDOMElement* description, const std::wstring& base)
{
    const std::wstring own = ApplyBases(base, TakeMark(description, kBaseMark));
    bool isMarkup = false;
    const std::wstring content = MarkedContent(description, isMarkup);
    return SetXmlNodeText(description, markup::SanitizeHtml(isMarkup ? content : markup::TextToHtml(content), own));
}

// A link the movie may open, resolved; empty when it is not safe.
std::wstring SafeLink(const std::wstring& base, const std::wstring& link)
{
    if (link.empty()) {
        return link;
    }
    std::wstring resolved = markup::ResolveUrl(base, link);
    return markup::IsSafeUrl(resolved) ? resolved : std::wstring();
}

// The extension of the URL's last path segment, without the dot; empty when it has none.
std::wstring UrlExtension(const std::wstring& url)
{
    const size_t end = url.find_first_of(L"?#");
    const std::wstring path = url.substr(0, end);
    const size_t slash = path.rfind(L'/');
    const size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) ? std::wstring()
                                                                                     : path.substr(dot + 1);
}

HRESULT FinishPodcast(IXMLDOMElement* podcast, const std::wstring& base)
{
    const std::wstring own = ApplyBases(base, TakeMark(podcast, kBaseMark));
    std::wstring url;
    (void)GetXmlAttribute(podcast, L"url", url);
    url = markup::ResolveUrl(own, url);
    HRESULT hr = SetXmlAttribute(podcast, L"url", url);
    std::wstring type;
    if (SUCCEEDED(hr) && !GetXmlAttribute(podcast, L"type", type)) {
        // The podcast list takes only typed enclosures; many feeds leave the type to the file name.
        type = CFileName::Instance().GetType(UrlExtension(url));
        if (!type.empty()) {
            hr = SetXmlAttribute(podcast, L"type", type);
        }
    }
    return hr;
}

bool IsUtcDate(const std::wstring& date)
{
    return date.size() == 20 && date[4] == L'-' && date[10] == L'T' && date[19] == L'Z';
}

} // namespace

namespace {

// An item of the cache document: the element, the text of its first date child (as the cache's load reads it).
struct Item {
    fw::ComPtr<IXMLDOMNode> element;
    std::wstring date;
    bool dated = false;
};

// The nodes of a list, in order.
std::vector<fw::ComPtr<IXMLDOMNode>> ListedNodes(IXMLDOMNodeList* list)
{
    std::vector<fw::ComPtr<IXMLDOMNode>> nodes;
    long count = 0;
    if (!list || FAILED(list->get_length(&count))) {
        return nodes;
    }
    nodes.reserve(static_cast<size_t>(count));
    for (;;) {
        fw::ComPtr<IXMLDOMNode> node;
        if (list->nextNode(node.Put()) != S_OK || !node) {
            break;
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::vector<fw::ComPtr<IXMLDOMNode>> SelectedNodes(IXMLDOMNode* base, const wchar_t* xpath)
{
    fw::ComPtr<IXMLDOMNodeList> list;
    return SelectXmlNodes(base, xpath, list) == S_OK ? ListedNodes(list.Get()) : std::vector<fw::ComPtr<IXMLDOMNode>>();
}

// Finishes an item's title, description, link and enclosure.
HRESULT FinishItemParts(IXMLDOMNode* item, const std::wstring& base)
{
    for (const auto& part : ChildElements(item)) {
        const std::wstring partName = NodeName(part.Get());
        HRESULT hr = S_OK;
        if (partName == L"title") {
            hr = FinishTitle(part.Get());
        } else if (partName == L"description") {
            hr = FinishDescription(part.Get(), base);
        } else if (partName == L"link") {
            std::wstring link;
            (void)GetXmlNodeText(part.Get(), link);
            hr = SetXmlNodeText(part.Get(), SafeLink(ApplyBases(base, TakeMark(part.Get(), kBaseMark)), link));
        } else if (partName == L"podcast") {
            hr = FinishPodcast(part.Get(), base);
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

} // namespace

HRESULT FinishCacheDocument(IXMLDOMDocument2* doc, const std::wstring& feedUrl, int keep, size_t* dropped)
{
    if (dropped) {
        *dropped = 0;
    }
    fw::ComPtr<IXMLDOMElement> root;
    if (!doc || FAILED(doc->get_documentElement(root.Put())) || !root) {
        return E_FAIL;
    }
    // Every mark lists all the bases in scope, the root's among them: each resolves from the feed's address.
    (void)TakeMark(root.Get(), kBaseMark);
    const std::wstring& base = feedUrl;
    // The channel's title and description go to the channel list as text. Found by queries, as the items are: a
    // walk over the root's children costs a node and its name for every item.
    for (const auto& node : SelectedNodes(root.Get(), L"title | description")) {
        fw::ComPtr<IXMLDOMElement> element;
        HRESULT hr = node.As(kIidXmlDomElement, element);
        if (FAILED(hr) || FAILED(hr = FinishTitle(element.Get()))) {
            return hr;
        }
    }
    fw::ComPtr<IXMLDOMNode> feedDate;
    {
        const auto dates = SelectedNodes(root.Get(), L"date");
        if (!dates.empty()) {
            feedDate = dates.back();
        }
    }
    // The items with their date children from one query, in document order (each item before its dates): a walk
    // over every item's children costs several nodes an item, and most items of a large feed are dropped unread.
    std::vector<Item> items;
    std::wstring newest;
    bool undated = false;
    for (const auto& node : SelectedNodes(root.Get(), L"item | item/date")) {
        if (NodeName(node.Get()) == L"item") {
            items.push_back(Item{node});
            continue;
        }
        std::wstring date;
        (void)GetXmlNodeText(node.Get(), date);
        undated = undated || date.empty();
        newest = date > newest ? date : newest;
        if (!items.empty() && !items.back().dated) {
            items.back().date = date;
            items.back().dated = true;
        }
    }

    // Only the items the merge can keep are finished: as the cache's load orders them (newest first when every
    // item is dated, else as they stand), the first `keep` of them, and one at least, so that a feed with items
    // still has some.
    const size_t bound = keep < 0 ? items.size() : std::max<size_t>(static_cast<size_t>(keep), 1);
    if (items.size() > bound) {
        std::vector<size_t> order(items.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        if (std::all_of(items.begin(), items.end(), [](const Item& item) { return item.dated; })) {
            std::stable_sort(order.begin(), order.end(),
                             [&items](size_t a, size_t b) { return items[a].date > items[b].date; });
        }
        std::vector<bool> kept(items.size(), false);
        for (size_t i = 0; i < bound; ++i) {
            kept[order[i]] = true;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            if (!kept[i]) {
                fw::ComPtr<IXMLDOMNode> removed;
                HRESULT hr = root->removeChild(items[i].element.Get(), removed.Put());
                if (FAILED(hr)) {
                    return hr;
                }
                items[i].element.Reset();
            }
        }
        if (dropped) {
            *dropped = items.size() - bound;
        }
    }
    for (const Item& item : items) {
        if (item.element) {
            RETURN_IF_FAILED(FinishItemParts(item.element.Get(), base));
        }
    }
    if (feedDate && !items.empty()) {
        // Equal dates mean an unchanged feed: a channel date that never moves must not hide new items, so
        // the feed is as new as its newest item (dropped ones too), and a feed with undated items is always merged.
        std::wstring date;
        (void)GetXmlNodeText(feedDate.Get(), date);
        if (undated) {
            date.clear();
        } else if (!IsUtcDate(date) || newest > date) {
            date = newest;
        }
        return SetXmlNodeText(feedDate.Get(), date);
    }
    return S_OK;
}
