#include "framework/Wnd.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr UINT kAsk = WM_APP + 1;
constexpr UINT kThrow = WM_APP + 2;

// Records what reaches its handler, answers kAsk with 77 and swallows WM_CHAR.
class RecordingWnd : public fw::CWnd {
public:
    std::vector<UINT> seen;
    int destroyed = 0;

protected:
    BOOL OnMessage(UINT msg, WPARAM, LPARAM, LRESULT* result) override
    {
        seen.push_back(msg);
        if (msg == kThrow) {
            throw std::runtime_error("handler fault");
        }
        if (msg == kAsk || msg == WM_CHAR) {
            *result = msg == kAsk ? 77 : 0;
            return TRUE;
        }
        return FALSE;
    }
    void OnDestroyed() override { ++destroyed; }
};

bool Saw(const RecordingWnd& wnd, UINT msg)
{
    for (UINT m : wnd.seen) {
        if (m == msg) {
            return true;
        }
    }
    return false;
}

std::wstring Text(HWND hwnd)
{
    wchar_t text[64] = {};
    ::GetWindowTextW(hwnd, text, 64);
    return text;
}

// Someone else's subclass on top of ours: counts and passes on.
WNDPROC g_below = nullptr;
int g_aboveCalls = 0;
LRESULT CALLBACK AboveProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    ++g_aboveCalls;
    return ::CallWindowProcW(g_below, hwnd, msg, w, l);
}

DWORD WINAPI PostAsk(void* window)
{
    return ::PostMessageW(static_cast<HWND>(window), kAsk, 0, 0) ? 0 : 1;
}

HWND MakeEdit(HWND parent = nullptr, int id = 0)
{
    DWORD style = parent ? WS_CHILD : WS_POPUP;
    return ::CreateWindowExW(0, L"EDIT", L"", style, 0, 0, 100, 20, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

} // namespace

TEST(Wnd, CreatedWindowIsTheObjectsFromItsFirstMessageToItsLast)
{
    const std::wstring cls = fw::RegisterWndClass(0);
    ASSERT_FALSE(cls.empty());
    EXPECT_EQ(cls, fw::RegisterWndClass(0));
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, cls.c_str(), L"", WS_POPUP, 0, 0, 10, 10, nullptr));
    HWND hwnd = wnd.GetSafeHwnd();
    ASSERT_FALSE(wnd.seen.empty());
    EXPECT_EQ(static_cast<UINT>(WM_NCCREATE), wnd.seen.front());
    EXPECT_TRUE(Saw(wnd, WM_CREATE));
    EXPECT_EQ(&wnd, fw::CWnd::FromHandlePermanent(hwnd));
    EXPECT_EQ(77, ::SendMessageW(hwnd, kAsk, 0, 0));
    // What the handler leaves goes to the default procedure.
    ::SetWindowTextW(hwnd, L"titled");
    EXPECT_EQ(L"titled", Text(hwnd));

    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_TRUE(Saw(wnd, WM_DESTROY));
    EXPECT_EQ(1, wnd.destroyed);
    EXPECT_EQ(nullptr, wnd.GetSafeHwnd());
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(nullptr, fw::CWnd::FromHandlePermanent(hwnd));
}

TEST(Wnd, AWindowOfTheClassMadeWithoutAnObjectIsNobodys)
{
    const std::wstring cls = fw::RegisterWndClass(0);
    // Creation data that is not an object in creation is never taken for one.
    int notAWindow = 0;
    HWND hwnd =
        ::CreateWindowExW(0, cls.c_str(), L"plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, &notAWindow);
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(nullptr, fw::CWnd::FromHandlePermanent(hwnd));
    EXPECT_EQ(0, ::SendMessageW(hwnd, kAsk, 0, 0));
    EXPECT_EQ(L"plain", Text(hwnd));
    EXPECT_TRUE(::DestroyWindow(hwnd));
}

TEST(Wnd, HiddenMessageWindowGetsWhatAnotherThreadPosts)
{
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateMessageWindow(fw::RegisterWndClass(0).c_str()));
    HWND hwnd = wnd.GetSafeHwnd();
    EXPECT_EQ(hwnd, ::FindWindowExW(HWND_MESSAGE, nullptr, fw::RegisterWndClass(0).c_str(), nullptr));
    HANDLE thread = ::CreateThread(nullptr, 0, PostAsk, hwnd, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ::WaitForSingleObject(thread, 10000);
    ::CloseHandle(thread);
    wnd.seen.clear();
    MSG msg;
    while (::PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) {
        ::DispatchMessageW(&msg);
    }
    EXPECT_EQ(std::vector<UINT>{kAsk}, wnd.seen);
}

TEST(Wnd, CreateExWithAForeignClassSubclassesAndOwnsTheWindow)
{
    HWND hwnd = nullptr;
    {
        RecordingWnd wnd;
        ASSERT_TRUE(wnd.CreateEx(0, L"EDIT", L"", WS_POPUP, 0, 0, 100, 20, nullptr));
        hwnd = wnd.GetSafeHwnd();
        EXPECT_EQ(77, ::SendMessageW(hwnd, kAsk, 0, 0));
        ::SetWindowTextW(hwnd, L"edit text");
        EXPECT_EQ(L"edit text", Text(hwnd));
    }
    // The object made it, so the object's end destroys it.
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(nullptr, fw::CWnd::FromHandlePermanent(hwnd));
}

TEST(Wnd, SubclassedControlKeepsItsOwnProcedureForWhatTheObjectLeaves)
{
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    HWND edit = MakeEdit(parent, 1001);
    ASSERT_NE(nullptr, edit);
    const LONG_PTR original = ::GetWindowLongPtrW(edit, GWLP_WNDPROC);
    fw::CWnd parentWnd;
    ASSERT_TRUE(parentWnd.SubclassWindow(parent));
    {
        RecordingWnd wnd;
        ASSERT_TRUE(wnd.SubclassDlgItem(1001, &parentWnd));
        EXPECT_FALSE(RecordingWnd().SubclassWindow(edit)) << "one object per window";
        ::SendMessageW(edit, WM_CHAR, 'x', 0);
        EXPECT_EQ(L"", Text(edit)) << "the object swallowed the key";
        ::SetWindowTextW(edit, L"kept");
        EXPECT_EQ(L"kept", Text(edit));
        EXPECT_TRUE(Saw(wnd, WM_SETTEXT));
        EXPECT_EQ(77, ::SendMessageW(edit, kAsk, 0, 0));
    }
    // The object's end unsubclasses and leaves the control to its owner.
    EXPECT_TRUE(::IsWindow(edit));
    EXPECT_EQ(original, ::GetWindowLongPtrW(edit, GWLP_WNDPROC));
    EXPECT_EQ(0, ::SendMessageW(edit, kAsk, 0, 0));
    ::SendMessageW(edit, EM_SETSEL, 5, 5);
    ::SendMessageW(edit, WM_CHAR, 'y', 0);
    EXPECT_EQ(L"kepty", Text(edit));
    EXPECT_EQ(parent, parentWnd.UnsubclassWindow());
    ::DestroyWindow(parent);
}

TEST(Wnd, ASubclassAboveOursStaysInTheChainWhenTheObjectGoes)
{
    HWND edit = MakeEdit();
    const LONG_PTR original = ::GetWindowLongPtrW(edit, GWLP_WNDPROC);
    auto* wnd = new RecordingWnd;
    ASSERT_TRUE(wnd->SubclassWindow(edit));
    g_below = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AboveProc)));
    EXPECT_EQ(77, ::SendMessageW(edit, kAsk, 0, 0));
    delete wnd;
    // Ours cannot be taken out from under theirs; it passes everything on now.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(AboveProc), ::GetWindowLongPtrW(edit, GWLP_WNDPROC));
    EXPECT_EQ(nullptr, fw::CWnd::FromHandlePermanent(edit));
    g_aboveCalls = 0;
    EXPECT_EQ(0, ::SendMessageW(edit, kAsk, 0, 0));
    ::SetWindowTextW(edit, L"through");
    EXPECT_EQ(L"through", Text(edit));
    EXPECT_GT(g_aboveCalls, 0);
    // No second object while ours is buried; once on top again, the next object takes its place.
    RecordingWnd again;
    EXPECT_FALSE(again.SubclassWindow(edit));
    ::SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_below));
    ASSERT_TRUE(again.SubclassWindow(edit));
    EXPECT_EQ(77, ::SendMessageW(edit, kAsk, 0, 0));
    again.UnsubclassWindow();
    EXPECT_EQ(original, ::GetWindowLongPtrW(edit, GWLP_WNDPROC));
    EXPECT_TRUE(::DestroyWindow(edit));
}

TEST(Wnd, DestroyingTheParentDetachesTheSubclassedChild)
{
    RecordingWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, fw::RegisterWndClass(0).c_str(), L"", WS_POPUP, 0, 0, 100, 100, nullptr));
    HWND edit = MakeEdit(parent.GetSafeHwnd(), 7);
    RecordingWnd child;
    ASSERT_TRUE(child.SubclassDlgItem(7, &parent));
    EXPECT_TRUE(parent.DestroyWindow());
    EXPECT_TRUE(Saw(child, WM_DESTROY));
    EXPECT_EQ(1, child.destroyed);
    EXPECT_EQ(nullptr, child.GetSafeHwnd());
    EXPECT_FALSE(::IsWindow(edit));
    EXPECT_EQ(nullptr, fw::CWnd::FromHandlePermanent(edit));
}

TEST(Wnd, AHandlerThatThrowsLeavesTheMessageToTheDefault)
{
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, fw::RegisterWndClass(0).c_str(), L"", WS_POPUP, 0, 0, 10, 10, nullptr));
    EXPECT_EQ(0, ::SendMessageW(wnd.GetSafeHwnd(), kThrow, 0, 0));
    EXPECT_TRUE(Saw(wnd, kThrow));
    EXPECT_EQ(77, ::SendMessageW(wnd.GetSafeHwnd(), kAsk, 0, 0));
}
