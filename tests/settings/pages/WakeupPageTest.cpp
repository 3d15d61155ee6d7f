// The wake-up page over the Timer key and the Startup shortcut: what the key holds after the user's actions,
// the 12-hour mode's hours, bad stored values, and the album and song lists over a library given by the test.
#include "settings/CWWakeup.h"
#include "PageHost.h"
#include "base/RegistryUtil.h"
#include "framework/WinApp.h"
#include "framework/Worker.h"

#include <shlwapi.h>
#include <shlobj.h>

namespace {

const int kOnOff = 1016;
const int kHourList = 1048;
const int kMinuteList = 1022;
const int kAmPm = 1055;
const int kMonday = 1049;
const int kSunday = 1030;
const int kAlbumList = 1018;
const int kSongList = 1021;
const int kSetVolume = 1031;
const int kVolume = 1020;
const int kClockStyle = 1056;

// Music-library service rows for the stand-in: two albums, the second without a title.
const char kLibrary[] = "folder\tC:\\m\n"
                        "track\tC:\\m\t-1=k1\t224=C:\\m\\one.wav\t-3=One & Only\t216=A\t214=X\n"
                        "track\tC:\\m\t-1=k2\t224=C:\\m\\two.wav\t-3=\t216=A\t214=X\n"
                        "track\tC:\\m\t-1=k3\t224=C:\\m\\three.wav\t-3=Three\t216=B\t214=Y\n"
                        "group\tC:\\m\t101\t-1=al1\t-3=Rock <Live>\t215=A\t214=X\n"
                        "group\tC:\\m\t101\t-1=al2\t-3=\t215=B\t214=Y\n"
                        "member\tal1\t199=k1\t-4=1\n"
                        "member\tal1\t199=k2\t-4=2\n"
                        "member\tal2\t199=k3\t-4=1\n";

class WakeupPageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kWakeupScheduleKey);
        ::DeleteFileW(GetWakeupShortcutPath().c_str());
        m_library = m_dir / L"library.txt";
        ASSERT_TRUE(ts::WriteFileBytes(m_library, kLibrary));
        ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_FILE", m_library.c_str());
        // Only the service: the media player's collection has nothing here.
        m_page.libraryFactory = [] {
            return std::make_unique<CWakeupLibrary>([](IWMPCore**) { return E_NOINTERFACE; });
        };
    }
    void TearDown() override
    {
        m_page.DestroyWindow();
        ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_FILE", nullptr);
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kWakeupScheduleKey);
        ::DeleteFileW(GetWakeupShortcutPath().c_str());
        PageTest::TearDown();
    }
    void Open()
    {
        ASSERT_TRUE(Create(m_page, L"."));
        ASSERT_TRUE(m_page.LoadSettings());
        ASSERT_TRUE(m_page.PrepareData());
        WaitForLibrary(m_page);
    }
    // The page reads the library on a worker; its lists are filled when the page's message comes.
    static void WaitForLibrary(CCWWakeup& page)
    {
        ASSERT_TRUE(ts::WaitUntil(
            [&] {
                MSG msg;
                while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
                return !page.LibraryLoading();
            },
            30000));
    }
    static std::string Binary(const wchar_t* name)
    {
        BYTE data[16] = {};
        DWORD size = sizeof(data);
        if (!GetRegBinary(HKEY_CURRENT_USER, kWakeupScheduleKey, name, data, size)) {
            return "<none>";
        }
        std::string hex;
        for (DWORD i = 0; i < size; ++i) {
            char byte[4];
            sprintf(byte, "%02x", data[i]);
            hex += byte;
        }
        return hex;
    }
    static std::wstring String(const wchar_t* name)
    {
        std::wstring value;
        return GetRegString(HKEY_CURRENT_USER, kWakeupScheduleKey, name, value) ? value : L"<none>";
    }
    static DWORD Dword(const wchar_t* name)
    {
        DWORD value = 0xFFFFFFFF;
        GetRegDword(HKEY_CURRENT_USER, kWakeupScheduleKey, name, value);
        return value;
    }

    std::wstring m_library;
    CCWWakeup m_page{nullptr, nullptr, nullptr};
};

TEST_F(WakeupPageTest, TheUsersChoicesAreWhatTheKeyHolds)
{
    Open();
    // Nothing stored: 0:00, no day, the none entry, the volume off at 50.
    EXPECT_FALSE(Checked(m_page, kOnOff));
    EXPECT_EQ(L"0", ComboSelection(m_page, kHourList));
    EXPECT_EQ((std::vector<std::wstring>{L"Rock <Live>", L"", fw::LoadResString(kNoneString)}),
              ComboTexts(m_page, kAlbumList));
    EXPECT_EQ(fw::LoadResString(kNoneString), ComboSelection(m_page, kAlbumList));
    EXPECT_FALSE(::IsWindowEnabled(m_page.GetDlgItem(kSongList)));
    EXPECT_FALSE(m_page.IsModified());

    // Monday and Sunday at 6:30 with the first album's second song and the volume at 70. The alarm stays off:
    // the program is not installed in this prefix's test folder, so no shortcut is written either way.
    Select(m_page, kHourList, 6);
    Select(m_page, kMinuteList, 30);
    Click(m_page, kMonday);
    Click(m_page, kSunday);
    Select(m_page, kAlbumList, 0);
    EXPECT_EQ((std::vector<std::wstring>{L"One & Only", L""}), ComboTexts(m_page, kSongList));
    ::SendMessageW(m_page.GetDlgItem(kSongList), CB_SETCURSEL, 1, 0);
    Click(m_page, kSetVolume);
    ::SendMessageW(m_page.GetDlgItem(kVolume), TBM_SETPOS, TRUE, 70);
    EXPECT_TRUE(m_page.IsModified());
    EXPECT_TRUE(m_page.Apply());

    EXPECT_EQ("060000001e000000", Binary(L"WeekDayTimerProperties"));
    const char* const days[] = {"01000000", "01000000", "00000000", "00000000", "00000000", "00000000", "00000000"};
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(days[n - 1], Binary((L"WeekDayTimerEnable" + std::to_wstring(n)).c_str())) << n;
    }
    EXPECT_EQ(L"al1", String(L"PlaylistID"));
    EXPECT_EQ(L"k2", String(L"SongID"));
    EXPECT_EQ(1u, Dword(L"SetVolume"));
    EXPECT_EQ(70u, Dword(L"Volume"));

    // Read back by a new page; then the none entry removes both identifiers, the schedule stays.
    m_page.DestroyWindow();
    CCWWakeup again(nullptr, nullptr, nullptr);
    again.libraryFactory = m_page.libraryFactory;
    ASSERT_TRUE(Create(again, L"."));
    ASSERT_TRUE(again.LoadSettings());
    ASSERT_TRUE(again.PrepareData());
    WaitForLibrary(again);
    EXPECT_EQ(L"6", ComboSelection(again, kHourList));
    EXPECT_EQ(L"30", ComboSelection(again, kMinuteList));
    EXPECT_TRUE(Checked(again, kMonday) && Checked(again, kSunday));
    EXPECT_EQ(L"Rock <Live>", ComboSelection(again, kAlbumList));
    EXPECT_EQ(L"", ComboSelection(again, kSongList));
    EXPECT_FALSE(again.IsModified());
    Select(again, kAlbumList, 2);
    EXPECT_TRUE(again.Apply());
    EXPECT_EQ(L"<none>", String(L"PlaylistID"));
    EXPECT_EQ(L"<none>", String(L"SongID"));
    EXPECT_EQ("060000001e000000", Binary(L"WeekDayTimerProperties"));
    again.DestroyWindow();
}

// The timer switched on with no day ticked would never ring: the page says so while that lasts.
TEST_F(WakeupPageTest, TheTimerOnWithNoDayTickedIsSaidOnThePage)
{
    Open();
    HWND note = m_page.GetDlgItem(1061);
    ASSERT_NE(nullptr, note);
    auto shown = [&] { return (::GetWindowLongW(note, GWL_STYLE) & WS_VISIBLE) != 0; };
    EXPECT_FALSE(shown());
    Click(m_page, kOnOff);
    EXPECT_TRUE(shown());
    Click(m_page, kMonday);
    EXPECT_FALSE(shown());
    Click(m_page, kMonday);
    EXPECT_TRUE(shown());
    Click(m_page, kOnOff);
    EXPECT_FALSE(shown());
}

TEST_F(WakeupPageTest, BadStoredValuesShowTheDefaultsAndAStrayFlagCountsAsAChange)
{
    struct Case {
        const char* name;
        std::vector<BYTE> time; // empty: a DWORD of 7 instead of the binary value
        const wchar_t* hour;
        const wchar_t* minute;
    } cases[] = {
        {"24:00", {24, 0, 0, 0, 0, 0, 0, 0}, L"0", L"0"},
        {"7:60", {7, 0, 0, 0, 60, 0, 0, 0}, L"0", L"0"},
        {"12 bytes", {7, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, L"0", L"0"},
        {"4 bytes", {7, 0, 0, 0}, L"0", L"0"},
        {"negative", {0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0}, L"0", L"0"},
        {"23:59", {23, 0, 0, 0, 59, 0, 0, 0}, L"23", L"59"},
    };
    for (const Case& c : cases) {
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kWakeupScheduleKey);
        SetRegBinary(HKEY_CURRENT_USER, kWakeupScheduleKey, L"WeekDayTimerProperties", c.time.data(),
                     DWORD(c.time.size()));
        // A volume of the wrong type and a song of the wrong type are not taken.
        SetRegString(HKEY_CURRENT_USER, kWakeupScheduleKey, L"Volume", L"90");
        SetRegDword(HKEY_CURRENT_USER, kWakeupScheduleKey, L"PlaylistID", 1);
        CCWWakeup page(nullptr, nullptr, nullptr);
        page.libraryFactory = m_page.libraryFactory;
        ASSERT_TRUE(Create(page, L"."));
        ASSERT_TRUE(page.LoadSettings());
        ASSERT_TRUE(page.PrepareData());
        WaitForLibrary(page);
        EXPECT_EQ(c.hour, ComboSelection(page, kHourList)) << c.name;
        EXPECT_EQ(c.minute, ComboSelection(page, kMinuteList)) << c.name;
        EXPECT_EQ(50, ::SendMessageW(page.GetDlgItem(kVolume), TBM_GETPOS, 0, 0)) << c.name;
        EXPECT_EQ(fw::LoadResString(kNoneString), ComboSelection(page, kAlbumList)) << c.name;
        page.DestroyWindow();
    }
    ::SHDeleteKeyW(HKEY_CURRENT_USER, kWakeupScheduleKey);
    const INT32 two = 2;
    SetRegBinary(HKEY_CURRENT_USER, kWakeupScheduleKey, L"WeekDayTimerEnable2", &two, sizeof(two));
    Open();
    EXPECT_TRUE(Checked(m_page, kMonday));
    EXPECT_TRUE(m_page.IsModified());
}

TEST_F(WakeupPageTest, TwelveHourModeStoresNoonAndMidnight)
{
    Open();
    // The template's placeholder decides the mode; the hour list is made at set-up, so a test page needs a
    // 12-hour list of its own: 1..12.
    ::EnableWindow(m_page.GetDlgItem(kClockStyle), TRUE);
    HWND hours = m_page.GetDlgItem(kHourList);
    ::SendMessageW(hours, CB_RESETCONTENT, 0, 0);
    for (int h = 1; h <= 12; ++h) {
        ::SendMessageW(hours, CB_ADDSTRING, 0, LPARAM(std::to_wstring(h).c_str()));
    }
    struct Case {
        int index; // 0 = "1" .. 11 = "12"
        int pm;
        int hour;
    } cases[] = {{11, 0, 0}, {0, 0, 1}, {10, 0, 11}, {11, 1, 12}, {0, 1, 13}, {10, 1, 23}};
    for (const Case& c : cases) {
        ::SendMessageW(hours, CB_SETCURSEL, WPARAM(c.index), 0);
        ::SendMessageW(m_page.GetDlgItem(kAmPm), CB_SETCURSEL, WPARAM(c.pm), 0);
        EXPECT_EQ(c.hour, m_page.ChosenHour()) << c.index << " " << c.pm;
        // And back: the stored hour shows as the same entry.
        const INT32 time[2] = {c.hour, 0};
        SetRegBinary(HKEY_CURRENT_USER, kWakeupScheduleKey, L"WeekDayTimerProperties", time, sizeof(time));
        ASSERT_TRUE(m_page.LoadSettings());
        EXPECT_EQ(c.index, ::SendMessageW(hours, CB_GETCURSEL, 0, 0)) << c.hour;
        EXPECT_EQ(c.pm, ::SendMessageW(m_page.GetDlgItem(kAmPm), CB_GETCURSEL, 0, 0)) << c.hour;
    }
}

TEST_F(WakeupPageTest, AStoredSongOutsideTheAlbumGivesItsFirstSong)
{
    SetRegString(HKEY_CURRENT_USER, kWakeupScheduleKey, L"PlaylistID", L"al1");
    SetRegString(HKEY_CURRENT_USER, kWakeupScheduleKey, L"SongID", L"k3");
    Open();
    EXPECT_EQ(L"Rock <Live>", ComboSelection(m_page, kAlbumList));
    EXPECT_EQ(L"One & Only", ComboSelection(m_page, kSongList));
    EXPECT_TRUE(m_page.Apply());
    EXPECT_EQ(L"k1", String(L"SongID"));
    // Without the library lists the identifiers stay as they are.
    CCWWakeup bare(nullptr, nullptr, nullptr);
    bare.libraryFactory = [] { return std::unique_ptr<CWakeupLibrary>(); };
    ASSERT_TRUE(Create(bare, L"."));
    ASSERT_TRUE(bare.LoadSettings());
    EXPECT_TRUE(bare.PrepareData());
    WaitForLibrary(bare);
    EXPECT_EQ(nullptr, bare.Library());
    SetRegString(HKEY_CURRENT_USER, kWakeupScheduleKey, L"SongID", L"k9");
    EXPECT_TRUE(bare.Apply());
    EXPECT_EQ(L"al1", String(L"PlaylistID"));
    EXPECT_EQ(L"k9", String(L"SongID"));
    bare.DestroyWindow();
}

// A stored album the library did not list (a service that answered in part, an album since removed) is not the
// user's "none": OK keeps both identifiers until the user picks an entry.
TEST_F(WakeupPageTest, AStoredAlbumTheListsLackSurvivesOk)
{
    struct Case {
        const char* name;
        int pick; // -1: the user touches nothing
        const wchar_t* playlist;
        const wchar_t* song;
    } cases[] = {
        {"untouched", -1, L"gone", L"k9"},
        {"the first album chosen", 0, L"al1", L"k1"},
        {"none chosen", 2, L"<none>", L"<none>"},
    };
    for (const Case& c : cases) {
        SetRegString(HKEY_CURRENT_USER, kWakeupScheduleKey, L"PlaylistID", L"gone");
        SetRegString(HKEY_CURRENT_USER, kWakeupScheduleKey, L"SongID", L"k9");
        CCWWakeup page(nullptr, nullptr, nullptr);
        page.libraryFactory = m_page.libraryFactory;
        ASSERT_TRUE(Create(page, L"."));
        ASSERT_TRUE(page.LoadSettings());
        ASSERT_TRUE(page.PrepareData());
        WaitForLibrary(page);
        EXPECT_EQ(fw::LoadResString(kNoneString), ComboSelection(page, kAlbumList)) << c.name;
        if (c.pick >= 0) {
            Select(page, kAlbumList, c.pick);
        }
        EXPECT_TRUE(page.Apply()) << c.name;
        EXPECT_EQ(c.playlist, String(L"PlaylistID")) << c.name;
        EXPECT_EQ(c.song, String(L"SongID")) << c.name;
        page.DestroyWindow();
    }
}

// A library that takes its time (a busy service) does not hold the page: it shows at once with its lists marked
// as loading, OK meanwhile keeps the stored choice, and the lists fill when the library has answered.
TEST_F(WakeupPageTest, ASlowLibraryLoadsBesideThePage)
{
    SetRegString(HKEY_CURRENT_USER, kWakeupScheduleKey, L"PlaylistID", L"al2");
    SetRegString(HKEY_CURRENT_USER, kWakeupScheduleKey, L"SongID", L"k3");
    fw::UniqueHandle gate(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const auto service = m_page.libraryFactory;
    CCWWakeup page(nullptr, nullptr, nullptr);
    HANDLE open = gate.get();
    page.libraryFactory = [open, service] {
        ::WaitForSingleObject(open, 30000);
        return service();
    };
    ASSERT_TRUE(Create(page, L"."));
    ASSERT_TRUE(page.LoadSettings());
    const DWORD start = ::GetTickCount();
    ASSERT_TRUE(page.PrepareData());
    EXPECT_LT(::GetTickCount() - start, 5000u);
    EXPECT_TRUE(page.LibraryLoading());
    EXPECT_EQ(fw::LoadResString(kLibraryLoadingString), ComboSelection(page, kAlbumList));
    Select(page, kHourList, 7);
    EXPECT_TRUE(page.Apply());
    EXPECT_EQ(L"al2", String(L"PlaylistID"));
    EXPECT_EQ(L"k3", String(L"SongID"));
    ::SetEvent(gate.get());
    WaitForLibrary(page);
    ASSERT_NE(nullptr, page.Library());
    EXPECT_EQ(L"", ComboSelection(page, kAlbumList)); // al2 has no title
    EXPECT_EQ(L"Three", ComboSelection(page, kSongList));
    page.DestroyWindow();
}

// A page closed while its library still loads (a service that stays busy for some 10 s) closes at once: the load
// ends at the page's word instead of holding the dialog's close for its stop wait.
TEST_F(WakeupPageTest, ClosingWhileTheLibraryLoadsEndsTheLoad)
{
    ASSERT_TRUE(ts::WriteFileBytes(m_library, std::string("busy\t20\n") + kLibrary));
    const int workers = fw::LiveWorkerCount();
    auto page = std::make_unique<CCWWakeup>(nullptr, nullptr, nullptr);
    page->libraryFactory = m_page.libraryFactory;
    ASSERT_TRUE(Create(*page, L"."));
    ASSERT_TRUE(page->LoadSettings());
    ASSERT_TRUE(page->PrepareData());
    ::Sleep(300); // the worker waits for the busy service
    const DWORD start = ::GetTickCount();
    page->DestroyWindow();
    page.reset();
    const DWORD closed = ::GetTickCount() - start;
    EXPECT_LT(closed, 1000u);
    // Ended, not left to run on alone.
    EXPECT_TRUE(ts::WaitUntil([&] { return fw::LiveWorkerCount() == workers; }, 2000)) << closed << " ms";
}

TEST(WakeupShortcut, WrittenOnlyWhenTheProgramIsInstalledAndDeletedAgain)
{
    fw::ScopedCoInit com;
    ts::TempDir dir;
    const std::wstring key = L"SOFTWARE\\Norvane Corporation\\Orvel";
    std::wstring saved;
    const bool had = GetRegString(HKEY_LOCAL_MACHINE, key, L"ApplicationPath", saved);
    ::DeleteFileW(GetWakeupShortcutPath().c_str());

    // No program beside ApplicationPath: an existing shortcut goes, none is written.
    SetRegString(HKEY_LOCAL_MACHINE, key, L"ApplicationPath", dir / L"Pelday.exe");
    ASSERT_TRUE(ts::WriteFileBytes(GetWakeupShortcutPath(), "old"));
    CreateWakeupShortcut(true);
    EXPECT_FALSE(WakeupShortcutExists());

    ASSERT_TRUE(ts::WriteFileBytes(dir / L"Wakeup.exe", "MZ"));
    CreateWakeupShortcut(false);
    ASSERT_TRUE(WakeupShortcutExists());
    // Its target is the program.
    fw::ComPtr<IShellLinkW> link;
    fw::ComPtr<IPersistFile> file;
    ASSERT_TRUE(
        SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid())));
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.PutVoid())));
    ASSERT_TRUE(SUCCEEDED(file->Load(GetWakeupShortcutPath().c_str(), STGM_READ)));
    wchar_t target[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0)));
    EXPECT_EQ(0, ::lstrcmpiW(target, (dir / L"Wakeup.exe").c_str())) << ts::Utf8(target);

    DeleteWakeupShortcut();
    EXPECT_FALSE(WakeupShortcutExists());
    if (had) {
        SetRegString(HKEY_LOCAL_MACHINE, key, L"ApplicationPath", saved);
    } else {
        DeleteRegValue(HKEY_LOCAL_MACHINE, key, L"ApplicationPath");
    }
}

} // namespace
