#pragma once
// One-shot call-backs that the movie's modules ask for at a given minute (UTC), driven by one window timer of
// the main window that wakes at most a minute apart, so that a change of the system clock is noticed soon.
#include "base/MainWindowTimers.h"

#include <windows.h>
#include <msxml2.h>

#include <functional>
#include <map>
#include <string>

class CFlashManager;

class CModuleTimer {
public:
    static constexpr UINT_PTR kTimerId = apptimer::kModule;
    static constexpr UINT kShortestInterval = 1000;
    static constexpr UINT kLongestInterval = 60000;

    using WindowFn = std::function<HWND()>;
    using CallFn = std::function<void(const std::wstring& target, const std::wstring& name, const std::wstring& xml)>;
    using ClockFn = std::function<void(SYSTEMTIME& utc)>;

    explicit CModuleTimer(CFlashManager* owner);
    // In place of the main window: the window that carries the timer and the receiver of the call-backs.
    CModuleTimer(WindowFn window, CallFn call);
    CModuleTimer(const CModuleTimer&) = delete;
    CModuleTimer& operator=(const CModuleTimer&) = delete;

    // "registerModuleTimer": adds the minute of /arg/time for the target and re-arms; false without /arg/time or
    // when that minute is already registered for that target.
    bool Register(IXMLDOMNode* request, const std::wstring& target);
    // Calls back every entry that is due and re-arms the window timer.
    void OnTimer();
    // Drops every entry; the window timer dies with the window.
    void Clear();
    // Stores each attribute of /arg/time (year, month, day, hour, minute) that lies in range into `time`, whose
    // fields are the preset; always a date that exists. False when the request has no /arg/time.
    static bool ParseTime(IXMLDOMNode* request, SYSTEMTIME& time);

    // The interval of the running window timer in milliseconds; 0 while it does not run.
    UINT CurrentInterval() const { return m_interval; }
    size_t EntryCount() const { return m_entries.size(); }
    // Puts another source in place of the system clock (empty: the system's again).
    void SetClock(ClockFn clock) { m_clock = std::move(clock); }

private:
    void Now(SYSTEMTIME& utc) const;

    WindowFn m_window;
    CallFn m_call;
    ClockFn m_clock;
    // Due time (UTC, in 100 ns units) to target; entries of one time keep their order of registration.
    std::multimap<ULONGLONG, std::wstring> m_entries;
    UINT m_interval = 0;
};
