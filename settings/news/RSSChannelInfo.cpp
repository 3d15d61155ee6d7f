/*
 * Reads, extends and rewrites the stored channel list, an OPML file, and reads foreign OPML files
 * for the import. Functions that touch the stored list hold one named mutex from the read to the
 * save, so a change starts from the file as it stands. Loaded documents and the streaming import
 * reader share one ReadOutline. AddChannel appends to the loaded document, while SaveList builds a
 * new one and merges stored data into it. An import runs from ReadImportFile, which leaves the
 * caller's list alone, to InsertImported, which fills it.
 */
#include "RSSChannelInfo.h"

#include <shlwapi.h>

#include <atomic>
#include <cstring>
#include <cwchar>

#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/PathInsideFolder.h"
#include "base/changes/ChangeFiles.h"
#include "base/NamedMutexGuard.h"
#include "base/TextCompare.h"
#include "base/XmlDoc.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"
#include "modules/feeds/ChannelList.h"
#include "modules/feeds/FeedCache.h"

namespace {

constexpr const wchar_t* kTraceContext = L"channels";

// Case is ignored, so the "rss" that WriteOutline stores is accepted as well as "RSS".
bool IsRssType(const std::wstring& type)
{
    return EqualsNoCase(type, L"RSS");
}

// Used for the line breaks and tabs between elements. A string that could not be allocated is
// reported as E_OUTOFMEMORY before the document is asked for a node.
HRESULT AppendText(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* text)
{
    fw::ScopedBstr value(text);
    fw::ComPtr<IXMLDOMText> node;
    fw::ComPtr<IXMLDOMNode> added;
    HRESULT hr = value.Get() ? doc->createTextNode(value.Get(), node.Put()) : E_OUTOFMEMORY;
    return SUCCEEDED(hr) ? parent->appendChild(node.Get(), added.Put()) : hr;
}

HRESULT AppendElement(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* name,
                      fw::ComPtr<IXMLDOMElement>& element)
{
    // Emptied first and filled after the append has succeeded, so on failure the caller holds no
    // element that hangs outside the document.
    element.Reset();
    fw::ScopedBstr tag(name);
    fw::ComPtr<IXMLDOMElement> created;
    fw::ComPtr<IXMLDOMNode> added;
    HRESULT hr = tag.Get() ? doc->createElement(tag.Get(), created.Put()) : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        hr = parent->appendChild(created.Get(), added.Put());
    }
    if (SUCCEEDED(hr)) {
        element = std::move(created);
    }
    return hr;
}

// The document of a new list: opml (version), head with its title, and an empty body laid out as the board
// lays it out; the body's closing line and the root's are appended by FinishNewDocument.
HRESULT BuildNewDocument(CXmlDoc& doc, const std::wstring& version, const std::wstring& title,
                         fw::ComPtr<IXMLDOMElement>& body)
{
    HRESULT hr = doc.Create();
    if (FAILED(hr)) {
        return hr;
    }
    IXMLDOMDocument2* d = doc.Get();
    fw::ComPtr<IXMLDOMElement> root;
    fw::ComPtr<IXMLDOMElement> head;
    fw::ComPtr<IXMLDOMElement> titleElement;
    // The order of the calls is the order in the file, white space included. The first failure
    // ends the chain and stays in hr.
    if (FAILED(hr = AppendElement(d, d, L"opml", root)) ||
        FAILED(hr = SetXmlAttribute(root.Get(), L"version", version)) ||
        FAILED(hr = AppendText(d, root.Get(), L"\r\n\t")) || FAILED(hr = AppendElement(d, root.Get(), L"head", head)) ||
        FAILED(hr = AppendText(d, head.Get(), L"\r\n\t\t")) ||
        FAILED(hr = AppendElement(d, head.Get(), L"title", titleElement)) ||
        FAILED(hr = SetXmlNodeText(titleElement.Get(), title)) || FAILED(hr = AppendText(d, head.Get(), L"\r\n\t")) ||
        FAILED(hr = AppendText(d, root.Get(), L"\r\n\t")) || FAILED(hr = AppendElement(d, root.Get(), L"body", body))) {
        return hr;
    }
    return S_OK;
}

HRESULT FinishNewDocument(CXmlDoc& doc, IXMLDOMElement* body)
{
    fw::ComPtr<IXMLDOMElement> root;
    HRESULT hr = AppendText(doc.Get(), body, L"\r\n\t");
    if (SUCCEEDED(hr) && (hr = doc.Root(root)) == S_OK) {
        hr = AppendText(doc.Get(), root.Get(), L"\r\n");
    }
    // S_FALSE passes a FAILED test, so it becomes E_FAIL here; otherwise a caller would save a
    // document whose root was not found.
    return hr == S_FALSE ? E_FAIL : hr;
}

HRESULT AppendOutline(CXmlDoc& doc, IXMLDOMNode* body, const CRSSChannelInfo& channel)
{
    fw::ComPtr<IXMLDOMElement> outline;
    HRESULT hr = AppendText(doc.Get(), body, L"\r\n\t\t");
    if (SUCCEEDED(hr)) {
        hr = AppendElement(doc.Get(), body, L"outline", outline);
    }
    return SUCCEEDED(hr) ? channel.WriteOutline(outline.Get()) : hr;
}

// A garbage entry holds the cache path of a channel that is no longer listed. SaveList writes
// these entries after the outlines.
HRESULT AppendGarbage(CXmlDoc& doc, IXMLDOMNode* body, const std::wstring& path)
{
    fw::ComPtr<IXMLDOMElement> garbage;
    HRESULT hr = AppendText(doc.Get(), body, L"\r\n\t\t");
    if (SUCCEEDED(hr)) {
        hr = AppendElement(doc.Get(), body, L"garbage", garbage);
    }
    return SUCCEEDED(hr) ? SetXmlNodeText(garbage.Get(), path) : hr;
}

bool HasChannel(IXMLDOMNode* body, const std::wstring& url)
{
    // Compared in code, never put into an XPath literal.
    for (const auto& outline : SelectXmlElements(body, L"outline")) {
        // The comparison is exact, so two addresses that differ in case alone are two channels.
        std::wstring stored;
        if (GetXmlAttribute(outline.Get(), L"xmlUrl", stored) && stored == url) {
            return true;
        }
    }
    return false;
}

// Expects entries that are not null. InsertImported keeps to this by dropping null records before
// they reach the list.
bool Listed(const ChannelRecords& list, const std::wstring& url)
{
    for (const auto& entry : list) {
        if (entry->xmlUrl == url) {
            return true;
        }
    }
    return false;
}

// The file's first kMaxChannels valid channels, appended to `list`.
void ReadChannels(const CXmlDoc& doc, ChannelRecords& list)
{
    for (const auto& outline : SelectXmlElements(doc.Get(), L"/opml/body/outline")) {
        // The limit counts what `list` holds already, and outlines that ReadOutline refuses take
        // no place: with one refused outline in front, the valid ones after it still fill the list
        // up to kMaxChannels.
        if (int(list.size()) >= kMaxChannels) {
            break;
        }
        auto record = std::make_unique<CRSSChannelInfo>();
        if (record->ReadOutline(outline.Get(), false)) {
            list.push_back(std::move(record));
        }
    }
}

// The stored channels and garbage entries of a loaded list.
void ReadStored(const CXmlDoc& doc, ChannelRecords& channels, std::vector<std::wstring>& garbage)
{
    ReadChannels(doc, channels);
    for (const auto& entry : SelectXmlElements(doc.Get(), L"/opml/body/garbage")) {
        std::wstring text;
        if (SUCCEEDED(GetXmlNodeText(entry.Get(), text))) {
            garbage.push_back(text);
        }
    }
}

// A missing file can be written at once, while an unreadable one must first be kept as a copy;
// this is why the two are told apart.
enum class PageList { kMissing, kUnreadable, kRead };

// The list as the news sites page reads it: a file that loads, with its version and its title.
PageList LoadPageList(const std::wstring& path, CXmlDoc& doc, std::wstring& version, std::wstring& title)
{
    if (!FileExists(path)) {
        return PageList::kMissing;
    }
    if (doc.LoadFile(path) != S_OK) {
        return PageList::kUnreadable;
    }
    std::wstring value;
    // The version and the title element are both required: a file that parses as XML but lacks
    // either counts as unreadable and is copied before a save replaces it.
    if (!SelectXmlText(doc.Get(), L"./opml/@version", value)) {
        return PageList::kUnreadable;
    }
    version = value;
    fw::ComPtr<IXMLDOMNode> titleNode;
    if (SelectXmlNode(doc.Get(), L"./opml/head/title", titleNode) != S_OK ||
        FAILED(GetXmlNodeText(titleNode.Get(), value))) {
        return PageList::kUnreadable;
    }
    title = value;
    return PageList::kRead;
}

// A list that is there but cannot be read is never written over unkept: what the user had stays in a copy.
std::wstring KeepUnreadableList(const std::wstring& path)
{
    // An empty path means that no copy exists. AddChannel and SaveList then give up rather than
    // write over the file.
    const std::wstring copy = KeepUnreadableCopy(path);
    fw::Trace(kTraceContext, copy.empty() ? L"the channel list " + path + L" does not load, and no copy could be kept"
                                          : L"the channel list " + path + L" does not load; a copy is kept as " + copy);
    return copy;
}

bool SaveChannelFile(const CXmlDoc& doc, const std::wstring& path)
{
    if (SaveXmlFileSafely(doc, path)) {
        return true;
    }
    fw::Trace(kTraceContext, L"the channel list " + path + L" was not saved");
    return false;
}

} // namespace

void CRSSChannelInfo::GetDisplayName(std::wstring& name) const
{
    name = title.empty() ? xmlUrl : title;
}

bool CRSSChannelInfo::ReadOutline(IXMLDOMElement* outline, bool skipCache)
{
    // Wraps the element in a reader function, so the stored list and the import follow the same
    // rules.
    return ReadOutline(
        [outline](const wchar_t* name, std::wstring& value) { return GetXmlAttribute(outline, name, value); },
        skipCache);
}

// Fills the fields as it goes, so after false the record may be half filled; the callers here drop
// it. An outline needs an rss type and an xmlUrl attribute, and the other attributes are optional.
bool CRSSChannelInfo::ReadOutline(const XmlAttributeReader& attribute, bool skipCache)
{
    std::wstring value;
    if (attribute(L"text", value)) {
        text = value;
    }
    if (!attribute(L"type", value) || !IsRssType(value)) {
        return false;
    }
    // The import skips these two: a foreign file's cache path must not enter the list, where a
    // later save could carry it on as this list's own cache.
    if (!skipCache) {
        if (attribute(L"cachePath", value)) {
            cachePath = value;
        }
        if (attribute(L"cacheSize", value)) {
            cacheSize = value;
        }
    }
    if (!attribute(L"xmlUrl", value)) {
        return false;
    }
    xmlUrl = value;
    // An empty address passes here. The import refuses it afterwards through IsFeedAddress.
    if (!xmlUrl.empty() && (!IsUrlString(xmlUrl) || !::PathIsURLW(xmlUrl.c_str()))) {
        return false;
    }
    if (attribute(L"htmlUrl", value)) {
        htmlUrl = value;
    }
    if (attribute(L"description", value)) {
        description = value;
    }
    if (attribute(L"title", value)) {
        title = value;
    }
    // Each of the two stands in for the other: text "News" without a title gives both as "News".
    // With both empty they stay empty, and GetDisplayName falls back on the address.
    if (title.empty()) {
        title = text;
    } else if (text.empty()) {
        text = title;
    }
    return true;
}

HRESULT CRSSChannelInfo::WriteOutline(IXMLDOMElement* outline) const
{
    if (!outline) {
        return E_POINTER;
    }
    static const std::wstring kRss = L"rss";
    const struct {
        const wchar_t* name;
        const std::wstring& value;
        // Written even when empty. ReadOutline refuses an outline without type or xmlUrl, so at
        // least those two must be there for the record to load again.
        bool always;
    } attributes[] = {
        {L"text", text, true},
        {L"type", kRss, true},
        {L"cachePath", cachePath, false},
        {L"cacheSize", cacheSize, false},
        {L"xmlUrl", xmlUrl, true},
        {L"htmlUrl", htmlUrl, false},
        {L"description", description, true},
        {L"title", title, true},
    };
    for (const auto& a : attributes) {
        if (a.always || !a.value.empty()) {
            HRESULT hr = SetXmlAttribute(outline, a.name, a.value);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    return S_OK;
}

// The stored record wins for everything but the title, where the page's own value stands if it has
// one. A site renamed from "A" to "B" thus keeps "B" and still takes over the cache fields written
// since the page was loaded.
void CRSSChannelInfo::MergeStored(const CRSSChannelInfo& stored)
{
    text = stored.text;
    cachePath = stored.cachePath;
    cacheSize = stored.cacheSize;
    htmlUrl = stored.htmlUrl;
    description = stored.description;
    if (title.empty()) {
        title = stored.title;
    }
}

// Tests characters, not the form of an address: an empty text passes, and so does "abc".
bool IsUrlString(const std::wstring& text)
{
    static const wchar_t kMarks[] = L";/?:@&=+$,-_.!~*'()%";
    for (wchar_t c : text) {
        const bool letterOrDigit = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
        // Zero is tested first because wcschr also finds the terminating zero of kMarks and would
        // let it through.
        if (!letterOrDigit && (c == 0 || !std::wcschr(kMarks, c))) {
            return false;
        }
    }
    return true;
}

bool IsFeedAddress(const std::wstring& url)
{
    // Only web addresses are fetched: a feed must never name a local file or another kind of server.
    bool web = false;
    for (const wchar_t* scheme : {L"http://", L"https://"}) {
        web = web || (url.size() > std::wcslen(scheme) && StartsWithNoCase(url, scheme));
    }
    return web && IsUrlString(url) && ::PathIsURLW(url.c_str());
}

// Writes each character outside printable ASCII as the percent form of its UTF-8 bytes: a space
// becomes "%20" and U+00E9 becomes "%C3%A9". The percent sign itself is copied, so an address that
// is encoded already does not change.
std::wstring EncodeFeedAddress(const std::wstring& url)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::wstring out;
    for (size_t i = 0; i < url.size(); ++i) {
        const wchar_t c = url[i];
        if (c > L' ' && c < 0x7F) {
            out += c;
            continue;
        }
        // A surrogate pair is one character of four UTF-8 bytes; a lone surrogate stays and fails the test.
        const bool pair =
            c >= 0xD800 && c <= 0xDBFF && i + 1 < url.size() && url[i + 1] >= 0xDC00 && url[i + 1] <= 0xDFFF;
        const bool lone = c >= 0xD800 && c <= 0xDFFF && !pair;
        // One character gives at most four UTF-8 bytes, so the conversion fits.
        char bytes[8] = {};
        const int n =
            lone ? 0 : ::WideCharToMultiByte(CP_UTF8, 0, &url[i], pair ? 2 : 1, bytes, sizeof(bytes), nullptr, nullptr);
        if (n <= 0) {
            out += c;
            continue;
        }
        for (int b = 0; b < n; ++b) {
            out += L'%';
            // The cast matters where char is signed: byte C3 would be negative and index before
            // the table. As unsigned it gives 12 and 3, hence "C3".
            out += wchar_t(kHex[(unsigned char)bytes[b] >> 4]);
            out += wchar_t(kHex[(unsigned char)bytes[b] & 15]);
        }
        // The low half of a pair went out with the high one and must not be met again.
        i += pair ? 1 : 0;
    }
    return out;
}

// The limit counts UTF-16 units. If the last unit kept would be the first half of a surrogate
// pair, the title ends one unit earlier, so no half character is stored.
void CapFeedTitle(std::wstring& title)
{
    if (title.size() > kMaxFeedTitle) {
        const bool splitsPair = title[kMaxFeedTitle - 1] >= 0xD800 && title[kMaxFeedTitle - 1] <= 0xDBFF;
        title.resize(splitsPair ? kMaxFeedTitle - 1 : kMaxFeedTitle);
    }
}

// Without `create` this makes no Cache folder and gives the path whether or not it exists. Empty
// means that there is no data folder to build on.
std::wstring GetChannelCacheFolder(bool create)
{
    const std::wstring rss = GetModuleDataFolder(create, L"RSS");
    if (rss.empty()) {
        return {};
    }
    const std::wstring folder = rss + L"\\Cache";
    if (create) {
        ::CreateDirectoryW(folder.c_str(), nullptr);
    }
    return folder;
}

std::wstring DefaultChannelListTitle()
{
    fw::CWinApp* app = fw::AfxGetApp();
    return (app ? app->m_appName : std::wstring(L"Pellux Daytide")) + L" RSS channels";
}

// `count` is left as it was when the lock or the list is not had, so the caller must set it
// beforehand. It counts all outlines in the body, also those that ReadChannels would refuse.
bool FindChannelByUrl(const std::wstring& cacheFolder, const std::wstring& url, int& count)
{
    CNamedMutexGuard lock(kChannelListMutex, kChannelListLockWaitMs);
    if (!lock.Held()) {
        fw::Trace(kTraceContext, L"the channel list's lock was not had; the list is taken as empty");
        return false;
    }
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMNode> body;
    if (!LoadChannelList(cacheFolder + kChannelListFile, doc, body)) {
        return false;
    }
    count = int(SelectXmlElements(body.Get(), L"outline").size());
    return HasChannel(body.Get(), url);
}

// Returns 1 when the channel was stored, 0 when its address is there already, and -1 on failure.
// The limit of kMaxChannels is not tested here; the caller does that.
int AddChannel(const std::wstring& cacheFolder, const CRSSChannelInfo& channel)
{
    CNamedMutexGuard lock(kChannelListMutex, kChannelListLockWaitMs);
    if (!lock.Held()) {
        fw::Trace(kTraceContext, L"the channel list's lock was not had; the channel was not added");
        return -1;
    }
    const std::wstring path = cacheFolder + kChannelListFile;
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMNode> body;
    if (LoadChannelList(path, doc, body)) {
        // Looked up again under this lock, since the list may have changed between
        // FindChannelByUrl and now, a whole feed check later.
        if (HasChannel(body.Get(), channel.xmlUrl)) {
            return 0;
        }
        if (FAILED(AppendOutline(doc, body.Get(), channel))) {
            return -1;
        }
    } else {
        // A missing file needs no copy. One that exists but did not load is replaced by a new list
        // once its copy is kept.
        if (FileExists(path) && KeepUnreadableList(path).empty()) {
            return -1;
        }
        fw::ComPtr<IXMLDOMElement> newBody;
        if (FAILED(BuildNewDocument(doc, L"1.0", DefaultChannelListTitle(), newBody)) ||
            FAILED(AppendOutline(doc, newBody.Get(), channel)) || FAILED(FinishNewDocument(doc, newBody.Get()))) {
            return -1;
        }
    }
    return SaveChannelFile(doc, path) ? 1 : -1;
}

// Appends to both lists without clearing them. False means that the lock was not had or that the
// file is missing or does not load.
bool ReadStoredChannels(const std::wstring& cacheFolder, ChannelRecords& channels, std::vector<std::wstring>& garbage)
{
    // The save holds the lock already; a mutex is taken again by its owner at once.
    CNamedMutexGuard lock(kChannelListMutex, kChannelListLockWaitMs);
    if (!lock.Held()) {
        return false;
    }
    const std::wstring path = cacheFolder + kChannelListFile;
    CXmlDoc doc;
    if (!FileExists(path) || doc.LoadFile(path) != S_OK) {
        return false;
    }
    ReadStored(doc, channels, garbage);
    return true;
}

bool CChannelFileHeader::LoadList(const std::wstring& cacheFolder, ChannelRecords& list)
{
    CNamedMutexGuard lock(kChannelListMutex, kChannelListLockWaitMs);
    // The defaults are set before anything can fail, so a save after a load that found no file
    // still has a header to write.
    title = DefaultChannelListTitle();
    version = L"1.0";
    keptCopy.clear();
    if (!lock.Held()) {
        fw::Trace(kTraceContext, L"the channel list's lock was not had; no channel is listed");
        return false;
    }
    const std::wstring path = cacheFolder + kChannelListFile;
    CXmlDoc doc;
    switch (LoadPageList(path, doc, version, title)) {
    case PageList::kMissing:
        return false;
    case PageList::kUnreadable:
        // The page lists nothing of it, and its next save replaces it.
        keptCopy = KeepUnreadableList(path);
        return false;
    case PageList::kRead:
        break;
    }
    ReadChannels(doc, list);
    return true;
}

// Reads the file once more and merges it with the page's list, all under the lock. With A and B
// stored and A and C on the page, the new file holds the outlines A and C, A with its stored
// cache, and B's cache path as garbage.
bool CChannelFileHeader::SaveList(const std::wstring& cacheFolder, ChannelRecords& list)
{
    // Held until the function returns, so no channel can be added between reading the stored list
    // and replacing it.
    CNamedMutexGuard lock(kChannelListMutex, kChannelListLockWaitMs);
    if (!lock.Held()) {
        fw::Trace(kTraceContext, L"the channel list's lock was not had; the list was not saved");
        return false;
    }
    const std::wstring path = cacheFolder + kChannelListFile;
    ChannelRecords stored;
    std::vector<std::wstring> garbage;
    {
        CXmlDoc current;
        std::wstring storedVersion;
        std::wstring storedTitle;
        const PageList state = LoadPageList(path, current, storedVersion, storedTitle);
        // A list the page could not read is replaced only once a copy keeps it: its channels stay with the
        // copy, and none of their caches becomes garbage.
        if (state == PageList::kRead) {
            ReadStored(current, stored, garbage);
        } else if (state == PageList::kUnreadable && KeepUnreadableList(path).empty()) {
            return false;
        }
    }

    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> body;
    if (FAILED(BuildNewDocument(doc, version, title, body))) {
        return false;
    }
    for (auto& entry : list) {
        for (auto& copy : stored) {
            // A stored record is used once: if two entries share an address, the second takes the
            // next stored record with it, or none.
            if (!copy->matched && copy->xmlUrl == entry->xmlUrl) {
                copy->matched = 1;
                entry->MergeStored(*copy);
                break;
            }
        }
        if (FAILED(AppendOutline(doc, body.Get(), *entry))) {
            return false;
        }
    }
    for (const auto& copy : stored) {
        // A stored channel without a match has left the list. Its cache is noted as garbage if it
        // had one.
        if (!copy->matched && !copy->cachePath.empty() && FAILED(AppendGarbage(doc, body.Get(), copy->cachePath))) {
            return false;
        }
    }
    // Entries from earlier saves are carried over, or the new document would lose them. Inside
    // this loop `path` is a cache path and hides the list file's path, which the save below uses
    // again.
    for (const auto& path : garbage) {
        if (FAILED(AppendGarbage(doc, body.Get(), path))) {
            return false;
        }
    }
    if (FAILED(FinishNewDocument(doc, body.Get()))) {
        return false;
    }
    return SaveChannelFile(doc, path);
}

namespace {
// The file's text units, of one byte or of UTF-16 in either order (by its mark, else by its first zero byte).
class CUnits {
public:
    explicit CUnits(const ByteBuffer& bytes) : m_bytes(bytes)
    {
        // The bytes 3C 00 and FF FE mean low byte first, 00 3C and FE FF high byte first. A UTF-8
        // mark, EF BB BF, matches none of these and leaves units of one byte.
        if (bytes.size() >= 2 && (bytes[0] == 0 || bytes[1] == 0 || (bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                                  (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
            m_width = 2;
            m_bigEndian = bytes[0] == 0 || bytes[0] == 0xFE;
        }
    }
    // An odd last byte of a two-byte text is dropped by the division, so At stays inside the
    // buffer for every index below Size.
    size_t Size() const { return m_bytes.size() / m_width; }
    unsigned At(size_t i) const
    {
        if (m_width == 1) {
            return m_bytes[i];
        }
        const unsigned a = m_bytes[2 * i], b = m_bytes[2 * i + 1];
        return m_bigEndian ? (a << 8 | b) : (b << 8 | a);
    }

private:
    // Refers to the caller's buffer, which must outlive this object.
    const ByteBuffer& m_bytes;
    size_t m_width = 1;
    bool m_bigEndian = false;
};

// True when the units from `at` on spell `text`.
bool Spells(const CUnits& units, size_t at, const char* text)
{
    for (size_t k = 0; text[k]; ++k) {
        // The bound is tested before the unit is read, so a text that ends in the middle of the
        // word is no match.
        if (at + k >= units.Size() || units.At(at + k) != unsigned((unsigned char)text[k])) {
            return false;
        }
    }
    return true;
}

// The position just after the first `end` from `at` on; the end of the text when there is none.
size_t After(const CUnits& units, size_t at, const char* end)
{
    const size_t length = std::strlen(end);
    for (size_t i = at; i < units.Size(); ++i) {
        if (Spells(units, i, end)) {
            return i + length;
        }
    }
    // An unclosed comment or section thus ends the scan instead of failing it; the parser judges
    // such a file later.
    return units.Size();
}

// A plain feed list: no document type (its entities cost time without bound) and no element with more
// attributes than any outline has (the parser's time grows with their square). Comments, instructions and
// CDATA are passed over whole, as the parser reads them: a quote in them opens nothing.
bool IsPlainFeedList(const ByteBuffer& bytes)
{
    constexpr int kMaxAttributes = 64;
    const CUnits text(bytes);
    const size_t n = text.Size();
    for (size_t i = 0; i < n;) {
        const unsigned c = text.At(i);
        // A UTF-32 file that begins FF FE 00 00 is read as two-byte units: the first is the mark
        // FEFF and the second is 0, which ends it here.
        if (c == 0) {
            // No character of XML: the file is in units other than those read here.
            return false;
        }
        if (c != '<') {
            ++i;
        } else if (Spells(text, i, "<!--")) {
            i = After(text, i + 4, "-->");
        } else if (Spells(text, i, "<![CDATA[")) {
            i = After(text, i + 9, "]]>");
        } else if (Spells(text, i, "<?")) {
            i = After(text, i + 2, "?>");
        } else if (Spells(text, i, "<!")) {
            // A document type, or a declaration that only one holds.
            return false;
        } else {
            // A tag: its attributes counted, quoted values passed over whole (they may hold '>').
            int attributes = 0;
            unsigned quote = 0;
            for (++i; i < n; ++i) {
                const unsigned t = text.At(i);
                if (quote) {
                    // Only the mark that opened the value closes it, so an apostrophe inside
                    // double quotes changes nothing.
                    quote = t == quote ? 0 : quote;
                } else if (t == '"' || t == '\'') {
                    // Counts the equal signs outside quotes: a tag with 64 of them passes, and the
                    // 65th refuses the file.
                    quote = t;
                } else if (t == '=' && ++attributes > kMaxAttributes) {
                    return false;
                } else if (t == '>') {
                    ++i;
                    break;
                }
            }
        }
    }
    return true;
}

// The import's outlines as the reader meets them: outline elements at any depth below /opml/body.
class COutlineSink : public IXmlElementSink {
public:
    explicit COutlineSink(ChannelRecords& outlines) : m_outlines(outlines) {}

    bool StartElement(const std::wstring& uri, const std::wstring& localName,
                      const XmlAttributeReader& attribute) override
    {
        // Elements in a namespace are not taken for opml, body or outline, but they still count
        // for the depth.
        const bool plain = uri.empty();
        if (m_depth == 0) {
            m_opml = plain && localName == L"opml";
        } else if (m_depth == 1) {
            m_inBody = m_opml && plain && localName == L"body";
        } else if (m_inBody && plain && localName == L"outline") {
            auto record = std::make_unique<CRSSChannelInfo>();
            if (record->ReadOutline(attribute, true) && IsFeedAddress(record->xmlUrl)) {
                CapFeedTitle(record->title);
                CapFeedTitle(record->text);
            } else {
                record.reset();
            }
            // A refused outline leaves a null record in its place, so whoever reads the records
            // must test them; InsertImported does.
            m_outlines.push_back(std::move(record));
        }
        ++m_depth;
        return true;
    }
    void EndElement() override
    {
        // In opml, body, outline the depth rises to 3. The outline's end brings it to 2 and the
        // body's end to 1, so m_inBody falls when the body closes and not at an outline inside it.
        if (--m_depth == 1) {
            m_inBody = false;
        }
    }

private:
    ChannelRecords& m_outlines;
    int m_depth = 0;
    bool m_opml = false;
    bool m_inBody = false;
};
} // namespace

namespace {
std::function<void()> g_importReadHook;
// Zero means that kImportTimeBoundMs applies. Atomic, as it can be set on one thread while an
// import reads it on another.
std::atomic<DWORD> g_importTimeBoundMs{0};
} // namespace

namespace testhooks {
void SetImportReadHook(std::function<void()> hook)
{
    // A plain assignment without a lock: set the hook while no import is being read.
    g_importReadHook = std::move(hook);
}
void SetImportTimeBound(DWORD milliseconds)
{
    g_importTimeBoundMs = milliseconds;
}
} // namespace testhooks

// Leaves the caller's channel list alone, so it can run on a worker. After false `outlines` is
// empty, also when the parser had delivered some before it failed.
bool ReadImportFile(const std::wstring& file, ChannelRecords& outlines, const StopFlag* stop)
{
    outlines.clear();
    if (g_importReadHook) {
        g_importReadHook();
    }
    // A device is no file (opening one can wait without end); a file past the bound or with a document type
    // is refused unread by the parser.
    if (NamesDevice(file)) {
        fw::Trace(L"feeds", L"the import refuses a device name: " + file);
        return false;
    }
    ByteBuffer bytes;
    // Asks for one byte more than allowed: receiving it proves the file too large without reading
    // the rest.
    if (!ReadSettingFileStart(file, kMaxImportBytes + 1, bytes) || bytes.size() > kMaxImportBytes) {
        fw::Trace(L"feeds", L"the import refuses a file it cannot read or larger than the bound: " + file);
        return false;
    }
    // The parser has a setting that refuses a document type, but Wine's accepts it and reads the type all the
    // same: the file is looked at first.
    if (!IsPlainFeedList(bytes)) {
        fw::Trace(L"feeds",
                  L"the import refuses a file with a document type or an element of many attributes: " + file);
        return false;
    }
    // Read as the parser streams through it, so that the flag and the time bound end it where it is.
    const DWORD bound = g_importTimeBoundMs ? g_importTimeBoundMs.load() : kImportTimeBoundMs;
    const DWORD started = ::GetTickCount();
    const std::function<bool()> goOn = [stop, bound, started] {
        // The unsigned difference stays right when the tick count wraps: from FFFFFF00 to 00000100
        // it gives 200 hexadecimal, or 512 ms.
        return !StopRaised(stop) && ::GetTickCount() - started < bound;
    };
    COutlineSink sink(outlines);
    const HRESULT hr = ReadXmlElements(bytes, sink, goOn);
    if (hr != S_OK) {
        outlines.clear();
        // A raised flag means that the caller ended the import, which is no failure to trace.
        if (!StopRaised(stop)) {
            fw::TraceHr(L"feeds", hr == E_ABORT ? L"the import ran out of time: " + file : L"the import of " + file,
                        hr);
        }
        return false;
    }
    return true;
}

void InsertImported(ChannelRecords& outlines, ChannelRecords& list, int after, int& inserted, bool& cut)
{
    inserted = 0;
    cut = false;
    // `at` is the entry to insert behind, with -1 for the front. In a list of 3, an `after` of 9
    // becomes 2 and so appends, and -5 becomes -1.
    int at = after < -1 ? -1 : (after >= int(list.size()) ? int(list.size()) - 1 : after);
    for (auto& record : outlines) {
        // Tested before the record is looked at, so `cut` says that outlines were left when the
        // list was full, even if the next one is null or a duplicate.
        if (int(list.size()) >= kMaxChannels) {
            cut = true;
            break;
        }
        // The list already holds the records inserted by this loop, so an address that the file
        // names twice goes in once.
        if (!record || Listed(list, record->xmlUrl)) {
            continue;
        }
        list.insert(list.begin() + (at + 1), std::move(record));
        // Moves on with each insertion to keep the file's order: X and Y put after A in the list
        // A, B give A, X, Y, B.
        ++at;
        ++inserted;
    }
    outlines.clear();
}

// Both import steps in one call on the caller's thread. No flag can stop it, but the time bound
// still does; on failure the list is unchanged.
bool ImportOpmlFile(const std::wstring& file, ChannelRecords& list, int after, int& inserted, bool& cut)
{
    inserted = 0;
    cut = false;
    ChannelRecords outlines;
    if (!ReadImportFile(file, outlines, nullptr)) {
        return false;
    }
    InsertImported(outlines, list, after, inserted, cut);
    return true;
}
