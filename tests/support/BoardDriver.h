#pragma once
// Drives a running board from a test: finds its main window and posts to it what the system, the other
// programs and the user would send (the common message, application commands, power broadcasts, display
// and session changes, keys).
#include <windows.h>

#include <string>

class BoardDriver {
public:
    explicit BoardDriver(HANDLE process) : m_process(process) {}

    // Waits until the process shows its main window (a visible top-level dialog); null on time-out.
    HWND WaitForWindow(DWORD timeoutMs = 20000);
    HWND Window() const { return m_window; }
    bool Exited(DWORD waitMs = 0) const { return ::WaitForSingleObject(m_process, waitMs) == WAIT_OBJECT_0; }

    bool Post(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    bool PostCommon(WPARAM code, LPARAM lParam = 0) const;
    // WM_APPCOMMAND as a keyboard would send it (the command in the high word's low 12 bits).
    bool PostAppCommand(int command) const;
    bool PostPowerBroadcast(WPARAM event, LPARAM data = 0) const;
    bool PostDisplayChange(int bitsPerPixel, int width, int height) const;
    bool PostSessionChange(WPARAM event, DWORD session = 0) const;
    // WM_KEYDOWN then WM_KEYUP of a virtual key.
    bool PostKey(UINT virtualKey) const;
    // A visible dialog of the board's process other than its main window; null when none.
    HWND OpenBox() const;

    // WM_NULL sent to the window as another process would, for `forMs`, a probe every `everyMs`, each waiting
    // at most `boundMs` for its answer.
    struct Probes {
        int sent = 0;
        int unanswered = 0;
        DWORD longestMs = 0; // the slowest answer (or wait) seen
    };
    Probes Probe(DWORD forMs, DWORD boundMs, DWORD everyMs = 250) const;

private:
    HANDLE m_process;
    HWND m_window = nullptr;
};
