/*
 * Loads, repairs and updates the channel list through MSXML. CleanupChannels and UpdateChannel
 * each hold the named mutex from before the load until after the save, while LoadChannelList takes
 * no lock itself and relies on its caller. The clean-up first drops stale cache attributes, then
 * settles shared cache files, then works off the deletion queue, and saves once at the end.
 * Changes are made in the document in memory and reach the disk only with that save, whereas
 * queued cache files are deleted at once.
 */
#include "ChannelList.h"

#include <memory>
#include <vector>

#include "base/FileUtil.h"
#include "base/NamedMutexGuard.h"
#include "base/XmlDoc.h"
#include "framework/Trace.h"
#include "modules/feeds/FeedCache.h"
#include "base/TextCompare.h"

namespace {

// Garbage files are opened only to forget their enclosures, so the item limit does not matter.
constexpr int kGarbageItemLimit = 50;

} // namespace

bool LoadChannelList(const std::wstring& path, CXmlDoc& doc, fw::ComPtr<IXMLDOMNode>& body)
{
    // Compared with S_OK because MSXML reports a failed load or an empty selection as S_FALSE,
    // which SUCCEEDED would accept.
    return doc.Create() == S_OK && doc.LoadFile(path) == S_OK && SelectXmlNode(doc.Get(), L"/opml/body", body) == S_OK;
}

// The nodes are copied into a vector, so a caller may remove them from the document while looping,
// as CleanupChannels does with the garbage entries. A node that cannot be fetched or is no element
// is left out.
std::vector<fw::ComPtr<IXMLDOMElement>> SelectXmlElements(IXMLDOMNode* base, const wchar_t* xpath)
{
    std::vector<fw::ComPtr<IXMLDOMElement>> elements;
    fw::ComPtr<IXMLDOMNodeList> nodes;
    long count = 0;
    if (SelectXmlNodes(base, xpath, nodes) != S_OK || FAILED(nodes->get_length(&count))) {
        return elements;
    }
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> node;
        fw::ComPtr<IXMLDOMElement> element;
        if (nodes->get_item(i, node.Put()) == S_OK && SUCCEEDED(node.As(kIidXmlDomElement, element))) {
            elements.push_back(element);
        }
    }
    return elements;
}

namespace {

void SetAttribute(IXMLDOMElement* element, const wchar_t* name, const std::wstring& value)
{
    // A failure is only traced, so one attribute that cannot be set does not stop the others.
    fw::TraceIfFailed(SetXmlAttribute(element, name, value), L"feeds", std::wstring(L"setting ") + name);
}

void RemoveAttribute(IXMLDOMElement* element, const wchar_t* name)
{
    fw::ScopedBstr attribute(name);
    if (attribute.Get()) {
        fw::TraceIfFailed(element->removeAttribute(attribute.Get()), L"feeds", std::wstring(L"removing ") + name);
    }
}

// Deletes a queued cache file and its site-icon movie, after forgetting the file's enclosures.
void DeleteGarbage(const std::wstring& name, IFeedPodcastList& podcasts)
{
    const std::wstring path = GetCacheFilePath(name);
    if (path.empty()) {
        return;
    }
    // The enclosures are looked up through the cache file, so this has to come before the file is
    // deleted.
    CFeedCache(path, kGarbageItemLimit).RemovePodcasts(podcasts);
    ::DeleteFileW(path.c_str());
    ::DeleteFileW(GetCacheIconPath(name).c_str());
}

} // namespace

void ClearCacheAttributes(IXMLDOMElement* outline)
{
    if (outline) {
        RemoveAttribute(outline, L"cachePath");
        RemoveAttribute(outline, L"cacheSize");
    }
}

// Building the object can change the document: if the named file is missing, both cache attributes
// are removed from the element. The name is emptied as well, which makes the search for shared
// files in CleanupChannels skip this outline.
COutline::COutline(IXMLDOMElement* outline) : m_outline(outline)
{
    if (!outline || !GetXmlAttribute(outline, L"cachePath", m_cachePath) || m_cachePath.empty()) {
        m_cachePath.clear();
        return;
    }
    // A name that leads out of the cache folder names no cache file of this channel.
    const std::wstring path = GetCacheFilePath(m_cachePath);
    if (path.empty() || !FileExists(path)) {
        ClearCacheAttributes(outline);
        m_cachePath.clear();
    }
}

void CleanupChannels(const std::wstring& folder, IFeedPodcastList& podcasts)
{
    CNamedMutexGuard lock(kChannelListMutex, kChannelListLockWaitMs);
    // When the lock is not obtained, the clean-up is skipped as a whole: no file is deleted and
    // the list is not read.
    if (!lock.Held()) {
        return;
    }
    const std::wstring path = folder + kChannelListFile;
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMNode> body;
    if (!LoadChannelList(path, doc, body)) {
        return;
    }

    std::vector<std::unique_ptr<COutline>> outlines;
    // All outlines are built before any are compared, so names of missing files are already gone
    // and cannot take a file away from another channel.
    for (const auto& element : SelectXmlElements(doc.Get(), L"./opml/body/outline")) {
        outlines.push_back(std::make_unique<COutline>(element.Get()));
    }
    // Channels sharing one cache file: the last of them keeps it.
    for (size_t i = 0; i < outlines.size(); ++i) {
        if (outlines[i]->CachePath().empty()) {
            continue;
        }
        // Each outline is compared only with later ones. If A, B and C name one file, A gives way
        // to B and B to C, so C alone keeps its attributes. Case is ignored, as Windows does for
        // file names.
        for (size_t j = i + 1; j < outlines.size(); ++j) {
            if (EqualsNoCase(outlines[i]->CachePath(), outlines[j]->CachePath())) {
                ClearCacheAttributes(outlines[i]->Element());
                break;
            }
        }
    }

    // An entry whose name leads out of the cache folder is dropped without touching any file.
    for (const auto& garbage : SelectXmlElements(doc.Get(), L"./opml/body/garbage")) {
        // The name is read before the entry is removed, since both the trace and the deletion need
        // it.
        std::wstring name;
        (void)GetXmlNodeText(garbage.Get(), name);
        fw::ComPtr<IXMLDOMNode> parent;
        fw::ComPtr<IXMLDOMNode> removed;
        // A failed removal is traced and the files are deleted all the same.
        if (SUCCEEDED(garbage->get_parentNode(parent.Put())) && parent) {
            fw::TraceIfFailed(parent->removeChild(garbage.Get(), removed.Put()), L"feeds",
                              L"removing the channel list's entry " + name);
        }
        DeleteGarbage(name, podcasts);
    }

    // The queued files have been dealt with by now. If the save fails, their entries remain in the
    // stored list and the next clean-up goes through them again.
    if (!SaveXmlFileSafely(doc, path)) {
        fw::Trace(L"feeds", L"the cleaned channel list " + path + L" was not saved");
    }
}

bool UpdateChannel(const std::wstring& folder, const std::wstring& link, const std::wstring& cache,
                   const std::wstring& cacheSize, const std::wstring& title, const std::wstring& description,
                   bool* listed)
{
    // Set to true up front, so that a lock timeout or a list that does not load counts as a
    // failure and not as an unlisted channel.
    if (listed) {
        *listed = true;
    }
    CNamedMutexGuard lock(kChannelListMutex, kChannelListLockWaitMs);
    if (!lock.Held()) {
        return false;
    }
    const std::wstring path = folder + kChannelListFile;
    // A missing file needs its own test only when the caller wants the distinction; otherwise the
    // load below fails and gives the same false.
    if (listed && !FileExists(path)) {
        *listed = false;
        return false;
    }
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMNode> body;
    if (!LoadChannelList(path, doc, body)) {
        return false;
    }
    // The link is compared in code, not put into an XPath literal, so that any quote in it is harmless.
    fw::ComPtr<IXMLDOMElement> channel;
    // The relative path selects only direct children of the body, so an outline nested inside
    // another is not found. The link must match exactly, including case.
    for (const auto& outline : SelectXmlElements(body.Get(), L"outline")) {
        std::wstring url;
        if (GetXmlAttribute(outline.Get(), L"xmlUrl", url) && url == link) {
            channel = outline;
            break;
        }
    }
    if (!channel) {
        if (listed) {
            *listed = false;
        }
        return false;
    }
    SetAttribute(channel.Get(), L"cachePath", cache);
    SetAttribute(channel.Get(), L"cacheSize", cacheSize);
    SetAttribute(channel.Get(), L"text", title);
    std::wstring userTitle;
    // An existing title is kept and only a missing or empty one is filled, while text follows the
    // feed each time. With title "My news" and a feed now called "Daily", text becomes "Daily" and
    // title stays "My news".
    if (!GetXmlAttribute(channel.Get(), L"title", userTitle) || userTitle.empty()) {
        SetAttribute(channel.Get(), L"title", title);
    }
    SetAttribute(channel.Get(), L"description", description);
    // The result tells only whether the save worked; an attribute that could not be set shows up
    // in the trace alone.
    return SaveXmlFileSafely(doc, path);
}
