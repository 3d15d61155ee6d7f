/*
 * Runs three small dialogs through their real modal loops and checks what they return, show and
 * store in the registry. The power saving notice and the wake-up alert are subclassed so that
 * their own initialisation queues the message that ends them. The exit box is answered either
 * through an environment variable or by a second thread that finds its window and posts clicks.
 * DoModal blocks the test thread, so each answer has to be arranged before the call. The shared
 * fixture loads the language library around each case.
 */
#include "core/ExitMessageBox.h"
#include "core/PowerSavingModeDialog.h"
#include "core/WakeupAlertDialog.h"
#include "framework/WinApp.h"

#include "tests/support/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <shlwapi.h>
#include <thread>
#include <vector>

namespace {

const wchar_t kOrvelKey[] = L"SOFTWARE\\Norvane Corporation\\Orvel";

// The dialogs come from a language library, as in the program.
class SmallDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        m_library = ::LoadLibraryW(ts::StagedPath(L"VellistoSetting_usa.dll").c_str());
        // A failure here makes googletest skip the test body, but TearDown still runs.
        ASSERT_NE(nullptr, m_library);
        fw::AfxSetResourceHandle(m_library);
    }
    void TearDown() override
    {
        // A quit that ended a box nobody found is not left for the next case.
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        // The resource handle is cleared before the library is freed, so it never refers to an
        // unloaded module.
        fw::AfxSetResourceHandle(nullptr);
        ::FreeLibrary(m_library);
    }

    HMODULE m_library = nullptr;
    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans every
    // change a case makes to the value.
    wt::RegValueGuard m_notShow{HKEY_CURRENT_USER, kOrvelKey, L"NotShowPSDialog"};
};

// Clicks OK (or cancels) once the notice is up, with the box checked or not.
class DrivenPowerSavingDialog : public CPowerSavingModeDialog {
public:
    DrivenPowerSavingDialog(int check, UINT command)
        : CPowerSavingModeDialog(nullptr), m_check(check), m_command(command)
    {
    }
    // Set once WM_USER + 1 arrives with wParam 1, which the cases expect during every run of the
    // notice.
    bool initialisedWithLayout = false;

protected:
    BOOL OnInitDialog() override
    {
        // The base initialisation goes first, so nothing it does to the check box can undo the
        // state set next.
        BOOL result = CPowerSavingModeDialog::OnInitDialog();
        ::CheckDlgButton(m_hWnd, kDoNotShowItem, m_check);
        // Posted rather than sent: the click waits in the queue until initialisation has returned
        // and the modal loop reads it.
        PostMessage(WM_COMMAND, MAKEWPARAM(m_command, BN_CLICKED), 0);
        return result;
    }
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        // The message is only noted here; it still goes on to the base class.
        if (msg == WM_USER + 1 && wParam == 1) {
            initialisedWithLayout = true;
        }
        return CPowerSavingModeDialog::OnMessage(msg, wParam, lParam, result);
    }

private:
    int m_check;
    UINT m_command;
};

// Records the title and timer state while the window exists, since neither can be read from it
// after DoModal returns, then queues the messages that close it.
class DrivenWakeupAlert : public CWakeupAlertDialog {
public:
    DrivenWakeupAlert() : CWakeupAlertDialog(kTemplateId, nullptr) {}
    std::wstring title;
    bool timerRunning = false;

protected:
    BOOL OnInitDialog() override
    {
        BOOL result = CWakeupAlertDialog::OnInitDialog();
        wchar_t text[64] = {};
        ::GetWindowTextW(m_hWnd, text, 64);
        title = text;
        timerRunning = m_closeTimer.IsRunning();
        // What the minute's timer delivers, without waiting a minute; another id is not the close.
        PostMessage(WM_TIMER, 5);
        PostMessage(WM_TIMER, kCloseTimerId);
        return result;
    }
};

// Returns the stored DWORD, with `exists` telling a stored 0 from no value at all. A value of
// another registry type also counts as absent, because the read accepts REG_DWORD only.
DWORD NotShow(bool* exists)
{
    DWORD value = 0, size = sizeof(value);
    *exists = ::RegGetValueW(HKEY_CURRENT_USER, kOrvelKey, L"NotShowPSDialog", RRF_RT_REG_DWORD, nullptr, &value,
                             &size) == ERROR_SUCCESS;
    return value;
}

} // namespace

TEST_F(SmallDialogs, PowerSavingNoticeWritesTheChoiceOnlyOnOk)
{
    // An unchecked box with OK still writes an explicit 0, while Cancel leaves the value absent
    // even though the box was checked.
    struct Case {
        int check;
        UINT command;
        bool written;
        DWORD value;
        INT_PTR result;
    } cases[] = {
        {BST_UNCHECKED, IDOK, true, 0, IDOK},
        {BST_CHECKED, IDOK, true, 1, IDOK},
        {BST_CHECKED, IDCANCEL, false, 0, IDCANCEL},
    };
    // The value is deleted before each run, so its presence afterwards can only come from that
    // run.
    for (const auto& c : cases) {
        ::SHDeleteValueW(HKEY_CURRENT_USER, kOrvelKey, L"NotShowPSDialog");
        DrivenPowerSavingDialog dialog(c.check, c.command);
        EXPECT_EQ(c.result, dialog.DoModal());
        EXPECT_TRUE(dialog.initialisedWithLayout);
        bool exists = false;
        DWORD value = NotShow(&exists);
        EXPECT_EQ(c.written, exists) << c.check << " " << c.command;
        if (c.written) {
            EXPECT_EQ(c.value, value);
        }
    }
}

TEST_F(SmallDialogs, PowerSavingNoticeIsShownUnlessTheValueIsOne)
{
    ::SHDeleteValueW(HKEY_CURRENT_USER, kOrvelKey, L"NotShowPSDialog");
    EXPECT_TRUE(CPowerSavingModeDialog::ShouldShow());
    // Only exactly 1 suppresses the notice; 2 is tried to show that not every nonzero value does.
    for (DWORD value : {0u, 2u}) {
        wt::SetDword(HKEY_CURRENT_USER, kOrvelKey, L"NotShowPSDialog", value);
        EXPECT_TRUE(CPowerSavingModeDialog::ShouldShow()) << value;
    }
    wt::SetDword(HKEY_CURRENT_USER, kOrvelKey, L"NotShowPSDialog", 1);
    EXPECT_FALSE(CPowerSavingModeDialog::ShouldShow());
}

TEST_F(SmallDialogs, WakeupAlertClosesItselfWithOkWhenItsMinuteIsUp)
{
    // The application object comes before the alert, whose title is expected to be the name given
    // here.
    fw::CWinApp app(L"Pellux Daytide");
    DrivenWakeupAlert alert;
    EXPECT_EQ(IDOK, alert.DoModal());
    EXPECT_EQ(L"Pellux Daytide", alert.title);
    EXPECT_TRUE(alert.timerRunning);
    // The posted message replaces the real wait, so the interval is checked separately: 60000 ms
    // is 60 s.
    EXPECT_EQ(60000u, CWakeupAlertDialog::kCloseAfterMs);
}

TEST_F(SmallDialogs, ExitBoxAnswersThePressedButton)
{
    ts::TempDir dir;
    std::wstring log = dir / L"plv.log";
    ::SetEnvironmentVariableW(L"PLV_STANDIN_LOG", log.c_str());
    ::SetEnvironmentVariableW(L"PLV_STANDIN_ANSWER", L"6");
    // The scripted answers are button ids: 6 is IDYES and 7 is IDNO. The same object is shown
    // twice, so a box must be reusable.
    CExitMessageBox box(L"Do you want to quit?", L"Pellux Daytide", MB_YESNO | MB_ICONQUESTION, nullptr);
    EXPECT_EQ(IDYES, box.DoModal());
    ::SetEnvironmentVariableW(L"PLV_STANDIN_ANSWER", L"7");
    EXPECT_EQ(IDNO, box.DoModal());
    ::SetEnvironmentVariableW(L"PLV_STANDIN_LOG", nullptr);
    ::SetEnvironmentVariableW(L"PLV_STANDIN_ANSWER", nullptr);
    auto lines = ts::ReadLogLines(log);
    ASSERT_EQ(2u, lines.size());
    // One tab-separated line per showing. The style is MB_YESNO (0x4) plus MB_ICONQUESTION (0x20),
    // hence 0x24.
    EXPECT_EQ(L"MessageBoxDialog\tPellux Daytide\t0x24\tDo you want to quit?", lines[0]);
}

// A snapshot of the box taken before any click; the handle is kept so a case can check later that
// the window is gone.
struct BoxSeen {
    HWND box = nullptr;
    bool visible = false;
    std::wstring text;
    std::vector<int> buttons;
    // Control id of the focused window, or 0 if none was found.
    int focus = 0;
};

BOOL CALLBACK FindThreadDialog(HWND hwnd, LPARAM param)
{
    wchar_t cls[32] = {};
    ::GetClassNameW(hwnd, cls, 32);
    // #32770 is the system's window class for dialogs. Returning FALSE ends the enumeration at the
    // first visible one, whose handle goes back through `param`.
    if (wcscmp(cls, L"#32770") == 0 && ::IsWindowVisible(hwnd)) {
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Waits for the box that `thread` shows, notes what it shows, then sends it the given clicks in order.
BoxSeen DriveBox(DWORD thread, const std::vector<int>& clicks)
{
    BoxSeen seen;
    ts::WaitUntil(
        [&] {
            ::EnumThreadWindows(thread, FindThreadDialog, reinterpret_cast<LPARAM>(&seen.box));
            return seen.box != nullptr;
        },
        10000);
    if (!seen.box) {
        // No box to click: a quit ends the modal loop, so the case fails rather than hangs the whole run.
        ::PostThreadMessageW(thread, WM_QUIT, 0, 0);
        return seen;
    }
    seen.visible = ::IsWindowVisible(seen.box) != FALSE;
    wchar_t text[128] = {};
    ::GetDlgItemTextW(seen.box, MessageBoxDialog::kTextItem, text, 128);
    seen.text = text;
    // The buttons are listed in this probing order, not in their order on screen, so expected
    // lists must put IDYES before IDNO.
    for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
        HWND button = ::GetDlgItem(seen.box, id);
        if (button && ::IsWindowVisible(button)) {
            seen.buttons.push_back(id);
        }
    }
    // The size field must be filled in before the call. GetFocus would not do here, as it reports
    // only the calling thread's focus.
    GUITHREADINFO gui = {sizeof(gui)};
    if (::GetGUIThreadInfo(thread, &gui) && gui.hwndFocus) {
        seen.focus = ::GetDlgCtrlID(gui.hwndFocus);
    }
    // Posting keeps the order without waiting for the box. Once one click closes it, later ones
    // have no window to reach.
    for (int id : clicks) {
        ::PostMessageW(seen.box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(::GetDlgItem(seen.box, id)));
    }
    return seen;
}

TEST_F(SmallDialogs, ExitBoxIsARealBoxThatAnswersThroughItsOwnHandlers)
{
    ::SetEnvironmentVariableW(L"PLV_STANDIN_ANSWER", nullptr);
    // Taken here because the same call inside the lambda would give the driver thread's id.
    const DWORD self = ::GetCurrentThreadId();
    // The quit prompt of the media keys: Yes and No, No the default.
    CExitMessageBox box(L"Do you want to quit", L"", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, nullptr);
    BoxSeen seen;
    std::thread driver([&] { seen = DriveBox(self, {IDNO}); });
    EXPECT_EQ(IDNO, box.DoModal());
    // The driver writes `seen`, so it is read only after the join. The join also precedes the
    // ASSERTs, since leaving the test with a joinable thread would terminate the process.
    driver.join();
    ASSERT_NE(nullptr, seen.box);
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(L"Do you want to quit", seen.text);
    EXPECT_EQ((std::vector<int>{IDYES, IDNO}), seen.buttons);
    // The box's own initialisation keeps the focus on its default button.
    EXPECT_EQ(IDNO, seen.focus);
    EXPECT_FALSE(::IsWindow(seen.box));

    // Escape on a box without Cancel does nothing; the Yes that follows answers.
    driver = std::thread([&] { seen = DriveBox(self, {IDCANCEL, IDYES}); });
    EXPECT_EQ(IDYES, box.DoModal());
    driver.join();
    ASSERT_NE(nullptr, seen.box);
    EXPECT_TRUE(seen.visible);

    CExitMessageBox okCancel(L"Close?", L"Pellux Daytide", MB_OKCANCEL, nullptr);
    // This box has a Cancel button, so the first click ends it and the OK behind it must not
    // change the answer.
    driver = std::thread([&] { seen = DriveBox(self, {IDCANCEL, IDOK}); });
    EXPECT_EQ(IDCANCEL, okCancel.DoModal());
    driver.join();
    ASSERT_NE(nullptr, seen.box);
    EXPECT_EQ((std::vector<int>{IDOK, IDCANCEL}), seen.buttons);
    // No default button is named in the style, so the first one, OK, has the focus.
    EXPECT_EQ(IDOK, seen.focus);
}
