#pragma once
// One host's share of the process-wide connection slots.
#include <windows.h>

#include "framework/Handles.h"
#include "framework/StopFlag.h"

#include <atomic>
#include <mutex>
#include <string>

class CConn {
public:
    // Simultaneous fetches allowed to one host across the process.
    static constexpr LONG kHostLimit = 4;

    CConn(const std::wstring& host, DWORD scheme);
    CConn(const CConn&) = delete;
    CConn& operator=(const CConn&) = delete;

    // The record of host and scheme (HTTPS counts as HTTP), created on first use and kept until the
    // process ends. Hosts compare exactly, case included.
    static CConn* FindOrAdd(const std::wstring& host, DWORD scheme);

    // Takes a slot, waiting in 500 ms steps while the host is full; false, with nothing taken, once the
    // stop flag is raised. With priority the slot is taken at once, even past the limit.
    bool Take(const StopFlag* stop, bool priority);
    void Give();

    const std::wstring& Host() const { return m_host; }
    DWORD Scheme() const { return m_scheme; }
    LONG Count();
    // How many wait steps of Take ended with the host still full: a test's sign that a waiter was held.
    LONG FullSteps() const { return m_fullSteps.load(); }

private:
    std::mutex m_lock;
    LONG m_count = 0;
    std::atomic<LONG> m_fullSteps{0};
    fw::UniqueHandle m_freeEvent; // signalled while m_count is below the limit
    DWORD m_scheme;
    std::wstring m_host;
};
