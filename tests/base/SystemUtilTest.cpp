#include "base/SystemUtil.h"
#include "framework/Wnd.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

const wchar_t kFlashServerKey[] = L"SOFTWARE\\Classes\\CLSID\\{D27CDB6E-AE6D-11cf-96B8-444553540000}\\InprocServer32";

// Opens the process token afresh and searches its privilege list for the LUID of the name. False
// means switched off, not held by the token, or a failed call.
bool PrivilegeEnabled(const wchar_t* name)
{
    LUID luid;
    HANDLE token = nullptr;
    if (!::LookupPrivilegeValueW(nullptr, name, &luid) ||
        !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    // The privilege list has a variable length. If it did not fit here, GetTokenInformation would
    // fail and the answer would stay false.
    BYTE buffer[4096];
    DWORD size = 0;
    bool enabled = false;
    if (::GetTokenInformation(token, TokenPrivileges, buffer, sizeof(buffer), &size)) {
        auto* list = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer);
        for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
            const LUID& l = list->Privileges[i].Luid;
            if (l.LowPart == luid.LowPart && l.HighPart == luid.HighPart) {
                enabled = (list->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
            }
        }
    }
    ::CloseHandle(token);
    return enabled;
}

using ts::ScopedEnv;

// Goes through the predefined HKEY_LOCAL_MACHINE handle, so it sees an override made with
// RegOverridePredefKey.
bool HklmKeyOpens(const wchar_t* path)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(key);
    return true;
}

// A module's hidden window as the modules make it: the framework's window with its own handler.
class CountingWindow : public fw::CWnd {
public:
    int messages = 0;

protected:
    BOOL OnMessage(UINT msg, WPARAM, LPARAM, LRESULT* result) override
    {
        // Only this message is counted and reported as handled; any other gets FALSE and leaves
        // the count alone.
        if (msg == WM_APP + 1) {
            ++messages;
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
};

// Power sources for the idle policy, set per test.
SYSTEM_POWER_STATUS g_status;
BOOL g_statusOk;
BOOLEAN g_policiesOk;
BOOL WINAPI FakeStatus(LPSYSTEM_POWER_STATUS status)
{
    *status = g_status;
    return g_statusOk;
}
// Fills in the user policy even when g_policiesOk is FALSE, so the "no policies" case shows that
// the return value is obeyed and not the data.
BOOLEAN WINAPI FakePolicies(PGLOBAL_POWER_POLICY, PPOWER_POLICY policy)
{
    policy->user.IdleTimeoutAc = 1200;
    policy->user.IdleAc.Action = PowerActionSleep;
    policy->user.IdleTimeoutDc = 300;
    policy->user.IdleDc.Action = PowerActionHibernate;
    return g_policiesOk;
}

// Handles this thread's messages while waiting, bounded.
bool PumpUntil(const std::function<bool()>& done)
{
    // The queue is emptied before each look at the condition, because a window of this thread
    // cannot finish its activation while its messages lie unhandled.
    return ts::WaitUntil(
        [&] {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ::DispatchMessageW(&msg);
            }
            return done();
        },
        5000);
}

} // namespace

// A value longer than any fixed buffer expands whole, also into the text it came from.
TEST(SystemUtil, EnvironmentReferencesExpandWhateverTheirLength)
{
    const std::wstring longValue(3000, L'x');
    ts::ScopedEnv env(L"DAYTIDE_EXPAND_TEST", longValue);
    std::wstring text = L"C:\\%DAYTIDE_EXPAND_TEST%\\%DAYTIDE_EXPAND_TEST%";
    // Source and destination are the same string, so the text must not be overwritten before it
    // has been read. The result has 3 + 3000 + 1 + 3000 = 6004 characters.
    ASSERT_TRUE(ExpandEnvironment(text, text));
    EXPECT_EQ(L"C:\\" + longValue + L"\\" + longValue, text);
    std::wstring out = L"old";
    ASSERT_TRUE(ExpandEnvironment(L"", out));
    EXPECT_EQ(L"", out);
    // A reference to a variable that is not set stays as written and still counts as success.
    ASSERT_TRUE(ExpandEnvironment(L"%DAYTIDE_NOT_SET_ANYWHERE%", out));
    EXPECT_EQ(L"%DAYTIDE_NOT_SET_ANYWHERE%", out);
}

TEST(SystemUtil, PrivilegesAreLookedUpAndSwitched)
{
    EXPECT_FALSE(EnableProcessPrivilege(L"SeNoSuchPrivilege", true));
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    EXPECT_FALSE(EnablePrivilege(token, L"SeNoSuchPrivilege", true));
    EXPECT_TRUE(EnablePrivilege(token, SE_SHUTDOWN_NAME, true));
    // PrivilegeEnabled opens its own handle, but both handles refer to the one token of the
    // process, so the change made through the first shows in the second.
    EXPECT_TRUE(PrivilegeEnabled(SE_SHUTDOWN_NAME));
    ::CloseHandle(token);

    // Switching off comes first, so the later check for on cannot pass merely because
    // EnablePrivilege left it enabled above.
    EXPECT_TRUE(EnableProcessPrivilege(SE_SHUTDOWN_NAME, false));
    EXPECT_FALSE(PrivilegeEnabled(SE_SHUTDOWN_NAME));
    EXPECT_TRUE(EnableProcessPrivilege(SE_SHUTDOWN_NAME, true));
    EXPECT_TRUE(PrivilegeEnabled(SE_SHUTDOWN_NAME));
}

TEST(SystemUtil, ForceForegroundTakesItFromAnotherThreadAndRestoresTheLockTimeOut)
{
    std::mutex lock;
    std::condition_variable changed;
    HWND otherWindow = nullptr;
    DWORD otherThread = 0;
    std::thread other([&] {
        // A window belongs to the thread that creates it, so this thread must create it, run its
        // loop and destroy it.
        HWND w = ::CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                   nullptr, nullptr, nullptr);
        ::SetForegroundWindow(w);
        {
            // The window and the thread id are set under one lock. Once the waiting side sees a
            // window, the id it needs for WM_QUIT is valid too.
            std::lock_guard<std::mutex> guard(lock);
            otherWindow = w;
            otherThread = ::GetCurrentThreadId();
        }
        changed.notify_all();
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            ::DispatchMessageW(&msg);
        }
        ::DestroyWindow(w);
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate covers a notification sent before the wait began, as well as a wake-up
        // without one.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return otherWindow != nullptr; }));
    }
    HWND ours = ::CreateWindowExW(0, L"STATIC", L"ours", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(ours, nullptr);
    // The other thread takes the foreground when it handles the activation.
    ::SetForegroundWindow(otherWindow);
    EXPECT_TRUE(PumpUntil([&] { return ::GetForegroundWindow() == otherWindow; }));
    // The two start out different, so they can only be equal through the values read from the
    // system.
    DWORD before = 0, after = 1;
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &before, 0));

    ForceForegroundWindow(ours);
    EXPECT_TRUE(PumpUntil([&] { return ::GetForegroundWindow() == ours; }));
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &after, 0));
    // The time-out is a setting outside this process, so a changed value would outlast the test.
    EXPECT_EQ(after, before);
    ForceForegroundWindow(ours); // already in front: nothing to do
    EXPECT_EQ(::GetForegroundWindow(), ours);

    ::PostThreadMessageW(otherThread, WM_QUIT, 0, 0);
    // The WM_QUIT just posted makes GetMessageW return 0; the other thread then destroys its
    // window and ends, which lets the join return.
    other.join();
    ::DestroyWindow(ours);
}

TEST(SystemUtil, ModuleWindowClassServesMessageOnlyWindows)
{
    // A window class takes a system colour as its index plus one in place of a brush handle; the
    // addition keeps index 0 distinct from a null brush.
    HBRUSH face = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    std::wstring name = RegisterModuleWndClass(face);
    ASSERT_FALSE(name.empty());
    // The name depends on the brush: asking again with the same one gives the same class, another
    // brush gives another.
    EXPECT_EQ(RegisterModuleWndClass(face), name);
    EXPECT_NE(RegisterModuleWndClass(reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1))), name);
    WNDCLASSEXW wc = {sizeof(wc)};
    ASSERT_TRUE(::GetClassInfoExW(::GetModuleHandleW(nullptr), name.c_str(), &wc));
    EXPECT_EQ(wc.style, static_cast<UINT>(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(wc.hCursor, nullptr);
    EXPECT_EQ(wc.hIcon, nullptr);
    EXPECT_EQ(wc.hbrBackground, face);

    // A module's hidden window of the class gets what a worker posts to it.
    CountingWindow counting;
    ASSERT_TRUE(counting.CreateMessageWindow(name.c_str(), WS_EX_APPWINDOW));
    HWND window = counting.GetSafeHwnd();
    std::thread worker([window] { ::PostMessageW(window, WM_APP + 1, 0, 0); });
    // After the join the message is certain to be in the queue, so the loop below can use
    // PeekMessageW without waiting.
    worker.join();
    MSG msg;
    while (::PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
        ::DispatchMessageW(&msg);
    }
    EXPECT_EQ(counting.messages, 1);
    EXPECT_TRUE(counting.DestroyWindow());
    EXPECT_FALSE(::IsWindow(window));
}

TEST(SystemUtil, FlashPlayerVersionAgainstTheMinimum)
{
    // The result is 1 when the version reaches the minimum of 0x80000, 0 when it is lower and -1
    // when it is unknown. The setting may be hexadecimal or decimal: "524288" is 8 * 65536, which
    // is 0x80000.
    struct Case {
        const wchar_t* setting;
        int result;
        LONG version;
    } cases[] = {
        {L"0x70000", 0, 0x70000},
        {L"0x90000", 1, 0x90000},
        {L"524288", 1, 0x80000}, // exactly the minimum
        {L"none", -1, -7},       // the control cannot tell: the version stays
    };
    for (const auto& c : cases) {
        ScopedEnv env(L"FLASH_STANDIN_VERSION", c.setting);
        // No case reports -7 as a real version, so finding it afterwards proves that nothing was
        // written.
        LONG version = -7;
        EXPECT_EQ(CheckFlashPlayer(0x80000, &version), c.result) << ts::Utf8(c.setting);
        EXPECT_EQ(version, c.version) << ts::Utf8(c.setting);
        // The pointer may be left out; the result must be the same without it.
        EXPECT_EQ(CheckFlashPlayer(0x80000), c.result) << ts::Utf8(c.setting);
    }
}

TEST(SystemUtil, FlashPlayerNotRegisteredIsMinusOne)
{
    // Only this process sees HKEY_LOCAL_MACHINE as an empty scratch key, so other tests are not disturbed.
    ts::RegScratch scratch;
    HKEY empty = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, scratch.Path().c_str(), 0, KEY_ALL_ACCESS, &empty), ERROR_SUCCESS);
    ASSERT_EQ(::RegOverridePredefKey(HKEY_LOCAL_MACHINE, empty), ERROR_SUCCESS);
    // The outcome is only stored here and judged after the override has been lifted.
    bool hidden = !HklmKeyOpens(kFlashServerKey);
    // This version would pass the minimum, so -1 can only come from the missing registration.
    ScopedEnv env(L"FLASH_STANDIN_VERSION", L"0x90000");
    int result = CheckFlashPlayer(0x80000);
    // A null key ends the override and gives the process its real HKEY_LOCAL_MACHINE back.
    ASSERT_EQ(::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr), ERROR_SUCCESS);
    ::RegCloseKey(empty);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(result, -1);
}

TEST(SystemUtil, IdlePolicyOfTheCurrentPowerSource)
{
    // Only line status 0 selects the battery values, 300 and hibernate; 1 and 255 both give 1200
    // and sleep. If either source fails, the result is -1 and the action stays PowerActionNone.
    struct Case {
        const char* name;
        BYTE acLine;
        BOOL statusOk;
        BOOLEAN policiesOk;
        int result;
        POWER_ACTION action;
    } cases[] = {
        {"on AC", 1, TRUE, TRUE, 1200, PowerActionSleep},
        {"line unknown counts as AC", 255, TRUE, TRUE, 1200, PowerActionSleep},
        {"on battery", 0, TRUE, TRUE, 300, PowerActionHibernate},
        {"no power status", 1, FALSE, TRUE, -1, PowerActionNone},
        {"no policies", 0, TRUE, FALSE, -1, PowerActionNone},
    };
    testhooks::SetPowerSources(FakeStatus, FakePolicies);
    for (const auto& c : cases) {
        // Cleared for each case so that no field carries over from the one before.
        g_status = {};
        g_status.ACLineStatus = c.acLine;
        g_statusOk = c.statusOk;
        g_policiesOk = c.policiesOk;
        POWER_ACTION action = PowerActionNone;
        EXPECT_EQ(GetIdlePowerPolicy(action), c.result) << c.name;
        EXPECT_EQ(action, c.action) << c.name;
    }
    // Null pointers take the fakes out again; the check below depends on the system's own
    // functions being called.
    testhooks::SetPowerSources(nullptr, nullptr);

    // The system's own calls: where the policies cannot be read (Wine), the answer is -1.
    GLOBAL_POWER_POLICY global;
    POWER_POLICY policy;
    // Only the failing answer is checked, because real policies differ from machine to machine.
    if (!::GetCurrentPowerPolicies(&global, &policy)) {
        POWER_ACTION action = PowerActionNone;
        EXPECT_EQ(GetIdlePowerPolicy(action), -1);
    }
}
