#include "core/AppListDll.h"
#include "core/WindowTimer.h"

#include "tests/support/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <shlwapi.h>
#include <vector>

namespace {

// Counts the window's timer messages for about `forMs` milliseconds. They are removed but not
// dispatched, so no window procedure sees them. It must run on the thread that owns the window,
// whose queue it reads.
int PumpTimers(HWND window, DWORD forMs)
{
    int ticks = 0;
    DWORD end = ::GetTickCount() + forMs;
    MSG msg;
    // The signed difference survives the tick count wrapping to 0: with end at 0x10 and now at
    // 0xFFFFFFF0 it is still 32.
    while (int(end - ::GetTickCount()) > 0) {
        while (::PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
            ticks += msg.message == WM_TIMER;
        }
        ::Sleep(5);
    }
    return ticks;
}

// Pumps until the window's first timer tick: a loaded machine may hold the process back past any fixed span.
bool PumpUntilTick(HWND window)
{
    bool ticked = false;
    // Pumps in slices of 5 ms, so the wait ends soon after the first tick.
    ts::WaitUntil([&] { return (ticked = PumpTimers(window, 5) > 0); }, 20000, 0);
    return ticked;
}

} // namespace

TEST(WindowTimer, RunsOnceHoweverOftenStartedAndSetStopsItFirst)
{
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    CWindowTimer timer;
    EXPECT_FALSE(timer.Start()); // no window yet
    EXPECT_FALSE(timer.Stop());

    timer.Set(window, 7, 20);
    EXPECT_TRUE(timer.Start());
    EXPECT_TRUE(timer.Start());
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_TRUE(PumpUntilTick(window));
    EXPECT_TRUE(timer.Stop());
    EXPECT_FALSE(timer.Stop()); // one timer only: nothing is left to stop, nothing ticks any more
    // Ticks queued before the stop may still be delivered, so they are drained first. The 100 ms
    // that follow would hold several ticks of a 20 ms timer.
    PumpTimers(window, 30);
    EXPECT_EQ(0, PumpTimers(window, 100));

    timer.Set(window, 7, 20);
    ASSERT_TRUE(timer.Start());
    // Changing the settings stops the running timer and does not restart it under the new id.
    timer.Set(window, 8, 20);
    EXPECT_FALSE(timer.IsRunning());
    PumpTimers(window, 30);
    EXPECT_EQ(0, PumpTimers(window, 100));

    // The window is destroyed while the timer runs, so the next Set has to cope with a handle that
    // is no longer valid.
    ASSERT_TRUE(timer.Start());
    ::DestroyWindow(window);
    timer.Set(window, 8, 20);
    EXPECT_FALSE(timer.Start()); // a destroyed window gets no timer
}

TEST(AppListDll, CallsTheThreeExportsWithTheWindowAndFortyEight)
{
    ts::TempDir dir;
    std::wstring log = dir / L"applist.log";
    ::SetEnvironmentVariableW(L"APPLIST_STANDIN_LOG", log.c_str());
    // Not a real window: the value only has to come back in the log, as eight hex digits.
    HWND window = reinterpret_cast<HWND>(0x1234);
    {
        // The inner scope destroys the wrapper before the log is read.
        CAppListDll list(wt::AppListDll());
        ASSERT_TRUE(list.IsLoaded());
        EXPECT_EQ(1, list.RegisterAppList(window));
        EXPECT_EQ(1, list.InFrontAppList(window));
        EXPECT_EQ(1, list.UnregisterAppList(window));
    }
    ::SetEnvironmentVariableW(L"APPLIST_STANDIN_LOG", nullptr);
    auto lines = ts::ReadLogLines(log);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"RegisterAppList\t00001234\t48", lines[0]);
    EXPECT_EQ(L"InFrontAppList\t00001234\t48", lines[1]);
    EXPECT_EQ(L"UnregisterAppList\t00001234\t48", lines[2]);
}

TEST(AppListDll, MissingLibraryOrExportsAreSkipped)
{
    // A library without the exports, a missing one, and a bare name that would go through the search path.
    for (const std::wstring& path : {ts::StagedPath(L"Plv.dll"), std::wstring(L"C:\\no\\such.dll"),
                                     std::wstring(L"OmbrixAppList.dll"), std::wstring()}) {
        // When nothing can be called, each method returns 0 instead of failing, so callers need
        // not check IsLoaded first.
        CAppListDll list(path);
        EXPECT_EQ(0, list.RegisterAppList(nullptr)) << ts::Utf8(path);
        EXPECT_EQ(0, list.InFrontAppList(nullptr));
        EXPECT_EQ(0, list.UnregisterAppList(nullptr));
    }
    EXPECT_FALSE(CAppListDll(L"OmbrixAppList.dll").IsLoaded());
}

TEST(AppListDll, TheInstallationNamesTheLibrary)
{
    const wchar_t key[] = L"Software\\Norvane Corporation\\Ombrix";
    // Declared before the value is first deleted, and it outlives both checks.
    wt::RegValueGuard guard(HKEY_LOCAL_MACHINE, key, L"RegDLLPath");
    ::SHDeleteValueW(HKEY_LOCAL_MACHINE, key, L"RegDLLPath");
    EXPECT_FALSE(CAppListDll().IsLoaded());
    wt::SetString(HKEY_LOCAL_MACHINE, key, L"RegDLLPath", wt::AppListDll());
    // A new object is built for each check, because the path is looked up at construction.
    EXPECT_TRUE(CAppListDll().IsLoaded());
}

TEST(AppListDll, TheStandInAnswersARegistrationWithItsScriptedRemoteControlEvents)
{
    // What the remote-control handler of the main window gets when the service takes the window on.
    const UINT remote = ::RegisterWindowMessageW(L"RCMD{901763EE-F9D6-44c1-B4BE-04979E7DCD21}");
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    ::SetEnvironmentVariableW(L"APPLIST_STANDIN_SEND", L"4096,1;0x1010,0x1012");
    {
        CAppListDll list(wt::AppListDll());
        list.RegisterAppList(window);
    }
    ::SetEnvironmentVariableW(L"APPLIST_STANDIN_SEND", nullptr);
    std::vector<std::pair<WPARAM, LPARAM>> got;
    MSG msg;
    // This reads without waiting, so the events must already be queued when the registration
    // returns.
    while (::PeekMessageW(&msg, window, remote, remote, PM_REMOVE)) {
        got.emplace_back(msg.wParam, msg.lParam);
    }
    ::DestroyWindow(window);
    // Semicolons separate the scripted events and a comma splits wParam from lParam, in decimal or
    // 0x notation. Their order is checked too.
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{4096, 1}, {0x1010, 0x1012}}), got);
}
