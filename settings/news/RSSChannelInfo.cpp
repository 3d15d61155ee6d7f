#include "RSSChannelInfo.h"

#include <shlwapi.h>

#include <cwchar>

#include "base/DataFolders.h"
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

bool IsRssType(const std::wstring& type)
{
    return EqualsNoCase(type, L"RSS");
}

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
        std::wstring stored;
        if (GetXmlAttribute(outline.Get(), L"xmlUrl", stored) && stored == url) {
            return true;
        }
    }
    return false;
}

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
        if (int(list.size()) >= kMaxChannels) {
            break;
        }
        auto record = std::make_unique<CRSSChannelInfo>();
        if (record->ReadOutline(outline.Get(), false)) {
            list.push_back(std::move(record));
        }
    }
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
    std::wstring value;
    if (GetXmlAttribute(outline, L"text", value)) {
        text = value;
    }
    if (!GetXmlAttribute(outline, L"type", value) || !IsRssType(value)) {
        return false;
    }
    if (!skipCache) {
        if (GetXmlAttribute(outline, L"cachePath", value)) {
            cachePath = value;
        }
        if (GetXmlAttribute(outline, L"cacheSize", value)) {
            cacheSize = value;
        }
    }
    if (!GetXmlAttribute(outline, L"xmlUrl", value)) {
        return false;
    }
    xmlUrl = value;
    if (!xmlUrl.empty() && (!IsUrlString(xmlUrl) || !::PathIsURLW(xmlUrl.c_str()))) {
        return false;
    }
    if (GetXmlAttribute(outline, L"htmlUrl", value)) {
        htmlUrl = value;
    }
    if (GetXmlAttribute(outline, L"description", value)) {
        description = value;
    }
    if (GetXmlAttribute(outline, L"title", value)) {
        title = value;
    }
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

bool IsUrlString(const std::wstring& text)
{
    static const wchar_t kMarks[] = L";/?:@&=+$,-_.!~*'()%";
    for (wchar_t c : text) {
        const bool letterOrDigit = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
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
        char bytes[8] = {};
        const int n =
            lone ? 0 : ::WideCharToMultiByte(CP_UTF8, 0, &url[i], pair ? 2 : 1, bytes, sizeof(bytes), nullptr, nullptr);
        if (n <= 0) {
            out += c;
            continue;
        }
        for (int b = 0; b < n; ++b) {
            out += L'%';
            out += wchar_t(kHex[(unsigned char)bytes[b] >> 4]);
            out += wchar_t(kHex[(unsigned char)bytes[b] & 15]);
        }
        i += pair ? 1 : 0;
    }
    return out;
}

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
        if (HasChannel(body.Get(), channel.xmlUrl)) {
            return 0;
        }
        if (FAILED(AppendOutline(doc, body.Get(), channel))) {
            return -1;
        }
    } else {
        fw::ComPtr<IXMLDOMElement> newBody;
        if (FAILED(BuildNewDocument(doc, L"1.0", DefaultChannelListTitle(), newBody)) ||
            FAILED(AppendOutline(doc, newBody.Get(), channel)) || FAILED(FinishNewDocument(doc, newBody.Get()))) {
            return -1;
        }
    }
    return SaveChannelFile(doc, path) ? 1 : -1;
}

bool ReadStoredChannels(const std::wstring& cacheFolder, ChannelRecords& channels, std::vector<std::wstring>& garbage)
{
    // The save holds the lock already; a mutex is taken again by its owner at once.
    CNamedMutexGuard lock(kChannelListMutex, kChannelListLockWaitMs);
    if (!lock.Held()) {
        return false;
    }
    const std::wstring path = cacheFolder + kChannelListFile;
    CXmlDoc doc;
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES || doc.LoadFile(path) != S_OK) {
        return false;
    }
    ReadChannels(doc, channels);
    for (const auto& entry : SelectXmlElements(doc.Get(), L"/opml/body/garbage")) {
        std::wstring text;
        if (SUCCEEDED(GetXmlNodeText(entry.Get(), text))) {
            garbage.push_back(text);
        }
    }
    return true;
}

bool CChannelFileHeader::LoadList(const std::wstring& cacheFolder, ChannelRecords& list)
{
    CNamedMutexGuard lock(kChannelListMutex, kChannelListLockWaitMs);
    title = DefaultChannelListTitle();
    version = L"1.0";
    if (!lock.Held()) {
        fw::Trace(kTraceContext, L"the channel list's lock was not had; no channel is listed");
        return false;
    }
    const std::wstring path = cacheFolder + kChannelListFile;
    CXmlDoc doc;
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES || doc.LoadFile(path) != S_OK) {
        return false;
    }
    std::wstring value;
    if (!SelectXmlText(doc.Get(), L"./opml/@version", value)) {
        return false;
    }
    version = value;
    fw::ComPtr<IXMLDOMNode> titleNode;
    if (SelectXmlNode(doc.Get(), L"./opml/head/title", titleNode) != S_OK ||
        FAILED(GetXmlNodeText(titleNode.Get(), value))) {
        return false;
    }
    title = value;
    ReadChannels(doc, list);
    return true;
}

bool CChannelFileHeader::SaveList(const std::wstring& cacheFolder, ChannelRecords& list)
{
    CNamedMutexGuard lock(kChannelListMutex, kChannelListLockWaitMs);
    if (!lock.Held()) {
        fw::Trace(kTraceContext, L"the channel list's lock was not had; the list was not saved");
        return false;
    }
    ChannelRecords stored;
    std::vector<std::wstring> garbage;
    ReadStoredChannels(cacheFolder, stored, garbage);

    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> body;
    if (FAILED(BuildNewDocument(doc, version, title, body))) {
        return false;
    }
    for (auto& entry : list) {
        for (auto& copy : stored) {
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
        if (!copy->matched && !copy->cachePath.empty() && FAILED(AppendGarbage(doc, body.Get(), copy->cachePath))) {
            return false;
        }
    }
    for (const auto& path : garbage) {
        if (FAILED(AppendGarbage(doc, body.Get(), path))) {
            return false;
        }
    }
    if (FAILED(FinishNewDocument(doc, body.Get()))) {
        return false;
    }
    return SaveChannelFile(doc, cacheFolder + kChannelListFile);
}

namespace {
// The file's text units, of one byte or of UTF-16 in either order (by its mark, else by its first zero byte).
class CUnits {
public:
    explicit CUnits(const ByteBuffer& bytes) : m_bytes(bytes)
    {
        if (bytes.size() >= 2 && (bytes[0] == 0 || bytes[1] == 0 || (bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                                  (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
            m_width = 2;
            m_bigEndian = bytes[0] == 0 || bytes[0] == 0xFE;
        }
    }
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
    const ByteBuffer& m_bytes;
    size_t m_width = 1;
    bool m_bigEndian = false;
};

// A plain feed list: no document type (its entities cost time without bound) and no element with more
// attributes than any outline has (the parser's time grows with their square).
bool IsPlainFeedList(const ByteBuffer& bytes)
{
    static const char kDocType[] = "<!DOCTYPE";
    constexpr int kMaxAttributes = 64;
    const CUnits text(bytes);
    const size_t n = text.Size();
    bool inTag = false;
    unsigned quote = 0;
    int attributes = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = text.At(i);
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '<') {
            size_t k = 0;
            while (k < sizeof(kDocType) - 1 && i + k < n && text.At(i + k) == unsigned(kDocType[k])) {
                ++k;
            }
            if (k == sizeof(kDocType) - 1) {
                return false;
            }
            inTag = true;
            attributes = 0;
        } else if (c == '>') {
            inTag = false;
        } else if (inTag && (c == '"' || c == '\'')) {
            quote = c;
        } else if (inTag && c == '=' && ++attributes > kMaxAttributes) {
            return false;
        }
    }
    return true;
}
} // namespace

namespace {
std::function<void()> g_importReadHook;
} // namespace

namespace testhooks {
void SetImportReadHook(std::function<void()> hook)
{
    g_importReadHook = std::move(hook);
}
} // namespace testhooks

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
    if (!ReadSettingFileStart(file, kMaxImportBytes + 1, bytes) || bytes.size() > kMaxImportBytes) {
        fw::Trace(L"feeds", L"the import refuses a file it cannot read or larger than the bound: " + file);
        return false;
    }
    if (!IsPlainFeedList(bytes)) {
        fw::Trace(L"feeds",
                  L"the import refuses a file with a document type or an element of many attributes: " + file);
        return false;
    }
    CXmlDoc doc;
    if (StopRaised(stop) || doc.Create(kXmlFromOutside) != S_OK || doc.LoadFile(file) != S_OK) {
        return false;
    }
    const auto elements = SelectXmlElements(doc.Get(), L"./opml/body//outline");
    outlines.reserve(elements.size());
    for (const auto& element : elements) {
        if (StopRaised(stop)) {
            outlines.clear();
            return false;
        }
        auto record = std::make_unique<CRSSChannelInfo>();
        if (!record->ReadOutline(element.Get(), true) || !IsFeedAddress(record->xmlUrl)) {
            record.reset();
        }
        outlines.push_back(std::move(record));
    }
    return true;
}

void InsertImported(ChannelRecords& outlines, ChannelRecords& list, int after, int& inserted, bool& cut)
{
    inserted = 0;
    cut = false;
    int at = after < -1 ? -1 : (after >= int(list.size()) ? int(list.size()) - 1 : after);
    for (auto& record : outlines) {
        if (int(list.size()) >= kMaxChannels) {
            cut = true;
            break;
        }
        if (!record || Listed(list, record->xmlUrl)) {
            continue;
        }
        list.insert(list.begin() + (at + 1), std::move(record));
        ++at;
        ++inserted;
    }
    outlines.clear();
}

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
