#include "PodcastItem.h"

#include <wininet.h>

#include <atomic>
#include <cwchar>

#include "base/CommonMessage.h"
#include "base/DeferredDelete.h"
#include "base/FileName.h"
#include "base/FileUtil.h"
#include "base/PathInsideFolder.h"
#include "base/TextEscape.h"
#include "base/XmlDoc.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"
#include "modules/feeds/PodcastItemDownload.h"
#include "modules/feeds/PodcastItemList.h"
#include "modules/http/FetchGuard.h"
#include "modules/http/WinInetWrapper.h"

namespace {

constexpr wchar_t kCacheLabel[] = L"setPodcastCache";
constexpr wchar_t kStatusLabel[] = L"setPodcastStatus";
constexpr UINT kDeleteQuestion = 208;

// Host names in order of first sight; an item's host index is a position here. The list never shrinks.
std::mutex g_hostLock;
std::vector<std::wstring> g_hosts;

// Download threads and the user-interface thread both add to the delete-at-exit list.
std::mutex g_deferredLock;

std::wstring ShortStatusXml(const std::wstring& url, const wchar_t* status)
{
    return L"<arg><podcast url=\"" + EscapeXmlText(url) + L"\" status=\"" + status + L"\"/></arg>";
}

HRESULT AppendText(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* text)
{
    fw::ScopedBstr data(text);
    fw::ComPtr<IXMLDOMText> node;
    fw::ComPtr<IXMLDOMNode> appended;
    if (!data.Get()) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = doc->createTextNode(data.Get(), node.Put());
    if (FAILED(hr)) {
        return hr;
    }
    return parent->appendChild(node.Get(), appended.Put());
}

// A download that one of the guard's bounds ended is answered as failed; the trace says which bound.
void TraceBound(const std::wstring& url, const CFetchGuard& guard)
{
    std::wstring bound = guard.Describe();
    if (guard.Reached() == CFetchGuard::Bound::kTooLarge) {
        bound = guard.Cap() == 0 ? std::wstring(L"a body came without an announced length")
                                 : L"the body is longer than the " + std::to_wstring(guard.Cap()) + L" bytes announced";
    }
    if (!bound.empty()) {
        fw::Trace(L"podcast", L"download of " + url + L" failed: " + bound);
    }
}

} // namespace

CPodcastItem::CPodcastItem(const std::wstring& url, const std::wstring& type) : m_url(url), m_type(type)
{
    UpdateHostIndex();
}

CPodcastItem::~CPodcastItem()
{
    StopDownload();
}

std::wstring CPodcastItem::LocalPath()
{
    std::lock_guard<std::recursive_mutex> guard(m_fileLock);
    return m_localPath;
}

std::wstring CPodcastItem::PendingPath()
{
    std::lock_guard<std::recursive_mutex> guard(m_fileLock);
    return m_pendingPath;
}

int CPodcastItem::Played()
{
    std::lock_guard<std::recursive_mutex> guard(m_fileLock);
    return m_played;
}

void CPodcastItem::SendToMovie(const std::wstring& target, const wchar_t* label, const std::wstring& xml)
{
    if (CanAnswer()) {
        m_host->CallFlash(target, label, xml);
    }
}

void CPodcastItem::StartDownload(const std::wstring& target)
{
    std::lock_guard<std::recursive_mutex> guard(m_targetsLock);
    bool known = false;
    for (const std::wstring& waiting : m_targets) {
        if (waiting == target) {
            known = true;
            break;
        }
    }
    if (!known) {
        m_targets.push_back(target);
    }
    // A queued or running download answers this target as well.
    if (m_entry) {
        return;
    }
    m_totalLength = 0;
    m_currentLength = 0;
    m_force = target.empty() ? 1 : 0;
    m_entry = CPodcastItemDownload::Enqueue(this);
}

void CPodcastItem::StartDownloadThread()
{
    if (m_worker.Started()) {
        return;
    }
    if (!m_worker.Start(L"podcast download", [this](const StopFlag& stop) { RunDownload(stop); })) {
        // Delivered like any result, so that the report runs on the user-interface thread.
        if (HWND window = CPodcastItemList::ResultWindow()) {
            ::PostMessageW(window, CPodcastItemList::kDownloadDone, reinterpret_cast<WPARAM>(this), kStatusFailed);
        }
        return;
    }
}

void CPodcastItem::RunDownload(const StopFlag& stop)
{
    int status = kStatusFailed;
    try {
        status = Download(&stop, m_force);
    } catch (...) {
        status = kStatusFailed;
    }
    if (HWND window = CPodcastItemList::ResultWindow()) {
        ::PostMessageW(window, CPodcastItemList::kDownloadDone, reinterpret_cast<WPARAM>(this), status);
    }
}

int CPodcastItem::Download(const StopFlag* cancel, int force)
{
    bool replacing = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_fileLock);
        if (!m_localPath.empty() && FileExists(m_localPath)) {
            replacing = true;
            if (force == 0) {
                return kStatusOk;
            }
        }
    }
    std::wstring path;
    if (!CFileName::Instance().CreateUniqueFile(m_type, path)) {
        return kStatusFileNotFound;
    }
    int status = kStatusFailed;
    try {
        // The block outlives the wrapper: a read given up on a stop may still complete into it.
        std::vector<char> block(kBlockSize);
        // The fetch waits on the guard's flag: raised by the item's cancel, by a server gone silent or dribbling,
        // or by a body longer than it announced.
        CFetchGuard watch(cancel, CFetchGuard::kPodcastDeadlineMs);
        const StopFlag* stop = watch.Flag();
        watch.Watch(true);
        CWinInetWrapper http(-1);
        http.SetPriority(true);
        const int opened = http.OpenURL(m_url, stop, false);
        if (opened != CWinInetWrapper::kOpenOk) {
            ::DeleteFileW(path.c_str());
            if (opened == CWinInetWrapper::kOpenOffline) {
                return kStatusDisconnected;
            }
            TraceBound(m_url, watch);
            // A stall is a failed download, not one the user cancelled.
            return opened == CWinInetWrapper::kOpenCancelled && StopRaised(cancel) ? kStatusCanceled : kStatusFailed;
        }
        watch.Progress();
        fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                            FILE_ATTRIBUTE_ARCHIVE, nullptr));
        bool written = static_cast<bool>(file);
        const LONG length = http.ContentLength();
        // Only a body of the announced length completes, and without one only an empty body: a byte more ends
        // the download at once rather than filling the disk from a body that never ends.
        watch.SetCap(length > 0 ? static_cast<ULONGLONG>(length) : 0);
        if (written && length != -1) {
            m_totalLength = length;
            LARGE_INTEGER size = {};
            size.QuadPart = length;
            LARGE_INTEGER start = {};
            written = ::SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get()) &&
                      ::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN);
        }
        int last = 0;
        while (written) {
            last = http.Read(block.data(), kBlockSize, stop);
            if (last < 1 || StopRaised(stop) || !watch.Received(static_cast<DWORD>(last))) {
                break;
            }
            DWORD count = 0;
            if (!::WriteFile(file.get(), block.data(), static_cast<DWORD>(last), &count, nullptr) ||
                count != static_cast<DWORD>(last)) {
                written = false;
                break;
            }
            m_currentLength += last;
        }
        file.reset();
        if (!written) {
            status = kStatusFailed;
        } else if (StopRaised(cancel)) {
            status = kStatusCanceled;
        } else if (last >= 0 && watch.Reached() == CFetchGuard::Bound::kNone &&
                   static_cast<DWORD>(m_totalLength.load()) == static_cast<DWORD>(m_currentLength.load())) {
            std::lock_guard<std::recursive_mutex> guard(m_fileLock);
            if (replacing) {
                DeleteLocalFile();
                m_pendingPath = path;
            } else {
                m_localPath = path;
            }
            return kStatusOk;
        } else {
            TraceBound(m_url, watch);
        }
    } catch (...) {
        status = kStatusFailed;
    }
    ::DeleteFileW(path.c_str());
    return status;
}

void CPodcastItem::ReportStatus(int status)
{
    StopDownload();
    std::wstring xml;
    BuildStatusXml(status, xml);
    if (!CanAnswer()) {
        // The targets wait for a later report.
        return;
    }
    // Taken out first, and answered with no lock held: a movie call may come back with a new request for
    // this item.
    std::vector<std::wstring> targets;
    {
        std::lock_guard<std::recursive_mutex> guard(m_targetsLock);
        targets.swap(m_targets);
    }
    for (const std::wstring& target : targets) {
        if (target.empty()) {
            continue;
        }
        {
            std::lock_guard<std::recursive_mutex> files(m_fileLock);
            if (!m_pendingPath.empty()) {
                AdoptPendingFile();
                BuildStatusXml(status, xml);
            }
            m_played = 0;
        }
        if (status == kStatusFailed || status == kStatusDisconnected) {
            (void)m_host->PostCommonMessage(WP_PODCAST_STATUS, status);
        }
        SendToMovie(target, kCacheLabel, xml);
    }
}

void CPodcastItem::CancelDownload(const std::wstring& target)
{
    // The answers go out after the lock is released.
    bool queued = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_targetsLock);
        const bool hadEntry = static_cast<bool>(m_entry);
        // Once the entry has left the queue no thread starts any more, so the flag reaches a running one.
        DropEntry();
        m_worker.RequestStop();
        if (ThreadRunning()) {
            return;
        }
        queued = hadEntry;
    }
    if (queued) {
        ReportStatus(kStatusCanceled);
        return;
    }
    std::wstring path;
    if (GetLocalPath(path) == kStatusOk) {
        SendToMovie(target, kCacheLabel,
                    L"<arg><podcast url=\"" + EscapeXmlText(m_url) + L"\" status=\"OK\" path=\"" + EscapeXmlText(path) +
                        L"\"/></arg>");
    } else {
        SendToMovie(target, kCacheLabel, ShortStatusXml(m_url, L"FileNotFound"));
    }
}

bool CPodcastItem::StopDownload()
{
    // No lock is held while waiting: the thread's own last steps take the item's locks.
    if (HANDLE thread = BeginStopDownload()) {
        ::WaitForSingleObject(thread, fw::StopBound(kStopWaitMs));
    }
    return EndStopDownload();
}

HANDLE CPodcastItem::BeginStopDownload()
{
    std::lock_guard<std::recursive_mutex> guard(m_targetsLock);
    // The entry first: once it has left the queue the worker cannot start a thread for it any more, so the
    // thread handle is the user-interface thread's alone from here on.
    DropEntry();
    if (!m_worker.Started()) {
        return nullptr;
    }
    m_worker.RequestStop();
    return ThreadRunning() ? m_worker.Handle() : nullptr;
}

void CPodcastItem::DropEntry()
{
    if (m_entry) {
        m_entry->Leave();
        m_entry.reset();
    }
}

bool CPodcastItem::EndStopDownload()
{
    std::lock_guard<std::recursive_mutex> guard(m_targetsLock);
    // The wait is over: a thread still running is abandoned (it still uses the item then).
    return m_worker.StopOrAbandon(0);
}

void CPodcastItem::AdoptPendingFile()
{
    std::lock_guard<std::recursive_mutex> guard(m_fileLock);
    m_localPath = m_pendingPath;
    m_pendingPath.clear();
    m_played = 0;
}

int CPodcastItem::GetLocalPath(std::wstring& path)
{
    path.clear();
    std::lock_guard<std::recursive_mutex> guard(m_fileLock);
    if (m_entry) {
        return kStatusDownloading;
    }
    if (!m_pendingPath.empty()) {
        AdoptPendingFile();
    }
    if (!FileExists(m_localPath)) {
        m_localPath.clear();
        m_played = 0;
        return kStatusFileNotFound;
    }
    path = m_localPath;
    return kStatusOk;
}

void CPodcastItem::DeleteLocalFile()
{
    std::lock_guard<std::recursive_mutex> guard(m_fileLock);
    if (!m_localPath.empty()) {
        ::SetFileAttributesW(m_localPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!::DeleteFileW(m_localPath.c_str()) && FileExists(m_localPath)) {
            // In use (being played): deleted when the application exits.
            std::lock_guard<std::mutex> deferred(g_deferredLock);
            DeferredDeleteList().AddTail(m_localPath);
        }
    }
    m_localPath.clear();
    if (!m_pendingPath.empty()) {
        ::DeleteFileW(m_pendingPath.c_str());
        m_pendingPath.clear();
    }
}

void CPodcastItem::SetDownload(int on)
{
    if (on == 1) {
        StartDownload(std::wstring());
    } else {
        DeleteLocalFile();
    }
}

void CPodcastItem::ReportCacheStatus(const std::wstring& target)
{
    std::wstring xml;
    {
        std::lock_guard<std::recursive_mutex> guard(m_fileLock);
        std::wstring path;
        BuildStatusXml(GetLocalPath(path), xml);
    }
    SendToMovie(target, kCacheLabel, xml);
}

void CPodcastItem::ConfirmDeleteAndReport(const std::wstring& target)
{
    // The box runs a message loop; a finished feed may drop this item meanwhile.
    std::weak_ptr<int> life = m_life;
    const std::wstring url = m_url;
    // The host outlives every item: it is kept for the answer of an item that went away meanwhile.
    IModuleHost* host = m_host;
    const bool yes = fw::AfxMessageBox(kDeleteQuestion, MB_YESNO | MB_ICONWARNING) == IDYES;
    if (life.expired()) {
        // The item and its files are gone.
        if (host != nullptr && host->Window() != nullptr) {
            host->CallFlash(target, kCacheLabel, ShortStatusXml(url, L"FileNotFound"));
        }
        return;
    }
    if (yes) {
        DeleteLocalFile();
    }
    ReportCacheStatus(target);
}

void CPodcastItem::ReportPlayedStatus(const std::wstring& target, int mark)
{
    bool played = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_fileLock);
        if (mark == 1) {
            m_played = 1;
        } else if (!FileExists(m_localPath)) {
            m_played = 0;
        }
        played = m_played == 1;
    }
    SendToMovie(target, kStatusLabel, ShortStatusXml(m_url, played ? L"Played" : L"NotYet"));
}

void CPodcastItem::BuildStatusXml(int code, std::wstring& xml)
{
    switch (code) {
    case kStatusOk: {
        std::lock_guard<std::recursive_mutex> guard(m_fileLock);
        xml = L"<arg><podcast url=\"" + EscapeXmlText(m_url) + L"\" status=\"OK\" path=\"" +
              EscapeXmlText(m_localPath) + L"\"/></arg>";
        break;
    }
    case kStatusDownloading: {
        wchar_t lengths[64];
        std::swprintf(lengths, sizeof(lengths) / sizeof(lengths[0]), L"currentLength=\"%d\" totalLength=\"%d\"",
                      static_cast<int>(m_currentLength.load()), static_cast<int>(m_totalLength.load()));
        xml = L"<arg><podcast url=\"" + EscapeXmlText(m_url) + L"\" status=\"Downloading\" " + lengths + L"/></arg>";
        break;
    }
    case kStatusFileNotFound:
        xml = ShortStatusXml(m_url, L"FileNotFound");
        break;
    case kStatusDisconnected:
        xml = ShortStatusXml(m_url, L"Disconnected");
        break;
    case kStatusCanceled:
        xml = ShortStatusXml(m_url, L"Canceled");
        break;
    default:
        xml = ShortStatusXml(m_url, L"Failed");
        break;
    }
}

void CPodcastItem::UpdateHostIndex()
{
    m_hostIndex = -1;
    wchar_t host[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
    URL_COMPONENTSW parts = {sizeof(parts)};
    parts.lpszHostName = host;
    parts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH + 1;
    if (m_url.empty() || !::InternetCrackUrlW(m_url.c_str(), 0, 0, &parts)) {
        return;
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return;
    }
    const std::wstring name(host, parts.dwHostNameLength);
    std::lock_guard<std::mutex> guard(g_hostLock);
    for (size_t i = 0; i < g_hosts.size(); ++i) {
        if (g_hosts[i] == name) {
            m_hostIndex = static_cast<int>(i);
            return;
        }
    }
    g_hosts.push_back(name);
    m_hostIndex = static_cast<int>(g_hosts.size() - 1);
}

bool CPodcastItem::LoadFromElement(IXMLDOMElement* element, const std::wstring& podcastFolder)
{
    std::wstring value;
    if (GetXmlAttribute(element, L"url", value)) {
        m_url = value;
    }
    if (GetXmlAttribute(element, L"type", value)) {
        m_type = value;
    }
    // Read first, then taken over under the lock: no COM call while a download thread may wait for it.
    std::wstring localPath;
    const bool hasPath = GetXmlAttribute(element, L"localPath", localPath);
    const LONG played = GetXmlAttribute(element, L"played", value) && value == L"true" ? 1 : 0;
    if (hasPath) {
        // The list names files of the podcast folder only; anything else is not ours to play or delete.
        localPath = PathInsideFolder(localPath, podcastFolder);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_fileLock);
        if (hasPath) {
            m_localPath = localPath;
        }
        m_played = played;
    }
    UpdateHostIndex();
    return true;
}

bool CPodcastItem::SaveToElement(IXMLDOMElement* parent)
{
    StopDownload();
    // The file fields are copied out; the document is written with no lock held.
    std::wstring localPath;
    LONG played = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_fileLock);
        if (!m_pendingPath.empty()) {
            AdoptPendingFile();
        }
        localPath = m_localPath;
        played = m_played;
    }
    fw::ComPtr<IXMLDOMDocument> doc;
    fw::ScopedBstr name(L"podcastItem");
    fw::ComPtr<IXMLDOMElement> element;
    fw::ComPtr<IXMLDOMNode> appended;
    if (parent && parent->get_ownerDocument(doc.Put()) == S_OK && doc && name.Get() &&
        SUCCEEDED(AppendText(doc.Get(), parent, L"\t")) && SUCCEEDED(doc->createElement(name.Get(), element.Put())) &&
        SUCCEEDED(SetXmlAttribute(element.Get(), L"url", m_url)) &&
        SUCCEEDED(SetXmlAttribute(element.Get(), L"type", m_type)) &&
        SUCCEEDED(SetXmlAttribute(element.Get(), L"localPath", localPath)) &&
        SUCCEEDED(SetXmlAttribute(element.Get(), L"played", played == 1 ? L"true" : L"false")) &&
        SUCCEEDED(parent->appendChild(element.Get(), appended.Put()))) {
        // Only the list file's layout: the item is in.
        (void)AppendText(doc.Get(), parent, L"\r\n");
    }
    // A kept file loses its archive-only mark, so the start-up clean-up leaves it alone.
    if (!localPath.empty()) {
        ::SetFileAttributesW(localPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    return true;
}

std::unique_ptr<CPodcastItem> CPodcastItem::CreateFromElement(IXMLDOMElement* podcast)
{
    std::wstring url;
    std::wstring type;
    (void)GetXmlAttribute(podcast, L"url", url);
    if (!GetXmlAttribute(podcast, L"type", type)) {
        return nullptr;
    }
    return std::make_unique<CPodcastItem>(url, type);
}
