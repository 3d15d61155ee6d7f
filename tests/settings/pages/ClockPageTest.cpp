// The clock page: load, the user's edits and Apply against the expected document, the change table, and the
// files it refuses. The cities come from a database file the test writes; the dialogs are answered by the test.
#include "settings/CWClockModule.h"
#include "settings/CityDatabaseFile.h"
#include "PageHost.h"
#include "base/UILanguage.h"

#include <functional>

namespace {

// Control ids of the page's dialog: the list box, the Add button, and the two main screen buttons
// the tests press with Click.
const int kList = 1001;
const int kAdd = 1002;
const int kDigital = 1013;
const int kSeconds = 1016;

// Replaces the page's virtual hooks for the cities, the two edit dialogs and the delete question,
// so OnAdd, OnEdit and OnDelete run the page's own code with no modal window. Until a test sets
// editWorld or editDefault, each edit ends as Cancel.
class TestClockPage : public CCWClockModule {
public:
    TestClockPage(const std::wstring& cities) : CCWClockModule(nullptr, nullptr, nullptr), m_citiesFile(cities) {}
    std::function<INT_PTR(CClockEntry&)> editWorld = [](CClockEntry&) { return INT_PTR(IDCANCEL); };
    std::function<INT_PTR(CClockEntry&, CSubClockSettings&)> editDefault = [](CClockEntry&, CSubClockSettings&) {
        return INT_PTR(IDCANCEL);
    };

protected:
    // Only the path is the test's: the zones still load first, then the cities from the file that
    // SetUp or the test wrote.
    void LoadCities() override
    {
        Cities().OwnZones().Load();
        Cities().LoadFile(m_citiesFile);
    }
    INT_PTR EditWorldClock(CClockEntry& entry) override { return editWorld(entry); }

public:
    // The page's own world-clock dialog, as the user meets it.
    INT_PTR RealEditWorldClock(CClockEntry& entry) { return CCWClockModule::EditWorldClock(entry); }

protected:
    INT_PTR EditDefaultClock(CClockEntry& entry, CSubClockSettings& sub) override { return editDefault(entry, sub); }
    // Since the answer is Yes each time, a clock that survives OnDelete was kept by the page's own
    // rule and not by the question.
    int AskDelete() override { return IDYES; }

private:
    std::wstring m_citiesFile;
};

// Leaves main and conf_data open; Load adds the clocks and the closing tags. The two screens hold
// opposite values in all three settings, so mixing them up would show in the written document.
const char kHeader[] = "<conf_data><sub><mode>digital</mode><ampm>true</ampm><seconds>false</seconds></sub>"
                       "<main><mode>analog</mode><ampm>false</ampm><seconds>true</seconds>";
// The default clock, with neither locale nor daylight flag. It has to come first: the refusal
// table below has a file that starts with a world clock.
const char kLocal[] = "<clock><display>Here</display><name>Here</name></clock>";

// The elements stand in the order in which the page writes them, so this text can be compared with
// a saved file as it is. The region is left out when empty, and nothing is escaped, so names must
// hold no markup characters.
std::string World(const std::string& zone, const std::string& name, const std::string& region = "")
{
    return "<clock><locale>" + zone + "</locale><display>" + name + "</display><name>" + name +
           "</name><daylightsaving>true</daylightsaving>" + (region.empty() ? "" : "<region>" + region + "</region>") +
           "</clock>";
}

// Answers the next modal dialog of this thread with a button, as a user would click it.
int g_answer = IDCANCEL;
// The text of control 1017 when the dialog was answered. AnswerNextDialog clears it, so a name
// found afterwards comes from that dialog and not from an earlier one.
std::wstring g_answeredName;
// Gets each top-level window of the thread until it finds a visible dialog. If there is none yet,
// the timer stays alive and the search runs again at the next tick.
BOOL CALLBACK AnswerShownDialog(HWND window, LPARAM timer)
{
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    // #32770 is the window class Windows gives its dialog boxes. A dialog that exists but is not
    // yet visible is passed over until a later tick.
    if (std::wstring(name) != L"#32770" || !::IsWindowVisible(window)) {
        return TRUE;
    }
    ::KillTimer(nullptr, UINT_PTR(timer));
    // The text is read before the button is posted, because the dialog closes once it handles the
    // command. Posting lets this callback return first.
    wchar_t text[64] = {};
    ::GetWindowTextW(::GetDlgItem(window, 1017), text, 64);
    g_answeredName = text;
    ::PostMessageW(window, WM_COMMAND, WPARAM(g_answer), 0);
    return FALSE;
}
// Runs from the modal dialog's own message loop, which dispatches the thread's timers while the
// test is blocked inside OnEdit. The timer's id travels on so that the answer can stop it.
void CALLBACK AnswerDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    ::EnumThreadWindows(::GetCurrentThreadId(), AnswerShownDialog, LPARAM(timer));
}
// Call it before the step that opens the dialog, as that step returns only after the dialog has
// closed. Each call needs a dialog to follow: only an answer stops the timer.
void AnswerNextDialog(int button)
{
    g_answer = button;
    g_answeredName.clear();
    ::SetTimer(nullptr, 0, 100, AnswerDialog);
}

class ClockPageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        CityDatabaseRecords records;
        // Each city names its zone by index into this list: {0, Tokyo} is in Tokyo Standard Time,
        // {1, London} in GMT Standard Time.
        records.zoneKeys = {u"Tokyo Standard Time", u"GMT Standard Time"};
        CityListRecord list;
        // Must equal the interface language set at the end of SetUp, or the page would find no
        // city list for it.
        list.language = 2;
        list.cities = {{0, u"Tokyo"}, {1, u"London"}};
        records.lists = {list};
        m_cities = m_dir / L"citydb.dat";
        const ByteBuffer bytes = SerializeCityDatabase(records);
        ASSERT_TRUE(ts::WriteFileBytes(m_cities, std::string(bytes.begin(), bytes.end())));
        ASSERT_TRUE(ts::MakeDirs(m_dir / L"Norvane Corporation\\Pellux Daytide\\Modules\\Clock"));
        GetUILanguage() = 2;
    }
    // Writes the document, creates the window on the first call only, and loads. False can mean
    // that the window was not created as well as that the document was refused.
    bool Load(TestClockPage& page, const std::string& clocks)
    {
        ts::WriteFileBytes(UserFile(L"Clock"), std::string(kHeader) + clocks + "</main></conf_data>");
        if (!page.GetSafeHwnd() && !Create(page, L"Clock")) {
            return false;
        }
        return page.LoadSettings();
    }
    static int Lines(TestClockPage& page) { return int(::SendMessageW(page.GetDlgItem(kList), LB_GETCOUNT, 0, 0)); }
    // LB_SETCURSEL sends the parent no selection notice, so the page has to read the current line
    // from the list when a command runs.
    static void SelectLine(TestClockPage& page, int line)
    {
        ::SendMessageW(page.GetDlgItem(kList), LB_SETCURSEL, WPARAM(line), 0);
    }

    std::wstring m_cities;
};

TEST_F(ClockPageTest, LoadEditAndApplyWriteTheExpectedDocument)
{
    TestClockPage page(m_cities);
    ASSERT_TRUE(Load(page, std::string(kLocal) + World("Tokyo Standard Time", "Tokyo", "Tokyo") +
                               World("GMT Standard Time", "London")));
    EXPECT_EQ(3, Lines(page));
    EXPECT_FALSE(page.IsModified());
    // A new clock after the selected first line, the main screen made digital without seconds.
    page.editWorld = [&](CClockEntry& entry) {
        // The ampersand shows that both display and name, which SetName sets together, are escaped
        // in the file.
        entry.SetName(L"Osaka & Kobe");
        entry.zone = page.Cities().Zones().FindByKeyName(L"Tokyo Standard Time");
        entry.region = L"Tokyo";
        return INT_PTR(IDOK);
    };
    SelectLine(page, 0);
    page.OnAdd();
    Click(page, kDigital);
    Click(page, kSeconds);
    EXPECT_TRUE(page.IsModified());
    ASSERT_TRUE(page.Apply());
    EXPECT_EQ("<conf_data><sub><mode>digital</mode><ampm>true</ampm><seconds>false</seconds></sub>"
              "<main><mode>digital</mode><ampm>false</ampm><seconds>false</seconds>"
              "<clock><display>Here</display><name>Here</name></clock>"
              "<clock><locale>Tokyo Standard Time</locale><display>Osaka &amp; Kobe</display><name>Osaka &amp; "
              "Kobe</name><daylightsaving>false</daylightsaving><region>Tokyo</region></clock>"
              "<clock><locale>Tokyo Standard Time</locale><display>Tokyo</display><name>Tokyo</name>"
              "<daylightsaving>true</daylightsaving><region>Tokyo</region></clock>"
              "<clock><locale>GMT Standard Time</locale><display>London</display><name>London</name>"
              "<daylightsaving>true</daylightsaving></clock></main></conf_data>\n",
              ts::ReadFileOr(UserFile(L"Clock")));
    page.DestroyWindow();
}

// A change is judged by comparing the clocks and settings with what was loaded, not by whether a
// command ran: two moves that cancel out count as none.
TEST_F(ClockPageTest, WhatCountsAsAChange)
{
    const std::string three =
        std::string(kLocal) + World("Tokyo Standard Time", "Tokyo") + World("GMT Standard Time", "London");
    struct Case {
        const char* name;
        std::function<void(TestClockPage&)> act;
        bool modified;
    } cases[] = {
        {"nothing", [](TestClockPage&) {}, false},
        {"moved down and back",
         [](TestClockPage& p) {
             SelectLine(p, 1);
             p.Move(1);
             p.Move(-1);
         },
         false},
        {"moved down", [](TestClockPage& p) { SelectLine(p, 1), p.Move(1); }, true},
        {"line 1 cannot move up",
         [](TestClockPage& p) {
             SelectLine(p, 1);
             p.Move(-1);
         },
         false},
        {"the default clock cannot be deleted",
         [](TestClockPage& p) {
             SelectLine(p, 0);
             p.OnDelete();
         },
         false},
        {"deleted", [](TestClockPage& p) { SelectLine(p, 2), p.OnDelete(); }, true},
        {"edit cancelled",
         [](TestClockPage& p) {
             SelectLine(p, 0);
             p.OnEdit();
         },
         false},
        {"sub screen changed",
         [](TestClockPage& p) {
             p.editDefault = [](CClockEntry&, CSubClockSettings& sub) {
                 // The header has the sub screen's seconds off, so 1 is a real difference.
                 sub.seconds = 1;
                 return INT_PTR(IDOK);
             };
             SelectLine(p, 0);
             p.OnEdit();
         },
         true},
        {"only the display text differs",
         [](TestClockPage& p) {
             p.editWorld = [](CClockEntry& entry) {
                 // The display text alone is not compared; the next case shows that the name is.
                 entry.display = L"other";
                 return INT_PTR(IDOK);
             };
             SelectLine(p, 1);
             p.OnEdit();
         },
         false},
        {"renamed",
         [](TestClockPage& p) {
             p.editWorld = [](CClockEntry& entry) {
                 entry.SetName(L"Edo");
                 return INT_PTR(IDOK);
             };
             SelectLine(p, 1);
             p.OnEdit();
         },
         true},
    };
    for (const Case& c : cases) {
        TestClockPage page(m_cities);
        ASSERT_TRUE(Load(page, three)) << c.name;
        c.act(page);
        EXPECT_EQ(c.modified, page.IsModified()) << c.name;
        page.DestroyWindow();
    }
}

TEST_F(ClockPageTest, RefusedFilesAndTheSevenClockLimit)
{
    // The default clock and six world clocks make seven, the most a file may hold; one more and it
    // is refused.
    std::string seven = kLocal;
    for (int i = 0; i < 6; ++i) {
        seven += World("GMT Standard Time", "L" + std::to_string(i));
    }
    struct Case {
        const char* name;
        std::string clocks;
        bool loads;
    } cases[] = {
        {"seven", seven, true},
        {"eight", seven + World("GMT Standard Time", "L7"), false},
        {"none", "", false},
        {"first with a zone", World("GMT Standard Time", "L") + kLocal, false},
        {"a zone this machine lacks", std::string(kLocal) + World("Mars Standard Time", "M"), true},
        {"world clock without daylight flag",
         std::string(kLocal) + "<clock><locale>GMT Standard Time</locale><display>L</display></clock>", false},
        {"without display", "<clock><name>x</name></clock>", false},
        {"later clock without zone", std::string(kLocal) + kLocal, true},
    };
    for (const Case& c : cases) {
        TestClockPage page(m_cities);
        EXPECT_EQ(c.loads, Load(page, c.clocks)) << c.name;
        // At the limit the file loads, but Add is off.
        if (c.loads && c.clocks == seven) {
            EXPECT_FALSE(::IsWindowEnabled(page.GetDlgItem(kAdd)));
        }
        page.DestroyWindow();
    }
}

// A damaged citydb.dat leaves no city list for the language (nor English): the user's clocks still load and the
// file stays as it was, not replaced by the installed default; only Add is off.
TEST_F(ClockPageTest, WithoutCitiesTheUsersClocksStay)
{
    CityDatabaseRecords records;
    records.zoneKeys = {u"GMT Standard Time"};
    // The only list is for language 0, while SetUp chose language 2. The file must be rewritten
    // before the page is created, because the page reads it through m_citiesFile.
    records.lists = {{0, {{0, u"London"}}}};
    const ByteBuffer bytes = SerializeCityDatabase(records);
    ASSERT_TRUE(ts::WriteFileBytes(m_cities, std::string(bytes.begin(), bytes.end())));
    TestClockPage page(m_cities);
    const std::string clocks = std::string(kLocal) + World("Tokyo Standard Time", "Tokyo", "Tokyo");
    ASSERT_TRUE(Load(page, clocks));
    std::string before, after;
    ASSERT_TRUE(ts::ReadFileBytes(UserFile(L"Clock"), &before));
    EXPECT_TRUE(page.LoadPage());
    ASSERT_TRUE(ts::ReadFileBytes(UserFile(L"Clock"), &after));
    EXPECT_EQ(before, after);
    EXPECT_EQ(2, Lines(page));
    // With two clocks the limit of seven is far off, so it is the lack of cities that turns Add
    // off.
    EXPECT_FALSE(::IsWindowEnabled(page.GetDlgItem(kAdd)));
    EXPECT_FALSE(page.IsModified());
    page.DestroyWindow();
}

// A clock brought from another machine whose zone this one lacks (a key it does not list, one in another case:
// keys match exactly) is still the user's: the page loads it under its name and leaves the file as it was, and a
// change elsewhere writes it back as it was.
TEST_F(ClockPageTest, ClocksOfZonesThisMachineLacksStay)
{
    const std::string clocks = std::string(kLocal) + World("Tokyo Standard Time", "Tokyo", "Tokyo") +
                               World("Mars Standard Time", "Base", "Olympus") + World("tokyo standard time", "Edo");
    // This text has no final line break, while a document the page saves ends with one, so the
    // comparison after LoadPage would notice even a rewrite with the same content.
    const std::string file = std::string(kHeader) + clocks + "</main></conf_data>";
    ASSERT_TRUE(ts::WriteFileBytes(UserFile(L"Clock"), file));
    TestClockPage page(m_cities);
    ASSERT_TRUE(Create(page, L"Clock"));
    EXPECT_TRUE(page.LoadPage());
    EXPECT_EQ(file, ts::ReadFileOr(UserFile(L"Clock")));
    ASSERT_EQ(4, Lines(page));
    wchar_t line[64] = {};
    ::SendMessageW(page.GetDlgItem(kList), LB_GETTEXT, 2, LPARAM(line));
    EXPECT_STREQ(L"Base", line);
    EXPECT_FALSE(page.IsModified());
    Click(page, kDigital);
    ASSERT_TRUE(page.Apply());
    EXPECT_EQ("<conf_data><sub><mode>digital</mode><ampm>true</ampm><seconds>false</seconds></sub>"
              "<main><mode>digital</mode><ampm>false</ampm><seconds>true</seconds>" +
                  clocks + "</main></conf_data>\n",
              ts::ReadFileOr(UserFile(L"Clock")));
    page.DestroyWindow();
}

// The world-clock dialog on a clock whose zone the language's list lacks, or this machine: Cancel changes
// nothing, OK keeps the clock's own name and takes the chosen city.
TEST_F(ClockPageTest, TheWorldClockDialogChangesTheClockOnlyOnOk)
{
    for (const char* zone : {"Pacific Standard Time", "Mars Standard Time"}) {
        for (int button : {IDCANCEL, IDOK}) {
            SCOPED_TRACE(std::string(zone) + (button == IDOK ? " OK" : " Cancel"));
            TestClockPage page(m_cities);
            ASSERT_TRUE(Load(page, std::string(kLocal) + World(zone, "Home", "Seattle")));
            page.editWorld = [&](CClockEntry& entry) { return page.RealEditWorldClock(entry); };
            SelectLine(page, 1);
            // Must come before OnEdit, which does not return until the real dialog is closed.
            AnswerNextDialog(button);
            page.OnEdit();
            EXPECT_EQ(L"Home", g_answeredName);
            const CClockEntry& clock = *page.Clocks()[1];
            EXPECT_EQ(L"Home", clock.name);
            if (button == IDCANCEL) {
                // ZoneKey still gives the key from the file, even for a zone this machine does not
                // have.
                EXPECT_EQ(ts::Wide(zone), clock.ZoneKey());
                EXPECT_EQ(L"Seattle", clock.region);
                EXPECT_FALSE(page.IsModified());
            } else {
                ASSERT_TRUE(clock.zone);
                EXPECT_EQ(clock.zone->keyName, clock.ZoneKey());
                // The test's database offers only Tokyo and GMT, so the zone taken on OK cannot be
                // the one the clock came with.
                EXPECT_NE(ts::Wide(zone), clock.ZoneKey());
                EXPECT_TRUE(page.IsModified());
            }
            page.DestroyWindow();
        }
    }
}

} // namespace
