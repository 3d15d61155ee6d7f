/*
 * Starts the program with different switches and machine states, then checks what it leaves
 * behind: copied files, registry values, exit codes, and the lines logged for the movie, the
 * importer, the settings program and the message boxes. A test first puts files and registry
 * values into a known state, because the program acts on them as it starts. Start() gives a copy
 * that stays open and is used once its movie has loaded; Run() is for a copy that must end by
 * itself. Logs are read only after such a wait or end, since other processes write them.
 */
#include "tests/support/E2eFixture.h"

#include <shlwapi.h>

namespace {
const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
// Windows lets a value here override the user's own one under kDesktopKey.
const wchar_t kPolicyKey[] = L"Software\\Policies\\Microsoft\\Windows\\Control Panel\\Desktop";

// An absent value, one of another type and one too long for the buffer all read as <missing>,
// which can't be mistaken for a path because file names can't hold angle brackets.
std::wstring RegText(HKEY root, const wchar_t* key, const wchar_t* value)
{
    wchar_t buf[1024] = {};
    // In bytes, not characters, as the registry functions count.
    DWORD size = sizeof(buf);
    if (::RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    return buf;
}

// Creates the key when it is missing. The size is in bytes and includes the terminating null:
// "none.scr" has 8 characters, so 18 bytes are written.
void SetRegText(HKEY root, const wchar_t* key, const wchar_t* value, const std::wstring& text)
{
    ::SHSetValueW(root, key, value, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
}

std::wstring ScreenSaverPath()
{
    return ts::KnownFolder(CSIDL_SYSTEM) + L"\\Pelday.scr";
}

// Takes the first movie line, so after several starts it still gives the first load. Empty when no
// movie was logged.
std::wstring MoviePathLogged(const std::vector<std::wstring>& log)
{
    for (const auto& line : log) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind(L"Movie\t", 0) == 0) {
            // 6 is the length of the prefix: five letters and the tab.
            return fw::UnescapeLogField(line.substr(6));
        }
    }
    return {};
}

// The importer's marker lies in the all-users data, which outlives a test: a test that looks at the import
// removes it first.
std::wstring SamplesMarker()
{
    return ts::KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Norvane Corporation\\Pellux Daytide\\SampleMusicRegistered";
}
} // namespace

TEST_F(E2eTest, FirstStartCopiesDefaultsImportsSamplesAndLoadsTheUsersMovie)
{
    ::DeleteFileW(SamplesMarker().c_str());
    HANDLE board = Start();
    ASSERT_TRUE(WaitForMovie());
    EXPECT_EQ(ts::UserModulesDir() + L"\\main.swf", MoviePathLogged(FlashLog()));
    EXPECT_EQ(ts::ReadFileOr(ts::CommonModulesDir() + L"\\main.swf"),
              ts::ReadFileOr(ts::UserModulesDir() + L"\\main.swf"));
    EXPECT_TRUE(ts::Exists(ts::UserModulesDir() + L"\\data.xml"));

    // The importer runs from the program's folder with its fixed arguments.
    ASSERT_TRUE(ts::WaitUntil([&] { return ImportLog().size() >= 2; }, 10000));
    // Two lines are known to be there by now, so both indexes below are valid.
    auto import = ImportLog();
    EXPECT_NE(std::wstring::npos, import[0].find(L"import.xml Sample")) << import[0];
    EXPECT_EQ(L"folder\t" + ts::StagedAppDir(), import[1]);

    // Theme switched off at start.
    auto plv = PlvLog();
    // Must stop the test here, as the next check reads the first element.
    ASSERT_FALSE(plv.empty());
    // The state asked for, then the state before it: off, was on. The last line after the close
    // has them the other way round.
    EXPECT_EQ(L"EnableLuna\t0\t1", plv[0]);

    // Closing comes before the last look at the logs, because the theme is restored only as the
    // program ends.
    auto r = Close(board);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_TRUE(MessageBoxes().empty());
    // The theme comes back on at the end because it was on.
    plv = PlvLog();
    EXPECT_EQ(L"EnableLuna\t1\t0", plv.back());
}

TEST_F(E2eTest, UserFilesAreKeptAndDeletedOnesComeBack)
{
    ASSERT_TRUE(ts::MakeDirs(ts::UserModulesDir()));
    const std::string mine = "# the user's own movie\nwait 10\n";
    // Only main.swf is put there before the start, so one run shows both halves: the existing file
    // stays and the absent data.xml is copied from the common folder.
    ASSERT_TRUE(ts::WriteFileBytes(ts::UserModulesDir() + L"\\main.swf", mine));
    HANDLE board = Start();
    ASSERT_TRUE(WaitForMovie());
    EXPECT_EQ(mine, ts::ReadFileOr(ts::UserModulesDir() + L"\\main.swf"));
    EXPECT_EQ(ts::ReadFileOr(ts::CommonModulesDir() + L"\\data.xml"),
              ts::ReadFileOr(ts::UserModulesDir() + L"\\data.xml"));
    Close(board);
}

TEST_F(E2eTest, SecondStartSignalsTheRunningCopyAndEnds)
{
    // The single-instance event held here stands for the running copy, which would itself react to
    // the codes (a toggle or close ends it).
    HANDLE running = ::CreateEventW(nullptr, TRUE, FALSE, L"Local\\Orvel Instance0505090");
    ASSERT_NE(nullptr, running);
    // Creating an event that already exists also succeeds, so only the last error tells that a
    // real copy is still running. It has to be read before another call changes it.
    ASSERT_NE(ERROR_ALREADY_EXISTS, ::GetLastError());
    // Switches count with a dash, a slash or no prefix, and in either case; an unknown word acts
    // like no argument. Two switches still give one code: "CLOSE TOGGLE" sends 0xABE00008 alone.
    struct Case {
        const wchar_t* args;
        WPARAM code;
    } cases[] = {
        {L"", 0xABE0000B},
        {L"-WithMusic", 0xABE00007},
        {L"/WITHMUSIC", 0xABE00007},
        {L"withmusic", 0xABE00007},
        {L"/TOGGLE", 0xABE00008},
        {L"nonsense", 0xABE0000B},
        {L"TOGGLE WITHMUSIC", 0xABE00007},
        {L"CLOSE TOGGLE", 0xABE00008},
        {L"-close", 0xABE00003},
    };
    for (const auto& c : cases) {
        // Made anew for each case and before the run, so it hears a message sent at once and holds
        // none from the case before.
        ts::CommonMessageRecorder recorder;
        auto r = Run(c.args);
        EXPECT_FALSE(r.timedOut) << ts::Utf8(c.args);
        EXPECT_TRUE(recorder.WaitFor(c.code, 5000)) << ts::Utf8(c.args);
        auto got = recorder.Messages();
        ASSERT_EQ(1u, got.size()) << ts::Utf8(c.args);
        EXPECT_EQ(c.code, got[0].first) << ts::Utf8(c.args);
        EXPECT_EQ(0, got[0].second);
    }
    // No second copy ever got as far as a movie or a message box.
    EXPECT_TRUE(FlashLog().empty());
    EXPECT_TRUE(MessageBoxes().empty());
    ::CloseHandle(running);
}

TEST_F(E2eTest, HaltEndsTheRunningCopyAndItself)
{
    HANDLE board = Start();
    ASSERT_TRUE(WaitForMovie());
    auto r = Run(L"/halt", 30000);
    EXPECT_FALSE(r.timedOut);
    // This is -1 seen as an unsigned exit code.
    EXPECT_EQ(0xFFFFFFFFu, r.exitCode);
    // The zero timeout asks that the first copy is already gone when the halting one returns, not
    // merely on its way out.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(board, 0));
}

TEST_F(E2eTest, MiseBanWinsOverTheOtherSwitchesAndPreparesTheDemo)
{
    ASSERT_TRUE(ts::MakeDirs(ts::UserModulesDir()));
    // Differs from the demo's file, so the comparison below fails if the user's copy is kept. The
    // Status value and the screen saver are likewise put into a state that the run has to change.
    ASSERT_TRUE(ts::WriteFileBytes(ts::UserModulesDir() + L"\\data.xml", "<conf_data><mine/></conf_data>"));
    ::SHDeleteValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Norvane Corporation\\Orvel\\Music", L"Status");
    SetRegText(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE", L"none.scr");

    auto r = Run(L"SETTING HALT MISEBAN MAESETSU");
    EXPECT_FALSE(r.timedOut);
    // A halt would have ended with 0xFFFFFFFF, so 0 also shows that HALT was passed over.
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_EQ(ts::ReadFileOr(ts::CommonModulesDir() + L"\\..\\Demo\\data.xml"),
              ts::ReadFileOr(ts::UserModulesDir() + L"\\data.xml"));
    DWORD status = 0, size = sizeof(status);
    EXPECT_EQ(ERROR_SUCCESS, ::RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Norvane Corporation\\Orvel\\Music",
                                            L"Status", RRF_RT_REG_DWORD, nullptr, &status, &size));
    EXPECT_EQ(1u, status);
    EXPECT_EQ(ScreenSaverPath(), RegText(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE"));
    EXPECT_TRUE(FlashLog().empty());
}

TEST_F(E2eTest, MaeSetsuRegistersTheScreenSaverAndOverwritesOnlyAnExistingPolicy)
{
    // A default-user hive for the start to load (Wine does not write loaded hives back to their files,
    // so what lands in it cannot be read back here; the load and unload still run).
    std::wstring profiles = ts::KnownFolder(CSIDL_PROFILE);
    profiles.resize(profiles.rfind(L'\\'));
    std::wstring defaultUser = profiles + L"\\Default User";
    std::wstring hive = defaultUser + L"\\ntuser.dat";
    ts::MakeDirs(defaultUser);
    ::DeleteFileW(hive.c_str());
    HANDLE token = nullptr;
    // RegSaveKeyW works only while the backup privilege is enabled in the caller's token; holding
    // it disabled is not enough.
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES tp = {1};
    ::LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &tp.Privileges[0].Luid);
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ::AdjustTokenPrivileges(token, FALSE, &tp, sizeof(tp), nullptr, nullptr);
    ::CloseHandle(token);
    // The hive file is made by filling a scratch key and saving it. The scratch key becomes the
    // root of the hive, so the desktop key lies at the same relative path as in a real user's
    // hive.
    HKEY scratch = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\DaytideTests\\hive", 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &scratch, nullptr));
    SetRegText(scratch, kDesktopKey, L"SCRNSAVE.EXE", L"old.scr");
    // Fails if the file already exists, which is why it was deleted above.
    ASSERT_EQ(ERROR_SUCCESS, ::RegSaveKeyW(scratch, hive.c_str(), nullptr));
    ::RegCloseKey(scratch);
    ::SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\DaytideTests\\hive");

    // Both values are reset in each round. Without a policy value the run must not create one;
    // with "policy.scr" there it must replace it.
    for (bool policy : {false, true}) {
        SetRegText(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE", L"none.scr");
        ::SHDeleteValueW(HKEY_CURRENT_USER, kPolicyKey, L"SCRNSAVE.EXE");
        if (policy) {
            SetRegText(HKEY_CURRENT_USER, kPolicyKey, L"SCRNSAVE.EXE", L"policy.scr");
        }
        auto r = Run(L"/MAESETSU");
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(0u, r.exitCode);
        EXPECT_EQ(ScreenSaverPath(), RegText(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE"));
        EXPECT_EQ(policy ? ScreenSaverPath() : L"<missing>", RegText(HKEY_CURRENT_USER, kPolicyKey, L"SCRNSAVE.EXE"));
        // The default user's hive was unloaded again.
        HKEY loaded = nullptr;
        // Loaded hives show under HKEY_USERS to other processes too, so one left loaded by the
        // program could be opened from here.
        EXPECT_NE(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_USERS, L"def", 0, KEY_READ, &loaded));
        EXPECT_TRUE(FlashLog().empty());
    }
    ::SHDeleteValueW(HKEY_CURRENT_USER, kPolicyKey, L"SCRNSAVE.EXE");
    ::DeleteFileW(hive.c_str());
}

TEST_F(E2eTest, SettingStartsTheSettingsProgramAndWinsOverMaeSetsu)
{
    SetRegText(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE", L"none.scr");
    auto r = Run(L"MAESETSU -setting");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    // The settings program is a process of its own and may write its line after the run that
    // started it has ended.
    ASSERT_TRUE(ts::WaitUntil([&] { return !SettingLog().empty(); }, 10000));
    // One line with nothing after the tab: started once, without arguments.
    EXPECT_EQ(std::vector<std::wstring>{L"args\t"}, SettingLog());
    // The unchanged value shows that MAESETSU did nothing.
    EXPECT_EQ(L"none.scr", RegText(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE"));
    EXPECT_TRUE(FlashLog().empty());
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(E2eTest, HaltWinsOverSetting)
{
    HANDLE board = Start();
    ASSERT_TRUE(WaitForMovie());
    auto r = Run(L"SETTING HALT", 30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0xFFFFFFFFu, r.exitCode);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(board, 0));
    // A start of the settings program alone logs one line: had the halt started it too, there would be two.
    r = Run(L"SETTING");
    EXPECT_EQ(0u, r.exitCode);
    ASSERT_TRUE(ts::WaitUntil([&] { return !SettingLog().empty(); }, 10000));
    EXPECT_EQ(1u, SettingLog().size());
}

TEST_F(E2eTest, SampleMusicIsImportedOnlyWhileItsMarkerIsMissing)
{
    // Each import logs two lines and the log grows through the whole test, so the three starts are
    // expected to leave 2, 2 and 4 lines.
    const std::wstring marker = SamplesMarker();
    ::DeleteFileW(marker.c_str());
    // The first start runs the importer, which leaves the marker behind when it is done.
    HANDLE board = Start();
    EXPECT_TRUE(WaitForMovie());
    // Waits for the marker as well as the lines; a second start before it exists would import
    // again.
    EXPECT_TRUE(ts::WaitUntil([&] { return ImportLog().size() >= 2 && ts::Exists(marker); }, 10000));
    EXPECT_FALSE(Close(board).timedOut);
    // The next start finds it and imports nothing. Its own movie load shows that it got past the import step.
    board = Start();
    // Loads are counted over the whole test too, hence 2 here and 3 after the last start.
    EXPECT_TRUE(WaitForMovieLoads(2));
    EXPECT_FALSE(Close(board).timedOut);
    EXPECT_EQ(2u, ImportLog().size());
    // Without the marker the import runs again.
    ::DeleteFileW(marker.c_str());
    board = Start();
    EXPECT_TRUE(WaitForMovieLoads(3));
    EXPECT_TRUE(ts::WaitUntil([&] { return ImportLog().size() >= 4 && ts::Exists(marker); }, 10000));
    EXPECT_FALSE(Close(board).timedOut);
}

TEST_F(E2eTest, SettingWithoutTheSettingsProgramEndsSilently)
{
    StagedFileAside aside(L"PeldaySetting.exe");
    // With the settings program still in place the silent end would prove nothing.
    ASSERT_TRUE(aside.Moved());
    auto r = Run(L"-setting");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_TRUE(FlashLog().empty());
}

TEST_F(E2eTest, FlashPlayerThatCannotBeAskedStopsTheStartWithMessage166)
{
    // Has to be set before the run, which hands it to the new process.
    m_extraEnv = {L"FLASH_STANDIN_VERSION=none"};
    auto r = Run(L"");
    EXPECT_FALSE(r.timedOut);
    auto boxes = MessageBoxes();
    ASSERT_EQ(1u, boxes.size());
    // The two spaces at the end belong to the expected text.
    EXPECT_EQ(L"Cannot start Pellux Daytide because Flash Player is not installed.\r\nPlease install Flash Player "
              L"version 9.0 or later and try again.  ",
              boxes[0]);
    bool errorIcon = false;
    // The same log also holds the theme lines, so the box is searched for by its prefix; 0x10 is
    // the error icon's flag.
    for (const auto& line : PlvLog()) {
        errorIcon |= line.rfind(L"PalvoMessageBox\tPellux Daytide\t0x10\t", 0) == 0;
    }
    EXPECT_TRUE(errorIcon);
}

TEST_F(E2eTest, AnOlderFlashPlayerIsNotRefused)
{
    // The high word is 7, below the 9.0 that the refusal message names, yet the board must start.
    m_extraEnv = {L"FLASH_STANDIN_VERSION=0x70000"};
    HANDLE board = Start();
    EXPECT_TRUE(WaitForMovie());
    Close(board);
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(E2eTest, MissingLanguageLibraryShowsTheBuiltInText)
{
    // The program alone, without the language libraries beside it.
    ts::TempDir app;
    ASSERT_TRUE(::CopyFileW(PeldayExe().c_str(), (app / L"Pelday.exe").c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(ts::StagedPath(L"Plv.dll").c_str(), (app / L"Plv.dll").c_str(), FALSE));
    ts::MakeDirs(ts::UserModulesDir());
    // Chooses a language whose library is not in the folder, so the text can come only from the
    // program itself.
    ts::WriteFileBytes(ts::UserModulesDir() + L"\\data.xml", "<conf_data><locale>gbr</locale></conf_data>");
    auto r = Run(L"", 20000, app / L"Pelday.exe");
    EXPECT_FALSE(r.timedOut);
    auto boxes = MessageBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(L"Cannot start Pellux Daytide because the necessary files do not exist or the files are "
              L"corrupted.\r\nPlease install Pellux Daytide again.",
              boxes[0]);
    EXPECT_TRUE(FlashLog().empty());
}

TEST_F(E2eTest, MissingMovieClosesWithMessage188OfTheChosenLanguage)
{
    std::wstring common = ts::CommonModulesDir() + L"\\main.swf";
    std::wstring aside = ts::CommonModulesDir() + L"\\main.swf.aside";
    // The movie must be missing from the common folder as well, or the start would copy it to the
    // user's. It is put back right after the run, before a failed check can end the test and leave
    // later ones without it.
    ASSERT_TRUE(::MoveFileExW(common.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING));
    ts::MakeDirs(ts::UserModulesDir());
    ts::WriteFileBytes(ts::UserModulesDir() + L"\\data.xml", "<conf_data><locale>fra</locale></conf_data>");
    auto r = Run(L"");
    ::MoveFileExW(aside.c_str(), common.c_str(), MOVEFILE_REPLACE_EXISTING);
    EXPECT_FALSE(r.timedOut);

    HMODULE fra = ::LoadLibraryExW(ts::StagedPath(L"PeldaySetting_fra.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, fra);
    const wchar_t* p = nullptr;
    // With a size of 0 LoadStringW stores a pointer to the text inside the library and returns its
    // length. That text has no terminating null, so the length is needed, and it must be copied
    // before the library is freed.
    int n = ::LoadStringW(fra, 188, reinterpret_cast<LPWSTR>(&p), 0);
    std::wstring expected(p, n);
    ::FreeLibrary(fra);
    auto boxes = MessageBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(expected, boxes[0]);
    EXPECT_TRUE(FlashLog().empty());
}
