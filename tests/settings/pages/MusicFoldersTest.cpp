// The music page's folders: which folders may be chosen, the containment rules of Add, and what the folder
// watcher (its stand-in, logging every call) is told on Apply.
#include "settings/CWMusicModule.h"
#include "PageHost.h"
#include "base/RegistryUtil.h"

#include <shlwapi.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>

namespace {

// Control id whose enabled state the ten-folder test reads. Folders are added through
// AddChosenFolder, not by a click on this button.
const int kAdd = 1058;

// Builds the answers the rules get about drives, USB and shell folders, so the cases do not depend
// on the disks of the computer running them. The lambdas capture by value and so stay valid after
// the return. The registry is not covered: the test writes it for real.
CFolderRuleServices Machine(UINT driveType = DRIVE_FIXED, bool usb = false)
{
    CFolderRuleServices services;
    services.driveType = [driveType](const std::wstring& root) {
        // E: is removable whatever the argument says. The compare is exact, so the root has to
        // come with its backslash, as E:\.
        return root == L"E:\\" ? DRIVE_REMOVABLE : driveType;
    };
    // U: still reports the given drive type, fixed by default, so U:\Music is refused only if the
    // bus is asked about as well.
    services.removableBus = [usb](const std::wstring& path) { return usb || path[0] == L'U'; };
    services.folder = [](int csidl) -> std::wstring {
        switch (csidl) {
        case CSIDL_COMMON_DOCUMENTS:
            return L"C:\\Users\\Public\\Documents";
        case CSIDL_PERSONAL:
            return L"C:\\Users\\me\\Documents";
        case CSIDL_DESKTOPDIRECTORY:
            return L"C:\\Users\\me\\Desktop";
        case CSIDL_PROGRAM_FILES:
            return L"C:\\Program Files";
        case CSIDL_WINDOWS:
            return L"C:\\Windows";
        // Any other folder id gives an empty string, so the rules have to cope with an unknown
        // folder.
        default:
            return L"";
        }
    };
    return services;
}

TEST(MusicFolderRules, WhichFoldersMayBeChosen)
{
    const wchar_t kLumivera[] = L"SOFTWARE\\Norvane Corporation\\Lumivera\\1.0\\System";
    const wchar_t kInhibited[] = L"SOFTWARE\\Norvane Corporation\\Lumivera Platform\\1.0\\KavFw\\Excluded\\Inhibited";
    const wchar_t kMediaServer[] = L"SOFTWARE\\Norvane Corporation\\Corvessa";
    // These values go into the real HKEY_LOCAL_MACHINE and must be there before the cases run. The
    // value lies one level below what it blocks: with D:\Recorded\TV stored, D:\Recorded\Music is
    // refused too.
    SetRegString(HKEY_LOCAL_MACHINE, kLumivera, L"RecordingFolder", L"D:\\Recorded\\TV");
    SetRegString(HKEY_LOCAL_MACHINE, kInhibited, L"a", L"D:\\Locked");
    SetRegString(HKEY_LOCAL_MACHINE, kMediaServer, L"UploadRoot", L"D:\\Upload");
    struct Case {
        const wchar_t* path;
        bool selectable;
    } cases[] = {
        {L"D:\\Music", true},
        {L"D:\\Music\\Rock", true},
        {L"D:\\", false},
        {L"E:\\Music", false}, // removable drive
        {L"U:\\Music", false}, // on a USB disk
        {L"C:\\Program Files\\Music", false},
        {L"C:\\Windows", false},
        {L"C:\\Users\\other\\Music", false}, // below the profiles root
        {L"C:\\Users", false},
        {L"C:\\Users\\me\\Documents\\Music", true}, // the documents folder lies below it, and may be chosen
        {L"C:\\Users\\me\\Desktop", true},
        {L"C:\\Users\\Public\\Documents\\Songs", true},
        {L"C:\\UsersX\\Music", true},    // only at a backslash
        {L"D:\\Recorded\\Music", false}, // the recording folder's top folder
        {L"D:\\Locked\\sub", false},
        {L"D:\\Upload", false},
        {L"D:\\UploadMore", true},
    };
    for (const Case& c : cases) {
        // EXPECT and not ASSERT: a failed case must not return early, or the keys written above
        // would stay behind for other tests.
        EXPECT_EQ(c.selectable, IsMusicFolderSelectable(c.path, Machine())) << ts::Utf8(c.path);
    }
    // D:\Music was accepted on a fixed drive above, so here the drive type alone causes the
    // refusal.
    EXPECT_FALSE(IsMusicFolderSelectable(L"D:\\Music", Machine(DRIVE_REMOTE)));
    ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane Corporation\\Lumivera");
    ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane Corporation\\Lumivera Platform");
    ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kMediaServer);
}

// The plain path rule, without drives or registry. The order of the arguments matters:
// D:\Music\Rock is inside D:\Music, but not the other way round. Case and a closing backslash make
// no difference, and an empty base contains nothing.
TEST(MusicFolderRules, SameOrInsideAFolder)
{
    struct Case {
        const wchar_t* base;
        const wchar_t* path;
        bool inside;
    } cases[] = {
        {L"D:\\Music", L"D:\\Music", true},
        {L"D:\\Music\\", L"D:\\Music", true},
        {L"D:\\Music", L"D:\\Music\\", true},
        {L"D:\\Music", L"D:\\Music\\Rock\\Live", true},
        {L"d:\\music", L"D:\\MUSIC\\Rock", true},
        {L"D:\\Music", L"D:\\MusicBox", false}, // only at a backslash
        {L"D:\\Music\\Rock", L"D:\\Music", false},
        {L"D:\\", L"D:\\Music", true},
        {L"D:\\", L"D:\\", true},
        {L"D:\\", L"E:\\Music", false},
        {L"", L"D:\\Music", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.inside, IsSameOrInsideFolder(c.base, c.path)) << ts::Utf8(c.base) << " " << ts::Utf8(c.path);
    }
}

// Gives each test three watched folders and a stored options file. The watcher is steered through
// environment variables, which belong to the whole process, so TearDown has to clear them.
class MusicPageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        m_store = m_dir / L"folders.txt";
        m_log = m_dir / L"kavfw.log";
        ::SetEnvironmentVariableW(L"KAVFW_STANDIN_STORE", m_store.c_str());
        ::SetEnvironmentVariableW(L"KAVFW_STANDIN_LOG", m_log.c_str());
        // One folder per line: two share the parent C:\Music and one lies outside it, which the
        // parent-replaces-children step relies on.
        ASSERT_TRUE(ts::WriteFileBytes(m_store, "C:\\Music\\Rock\nC:\\Music\\Jazz\nC:\\Other\n"));
        // The folder that UserFile(L"Music") points into, made before the file is written there.
        ASSERT_TRUE(ts::MakeDirs(m_dir / L"Norvane Corporation\\Pellux Daytide\\Modules\\Music"));
        // There is a sub element but no main, and an extra element besides. The save check later
        // shows main added and extra gone.
        ASSERT_TRUE(ts::WriteFileBytes(UserFile(L"Music"),
                                       "<conf_data><sub><spectrum>true</spectrum><jacket>false"
                                       "</jacket><autoplay>true</autoplay></sub><extra/></conf_data>"));
    }
    void TearDown() override
    {
        // The FAIL variable is set by one test only, but clearing it here covers that test even
        // when an assertion ends it early. A null value deletes the variable.
        for (const wchar_t* name : {L"KAVFW_STANDIN_STORE", L"KAVFW_STANDIN_LOG", L"KAVFW_STANDIN_FAIL"}) {
            ::SetEnvironmentVariableW(name, nullptr);
        }
        PageTest::TearDown();
    }
    // Returns the logged calls in order without the queries, whose number says nothing about what
    // the watcher was told to change.
    std::vector<std::wstring> Calls() const
    {
        std::vector<std::wstring> calls;
        for (const std::wstring& line : ts::ReadLogLines(m_log)) {
            // rfind with position 0 can match only at the start of the line, so this is a prefix
            // test. UnregisterFolder and RegisterFolder lines pass.
            if (line.rfind(L"GetStatusCount", 0) != 0 && line.rfind(L"GetFolder", 0) != 0) {
                calls.push_back(line);
            }
        }
        return calls;
    }

    std::wstring m_store;
    std::wstring m_log;
};

// One page goes through all steps, each starting from the list the step before left, so reordering
// them changes the expected values.
TEST_F(MusicPageTest, AddRulesAndWhatTheWatcherIsTold)
{
    CCWMusicModule page(nullptr, nullptr, nullptr);
    std::vector<UINT> shown;
    // Records the text id of each message and answers OK, so no real box stops the test.
    page.messageBox = [&](UINT text, UINT) {
        shown.push_back(text);
        return IDOK;
    };
    ASSERT_TRUE(Create(page, L"Music"));
    ASSERT_TRUE(page.LoadSettings());
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\Music\\Rock", L"C:\\Music\\Jazz", L"C:\\Other"}), page.ShownFolders());

    // A folder the browser let through although the page refuses it (a drive root, the Windows folder) is told
    // as refused and not taken.
    wchar_t windows[MAX_PATH] = {};
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    page.AddChosenFolder(L"C:\\");
    page.AddChosenFolder(windows);
    // One message for each refused folder, the drive root and the Windows folder.
    EXPECT_EQ((std::vector<UINT>{209, 209}), shown);
    EXPECT_EQ(3u, page.ShownFolders().size());
    EXPECT_FALSE(page.IsModified());
    shown.clear();
    // Already listed or inside a listed folder: nothing changes in the list.
    page.AddChosenFolder(L"C:\\Other\\");
    page.AddChosenFolder(L"C:\\Other\\Sub");
    EXPECT_EQ(3u, page.ShownFolders().size());
    // The parent of listed folders takes their place.
    page.AddChosenFolder(L"C:\\Music");
    // Rock and Jazz go, C:\Other moves up and C:\Music is appended. This replacement gives message
    // 214.
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\Other", L"C:\\Music"}), page.ShownFolders());
    EXPECT_EQ((std::vector<UINT>{212, 213, 214}), shown);
    // Removing a folder and adding it again is no change for the watcher.
    page.Folders().RemoveFolder(L"C:\\Other");
    page.AddChosenFolder(L"C:\\Other");
    EXPECT_TRUE(page.IsModified());
    ::DeleteFileW(m_log.c_str());
    // The log was deleted just before, so Calls holds only what Apply causes and not the calls
    // made while the page was set up.
    ASSERT_TRUE(page.Apply());
    // Both old folders are prepared and unregistered before their parent is registered and
    // refreshed. C:\Other does not appear, although it was removed and added again.
    EXPECT_EQ(
        (std::vector<std::wstring>{
            L"PrepareUnregister\tPellux Daytide\tC:\\Music\\Rock", L"UnregisterFolder\tPellux Daytide\tC:\\Music\\Rock",
            L"PrepareUnregister\tPellux Daytide\tC:\\Music\\Jazz", L"UnregisterFolder\tPellux Daytide\tC:\\Music\\Jazz",
            L"RegisterFolder\tPellux Daytide\tC:\\Music\t1", L"RefreshFolder\tPellux Daytide\tC:\\Music\t1"}),
        Calls());
    // The whole file is replaced: sub and main with the same three values, the spectrum kept. (Wine's parser
    // saves the line ends of text nodes as line feeds.)
    const std::string main = "<spectrum>true</spectrum>\n\t\t<jacket>false</jacket>\n\t\t<autoplay>true</autoplay>";
    std::string saved = ts::ReadFileOr(UserFile(L"Music"));
    // Carriage returns are dropped so that the compare does not depend on which line ends the
    // parser wrote.
    saved.erase(std::remove(saved.begin(), saved.end(), '\r'), saved.end());
    EXPECT_EQ("<conf_data>\n\t<sub>\n\t\t" + main + "\n\t</sub>\n\t<main>\n\t\t" + main + "\n\t</main>\n</conf_data>\n",
              saved);
    page.DestroyWindow();
}

// The folder list has one column, as wide as the list: no empty header beside it and no horizontal scroll bar,
// whether the folders fit the list or need its vertical scroll bar, and after a folder is added or removed.
TEST_F(MusicPageTest, TheFolderColumnFillsTheListAndNoMore)
{
    // Nine folders and the added one make ten, the number at which the page disables Add.
    const struct {
        const char* store;
        size_t shown;
    } cases[] = {
        {"", 0},
        {"C:\\Music\\Rock\nC:\\Other\n", 2},
        {"C:\\A\nC:\\B\nC:\\C\nC:\\D\nC:\\E\nC:\\F\nC:\\G\nC:\\H\nC:\\I\n", 9},
    };
    for (const auto& c : cases) {
        // Replaces the store from SetUp, and must come before Create: the folders are already
        // shown once the page exists, without LoadSettings.
        ASSERT_TRUE(ts::WriteFileBytes(m_store, c.store));
        CCWMusicModule page(nullptr, nullptr, nullptr);
        page.messageBox = [](UINT, UINT) { return IDYES; };
        ASSERT_TRUE(Create(page, L"Music"));
        HWND list = page.GetDlgItem(1057);
        // Measures afresh on each call, because a vertical scroll bar that appears or goes changes
        // the client width.
        auto fills = [&](const char* when) {
            RECT client = {};
            ::GetClientRect(list, &client);
            HWND header = HWND(::SendMessageW(list, LVM_GETHEADER, 0, 0));
            EXPECT_EQ(1, int(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0))) << c.shown << " " << when;
            // The left edge of a client rectangle is 0, so its right edge is the width the column
            // must have.
            EXPECT_EQ(client.right, int(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0))) << c.shown << " " << when;
            EXPECT_EQ(0, ::GetWindowLongW(list, GWL_STYLE) & WS_HSCROLL) << c.shown << " " << when;
        };
        EXPECT_EQ(c.shown, page.ShownFolders().size());
        fills("at start");
        page.AddChosenFolder(L"C:\\Added");
        fills("after an add");
        // Remove with the added folder, the last line, selected.
        LVITEMW item = {};
        // Rows count from 0, so after the add the new folder sits at index c.shown: with two
        // folders at the start, it is row 2. The mask names the state bit to change.
        item.stateMask = item.state = LVIS_SELECTED;
        ::SendMessageW(list, LVM_SETITEMSTATE, WPARAM(c.shown), LPARAM(&item));
        ::SendMessageW(page.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1059, BN_CLICKED), LPARAM(page.GetDlgItem(1059)));
        EXPECT_EQ(c.shown, page.ShownFolders().size());
        fills("after a removal");
        page.DestroyWindow();
    }
}

TEST_F(MusicPageTest, TenFoldersDisableAddAndAMissingWatcherLeavesTheOptions)
{
    std::string ten;
    for (int i = 0; i < 10; ++i) {
        // C:\M0 to C:\M9: none is inside another, so all ten count.
        ten += "C:\\M" + std::to_string(i) + "\n";
    }
    ASSERT_TRUE(ts::WriteFileBytes(m_store, ten));
    {
        // The block ends the first page before the watcher is made to fail for the second.
        CCWMusicModule page(nullptr, nullptr, nullptr);
        ASSERT_TRUE(Create(page, L"Music"));
        EXPECT_FALSE(::IsWindowEnabled(page.GetDlgItem(kAdd)));
        page.DestroyWindow();
    }
    ::SetEnvironmentVariableW(L"KAVFW_STANDIN_FAIL", L"create");
    CCWMusicModule page(nullptr, nullptr, nullptr);
    ASSERT_TRUE(Create(page, L"Music"));
    // The failure shows right after Create, so the variable had to be set before it. Loading and
    // applying the options must still succeed.
    EXPECT_TRUE(page.Folders().Failed());
    EXPECT_FALSE(::IsWindowEnabled(page.GetDlgItem(kAdd)));
    ASSERT_TRUE(page.LoadSettings());
    EXPECT_TRUE(page.Apply());
    page.DestroyWindow();
}

// The file has spectrum but neither jacket nor autoplay. The page window is still created; it is
// LoadSettings that returns false.
TEST_F(MusicPageTest, AFileWithoutAllThreeValuesDoesNotLoad)
{
    ASSERT_TRUE(ts::WriteFileBytes(UserFile(L"Music"), "<conf_data><sub><spectrum>true</spectrum></sub></conf_data>"));
    CCWMusicModule page(nullptr, nullptr, nullptr);
    ASSERT_TRUE(Create(page, L"Music"));
    EXPECT_FALSE(page.LoadSettings());
    page.DestroyWindow();
}

} // namespace
