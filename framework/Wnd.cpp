#include "Wnd.h"

#include <cwchar>
#include <map>
#include <mutex>

namespace fw {
namespace {

// One entry per window the route knows. `wnd` is null for a window whose object has gone while another
// procedure sits above ours: the route then only passes the messages on to `super`.
struct Entry {
    CWnd* wnd = nullptr;
    WNDPROC super = nullptr;
};

// Windows belong to the thread that made them, but modules and tests make windows on several threads;
// the lock covers the map only, never a message.
std::mutex g_mapLock;
std::map<HWND, Entry>& HandleMap()
{
    static std::map<HWND, Entry> map;
    return map;
}

Entry Find(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(g_mapLock);
    auto it = HandleMap().find(hwnd);
    return it == HandleMap().end() ? Entry{} : it->second;
}

thread_local CWnd* t_creating = nullptr;

// The messages whose dialog-procedure result is the message's answer itself; for every other message the
// dialog manager answers DWLP_MSGRESULT when the procedure returns TRUE.
bool DialogReturnsDirectly(UINT msg)
{
    return (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_COMPAREITEM || msg == WM_VKEYTOITEM ||
           msg == WM_CHARTOITEM || msg == WM_QUERYDRAGICON || msg == WM_INITDIALOG;
}

} // namespace

struct WndRoute {
    static void Capture(CWnd* wnd, HWND hwnd)
    {
        t_creating = nullptr;
        {
            std::lock_guard<std::mutex> guard(g_mapLock);
            HandleMap()[hwnd] = Entry{wnd, nullptr};
        }
        wnd->m_hWnd = hwnd;
        wnd->m_ownsWindow = true;
    }
    // No exception leaves a window procedure: a handler that throws leaves the message to the default.
    static BOOL Dispatch(CWnd* wnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
    {
        try {
            return wnd->Dispatch(msg, wParam, lParam, result);
        } catch (...) {
            *result = 0;
            return FALSE;
        }
    }
    static void Destroyed(CWnd* wnd)
    {
        try {
            wnd->OnDestroyed();
        } catch (...) {
        }
    }
};

CWnd::~CWnd()
{
    HWND hwnd = m_hWnd;
    const bool owned = m_ownsWindow;
    UnsubclassWindow();
    if (hwnd && owned && ::IsWindow(hwnd)) {
        ::DestroyWindow(hwnd);
    }
}

void CWnd::ExpectCreation(CWnd* wnd)
{
    t_creating = wnd;
}

HWND CWnd::UnsubclassWindow()
{
    HWND hwnd = m_hWnd;
    if (!hwnd) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(g_mapLock);
        auto it = HandleMap().find(hwnd);
        if (it != HandleMap().end() && it->second.wnd == this) {
            WNDPROC super = it->second.super;
            const bool ours = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) == WindowProc;
            if (super && !ours) {
                // Someone subclassed the window after us: our procedure stays in their chain and passes on.
                it->second.wnd = nullptr;
            } else {
                if (super) {
                    ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
                }
                HandleMap().erase(it);
            }
        }
    }
    m_hWnd = nullptr;
    m_ownsWindow = false;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (m_hWnd || !hwnd || !::IsWindow(hwnd)) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_mapLock);
    auto it = HandleMap().find(hwnd);
    if (it != HandleMap().end() && it->second.wnd) {
        return FALSE; // one object per window
    }
    WNDPROC previous = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    if (previous == WindowProc) {
        // Our procedure is already there (an orphaned subclass of the window): take its place.
        previous = it != HandleMap().end() ? it->second.super : nullptr;
    } else if (it != HandleMap().end()) {
        return FALSE; // ours is still in the chain below another: the map has one entry per window
    } else {
        ::SetLastError(0);
        if (!::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc)) && ::GetLastError() != 0) {
            return FALSE;
        }
    }
    HandleMap()[hwnd] = Entry{this, previous};
    m_hWnd = hwnd;
    m_ownsWindow = false;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    HWND item = parent ? ::GetDlgItem(parent->GetSafeHwnd(), static_cast<int>(id)) : nullptr;
    return item ? SubclassWindow(item) : FALSE;
}

BOOL CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu)
{
    if (m_hWnd) {
        return FALSE;
    }
    ExpectCreation(this);
    HWND hwnd = ::CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, menu,
                                  ::GetModuleHandleW(nullptr), this);
    ExpectCreation(nullptr);
    if (!hwnd) {
        return FALSE;
    }
    if (m_hWnd != hwnd) {
        // A class with a procedure of its own: the object takes over from now on.
        if (!SubclassWindow(hwnd)) {
            ::DestroyWindow(hwnd);
            return FALSE;
        }
        m_ownsWindow = true;
    }
    return TRUE;
}

BOOL CWnd::CreateMessageWindow(const wchar_t* className, DWORD exStyle)
{
    return CreateEx(exStyle, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE);
}

BOOL CWnd::DestroyWindow()
{
    HWND hwnd = m_hWnd;
    if (!hwnd) {
        return FALSE;
    }
    BOOL ok = ::DestroyWindow(hwnd);
    if (m_hWnd == hwnd) {
        // The route did not see the window's WM_NCDESTROY (a failed destroy, or a window of another
        // thread): still no stale mapping survives.
        UnsubclassWindow();
        if (!::IsWindow(hwnd)) {
            WndRoute::Destroyed(this);
        }
    }
    return ok;
}

BOOL CWnd::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (ReflectChildMessage(m_hWnd, msg, wParam, lParam, result)) {
        return TRUE;
    }
    return OnMessage(msg, wParam, lParam, result);
}

BOOL CWnd::ReflectChildMessage(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    HWND control = nullptr;
    switch (msg) {
    case WM_DRAWITEM:
        control = lParam ? reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
        break;
    case WM_COMPAREITEM:
        control = lParam ? reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->hwndItem : nullptr;
        break;
    case WM_DELETEITEM:
        control = lParam ? reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->hwndItem : nullptr;
        break;
    case WM_MEASUREITEM:
        // Menus measure through the same message with id 0; only controls are reflected.
        if (lParam && reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlType != ODT_MENU) {
            control = ::GetDlgItem(parent, int(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlID));
        }
        break;
    default:
        return FALSE;
    }
    CWnd* child = control ? FromHandlePermanent(control) : nullptr;
    return child ? child->OnChildNotify(msg, wParam, lParam, result) : FALSE;
}

LRESULT CALLBACK CWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE && lParam) {
        void* param = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
        if (param && param == t_creating) {
            WndRoute::Capture(t_creating, hwnd);
        }
    }
    const Entry entry = Find(hwnd);
    auto passOn = [&]() {
        return entry.super ? ::CallWindowProcW(entry.super, hwnd, msg, wParam, lParam)
                           : ::DefWindowProcW(hwnd, msg, wParam, lParam);
    };
    if (msg == WM_NCDESTROY) {
        if (entry.wnd) {
            entry.wnd->UnsubclassWindow();
        }
        LRESULT result = passOn();
        {
            std::lock_guard<std::mutex> guard(g_mapLock);
            HandleMap().erase(hwnd);
        }
        if (entry.wnd) {
            WndRoute::Destroyed(entry.wnd);
        }
        return result;
    }
    if (entry.wnd) {
        LRESULT result = 0;
        if (WndRoute::Dispatch(entry.wnd, msg, wParam, lParam, &result)) {
            return result;
        }
    }
    return passOn();
}

INT_PTR CALLBACK CWnd::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG && lParam && reinterpret_cast<CWnd*>(lParam) == t_creating) {
        WndRoute::Capture(t_creating, hwnd);
    }
    const Entry entry = Find(hwnd);
    if (!entry.wnd) {
        return FALSE;
    }
    if (msg == WM_NCDESTROY) {
        entry.wnd->UnsubclassWindow();
        WndRoute::Destroyed(entry.wnd);
        return FALSE;
    }
    LRESULT result = 0;
    if (!WndRoute::Dispatch(entry.wnd, msg, wParam, lParam, &result)) {
        return FALSE;
    }
    if (DialogReturnsDirectly(msg)) {
        return static_cast<INT_PTR>(result);
    }
    // The handler may have destroyed the dialog.
    if (::IsWindow(hwnd)) {
        ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    }
    return TRUE;
}

const wchar_t* CWnd::RuntimeClassNameOf(HWND hwnd)
{
    CWnd* wnd = hwnd ? FromHandlePermanent(hwnd) : nullptr;
    return wnd ? wnd->RuntimeClassName() : L"CWnd";
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    return Find(hwnd).wnd;
}

BOOL CWnd::WalkPreTranslateTree(HWND top, MSG* msg)
{
    for (HWND hwnd = msg->hwnd; hwnd != nullptr; hwnd = ::GetParent(hwnd)) {
        if (CWnd* wnd = FromHandlePermanent(hwnd)) {
            if (wnd->PreTranslateMessage(msg)) {
                return TRUE;
            }
        }
        if (hwnd == top) {
            break;
        }
    }
    return FALSE;
}

std::wstring RegisterWndClass(UINT style, HCURSOR cursor, HBRUSH background, HICON icon)
{
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    wchar_t name[96];
    std::swprintf(name, 96, L"DaytideWnd:%x:%p:%p:%p", style, static_cast<void*>(cursor),
                  static_cast<void*>(background), static_cast<void*>(icon));
    WNDCLASSEXW wc = {sizeof(wc)};
    if (::GetClassInfoExW(module, name, &wc)) {
        return name;
    }
    wc = {sizeof(wc)};
    wc.style = style;
    wc.lpfnWndProc = CWnd::WindowProc;
    wc.hInstance = module;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = name;
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return std::wstring();
    }
    return name;
}

} // namespace fw
