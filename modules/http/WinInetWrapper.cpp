#include "modules/http/WinInetWrapper.h"

#include "base/Connection.h"
#include "base/ConsoleState.h"
#include "framework/Result.h"
#include "framework/Trace.h"
#include "base/TextCompare.h"

#include <shlwapi.h>
#include <wincrypt.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr const wchar_t* kTraceContext = L"http";

constexpr DWORD kWaitStepMs = 1000;
constexpr DWORD kTimeoutRetryPauseMs = 1000;
// Bytes waiting at a read that show a server that keeps up with its reader.
constexpr DWORD kKeepUpBytes = 4096;
constexpr DWORD kNoWait = DWORD(-1);
// Redirects are ours to follow: WinINet follows a loop for as long as the server keeps it going.
constexpr DWORD kOpenFlags = INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_RESYNCHRONIZE | INTERNET_FLAG_HYPERLINK |
                             INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_AUTO_REDIRECT;
constexpr DWORD kCanonicalChars = 2084;
constexpr size_t kMaxCredentialChars = 80;
constexpr size_t kMaxValidatorChars = 256;
constexpr wchar_t kAgent[] = L"Microsoft Internet Explorer";

std::atomic<DWORD_PTR> g_lastContext{0};
std::atomic<testhooks::InternetStatusObserver> g_statusObserver{nullptr};

bool SameHost(const std::wstring& a, const std::wstring& b)
{
    return EqualsNoCase(a, b);
}

bool IsRedirect(DWORD status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool UrlOnHost(const wchar_t* url, const std::wstring& host, INTERNET_PORT port)
{
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = 1;
    if (!::InternetCrackUrlW(url, 0, 0, &parts) || parts.lpszHostName == nullptr) {
        return false;
    }
    return SameHost(std::wstring(parts.lpszHostName, parts.dwHostNameLength), host) && parts.nPort == port;
}

// A header of the answer as text; empty when missing or longer than a validator may be.
std::wstring HeaderText(HINTERNET request, DWORD query)
{
    wchar_t text[kMaxValidatorChars + 1] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    return ::HttpQueryInfoW(request, query, text, &size, nullptr) ? std::wstring(text) : std::wstring();
}

} // namespace

// Where an asynchronous InternetReadFile or InternetQueryDataAvailable writes. WinINet may still write into it
// after Read gave up on a raised stop flag, so an abandoned block lives on until WinINet reports that request handle
// closed.
struct CWinInetWrapper::ReadBlock {
    std::vector<char> data;
    DWORD count = 0;
    DWORD available = 0;
};

// Every live wrapper by its context, and the abandoned reads by their request handle. Never destroyed:
// WinINet's threads may still call back while the process exits.
struct CWinInetWrapper::LiveList {
    std::mutex lock;
    std::vector<std::pair<DWORD_PTR, CWinInetWrapper*>> wrappers;
    std::vector<std::pair<HINTERNET, std::unique_ptr<ReadBlock>>> abandoned;
};

CWinInetWrapper::LiveList& CWinInetWrapper::Live()
{
    static LiveList* live = new LiveList;
    return *live;
}

CWinInetWrapper::CWinInetWrapper(LONG connectionId)
    : m_context(++g_lastContext), m_completion(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_limiter(connectionId)
{
    LiveList& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    live.wrappers.emplace_back(m_context, this);
}

CWinInetWrapper::~CWinInetWrapper()
{
    // Out of the list first: from then on no callback touches this object or its event.
    {
        LiveList& live = Live();
        std::lock_guard<std::mutex> guard(live.lock);
        auto& w = live.wrappers;
        w.erase(std::remove_if(w.begin(), w.end(), [this](const auto& e) { return e.second == this; }), w.end());
    }
    CloseAll();
}

HINTERNET CWinInetWrapper::RequestHandle() const
{
    std::lock_guard<std::mutex> guard(Live().lock);
    return m_request;
}

DWORD CWinInetWrapper::AsyncError() const
{
    std::lock_guard<std::mutex> guard(Live().lock);
    return m_asyncError;
}

bool CWinInetWrapper::CrackURL(const std::wstring& url)
{
    if (url.compare(0, 5, L"file:") == 0) {
        return false;
    }
    wchar_t canonical[kCanonicalChars];
    DWORD length = kCanonicalChars;
    if (FAILED(::UrlCanonicalizeW(url.c_str(), canonical, &length, URL_ESCAPE_UNSAFE | URL_DONT_SIMPLIFY))) {
        return false;
    }
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!::InternetCrackUrlW(canonical, 0, 0, &parts)) {
        return false;
    }
    std::wstring host(parts.lpszHostName ? parts.lpszHostName : L"", parts.dwHostNameLength);
    {
        // A redirect of an earlier request may be looking at host and port right now.
        std::lock_guard<std::mutex> guard(Live().lock);
        m_host.swap(host);
        m_port = parts.nPort;
    }
    m_path.assign(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
    m_extra.assign(parts.lpszExtraInfo ? parts.lpszExtraInfo : L"", parts.dwExtraInfoLength);
    m_scheme = DWORD(parts.nScheme);
    // Without a host, Wine's InternetOpenUrl never completes: the fetch would wait for its stop flag.
    return (m_scheme == INTERNET_SCHEME_FTP || m_scheme == INTERNET_SCHEME_HTTP || m_scheme == INTERNET_SCHEME_HTTPS) &&
           !m_host.empty();
}

void CWinInetWrapper::CompleteNow(DWORD error)
{
    std::lock_guard<std::mutex> guard(Live().lock);
    m_asyncError = error;
    ::SetEvent(m_completion.get());
}

void CWinInetWrapper::StartOpen(const std::wstring& url, DWORD flags, const std::wstring& headers)
{
    HINTERNET request = ::InternetOpenUrlW(m_session, url.c_str(), headers.empty() ? nullptr : headers.c_str(),
                                           headers.empty() ? 0 : DWORD(headers.size()), flags, m_context);
    if (request != nullptr) {
        // Finished at once: no completion will be reported.
        {
            std::lock_guard<std::mutex> guard(Live().lock);
            m_request = request;
        }
        CompleteNow(0);
    } else if (::GetLastError() != ERROR_IO_PENDING) {
        CompleteNow(::GetLastError());
    }
}

void CWinInetWrapper::StartResend()
{
    // A plain re-send: on Wine a re-send through HttpSendRequestEx without buffers leaves the
    // credentials out.
    if (::HttpSendRequestW(RequestHandle(), nullptr, 0, nullptr, 0)) {
        CompleteNow(0);
    } else if (::GetLastError() != ERROR_IO_PENDING) {
        CompleteNow(::GetLastError());
    }
}

void CWinInetWrapper::SetValidators(const std::wstring& etag, const std::wstring& lastModified)
{
    m_conditional.clear();
    // Header values the server sent once; one that could end the header line is sent as no validator.
    auto add = [this](const wchar_t* name, const std::wstring& value) {
        if (!value.empty() && value.size() <= kMaxValidatorChars &&
            value.find_first_of(L"\r\n") == std::wstring::npos) {
            m_conditional += name;
            m_conditional += value;
            m_conditional += L"\r\n";
        }
    };
    add(L"If-None-Match: ", etag);
    add(L"If-Modified-Since: ", lastModified);
}

bool CWinInetWrapper::Connected(bool again)
{
    // The system's answer costs about 11 ms under Wine: a wrapper asks for its first open, before it and after
    // it failed (then afresh); the feed's site-icon search and every later open go by that answer.
    if (!m_connectedKnown || (again && m_opens <= 1)) {
        m_connected = again ? IsInternetConnectedNow() : IsInternetConnected();
        m_connectedKnown = true;
    }
    return m_connected;
}

int CWinInetWrapper::OpenURL(const std::wstring& url, const StopFlag* stop, bool allowCacheWrite)
{
    ++m_opens;
    // The validators belong to this open only, whatever becomes of it.
    std::wstring conditional;
    conditional.swap(m_conditional);
    if (IsConsoleDisconnected() || !Connected(false)) {
        fw::Trace(kTraceContext, L"offline: " + url + L" not fetched");
        return kOpenOffline;
    }
    if (!CrackURL(url)) {
        fw::Trace(kTraceContext, L"not a URL to fetch: " + url);
        return kOpenBadUrl;
    }
    CloseRequest();
    if (m_session == nullptr) {
        m_session = ::InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
        if (m_session != nullptr) {
            ::InternetSetStatusCallbackW(m_session, StatusCallback);
            m_limiter.Acquire(m_host, m_scheme, stop, m_priority);
            if (StopRaised(stop)) {
                CloseAll();
                return kOpenCancelled;
            }
        }
    }
    if (m_session == nullptr) {
        fw::TraceHr(kTraceContext, L"InternetOpen for " + url, fw::HresultFromLastError());
        return kOpenBadUrl;
    }

    ::ResetEvent(m_completion.get());
    {
        std::lock_guard<std::mutex> guard(Live().lock);
        m_asyncResult = 0;
    }
    m_lastStatus = 0;
    m_currentUrl = url;
    const DWORD authFlags = HasCredentials() ? DWORD(INTERNET_FLAG_NO_AUTH) : 0;
    const DWORD flags = (allowCacheWrite ? kOpenFlags : kOpenFlags | INTERNET_FLAG_NO_CACHE_WRITE) | authFlags;
    m_conditionalSent = !conditional.empty();
    m_notModified = false;
    StartOpen(url, flags, conditional);
    bool resent = false;
    int redirects = 0;
    while (!StopRaised(stop)) {
        if (::WaitForSingleObject(m_completion.get(), kWaitStepMs) != WAIT_OBJECT_0) {
            continue;
        }
        int r = CheckResponse();
        if (r == 1 && AsyncError() == ERROR_INTERNET_TIMEOUT) {
            ::Sleep(kTimeoutRetryPauseMs);
            ::ResetEvent(m_completion.get());
            StartOpen(m_currentUrl, kOpenFlags | authFlags, m_conditionalSent ? conditional : std::wstring());
            continue;
        }
        if (r == 2) {
            if (++redirects > kMaxRedirects) {
                fw::Trace(kTraceContext, url + L": more than " + std::to_wstring(kMaxRedirects) + L" redirects");
                return kOpenFailed;
            }
            // A new request of its own: a challenge there gets its one answer too.
            m_currentUrl = m_redirectUrl;
            m_conditionalSent = false;
            resent = false;
            ::ResetEvent(m_completion.get());
            StartOpen(m_currentUrl, flags);
            continue;
        }
        if (r == 1) {
            if (StopRaised(stop)) {
                return kOpenCancelled;
            }
            if (m_notModified) {
                return kOpenNotModified;
            }
            if (RequestHandle() == nullptr) {
                TraceFailure(url);
                return Connected(true) ? kOpenFailed : kOpenOffline;
            }
            return kOpenOk;
        }
        if (resent) {
            break;
        }
        resent = true;
        ::ResetEvent(m_completion.get());
        StartResend();
    }
    CloseRequest();
    if (StopRaised(stop)) {
        return kOpenCancelled;
    }
    fw::Trace(kTraceContext, url + L": the server asked for credentials again after they were sent");
    return Connected(true) ? kOpenFailed : kOpenOffline;
}

void CWinInetWrapper::TraceFailure(const std::wstring& url) const
{
    if (m_lastStatus != 0) {
        fw::Trace(kTraceContext, url + L": status " + std::to_wstring(m_lastStatus));
        return;
    }
    const DWORD error = AsyncError();
    fw::Trace(kTraceContext, url + L": no answer, WinINet error " + std::to_wstring(error));
}

bool CWinInetWrapper::RequestOnOwnHost(HINTERNET request) const
{
    // WinINet follows redirects by itself; the request may by now be talking to another host.
    wchar_t url[kCanonicalChars];
    DWORD size = sizeof(url);
    if (!::InternetQueryOptionW(request, INTERNET_OPTION_URL, url, &size)) {
        return false;
    }
    return UrlOnHost(url, m_host, m_port);
}

// The answer to the server's challenge, in a header of our own: WinINet's own authentication is off
// for a wrapper with credentials, so that WinINet neither caches them nor sends them anywhere by itself.
bool CWinInetWrapper::AddBasicAuthorization(HINTERNET request) const
{
    std::wstring pair = m_userName + L":" + m_password;
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, pair.c_str(), int(pair.size()), nullptr, 0, nullptr, nullptr);
    std::vector<char> utf8(size_t(bytes) + 1);
    ::WideCharToMultiByte(CP_UTF8, 0, pair.c_str(), int(pair.size()), utf8.data(), bytes, nullptr, nullptr);
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD chars = 0;
    bool ok = false;
    if (::CryptBinaryToStringW(reinterpret_cast<const BYTE*>(utf8.data()), DWORD(bytes), flags, nullptr, &chars)) {
        std::wstring header = L"Authorization: Basic ";
        size_t prefix = header.size();
        header.resize(prefix + chars);
        if (::CryptBinaryToStringW(reinterpret_cast<const BYTE*>(utf8.data()), DWORD(bytes), flags, &header[prefix],
                                   &chars)) {
            header.resize(prefix + chars);
            ok = ::HttpAddRequestHeadersW(request, header.c_str(), DWORD(header.size()),
                                          HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE) != FALSE;
        }
        ::SecureZeroMemory(&header[0], header.size() * sizeof(wchar_t));
    }
    ::SecureZeroMemory(&pair[0], pair.size() * sizeof(wchar_t));
    ::SecureZeroMemory(utf8.data(), utf8.size());
    return ok;
}

int CWinInetWrapper::CheckResponse()
{
    HINTERNET request = RequestHandle();
    if (request == nullptr) {
        return 1;
    }
    DWORD status = 0;
    DWORD size = sizeof(status);
    ::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
    if (status == HTTP_STATUS_DENIED && m_userName.size() < kMaxCredentialChars &&
        m_password.size() < kMaxCredentialChars && RequestOnOwnHost(request)) {
        if (HasCredentials()) {
            if (!AddBasicAuthorization(request)) {
                CloseRequest();
                return 1;
            }
        } else {
            wchar_t empty[] = L"";
            ::InternetSetOptionW(request, INTERNET_OPTION_USERNAME, empty, 1);
            ::InternetSetOptionW(request, INTERNET_OPTION_PASSWORD, empty, 1);
        }
        return 0;
    }
    if (IsRedirect(status)) {
        m_redirectUrl = RedirectTarget(request);
        if (!m_redirectUrl.empty()) {
            CloseRequest();
            return 2;
        }
    }
    if (status == HTTP_STATUS_NOT_MODIFIED && m_conditionalSent) {
        m_notModified = true;
        CloseRequest();
        return 1;
    }
    if (status != HTTP_STATUS_OK) {
        m_lastStatus = status;
        CloseRequest();
        return 1;
    }
    size = sizeof(m_lastModified);
    if (!::HttpQueryInfoW(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &m_lastModified, &size,
                          nullptr)) {
        m_lastModified.wYear = 0xFFFF;
    }
    DWORD length = 0;
    size = sizeof(length);
    if (::HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr)) {
        m_contentLength = LONG(length);
    } else {
        m_contentLength = -1;
    }
    wchar_t type[256] = {};
    size = sizeof(type) - sizeof(wchar_t);
    m_contentType = ::HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE, type, &size, nullptr) ? type : L"";
    m_etag = HeaderText(request, HTTP_QUERY_ETAG);
    m_lastModifiedText = HeaderText(request, HTTP_QUERY_LAST_MODIFIED);
    return 1;
}

std::wstring CWinInetWrapper::RedirectTarget(HINTERNET request) const
{
    wchar_t location[kCanonicalChars] = {};
    DWORD size = sizeof(location) - sizeof(wchar_t);
    if (!::HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location, &size, nullptr)) {
        return {};
    }
    wchar_t combined[kCanonicalChars] = {};
    DWORD length = kCanonicalChars;
    if (!::InternetCombineUrlW(m_currentUrl.c_str(), location, combined, &length, ICU_NO_ENCODE)) {
        return {};
    }
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = 1;
    if (!::InternetCrackUrlW(combined, 0, 0, &parts) || parts.dwHostNameLength == 0 ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
        return {};
    }
    return combined;
}

bool CWinInetWrapper::WaitForData(HINTERNET request, DWORD& available, DWORD& waitedMs, const StopFlag* stop)
{
    available = 0;
    waitedMs = kNoWait;
    if (!m_readBlock) {
        m_readBlock = std::make_unique<ReadBlock>();
    }
    // WinINet may write the count after the query has gone asynchronous: it goes where a read would.
    ReadBlock& block = *m_readBlock;
    block.available = 0;
    ::ResetEvent(m_completion.get());
    SetPending(kPendingQuery);
    if (::InternetQueryDataAvailable(request, &block.available, 0, 0)) {
        SetPending(kPendingNone);
        available = block.available;
        return true;
    }
    if (::GetLastError() != ERROR_IO_PENDING) {
        SetPending(kPendingNone);
        return false;
    }
    // The answer comes when bytes have arrived or the body has ended.
    const DWORD start = ::GetTickCount();
    while (::WaitForSingleObject(m_completion.get(), kWaitStepMs) != WAIT_OBJECT_0) {
        if (StopRaised(stop)) {
            AbandonRead(request);
            return false;
        }
    }
    waitedMs = ::GetTickCount() - start;
    std::lock_guard<std::mutex> guard(Live().lock);
    m_pending = kPendingNone;
    available = m_asyncAvailable;
    return m_asyncError == 0;
}

void CWinInetWrapper::SetPending(int pending)
{
    std::lock_guard<std::mutex> guard(Live().lock);
    m_pending = pending;
}

int CWinInetWrapper::Read(void* buffer, DWORD size, const StopFlag* stop)
{
    HINTERNET request = RequestHandle();
    if (m_session == nullptr || request == nullptr) {
        return -1;
    }
    if (m_aheadPos < m_aheadCount) {
        return TakeAhead(buffer, size);
    }
    // An asynchronous read under Wine completes only when its whole block has arrived or the body has ended,
    // so a slow server would show no progress to the stall guard for a whole block: from such a server only
    // what is here is read. What is here is at most WinINet's own buffer (8 KiB under Wine), and each read
    // costs about as much as a whole block, so from a server that keeps up a whole block is read.
    DWORD available = 0;
    DWORD waitedMs = kNoWait;
    if (!WaitForData(request, available, waitedMs, stop)) {
        return -1;
    }
    if (available == 0) {
        return 0;
    }
    ReadBlock& block = *m_readBlock;
    // Each read from the connection costs about as much as a small one, so read far ahead of the caller.
    const DWORD most = std::max(size, kReadAheadBytes);
    // Bytes that were waiting show a server that keeps up when they are a good part of the buffer; bytes that
    // had to be waited for, when they came at a pace that brings a whole block within about a second.
    m_keepsUp = waitedMs == kNoWait ? available >= kKeepUpBytes
                                    : ULONGLONG(available) * 1000 >= ULONGLONG(kReadAheadBytes) * waitedMs;
    const DWORD ask = m_keepsUp ? most : std::min(available, most);
    block.data.resize(std::max(size, kReadAheadBytes));
    block.count = 0;
    m_aheadPos = 0;
    m_aheadCount = 0;
    ::ResetEvent(m_completion.get());
    SetPending(kPendingRead);
    if (::InternetReadFile(request, block.data.data(), ask, &block.count)) {
        SetPending(kPendingNone);
        m_aheadCount = block.count;
        return TakeAhead(buffer, size);
    }
    if (::GetLastError() != ERROR_IO_PENDING) {
        SetPending(kPendingNone);
        return -1;
    }
    for (;;) {
        if (StopRaised(stop)) {
            AbandonRead(request);
            return -1;
        }
        if (::WaitForSingleObject(m_completion.get(), kWaitStepMs) == WAIT_OBJECT_0) {
            break;
        }
    }
    SetPending(kPendingNone);
    // A read that failed half-way must not look like the end of the data.
    if (AsyncError() != 0) {
        return -1;
    }
    m_aheadCount = block.count;
    return TakeAhead(buffer, size);
}

int CWinInetWrapper::TakeAhead(void* buffer, DWORD size)
{
    const DWORD n = std::min(size, m_aheadCount - m_aheadPos);
    std::copy_n(m_readBlock->data.data() + m_aheadPos, n, static_cast<char*>(buffer));
    m_aheadPos += n;
    return int(n);
}

void CWinInetWrapper::AbandonRead(HINTERNET request)
{
    LiveList& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    live.abandoned.emplace_back(request, std::move(m_readBlock));
    m_aheadPos = 0;
    m_aheadCount = 0;
}

void CWinInetWrapper::CloseRequest()
{
    m_keepsUp = false;
    m_aheadPos = 0;
    m_aheadCount = 0;
    HINTERNET request;
    {
        std::lock_guard<std::mutex> guard(Live().lock);
        request = m_request;
        m_request = nullptr;
        m_pending = kPendingNone;
    }
    if (request != nullptr) {
        ::InternetCloseHandle(request);
    }
}

void CWinInetWrapper::CloseAll()
{
    CloseRequest();
    if (m_session != nullptr) {
        ::InternetCloseHandle(m_session);
        m_session = nullptr;
        m_limiter.Release();
    }
}

void CALLBACK CWinInetWrapper::StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                              DWORD infoLength)
{
    // Called on WinINet's threads: nothing may cross back into them. A completion lost to an exception
    // leaves its fetch to the stop flag and the stall guard.
    try {
        if (auto observer = g_statusObserver.load()) {
            observer(status);
        }
        OnStatus(handle, context, status, info, infoLength);
    } catch (...) {
    }
}

void CWinInetWrapper::OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength)
{
    LiveList& live = Live();
    if (status == INTERNET_STATUS_HANDLE_CLOSING && info != nullptr && infoLength >= sizeof(HINTERNET)) {
        HINTERNET closing = *static_cast<HINTERNET*>(info);
        std::lock_guard<std::mutex> guard(live.lock);
        auto& a = live.abandoned;
        a.erase(std::remove_if(a.begin(), a.end(), [closing](const auto& e) { return e.first == closing; }), a.end());
        return;
    }
    if (status == INTERNET_STATUS_REDIRECT && info != nullptr) {
        OnRedirect(handle, context, static_cast<const wchar_t*>(info));
        return;
    }
    if (status != INTERNET_STATUS_REQUEST_COMPLETE || info == nullptr) {
        return;
    }
    const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
    std::lock_guard<std::mutex> guard(live.lock);
    auto it = std::find_if(live.wrappers.begin(), live.wrappers.end(),
                           [context](const auto& e) { return e.first == context; });
    if (it == live.wrappers.end()) {
        return;
    }
    CWinInetWrapper* wrapper = it->second;
    if (wrapper->m_pending == kPendingQuery) {
        // A query for data that succeeds gives the count of bytes available where an error would stand.
        wrapper->m_asyncError = result->dwResult ? 0 : result->dwError;
        wrapper->m_asyncAvailable = result->dwResult ? result->dwError : 0;
        ::SetEvent(wrapper->m_completion.get());
        return;
    }
    wrapper->m_asyncError = result->dwError;
    // The result of a read is a count, never a request handle.
    if (result->dwError == 0 && wrapper->m_pending != kPendingRead) {
        wrapper->m_asyncResult = result->dwResult;
        if (result->dwResult != 1) {
            wrapper->m_request = reinterpret_cast<HINTERNET>(result->dwResult);
        }
    }
    ::SetEvent(wrapper->m_completion.get());
}

// Called while WinINet follows a redirect, before it sends the request on: credentials added for our
// own host must not travel to another one. When the wrapper has gone, nothing travels.
void CWinInetWrapper::OnRedirect(HINTERNET request, DWORD_PTR context, const wchar_t* newUrl)
{
    bool live = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    {
        LiveList& list = Live();
        std::lock_guard<std::mutex> guard(list.lock);
        auto it = std::find_if(list.wrappers.begin(), list.wrappers.end(),
                               [context](const auto& e) { return e.first == context; });
        if (it != list.wrappers.end()) {
            if (!it->second->HasCredentials()) {
                return;
            }
            live = true;
            host = it->second->m_host;
            port = it->second->m_port;
        }
    }
    if (!live || !UrlOnHost(newUrl, host, port)) {
        ::HttpAddRequestHeadersW(request, L"Authorization:", DWORD(-1), HTTP_ADDREQ_FLAG_REPLACE);
    }
}

namespace testhooks {
void SetInternetStatusObserver(InternetStatusObserver observer)
{
    g_statusObserver = observer;
}
} // namespace testhooks
