#pragma once
// One window timer: the window, id and interval it runs with, and whether it runs.
#include <windows.h>

class CWindowTimer {
public:
    CWindowTimer() = default;
    ~CWindowTimer() { Stop(); }
    CWindowTimer(const CWindowTimer&) = delete;
    CWindowTimer& operator=(const CWindowTimer&) = delete;

    // Stops a running timer, then keeps the window, id and interval for the next Start.
    void Set(HWND window, UINT_PTR id, UINT interval);
    // False when the window does not exist; true when the timer already runs or was set now.
    bool Start();
    // False when the timer does not run.
    bool Stop();
    bool IsRunning() const { return m_timer != 0; }

private:
    HWND m_window = nullptr;
    UINT m_interval = 0;
    UINT_PTR m_id = 0;
    UINT_PTR m_timer = 0;
};
