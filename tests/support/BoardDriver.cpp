/*
 * Finds a board's main window by enumerating the top-level windows of its process, then posts
 * messages to it and measures how fast it answers. WaitForWindow comes first: it stores the handle
 * that the posting methods, OpenBox and Probe use. Posting does not wait for the board to handle
 * the message, so a test has to watch for the effect itself.
 */
#include "BoardDriver.h"

#include "tests/support/TestSupport.h"
#include "framework/TickCount.h"

#include <algorithm>

namespace {

struct Search {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindMainWindow(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    wchar_t cls[32] = {};
    ::GetClassNameW(hwnd, cls, 32);
    // "#32770" is the class of system dialogs. GetParent also returns the owner of a popup, so a
    // message box owned by the main window is not taken for it.
    if (owner == search->pid && ::IsWindowVisible(hwnd) && wcscmp(cls, L"#32770") == 0 && !::GetParent(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND BoardDriver::WaitForWindow(DWORD timeoutMs)
{
    Search search = {::GetProcessId(m_process), nullptr};
    ts::WaitUntil(
        [&] {
            ::EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
            // An exit of the process ends the wait early instead of using up the time-out.
            return search.found != nullptr || Exited();
        },
        timeoutMs);
    m_window = search.found;
    return m_window;
}

bool BoardDriver::Post(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    // PostMessage with a null window would post to the calling thread's own queue, hence the
    // check.
    return m_window && ::PostMessageW(m_window, msg, wParam, lParam);
}

bool BoardDriver::PostCommon(WPARAM code, LPARAM lParam) const
{
    return Post(ts::CommonMessageRecorder::MessageId(), code, lParam);
}

bool BoardDriver::PostAppCommand(int command) const
{
    // The command goes into the high word: command 14 gives an lParam of 0x000E0000.
    return Post(WM_APPCOMMAND, reinterpret_cast<WPARAM>(m_window), MAKELPARAM(0, FAPPCOMMAND_KEY | command));
}

bool BoardDriver::PostPowerBroadcast(WPARAM event, LPARAM data) const
{
    return Post(WM_POWERBROADCAST, event, data);
}

bool BoardDriver::PostDisplayChange(int bitsPerPixel, int width, int height) const
{
    return Post(WM_DISPLAYCHANGE, WPARAM(bitsPerPixel), MAKELPARAM(width, height));
}

bool BoardDriver::PostSessionChange(WPARAM event, DWORD session) const
{
    return Post(WM_WTSSESSION_CHANGE, event, LPARAM(session));
}

bool BoardDriver::PostKey(UINT virtualKey) const
{
    // The low word is the repeat count, 1; bits 30 and 31 of the second value mark a key that was
    // down and is now released.
    return Post(WM_KEYDOWN, virtualKey, 1) && Post(WM_KEYUP, virtualKey, 0xC0000001);
}

namespace {

struct BoxSearch {
    DWORD pid;
    HWND board;
    HWND box;
};

BOOL CALLBACK FindBox(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<BoxSearch*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    wchar_t cls[32] = {};
    ::GetClassNameW(hwnd, cls, 32);
    // Owned dialogs count here, so the main window is told apart only by its handle.
    if (owner == search->pid && hwnd != search->board && ::IsWindowVisible(hwnd) && wcscmp(cls, L"#32770") == 0) {
        search->box = hwnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND BoardDriver::OpenBox() const
{
    BoxSearch search = {::GetProcessId(m_process), m_window, nullptr};
    ::EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    return search.box;
}

BoardDriver::Probes BoardDriver::Probe(DWORD forMs, DWORD boundMs, DWORD everyMs) const
{
    Probes probes;
    const ULONGLONG end = fw::TickCount64() + forMs;
    // Probes at least once, even when forMs is 0. The end is checked only between probes, so the
    // call can outlast forMs by up to about boundMs + everyMs.
    do {
        const ULONGLONG sent = fw::TickCount64();
        DWORD_PTR answer = 0;
        ++probes.sent;
        if (!::SendMessageTimeoutW(m_window, WM_NULL, 0, 0, SMTO_NORMAL, boundMs, &answer)) {
            ++probes.unanswered;
        }
        probes.longestMs = std::max(probes.longestMs, DWORD(fw::TickCount64() - sent));
        ::Sleep(everyMs);
    } while (fw::TickCount64() < end);
    return probes;
}
