/*
 * Checks how a registered browser command is split into parts, which links count as web links, and
 * which program is then started for a link. The splitting and link tests compare results with
 * fixed expectations; the BrowserStart tests start real processes. Those programs get the path of
 * a log file through the environment, and the tests judge a start by the line it leaves there. The
 * launch helpers delete the log after reading it, so the next line read belongs to the next start.
 * Where nothing may start, a sentinel link is launched last and has to be the sole line.
 */
#include "core/BrowserLauncher.h"

#include "tests/support/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <shlwapi.h>
#include <vector>

namespace {

const wchar_t kChoiceKey[] = L"Software\\Norvane Corporation\\Orvel\\Internet";
// Used under two roots: the machine's holds the tool's folder, the user's holds the mode.
const wchar_t kToolKey[] = L"SOFTWARE\\Norvane Corporation\\Brovenex";
const wchar_t kHttpCommandKey[] = L"Software\\Classes\\http\\shell\\open\\command";
// This name is repeated inside the two command keys below and the guarded keys of the fixture, so
// they have to change together.
const wchar_t kChoice[] = L"DaytideTestBrowser.exe";
const wchar_t kAppCommandKey[] = L"Software\\Classes\\Applications\\DaytideTestBrowser.exe\\shell\\open\\command";
const wchar_t kClientCommandKey[] =
    L"Software\\Clients\\StartMenuInternet\\DaytideTestBrowser.exe\\shell\\open\\command";

std::vector<std::wstring> Parts(const std::wstring& text)
{
    fw::CStringList list;
    SplitCommandLine(text, list);
    return std::vector<std::wstring>(list.begin(), list.end());
}

fw::CStringList List(std::initializer_list<std::wstring> items)
{
    fw::CStringList list;
    for (const auto& s : items) {
        list.AddTail(s);
    }
    return list;
}

// .invalid is a reserved top-level name that never resolves; the link serves as a marker in the
// log and must differ from the links under test.
const wchar_t kSentinel[] = L"http://example.invalid/sentinel";

bool EndsWith(const std::wstring& s, const std::wstring& tail)
{
    // The size check comes first because the subtraction is unsigned: a line of 3 characters and a
    // tail of 5 would wrap to a huge position, and compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(SplitCommandLine, PartsAsTheRegisteredCommandsHaveThem)
{
    using V = std::vector<std::wstring>;
    struct Case {
        const wchar_t* text;
        // The expected parts carry no enclosing quotes, and a run of blanks gives no empty part: a
        // and b with two blanks between them are still two parts.
        V parts;
    } cases[] = {
        {L"", V{}},
        {L"\"C:\\Program Files\\B\\b.exe\" \"%1\"", V{L"C:\\Program Files\\B\\b.exe", L"%1"}},
        {L"\"C:\\B\\b.exe\" -new \"%1\"", V{L"C:\\B\\b.exe", L"-new", L"%1"}},
        {L"\"C:\\B\\b.exe\"", V{L"C:\\B\\b.exe"}},
        // The program part ends only at a quote or the end: an unquoted path with arguments is one part.
        {L"C:\\Program Files\\B\\b.exe -new %1", V{L"C:\\Program Files\\B\\b.exe -new %1"}},
        {L"\"C:\\B\\b.exe\" a  b", V{L"C:\\B\\b.exe", L"a", L"b"}},
        // The character behind an opening quote always belongs to the part.
        {L"\"\"", V{L"\""}},
        {L"\"\"C:\\b.exe\"", V{L"\"C:\\b.exe"}},
        {L"\"C:\\b.exe\" \"\"x\"", V{L"C:\\b.exe", L"x"}},
        // Until the program part is found, blanks belong to it.
        {L"   ", V{L"  "}},
        // A blank before a quote opens an unquoted part that the quote closes empty: what follows the quote
        // is split at blanks like any unquoted argument.
        {L"\"C:\\b.exe\" \"a b\" c", V{L"C:\\b.exe", L"a", L"b", L"c"}},
    };
    for (const auto& c : cases) {
        fw::CStringList list;
        list.AddTail(L"stale");
        bool found = SplitCommandLine(c.text, list);
        EXPECT_EQ(!c.parts.empty(), found) << ts::Utf8(c.text);
        EXPECT_EQ(c.parts, Parts(c.text)) << ts::Utf8(c.text);
    }
}

TEST(BrowserUrl, OnlyHttpAndHttpsAreWebLinksAndQuotesBecomePercentCodes)
{
    EXPECT_TRUE(IsWebUrl(L"http://example.invalid/"));
    EXPECT_TRUE(IsWebUrl(L"HTTPS://example.invalid/a"));
    // The scheme and its colon decide, in any letter case; no slashes are needed. Below, "httpx",
    // a leading blank and a bare "http" without colon are refused.
    EXPECT_TRUE(IsWebUrl(L"hTTp:relative"));
    for (const wchar_t* other : {L"file:///C:/windows/win.ini", L"C:\\windows\\notepad.exe", L"ftp://host/",
                                 L"javascript:alert(1)", L"httpx://host/", L" http://host/", L"", L"http"}) {
        EXPECT_FALSE(IsWebUrl(other)) << ts::Utf8(other);
    }
    // Three quotes become three %22, so none is left inside to end the quoted argument early.
    EXPECT_EQ(L"\"http://h/?q=%22a%22%22\"", QuoteUrl(L"http://h/?q=\"a\"\""));
}

TEST(PathExistsFind, FindsFilesNotFolders)
{
    ts::TempDir dir;
    ASSERT_TRUE(ts::WriteFileBytes(dir / L"tool.exe", "x"));
    EXPECT_TRUE(PathExistsFind(dir / L"tool.exe"));
    EXPECT_FALSE(PathExistsFind(dir.Path()));
    EXPECT_FALSE(PathExistsFind(dir / L"missing.exe"));
}

// Starting real programs: the test browser logs the command line it was given.
class BrowserStart : public testing::Test {
protected:
    // A child process inherits the environment as it is at its start, so the log path must be set
    // before any launch. If the ASSERT below fails, gtest skips the test body but still runs
    // TearDown.
    void SetUp() override
    {
        m_log = m_dir / L"browser.log";
        ::SetEnvironmentVariableW(L"TESTBROWSER_STANDIN_LOG", m_log.c_str());
        ::SetEnvironmentVariableW(L"QUORREX_STANDIN_LOG", m_log.c_str());
        ASSERT_TRUE(ts::Exists(wt::TestBrowserExe()));
        // The shell's own http handler would start the host's browser: the test browser takes its place.
        wt::SetString(HKEY_LOCAL_MACHINE, kHttpCommandKey, L"", L"\"" + wt::TestBrowserExe() + L"\" \"%1\"");
    }
    void TearDown() override
    {
        ::SetEnvironmentVariableW(L"TESTBROWSER_STANDIN_LOG", nullptr);
        ::SetEnvironmentVariableW(L"QUORREX_STANDIN_LOG", nullptr);
    }

    // Starts the test browser with a sentinel link after the starts under test and returns the log once the
    // sentinel's line is in: a browser those had started has had its chance to log by then.
    std::vector<std::wstring> LogAfterSentinel()
    {
        // A true result here isn't yet a line in the log, hence the wait. The returned lines
        // include the sentinel's own, so a test in which nothing else started expects exactly one.
        EXPECT_TRUE(RunBrowserCommand(List({wt::TestBrowserExe(), L"%1"}), kSentinel));
        EXPECT_TRUE(ts::WaitUntil([&] { return Logged(kSentinel); }, 20000)) << "no sentinel";
        return ts::ReadLogLines(m_log);
    }
    bool Logged(const std::wstring& url) const
    {
        for (const auto& line : ts::ReadLogLines(m_log)) {
            if (EndsWith(line, L" \"" + url + L"\"")) {
                return true;
            }
        }
        return false;
    }

    // The log is deleted before returning, because a later wait for one line would otherwise be
    // met at once by the old one. A start that left no line gives an empty string, on which the
    // callers' checks fail.
    std::wstring Launch(const fw::CStringList& parts, const std::wstring& url)
    {
        EXPECT_TRUE(RunBrowserCommand(parts, url));
        auto lines = wt::WaitForLaunches(m_log, 1);
        ::DeleteFileW(m_log.c_str());
        return lines.empty() ? std::wstring() : lines[0];
    }

    // Members are built in this order and destroyed in reverse: the guards exist before SetUp or a
    // test writes to the registry, and go away before the folder does.
    ts::TempDir m_dir;
    std::wstring m_log;
    wt::RegValueGuard m_http{HKEY_LOCAL_MACHINE, kHttpCommandKey, L""};
    wt::RegValueGuard m_choice{HKEY_CURRENT_USER, kChoiceKey, L""};
    wt::RegValueGuard m_toolPath{HKEY_LOCAL_MACHINE, kToolKey, L"Installed Path"};
    wt::RegValueGuard m_toolMode{HKEY_CURRENT_USER, kToolKey, L"Extension Mode"};
    wt::RegKeyGuard m_app{HKEY_LOCAL_MACHINE, L"Software\\Classes\\Applications\\DaytideTestBrowser.exe"};
    wt::RegKeyGuard m_client{HKEY_LOCAL_MACHINE, L"Software\\Clients\\StartMenuInternet\\DaytideTestBrowser.exe"};
};

TEST_F(BrowserStart, TheUrlTakesThePlaceOfPercentOneOrIsAppended)
{
    const std::wstring exe = wt::TestBrowserExe();
    const std::wstring url = L"http://example.invalid/a b?q=\"x\"";
    const std::wstring quoted = L"\"http://example.invalid/a b?q=%22x%22\"";
    struct Case {
        fw::CStringList parts;
        // The end of the command line. Without %1 the link goes last, as in -new followed by the
        // link; "x%1" stays as it is and the link is appended too.
        std::wstring parameters;
    } cases[] = {
        {List({exe, L"%1"}), L" " + quoted},
        {List({exe, L"-new", L"%1"}), L" -new " + quoted},
        {List({exe, L"-new"}), L" -new " + quoted},
        {List({exe}), quoted},
        // "%1" only as a whole part.
        {List({exe, L"x%1"}), L" x%1 " + quoted},
    };
    for (const auto& c : cases) {
        std::wstring line = Launch(c.parts, url);
        EXPECT_EQ(0u, line.find(L"TestBrowser.exe\t")) << ts::Utf8(line);
        EXPECT_TRUE(EndsWith(line, c.parameters)) << ts::Utf8(line) << " / " << ts::Utf8(c.parameters);
    }
}

TEST_F(BrowserStart, NothingStartsWithoutAnExistingProgram)
{
    EXPECT_FALSE(RunBrowserCommand(fw::CStringList(), L"http://example.invalid/"));
    EXPECT_FALSE(RunBrowserCommand(List({m_dir / L"missing.exe", L"%1"}), L"http://example.invalid/"));
    // An unquoted program path followed by arguments is one part that names no file.
    EXPECT_FALSE(RunBrowserCommand(List({wt::TestBrowserExe() + L" -new %1"}), L"http://example.invalid/"));
    // One line, the sentinel's, shows that none of the refused commands started the browser.
    EXPECT_EQ(1u, LogAfterSentinel().size());
}

TEST_F(BrowserStart, InternetExplorerGivesWayToTheToolOnlyInModeThree)
{
    // An "iexplore.exe" that is really the test browser.
    std::wstring ie = m_dir / L"iexplore.exe";
    ASSERT_TRUE(::CopyFileW(wt::TestBrowserExe().c_str(), ie.c_str(), FALSE));
    const std::wstring url = L"https://example.invalid/";
    wt::SetString(HKEY_LOCAL_MACHINE, kToolKey, L"Installed Path", wt::QuorrexFolder());

    wt::SetDword(HKEY_CURRENT_USER, kToolKey, L"Extension Mode", 3);
    std::wstring line = Launch(List({ie, L"%1"}), url);
    EXPECT_EQ(0u, line.find(L"Quorrex.exe\t")) << ts::Utf8(line);
    EXPECT_TRUE(EndsWith(line, L"/ExecFullScreen  \"https://example.invalid/\"")) << ts::Utf8(line);

    // 2 and 4 lie on either side of 3, so a comparison such as "at least 3" would fail here.
    for (DWORD mode : {0u, 2u, 4u}) {
        wt::SetDword(HKEY_CURRENT_USER, kToolKey, L"Extension Mode", mode);
        line = Launch(List({ie, L"%1"}), url);
        EXPECT_EQ(0u, line.find(L"iexplore.exe\t")) << mode << " " << ts::Utf8(line);
    }
    // Installed but the tool is not there: Internet Explorer itself.
    wt::SetDword(HKEY_CURRENT_USER, kToolKey, L"Extension Mode", 3);
    wt::SetString(HKEY_LOCAL_MACHINE, kToolKey, L"Installed Path", m_dir.Path());
    line = Launch(List({ie}), url);
    EXPECT_EQ(0u, line.find(L"iexplore.exe\t")) << ts::Utf8(line);
}

TEST_F(BrowserStart, TheChosenBrowsersCommandsAreTriedInOrderThenTheShell)
{
    const std::wstring exe = wt::TestBrowserExe();
    const std::wstring url = L"http://example.invalid/page";
    // Launch's counterpart for LaunchBrowser; it also deletes the log, so each step reads its own
    // line.
    auto launched = [&] {
        auto lines = wt::WaitForLaunches(m_log, 1);
        ::DeleteFileW(m_log.c_str());
        return lines.empty() ? std::wstring() : lines[0];
    };

    // No choice: the shell's handler of the quoted link.
    ::SHDeleteValueW(HKEY_CURRENT_USER, kChoiceKey, nullptr);
    EXPECT_TRUE(LaunchBrowser(url));
    EXPECT_TRUE(EndsWith(launched(), L" \"http://example.invalid/page\""));

    wt::SetString(HKEY_CURRENT_USER, kChoiceKey, L"", kChoice);
    wt::SetString(HKEY_LOCAL_MACHINE, kAppCommandKey, L"", L"\"" + exe + L"\" -app \"%1\"");
    // Both commands start the same program, so -app and -client are what show which one was used.
    wt::SetString(HKEY_LOCAL_MACHINE, kClientCommandKey, L"", L"\"" + exe + L"\" -client \"%1\"");
    EXPECT_TRUE(LaunchBrowser(url));
    EXPECT_TRUE(EndsWith(launched(), L" -app \"http://example.invalid/page\""));

    // The application command's program is missing: the client command, with environment strings expanded.
    wt::SetString(HKEY_LOCAL_MACHINE, kAppCommandKey, L"", L"\"C:\\no\\such.exe\" \"%1\"");
    ::SetEnvironmentVariableW(L"DAYTIDE_BROWSER_FOLDER",
                              (ts::KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Daytide Test Browser").c_str());
    wt::SetString(HKEY_LOCAL_MACHINE, kClientCommandKey, L"",
                  L"\"%DAYTIDE_BROWSER_FOLDER%\\TestBrowser.exe\" -client \"%1\"", REG_EXPAND_SZ);
    EXPECT_TRUE(LaunchBrowser(url));
    EXPECT_TRUE(EndsWith(launched(), L" -client \"http://example.invalid/page\""));
    ::SetEnvironmentVariableW(L"DAYTIDE_BROWSER_FOLDER", nullptr);

    // Neither command names an existing program: the shell.
    wt::SetString(HKEY_LOCAL_MACHINE, kClientCommandKey, L"", exe + L" -client %1");
    // Unquoted, the path and its arguments form one part that names no file, so this command falls
    // through as well.
    EXPECT_TRUE(LaunchBrowser(url));
    std::wstring line = launched();
    EXPECT_EQ(std::wstring::npos, line.find(L"-client")) << ts::Utf8(line);
    EXPECT_TRUE(EndsWith(line, L" \"http://example.invalid/page\"")) << ts::Utf8(line);
}

TEST_F(BrowserStart, LinksThatAreNotWebUrlsStartNothing)
{
    // A working choice is set up first, so a refusal is due to the link and not to a lack of
    // browser.
    wt::SetString(HKEY_CURRENT_USER, kChoiceKey, L"", kChoice);
    wt::SetString(HKEY_LOCAL_MACHINE, kAppCommandKey, L"", L"\"" + wt::TestBrowserExe() + L"\" \"%1\"");
    for (const wchar_t* link :
         {L"C:\\windows\\notepad.exe", L"file:///C:/windows/win.ini", L"mailto:a@b.invalid", L"..\\..\\x.exe"}) {
        EXPECT_FALSE(LaunchBrowser(link)) << ts::Utf8(link);
    }
    ::SHDeleteValueW(HKEY_CURRENT_USER, kChoiceKey, nullptr);
    // Without a choice the shell would be next in line, and it could open a program path; the link
    // has to be refused before that.
    EXPECT_FALSE(LaunchBrowser(L"C:\\windows\\notepad.exe"));
    EXPECT_EQ(1u, LogAfterSentinel().size());
}
