/*
 * One accept thread polls both listening sockets and starts a serving thread for each connection,
 * which reads one request, records it, picks the scripted answer, sends it and closes the socket.
 * m_lock guards what these threads share with the test: routes, hit counts, recorded requests,
 * client sockets and connection counts. Two events steer the waits: the release event lets held
 * answers go on, and the stop event ends delays and holds early. Teardown has a fixed order: stop
 * accepting, unblock the clients, join their threads, and only then close the handles.
 */
#include "LoopbackHttpServer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ts {

namespace {

// Bounds on everything the server waits for, so that a client that misbehaves cannot hang a test.
constexpr DWORD kReceiveTimeoutMs = 10000;
// When this runs out, WaitReleased reports false and the held part of the answer is never sent.
constexpr DWORD kHoldBoundMs = 20000;
// Checked before each receive, so the data can pass the bound by up to one 4096-byte buffer.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr DWORD kAcceptStepMs = 50;

// The index is the host number used throughout the class, in m_listen, m_ports and m_counts too.
const char* const kHostAddresses[LoopbackHttpServer::kHostCount] = {"127.0.0.1", "127.0.0.2"};

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

std::string Lower(std::string s)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return {};
    }
    // The trailing set also holds '\r'.
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Packs three bytes into 24 bits and emits them as four 6-bit indexes: "a:b" becomes "YTpi". One
// or two bytes left over are padded with "==" or "=", so "a" becomes "YQ==".
std::string Base64(const std::string& in)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

} // namespace

HttpAnswer HttpAnswer::Ok(const std::string& body)
{
    HttpAnswer a;
    a.body = body;
    return a;
}

HttpAnswer HttpAnswer::Status(int status)
{
    HttpAnswer a;
    a.status = status;
    // The reason phrase doubles as the body, so a 404 carries "Not Found".
    a.body = ReasonPhrase(status);
    return a;
}

HttpAnswer HttpAnswer::Challenge(const std::string& realm)
{
    HttpAnswer a = Status(401);
    a.headers.push_back({"WWW-Authenticate", "Basic realm=\"" + realm + "\""});
    return a;
}

HttpAnswer HttpAnswer::Redirect(const std::wstring& location, int status)
{
    HttpAnswer a = Status(status);
    // Narrows character by character, which keeps an ASCII URL intact.
    std::string narrow(location.begin(), location.end());
    a.headers.push_back({"Location", narrow});
    return a;
}

std::string HttpRequestRecord::Header(const std::string& lowerName) const
{
    // The lookup is exact and ReadRequest stores names in lower case, so "Authorization" would
    // find nothing. A missing header and an empty one both give an empty string.
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

std::string LoopbackHttpServer::BasicAuthorization(const std::string& userColonPassword)
{
    return "Basic " + Base64(userColonPassword);
}

// Each early return leaves m_ok false and keeps what was already acquired in the members, where
// the destructor finds and releases it.
LoopbackHttpServer::LoopbackHttpServer()
{
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return;
    }
    m_wsaStarted = true;
    // Both events are manual-reset: once set they stay set, so one signal frees all current
    // waiters and the later ones too.
    m_stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_releaseEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_stopEvent == nullptr || m_releaseEvent == nullptr) {
        return;
    }
    for (int h = 0; h < kHostCount; ++h) {
        SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) {
            return;
        }
        // Stored before bind and listen, so that the destructor closes the socket if either fails.
        m_listen[h] = s;
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        // Port 0 lets the system choose a free port; getsockname below reads back which one it
        // was.
        addr.sin_port = 0;
        addr.sin_addr.s_addr = ::inet_addr(kHostAddresses[h]);
        if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(s, SOMAXCONN) != 0) {
            return;
        }
        int len = sizeof(addr);
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        m_ports[h] = ntohs(addr.sin_port);
    }
    m_ok = true;
    // Started last, because the loop reads the sockets and the stop event without a lock.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    if (m_stopEvent != nullptr) {
        ::SetEvent(m_stopEvent);
    }
    // The accept thread goes first: after this join nothing can add another client or serving
    // thread.
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Unblocks every receive; the serving threads close their own sockets.
        for (SOCKET c : m_clients) {
            ::shutdown(c, SD_BOTH);
        }
        // The threads are moved out under the lock but joined outside it. Serve takes m_lock to
        // finish, so joining while holding it would deadlock.
        threads.swap(m_clientThreads);
    }
    for (auto& t : threads) {
        t.join();
    }
    // Closed only now, since the accept loop selects on these sockets until it ends.
    for (SOCKET& s : m_listen) {
        if (s != INVALID_SOCKET) {
            ::closesocket(s);
            s = INVALID_SOCKET;
        }
    }
    if (m_stopEvent != nullptr) {
        ::CloseHandle(m_stopEvent);
    }
    if (m_releaseEvent != nullptr) {
        ::CloseHandle(m_releaseEvent);
    }
    if (m_wsaStarted) {
        ::WSACleanup();
    }
}

void LoopbackHttpServer::SetRoute(const std::string& path, std::vector<HttpAnswer> answers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_routes[path] = std::move(answers);
    // Setting a route again restarts its script: the next request gets answers[0].
    m_routeHits[path] = 0;
}

std::wstring LoopbackHttpServer::HostName(int host) const
{
    std::string a = kHostAddresses[host];
    return std::wstring(a.begin(), a.end());
}

std::wstring LoopbackHttpServer::Url(int host, const std::string& pathAndQuery) const
{
    wchar_t prefix[64];
    // %ls means a wide string in every wide printf dialect, whereas the meaning of %s differs
    // between them.
    swprintf(prefix, 64, L"http://%ls:%u", HostName(host).c_str(), unsigned(m_ports[host]));
    return prefix + std::wstring(pathAndQuery.begin(), pathAndQuery.end());
}

void LoopbackHttpServer::ReleaseHeld()
{
    ::SetEvent(m_releaseEvent);
}

std::vector<HttpRequestRecord> LoopbackHttpServer::Requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::vector<HttpRequestRecord> LoopbackHttpServer::RequestsTo(const std::string& path) const
{
    std::vector<HttpRequestRecord> out;
    // Requests() returns a copy, so this loop runs without the lock.
    for (const auto& r : Requests()) {
        // Without a '?' find gives npos and substr keeps the whole target; "/a?x=1" is compared as
        // "/a".
        if (r.target.substr(0, r.target.find('?')) == path) {
            out.push_back(r);
        }
    }
    return out;
}

int LoopbackHttpServer::Connections(int host) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_counts[host].accepted;
}

int LoopbackHttpServer::OpenConnections(int host) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_counts[host].open;
}

int LoopbackHttpServer::MaxOpenConnections(int host) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_counts[host].maxOpen;
}

void LoopbackHttpServer::AcceptLoop()
{
    while (::WaitForSingleObject(m_stopEvent, 0) == WAIT_TIMEOUT) {
        // select overwrites the set with the sockets that are ready, so it is rebuilt on each
        // pass.
        fd_set readable;
        FD_ZERO(&readable);
        for (SOCKET s : m_listen) {
            FD_SET(s, &readable);
        }
        // The field is in microseconds: 50 ms becomes 50000. This is also about how long a stop
        // can go unnoticed here.
        timeval step = {0, long(kAcceptStepMs * 1000)};
        // Zero is a timeout and a negative value an error; both go back to check the stop event.
        if (::select(0, &readable, nullptr, nullptr, &step) <= 0) {
            continue;
        }
        for (int h = 0; h < kHostCount; ++h) {
            if (!FD_ISSET(m_listen[h], &readable)) {
                continue;
            }
            SOCKET client = ::accept(m_listen[h], nullptr, nullptr);
            if (client == INVALID_SOCKET) {
                continue;
            }
            DWORD timeout = kReceiveTimeoutMs;
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
            // Held until the thread is stored, so the end of Serve, which needs the same lock,
            // cannot remove the client or lower the count before they are registered. Finished
            // threads stay in the vector until the destructor joins them.
            std::lock_guard<std::mutex> guard(m_lock);
            HostCounts& counts = m_counts[h];
            ++counts.accepted;
            ++counts.open;
            counts.maxOpen = std::max(counts.maxOpen, counts.open);
            m_clients.push_back(client);
            m_clientThreads.emplace_back([this, client, h] { Serve(client, h); });
        }
    }
}

// Fills `record` from one request. False means the client closed, timed out, sent too much header
// or something that is not a request; Serve then neither records nor answers it.
bool LoopbackHttpServer::ReadRequest(SOCKET client, HttpRequestRecord& record)
{
    std::string data;
    size_t end;
    // The header may arrive in several pieces, so the search is repeated over all the data after
    // each receive.
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxHeaderBytes) {
            return false;
        }
        char buffer[4096];
        int n = ::recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return false;
        }
        data.append(buffer, n);
        // Not HTTP (a TLS handshake, say): no point waiting for a header end.
        if (!std::isalpha(static_cast<unsigned char>(data[0]))) {
            return false;
        }
    }
    size_t lineEnd = data.find("\r\n");
    std::string requestLine = data.substr(0, lineEnd);
    size_t sp1 = requestLine.find(' ');
    size_t sp2 = requestLine.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) {
        return false;
    }
    record.method = requestLine.substr(0, sp1);
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, which gives the six characters
    // "/a?x=1".
    record.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = lineEnd + 2;
    // `end` is where the last header line stops, so the find inside always succeeds. With no
    // headers, pos starts at end + 2 and the loop is skipped.
    while (pos < end) {
        size_t next = data.find("\r\n", pos);
        std::string line = data.substr(pos, next - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            // A repeated header keeps its last value; a line without a colon is ignored.
            record.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
        }
        pos = next + 2;
    }
    // A request body (none expected) is read and dropped.
    size_t have = data.size() - (end + 4);
    // Without the header, atoi of an empty string gives 0 and nothing more is read. Body bytes
    // that came along with the header already count in `have`.
    size_t want = size_t(std::atoi(record.Header("content-length").c_str()));
    while (have < want) {
        char buffer[4096];
        int n = ::recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return false;
        }
        have += size_t(n);
    }
    return true;
}

// Returns a copy, so Serve can alter the answer while the test replaces the route. Requests to
// unknown paths are not counted as hits.
HttpAnswer LoopbackHttpServer::PickAnswer(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_routes.find(path);
    if (it == m_routes.end() || it->second.empty()) {
        return HttpAnswer::Status(404);
    }
    size_t n = m_routeHits[path]++;
    // With two answers, hits 0, 1 and 2 pick indexes 0, 1 and 1.
    return it->second[std::min(n, it->second.size() - 1)];
}

bool LoopbackHttpServer::WaitReleased()
{
    // The release event comes first because the lowest signalled index is reported: if both are
    // set, the answer counts as released. Stop and timeout both give false.
    HANDLE events[2] = {m_releaseEvent, m_stopEvent};
    return ::WaitForMultipleObjects(2, events, FALSE, kHoldBoundMs) == WAIT_OBJECT_0;
}

bool LoopbackHttpServer::SendAll(SOCKET s, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, so the loop goes on from what was accepted.
        int n = ::send(s, data.data() + sent, int(data.size() - sent), 0);
        if (n <= 0) {
            return false;
        }
        sent += size_t(n);
    }
    return true;
}

void LoopbackHttpServer::Serve(SOCKET client, int host)
{
    HttpRequestRecord record;
    record.host = host;
    bool reset = false;
    if (ReadRequest(client, record)) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Recorded before any delay or hold, so a test can see a request whose answer is still
            // held back.
            m_requests.push_back(record);
        }
        HttpAnswer answer = PickAnswer(record.target.substr(0, record.target.find('?')));
        if (!answer.requireBasic.empty() && record.Header("authorization") != BasicAuthorization(answer.requireBasic)) {
            // Replaces the whole answer, including its delay, hold and cut settings. The refused
            // request has still used up one step of the route's script.
            answer = HttpAnswer::Challenge();
        }
        if (answer.conditional) {
            for (const auto& h : answer.headers) {
                if (h.first == "ETag" && h.second == record.Header("if-none-match")) {
                    answer.status = 304;
                    // With an empty body the cut and hold branches below cannot apply, since no
                    // offset is less than 0.
                    answer.body.clear();
                }
            }
        }
        bool go = true;
        if (answer.delayMs != 0) {
            // Waiting on the stop event instead of sleeping lets the destructor end the delay; a
            // timeout means that it ran in full.
            go = ::WaitForSingleObject(m_stopEvent, answer.delayMs) == WAIT_TIMEOUT;
        }
        if (go && answer.hold) {
            go = WaitReleased();
        }
        // If the wait was cut short or the hold ran out, the connection closes without any
        // response.
        if (go) {
            char statusLine[64];
            snprintf(statusLine, sizeof(statusLine), "HTTP/1.1 %d %s\r\n", answer.status, ReasonPhrase(answer.status));
            std::string head = statusLine;
            for (const auto& h : answer.headers) {
                head += h.first + ": " + h.second + "\r\n";
            }
            if (answer.contentLength) {
                // The full body size is announced even when only part of it will be sent, so a
                // client can tell that a cut body is incomplete.
                head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
            }
            head += "Connection: close\r\n\r\n";
            // The modes exclude each other: a cut wins over a hold, and a hold over a trickle. The
            // default npos is never less than the body size, which leaves a mode off.
            if (answer.cutAfterBytes < answer.body.size()) {
                SendAll(client, head + answer.body.substr(0, answer.cutAfterBytes));
                // A moment for the client to be reading, then an abortive close: a reset, not an end.
                ::WaitForSingleObject(m_stopEvent, 300);
                // Lingering on with zero seconds makes closesocket discard the connection with a
                // reset.
                linger abort = {1, 0};
                ::setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof(abort));
                reset = true;
            } else if (answer.holdAfterBytes < answer.body.size()) {
                go = SendAll(client, head + answer.body.substr(0, answer.holdAfterBytes)) && WaitReleased() &&
                     SendAll(client, answer.body.substr(answer.holdAfterBytes));
            } else if (answer.trickleBytes != 0) {
                go = SendAll(client, head);
                // A 10-byte body with trickleBytes 4 goes out as 4, 4 and 2 bytes, as substr
                // clamps the last piece. The wait also comes before the first piece.
                for (size_t sent = 0; go && sent < answer.body.size(); sent += answer.trickleBytes) {
                    go = ::WaitForSingleObject(m_stopEvent, answer.trickleMs) == WAIT_TIMEOUT &&
                         SendAll(client, answer.body.substr(sent, answer.trickleBytes));
                }
            } else {
                SendAll(client, head + answer.body);
            }
        }
    }
    // Skipped for a reset, because shutdown would first signal an orderly end to the client.
    if (!reset) {
        ::shutdown(client, SD_SEND);
    }
    // Removing the socket and closing it happen under one lock. Otherwise the destructor could
    // call shutdown on a handle that is already closed, and perhaps reused.
    std::lock_guard<std::mutex> guard(m_lock);
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
    ::closesocket(client);
    --m_counts[host].open;
}

} // namespace ts
