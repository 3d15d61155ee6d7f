// The add-on module pages: the rules of their rows (labels, numbers, the slider's steps, what each kind
// accepts from its description and from data.xml), and a page built from an add-on folder with every kind of
// row, its stored values and what Apply writes; the description file chosen by language; the no-items page.
#include "settings/CWAdditionalModule.h"
#include "settings/ConfCheckBoxRow.h"
#include "settings/ConfComboBoxRow.h"
#include "settings/ConfFileSelectorRow.h"
#include "settings/ConfSliderRow.h"
#include "SettingTestSupport.h"
#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "base/UILanguage.h"
#include "base/XmlDoc.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Checks add-on settings rows first one at a time, then as a whole page. The rule tests call
// static helpers directly, or build a single row from markup through Row() and ask it to validate,
// load or save. The page tests use the AddOnTest fixture, which lays out an installed folder and a
// per-user folder for one made-up module; a test fills them with description and data files, lets
// Create() build the page, then looks at its rows, windows and written files. Folders, UI language
// and COM must be set up before a page is created.
HFONT PageFont()
{
    // Made once and shared by all rows and pages of the run. Its 12 pixel height is built into the
    // scrolling test's numbers, a title of 12 + 6 and a line of 18, so a change here changes those
    // too.
    static HFONT font =
        ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    return font;
}

// A row of the kind described by a `control` element's markup; null when its kind or its description
// refuses it. With a host the row window is made too.
std::unique_ptr<CConfControlInf> Row(const std::wstring& markup, TestHost* host = nullptr)
{
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    // Markup that doesn't parse gives null just as a refused row does, so a case that expects a
    // refusal needs well-formed markup to prove anything.
    if (doc.LoadXml(markup) != S_OK || doc.Root(root) != S_OK) {
        return nullptr;
    }
    std::wstring kind;
    GetXmlAttribute(root.Get(), L"name", kind);
    // Each row made here has the key "key"; data used with such a row must name its item the same,
    // as the slider test's does.
    auto row = CConfControlInf::Make(kind, L"key", PageFont());
    if (!row || !row->DescribeFromXml(root.Get())) {
        return nullptr;
    }
    int height = 0;
    // Without a host the row is only described and has no window. That is enough to read Label and
    // Value, but not to validate a drop-down list's value or to reach a slider's control.
    if (host && !row->CreateRow(host, 0, 0, 400, L"", &height)) {
        return nullptr;
    }
    return row;
}

// Gives each page test an empty installed folder for its module, a temporary application data
// folder and a host window. The per-user module folder doesn't exist until User() or the page
// makes it, which lets a test tell a fresh copy from a kept one.
class AddOnTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        // Comes before any page is made, so that the per-user files land under m_dir, where
        // UserFolder() looks for them.
        testhooks::SetAppDataFolder(m_dir.Path());
        std::wstring common;
        GetCommonModulesFolder(common);
        m_common = common + L"\\" + m_module;
        // Clears what an earlier run with the same process id may have left, since a stray
        // description file would change which one the page picks.
        ts::RemoveTree(m_common);
        ASSERT_TRUE(ts::MakeDirs(m_common));
        // GetUILanguage() returns a reference that tests assign to, so the value is kept here and
        // put back in TearDown; otherwise one test's language would reach the next.
        m_language = GetUILanguage();
    }
    void TearDown() override
    {
        GetUILanguage() = m_language;
        ts::RemoveTree(m_common);
        testhooks::SetAppDataFolder(L"");
    }
    std::wstring UserFolder() const { return m_dir / (L"Norvane Corporation\\Pellux Daytide\\Modules\\" + m_module); }
    // ASSERT_TRUE only returns from the function it stands in: a failed write marks the test as
    // failed, but the test itself runs on after this call.
    void Common(const std::wstring& name, const std::string& bytes)
    {
        ASSERT_TRUE(ts::WriteFileBytes(m_common + L"\\" + name, bytes));
    }
    // Makes the per-user folder on demand. A test that never calls this starts as a user who
    // hasn't opened the module's page yet.
    void User(const std::wstring& name, const std::string& bytes)
    {
        ASSERT_TRUE(ts::MakeDirs(UserFolder()));
        ASSERT_TRUE(ts::WriteFileBytes(UserFolder() + L"\\" + name, bytes));
    }
    // Passes on CreatePage's result: above 0 for a page, 0 when no description could be used. The
    // height matters only to the scrolling test, which passes 200 to make its rows overflow.
    int Create(CCWAdditionalModule& page, int height = 340)
    {
        return page.CreatePage(m_module, RECT{0, 0, 414, height}, &m_host);
    }

    // Declared first and so destroyed last: COM stays initialised until the other members are
    // gone.
    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    TestHost m_host;
    // The process id keeps test programs that run at the same time out of each other's installed
    // folder.
    const std::wstring m_module = L"AddOnTestModule" + std::to_wstring(::GetCurrentProcessId());
    std::wstring m_common;
    int m_language = 0;
};

} // namespace

// A label is cut to twelve characters before the colon is added, so the result can have thirteen:
// "Fifteen letters" becomes "Fifteen lett" and then "Fifteen lett:". A colon that is already
// there, ASCII or full-width, is not doubled, and an empty label stays empty.
TEST(AddOnRowRules, LabelsGetTwelveCharactersAndOneColon)
{
    const struct {
        const wchar_t* label;
        const wchar_t* shown;
    } cases[] = {
        {L"City", L"City:"},
        {L"City:", L"City:"},
        {L"都市\xFF1A", L"都市\xFF1A"},
        {L"Fifteen letters", L"Fifteen lett:"},
        {L"Twelve chars", L"Twelve chars:"},
        {L"Eleven char:", L"Eleven char:"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::wstring(c.shown), CConfControlInf::ColumnLabel(c.label)) << ts::Utf8(c.label);
    }
}

// Leading digits count and what follows them is ignored, so "30px" reads as 30. Text with no
// number at its start is refused, and the value left behind in that case is not checked.
TEST(AddOnRowRules, NumbersReadAsTheSystemReadsThem)
{
    const struct {
        const wchar_t* text;
        bool reads;
        int value;
    } cases[] = {{L"12", true, 12}, {L"-7", true, -7}, {L"30px", true, 30}, {L"abc", false, 0}, {L"", false, 0}};
    for (const auto& c : cases) {
        int value = 0;
        EXPECT_EQ(c.reads, CConfControlInf::ReadDecimal(c.text, value)) << ts::Utf8(c.text);
        if (c.reads) {
            EXPECT_EQ(c.value, value) << ts::Utf8(c.text);
        }
    }
}

TEST(AddOnRowRules, TheSlidersStepDividesItsSpanOrBecomesOne)
{
    // A step is used only when it is positive and divides max - min without a remainder. 0..100 by
    // 30 leaves 10, so 1 is used; -10..10 by 4 divides the span of 20 five times and is kept; 20
    // is larger than the span 0..10 and falls back to 1.
    const struct {
        int min, max, delta, used;
    } deltas[] = {{0, 100, 30, 1}, {10, 20, 5, 5},  {0, 10, 0, 1},  {0, 10, -2, 1},
                  {0, 10, 20, 1},  {0, 10, 10, 10}, {-10, 10, 4, 4}};
    for (const auto& d : deltas) {
        EXPECT_EQ(d.used, CConfSliderRow::UsableDelta(d.min, d.max, d.delta))
            << d.min << ".." << d.max << "/" << d.delta;
    }
    // A value is a step when it reads as a number, lies within the range and is a whole number of
    // deltas from the minimum, not from zero. With 10..20 by 5, 12 is 2 away and fails, while 25
    // fits the spacing but exceeds the maximum. With -10..10 by 4, -6 is 4 away and passes.
    const struct {
        const wchar_t* value;
        int min, max, delta;
        bool step;
    } steps[] = {{L"50", 0, 100, 1, true},  {L"12", 10, 20, 5, false}, {L"15", 10, 20, 5, true},
                 {L"25", 10, 20, 5, false}, {L"x", 10, 20, 5, false},  {L"-6", -10, 10, 4, true}};
    for (const auto& s : steps) {
        EXPECT_EQ(s.step, CConfSliderRow::IsStep(s.value, s.min, s.max, s.delta)) << ts::Utf8(s.value);
    }
}

TEST(AddOnRowRules, EachKindTakesWhatItsDescriptionGives)
{
    // Row() parses with MSXML, and this test has no fixture to initialise COM for it. Declared
    // before any row, it also outlives them.
    fw::ScopedCoInit com;
    // Unusable elements are passed over until a usable one comes: "maybe" gives way to "0", and a
    // minimum of "x" to 3. With no usable default a checkbox is on and a slider stands at its
    // minimum. A combobox needs an option, but its default may lie outside the list at this stage.
    // A slider needs a maximum above its minimum, and the span of 4000000000 in one case is more
    // than a 32-bit int holds. A relative or missing file leaves the file selector empty.
    const struct {
        const wchar_t* markup;
        bool accepted;
        const wchar_t* label;
        const wchar_t* value;
    } cases[] = {
        {L"<control name='checkbox'><default>1</default></control>", false, L"", L""},
        {L"<control name='checkbox'><label>On</label><default>maybe</default><default>0</default></control>", true,
         L"On", L"0"},
        {L"<control name='checkbox'><label>On</label><default>maybe</default></control>", true, L"On", L"1"},
        {L"<control name='editbox'><label>City</label><label>Town</label><default>Kyoto</default>"
         L"<default>Osaka</default></control>",
         true, L"City", L"Kyoto"},
        {L"<control name='combobox'><label>Units</label><default>Kelvin</default></control>", false, L"", L""},
        {L"<control name='combobox'><label>Units</label><option>C</option><default>Kelvin</default></control>", true,
         L"Units", L"Kelvin"},
        {L"<control name='slider'><label>Days</label><min>0</min></control>", false, L"", L""},
        {L"<control name='slider'><label>Days</label><min>5</min><max>5</max></control>", false, L"", L""},
        {L"<control name='slider'><label>Days</label><min>x</min><min>3</min><max>9</max><default>abc</default>"
         L"</control>",
         true, L"Days", L"3"},
        {L"<control name='slider'><label>Days</label><min>-2000000000</min><max>2000000000</max></control>", false, L"",
         L""},
        {L"<control name='fileselector'><label>Picture</label><default>..\\win.ini</default>"
         L"<default>C:\\no such file.jpg</default></control>",
         true, L"Picture", L""},
        {L"<control name='radio'><label>Choice</label></control>", false, L"", L""},
    };
    for (const auto& c : cases) {
        auto row = Row(c.markup);
        EXPECT_EQ(c.accepted, row != nullptr) << ts::Utf8(c.markup);
        // Refused cases carry blank texts that mean nothing, so they are not compared. A row that
        // is null against expectation is skipped as well, and the remaining cases still run.
        if (row && c.accepted) {
            EXPECT_EQ(std::wstring(c.label), row->Label) << ts::Utf8(c.markup);
            EXPECT_EQ(std::wstring(c.value), row->Value) << ts::Utf8(c.markup);
        }
    }
}

TEST(AddOnRowRules, EachKindValidatesStoredValues)
{
    fw::ScopedCoInit com;
    TestHost host;
    ts::TempDir dir;
    const std::wstring file = dir / L"sea.jpg";
    ASSERT_TRUE(ts::WriteFileBytes(file, "jpg"));
    // Matching is exact: a checkbox takes "1" or "0" but not "true", and a combobox tells "F" from
    // "f". A slider wants a step within its range. A file selector wants a full path that exists,
    // which may be a folder; a bare "sea.jpg" is refused although a file of that name lies in the
    // temporary folder.
    const struct {
        const wchar_t* markup;
        std::wstring value;
        bool valid;
    } cases[] = {
        {L"<control name='checkbox'><label>On</label></control>", L"1", true},
        {L"<control name='checkbox'><label>On</label></control>", L"0", true},
        {L"<control name='checkbox'><label>On</label></control>", L"true", false},
        {L"<control name='editbox'><label>City</label></control>", L"", true},
        {L"<control name='combobox'><label>U</label><option>C</option><option>F</option></control>", L"F", true},
        {L"<control name='combobox'><label>U</label><option>C</option><option>F</option></control>", L"f", false},
        {L"<control name='slider'><label>D</label><min>10</min><max>20</max><delta>5</delta></control>", L"15", true},
        {L"<control name='slider'><label>D</label><min>10</min><max>20</max><delta>5</delta></control>", L"12", false},
        {L"<control name='slider'><label>D</label><min>10</min><max>20</max><delta>5</delta></control>", L"30", false},
        {L"<control name='fileselector'><label>P</label></control>", file, true},
        {L"<control name='fileselector'><label>P</label></control>", dir.Path(), true},
        {L"<control name='fileselector'><label>P</label></control>", dir / L"gone.jpg", false},
        {L"<control name='fileselector'><label>P</label></control>", L"sea.jpg", false},
    };
    for (const auto& c : cases) {
        // Made with the host because a drop-down list can only check a value once its window
        // exists; the row without a window after the loop shows the difference.
        auto row = Row(c.markup, &host);
        ASSERT_NE(nullptr, row) << ts::Utf8(c.markup);
        EXPECT_EQ(c.valid, row->ValidateValue(c.value)) << ts::Utf8(c.markup) << " " << ts::Utf8(c.value);
    }
    // A drop-down list without its window accepts nothing.
    auto unmade = Row(L"<control name='combobox'><label>U</label><option>C</option></control>");
    ASSERT_NE(nullptr, unmade);
    EXPECT_FALSE(unmade->ValidateValue(L"C"));
}

TEST(AddOnRowRules, ASliderRefusesAValueBetweenStepsAndSavesItsPosition)
{
    fw::ScopedCoInit com;
    TestHost host;
    auto row = Row(L"<control name='slider'><label>Days</label><min>10</min><max>20</max><delta>5</delta>"
                   L"<default>10</default></control>",
                   &host);
    ASSERT_NE(nullptr, row);
    auto* slider = static_cast<CConfSliderRow*>(row.get());
    // The track bar counts steps, not values: 10..20 by 5 gives the positions 0, 1 and 2. Position
    // 1 below therefore stands for 15, and position 2 is saved as 20.
    EXPECT_EQ(2, ::SendMessageW(slider->Control(), TBM_GETRANGEMAX, 0, 0));
    CXmlDoc data;
    fw::ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(S_OK, data.LoadXml(L"<conf_data><item name='key'><value>12</value><value>15</value></item></conf_data>"));
    ASSERT_EQ(S_OK, data.Root(root));
    // 12 is no step: the next stored value counts.
    EXPECT_TRUE(row->LoadValue(root.Get()));
    EXPECT_EQ(L"15", row->Value);
    EXPECT_EQ(1, ::SendMessageW(slider->Control(), TBM_GETPOS, 0, 0));
    ::SendMessageW(slider->Control(), TBM_SETPOS, TRUE, 2);
    // The loaded value was 15 and the thumb now stands for 20. The move came as a message to the
    // control, so the row has to look at the control to notice it.
    EXPECT_TRUE(row->IsModified());
    CXmlDoc out;
    fw::ComPtr<IXMLDOMElement> outRoot;
    ASSERT_EQ(S_OK, out.LoadXml(L"<conf_data/>"));
    ASSERT_EQ(S_OK, out.Root(outRoot));
    // The row adds its own item below the root it is given, named by its key; the document held no
    // items before.
    ASSERT_EQ(S_OK, row->SaveValue(outRoot.Get()));
    std::wstring saved;
    EXPECT_TRUE(SelectXmlText(outRoot.Get(), L"./item[@name='key']/value", saved));
    EXPECT_EQ(L"20", saved);
}

TEST(AddOnRowRules, TheFileSelectorsFilterAndCaptionFollowTheLanguage)
{
    // Each pair is an extension and its name, written as "name|*.ext|" with one more bar at the
    // end. Names from the description are used as they are; only the entry that stands in for an
    // empty list follows the language, with 0 giving Japanese, 1 French and 4 English.
    EXPECT_EQ(L"Pictures|*.jpg|Movies|*.swf||",
              CConfFileSelectorRow::Filter({{L"jpg", L"Pictures"}, {L"swf", L"Movies"}}, 2));
    EXPECT_EQ(L"すべてのファイル|*.*||", CConfFileSelectorRow::Filter({}, 0));
    EXPECT_EQ(L"Tous les dossiers|*.*||", CConfFileSelectorRow::Filter({}, 1));
    EXPECT_EQ(L"All files|*.*||", CConfFileSelectorRow::Filter({}, 4));
    EXPECT_STREQ(L"参照...", CConfFileSelectorRow::BrowseCaption(0));
    EXPECT_STREQ(L"Browse...", CConfFileSelectorRow::BrowseCaption(5));
}

namespace {

// One item for each way a row can come out. PICTURE is replaced with a real file's path before
// use. A delta of 30 doesn't divide 0..100, so every whole number is a step and a stored 50 is
// valid. "radio" is no known kind, so the item falls to the file selector after it. "broken" has
// no options and gives no row, and the unknown element is ignored, which leaves five rows and one
// group.
const char kDescription[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<conf_window name="Weather" description="The forecast's region and look">
  <item name="show">
    <description>Show the forecast on the board</description>
    <control name="checkbox"><label>Show forecast</label><default>maybe</default></control>
  </item>
  <item name="city">
    <control name="editbox"><label>City name of the forecast</label><default>Kyoto</default></control>
  </item>
  <item>
    <group>Look</group>
    <item name="units">
      <control name="combobox"><label>Units:</label><option>Celsius</option><option>Fahrenheit</option>
        <default>Kelvin</default></control>
    </item>
    <item name="days">
      <control name="slider"><label>Days</label><min>0</min><max>100</max><delta>30</delta><default>10</default>
      </control>
    </item>
  </item>
  <item name="picture">
    <control name="radio"><label>Not a kind</label></control>
    <control name="fileselector"><label>Background picture</label><default>PICTURE</default>
      <filter ext="jpg">Pictures</filter><filter ext="">Nothing</filter></control>
  </item>
  <item name="broken">
    <control name="combobox"><label>No options</label></control>
  </item>
  <unknown name="x"/>
</conf_window>
)";

} // namespace

TEST_F(AddOnTest, AnAddOnFolderGivesAPageWithEveryKindOfRowAndApplyWritesItsDataXml)
{
    ts::TempDir pictures;
    const std::wstring picture = pictures / L"sky.jpg";
    ASSERT_TRUE(ts::WriteFileBytes(picture, "jpg"));
    std::string description = kDescription;
    // The search is case-sensitive, so it misses the lower-case "picture" and hits the
    // placeholder, whose length is 7. The file was written first, because a default naming a
    // missing file would be dropped.
    description.replace(description.find("PICTURE"), 7, ts::Utf8(picture));
    Common(L"preference.xml", description);
    // The stored values mix good and bad: 150 is beyond the slider's 100, so the 50 after it
    // counts; gone.jpg doesn't exist; and "old" has no row at all.
    User(L"data.xml", "<conf_data><item name=\"show\"><value>0</value></item>"
                      "<item name=\"days\"><value>150</value><value>50</value></item>"
                      "<item name=\"units\"><value>Fahrenheit</value></item>"
                      "<item name=\"picture\"><value>C:\\gone.jpg</value></item>"
                      "<item name=\"old\"><value>x</value></item></conf_data>");
    CCWAdditionalModule page(nullptr, nullptr, PageFont());
    ASSERT_GT(Create(page), 0);
    EXPECT_EQ(L"Weather", page.Name);
    EXPECT_EQ(L"The forecast's region and look", page.Description);
    EXPECT_EQ(10, page.Kind);
    // The installed description was copied for the user.
    EXPECT_EQ(description, ts::ReadFileOr(UserFolder() + L"\\preference.xml"));

    const auto& controls = page.Controls();
    // Stops the test here if the count is wrong, as rows are reached by index further down.
    ASSERT_EQ(5u, controls.size());
    ASSERT_EQ(1u, page.GroupTitles().size());
    EXPECT_EQ(L"Look", page.GroupTitles()[0]->Title());
    std::vector<std::wstring> keys;
    std::vector<std::wstring> values;
    for (const auto& control : controls) {
        keys.push_back(control->Key);
        values.push_back(control->Value);
    }
    // Rows inside a group stand in the same flat list as the others, in document order; the group
    // adds only a title window.
    EXPECT_EQ((std::vector<std::wstring>{L"show", L"city", L"units", L"days", L"picture"}), keys);
    // Stored values that suit their control, the defaults for the others (the deleted picture keeps its default).
    EXPECT_EQ((std::vector<std::wstring>{L"0", L"Kyoto", L"Fahrenheit", L"50", picture}), values);
    // Falling back to a default or skipping a stored value is no edit, although the file on disk
    // differs from what the page shows.
    EXPECT_FALSE(page.IsModified());
    // The group's rows are indented below its title.
    RECT title = {};
    RECT units = {};
    ::GetWindowRect(page.GroupTitles()[0]->GetSafeHwnd(), &title);
    ::GetWindowRect(controls[2]->GetSafeHwnd(), &units);
    EXPECT_EQ(title.left + 9, units.left);
    EXPECT_EQ(title.bottom, units.top);

    // Edit two values and apply: the whole file is rewritten, one item per row in page order.
    ::SetWindowTextW(::GetWindow(controls[1]->GetSafeHwnd(), GW_CHILD), L"Nara & Uji");
    ::SendMessageW(static_cast<CConfCheckBoxRow*>(controls[0].get())->Control(), BM_SETCHECK, BST_CHECKED, 0);
    // Both edits went into the windows rather than into Value, so the page must ask its controls.
    EXPECT_TRUE(page.IsModified());
    ::SetFileAttributesW((UserFolder() + L"\\data.xml").c_str(), FILE_ATTRIBUTE_READONLY);
    // data.xml was made read-only just above, and Apply has to replace it all the same.
    ASSERT_TRUE(page.Apply());
    std::string written = ts::ReadFileOr(UserFolder() + L"\\data.xml");
    // Carriage returns are dropped so that the expected text can be written with plain line feeds;
    // tabs, order and the escaped ampersand are still compared exactly.
    written.erase(std::remove(written.begin(), written.end(), '\r'), written.end());
    EXPECT_NE(std::string::npos, written.find("<conf_data>\n\t<item name=\"show\"><value>1</value></item>\n"
                                              "\t<item name=\"city\"><value>Nara &amp; Uji</value></item>\n"
                                              "\t<item name=\"units\"><value>Fahrenheit</value></item>\n"
                                              "\t<item name=\"days\"><value>50</value></item>\n"
                                              "\t<item name=\"picture\"><value>" +
                                              ts::Utf8(picture) + "</value></item>\n</conf_data>"))
        << written;
    EXPECT_EQ(std::string::npos, written.find("old"));
}

TEST_F(AddOnTest, TheLanguagesDescriptionComesFirstAndOneWithoutANameIsPassedOver)
{
    // Languages 6 and 7 share one file. In the last two cases the language's file parses but has
    // no name or another root element, so the page falls back to preference.xml and is called
    // "Plain".
    const struct {
        int language;
        const char* file;
        const char* root;
        const wchar_t* name;
    } cases[] = {
        {2, "preference_gbr.xml", "<conf_window name=\"English\"/>", L"English"},
        {6, "preference_jpn.xml", "<conf_window name=\"Japanese\"/>", L"Japanese"},
        {7, "preference_jpn.xml", "<conf_window name=\"Japanese\"/>", L"Japanese"},
        {2, "preference_gbr.xml", "<conf_window description=\"no name\"/>", L"Plain"},
        {2, "preference_gbr.xml", "<other name=\"Other\"/>", L"Plain"},
    };
    for (const auto& c : cases) {
        // The user's copy must go as well: a copy made in the round before would be preferred to
        // the files written for this one.
        ts::RemoveTree(UserFolder());
        ts::RemoveTree(m_common);
        ASSERT_TRUE(ts::MakeDirs(m_common));
        Common(L"preference.xml", "<conf_window name=\"Plain\"/>");
        Common(ts::Wide(c.file), c.root);
        // Set before the page is created, since the description file is chosen at that time.
        GetUILanguage() = c.language;
        CCWAdditionalModule page(nullptr, nullptr, PageFont());
        ASSERT_GT(Create(page), 0) << c.file;
        EXPECT_EQ(std::wstring(c.name), page.Name) << c.language << " " << c.root;
        page.DestroyWindow();
    }
    // Neither file usable: no page.
    ts::RemoveTree(UserFolder());
    // One file has no name and the other doesn't parse. Both overwrite what the last round left in
    // the installed folder, so no usable description remains for either choice.
    Common(L"preference.xml", "<conf_window/>");
    Common(L"preference_gbr.xml", "<conf_window");
    GetUILanguage() = 2;
    CCWAdditionalModule page(nullptr, nullptr, PageFont());
    EXPECT_EQ(0, Create(page));
}

// An existing user copy wins over the installed file and is left byte for byte as it was; the copy
// seen in the test of the full page is made only when the user has none.
TEST_F(AddOnTest, TheUsersCopyOfTheDescriptionIsKeptWhenTheInstalledOneChanges)
{
    Common(L"preference.xml", "<conf_window name=\"Installed\"/>");
    User(L"preference.xml", "<conf_window name=\"Older\"/>");
    CCWAdditionalModule page(nullptr, nullptr, PageFont());
    ASSERT_GT(Create(page), 0);
    EXPECT_EQ(L"Older", page.Name);
    EXPECT_EQ("<conf_window name=\"Older\"/>", ts::ReadFileOr(UserFolder() + L"\\preference.xml"));
}

TEST_F(AddOnTest, ADescriptionWithoutUsableItemsGivesTheNoItemsPage)
{
    // "dial" is no known kind and the slider lacks its range, so neither item gives a row. The
    // page is still created with a height above 0, unlike the case with no usable description.
    Common(L"preference.xml", "<conf_window name=\"Empty\"><item name=\"a\"><control name=\"dial\"><label>A</label>"
                              "</control></item><item name=\"b\"><control name=\"slider\"><label>B</label>"
                              "</control></item></conf_window>");
    // A damaged data file leaves the defaults; Apply still writes a complete file.
    User(L"data.xml", "<conf_data><item");
    CCWAdditionalModule page(nullptr, nullptr, PageFont());
    ASSERT_GT(Create(page), 0);
    EXPECT_TRUE(page.Controls().empty());
    EXPECT_TRUE(page.GroupTitles().empty());
    EXPECT_EQ(0, page.ContentHeight());
    // With no rows, Apply still succeeds, and the load below shows that the truncated file was
    // replaced by one that parses.
    ASSERT_TRUE(page.Apply());
    CXmlDoc doc;
    EXPECT_EQ(S_OK, doc.LoadFile(UserFolder() + L"\\data.xml"));
}

TEST_F(AddOnTest, ATallPageScrollsAndTheLastGroupsGapIsNotCounted)
{
    std::string description = "<conf_window name=\"Tall\">";
    for (int i = 0; i < 12; ++i) {
        description += "<item name=\"k" + std::to_string(i) +
                       "\"><control name=\"editbox\"><label>Row</label>"
                       "</control></item>";
    }
    // The group comes last and has no rows of its own, so a gap wrongly counted after it would
    // show in the content height.
    description += "<item><group>Last</group></item></conf_window>";
    Common(L"preference.xml", description);
    CCWAdditionalModule page(nullptr, nullptr, PageFont());
    ASSERT_GT(Create(page, 200), 0);
    ASSERT_EQ(12u, page.Controls().size());
    RECT row = {};
    ::GetWindowRect(page.Controls()[0]->GetSafeHwnd(), &row);
    const int titleHeight = 12 + 6;
    // Twelve equal rows plus one title of 12 + 6 = 18 pixels, with nothing added after the last
    // group.
    EXPECT_EQ(12 * (row.bottom - row.top) + titleHeight, page.ContentHeight());
    EXPECT_TRUE(::GetWindowLongPtrW(page.GetSafeHwnd(), GWL_STYLE) & WS_VSCROLL);
    SCROLLINFO info = {sizeof(info), SIF_ALL};
    ASSERT_TRUE(::GetScrollInfo(page.GetSafeHwnd(), SB_VERT, &info));
    // Scroll positions start at 0 and the maximum is included, so a content of n pixels ends at n
    // - 1.
    EXPECT_EQ(page.ContentHeight() - 1, info.nMax);
    // On the page as shown, one line down moves the rows up by one line (1.5 x the font's height).
    ::ShowWindow(page.GetSafeHwnd(), SW_SHOW);
    RECT before = {};
    ::GetWindowRect(page.Controls()[0]->GetSafeHwnd(), &before);
    ::SendMessageW(page.GetSafeHwnd(), WM_VSCROLL, SB_LINEDOWN, 0);
    RECT after = {};
    ::GetWindowRect(page.Controls()[0]->GetSafeHwnd(), &after);
    EXPECT_EQ(18, before.top - after.top);
    ::SendMessageW(page.GetSafeHwnd(), WM_VSCROLL, SB_TOP, 0);
    ::GetWindowRect(page.Controls()[0]->GetSafeHwnd(), &after);
    EXPECT_EQ(before.top, after.top);
}
