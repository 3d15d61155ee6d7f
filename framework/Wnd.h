#pragma once
// Base of every window object. All of the framework's windows go through one route: the object is captured
// at creation (WM_NCCREATE from lpCreateParams for windows made by CreateEx, WM_INITDIALOG for dialogs) or
// when a control is subclassed, a handle-to-object map finds it for every later message, and its virtual
// OnMessage handles it (TRUE: handled, `result` is the answer; FALSE: the default procedure runs).
//
// Teardown, in this order, so that no message reaches a half-destroyed object:
//   1. stop dispatch: the object leaves the map, later messages go to the default procedure only;
//   2. unsubclass: the window gets back the procedure it had before (when no one subclassed it since);
//   3. destroy the window (only a window the object created).
// DestroyWindow, called on a whole object, lets WM_DESTROY reach it and runs 1 and 2 at WM_NCDESTROY, then
// OnDestroyed. The destructor runs when the derived part is already gone, so it does 1, 2 and 3 itself.
#include <windows.h>

#include <string>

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

    // The name of the object's class as the framework's runtime-class information gives it ("CWnd" for a
    // plain window); code that tells controls apart by class (the Enter rules of dialogs) asks for it.
    virtual const wchar_t* RuntimeClassName() const { return L"CWnd"; }
    // The runtime-class name of the window's object, or "CWnd" for a window without one.
    static const wchar_t* RuntimeClassNameOf(HWND hwnd);

    static CWnd* FromHandlePermanent(HWND hwnd);
    // Walks from the message's window up through its parents to (and including) the top window,
    // offering the message to each window object found.
    static BOOL WalkPreTranslateTree(HWND top, MSG* msg);

    // Creates a window with this object as its handler. A class registered with RegisterWndClass (or any
    // class whose procedure is CWnd::WindowProc) hands the object every message from WM_NCCREATE on; a
    // window of another class is subclassed once it exists.
    BOOL CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu = nullptr);
    // A hidden message-only window (parent HWND_MESSAGE, no style, size 0) of the class.
    BOOL CreateMessageWindow(const wchar_t* className, DWORD exStyle = 0);
    // Routes the messages of an existing window (a control) through this object; the window's own
    // procedure still gets what OnMessage leaves. Fails when the object already has a window.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    // Steps 1 and 2 of the teardown; the window stays. Returns it.
    HWND UnsubclassWindow();
    // Destroys the window: see the teardown above. A subclassed control is destroyed too.
    BOOL DestroyWindow();

    BOOL PostMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, msg, w, l); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

    // The one window procedure of the framework's windows.
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    // Returns TRUE when handled; `result` is then the message's result.
    virtual BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) { return FALSE; }
    // Owner-drawn notifications reflected to the control they are about (WM_DRAWITEM, WM_MEASUREITEM,
    // WM_COMPAREITEM, WM_DELETEITEM): TRUE when the control handled it, its answer in `result`; otherwise
    // the parent's own handling runs.
    virtual BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) { return FALSE; }
    // Offers a parent's owner-drawn notification to the control's object; TRUE when it was handled.
    static BOOL ReflectChildMessage(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Called once the window is destroyed and the object detached (after WM_NCDESTROY).
    virtual void OnDestroyed() {}
    // What the route calls for a message; dialogs add their own messages before OnMessage.
    virtual BOOL Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // The dialog procedure of CDialog: the same route, with the dialog manager's way of returning results.
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Set just before CreateWindowEx / CreateDialog*: the only object a creation message may capture.
    static void ExpectCreation(CWnd* wnd);

private:
    friend struct WndRoute;
    // The object made the window (rather than subclassing one): its end destroys the window.
    bool m_ownsWindow = false;
};

// Registers (once) a window class whose procedure is CWnd::WindowProc, with the style, cursor, brush and icon
// given; its name (made from the four), empty on failure.
std::wstring RegisterWndClass(UINT style, HCURSOR cursor = nullptr, HBRUSH background = nullptr, HICON icon = nullptr);

} // namespace fw
