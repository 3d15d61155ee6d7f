#pragma once
// Base of every window object: a handle, the handle-to-object map used by the
// PreTranslateMessage walk, and the per-object message hook.
#include <windows.h>

namespace fw {

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND m_hWnd = nullptr;

    // Return TRUE when the message was consumed and must not be dispatched.
    virtual BOOL PreTranslateMessage(MSG* msg) { return FALSE; }

    static CWnd* FromHandlePermanent(HWND hwnd);
    // Walks from the message's window up through its parents to (and including) the top window,
    // offering the message to each window object found.
    static BOOL WalkPreTranslateTree(HWND top, MSG* msg);

    BOOL PostMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, msg, w, l); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

protected:
    void Attach(HWND hwnd);
    void Detach();
};

} // namespace fw
