// The browser's context-menu entry: the script page, run by the system's script host as the browser runs a menu
// extension, starts the settings program with the link; the entry is written to and removed from the current
// user's hive, the Default User hive and the hives of the other local users that are not logged on.
#include "tests/support/TestSupport.h"
#include "base/RegistryUtil.h"
#include "base/SystemUtil.h"
#include "settings/BrowserMenuEntry.h"

#include <gtest/gtest.h>
#include <shlwapi.h>
#include <shlobj.h>

#include <algorithm>
#include <map>

namespace {

const wchar_t kText[] = L"Add RSS feed to Daytide Tests";

// The entry's text is itself the key's name, so an empty text or one with a backslash would
// address a different key.
std::wstring EntryKey(const std::wstring& text)
{
    return std::wstring(kBrowserMenuKey) + L"\\" + text;
}

bool KeyExists(const std::wstring& key)
{
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(opened);
    return true;
}

// The script string literal that holds the program's path, as the page writes it.
std::string PathLiteral(const std::string& page)
{
    // The text just before the program's path in the page: an escaped double quote, then the
    // apostrophe that opens the literal. A change to how the page builds its command must be
    // followed here.
    const std::string open = "shell.run(\"\\\"\" + '";
    const size_t at = page.find(open);
    if (at == std::string::npos) {
        return std::string();
    }
    const size_t from = at + open.size();
    for (size_t i = from; i < page.size(); ++i) {
        // Steps over the character after a backslash, so the \' in O\'Neil doesn't end the
        // literal. The text is returned still escaped.
        if (page[i] == '\\') {
            ++i;
        } else if (page[i] == '\'') {
            return page.substr(from, i - from);
        }
    }
    return std::string();
}

} // namespace

TEST(BrowserScriptPage, ThePathStandsInTheLiteralWithEveryRiskyCharacterEscaped)
{
    const struct {
        const char* name;
        std::wstring path;
        std::string literal;
    } cases[] = {
        {"plain", L"C:\\Program Files\\Pellux\\PeldaySetting.exe",
         "C:\\\\Program Files\\\\Pellux\\\\PeldaySetting.exe"},
        {"a quote that would end the literal", L"C:\\O'Neil\\PeldaySetting.exe", "C:\\\\O\\'Neil\\\\PeldaySetting.exe"},
        {"letters beyond ASCII", L"C:\\Caf\u00E9\\\u30C7\\PeldaySetting.exe",
         "C:\\\\Caf\\u00E9\\\\\\u30C7\\\\PeldaySetting.exe"},
    };
    for (const auto& c : cases) {
        const std::string page = BuildBrowserScriptPage(c.path);
        EXPECT_EQ(c.literal, PathLiteral(page)) << c.name;
        // With only ASCII in it, the page reads the same in whatever code page the browser
        // assumes.
        EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](char ch) { return ch > 0 && ch < 0x7F; })) << c.name;
    }
}

// The page's script run by the system's script host, with the browser's menu arguments and the shell object
// played by the test: what the script asked the shell to run, "<object>|<command line>|<window style>".
class BrowserScriptRun : public testing::Test {
protected:
    std::wstring Run(const std::string& page, const std::string& menuArguments)
    {
        // Takes the end of the opening tag, whatever attributes it has. If there is no script tag,
        // the inner search gives npos and so does the outer one, which the test below catches.
        const size_t open = page.find('>', page.find("<script"));
        const size_t close = page.find("</script>");
        if (open == std::string::npos || close == std::string::npos || close < open) {
            return L"<no script>";
        }
        const std::wstring result = m_dir / L"ran.txt";
        std::string escaped;
        // The result's path goes into a script literal, where each backslash must be doubled.
        for (const char c : ts::Utf8(result)) {
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        // The script defines its own ActiveXObject, whose run method only records name, command
        // and window style, so the settings program is never started. "nothing ran" remains if the
        // page's script asks for nothing. The last argument of CreateTextFile asks for Unicode, to
        // keep the accented path intact.
        const std::string script =
            "var ran = 'nothing ran';\r\n"
            "function ActiveXObject(name) {\r\n"
            "    this.run = function (command, style) { ran = name + '|' + command + '|' + style; };\r\n"
            "}\r\n"
            "var external = { menuArguments: " +
            menuArguments + " };\r\n" + page.substr(open + 1, close - open - 1) +
            "\r\nvar out = WScript.CreateObject('Scripting.FileSystemObject')"
            ".CreateTextFile('" +
            escaped + "', true, true);\r\nout.Write(ran);\r\nout.Close();\r\n";
        const std::wstring file = m_dir / L"page.js";
        if (!ts::WriteFileBytes(file, script)) {
            return L"<not written>";
        }
        wchar_t system[MAX_PATH] = {};
        ::GetSystemDirectoryW(system, MAX_PATH);
        // With //B the host shows no script errors or prompts that could hold up the run, and
        // after 60 seconds it is given up.
        const ts::ProcessResult run =
            ts::RunProcess(std::wstring(system) + L"\\cscript.exe", L"//nologo //B \"" + file + L"\"", 60000);
        if (!run.started || run.timedOut) {
            return L"<no script host>";
        }
        // UTF-16 with its byte-order mark.
        const std::string bytes = ts::ReadFileOr(result);
        std::wstring text;
        // Starts at 2 to skip the byte-order mark and joins the bytes low one first. The casts to
        // unsigned char keep bytes of 0x80 and above from being sign-extended.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += wchar_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        return text;
    }

    ts::TempDir m_dir;
};

TEST_F(BrowserScriptRun, StartsTheProgramWithTheLinkOrThePageAsOneArgument)
{
    // The accent and the apostrophe check that the path comes out of the script as it went in,
    // after being escaped for the page.
    const std::wstring program = L"C:\\Caf\u00E9 O'Neil\\PeldaySetting.exe";
    const std::string page = BuildBrowserScriptPage(program);
    // The arguments are script source. The link under the pointer is used when it has an address,
    // otherwise the page's own. A double quote becomes %22, as a bare one would end the quoted
    // argument on the command line.
    const struct {
        const char* name;
        std::string menuArguments;
        std::wstring url;
    } cases[] = {
        {"a link, with a double quote in it",
         "{ document: { activeElement: { href: 'http://feeds.example/a\"b.xml' } }, location: { href: "
         "'http://page.example/' } }",
         L"http://feeds.example/a%22b.xml"},
        {"no link under the pointer",
         "{ document: { activeElement: { tagName: 'P' } }, location: { href: 'http://page.example/\"x\"' } }",
         L"http://page.example/%22x%22"},
        {"no element", "{ document: { activeElement: null }, location: { href: 'http://page.example/' } }",
         L"http://page.example/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(L"WScript.Shell|\"" + program + L"\" -addrss \"" + c.url + L"\"|1", Run(page, c.menuArguments))
            << c.name;
    }
}

TEST(BrowserScriptPage, IsWrittenWholeOverAnOldPage)
{
    ts::TempDir dir;
    const std::wstring page = dir / L"lutan.html";
    // Longer than a single buffer of text and all of one letter, so any tail of the old page left
    // in place would show in the comparison.
    ASSERT_TRUE(ts::WriteFileBytes(page, std::string(5000, 'o')));
    ::SetFileAttributesW(page.c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(WriteBrowserScriptPage(page, L"C:\\Pellux\\PeldaySetting.exe"));
    EXPECT_EQ(BuildBrowserScriptPage(L"C:\\Pellux\\PeldaySetting.exe"), ts::ReadFileOr(page));
    EXPECT_FALSE(WriteBrowserScriptPage(dir / L"no such folder\\lutan.html", L"C:\\x.exe"));
}

// Other local users' hives as Wine loads them (its text hive format). Wine knows one account and never writes a
// loaded hive back to its file, so the accounts are the test's and each hive is looked at while it is loaded.
class OtherUsersMenuEntry : public testing::Test {
protected:
    // What the hook found in one hive while it was loaded. otherKey tells whether the user's own
    // key, which Hive() puts in each file, is still there.
    struct Seen {
        bool entry = false;
        std::wstring page;
        DWORD contexts = 0;
        bool otherKey = false;
    };

    void SetUp() override
    {
        // Windows lets a process load and unload hives only with both of these privileges, and the
        // test loads one itself.
        ASSERT_TRUE(EnableProcessPrivilege(L"SeRestorePrivilege", true));
        ASSERT_TRUE(EnableProcessPrivilege(L"SeBackupPrivilege", true));
        // Replaces the machine's real accounts, so that only these three are considered besides
        // the Default User.
        testhooks::SetLocalAccountSids([] { return std::vector<std::wstring>{kOther, kLoggedOn, kNoProfile}; });
        // Called with the hive's name below HKEY_USERS, which is the account's SID, or "def" for
        // the Default User. It captures the fixture, so TearDown has to remove it.
        testhooks::SetLoadedHiveHook([this](const std::wstring& name) {
            const std::wstring key = name + L"\\" + EntryKey(kText);
            Seen seen;
            HKEY opened = nullptr;
            seen.entry = ::RegOpenKeyExW(HKEY_USERS, key.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS;
            if (opened) {
                ::RegCloseKey(opened);
            }
            GetRegString(HKEY_USERS, key, L"", seen.page);
            GetRegDword(HKEY_USERS, key, L"Contexts", seen.contexts);
            seen.otherKey = ::RegOpenKeyExW(HKEY_USERS, (name + L"\\Software\\Kept").c_str(), 0, KEY_READ, &opened) ==
                            ERROR_SUCCESS;
            if (opened) {
                ::RegCloseKey(opened);
            }
            m_seen[name] = seen;
        });
        // The profiles as Windows lists them: expandable paths.
        for (const wchar_t* sid : {kOther, kLoggedOn}) {
            // kNoProfile gets no folder and no key here, which is what makes it the account
            // without a profile.
            const std::wstring folder = m_profiles / sid;
            ASSERT_TRUE(ts::MakeDirs(folder));
            // The path holds a variable that m_profilesVariable defines, so it must be expanded
            // before use. The size is in bytes and counts the terminating zero.
            ASSERT_EQ(ERROR_SUCCESS,
                      ::SHSetValueW(HKEY_LOCAL_MACHINE, ProfileKey(sid).c_str(), L"ProfileImagePath", REG_EXPAND_SZ,
                                    (L"%DAYTIDE_TEST_PROFILES%\\" + std::wstring(sid)).c_str(),
                                    DWORD((wcslen(L"%DAYTIDE_TEST_PROFILES%\\") + wcslen(sid) + 1) * sizeof(wchar_t))));
        }
        wchar_t profile[MAX_PATH] = {};
        ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile)));
        // The Default User folder is a neighbour of the current user's profile, so the last part
        // of the path is replaced.
        m_defaultUser = std::wstring(profile).substr(0, std::wstring(profile).rfind(L'\\')) + L"\\Default User";
        // Remembered so that TearDown removes the folder only if this test made it.
        m_madeDefaultUser = ::CreateDirectoryW(m_defaultUser.c_str(), nullptr) != FALSE;
    }
    void TearDown() override
    {
        testhooks::SetLocalAccountSids(nullptr);
        testhooks::SetLoadedHiveHook(nullptr);
        for (const wchar_t* sid : {kOther, kLoggedOn}) {
            ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, ProfileKey(sid).c_str());
        }
        ::DeleteFileW((m_defaultUser + L"\\ntuser.dat").c_str());
        // RemoveDirectoryW needs an empty folder, which is why the hive file is deleted first.
        if (m_madeDefaultUser) {
            ::RemoveDirectoryW(m_defaultUser.c_str());
        }
        ::RegDeleteKeyW(HKEY_CURRENT_USER, EntryKey(kText).c_str());
    }
    static std::wstring ProfileKey(const wchar_t* sid)
    {
        return std::wstring(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + sid;
    }
    // A hive file in Wine's text format with a key of the user's own and, when asked, an entry written before.
    static std::string Hive(bool withEntry)
    {
        // Key names in this format have their backslashes doubled.
        std::string keyName;
        for (const char c : ts::Utf8(EntryKey(kText))) {
            keyName += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        std::string hive = "WINE REGISTRY Version 2\n\n#arch=win32\n\n[Software\\\\Kept] 1700000000\n\"a\"=\"b\"\n";
        if (withEntry) {
            hive += "\n[" + keyName + "] 1700000000\n@=\"C:\\\\old\\\\lutan.html\"\n\"Contexts\"=dword:00000022\n";
        }
        return hive;
    }
    // Puts the same content in all three places, so the outcome differs only by how each account
    // is treated.
    void WriteHives(bool withEntry)
    {
        for (const std::wstring& file :
             {m_profiles / (std::wstring(kOther) + L"\\ntuser.dat"),
              m_profiles / (std::wstring(kLoggedOn) + L"\\ntuser.dat"), m_defaultUser + L"\\ntuser.dat"}) {
            ASSERT_TRUE(ts::WriteFileBytes(file, Hive(withEntry)));
        }
    }

    static constexpr const wchar_t* kOther = L"S-1-5-21-7-7-7-1001";
    static constexpr const wchar_t* kLoggedOn = L"S-1-5-21-7-7-7-1002";
    static constexpr const wchar_t* kNoProfile = L"S-1-5-21-7-7-7-1003";
    ts::TempDir m_profiles;
    // Stands after m_profiles because it takes its path; members are initialised in the order they
    // are declared.
    ts::ScopedEnv m_profilesVariable{L"DAYTIDE_TEST_PROFILES", m_profiles.Path()};
    std::wstring m_defaultUser;
    bool m_madeDefaultUser = false;
    std::map<std::wstring, Seen> m_seen;
};

TEST_F(OtherUsersMenuEntry, AUserNotLoggedOnGetsAndLosesTheEntryAndALoggedOnOneIsLeftAlone)
{
    // The logged-on user's hive is in use: loaded already, as the system keeps it.
    WriteHives(false);
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegLoadKeyW(HKEY_USERS, kLoggedOn, (m_profiles / (std::wstring(kLoggedOn) + L"\\ntuser.dat")).c_str()));
    // The page's path is stored as the entry's default value, next to Contexts.
    SetBrowserMenuEntry(true, kText, L"C:\\Pellux\\lutan.html");
    EXPECT_TRUE(m_seen[kOther].entry);
    EXPECT_EQ(L"C:\\Pellux\\lutan.html", m_seen[kOther].page);
    EXPECT_EQ(0x22u, m_seen[kOther].contexts);
    EXPECT_TRUE(m_seen[L"def"].entry) << "users made later take it from the Default User hive";
    EXPECT_EQ(L"C:\\Pellux\\lutan.html", m_seen[L"def"].page);
    // Asks with count because operator[] would insert a record. No record means that the hook
    // never fired for this hive, so it was not loaded a second time.
    EXPECT_EQ(0u, m_seen.count(kLoggedOn));
    EXPECT_EQ(0u, m_seen.count(kNoProfile));
    HKEY opened = nullptr;
    // Looks straight into the hive this test loaded, to show that the entry wasn't added there by
    // another way either.
    EXPECT_NE(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_USERS, (std::wstring(kLoggedOn) + L"\\" + EntryKey(kText)).c_str(), 0,
                                             KEY_READ, &opened));
    if (opened) {
        ::RegCloseKey(opened);
    }
    // From here on this account counts as not logged on, so the removal below reaches its hive
    // too.
    EXPECT_EQ(ERROR_SUCCESS, ::RegUnLoadKeyW(HKEY_USERS, kLoggedOn));

    // Removing: every hive had the entry from an earlier install; only the entry goes.
    WriteHives(true);
    // Drops the records of the first call; otherwise a hive that the removal skipped would still
    // seem to have been visited.
    m_seen.clear();
    SetBrowserMenuEntry(false, kText, L"C:\\Pellux\\lutan.html");
    for (const std::wstring& name : {std::wstring(kOther), std::wstring(kLoggedOn), std::wstring(L"def")}) {
        ASSERT_EQ(1u, m_seen.count(name)) << ts::Utf8(name);
        EXPECT_FALSE(m_seen[name].entry) << ts::Utf8(name);
        EXPECT_TRUE(m_seen[name].otherKey) << ts::Utf8(name);
    }
    // Each hive was let go again.
    for (const std::wstring& name : {std::wstring(kOther), std::wstring(kLoggedOn), std::wstring(L"def")}) {
        // A hive left loaded would still open under its name and would keep the user's file
        // locked.
        EXPECT_NE(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_USERS, name.c_str(), 0, KEY_READ, &opened)) << ts::Utf8(name);
        if (opened) {
            ::RegCloseKey(opened);
            opened = nullptr;
        }
    }
}

TEST(BrowserMenuEntry, IsWrittenForTheCurrentUserAndRemovedAgain)
{
    const std::wstring key = EntryKey(kText);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    SetBrowserMenuEntry(true, kText, L"C:\\Pellux\\lutan.html");
    std::wstring page;
    DWORD contexts = 0;
    EXPECT_TRUE(GetRegString(HKEY_CURRENT_USER, key, L"", page));
    EXPECT_EQ(L"C:\\Pellux\\lutan.html", page);
    EXPECT_TRUE(GetRegDword(HKEY_CURRENT_USER, key, L"Contexts", contexts));
    EXPECT_EQ(0x22u, contexts);

    // Removal takes the same arguments as adding, but it is the text that finds the entry.
    SetBrowserMenuEntry(false, kText, L"C:\\Pellux\\lutan.html");
    EXPECT_FALSE(KeyExists(key));
    EXPECT_TRUE(KeyExists(kBrowserMenuKey)) << "only the entry goes";
}

TEST(BrowserMenuEntry, WithoutAUsableTextTheMenuKeyIsNotTouched)
{
    const std::wstring other = EntryKey(L"Another program's entry");
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, other, L"", L"C:\\other.html"));
    // An empty text would mean the menu key itself, and "a\b" a key b inside a new key a.
    for (const wchar_t* text : {L"", L"a\\b"}) {
        SetBrowserMenuEntry(true, text, L"C:\\Pellux\\lutan.html");
        std::wstring value = L"unset";
        // The menu key's own default value must not have received the page's path.
        EXPECT_FALSE(GetRegString(HKEY_CURRENT_USER, kBrowserMenuKey, L"", value)) << ts::Utf8(text);
        EXPECT_FALSE(KeyExists(EntryKey(L"a"))) << ts::Utf8(text);
        SetBrowserMenuEntry(false, text, L"C:\\Pellux\\lutan.html");
        // Removing with an empty text must not delete the menu key, which would take the other
        // program's entry with it.
        EXPECT_TRUE(KeyExists(other)) << ts::Utf8(text);
    }
    ::RegDeleteKeyW(HKEY_CURRENT_USER, other.c_str());
}
