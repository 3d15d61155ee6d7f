#pragma once
// The host slot a fetch holds from its first connection until it closes its session.
#include <windows.h>

#include <string>

#include "framework/StopFlag.h"

class CConn;

class CConnectionLimiter {
public:
    explicit CConnectionLimiter(LONG connectionId);
    ~CConnectionLimiter();
    CConnectionLimiter(const CConnectionLimiter&) = delete;
    CConnectionLimiter& operator=(const CConnectionLimiter&) = delete;

    // Takes a slot of the host (see CConn::Take); true when it is held. A raised stop flag leaves nothing held.
    bool Acquire(const std::wstring& host, DWORD scheme, const StopFlag* stop, bool priority);
    // Gives a held slot back; nothing when none is held.
    void Release();

    bool Holds() const { return m_conn != nullptr; }
    LONG ConnectionId() const { return m_connectionId; }

private:
    CConn* m_conn = nullptr;
    LONG m_connectionId;
};
