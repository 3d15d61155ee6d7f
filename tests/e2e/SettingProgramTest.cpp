// The staged settings program on an X display (its own prefix with Wine's X11 driver, set up by
// SettingProgramTest.sh): the dialog, the single instance, the board's close code, OK and HALT.
#include "TestSupport.h"
#include "core/base/CommonMessage.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

namespace {

const wchar_t* const kTitle = L"Pellux Daytide Settings";

std::wstring SettingExe()
{
    return ts::StagedPath(L"PeldaySetting.exe");
}

HWND FindDialog()
{
    HWND hwnd = ::FindWindowW(L"OrvelSetting0505301612", kTitle);
    return hwnd && ::IsWindowVisible(hwnd) ? hwnd : nullptr;
}

void EndAllSettingCopies()
{
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e = {sizeof(e)};
    for (BOOL more = ::Process32FirstW(snap, &e); more; more = ::Process32NextW(snap, &e)) {
        if (::lstrcmpiW(e.szExeFile, L"PeldaySetting.exe") == 0) {
            if (HANDLE p = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, e.th32ProcessID)) {
                ::TerminateProcess(p, 0xDEAD);
                ::WaitForSingleObject(p, 5000);
                ::CloseHandle(p);
            }
        }
    }
    ::CloseHandle(snap);
}

HWND FocusOf(HWND dialog)
{
    GUITHREADINFO info = {sizeof(info)};
    return ::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info) ? info.hwndFocus : nullptr;
}

void Key(WORD vk, bool shift = false)
{
    INPUT in[4] = {};
    int n = 0;
    if (shift) {
        in[n].type = INPUT_KEYBOARD;
        in[n++].ki.wVk = VK_SHIFT;
    }
    in[n].type = INPUT_KEYBOARD;
    in[n++].ki.wVk = vk;
    in[n].type = INPUT_KEYBOARD;
    in[n].ki.wVk = vk;
    in[n++].ki.dwFlags = KEYEVENTF_KEYUP;
    if (shift) {
        in[n].type = INPUT_KEYBOARD;
        in[n].ki.wVk = VK_SHIFT;
        in[n++].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    ::SendInput(UINT(n), in, sizeof(INPUT));
}

class SettingProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        EndAllSettingCopies();
        ts::RemoveTree(ts::UserModulesDir());
        // The visualizer's movie gives the page list one page.
        ASSERT_TRUE(ts::MakeDirs(ts::CommonModulesDir() + L"\\Visualizer"));
        ASSERT_TRUE(ts::WriteFileBytes(ts::CommonModulesDir() + L"\\Visualizer\\module-sub.swf", "FWS"));
    }
    void TearDown() override
    {
        for (HANDLE h : m_started) {
            if (::WaitForSingleObject(h, 0) != WAIT_OBJECT_0) {
                ::TerminateProcess(h, 0xDEAD);
                ::WaitForSingleObject(h, 5000);
            }
            ::CloseHandle(h);
        }
        EndAllSettingCopies();
    }
    HANDLE Start(const std::wstring& args = {})
    {
        HANDLE h = ts::StartProcess(SettingExe(), args, {L"PLV_STANDIN_ANSWER=1"}, ts::StagedAppDir());
        if (h) {
            m_started.push_back(h);
        }
        return h;
    }
    HWND StartDialog()
    {
        if (!Start()) {
            return nullptr;
        }
        HWND dialog = nullptr;
        ts::WaitUntil([&] { return (dialog = FindDialog()) != nullptr; }, 30000);
        return dialog;
    }
    std::wstring CmfPath() const { return ts::UserModulesDir() + L"\\cmf.dat"; }

    std::vector<HANDLE> m_started;
};

} // namespace

TEST_F(SettingProgramTest, APlainStartShowsTheDialogAndASecondOneBringsItForward)
{
    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    // The page list holds the visualizer's page, selected, so OK and Cancel are on.
    HWND list = ::GetDlgItem(dialog, 1001);
    EXPECT_EQ(1, ::SendMessageW(list, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, ::SendMessageW(list, LB_GETCURSEL, 0, 0));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, IDOK)));

    // Another window in front; the second start puts the open dialog in front again and ends.
    HWND other = ::CreateWindowExW(0, L"STATIC", L"in front", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(nullptr, other);
    ::SetForegroundWindow(other);
    ASSERT_TRUE(ts::PumpUntil([&] { return ::GetForegroundWindow() == other; }, 10000));
    auto second = ts::WaitProcess(Start(), 30000);
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(0u, second.exitCode);
    EXPECT_TRUE(ts::PumpUntil([&] { return ::GetForegroundWindow() == dialog; }, 10000));
    ::DestroyWindow(other);
    EXPECT_EQ(dialog, FindDialog());
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(m_started[0], 0));
}

TEST_F(SettingProgramTest, TheBoardsCloseCodeClosesItWithoutFiles)
{
    ASSERT_NE(nullptr, StartDialog());
    ASSERT_TRUE(BroadcastCommonMessage(WP_CLOSE));
    auto r = ts::WaitProcess(m_started[0], 30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(ts::Exists(CmfPath()));
}

TEST_F(SettingProgramTest, TabShiftTabAndEnterMoveAsTheDialogSays)
{
    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    HWND list = ::GetDlgItem(dialog, 1001);
    HWND ok = ::GetDlgItem(dialog, IDOK);
    ::SetForegroundWindow(dialog);
    ASSERT_TRUE(ts::WaitUntil([&] { return ::GetForegroundWindow() == dialog; }, 10000));
    ::SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(list), TRUE);
    ASSERT_TRUE(ts::WaitUntil([&] { return FocusOf(dialog) == list; }, 10000));
    // The page has nothing to focus: Tab from the list goes on to OK, Shift+Tab from OK back to the list.
    Key(VK_TAB);
    EXPECT_TRUE(ts::WaitUntil([&] { return FocusOf(dialog) == ok; }, 10000));
    Key(VK_TAB, true);
    EXPECT_TRUE(ts::WaitUntil([&] { return FocusOf(dialog) == list; }, 10000));
    // Enter on OK presses it: no change, so the dialog closes without cmf.dat.
    ::SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(ok), TRUE);
    ASSERT_TRUE(ts::WaitUntil([&] { return FocusOf(dialog) == ok; }, 10000));
    Key(VK_RETURN);
    auto r = ts::WaitProcess(m_started[0], 30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(ts::Exists(CmfPath()));
}

TEST_F(SettingProgramTest, EnterOnCancelClosesWithoutSaving)
{
    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    ::SetForegroundWindow(dialog);
    ASSERT_TRUE(ts::WaitUntil([&] { return ::GetForegroundWindow() == dialog; }, 10000));
    HWND cancel = ::GetDlgItem(dialog, IDCANCEL);
    ::SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(cancel), TRUE);
    ASSERT_TRUE(ts::WaitUntil([&] { return FocusOf(dialog) == cancel; }, 10000));
    Key(VK_RETURN);
    auto r = ts::WaitProcess(m_started[0], 30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(ts::Exists(CmfPath()));
}

TEST_F(SettingProgramTest, HaltEndsTheOpenDialogAndItselfWithMinusOne)
{
    ASSERT_NE(nullptr, StartDialog());
    const ULONGLONG start = ::GetTickCount64();
    auto r = ts::WaitProcess(Start(L"-HALT"), 60000);
    const ULONGLONG elapsed = ::GetTickCount64() - start;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0xFFFFFFFFu, r.exitCode);
    // It waits its 5 s on itself before it is ended.
    EXPECT_GE(elapsed, 4500u);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(m_started[0], 0));
}
