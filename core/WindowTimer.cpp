#include "core/WindowTimer.h"

void CWindowTimer::Set(HWND window, UINT_PTR id, UINT interval)
{
    Stop();
    m_window = window;
    m_id = id;
    m_interval = interval;
}

bool CWindowTimer::Start()
{
    if (!::IsWindow(m_window)) {
        return false;
    }
    if (m_timer != 0) {
        return true;
    }
    m_timer = ::SetTimer(m_window, m_id, m_interval, nullptr);
    return m_timer != 0;
}

bool CWindowTimer::Stop()
{
    if (m_timer == 0) {
        return false;
    }
    ::KillTimer(m_window, m_timer);
    m_timer = 0;
    return true;
}
