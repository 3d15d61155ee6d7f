// A plain HTTP/1.1 server on 127.0.0.1 for the feed benchmark: it answers GET /<name> with the file of that name
// in its folder (read once, kept in memory), keeps connections alive, and prints its port when it listens.
// Each answer carries an ETag (the body's size and hash) and a Last-Modified; a request that names the same
// ETag in If-None-Match, or without one the same date in If-Modified-Since, is answered 304 without a body.
// It ends when its standard input closes, so that the script that started it never leaves it behind.
//   feed_server <folder>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string g_folder;
std::mutex g_lock;
std::map<std::string, std::string> g_files;

// Names are plain file names of the folder: nothing that could lead out of it.
bool PlainName(const std::string& name)
{
    if (name.empty() || name[0] == '.') {
        return false;
    }
    for (char c : name) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) {
            return false;
        }
    }
    return true;
}

bool Body(const std::string& name, std::string& body)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto found = g_files.find(name);
    if (found == g_files.end()) {
        std::ifstream file(g_folder + "/" + name, std::ios::binary);
        if (!file) {
            return false;
        }
        std::ostringstream bytes;
        bytes << file.rdbuf();
        found = g_files.emplace(name, bytes.str()).first;
    }
    body = found->second;
    return true;
}

constexpr const char kLastModified[] = "Wed, 01 Jan 2025 00:00:00 GMT";

std::string ETagOf(const std::string& body)
{
    unsigned long long hash = 1469598103934665603ULL;
    for (unsigned char c : body) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "\"%zx-%llx\"", body.size(), hash);
    return text;
}

// The value of a request header (the name in lower case), empty when missing.
std::string HeaderValue(const std::string& head, const std::string& name)
{
    size_t start = head.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t colon = line.find(':');
        if (colon == name.size()) {
            std::string key = line.substr(0, colon);
            for (char& c : key) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (key == name) {
                const size_t value = line.find_first_not_of(" \t", colon + 1);
                return value == std::string::npos ? std::string() : line.substr(value);
            }
        }
        start = end;
    }
    return std::string();
}

bool SendAll(int s, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(s, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

void Serve(int client)
{
    std::string pending;
    char buffer[16384];
    for (;;) {
        size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0 || pending.size() > 65536) {
                ::close(client);
                return;
            }
            pending.append(buffer, static_cast<size_t>(n));
        }
        const std::string head = pending.substr(0, end);
        pending.erase(0, end + 4);
        const size_t space = head.find(' ');
        const size_t space2 = head.find(' ', space + 1);
        std::string target = space == std::string::npos ? "" : head.substr(space + 1, space2 - space - 1);
        target = target.substr(0, target.find('?'));
        std::string body;
        std::string answer;
        if (head.compare(0, 4, "GET ") == 0 && target.size() > 1 && PlainName(target.substr(1)) &&
            Body(target.substr(1), body)) {
            const std::string etag = ETagOf(body);
            const std::string match = HeaderValue(head, "if-none-match");
            const bool same = match.empty() ? HeaderValue(head, "if-modified-since") == kLastModified : match == etag;
            const std::string validators =
                "ETag: " + etag + "\r\nLast-Modified: " + std::string(kLastModified) + "\r\n";
            answer = same ? "HTTP/1.1 304 Not Modified\r\n" + validators + "\r\n"
                          : "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n" + validators +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        } else {
            answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        }
        if (!SendAll(client, answer)) {
            ::close(client);
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: feed_server <folder>\n");
        return 2;
    }
    g_folder = argv[1];
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("feed_server");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    std::thread([] {
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        std::_Exit(0);
    }).detach();
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::thread(Serve, client).detach();
    }
}
