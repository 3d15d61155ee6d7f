#include "PodcastItemList.h"

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/DataFolders.h"
#include "base/FileName.h"
#include "base/FileUtil.h"
#include "base/NamedMutexGuard.h"
#include "base/SystemUtil.h"
#include "base/TextCompare.h"
#include "base/XmlDoc.h"

namespace {

constexpr wchar_t kListMutex[] = L"Local\\PodcastItemListOrvel110009090";
constexpr wchar_t kListFile[] = L"\\pil.xml";
// Another program holding the list file must not stop the board's start for good.
constexpr DWORD kListMutexWaitMs = 30000;

std::atomic<HWND> g_resultWindow{nullptr};

std::mutex g_folderLock;
std::wstring g_folderOverride;

// Every list of the process, for the clean-up of the podcast folder.
std::mutex g_listsLock;
std::vector<CPodcastItemList*> g_lists;

// Stops the items' downloads with one bounded wait for all their threads, not one wait after another. For
// each item, whether its thread has ended.
std::vector<bool> StopDownloads(const std::vector<CPodcastItem*>& items)
{
    std::vector<HANDLE> threads;
    for (CPodcastItem* item : items) {
        if (HANDLE thread = item->BeginStopDownload()) {
            threads.push_back(thread);
        }
    }
    const DWORD bound = fw::StopBound(CPodcastItem::kStopWaitMs);
    const DWORD start = ::GetTickCount();
    for (size_t i = 0; i < threads.size(); i += MAXIMUM_WAIT_OBJECTS) {
        const DWORD spent = ::GetTickCount() - start;
        const DWORD count = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, threads.size() - i));
        ::WaitForMultipleObjects(count, &threads[i], TRUE, spent < bound ? bound - spent : 0);
    }
    std::vector<bool> ended;
    ended.reserve(items.size());
    for (CPodcastItem* item : items) {
        ended.push_back(item->EndStopDownload());
    }
    return ended;
}

// A path folded for comparisons that ignore case, as the file system makes them.
std::wstring PathKey(const std::wstring& path)
{
    std::wstring key = path;
    if (!key.empty()) {
        ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.c_str(), static_cast<int>(path.size()), &key[0],
                       static_cast<int>(key.size()));
    }
    return key;
}

} // namespace

CPodcastItemList::CPodcastItemList(IModuleHost* host) : m_host(host)
{
    {
        std::lock_guard<std::mutex> guard(g_listsLock);
        g_lists.push_back(this);
    }
    const std::wstring windowClass = RegisterModuleWndClass(reinterpret_cast<HBRUSH>(16));
    if (!windowClass.empty() && CreateMessageWindow(windowClass.c_str(), WS_EX_APPWINDOW)) {
        g_resultWindow.store(m_hWnd);
    }
}

CPodcastItemList::~CPodcastItemList()
{
    {
        std::lock_guard<std::mutex> guard(g_listsLock);
        g_lists.erase(std::remove(g_lists.begin(), g_lists.end(), this), g_lists.end());
    }
    RemoveAll();
    DestroyWindow();
}

bool CPodcastItemList::RefersTo(const std::wstring& path)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto same = [&path](const std::wstring& other) { return !other.empty() && EqualsNoCase(other, path); };
    for (CPodcastItem* item : m_items) {
        if (same(item->LocalPath()) || same(item->PendingPath())) {
            return true;
        }
    }
    return false;
}

bool CPodcastItemList::AnyListRefersTo(const std::wstring& path)
{
    std::lock_guard<std::mutex> guard(g_listsLock);
    for (CPodcastItemList* list : g_lists) {
        if (list->RefersTo(path)) {
            return true;
        }
    }
    return false;
}

std::unordered_set<std::wstring> CPodcastItemList::AllReferencedPaths()
{
    std::unordered_set<std::wstring> paths;
    std::lock_guard<std::mutex> guard(g_listsLock);
    for (CPodcastItemList* list : g_lists) {
        std::lock_guard<std::recursive_mutex> items(list->m_lock);
        for (CPodcastItem* item : list->m_items) {
            for (const std::wstring& path : {item->LocalPath(), item->PendingPath()}) {
                if (!path.empty()) {
                    paths.insert(PathKey(path));
                }
            }
        }
    }
    return paths;
}

HWND CPodcastItemList::ResultWindow()
{
    return g_resultWindow.load();
}

void CPodcastItemList::DestroyWindow()
{
    HWND hwnd = m_hWnd;
    if (!hwnd) {
        return;
    }
    HWND expected = hwnd;
    g_resultWindow.compare_exchange_strong(expected, nullptr);
    CWnd::DestroyWindow();
}

BOOL CPodcastItemList::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == kDownloadDone) {
        *result = OnDownloadDone(wParam, lParam);
        return TRUE;
    }
    return FALSE;
}

LRESULT CPodcastItemList::OnDownloadDone(WPARAM wParam, LPARAM lParam)
{
    auto* item = reinterpret_cast<CPodcastItem*>(wParam);
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // A result may arrive for an item that has been removed since.
        if (std::find(m_items.begin(), m_items.end(), item) == m_items.end()) {
            return 0;
        }
    }
    item->ReportStatus(static_cast<int>(lParam));
    return 0;
}

CPodcastItem* CPodcastItemList::FindByUrl(const std::wstring& url)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const auto found = m_byUrl.find(url);
    return found == m_byUrl.end() || found->second.empty() ? nullptr : *found->second.front();
}

void CPodcastItemList::Append(CPodcastItem* item)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_byUrl[item->Url()].push_back(m_items.insert(m_items.end(), item));
}

CPodcastItem* CPodcastItemList::FindOrAdd(IXMLDOMElement* podcast)
{
    std::wstring url;
    if (!GetXmlAttribute(podcast, L"url", url)) {
        return nullptr;
    }
    if (CPodcastItem* item = FindByUrl(url)) {
        return item;
    }
    // The element is read before the lock is taken: no COM call under it.
    std::unique_ptr<CPodcastItem> item = CPodcastItem::CreateFromElement(podcast);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (CPodcastItem* known = FindByUrl(url)) {
        return known;
    }
    if (!item) {
        return nullptr;
    }
    item->SetHost(m_host);
    Append(item.get());
    return item.release();
}

void CPodcastItemList::DeleteItems(const std::vector<CPodcastItem*>& items)
{
    const std::vector<bool> ended = StopDownloads(items);
    for (size_t i = 0; i < items.size(); ++i) {
        // A download thread that would not stop still uses its item: it is left to it rather than freed.
        if (ended[i]) {
            delete items[i];
        }
    }
}

void CPodcastItemList::Remove(IXMLDOMElement* podcast)
{
    std::wstring url;
    if (!GetXmlAttribute(podcast, L"url", url)) {
        return;
    }
    CPodcastItem* item = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        const auto found = m_byUrl.find(url);
        if (found == m_byUrl.end() || found->second.empty()) {
            return;
        }
        const Position position = found->second.front();
        item = *position;
        m_items.erase(position);
        found->second.erase(found->second.begin());
        if (found->second.empty()) {
            m_byUrl.erase(found);
        }
    }
    // Out of the list, the item is this caller's alone: the wait for its thread holds no lock.
    const bool stopped = item->StopDownload();
    item->DeleteLocalFile();
    if (stopped) {
        delete item;
    }
}

void CPodcastItemList::RemoveAll()
{
    std::vector<CPodcastItem*> items;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        items.assign(m_items.begin(), m_items.end());
        m_items.clear();
        m_byUrl.clear();
    }
    DeleteItems(items);
}

std::vector<CPodcastItem*> CPodcastItemList::Items()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return std::vector<CPodcastItem*>(m_items.begin(), m_items.end());
}

size_t CPodcastItemList::GetCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_items.size();
}

CPodcastItem* CPodcastItemList::GetAt(size_t index)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (index >= m_items.size()) {
        return nullptr;
    }
    return *std::next(m_items.begin(), static_cast<std::ptrdiff_t>(index));
}

bool CPodcastItemList::Load(const std::wstring& path)
{
    // The old items' downloads are stopped before the file's mutex is taken: no wait for them under it.
    RemoveAll();
    // A list that cannot be had within the bound is read without the lock.
    CNamedMutexGuard fileLock(kListMutex, kListMutexWaitMs);
    CXmlDoc doc;
    if (path.empty() || doc.LoadFile(path) != S_OK) {
        return false;
    }
    fw::ComPtr<IXMLDOMNodeList> nodes;
    if (SelectXmlNodes(doc.Get(), L"/podcastItemList/podcastItem", nodes) != S_OK) {
        return true;
    }
    // The items are read from the document first and listed afterwards: no COM call under the list's lock.
    // The folder is found once: asking the shell for it per item made a large list slow to start.
    const std::wstring folder = GetPodcastFolder(m_host);
    std::vector<std::unique_ptr<CPodcastItem>> loaded;
    fw::ComPtr<IXMLDOMNode> node;
    while (nodes->nextNode(node.Put()) == S_OK && node) {
        fw::ComPtr<IXMLDOMElement> element;
        if (FAILED(node.As(kIidXmlDomElement, element))) {
            continue;
        }
        auto item = std::make_unique<CPodcastItem>(std::wstring(), std::wstring());
        item->SetHost(m_host);
        item->LoadFromElement(element.Get(), folder);
        loaded.push_back(std::move(item));
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& item : loaded) {
        Append(item.release());
    }
    return true;
}

bool CPodcastItemList::Save(const std::wstring& path)
{
    if (path.empty()) {
        return false;
    }
    // Items are added and removed on the user-interface thread only, so the copy stays valid while the
    // list is written here; the document is built with no lock held.
    const std::vector<CPodcastItem*> items = Items();
    // Made writable first: a read-only flag alone does not keep the list from being written.
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (items.empty()) {
        return ::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    // Every download stops first, with one wait for all of them; the items' saves then find none running.
    (void)StopDownloads(items);
    CXmlDoc doc;
    fw::ScopedBstr rootName(L"podcastItemList");
    fw::ScopedBstr lineEnd(L"\r\n");
    fw::ComPtr<IXMLDOMElement> root;
    fw::ComPtr<IXMLDOMNode> appended;
    fw::ComPtr<IXMLDOMText> text;
    fw::ComPtr<IXMLDOMNode> textAppended;
    if (FAILED(doc.Create()) || !rootName.Get() || !lineEnd.Get() ||
        FAILED(doc.Get()->createElement(rootName.Get(), root.Put())) ||
        FAILED(doc.Get()->appendChild(root.Get(), appended.Put())) ||
        FAILED(doc.Get()->createTextNode(lineEnd.Get(), text.Put())) ||
        FAILED(root->appendChild(text.Get(), textAppended.Put()))) {
        return false;
    }
    for (CPodcastItem* item : items) {
        item->SaveToElement(root.Get());
    }
    // Wine keeps a text node's CR LF as a bare LF and saves it so; the markup gives the line ends back.
    std::wstring markup;
    if (FAILED(GetXmlNodeXml(doc.Get(), markup))) {
        return false;
    }
    // Written beside the list and moved over it once complete, so that a failed save keeps the old list.
    return ReplaceFileSafely(path, L"rss", [&markup](const std::wstring& temp) { return WriteUtf8File(temp, markup); });
}

void CleanupPodcastFolder(const std::wstring& folder)
{
    // Without a folder the pattern would name the drive's root.
    if (folder.empty()) {
        return;
    }
    fw::CStringList extensions;
    CFileName::Instance().GetExtensions(extensions);
    // Collected once: a look through every item for every file made the start quadratic.
    const std::unordered_set<std::wstring> kept = CPodcastItemList::AllReferencedPaths();
    for (const std::wstring& extension : extensions) {
        const std::wstring pattern = folder + L"/*." + extension;
        WIN32_FIND_DATAW found = {};
        fw::UniqueFind find(::FindFirstFileW(pattern.c_str(), &found));
        if (!find) {
            continue;
        }
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || wcscmp(found.cFileName, L".") == 0 ||
                wcscmp(found.cFileName, L"..") == 0) {
                continue;
            }
            const std::wstring path = folder + L"\\" + found.cFileName;
            // Wine reports every plain file as archive-only, kept ones too: a file a list names stays.
            if (found.dwFileAttributes == FILE_ATTRIBUTE_ARCHIVE && kept.count(PathKey(path)) == 0) {
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(find.get(), &found));
    }
}

std::wstring GetPodcastFolder(const IModuleHost* host)
{
    {
        std::lock_guard<std::mutex> guard(g_folderLock);
        if (!g_folderOverride.empty()) {
            return g_folderOverride;
        }
    }
    wchar_t profile[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile)) ||
        profile[0] == L'\0') {
        return std::wstring();
    }
    const std::wstring appName = host ? host->AppName() : std::wstring();
    if (appName.empty()) {
        return std::wstring();
    }
    return std::wstring(profile) + L"\\" + appName + L"\\RSS";
}

std::wstring GetPodcastListPath()
{
    const std::wstring folder = GetModuleDataFolder(true, L"RSS\\Cache");
    return folder.empty() ? std::wstring() : folder + kListFile;
}

namespace testhooks {
void SetPodcastFolder(const std::wstring& folder)
{
    std::lock_guard<std::mutex> guard(g_folderLock);
    g_folderOverride = folder;
}
} // namespace testhooks
