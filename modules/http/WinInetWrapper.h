#pragma once
// One worker's fetches over asynchronous WinINet, one resource at a time. Every wait is cut into
// one-second steps so that the caller's stop flag ends a fetch within about a second. Redirects are followed
// here, at most kMaxRedirects of them, and the body is read from the connection in large blocks whatever
// the size the caller reads, or in what has arrived when the server is slower than the reader. Before its first
// connection a wrapper takes a slot of the URL's host from the connection limiter and keeps it until it
// closes its session.
#include <windows.h>

#include <wininet.h>

#include "framework/Handles.h"
#include "modules/http/ConnectionLimiter.h"
#include "framework/StopFlag.h"

#include <memory>
#include <string>

class CWinInetWrapper {
public:
    // Results of OpenURL.
    enum : int {
        kOpenOk = 0,          // status 200; read the body with Read
        kOpenOffline = 1,     // console disconnected, no modem or LAN connection, or failed while not connected
        kOpenFailed = 2,      // failed while connected: any status but 200 after the one 401 re-send, or an error
        kOpenBadUrl = 3,      // "file:", not canonical or crackable, no host, not HTTP/HTTPS/FTP; or no session
        kOpenCancelled = 4,   // the stop flag was raised
        kOpenNotModified = 5, // 304 to a request that carried the validators of SetValidators
    };

    // Redirects followed for one OpenURL; a longer chain (a loop) fails.
    static constexpr int kMaxRedirects = 5;
    // The most one read from the connection asks for; the callers' smaller reads are served from it.
    static constexpr DWORD kReadAheadBytes = 65536;

    // The connection id goes to the host slot; callers pass -1.
    explicit CWinInetWrapper(LONG connectionId);
    ~CWinInetWrapper();
    CWinInetWrapper(const CWinInetWrapper&) = delete;
    CWinInetWrapper& operator=(const CWinInetWrapper&) = delete;

    // Sent when the server answers 401, and only to the host the URL names; set before OpenURL.
    void SetUserName(const std::wstring& userName) { m_userName = userName; }
    void SetPassword(const std::wstring& password) { m_password = password; }
    // With priority the host slot is taken at once, even when the host is full.
    void SetPriority(bool priority) { m_priority = priority; }
    // What the request flags ask of WinINet's cache and Wine leaves out: the next OpenURL asks whether the
    // resource changed since the answer these validators came from (ETag and Last-Modified as the server sent
    // them, either may be empty). Used for that open only, not after a redirect.
    void SetValidators(const std::wstring& etag, const std::wstring& lastModified);

    int OpenURL(const std::wstring& url, const StopFlag* stop, bool allowCacheWrite);
    // Bytes read, 0 at the end of the data, -1 on an error or a raised stop flag.
    int Read(void* buffer, DWORD size, const StopFlag* stop);

    // True when the URL is usable; fills host, path, extra, scheme and port.
    bool CrackURL(const std::wstring& url);
    void CloseRequest();
    // Closes the request and the session; gives the host slot back.
    void CloseAll();

    // Of the last response with status 200: Last-Modified (wYear 0xFFFF when missing) and
    // Content-Length (-1 when missing).
    const SYSTEMTIME& LastModified() const { return m_lastModified; }
    LONG ContentLength() const { return m_contentLength; }
    // Of the last response with status 200: its Content-Type header, empty when missing.
    const std::wstring& ContentType() const { return m_contentType; }
    // Of the last response with status 200: its ETag and Last-Modified headers as text, empty when missing.
    const std::wstring& ETag() const { return m_etag; }
    const std::wstring& LastModifiedText() const { return m_lastModifiedText; }

    const std::wstring& Host() const { return m_host; }
    const std::wstring& Path() const { return m_path; }
    const std::wstring& Extra() const { return m_extra; }
    DWORD Scheme() const { return m_scheme; }
    INTERNET_PORT Port() const { return m_port; }

private:
    struct ReadBlock;
    struct LiveList;
    static LiveList& Live();

    // 1: go on (answer taken, or request closed); 0: credentials set, send again; 2: redirected to
    // m_redirectUrl (the request closed).
    int CheckResponse();
    // The absolute URL a redirect's Location names, when it is HTTP or HTTPS; empty otherwise.
    std::wstring RedirectTarget(HINTERNET request) const;
    // Whether the system reports a connection, asked only for the wrapper's first open (`again`: ask anew, as
    // after a failure) and kept for the later ones.
    bool Connected(bool again);
    bool HasCredentials() const { return !m_userName.empty() || !m_password.empty(); }
    bool RequestOnOwnHost(HINTERNET request) const;
    bool AddBasicAuthorization(HINTERNET request) const;
    static void OnRedirect(HINTERNET request, DWORD_PTR context, const wchar_t* newUrl);
    void StartOpen(const std::wstring& url, DWORD flags, const std::wstring& headers = std::wstring());
    void StartResend();
    void CompleteNow(DWORD error);
    // Why the request to `url` ended without an answer to read: the status, or WinINet's error.
    void TraceFailure(const std::wstring& url) const;
    HINTERNET RequestHandle() const;
    DWORD AsyncError() const;
    void AbandonRead(HINTERNET request);
    // Waits until bytes of the body have arrived (`available` > 0) or it has ended (0); `waitedMs` is how
    // long that took, or -1 when they were there at once. False on an error or a raised stop flag.
    bool WaitForData(HINTERNET request, DWORD& available, DWORD& waitedMs, const StopFlag* stop);
    void SetPending(int pending);
    // Hands out bytes read ahead; 0 when the block read was empty (the end of the data).
    int TakeAhead(void* buffer, DWORD size);
    static void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                        DWORD infoLength);
    static void OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength);

    // Identifies this wrapper to the status callback; never reused, unlike an address.
    DWORD_PTR m_context;
    HINTERNET m_session = nullptr;
    HINTERNET m_request = nullptr; // written by the status callback under the live-wrapper lock
    fw::UniqueHandle m_completion;
    std::wstring m_userName;
    std::wstring m_password;
    SYSTEMTIME m_lastModified = {};
    LONG m_contentLength = -1;
    std::wstring m_contentType;
    std::wstring m_etag;
    std::wstring m_lastModifiedText;
    // The conditional headers for the next open, and whether the request in progress carries them.
    std::wstring m_conditional;
    bool m_conditionalSent = false;
    bool m_notModified = false;
    // The URL being fetched now (after the redirects so far) and where the last answer sent us.
    std::wstring m_currentUrl;
    std::wstring m_redirectUrl;
    std::wstring m_host;
    std::wstring m_path;
    std::wstring m_extra;
    DWORD m_scheme = 0;
    INTERNET_PORT m_port = 0;
    DWORD_PTR m_asyncResult = 0;
    DWORD m_asyncError = 0;
    // The status of the last answer that was not 200; 0 when none came.
    DWORD m_lastStatus = 0;
    CConnectionLimiter m_limiter;
    bool m_priority = false;
    int m_opens = 0;
    bool m_connectedKnown = false;
    bool m_connected = false;
    std::unique_ptr<ReadBlock> m_readBlock;
    // What the next completion answers: its result means another thing for each (under the live-wrapper lock).
    enum : int { kPendingNone, kPendingQuery, kPendingRead };
    int m_pending = kPendingNone;
    DWORD m_asyncAvailable = 0;
    // Bytes of the read block that are read from the connection but not yet handed to the caller.
    DWORD m_aheadPos = 0;
    DWORD m_aheadCount = 0;
    // The server of the request in progress sends a whole block within about a second: read whole blocks.
    bool m_keepsUp = false;
};

namespace testhooks {
// Called first in every WinINet status callback of the process, on WinINet's thread (null: none).
using InternetStatusObserver = void (*)(DWORD status);
void SetInternetStatusObserver(InternetStatusObserver observer);
} // namespace testhooks
