// The wake-up alarm's whole road on an X display (its own prefix with Wine's X11 driver, set up by
// SettingProgramTest.sh): on the settings program's wake-up page the user switches the alarm on for today a
// minute or two ahead with an album and a song and presses OK; the Startup shortcut is written and opened,
// Wakeup.exe runs, the alarm rings and starts the board, which plays that song through the stand-in framework;
// switching the alarm off again ends Wakeup.exe. The wake-up program's clock is set a few seconds before the
// alarm (through the platform fake), so that the alarm rings without waiting for the minute.
#include "SettingDialogDriver.h"
#include "tests/support/WakeupClock.h"

#include "tests/support/MusicTestSupport.h"
#include "base/CommonMessage.h"
#include "base/RegistryUtil.h"

#include <shlwapi.h>
#include <shlobj.h>

namespace {

const wchar_t kTimerKey[] = L"Software\\Norvane Corporation\\Orvel\\Timer";
const int kOnOff = 1016;
const int kHourList = 1048;
const int kMinuteList = 1022;
const int kDayBoxes[7] = {1049, 1025, 1026, 1027, 1028, 1029, 1030}; // Monday .. Sunday
const int kAlbumList = 1018;
const int kAmPm = 1055;
const int kClockStyle = 1056;
const int kSongList = 1021;

bool Checked(HWND page, int id)
{
    return ::SendMessageW(::GetDlgItem(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

class WakeupRoadTest : public SettingRoadTest {
protected:
    void SetUp() override
    {
        SettingRoadTest::SetUp();
        ts::EndProcessesNamed(L"Wakeup.exe");
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kTimerKey);
        m_shortcut = ts::KnownFolder(CSIDL_STARTUP) + L"\\PeldayWakeup.lnk";
        ::DeleteFileW(m_shortcut.c_str());
        const std::wstring folder = m_dir / L"Music";
        ASSERT_TRUE(ts::MakeDirs(folder));
        std::wstring library = L"folder\t" + folder + L"\n";
        const wchar_t* const titles[] = {L"One", L"Two", L"Three"};
        for (int i = 0; i < 3; ++i) {
            const std::wstring key = L"k" + std::to_wstring(i + 1);
            const std::wstring path = folder + L"\\" + titles[i] + L".wav";
            ASSERT_TRUE(mt::WriteToneWav(path, 1, 16, 44100, 20.0, 1000.0));
            library += L"track\t" + folder + L"\t-1=" + key + L"\t224=" + path + L"\t-3=" + titles[i] +
                       L"\t216=Tones\t214=Oscillator\n";
            library += L"member\tal1\t199=" + key + L"\t-4=" + std::to_wstring(i + 1) + L"\n";
        }
        library += L"group\t" + folder + L"\t101\t-1=al1\t-3=Tones\t215=Tones\t214=Oscillator\n";
        const std::wstring libraryFile = m_dir / L"library.txt";
        ASSERT_TRUE(ts::WriteFileBytes(libraryFile, ts::Utf8(library)));
        m_platformLog = m_dir / L"platform.log";
        m_extraEnv = {L"MUSICLIBRARY_STANDIN_FILE=" + libraryFile, L"KAVCS_STANDIN_RENDERER=null",
                      L"KAVFW_STANDIN_STORE=" + (m_dir / L"folders.txt")};
        for (const std::wstring& variable : wake::PlatformFakeEnv(m_dir / L"platform.txt", m_platformLog)) {
            m_extraEnv.push_back(variable);
        }
        // The board's movie asks for the music status, so that the song it plays shows in the call log.
        ASSERT_TRUE(ts::MakeDirs(ts::UserModulesDir()));
        ASSERT_TRUE(ts::WriteFileBytes(ts::UserModulesDir() + L"\\main.swf",
                                       "wait 200\nfscommand\t_root.music\t<arg><msg>registerForMusicStatusChanged"
                                       "</msg></arg>\n"));
    }
    void TearDown() override
    {
        ts::EndProcessesNamed(L"Wakeup.exe");
        SettingRoadTest::TearDown();
        ::DeleteFileW(m_shortcut.c_str());
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kTimerKey);
    }
    HWND OpenWakeupPage(HWND& dialog)
    {
        dialog = OpenSettingsDialog();
        // The hour, minute and AM/PM lists and the clock style placeholder are the wake-up page's own.
        return dialog ? ShowSettingsPage(dialog, {kHourList, kMinuteList, kAmPm, kClockStyle}) : nullptr;
    }
    bool Played(const std::wstring& title) const
    {
        for (const MovieReply& r : MovieReplies()) {
            if (r.label == L"onMusicStatusChanged" && r.param.find(L"title=\"" + title + L"\"") != std::wstring::npos &&
                r.param.find(L"status=\"Play\"") != std::wstring::npos) {
                return true;
            }
        }
        return false;
    }
    bool Logged(const std::wstring& line) const { return wake::Logged(m_platformLog, line); }

    std::wstring m_shortcut;
    std::wstring m_platformLog;
};

TEST_F(WakeupRoadTest, TheAlarmSetOnThePageRingsAndTheBoardPlaysTheChosenSong)
{
    HWND dialog = nullptr;
    HWND page = OpenWakeupPage(dialog);
    ASSERT_NE(nullptr, page);
    EXPECT_FALSE(Checked(page, kOnOff));

    // Today, one or two minutes ahead (a whole minute of margin before the alarm).
    const SYSTEMTIME when = wake::AlarmMinute();
    ::SendMessageW(::GetDlgItem(page, kOnOff), BM_CLICK, 0, 0);
    // The language library's template chooses 12- or 24-hour times (placeholder 1056 enabled: 12-hour).
    if (::IsWindowEnabled(::GetDlgItem(page, kClockStyle))) {
        const int twelve = when.wHour % 12 == 0 ? 12 : when.wHour % 12;
        ::SendMessageW(::GetDlgItem(page, kHourList), CB_SETCURSEL, WPARAM(twelve - 1), 0);
        ::SendMessageW(::GetDlgItem(page, kAmPm), CB_SETCURSEL, when.wHour >= 12 ? 1 : 0, 0);
    } else {
        ::SendMessageW(::GetDlgItem(page, kHourList), CB_SETCURSEL, when.wHour, 0);
    }
    ::SendMessageW(::GetDlgItem(page, kMinuteList), CB_SETCURSEL, when.wMinute, 0);
    const int pageDay = (when.wDayOfWeek + 6) % 7; // Monday first
    ::SendMessageW(::GetDlgItem(page, kDayBoxes[pageDay]), BM_CLICK, 0, 0);
    ASSERT_TRUE(SelectComboText(page, kAlbumList, L"Tones"));
    ASSERT_TRUE(SelectComboText(page, kSongList, L"Two"));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);

    // The schedule, the shortcut and the running wake-up program.
    ASSERT_TRUE(ts::WaitUntil([&] { return !ts::FindSettingsDialog(); }, 20000));
    EXPECT_TRUE(ts::Exists(m_shortcut));
    std::wstring playlist, song;
    EXPECT_TRUE(GetRegString(HKEY_CURRENT_USER, kTimerKey, L"PlaylistID", playlist));
    EXPECT_EQ(L"al1", playlist);
    EXPECT_TRUE(GetRegString(HKEY_CURRENT_USER, kTimerKey, L"SongID", song));
    EXPECT_EQ(L"k2", song);
    INT32 time[2] = {};
    DWORD size = sizeof(time);
    EXPECT_TRUE(GetRegBinary(HKEY_CURRENT_USER, kTimerKey, L"WeekDayTimerProperties", time, size));
    EXPECT_EQ(when.wHour, time[0]);
    EXPECT_EQ(when.wMinute, time[1]);
    EXPECT_TRUE(ts::WaitUntil([] { return ts::ProcessRunning(L"Wakeup.exe"); }, 30000));
    // It armed the alarm for the page's time; then its clock is set a few seconds before it, and the re-arm
    // that the settings program would ask for reads that clock.
    ASSERT_TRUE(ts::WaitUntil([&] { return Logged(wake::ArmedLine(when, 0)); }, 30000));
    const LONGLONG ahead = wake::ClockAhead(when, 4000);
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"platform.txt", wake::ClockAheadLine(ahead)));
    BroadcastCommonMessage(WP_WAKEUP_REARM);

    // The alarm rings on that clock (on the system's the minute is still a minute or more away): the board
    // starts, not before its minute, and plays the chosen song.
    EXPECT_TRUE(ts::WaitUntil([] { return ts::ProcessRunning(L"Pelday.exe"); }, 30000));
    EXPECT_TRUE(wake::Reached(when, ahead));
    EXPECT_TRUE(ts::WaitUntil([&] { return Played(L"Two"); }, 60000));
    // Armed again for next week.
    EXPECT_TRUE(Logged(wake::ArmedLine(when, 7)));
    EXPECT_TRUE(ts::ProcessRunning(L"Wakeup.exe"));
    KillAllPelday();

    // Switched off: the shortcut goes and the wake-up program ends.
    page = OpenWakeupPage(dialog);
    ASSERT_NE(nullptr, page);
    EXPECT_TRUE(Checked(page, kOnOff));
    ::SendMessageW(::GetDlgItem(page, kOnOff), BM_CLICK, 0, 0);
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(ts::WaitUntil([] { return !ts::ProcessRunning(L"Wakeup.exe"); }, 30000));
    EXPECT_FALSE(ts::Exists(m_shortcut));
}

} // namespace
