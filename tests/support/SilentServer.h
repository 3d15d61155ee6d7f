/*
 * Opens a TCP socket that listens on the loopback address and builds URLs that lead to it. The
 * system completes connections into the listen backlog, but no code accepts them or replies, so a
 * client's request stays pending. Check Ok() before using Url().
 */
#pragma once
// A loopback server that takes connections and never answers, for time-out and stop tests.
#include <winsock2.h>
#include <windows.h>

#include <string>

namespace ts {

// It listens but never accepts.
class SilentServer {
public:
    SilentServer()
    {
        WSADATA wsa;
        m_started = ::WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        // The port is bound as 0, so the system picks a free one and getsockname reads it back.
        // m_port stays 0 if a step fails.
        if (m_socket != INVALID_SOCKET && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(m_socket, 8) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~SilentServer()
    {
        if (m_socket != INVALID_SOCKET) {
            ::closesocket(m_socket);
        }
        // WSACleanup must pair with a successful WSAStartup.
        if (m_started) {
            ::WSACleanup();
        }
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::wstring Url(const std::wstring& path) const { return L"http://127.0.0.1:" + std::to_wstring(m_port) + path; }
    std::wstring Url(const std::string& path) const { return Url(std::wstring(path.begin(), path.end())); }
    bool Ok() const { return m_port != 0; }

private:
    bool m_started = false;
    SOCKET m_socket = INVALID_SOCKET;
    USHORT m_port = 0;
};

} // namespace ts
