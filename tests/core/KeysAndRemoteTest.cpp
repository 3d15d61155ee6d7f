#include "FlashManagerFixture.h"
#include "tests/support/WindowTestSupport.h"

#include "framework/Dialog.h"

#include <gtest/gtest.h>

namespace {

const UINT kRemote = ::RegisterWindowMessageW(L"RCMD{901763EE-F9D6-44c1-B4BE-04979E7DCD21}");

// Holds keys down in this thread's key state, as GetKeyState sees them, and lets them go at the end.
class HeldKeys {
public:
    explicit HeldKeys(std::initializer_list<int> keys)
    {
        BYTE state[256] = {};
        ::GetKeyboardState(state);
        for (int key : keys) {
            state[key] = 0x80;
        }
        ::SetKeyboardState(state);
    }
    ~HeldKeys()
    {
        BYTE state[256] = {};
        ::SetKeyboardState(state);
    }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;
};

class KeysTest : public FlashManagerFixture {
protected:
    // The control's own window inside the hosting item: the one that gets the keys.
    HWND Flash() const
    {
        HWND item = ::GetDlgItem(m_hwnd, COrvelWindow::kFlashItem);
        HWND control = ::GetWindow(item, GW_CHILD);
        return control ? control : item;
    }
    // The key messages that reached the player control, as "down 255".
    std::vector<std::wstring> Keys() const
    {
        std::vector<std::wstring> keys;
        for (const auto& line : Log()) {
            if (line.rfind(L"Key\t", 0) == 0) {
                std::wstring key = line.substr(4);
                key[key.find(L'\t')] = L' ';
                keys.push_back(key);
            }
        }
        return keys;
    }
    // What a step added to the module calls and to the keys the control got.
    struct Seen {
        std::vector<std::wstring> calls;
        std::vector<std::wstring> keys;
    };
    Seen Since(const Seen& before) const
    {
        Seen now{ModuleCalls(), Keys()};
        now.calls.erase(now.calls.begin(), now.calls.begin() + before.calls.size());
        now.keys.erase(now.keys.begin(), now.keys.begin() + before.keys.size());
        return now;
    }
    Seen Now() const { return {ModuleCalls(), Keys()}; }
    size_t Count(const std::vector<std::wstring>& lines, const std::wstring& line) const
    {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST_F(KeysTest, HeldCtrlShiftArrowsSeekOncePerHandledCommandAndCtrlArrowsChangeTrack)
{
    {
        HeldKeys held{VK_CONTROL, VK_SHIFT};
        // Five repeats queued before the first is handled: one fast-forward; once it has run, the next repeat
        // gives the next one.
        for (int i = 0; i < 5; ++i) {
            ::PostMessageW(Flash(), WM_KEYDOWN, VK_RIGHT, 0x40000001);
        }
        DrainThroughApp();
        EXPECT_EQ(1u, Count(ModuleCalls(), L"CMusicModule::FastForward"));
        for (int i = 0; i < 3; ++i) {
            ::PostMessageW(Flash(), WM_KEYDOWN, VK_RIGHT, 0x40000001);
            ::PostMessageW(Flash(), WM_KEYDOWN, VK_LEFT, 0x40000001);
        }
        DrainThroughApp();
        EXPECT_EQ(2u, Count(ModuleCalls(), L"CMusicModule::FastForward"));
        EXPECT_EQ(1u, Count(ModuleCalls(), L"CMusicModule::Rewind"));
    }
    {
        HeldKeys held{VK_CONTROL};
        ::PostMessageW(Flash(), WM_KEYDOWN, VK_RIGHT, 0x40000001);
        ::PostMessageW(Flash(), WM_KEYDOWN, VK_RIGHT, 0x40000001);
        ::PostMessageW(Flash(), WM_KEYDOWN, VK_LEFT, 0);
        DrainThroughApp();
    }
    EXPECT_EQ(2u, Count(ModuleCalls(), L"CMusicModule::NextTrack"));
    EXPECT_EQ(1u, Count(ModuleCalls(), L"CMusicModule::PreviousTrack"));
    // The arrows the board took never reached the movie.
    for (const auto& key : Keys()) {
        EXPECT_NE(L"down 37", key);
        EXPECT_NE(L"down 39", key);
    }
    // Without Ctrl an arrow is the movie's.
    Seen before = Now();
    ::PostMessageW(Flash(), WM_KEYDOWN, VK_RIGHT, 0);
    DrainThroughApp();
    Seen step = Since(before);
    EXPECT_TRUE(step.calls.empty());
    EXPECT_EQ(std::vector<std::wstring>{L"down 39"}, step.keys);
}

TEST_F(KeysTest, FunctionKeysGiveMusicCommandsAndStillReachTheMovie)
{
    struct Case {
        UINT msg;
        WPARAM key;
        std::vector<std::wstring> calls;
        std::vector<std::wstring> keys;
    } cases[] = {
        {WM_KEYDOWN, VK_F6, {L"CMusicModule::PlayPause"}, {L"down 117"}},
        {WM_KEYDOWN, VK_F7, {L"CMusicModule::Stop\t0"}, {L"down 118"}},
        {WM_KEYDOWN, VK_F8, {L"CMusicModule::ToggleMute"}, {L"down 119"}},
        {WM_KEYDOWN, VK_F9, {L"CMusicModule::VolumeDown"}, {L"down 120"}},
        // F10 comes as a system key; the movie learns of it through key 255.
        {WM_SYSKEYDOWN, VK_F10, {L"CMusicModule::VolumeUp"}, {L"down 255", L"up 255"}},
        {WM_SYSKEYDOWN, VK_MENU, {}, {L"down 255", L"up 255"}},
        {WM_KEYUP, VK_CONTROL, {}, {L"up 17", L"down 255", L"up 255"}},
        // Enter goes to the control untranslated.
        {WM_KEYDOWN, VK_RETURN, {}, {L"down 13"}},
        {WM_KEYDOWN, 'A', {}, {L"down 65"}},
    };
    for (const Case& c : cases) {
        Seen before = Now();
        ::PostMessageW(Flash(), c.msg, c.key, 0);
        DrainThroughApp();
        Seen step = Since(before);
        EXPECT_EQ(c.calls, step.calls) << c.key;
        EXPECT_EQ(c.keys, step.keys) << c.key;
    }
}

TEST_F(KeysTest, MediaKeysGiveTheirCommandsAndKey255ExceptStop)
{
    struct Case {
        int command;
        std::vector<std::wstring> calls;
        std::vector<std::wstring> keys;
        LRESULT result;
    } cases[] = {
        {APPCOMMAND_VOLUME_MUTE, {L"CMusicModule::ToggleMute"}, {L"down 255", L"up 255"}, TRUE},
        {APPCOMMAND_VOLUME_DOWN, {L"CMusicModule::VolumeDown"}, {L"down 255"}, TRUE},
        {APPCOMMAND_VOLUME_UP, {L"CMusicModule::VolumeUp"}, {L"down 255"}, TRUE},
        {APPCOMMAND_MEDIA_NEXTTRACK, {L"CMusicModule::NextTrack"}, {L"down 255"}, TRUE},
        {APPCOMMAND_MEDIA_PREVIOUSTRACK, {L"CMusicModule::PreviousTrack"}, {L"down 255"}, TRUE},
        // Stop goes through the key handler as F7, and the movie gets no key 255.
        {APPCOMMAND_MEDIA_STOP, {L"CMusicModule::Stop\t0"}, {L"down 118", L"up 118"}, TRUE},
        // Play/pause as F6 to the main window, which the key handler turns into play/pause.
        {APPCOMMAND_MEDIA_PLAY_PAUSE, {L"CMusicModule::PlayPause"}, {L"down 255"}, TRUE},
        // Nothing plays: F6 to the control, and no key 255.
        {APPCOMMAND_MEDIA_PLAY, {L"CMusicModule::PlayPause"}, {L"down 117", L"up 117"}, TRUE},
        {APPCOMMAND_MEDIA_PAUSE, {L"CMusicModule::Pause"}, {L"down 255"}, TRUE},
        {APPCOMMAND_MEDIA_FAST_FORWARD, {L"CMusicModule::FastForward"}, {L"down 255"}, TRUE},
        {APPCOMMAND_MEDIA_REWIND, {L"CMusicModule::Rewind"}, {L"down 255"}, TRUE},
        // Ctrl+Down to the movie; each Ctrl message tells the movie once more through key 255.
        {APPCOMMAND_MEDIA_CHANNEL_UP,
         {},
         {L"down 17", L"down 40", L"up 40", L"up 17", L"down 255", L"down 255", L"up 255", L"down 255", L"up 255"},
         0},
        {APPCOMMAND_BROWSER_HOME, {}, {L"down 255"}, 0},
    };
    for (const Case& c : cases) {
        Seen before = Now();
        LRESULT result =
            ::SendMessageW(m_hwnd, WM_APPCOMMAND, reinterpret_cast<WPARAM>(m_hwnd), MAKELPARAM(0, c.command));
        DrainThroughApp();
        Seen step = Since(before);
        EXPECT_EQ(c.result, result) << c.command;
        EXPECT_EQ(c.calls, step.calls) << c.command;
        EXPECT_EQ(c.keys, step.keys) << c.command;
    }
    // A held media key: one fast-forward until the last has run.
    Seen before = Now();
    for (int i = 0; i < 3; ++i) {
        ::SendMessageW(m_hwnd, WM_APPCOMMAND, 0, MAKELPARAM(0, APPCOMMAND_MEDIA_FAST_FORWARD));
    }
    DrainThroughApp();
    EXPECT_EQ(std::vector<std::wstring>{L"CMusicModule::FastForward"}, Since(before).calls);
}

TEST_F(KeysTest, RemoteButtonsBecomeKeysAndCommands)
{
    struct Case {
        WPARAM event;
        LPARAM code;
        std::vector<std::wstring> calls;
        std::vector<std::wstring> keys;
    } cases[] = {
        {1, 5, {}, {L"down 53", L"down 255"}},
        {1, 10, {}, {L"down 48", L"down 255"}},
        {1, 516, {L"CMusicModule::PreviousTrack"}, {L"down 255"}},
        {1, 517, {L"CMusicModule::NextTrack"}, {L"down 255"}},
        {1, 518, {L"CMusicModule::Pause"}, {L"down 255"}},
        // Sent, not posted: the key handler does not see it.
        {0, 518, {}, {L"up 117", L"up 255"}},
        {1, 519, {L"CMusicModule::Stop\t0"}, {L"down 118", L"down 255"}},
        {0, 519, {}, {L"up 118", L"up 255"}},
        // Nothing plays: the play button is F6.
        {1, 513, {L"CMusicModule::PlayPause"}, {L"down 117", L"down 255"}},
        {0, 513, {}, {L"up 117", L"up 255"}},
        {1, 1027, {}, {L"down 39", L"down 255"}},
        {1, 1029, {}, {L"down 13", L"down 255"}},
        {0, 1029, {}, {L"up 13", L"up 255"}},
        {1, 1031, {}, {L"down 255"}},
        {0, 1031, {}, {L"up 255"}},
        {2, 5, {}, {}},
    };
    for (const Case& c : cases) {
        Seen before = Now();
        EXPECT_EQ(0, ::SendMessageW(m_hwnd, kRemote, c.event, c.code));
        DrainThroughApp();
        Seen step = Since(before);
        EXPECT_EQ(c.calls, step.calls) << c.event << " " << c.code;
        EXPECT_EQ(c.keys, step.keys) << c.event << " " << c.code;
    }
    // Fast-forward and rewind move now and then repeat until the button is up.
    Seen before = Now();
    ::SendMessageW(m_hwnd, kRemote, 1, 515);
    ::SendMessageW(m_hwnd, kRemote, 0, 515);
    ::SendMessageW(m_hwnd, kRemote, 1, 514);
    ::SendMessageW(m_hwnd, kRemote, 0, 514);
    DrainThroughApp();
    EXPECT_EQ((std::vector<std::wstring>{L"CMusicModule::FastForward", L"CMusicModule::Rewind"}), Since(before).calls);
}

class PlvAnswer {
public:
    PlvAnswer(const std::wstring& log, int answer)
    {
        ::SetEnvironmentVariableW(L"PLV_STANDIN_LOG", log.c_str());
        ::SetEnvironmentVariableW(L"PLV_STANDIN_ANSWER", std::to_wstring(answer).c_str());
    }
    ~PlvAnswer()
    {
        ::SetEnvironmentVariableW(L"PLV_STANDIN_LOG", nullptr);
        ::SetEnvironmentVariableW(L"PLV_STANDIN_ANSWER", nullptr);
    }
    PlvAnswer(const PlvAnswer&) = delete;
    PlvAnswer& operator=(const PlvAnswer&) = delete;
};

TEST_F(KeysTest, TheQuitPromptAnsweredNoKeepsTheBoardAndYesClosesIt)
{
    std::wstring boxes = m_dir / L"plv.log";
    {
        PlvAnswer no(boxes, IDNO);
        Seen before = Now();
        ::SendMessageW(m_hwnd, WM_APPCOMMAND, 0, MAKELPARAM(0, APPCOMMAND_BROWSER_BACKWARD));
        ::SendMessageW(m_hwnd, kRemote, 1, 1033);
        ::SendMessageW(m_hwnd, kRemote, 1, 1030);
        DrainThroughApp();
        EXPECT_TRUE(::IsWindow(m_hwnd));
        EXPECT_EQ((std::vector<std::wstring>{L"down 255", L"up 255", L"down 255", L"down 8", L"down 255"}),
                  Since(before).keys);
    }
    auto lines = ts::ReadLogLines(boxes);
    ASSERT_EQ(3u, lines.size());
    for (const auto& line : lines) {
        EXPECT_EQ(L"MessageBoxDialog\t\t0x134\tquit text", line);
    }
    PlvAnswer yes(boxes, IDYES);
    ::SendMessageW(m_hwnd, kRemote, 1, 1033);
    EXPECT_TRUE(ts::PumpUntil([&] { return !::IsWindow(m_hwnd); }, 10000));
}

// The popup records the commands and keys that reach it and its controls.
class Popup : public fw::CDialog {
public:
    Popup() : CDialog(300) {}
    std::vector<std::wstring> seen;

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT*) override
    {
        if (msg == WM_COMMAND && HIWORD(wParam) == 0) {
            seen.push_back(L"command " + std::to_wstring(LOWORD(wParam)));
        }
        return FALSE;
    }
};

class KeyProbe : public fw::CWnd {
public:
    explicit KeyProbe(std::vector<std::wstring>& seen) : m_seen(seen) {}

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (msg == WM_KEYDOWN || msg == WM_KEYUP) {
            m_seen.push_back((msg == WM_KEYDOWN ? L"down " : L"up ") + std::to_wstring(wParam) + L" " +
                             std::to_wstring(static_cast<unsigned long>(lParam)));
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }

private:
    std::vector<std::wstring>& m_seen;
};

// A control object of the kind the remote's OK presses.
class ButtonProbe : public KeyProbe {
public:
    using KeyProbe::KeyProbe;
    const wchar_t* RuntimeClassName() const override { return L"CButton"; }
};

TEST_F(KeysTest, WithAPopupOpenTheRemoteDrivesTheFocusedControl)
{
    Popup popup;
    ASSERT_TRUE(popup.Create(m_hwnd));
    ButtonProbe button(popup.seen);
    KeyProbe edit(popup.seen);
    ASSERT_TRUE(button.SubclassDlgItem(1001, &popup));
    ASSERT_TRUE(edit.SubclassDlgItem(1002, &popup));
    ::SetActiveWindow(popup.GetSafeHwnd());
    ASSERT_EQ(popup.GetSafeHwnd(), ::GetLastActivePopup(m_hwnd));

    Seen before = Now();
    ::SetFocus(button.GetSafeHwnd());
    ::SendMessageW(m_hwnd, kRemote, 1, 1029);
    ::SendMessageW(m_hwnd, kRemote, 0, 1029);
    ::SetFocus(edit.GetSafeHwnd());
    ::SendMessageW(m_hwnd, kRemote, 1, 1029);
    ::SendMessageW(m_hwnd, kRemote, 1, 1026);
    ::SendMessageW(m_hwnd, kRemote, 1, 5);
    // Straight to the windows: the popup's own Enter handling is not what is tested here.
    ASSERT_TRUE(ts::PumpPosted());
    EXPECT_EQ(
        (std::vector<std::wstring>{L"down 32 8", L"command 1001", L"up 32 3221225473", L"down 13 0", L"down 37 0"}),
        popup.seen);
    // The movie gets nothing meanwhile.
    EXPECT_TRUE(Since(before).keys.empty());
    popup.DestroyWindow();
}

// The window under a test of its own, started and ended by it.
struct Board : FlashManagerFixture {
    void TestBody() override {}
    void Start() { SetUp(); }
    void End() { TearDown(); }
    HWND Window() const { return m_hwnd; }
};

TEST(KeysAppList, TheServicesNoticesRegisterAtMostFiveTimesAProcessAndNotOnceRegistered)
{
    ts::TempDir dir;
    std::wstring log = dir / L"applist.log";
    ::SetEnvironmentVariableW(L"APPLIST_STANDIN_LOG", log.c_str());
    const wchar_t key[] = L"Software\\Norvane Corporation\\Ombrix";
    wt::RegValueGuard guard(HKEY_LOCAL_MACHINE, key, L"RegDLLPath");
    wt::SetString(HKEY_LOCAL_MACHINE, key, L"RegDLLPath", wt::AppListDll());
    auto registrations = [&] {
        size_t count = 0;
        for (const auto& line : ts::ReadLogLines(log)) {
            count += line.rfind(L"RegisterAppList\t", 0) == 0 ? 1 : 0;
        }
        return count;
    };
    {
        Board board;
        board.Start();
        ASSERT_NE(nullptr, board.Window());
        // One at start; the service confirms it, and later notices change nothing.
        EXPECT_EQ(1u, registrations());
        ::SendMessageW(board.Window(), kRemote, 0x1000, 0x1001);
        ::SendMessageW(board.Window(), kRemote, 0x1010, 0x1010);
        EXPECT_EQ(1u, registrations());
        board.End();
    }
    {
        Board board;
        board.Start();
        EXPECT_EQ(2u, registrations());
        // Unanswered: five attempts in this process, and a sixth notice registers nothing.
        for (LPARAM code : {0x1010, 0x1011, 0x1012, 0x1013, 0x1014, 0x1015, 0x1016}) {
            ::SendMessageW(board.Window(), kRemote, 0x1010, code);
        }
        EXPECT_EQ(7u, registrations());
        board.End();
    }
    ::SetEnvironmentVariableW(L"APPLIST_STANDIN_LOG", nullptr);
}

} // namespace
