/*
 * Ties a host slot to the lifetime of an object: Acquire takes it, and Release or the destructor
 * gives it back.
 */
#include "modules/http/ConnectionLimiter.h"

#include "modules/http/Conn.h"

CConnectionLimiter::CConnectionLimiter(LONG connectionId) : m_connectionId(connectionId) {}

CConnectionLimiter::~CConnectionLimiter()
{
    Release();
}

bool CConnectionLimiter::Acquire(const std::wstring& host, DWORD scheme, const StopFlag* stop, bool priority)
{
    CConn* conn = CConn::FindOrAdd(host, scheme);
    if (!conn->Take(stop, priority)) {
        return false;
    }
    m_conn = conn;
    return true;
}

void CConnectionLimiter::Release()
{
    if (m_conn != nullptr) {
        m_conn->Give();
        // Cleared so that the destructor does not give the slot back twice.
        m_conn = nullptr;
    }
}
