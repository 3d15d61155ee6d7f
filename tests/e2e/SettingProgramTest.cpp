// The staged settings program on an X display (its own prefix with Wine's X11 driver, set up by
// SettingProgramTest.sh): the dialog, the single instance, the board's close code, OK, HALT, and the installer's
// and uninstaller's runs.
#include "SettingDialogDriver.h"
#include "tests/support/SettingsDialog.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TraceReader.h"
#include "base/CommonMessage.h"
#include "framework/LogLine.h"
#include "framework/Trace.h"

#include <gtest/gtest.h>

#include <shlwapi.h>
#include <algorithm>

namespace {

const wchar_t* const kTitle = L"Pellux Daytide Settings";

std::wstring SettingExe()
{
    return ts::StagedPath(L"PeldaySetting.exe");
}

void EndAllSettingCopies()
{
    ts::EndProcessesNamed(L"PeldaySetting.exe");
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
        std::vector<std::wstring> env = m_env;
        env.push_back(L"PLV_STANDIN_ANSWER=1");
        HANDLE h = ts::StartProcess(SettingExe(), args, env, ts::StagedAppDir());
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
        ts::WaitUntil([&] { return (dialog = ts::FindSettingsDialog(kTitle)) != nullptr; }, 30000);
        return dialog;
    }
    std::wstring CmfPath() const { return ts::UserModulesDir() + L"\\cmf.dat"; }

    std::vector<HANDLE> m_started;
    std::vector<std::wstring> m_env;
};

BOOL CALLBACK FindVersionLine(HWND child, LPARAM found)
{
    wchar_t text[128] = {};
    ::GetWindowTextW(child, text, 128);
    if (std::wstring(text).rfind(L"Pellux Daytide Version ", 0) == 0) {
        *reinterpret_cast<std::wstring*>(found) = text;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindShownVersionLine(HWND child, LPARAM found)
{
    return !::IsWindowVisible(child) || FindVersionLine(child, found);
}

// Selects the version page in the page list.
bool SelectVersionPage(HWND dialog)
{
    HWND list = ::GetDlgItem(dialog, 1001);
    const int count = int(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        ::SendMessageW(list, LB_SETCURSEL, WPARAM(i), 0);
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, LBN_SELCHANGE), LPARAM(list));
        std::wstring line;
        ::EnumChildWindows(dialog, FindShownVersionLine, reinterpret_cast<LPARAM>(&line));
        if (!line.empty()) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST_F(SettingProgramTest, APlainStartShowsTheDialogAndASecondOneBringsItForward)
{
    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    // The page list holds the general page, selected, the display, wake-up, version, two news, photo, clock,
    // calendar and music pages and the visualizer's page, so OK and Cancel are on.
    HWND list = ::GetDlgItem(dialog, 1001);
    EXPECT_EQ(11, ::SendMessageW(list, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, ::SendMessageW(list, LB_GETCURSEL, 0, 0));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, IDOK)));
    // Without version.txt beside the program the version page shows the fixed version.
    std::wstring versionLine;
    ::EnumChildWindows(dialog, FindVersionLine, reinterpret_cast<LPARAM>(&versionLine));
    EXPECT_EQ(versionLine, L"Pellux Daytide Version 1.0.00.07110");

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
    EXPECT_EQ(dialog, ts::FindSettingsDialog(kTitle));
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
    ASSERT_TRUE(SelectVersionPage(dialog));
    ::SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(list), TRUE);
    ASSERT_TRUE(ts::WaitUntil([&] { return FocusOf(dialog) == list; }, 10000));
    // The version page has nothing to focus: Tab from the list goes on to OK, Shift+Tab from OK back to the list.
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

TEST_F(SettingProgramTest, EscClosesTheDialogWhileTheCalendarsWeekListHasTheFocus)
{
    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    ::SetForegroundWindow(dialog);
    ASSERT_TRUE(ts::WaitUntil([&] { return ::GetForegroundWindow() == dialog; }, 10000));
    // The calendar page: its week list, holiday check box and link.
    HWND page = ShowSettingsPage(dialog, {1018, 1016, 1051});
    ASSERT_NE(nullptr, page);
    HWND week = ::GetDlgItem(page, 1018);
    ::SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(week), TRUE);
    ASSERT_TRUE(ts::WaitUntil([&] { return FocusOf(dialog) == week; }, 10000));
    Key(VK_ESCAPE);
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
    // The halt run ends the open copy first, then itself.
    auto r = ts::WaitProcess(Start(L"-HALT"), 60000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0xFFFFFFFFu, r.exitCode);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(m_started[0], 0));
}

namespace {

const wchar_t kMenuKey[] = L"Software\\Microsoft\\Internet Explorer\\MenuExt";

std::wstring ProductDir()
{
    return ts::KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Norvane Corporation\\Pellux Daytide";
}

// A file's content for the test's life, put back (or removed again) at its end.
class KeptFile {
public:
    explicit KeptFile(std::wstring path) : m_path(std::move(path)) { m_existed = ts::ReadFileBytes(m_path, &m_bytes); }
    ~KeptFile()
    {
        ::SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (m_existed) {
            ts::WriteFileBytes(m_path, m_bytes);
        } else {
            ::DeleteFileW(m_path.c_str());
        }
    }
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

private:
    std::wstring m_path;
    std::string m_bytes;
    bool m_existed = false;
};

// A folder made for the test, removed with what it holds at the end when the test made it.
class FolderForTest {
public:
    explicit FolderForTest(std::wstring path) : m_path(std::move(path)), m_made(!ts::Exists(m_path))
    {
        ts::MakeDirs(m_path);
    }
    ~FolderForTest()
    {
        if (m_made) {
            ts::RemoveTree(m_path);
        }
    }
    FolderForTest(const FolderForTest&) = delete;
    FolderForTest& operator=(const FolderForTest&) = delete;

private:
    std::wstring m_path;
    bool m_made;
};

std::string Utf16Bytes(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char((c >> 8) & 0xFF);
    }
    return bytes;
}

std::string Int32Bytes(uint32_t value)
{
    return std::string{char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF), char(value >> 24)};
}

std::string DataXml(const std::string& background)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<conf_data>\r\n\t<background position=\"center\">" +
           background + "</background>\r\n</conf_data>\r\n";
}

// The sub-keys of `root\key` whose default value is `value`.
std::vector<std::wstring> KeysWithDefault(HKEY root, const std::wstring& key, const std::wstring& value)
{
    std::vector<std::wstring> found;
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return found;
    }
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = ARRAYSIZE(name);
        if (::RegEnumKeyExW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        wchar_t data[MAX_PATH] = {};
        DWORD size = sizeof(data);
        if (::RegGetValueW(opened, name, nullptr, RRF_RT_REG_SZ, nullptr, data, &size) == ERROR_SUCCESS &&
            value == data) {
            found.push_back(name);
        }
    }
    ::RegCloseKey(opened);
    return found;
}

bool KeyOpens(HKEY root, const std::wstring& key)
{
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(opened);
    return true;
}

DWORD DwordValue(HKEY root, const std::wstring& key, const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    return ::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS ? value
                                                                                                              : 0;
}

bool EnablePrivilege(const wchar_t* name)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_PRIVILEGES tp = {1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
    const bool ok = ::LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid) &&
                    ::AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
    ::CloseHandle(token);
    return ok;
}

// A hive file made from an empty scratch key, standing in for the Default User profile's.
bool MakeHiveFile(const std::wstring& path)
{
    EnablePrivilege(SE_BACKUP_NAME);
    EnablePrivilege(SE_RESTORE_NAME);
    const std::wstring scratch = L"Software\\DaytideTests\\HiveSource";
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, scratch.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    ::DeleteFileW(path.c_str());
    const bool saved = ::RegSaveKeyW(key, path.c_str(), nullptr) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, scratch.c_str());
    return saved;
}

class SettingSetupTest : public SettingProgramTest {
protected:
    void SetUp() override
    {
        SettingProgramTest::SetUp();
        m_trace = m_dir / L"trace.log";
        m_env.push_back(std::wstring(fw::kTraceEnvironment) + L"=" + m_trace);
        ts::RemoveTree(Background());
        ts::RemoveTree(ts::CommonModulesDir() + L"\\Photo");
        ::SetFileAttributesW(List().c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(List().c_str());
        ::DeleteFileW(Page().c_str());
        RemoveEntries(HKEY_CURRENT_USER, kMenuKey);
    }
    void TearDown() override
    {
        SettingProgramTest::TearDown();
        ts::RemoveTree(Background());
        ts::RemoveTree(ts::CommonModulesDir() + L"\\Photo");
        ::SetFileAttributesW(List().c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(List().c_str());
        ::DeleteFileW(Page().c_str());
        RemoveEntries(HKEY_CURRENT_USER, kMenuKey);
    }
    static std::wstring Background() { return ProductDir() + L"\\Background"; }
    static std::wstring List() { return ts::CommonModulesDir() + L"\\bkimglist.dat"; }
    static std::wstring Page() { return ts::StagedAppDir() + L"\\lutan.html"; }
    static void RemoveEntries(HKEY root, const std::wstring& key)
    {
        for (const auto& name : KeysWithDefault(root, key, Page())) {
            ::RegDeleteKeyW(root, (key + L"\\" + name).c_str());
        }
    }
    ts::TempDir m_dir;
    std::wstring m_trace;

    ts::ProcessResult Run(const std::wstring& args)
    {
        HANDLE h = Start(args);
        return h ? ts::WaitProcess(h, 60000) : ts::ProcessResult{};
    }
};

} // namespace

TEST_F(SettingSetupTest, InitDataPreparesTheInstalledDataAndTheMenuEntryAndRemoveSettingTakesThemAway)
{
    KeptFile modulesData(ts::CommonModulesDir() + L"\\data.xml");
    KeptFile demoData(ProductDir() + L"\\Demo\\data.xml");
    ASSERT_TRUE(ts::MakeDirs(Background()));
    ASSERT_TRUE(ts::WriteFileBytes(Background() + L"\\Sea.jpg", "jpg"));
    ASSERT_TRUE(ts::WriteFileBytes(Background() + L"\\Waves.swf", "FWS"));
    ASSERT_TRUE(ts::WriteFileBytes(Background() + L"\\notes.txt", "txt"));
    ASSERT_TRUE(ts::WriteFileBytes(ts::CommonModulesDir() + L"\\data.xml", DataXml("Sea.jpg")));
    ASSERT_TRUE(ts::MakeDirs(ProductDir() + L"\\Demo"));
    ASSERT_TRUE(ts::WriteFileBytes(ProductDir() + L"\\Demo\\data.xml", DataXml("Waves.swf")));
    ASSERT_TRUE(ts::MakeDirs(ts::CommonModulesDir() + L"\\Photo"));
    ASSERT_TRUE(ts::WriteFileBytes(ts::CommonModulesDir() + L"\\Photo\\data.xml",
                                   "<conf_data><main layout=\"TileLayout\"><contents>"
                                   "<folder path=\"Norvane Corporation\\Pellux Daytide\\Pictures\"/>"
                                   "</contents></main></conf_data>"));
    // The Default User profile's hive, where users created later get the entry from.
    const std::wstring profiles = ts::KnownFolder(CSIDL_PROFILE).substr(0, ts::KnownFolder(CSIDL_PROFILE).rfind(L'\\'));
    const std::wstring defaultUser = profiles + L"\\Default User";
    FolderForTest defaultUserFolder(defaultUser);
    ASSERT_TRUE(ts::Exists(defaultUser));
    const bool haveHive = MakeHiveFile(defaultUser + L"\\ntuser.dat");

    auto r = Run(L"INIT_DATA");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);

    const std::string background = ts::Utf8(Background());
    EXPECT_EQ(Int32Bytes(0xEC12EE01u) + Int32Bytes(2) + Int32Bytes(uint32_t(Background().size() + 8)) +
                  Utf16Bytes(Background() + L"\\Sea.jpg") + Int32Bytes(uint32_t(Background().size() + 10)) +
                  Utf16Bytes(Background() + L"\\Waves.swf"),
              ts::ReadFileOr(List()));
    EXPECT_NE(std::string::npos,
              ts::ReadFileOr(ts::CommonModulesDir() + L"\\data.xml").find(">" + background + "\\Sea.jpg</background>"));
    EXPECT_NE(std::string::npos,
              ts::ReadFileOr(ProductDir() + L"\\Demo\\data.xml").find(">" + background + "\\Waves.swf</background>"));
    EXPECT_NE(std::string::npos, ts::ReadFileOr(ts::CommonModulesDir() + L"\\Photo\\data.xml")
                                     .find("path=\"" + ts::Utf8(ts::KnownFolder(CSIDL_COMMON_APPDATA)) +
                                           "\\Norvane Corporation\\Pellux Daytide\\Pictures\""));

    // The page starts this program; the entry names the page, offered on images and links.
    std::string program = ts::Utf8(ts::StagedPath(L"PeldaySetting.exe"));
    std::string doubled;
    for (char c : program) {
        doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    const std::string page = ts::ReadFileOr(Page());
    EXPECT_NE(std::string::npos, page.find("'" + doubled + "'")) << page;
    EXPECT_NE(std::string::npos, page.find("-addrss"));
    const auto entries = KeysWithDefault(HKEY_CURRENT_USER, kMenuKey, Page());
    ASSERT_EQ(1u, entries.size());
    EXPECT_NE(std::wstring::npos, entries[0].find(L"Pellux Daytide")) << ts::Utf8(entries[0]);
    EXPECT_EQ(0x22u, DwordValue(HKEY_CURRENT_USER, std::wstring(kMenuKey) + L"\\" + entries[0], L"Contexts"));
    // Wine does not write a loaded hive back to its file, so what the run wrote there cannot be read afterwards:
    // the run's trace tells that it was written, and the hive must be unloaded again.
    auto traced = [this](const std::wstring& text) {
        const auto lines = ts::TraceTexts(m_trace, L"browser menu");
        return std::count(lines.begin(), lines.end(), text);
    };
    EXPECT_EQ(haveHive ? 1 : 0, traced(L"entry written in hive def"));
    EXPECT_FALSE(KeyOpens(HKEY_USERS, L"def"));

    // The uninstaller's run: the default list, the page and the entries go; the data files stay.
    ::SetFileAttributesW(List().c_str(), FILE_ATTRIBUTE_READONLY);
    r = Run(L"REMOVESETTING");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_EQ(haveHive ? 1 : 0, traced(L"entry removed from hive def"));
    EXPECT_FALSE(ts::Exists(List()));
    EXPECT_FALSE(ts::Exists(Page()));
    EXPECT_TRUE(KeysWithDefault(HKEY_CURRENT_USER, kMenuKey, Page()).empty());
    EXPECT_FALSE(KeyOpens(HKEY_USERS, L"def"));
    EXPECT_TRUE(ts::Exists(ts::CommonModulesDir() + L"\\Photo\\data.xml"));
    EXPECT_TRUE(haveHive) << "no Default User hive file to load";
}

TEST_F(SettingSetupTest, TheSwitchIsTakenInAnyCaseWithDashSlashOrBareAndNotBesideAnother)
{
    ASSERT_TRUE(ts::MakeDirs(Background()));
    ASSERT_TRUE(ts::WriteFileBytes(Background() + L"\\Sea.jpg", "jpg"));
    const struct {
        const wchar_t* args;
        bool done;
    } cases[] = {
        {L"INIT_DATA", true},   {L"-init_data", true},      {L"/Init_Data", true},
        {L"INIT_DATAX", false}, {L"INIT_DATA HALT", false},
    };
    for (const auto& c : cases) {
        auto r = Run(c.args);
        ASSERT_FALSE(r.timedOut) << ts::Utf8(c.args);
        // The run ended on its own with 0 (HALT beside INIT_DATA ended nothing, itself included).
        EXPECT_EQ(0u, r.exitCode) << ts::Utf8(c.args);
        EXPECT_EQ(c.done, ts::Exists(List())) << ts::Utf8(c.args);
        EXPECT_EQ(c.done, ts::Exists(Page())) << ts::Utf8(c.args);
        EXPECT_EQ(c.done ? 1u : 0u, KeysWithDefault(HKEY_CURRENT_USER, kMenuKey, Page()).size()) << ts::Utf8(c.args);
        r = Run(L"removesetting");
        ASSERT_FALSE(r.timedOut);
        EXPECT_FALSE(ts::Exists(List())) << ts::Utf8(c.args);
        EXPECT_FALSE(ts::Exists(Page())) << ts::Utf8(c.args);
        EXPECT_TRUE(KeysWithDefault(HKEY_CURRENT_USER, kMenuKey, Page()).empty()) << ts::Utf8(c.args);
    }
}

// A page whose settings file is damaged, with no installed default to restore it from: message 154, and the
// program ends without writing anything.
TEST_F(SettingProgramTest, ADamagedPageFileWithoutItsDefaultEndsWithMessage154)
{
    const std::wstring installed = ts::CommonModulesDir() + L"\\Calendar\\data.xml";
    ASSERT_TRUE(::MoveFileExW(installed.c_str(), (installed + L".aside").c_str(), MOVEFILE_REPLACE_EXISTING));
    const std::wstring user = ts::UserModulesDir() + L"\\Calendar\\data.xml";
    ASSERT_TRUE(ts::MakeDirs(ts::UserModulesDir() + L"\\Calendar"));
    ASSERT_TRUE(ts::WriteFileBytes(user, "<conf_data><setting>"));
    ts::TempDir dir;
    const std::wstring log = dir / L"plv.log";
    m_env.push_back(L"PLV_STANDIN_LOG=" + log);
    ts::ProcessResult run = ts::WaitProcess(Start(), 30000);
    ::MoveFileExW((installed + L".aside").c_str(), installed.c_str(), MOVEFILE_REPLACE_EXISTING);
    EXPECT_FALSE(run.timedOut);
    bool shown = false; // in the usa library, which the prefix's locale (US English) chooses
    for (const auto& line : ts::ReadLogLines(log)) {
        shown = shown || (line.rfind(L"PalvoMessageBox\t", 0) == 0 &&
                          line.find(fw::EscapeLogField(ts::StagedLibraryString(L"VellistoSetting_usa.dll", 154))) !=
                              std::wstring::npos);
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ("<conf_data><setting>", ts::ReadFileOr(user));
    EXPECT_FALSE(ts::Exists(CmfPath()));
}

namespace {

BOOL CALLBACK FindPageList(HWND child, LPARAM found)
{
    // The general page's module list: a list 1001 inside a page, not the dialog's own page list.
    HWND* result = reinterpret_cast<HWND*>(found);
    if (::GetDlgCtrlID(child) == 1001 && ::GetParent(child) != result[0]) {
        result[1] = child;
        return FALSE;
    }
    return TRUE;
}

struct TextSearch {
    const wchar_t* cls;
    std::wstring text;
    HWND found;
};

BOOL CALLBACK FindByText(HWND child, LPARAM param)
{
    auto* search = reinterpret_cast<TextSearch*>(param);
    wchar_t cls[64] = {};
    wchar_t text[256] = {};
    ::GetClassNameW(child, cls, 64);
    // Another process's control answers its text only when asked.
    ::SendMessageW(child, WM_GETTEXT, 256, LPARAM(text));
    if (::lstrcmpiW(cls, search->cls) == 0 && search->text == text) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

void SelectPage(HWND dialog, int index)
{
    HWND list = ::GetDlgItem(dialog, 1001);
    ::SendMessageW(list, LB_SETCURSEL, WPARAM(index), 0);
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, LBN_SELCHANGE), LPARAM(list));
}

const char kWeatherDescription[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                   "<conf_window name=\"Weather\" description=\"The forecast\">"
                                   "<item name=\"show\"><control name=\"checkbox\"><label>Show the forecast</label>"
                                   "</control></item>"
                                   "<item name=\"city\"><description>The forecast's city</description>"
                                   "<control name=\"editbox\"><label>City</label><default>Kyoto</default></control>"
                                   "</item></conf_window>";

} // namespace

// The general page switches a module on; OK writes the core's data.xml and cmf.dat, and the board that runs
// beside the dialog reloads the core's settings and tells its movie.
TEST_F(SettingProgramTest, TheGeneralPageSwitchesAModuleAndTheRunningBoardReloads)
{
    ts::TempDir dir;
    const std::wstring flashLog = dir / L"flash.log";
    HANDLE board = ts::StartProcess(ts::StagedPath(L"Pelday.exe"), L"",
                                    {L"FLASH_STANDIN_LOG=" + flashLog, L"PLV_STANDIN_ANSWER=1"}, ts::StagedAppDir());
    ASSERT_NE(nullptr, board);
    m_started.push_back(board);
    auto logHas = [&](const std::wstring& text) {
        for (const auto& line : ts::ReadLogLines(flashLog)) {
            if (line.find(text) != std::wstring::npos) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(ts::WaitUntil([&] { return logHas(L"Movie\t"); }, 60000));

    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    HWND found[2] = {dialog, nullptr};
    ::EnumChildWindows(dialog, FindPageList, LPARAM(found));
    HWND modules = found[1];
    ASSERT_NE(nullptr, modules);
    // The module pages: the news', the photo's, the clock's, the calendar's, the music's and the visualizer's,
    // switched on last.
    ASSERT_EQ(6, ::SendMessageW(modules, LB_GETCOUNT, 0, 0));
    ::SendMessageW(modules, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 5 * 18 + 5));
    ::SendMessageW(modules, WM_LBUTTONUP, 0, MAKELPARAM(30, 5 * 18 + 5));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    auto r = ts::WaitProcess(m_started[1], 30000);
    ASSERT_FALSE(r.timedOut);

    // The core's own settings changed: the empty name.
    EXPECT_EQ(Int32Bytes(0) + Int32Bytes(1) + Int32Bytes(0), ts::ReadFileOr(CmfPath()));
    EXPECT_NE(std::string::npos, ts::ReadFileOr(ts::UserModulesDir() + L"\\data.xml").find("<sub>Visualizer</sub>"));
    EXPECT_EQ(0u, DwordValue(HKEY_CURRENT_USER, L"SOFTWARE\\Norvane Corporation\\Orvel", L"NotShowPSDialog"));
    EXPECT_TRUE(ts::WaitUntil([&] { return logHas(L"TCallLabel\t_root\tonSettingChanged"); }, 30000));
    // The movie is told of the core's settings: one module element without a name.
    bool told = false;
    for (const auto& line : ts::ReadLogLines(flashLog)) {
        told = told || (line.rfind(L"SetVariable\t_root.inParam\t<arg>", 0) == 0 &&
                        line.find(L"<module/>") != std::wstring::npos);
    }
    EXPECT_TRUE(told);
}

// F1 shows the current page's topic once for each press, with the focus on the page's control or outside the
// page: the trace holds one help record a press (no help file is installed here, so each record says which topic
// found none).
TEST_F(SettingProgramTest, F1OnAPageShowsItsTopicOncePerPress)
{
    ts::TempDir dir;
    const std::wstring trace = dir / L"trace.log";
    m_env.push_back(std::wstring(fw::kTraceEnvironment) + L"=" + trace);
    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    ::SetForegroundWindow(dialog);
    ASSERT_TRUE(ts::WaitUntil([&] { return ::GetForegroundWindow() == dialog; }, 10000));
    HWND found[2] = {dialog, nullptr};
    ::EnumChildWindows(dialog, FindPageList, LPARAM(found));
    HWND modules = found[1];
    ASSERT_NE(nullptr, modules);
    auto records = [&] { return ts::TraceTexts(trace, L"settings help"); };
    // Twice on the page's module list, then on the dialog's page list (outside the page: the dialog answers).
    const HWND focused[] = {modules, modules, ::GetDlgItem(dialog, 1001)};
    for (size_t press = 1; press <= 3; ++press) {
        HWND focus = focused[press - 1];
        ::SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(focus), TRUE);
        ASSERT_TRUE(ts::WaitUntil([&] { return FocusOf(dialog) == focus; }, 10000));
        Key(VK_F1);
        ASSERT_TRUE(ts::WaitUntil([&] { return records().size() >= press; }, 10000)) << press;
        // What else the press set going has been handled once the dialog answers again.
        DWORD_PTR answer = 0;
        ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
        ::Sleep(500);
        ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
        const auto lines = records();
        ASSERT_EQ(press, lines.size());
        EXPECT_NE(std::wstring::npos, lines.back().find(L"/html/T100SET_GENE.htm")) << ts::Utf8(lines.back());
    }
}

// An add-on module's folder gives it a page; a value edited there is in the add-on's data.xml after OK.
TEST_F(SettingProgramTest, AnAddOnModulesPageEditsItsOwnDataXml)
{
    const std::wstring folder = ts::CommonModulesDir() + L"\\Weather";
    ts::RemoveTree(folder);
    ASSERT_TRUE(ts::MakeDirs(folder));
    ASSERT_TRUE(ts::WriteFileBytes(folder + L"\\preference.xml", kWeatherDescription));
    // A folder without a description and a dot folder give no page.
    ASSERT_TRUE(ts::MakeDirs(ts::CommonModulesDir() + L"\\Plain"));
    ASSERT_TRUE(ts::MakeDirs(ts::CommonModulesDir() + L"\\.hidden"));
    ASSERT_TRUE(ts::WriteFileBytes(ts::CommonModulesDir() + L"\\.hidden\\preference.xml", kWeatherDescription));
    HWND dialog = StartDialog();
    const bool opened = dialog != nullptr;
    HWND list = opened ? ::GetDlgItem(dialog, 1001) : nullptr;
    const int pages = opened ? int(::SendMessageW(list, LB_GETCOUNT, 0, 0)) : 0;
    TextSearch city = {L"Edit", L"Kyoto", nullptr};
    if (opened) {
        SelectPage(dialog, pages - 1);
        ::EnumChildWindows(dialog, FindByText, LPARAM(&city));
    }
    if (city.found) {
        ::SendMessageW(city.found, WM_SETTEXT, 0, LPARAM(L"Nara"));
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        EXPECT_FALSE(ts::WaitProcess(m_started[0], 30000).timedOut);
    }
    const std::string data = ts::ReadFileOr(ts::UserModulesDir() + L"\\Weather\\data.xml");
    ts::RemoveTree(folder);
    ts::RemoveTree(ts::CommonModulesDir() + L"\\Plain");
    ts::RemoveTree(ts::CommonModulesDir() + L"\\.hidden");
    ASSERT_TRUE(opened);
    // The built-in pages (the news has two), the visualizer's and the add-on's.
    EXPECT_EQ(12, pages);
    ASSERT_NE(nullptr, city.found);
    EXPECT_NE(std::string::npos, data.find("<item name=\"city\"><value>Nara</value></item>")) << data;
    EXPECT_NE(std::string::npos, data.find("<item name=\"show\"><value>1</value></item>")) << data;
    EXPECT_EQ(Int32Bytes(0) + Int32Bytes(1) + Int32Bytes(7) + Utf16Bytes(L"Weather"), ts::ReadFileOr(CmfPath()));
}

namespace {
const wchar_t kTimerKey[] = L"Software\\Norvane Corporation\\Orvel\\Timer";

void SetTimerString(const wchar_t* name, const std::wstring& value)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kTimerKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         DWORD(value.size() * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
}

std::wstring TimerString(const wchar_t* name)
{
    wchar_t value[256] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kTimerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return L"<none>";
    }
    const LONG rc = ::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::wstring(value) : L"<none>";
}
} // namespace

// The wake-up page over a library service that stays busy for many seconds: selecting the page returns at once
// and the dialog keeps answering; OK meanwhile keeps the stored album and song.
TEST_F(SettingProgramTest, TheWakeupPageAnswersAtOnceOverABusyLibraryAndOkKeepsTheChoice)
{
    ts::TempDir dir;
    const std::wstring library = dir / L"library.txt";
    ASSERT_TRUE(ts::WriteFileBytes(library, "busy\t60\nfolder\tC:\\m\n"
                                            "track\tC:\\m\t-1=k1\t224=C:\\m\\one.wav\t-3=One\t216=A\t214=X\n"
                                            "group\tC:\\m\t101\t-1=al1\t-3=Rock\t215=A\t214=X\n"
                                            "member\tal1\t199=k1\t-4=1\n"));
    m_env.push_back(L"MUSICLIBRARY_STANDIN_FILE=" + library);
    ::SHDeleteKeyW(HKEY_CURRENT_USER, kTimerKey);
    SetTimerString(L"PlaylistID", L"al7");
    SetTimerString(L"SongID", L"k7");
    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    const DWORD start = ::GetTickCount();
    SelectPage(dialog, 2);
    const DWORD selected = ::GetTickCount() - start;
    DWORD_PTR answer = 0;
    const bool answers = ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer) != 0;
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(ts::WaitProcess(m_started[0], 30000).timedOut);
    // The busy service holds its answer for 30 s; the page came up well within that.
    EXPECT_LT(selected, 10000u);
    EXPECT_TRUE(answers);
    EXPECT_EQ(L"al7", TimerString(L"PlaylistID"));
    EXPECT_EQ(L"k7", TimerString(L"SongID"));
    ::SHDeleteKeyW(HKEY_CURRENT_USER, kTimerKey);
}

// A damaged installed citydb.dat (a cut file whose zones this machine lacks) costs the user neither the clocks
// nor the dialog: it opens, and OK leaves the clocks as they were.
TEST_F(SettingProgramTest, ADamagedCityDatabaseKeepsTheUsersClocks)
{
    const std::wstring cities = ts::StagedAppDir() + L"\\citydb.dat";
    const std::string installed = ts::ReadFileOr(cities);
    ASSERT_FALSE(installed.empty());
    // The magic, one zone key this machine lacks, one list of two cities in that zone, then the cut.
    std::string damaged("\xEF\xAB\xAB\xFE\x01\x00\x00\x00\x07\x00\x00\x00", 12);
    for (char c : std::string("Nowhere")) {
        damaged += c;
        damaged += '\0';
    }
    damaged += std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00", 16);
    ASSERT_TRUE(ts::WriteFileBytes(cities, damaged));
    const std::string clocks = "<conf_data><sub><mode>digital</mode><ampm>true</ampm><seconds>false</seconds></sub>"
                               "<main><mode>analog</mode><ampm>false</ampm><seconds>true</seconds>"
                               "<clock><display>Home</display><name>Home</name></clock>"
                               "<clock><locale>Tokyo Standard Time</locale><display>Office</display><name>Office"
                               "</name><daylightsaving>false</daylightsaving><region>Tokyo</region></clock>"
                               "</main></conf_data>";
    ASSERT_TRUE(ts::MakeDirs(ts::UserModulesDir() + L"\\Clock"));
    ASSERT_TRUE(ts::WriteFileBytes(ts::UserModulesDir() + L"\\Clock\\data.xml", clocks));
    HWND dialog = StartDialog();
    if (dialog) {
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        EXPECT_FALSE(ts::WaitProcess(m_started[0], 30000).timedOut);
    }
    ASSERT_TRUE(ts::WriteFileBytes(cities, installed));
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(clocks, ts::ReadFileOr(ts::UserModulesDir() + L"\\Clock\\data.xml"));
}

// Clocks brought from another machine whose zones this one lacks (a key it does not list, one in another case)
// are still the user's: Cancel leaves the file as it was, and OK after a change on the clock page writes every
// clock back as it was.
TEST_F(SettingProgramTest, ClocksOfZonesThisMachineLacksStayAfterCancelAndOk)
{
    const std::string head = "<conf_data><sub><mode>digital</mode><ampm>true</ampm><seconds>false</seconds></sub>"
                             "<main><mode>";
    const std::string rest = "</mode><ampm>false</ampm><seconds>true</seconds>"
                             "<clock><display>Home</display><name>Home</name></clock>"
                             "<clock><locale>Tokyo Standard Time</locale><display>Office</display><name>Office"
                             "</name><daylightsaving>false</daylightsaving><region>Tokyo</region></clock>"
                             "<clock><locale>Mars Standard Time</locale><display>Base</display><name>Base</name>"
                             "<daylightsaving>true</daylightsaving><region>Olympus</region></clock>"
                             "<clock><locale>tokyo standard time</locale><display>Edo</display><name>Edo</name>"
                             "<daylightsaving>false</daylightsaving></clock></main></conf_data>";
    const std::wstring file = ts::UserModulesDir() + L"\\Clock\\data.xml";
    ASSERT_TRUE(ts::MakeDirs(ts::UserModulesDir() + L"\\Clock"));
    for (int button : {IDCANCEL, IDOK}) {
        ASSERT_TRUE(ts::WriteFileBytes(file, head + "analog" + rest));
        HWND dialog = StartDialog();
        ASSERT_NE(nullptr, dialog) << button;
        HWND page = ShowSettingsPage(dialog, {1000, 1001, 1002, 1003, 1004, 1005, 1012, 1013, 1014, 1015, 1016});
        EXPECT_NE(nullptr, page) << button;
        if (page) {
            EXPECT_EQ(4, ::SendMessageW(::GetDlgItem(page, 1001), LB_GETCOUNT, 0, 0)) << button;
            if (button == IDOK) {
                ::SendMessageW(::GetDlgItem(page, 1013), BM_CLICK, 0, 0);
            }
        }
        ::PostMessageW(dialog, WM_COMMAND, WPARAM(button), 0);
        EXPECT_FALSE(ts::WaitProcess(m_started.back(), 30000).timedOut) << button;
        EXPECT_EQ(button == IDCANCEL ? head + "analog" + rest : head + "digital" + rest + "\n", ts::ReadFileOr(file))
            << button;
    }
}
