// The news options page on its own template: what loading takes from data.xml (and refuses), what OK writes
// back, the controls that follow the number of sites, and the browser list from the registry.
#include "settings/news/CWRSSModule_Option.h"

#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "base/RegistryUtil.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"

#include <gtest/gtest.h>

#include <shlwapi.h>
#include <algorithm>

namespace {

// Only the refresh value is wrapped here. The other three arguments are whole elements, so a case
// can vary an attribute or leave an element out by passing an empty string.
std::string Data(const std::string& interval, const std::string& refresh, const std::string& main,
                 const std::string& podcast)
{
    return "<conf_data>" + interval + "<refresh>" + refresh + "</refresh>" + main + podcast + "</conf_data>";
}

// Loaded through the page, 20 items is selection 2 of list 1021 and "older" is radio 1014, the
// third of the three.
const std::string kMain = "<main openURL=\"true\"><maxitem>20</maxitem><sort>older</sort></main>";
const std::string kPodcast =
    "<podcast><autoDownload>false</autoDownload><autoPlay>true</autoPlay><skipPlayed>true</skipPlayed></podcast>";

class NewsOptionsPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder is redirected before the page exists and before its module folder is asked
        // for, so that m_file and the page's own reads and writes agree on the place.
        testhooks::SetAppDataFolder(m_dir.Path());
        m_parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_parent);
        m_parentWnd.SubclassWindow(m_parent);
        m_page = std::make_unique<CCWRSSModule_Option>(nullptr, nullptr, nullptr);
        ASSERT_EQ(1, m_page->CreatePage(L"RSS", RECT{0, 0, 400, 360}, &m_parentWnd));
        std::wstring folder;
        m_page->GetModuleFolder(folder);
        m_file = folder + L"\\data.xml";
    }
    // The page goes before its parent, and the wrapper lets go of the parent's handle before that
    // window is destroyed. The first test also calls this by hand between cases, so it has to
    // leave the fixture ready for another SetUp.
    void TearDown() override
    {
        m_page->DestroyWindow();
        m_page.reset();
        m_parentWnd.UnsubclassWindow();
        ::DestroyWindow(m_parent);
        testhooks::SetAppDataFolder(std::wstring());
    }
    HWND Item(int id) const { return ::GetDlgItem(m_page->GetSafeHwnd(), id); }
    // A list with nothing selected gives CB_ERR, which is -1, so it cannot be mistaken for the
    // first entry.
    int Selection(int id) const { return int(::SendMessageW(Item(id), CB_GETCURSEL, 0, 0)); }
    bool Checked(int id) const { return ::SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    // What a click does to a check box or a radio button of the hidden page, and the page's notification.
    void Click(int id) const
    {
        // BM_SETCHECK changes one button and notifies nobody. The other radios of the group are
        // therefore cleared by hand, and the page hears of the click only through the WM_COMMAND
        // sent at the end.
        if (id >= 1012 && id <= 1014) {
            for (int r = 1012; r <= 1014; ++r) {
                ::SendMessageW(Item(r), BM_SETCHECK, r == id ? BST_CHECKED : BST_UNCHECKED, 0);
            }
        } else {
            ::SendMessageW(Item(id), BM_SETCHECK, Checked(id) ? BST_UNCHECKED : BST_CHECKED, 0);
        }
        ::SendMessageW(m_page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(Item(id)));
    }

    // Members are destroyed in reverse order, so COM stays initialised until the page and the
    // parent's wrapper are gone.
    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    HWND m_parent = nullptr;
    fw::CWnd m_parentWnd;
    std::unique_ptr<CCWRSSModule_Option> m_page;
    std::wstring m_file;
};

TEST_F(NewsOptionsPageTest, LoadingTakesTheStoredValuesAndRefusesOnesOutsideTheTables)
{
    struct Case {
        const char* name;
        std::string data;
        bool loads;
        // These are positions, not values: a refresh of 0, 30, 60 or 1440 is entry 0, 1, 2 or 6; a
        // maxitem of 5, 20 or 50 is entry 0, 2 or 5; an interval of 1, 5, 10 or 300 is entry 0, 1,
        // 2 or 5.
        int update, items, switching; // selections
        // Without a podcast element the page shows automatic download on and the other two podcast
        // boxes off. Refused cases leave these fields at zero, and the loop never looks at them.
        bool autoSwitch, openUrl, autoDownload, autoPlay, skipPlayed;
        int order; // the checked radio: 0 original, 1 newer, 2 older
    } cases[] = {
        {"day", Data("<interval enable=\"true\">10</interval>", "1440", kMain, kPodcast), true, 6, 2, 2, true, true,
         false, true, true, 2},
        {"no update", Data("<interval enable=\"true\">1</interval>", "0", kMain, kPodcast), true, 0, 2, 0, true, true,
         false, true, true, 2},
        {"switching off", Data("<interval enable=\"false\">300</interval>", "30", kMain, kPodcast), true, 1, 2, 5,
         false, true, false, true, true, 2},
        {"no podcast, sort in capitals",
         Data("<interval enable=\"true\">5</interval>", "60",
              "<main openURL=\"false\"><maxitem>50</maxitem><sort>NEWER</sort></main>", ""),
         true, 2, 5, 1, true, false, true, false, false, 1},
        {"other sort",
         Data("<interval enable=\"true\">5</interval>", "60",
              "<main openURL=\"true\"><maxitem>5</maxitem><sort>random</sort></main>", ""),
         true, 2, 0, 1, true, true, true, false, false, 0},
        {"90 minutes", Data("<interval enable=\"true\">5</interval>", "90", kMain, kPodcast), false},
        {"no enable", Data("<interval>5</interval>", "60", kMain, kPodcast), false},
        {"no openURL", Data("<interval enable=\"true\">5</interval>", "60", "<main><maxitem>5</maxitem></main>", ""),
         false},
        {"seven items",
         Data("<interval enable=\"true\">5</interval>", "60", "<main openURL=\"true\"><maxitem>7</maxitem></main>", ""),
         false},
    };
    for (const auto& c : cases) {
        // A fresh page each time: a list keeps what an earlier load selected.
        TearDown();
        // The framework has already run SetUp before the first case, hence the TearDown ahead of
        // it; the framework's own TearDown matches the last SetUp made here.
        SetUp();
        ASSERT_TRUE(ts::WriteFileBytes(m_file, c.data));
        ASSERT_EQ(c.loads, m_page->LoadSettings()) << c.name;
        if (!c.loads) {
            continue;
        }
        EXPECT_EQ(c.update, Selection(1018)) << c.name;
        EXPECT_EQ(c.items, Selection(1021)) << c.name;
        EXPECT_EQ(c.switching, Selection(1048)) << c.name;
        EXPECT_EQ(c.autoSwitch, Checked(1016)) << c.name;
        // The interval list is only disabled when switching is off. Its stored value stays
        // selected, as with 300, which still gives entry 5.
        EXPECT_EQ(c.autoSwitch, ::IsWindowEnabled(Item(1048)) != FALSE) << c.name;
        EXPECT_EQ(c.openUrl, Checked(1049)) << c.name;
        EXPECT_EQ(c.autoDownload, Checked(1025)) << c.name;
        EXPECT_EQ(c.autoPlay, Checked(1026)) << c.name;
        EXPECT_EQ(c.skipPlayed, Checked(1027)) << c.name;
        EXPECT_EQ(c.autoPlay, ::IsWindowEnabled(Item(1027)) != FALSE) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(c.order == i, Checked(1012 + i)) << c.name << " radio " << i;
        }
        // Filling the controls from the file must not count as a change by the user.
        EXPECT_FALSE(m_page->IsModified()) << c.name;
    }
}

TEST_F(NewsOptionsPageTest, OkWritesTheControlsAndCreatesWhatIsMissing)
{
    ASSERT_TRUE(ts::WriteFileBytes(m_file, Data("<interval enable=\"true\">10</interval>", "60",
                                                "<main openURL=\"true\"><maxitem>10</maxitem></main>", "")));
    // The file has neither a sort nor a podcast element. After loading, 1016, 1049 and 1025 are
    // checked and 1026 is not, so each click on a check box below flips a known state.
    ASSERT_TRUE(m_page->LoadSettings());
    ::SendMessageW(Item(1018), CB_SETCURSEL, 6, 0);
    ::SendMessageW(Item(1021), CB_SETCURSEL, 0, 0);
    Click(1016);
    Click(1049);
    Click(1014);
    Click(1026);
    EXPECT_TRUE(::IsWindowEnabled(Item(1027)));
    EXPECT_FALSE(::IsWindowEnabled(Item(1048)));
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the modified state comes from the clicks, while the
    // two new selections reach the file only because saving reads the lists themselves.
    EXPECT_TRUE(m_page->IsModified());
    ASSERT_TRUE(m_page->Apply());
    const std::string saved = ts::ReadFileOr(m_file);
    // Each fragment is searched for on its own, so the order of elements does not matter. The
    // interval keeps its 10 though switching is now off, and autoDownload is written as true
    // though nobody clicked it.
    for (const char* part : {"<interval enable=\"false\">10</interval>", "<refresh>1440</refresh>", "openURL=\"false\"",
                             "<maxitem>5</maxitem>", "<sort>older</sort>", "<autoDownload>true</autoDownload>",
                             "<autoPlay>true</autoPlay>", "<skipPlayed>false</skipPlayed>"}) {
        EXPECT_NE(std::string::npos, saved.find(part)) << part << " in " << saved;
    }
    // A file without a required element is left as it was.
    const std::string broken = "<conf_data><refresh>60</refresh></conf_data>";
    ASSERT_TRUE(ts::WriteFileBytes(m_file, broken));
    // The controls still hold good values, so the refusal comes from the file, which saving reads
    // again.
    EXPECT_FALSE(m_page->Apply());
    EXPECT_EQ(broken, ts::ReadFileOr(m_file));
}

TEST_F(NewsOptionsPageTest, WithoutSitesOnlyTheUpdateAndSwitchControlsAreOff)
{
    // Switching is enabled in this file, so list 1048 can only be off below because of the site
    // count, and it comes back with the first site.
    ASSERT_TRUE(ts::WriteFileBytes(m_file, Data("<interval enable=\"true\">10</interval>", "60", kMain, kPodcast)));
    ASSERT_TRUE(m_page->LoadSettings());
    m_page->UpdateForSiteCount(0);
    for (int id : {1006, 1010, 1018, 1021, 1016, 1011, 1048}) {
        EXPECT_FALSE(::IsWindowEnabled(Item(id))) << id;
    }
    for (int id : {1049, 1012, 1013, 1014, 1025, 1026}) {
        EXPECT_TRUE(::IsWindowEnabled(Item(id))) << id;
    }
    m_page->UpdateForSiteCount(1);
    for (int id : {1018, 1021, 1016, 1048}) {
        EXPECT_TRUE(::IsWindowEnabled(Item(id))) << id;
    }
}

TEST_F(NewsOptionsPageTest, TheBrowserListShowsBrowsersWhoseProgramExistsByTheirName)
{
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const std::wstring base = kBrowsersKey;
    // The process id keeps these keys apart from real browsers and from another run of the tests
    // at the same time.
    const std::wstring tag = L"NewsTest" + std::to_wstring(::GetCurrentProcessId());
    // A and B name this test program, which surely exists, once quoted with an argument and once
    // bare. In "@module,-202" the negative number is a string resource id, so A must show string
    // 202 rather than "A name".
    struct Browser {
        std::wstring key, command, localized, name;
    } browsers[] = {
        // A resource reference into a module: that module's string.
        {tag + L"A", L"\"" + std::wstring(self) + L"\" -url", L"@" + std::wstring(self) + L",-202", L"A name"},
        {tag + L"B", std::wstring(self), L"", L"Plain name"},
        {tag + L"C", L"C:\\no\\such\\browser.exe", L"", L"Missing"},
        // A module that cannot be loaded and no name of its own: left out.
        {tag + L"D", std::wstring(self), L"@C:\\no\\such.dll,-5", L""},
    };
    for (const auto& b : browsers) {
        const std::wstring key = base + L"\\" + b.key;
        // Writing below HKEY_LOCAL_MACHINE needs the rights for it; without them the test stops
        // here.
        ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, key + L"\\shell\\open\\command", L"", b.command));
        if (!b.localized.empty()) {
            ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, key, L"LocalizedString", b.localized));
        }
        ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, key, L"", b.name));
    }
    m_page->FillBrowserList();
    const auto& keys = m_page->BrowserKeys();
    auto listed = [&](const std::wstring& key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    EXPECT_TRUE(listed(tag + L"A"));
    EXPECT_TRUE(listed(tag + L"B"));
    EXPECT_FALSE(listed(tag + L"C"));
    EXPECT_FALSE(listed(tag + L"D"));
    HWND list = Item(1022);
    // A key's position in BrowserKeys serves as its index in the combo box, so the two must stay
    // in the same order. A key that is not listed gives an index past the end, and the text stays
    // empty.
    auto textOf = [&](const std::wstring& key) {
        const auto at = std::find(keys.begin(), keys.end(), key) - keys.begin();
        wchar_t text[256] = {};
        ::SendMessageW(list, CB_GETLBTEXT, WPARAM(at), LPARAM(text));
        return std::wstring(text);
    };
    EXPECT_EQ(fw::LoadResString(202), textOf(tag + L"A"));
    EXPECT_EQ(L"Plain name", textOf(tag + L"B"));

    // The choice is written only by the save.
    const auto at = std::find(keys.begin(), keys.end(), tag + L"B") - keys.begin();
    ::SendMessageW(list, CB_SETCURSEL, WPARAM(at), 0);
    m_page->SaveBrowserChoice();
    std::wstring chosen;
    EXPECT_TRUE(GetRegString(HKEY_CURRENT_USER, kBrowserChoiceKey, L"", chosen));
    // What is stored is the browser's registry key name, not the name the list shows.
    EXPECT_EQ(tag + L"B", chosen);

    // The browser keys have subkeys, which RegDeleteKeyW refuses to delete, so SHDeleteKeyW
    // removes the whole tree.
    for (const auto& b : browsers) {
        ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, (base + L"\\" + b.key).c_str());
    }
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kBrowserChoiceKey);
}

TEST(NewsOptionsCommandLine, TheProgramIsTheFirstTokenQuotedOrNot)
{
    // Quotes are stripped and protect the space in "Program Files"; an unquoted program ends at
    // the first space, and an empty command gives an empty token.
    EXPECT_EQ(L"C:\\Program Files\\B\\b.exe", FirstCommandToken(L"\"C:\\Program Files\\B\\b.exe\" -url \"%1\""));
    EXPECT_EQ(L"C:\\b.exe", FirstCommandToken(L"C:\\b.exe -url"));
    EXPECT_EQ(L"", FirstCommandToken(L""));
}

} // namespace
