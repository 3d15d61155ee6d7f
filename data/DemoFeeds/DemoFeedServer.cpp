// The demonstration's feed server: tools/run.sh starts it beside the board, so that the demo movie's channels
// have something to show. It answers on 127.0.0.1 only, one request at a time, with the sample feeds that lie
// beside it, a site icon, a short enclosure and the holiday feed (behind basic authentication with the demo's
// own credentials, which the demo staging writes into the demo prefix); every other path is 404. It is no
// part of the product.
// Port 0 takes any free port; the first line printed names the one it listens on, and the feeds it serves name
// that one in their links.
//   DemoFeedServer.exe [port [seconds]]    (port 18630; seconds 0: until it is ended)
#include "tests/support/IcoFile.h"
#include "framework/TickCount.h"

#include <winsock2.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr USHORT kDefaultPort = 18630;
// The address the sample feeds are written with.
const char kWrittenHost[] = "127.0.0.1:18630";
constexpr DWORD kAcceptStepMs = 500;
constexpr DWORD kReceiveTimeoutMs = 5000;
constexpr size_t kMaxRequestBytes = 8192;

struct Route {
    const char* path;
    const wchar_t* file; // beside the program; null: made here
    const char* type;
    bool login = false; // basic authentication with kDemoAuthorization
};

// "Basic " and base64 of "daytide-demo:tide-demo-2026", the demo prefix's holiday service login.
const char kDemoAuthorization[] = "Basic ZGF5dGlkZS1kZW1vOnRpZGUtZGVtby0yMDI2";

const Route kRoutes[] = {
    {"/news/rss.xml", L"news.xml", "application/rss+xml"},
    {"/garden/feed.rdf", L"garden.rdf", "application/rdf+xml"},
    {"/sky/atom.xml", L"sky.xml", "application/atom+xml"},
    {"/tides/rss.xml", L"tides.xml", "application/rss+xml"},
    {"/news/favicon.ico", nullptr, "image/x-icon"},
    {"/garden/favicon.ico", nullptr, "image/x-icon"},
    {"/sky/favicon.ico", nullptr, "image/x-icon"},
    {"/tides/favicon.ico", nullptr, "image/x-icon"},
    {"/news/tides.mp3", nullptr, "audio/mpeg"},
    {"/ics/daytide-demo/ja_JP/holidays.ics", L"holidays.ics", "text/calendar", true},
};

// The value of the request's header `name` (matched ignoring case), or empty.
std::string Header(const std::string& request, const std::string& name)
{
    for (size_t at = request.find("\r\n"); at != std::string::npos; at = request.find("\r\n", at + 2)) {
        size_t colon = request.find(':', at + 2);
        size_t end = request.find("\r\n", at + 2);
        if (colon == std::string::npos || colon > end || colon - (at + 2) != name.size() ||
            ::_strnicmp(request.c_str() + at + 2, name.c_str(), name.size()) != 0) {
            continue;
        }
        size_t value = request.find_first_not_of(' ', colon + 1);
        return value >= end ? std::string() : request.substr(value, end - value);
    }
    return {};
}

// Each demo site's icon: a disc of the site's colour with a white horizon.
std::string SiteIcon(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    const int side = 16;
    std::string bgra;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int dx = 2 * x - (side - 1);
            const int dy = 2 * y - (side - 1);
            const bool inside = dx * dx + dy * dy <= (side - 1) * (side - 1);
            const bool horizon = y == side / 2;
            bgra += std::string{char(horizon ? 0xFF : blue), char(horizon ? 0xFF : green), char(horizon ? 0xFF : red),
                                char(inside ? 0xFF : 0x00)};
        }
    }
    return ts::IcoFile(side, side, bgra);
}

std::string ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    folder.resize(folder.find_last_of(L'\\') + 1);
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

bool ReadBeside(const wchar_t* name, std::string& body)
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring file(path, n);
    file.resize(file.find_last_of(L'\\') + 1);
    file += name;
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    char block[4096];
    DWORD got = 0;
    body.clear();
    while (::ReadFile(h, block, sizeof(block), &got, nullptr) && got > 0) {
        body.append(block, got);
    }
    ::CloseHandle(h);
    return true;
}

bool SendAll(SOCKET s, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        int n = ::send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The sample feeds' links to this server name the port it really listens on.
void NameOwnPort(std::string& content, long port)
{
    const std::string own = "127.0.0.1:" + std::to_string(port);
    const size_t length = sizeof(kWrittenHost) - 1;
    for (size_t at = content.find(kWrittenHost); at != std::string::npos;
         at = content.find(kWrittenHost, at + own.size())) {
        content.replace(at, length, own);
    }
}

void Serve(SOCKET client, long port)
{
    DWORD timeout = kReceiveTimeoutMs;
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    std::string request;
    char block[1024];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
        int n = ::recv(client, block, sizeof(block), 0);
        if (n <= 0) {
            return;
        }
        request.append(block, static_cast<size_t>(n));
    }
    // "GET /path?query HTTP/1.1"
    size_t space = request.find(' ');
    size_t end = space == std::string::npos ? std::string::npos : request.find(' ', space + 1);
    std::string method = request.substr(0, space);
    std::string path = end == std::string::npos ? std::string() : request.substr(space + 1, end - space - 1);
    path = path.substr(0, path.find('?'));

    int status = 404;
    std::string type = "text/plain";
    std::string body = "not found\n";
    std::string extra;
    for (const Route& route : kRoutes) {
        if ((method != "GET" && method != "HEAD") || path != route.path) {
            continue;
        }
        if (route.login && Header(request, "Authorization") != kDemoAuthorization) {
            status = 401;
            body = "login required\n";
            extra = "WWW-Authenticate: Basic realm=\"daytide-demo\"\r\n";
            break;
        }
        std::string content;
        bool found = true;
        if (route.file) {
            found = ReadBeside(route.file, content);
            NameOwnPort(content, port);
        } else if (path == "/news/favicon.ico") {
            content = SiteIcon(0x10, 0x70, 0xC0);
        } else if (path == "/garden/favicon.ico") {
            content = SiteIcon(0x30, 0xA0, 0x40);
        } else if (path == "/sky/favicon.ico") {
            content = SiteIcon(0x40, 0x30, 0x90);
        } else if (path == "/tides/favicon.ico") {
            content = SiteIcon(0x20, 0x90, 0xA0);
        } else {
            content.assign(2048, '\0');
        }
        if (found) {
            status = 200;
            type = route.type;
            body = content;
            // A fixed date, so that the holiday download's Last-Modified check has one to keep.
            extra = route.login ? "Last-Modified: Tue, 01 Dec 2026 00:00:00 GMT\r\n" : "";
        }
        break;
    }
    std::string head = status == 200   ? "HTTP/1.1 200 OK\r\n"
                       : status == 401 ? "HTTP/1.1 401 Unauthorized\r\n"
                                       : "HTTP/1.1 404 Not Found\r\n";
    head += extra + "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n";
    std::printf("%d %s %s\n", status, method.c_str(), path.c_str());
    std::fflush(stdout);
    SendAll(client, method == "HEAD" ? head : head + body);
    ::shutdown(client, SD_SEND);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    long port = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : kDefaultPort;
    const long seconds = argc > 2 ? std::wcstol(argv[2], nullptr, 10) : 0;
    if (port < 0 || port > 65535 || seconds < 0) {
        std::fprintf(stderr, "usage: DemoFeedServer.exe [port [seconds]]\n");
        return 2;
    }
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        return 1;
    }
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<USHORT>(port));
    if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 16) != 0) {
        std::fprintf(stderr, "demo feed server: port %ld on 127.0.0.1 is not free\n", port);
        ::WSACleanup();
        return 1;
    }
    int named = sizeof(address);
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &named) == 0) {
        port = ntohs(address.sin_port);
    }
    std::printf("demo feeds on http://127.0.0.1:%ld/ from %s\n", port, ProgramFolder().c_str());
    std::fflush(stdout);
    const ULONGLONG deadline = seconds > 0 ? fw::TickCount64() + ULONGLONG(seconds) * 1000 : 0;
    while (deadline == 0 || fw::TickCount64() < deadline) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        timeval step = {0, long(kAcceptStepMs * 1000)};
        if (::select(0, &readable, nullptr, nullptr, &step) <= 0) {
            continue;
        }
        SOCKET client = ::accept(listener, nullptr, nullptr);
        if (client != INVALID_SOCKET) {
            Serve(client, port);
            ::closesocket(client);
        }
    }
    ::closesocket(listener);
    ::WSACleanup();
    return 0;
}
