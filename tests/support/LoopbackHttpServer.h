#pragma once
// A small HTTP/1.1 server inside the test process, on 127.0.0.1 and 127.0.0.2 (two hosts as far as a
// client can tell), each on a free port. Answers are scripted per path; every request is recorded and
// connections are counted per host. One request per connection ("Connection: close"), so connection
// counts are request counts. Every wait in it is bounded; the destructor ends all of them.
#include <winsock2.h>

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ts {

struct HttpAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Without Content-Length the body ends with the connection.
    bool contentLength = true;
    DWORD delayMs = 0;
    // Wait for ReleaseHeld before answering at all ...
    bool hold = false;
    // ... or send the headers and this many body bytes, then wait for ReleaseHeld before the rest.
    size_t holdAfterBytes = std::string::npos;
    // Send the body in pieces of this many bytes, one every trickleMs: a slow server that never stalls.
    size_t trickleBytes = 0;
    DWORD trickleMs = 0;
    // Announce the whole body, send this many bytes of it, then reset the connection.
    size_t cutAfterBytes = std::string::npos;
    // "user:password": answered with 401 and a Basic challenge unless the request carries exactly these.
    std::string requireBasic;
    // Answered 304 (the headers, no body) when the request's If-None-Match names this answer's ETag header.
    bool conditional = false;

    static HttpAnswer Ok(const std::string& body);
    static HttpAnswer Status(int status);
    static HttpAnswer Challenge(const std::string& realm = "daytide");
    static HttpAnswer Redirect(const std::wstring& location, int status = 302);
};

struct HttpRequestRecord {
    int host = 0; // 0: 127.0.0.1, 1: 127.0.0.2
    std::string method;
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> headers; // names in lower case
    std::string Header(const std::string& lowerName) const;
};

class LoopbackHttpServer {
public:
    static constexpr int kHostCount = 2;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // False when the sockets could not be set up.
    bool Ok() const { return m_ok; }

    // The n-th request to the path (query ignored) gets answers[n], the last one repeating. Unknown paths: 404.
    void SetRoute(const std::string& path, std::vector<HttpAnswer> answers);
    void SetRoute(const std::string& path, const HttpAnswer& answer)
    {
        SetRoute(path, std::vector<HttpAnswer>{answer});
    }

    std::wstring HostName(int host) const;
    USHORT Port(int host) const { return m_ports[host]; }
    // "http://127.0.0.x:port" + pathAndQuery.
    std::wstring Url(int host, const std::string& pathAndQuery) const;

    // Lets every held answer go on, now and from then on.
    void ReleaseHeld();

    std::vector<HttpRequestRecord> Requests() const;
    std::vector<HttpRequestRecord> RequestsTo(const std::string& path) const;
    // Connections accepted on the host, open now, and the most open at once.
    int Connections(int host) const;
    int OpenConnections(int host) const;
    int MaxOpenConnections(int host) const;

    static std::string BasicAuthorization(const std::string& userColonPassword);

private:
    struct HostCounts {
        int accepted = 0;
        int open = 0;
        int maxOpen = 0;
    };

    void AcceptLoop();
    void Serve(SOCKET client, int host);
    bool ReadRequest(SOCKET client, HttpRequestRecord& record);
    HttpAnswer PickAnswer(const std::string& path);
    bool WaitReleased();
    bool SendAll(SOCKET s, const std::string& data);

    bool m_ok = false;
    bool m_wsaStarted = false;
    SOCKET m_listen[kHostCount] = {INVALID_SOCKET, INVALID_SOCKET};
    USHORT m_ports[kHostCount] = {0, 0};
    HANDLE m_stopEvent = nullptr;
    HANDLE m_releaseEvent = nullptr;
    std::thread m_acceptThread;

    mutable std::mutex m_lock;
    std::vector<std::thread> m_clientThreads;
    std::vector<SOCKET> m_clients;
    std::map<std::string, std::vector<HttpAnswer>> m_routes;
    std::map<std::string, size_t> m_routeHits;
    std::vector<HttpRequestRecord> m_requests;
    HostCounts m_counts[kHostCount];
};

} // namespace ts
