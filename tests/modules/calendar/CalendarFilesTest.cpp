/*
 * Checks the functions that write the calendar's plan, memo and forecast files by running them on
 * a temporary data folder and reading the result back from disk. Plan and memo requests start as
 * XML text, which Args parses into the node that WritePlanFile and WriteMemoFile take. What lands
 * on disk is loaded again through CXmlDoc and turned into short strings that a test can compare.
 * The fixtures point the app data hook at their own directory before they look up the Calendar
 * folder, and that order has to stay.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "modules/calendar/CalendarFiles.h"

#include <string>
#include <vector>

namespace {

// The movie's argument element, as the command dispatch hands it over (the document's first child).
class Args {
public:
    // Failures are reported with EXPECT because a constructor cannot use ASSERT, which returns
    // from the function. The XML text is added to the message so that a broken table entry can be
    // found.
    explicit Args(const std::wstring& xml)
    {
        EXPECT_EQ(m_doc.LoadXml(xml), S_OK) << ts::Utf8(xml);
        fw::ComPtr<IXMLDOMElement> root;
        EXPECT_EQ(m_doc.Root(root), S_OK);
        root.As(kIidXmlDomNode, m_node);
    }
    IXMLDOMNode* Node() const { return m_node.Get(); }

private:
    // Declared before the node, so the node is released first and the document it belongs to goes
    // last.
    CXmlDoc m_doc;
    fw::ComPtr<IXMLDOMNode> m_node;
};

// The values are pasted in as markup and not escaped. A caller who wants the text <b> has to pass
// &lt;b&gt;, and a bare & would make the parse in Args fail.
std::wstring PlanArgs(const std::wstring& year, const std::wstring& month, const std::wstring& day,
                      const std::wstring& plan)
{
    return L"<arg><msg>updatePlan</msg><year>" + year + L"</year><month>" + month + L"</month><day>" + day +
           L"</day><plan>" + plan + L"</plan></arg>";
}

std::wstring Text(IXMLDOMNode* node)
{
    std::wstring text;
    EXPECT_EQ(GetXmlNodeText(node, text), S_OK);
    return text;
}

std::wstring Attribute(IXMLDOMNode* node, const wchar_t* name)
{
    fw::ComPtr<IXMLDOMElement> element;
    node->QueryInterface(kIidXmlDomElement, element.PutVoid());
    std::wstring value;
    GetXmlAttribute(element.Get(), name, value);
    return value;
}

// A failed selection and one that matches nothing both come back as an empty vector, so callers
// compare the content or the count to notice either.
std::vector<fw::ComPtr<IXMLDOMNode>> Nodes(IXMLDOMNode* base, const std::wstring& xpath)
{
    std::vector<fw::ComPtr<IXMLDOMNode>> nodes;
    fw::ComPtr<IXMLDOMNodeList> list;
    if (SelectXmlNodes(base, xpath, list) != S_OK) {
        return nodes;
    }
    long count = 0;
    list->get_length(&count);
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> node;
        list->get_item(i, node.Put());
        nodes.push_back(node);
    }
    return nodes;
}

// A plan file as "month[day=text,...] ...", in file order; "absent" when missing, "broken" when it does not
// load.
std::wstring DescribePlan(const std::wstring& path)
{
    // Asked before loading, because a missing file would otherwise fail to load and be described
    // as broken.
    if (!ts::Exists(path)) {
        return L"absent";
    }
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    if (doc.LoadFile(path) != S_OK || doc.Root(root) != S_OK) {
        return L"broken";
    }
    std::wstring text;
    // A month 3 that holds day 5 with the text first becomes 3[5=first]. A month without days
    // still shows, as 12[], which is how the tests see that removing a day leaves its month
    // behind.
    for (const auto& month : Nodes(root.Get(), L"./month")) {
        text += (text.empty() ? L"" : L" ") + Attribute(month.Get(), L"num") + L"[";
        bool first = true;
        for (const auto& day : Nodes(month.Get(), L"./day")) {
            text += (first ? L"" : L",") + Attribute(day.Get(), L"num") + L"=" + Text(day.Get());
            first = false;
        }
        text += L"]";
    }
    return text;
}

class CalendarFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The hook comes first so that the folder lookup on the next line already sees the
        // temporary directory.
        testhooks::SetAppDataFolder(m_appData.Path());
        m_folder = GetModuleDataFolder(true, L"Calendar");
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override { testhooks::SetAppDataFolder(L""); }
    // The year goes into the name as it is written, so 02008 and 2008 are two different files.
    std::wstring Plan(const std::wstring& year) const { return m_folder + L"\\plan_" + year + L".xml"; }
    // Returns plain file names in the order the file system reports them. A caller that expects
    // more than one name has to sort them.
    std::vector<std::wstring> FolderFiles() const
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW((m_folder + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            // FindFirstFileW has already filled in the first entry, so the body runs once before
            // the next one is fetched.
            do {
                // Also drops the entries . and .. that the wildcard reports, so an empty folder
                // gives an empty vector.
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    names.push_back(data.cFileName);
                }
            } while (::FindNextFileW(find, &data));
            ::FindClose(find);
        }
        return names;
    }

    // The first member, so COM is initialised before the others are built and stays so until they
    // are gone.
    fw::ScopedCoInit m_com;
    ts::TempDir m_appData;
    std::wstring m_folder;
};

// The steps share one file and build on each other, so the expected text is the state after all
// the steps so far and their order cannot change. The CDATA step sends a]]>b]]>, which holds the
// very characters that end a CDATA section, and the text must still come back whole.
TEST_F(CalendarFilesTest, PlansOfOneYearStepByStep)
{
    struct Step {
        const char* name;
        std::wstring month;
        std::wstring day;
        std::wstring plan;   // the element's markup
        const wchar_t* file; // nullptr: byte for byte as before
    } steps[] = {
        {"an empty plan creates no file", L"3", L"5", L"", L"absent"},
        {"the first plan creates the file", L"3", L"5", L"first", L"3[5=first]"},
        {"markup is kept verbatim", L"3", L"6", L"&lt;b&gt; &amp; x", L"3[5=first,6=<b> & x]"},
        {"a day sent twice: one day, the second text, last in its month", L"3", L"5", L"second",
         L"3[6=<b> & x,5=second]"},
        {"a new month goes to the end", L"12", L"24", L"eve", L"3[6=<b> & x,5=second] 12[24=eve]"},
        {"05 is another month than 5", L"05", L"1", L"leading zero",
         L"3[6=<b> & x,5=second] 12[24=eve] 05[1=leading zero]"},
        {"an empty plan for a missing day", L"3", L"7", L"", nullptr},
        {"an empty plan for a missing month", L"7", L"1", L"", nullptr},
        {"an empty plan removes the day and keeps its month", L"12", L"24", L"",
         L"3[6=<b> & x,5=second] 12[] 05[1=leading zero]"},
        {"the end of a CDATA section inside the text", L"12", L"25", L"a]]&gt;b]]&gt;",
         L"3[6=<b> & x,5=second] 12[25=a]]>b]]>] 05[1=leading zero]"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The fallback text tells a file that is missing from one that is there but empty.
        std::string before = ts::ReadFileOr(Plan(L"2006"), "(none)");
        Args args(PlanArgs(L"2006", s.month, s.day, s.plan));
        // A step that finds nothing to change returns true as well; false is kept for requests
        // that are refused or cannot be carried out.
        EXPECT_TRUE(WritePlanFile(args.Node()));
        // Compares the raw bytes and not the description, so a rewrite that merely changed the
        // layout would be noticed too.
        if (s.file == nullptr) {
            EXPECT_EQ(ts::ReadFileOr(Plan(L"2006"), "(none)"), before);
        } else {
            EXPECT_EQ(DescribePlan(Plan(L"2006")), s.file);
        }
        std::string bytes = ts::ReadFileOr(Plan(L"2006"));
        // Line breaks in the file, if there are any, must be bare line feeds.
        EXPECT_EQ(bytes.find('\r'), std::string::npos);
    }
    // DescribePlan reads escaped text and CDATA alike, so the raw bytes are searched to show that
    // the text is stored as a CDATA section.
    EXPECT_NE(ts::ReadFileOr(Plan(L"2006")).find("<![CDATA[<b> & x]]>"), std::string::npos);
    // Ten writes to 2006 must not have touched another year.
    EXPECT_EQ(DescribePlan(Plan(L"2007")), L"absent");
}

TEST_F(CalendarFilesTest, RefusedPlansWriteNothing)
{
    // The values aim at different checks. A year of 300 nines fits no integer type, \xFF11 is a
    // digit but not one of 0 to 9, and 032 has to be read as 32, which January lacks. 1900 divides
    // by 100 but not by 400, so its February ends on the 28th.
    struct Case {
        const char* name;
        std::wstring args;
    } cases[] = {
        {"letters in the year", PlanArgs(L"20a6", L"1", L"1", L"x")},
        {"a parent step as the year", PlanArgs(L"..", L"1", L"1", L"x")},
        {"a path in the year", PlanArgs(L"..\\..\\evil", L"1", L"1", L"x")},
        {"an empty year", PlanArgs(L"", L"1", L"1", L"x")},
        {"a sign", PlanArgs(L"2006", L"-1", L"1", L"x")},
        {"a digit of another script", PlanArgs(L"2006", L"1", L"\xFF11", L"x")},
        {"a quote in the month", PlanArgs(L"2006", L"1\" or \"1", L"1", L"x")},
        {"no plan", L"<arg><year>2006</year><month>1</month><day>1</day></arg>"},
        {"no day", L"<arg><year>2006</year><month>1</month><plan>x</plan></arg>"},
        // Digits alone are not a date: the day must be one the month has.
        {"a 300-digit year", PlanArgs(std::wstring(300, L'9'), L"1", L"1", L"x")},
        {"year 0", PlanArgs(L"0", L"1", L"1", L"x")},
        {"month 13", PlanArgs(L"2006", L"13", L"1", L"x")},
        {"month 0", PlanArgs(L"2006", L"00", L"1", L"x")},
        {"day 0", PlanArgs(L"2006", L"1", L"0", L"x")},
        {"31 April", PlanArgs(L"2006", L"4", L"31", L"x")},
        {"29 February of a common year", PlanArgs(L"1900", L"2", L"29", L"x")},
        {"day 32 written with a leading zero", PlanArgs(L"2006", L"1", L"032", L"x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args args(c.args);
        EXPECT_FALSE(WritePlanFile(args.Node()));
        // The folder is not emptied between cases, so a file left by one case makes the later ones
        // fail too. The first case reported is the one to look at.
        EXPECT_TRUE(FolderFiles().empty());
    }
    EXPECT_TRUE(FolderFiles().empty());
    // The edges that are dates: 29 February of a leap year, 31 December, leading zeros kept in the name.
    for (const auto& date : {PlanArgs(L"2000", L"2", L"29", L"x"), PlanArgs(L"02008", L"12", L"031", L"x")}) {
        // 2000 divides by 400 and is a leap year. 031 counts as 31, a day December has, although
        // the zeros are kept where the text is stored.
        Args args(date);
        EXPECT_TRUE(WritePlanFile(args.Node())) << ts::Utf8(date);
    }
    auto written = FolderFiles();
    // Makes the comparison independent of the file system's order. plan_02008.xml sorts first
    // because 0 comes before 2.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::wstring>{L"plan_02008.xml", L"plan_2000.xml"}));
}

TEST_F(CalendarFilesTest, APlanFileThatDoesNotLoadIsKept)
{
    // The last closing tag is cut off, so the file cannot be parsed although it still holds a
    // readable entry. Starting a fresh file in its place would lose that entry.
    const std::string broken = "<plan><month num=\"1\"><day num=\"1\"><![CDATA[kept]]></day></month";
    ASSERT_TRUE(ts::WriteFileBytes(Plan(L"2008"), broken));
    Args args(PlanArgs(L"2008", L"2", L"2", L"new"));
    EXPECT_FALSE(WritePlanFile(args.Node()));
    EXPECT_EQ(ts::ReadFileOr(Plan(L"2008")), broken);
    // No second file, such as a temporary one, may stay behind either.
    EXPECT_EQ(FolderFiles(), std::vector<std::wstring>{L"plan_2008.xml"});
}

// The cases write the same path in turn, so each write has to replace what the previous one left:
// three entries, then two, then none. An empty data element counts as an entry, while the element
// named other is passed over.
TEST_F(CalendarFilesTest, MemoIsRewrittenWithTheEntriesInOrder)
{
    struct Case {
        std::wstring args;
        std::vector<std::wstring> entries;
    } cases[] = {
        {L"<arg><msg>updateMemo</msg><data>one</data><data>&lt;two&gt;</data><data>three]]&gt;</data></arg>",
         {L"one", L"<two>", L"three]]>"}},
        {L"<arg><data>four</data><other>x</other><data></data></arg>", {L"four", L""}},
        {L"<arg><msg>updateMemo</msg></arg>", {}},
    };
    const std::wstring path = m_folder + L"\\memo.xml";
    for (const Case& c : cases) {
        SCOPED_TRACE(ts::Utf8(c.args));
        Args args(c.args);
        EXPECT_TRUE(WriteMemoFile(args.Node()));
        CXmlDoc doc;
        fw::ComPtr<IXMLDOMElement> root;
        // ASSERT and not EXPECT, because the lines below use the root.
        ASSERT_EQ(doc.LoadFile(path), S_OK);
        ASSERT_EQ(doc.Root(root), S_OK);
        std::vector<std::wstring> entries;
        for (const auto& data : Nodes(root.Get(), L"./data")) {
            entries.push_back(Text(data.Get()));
        }
        EXPECT_EQ(entries, c.entries);
        // Counts children of any name, so an element copied over by mistake shows up although the
        // selection above would miss it.
        EXPECT_EQ(Nodes(root.Get(), L"./*").size(), c.entries.size());
        EXPECT_EQ(ts::ReadFileOr(path).find('\r'), std::string::npos);
    }
}

// The board runs in some current directory (its program folder, as its shortcut starts it); the forecast goes
// to the user's Calendar folder all the same, beside the other calendar files.
class ForecastTest : public testing::Test {
protected:
    // The process is moved into an empty directory of its own, so a file written by a relative
    // path would land there, where TearDown looks for it.
    void SetUp() override
    {
        wchar_t current[MAX_PATH];
        ::GetCurrentDirectoryW(MAX_PATH, current);
        m_previous = current;
        ASSERT_TRUE(::SetCurrentDirectoryW(m_dir.Path().c_str()));
        testhooks::SetAppDataFolder(m_appData.Path());
        m_folder = GetModuleDataFolder(true, L"Calendar");
        ASSERT_FALSE(m_folder.empty());
    }
    // The current directory belongs to the whole process and is put back for later tests. It must
    // also happen before m_dir is destroyed, because Windows does not remove a directory that is
    // some process's current one.
    void TearDown() override
    {
        testhooks::SetAppDataFolder(L"");
        ::SetCurrentDirectoryW(m_previous.c_str());
        EXPECT_FALSE(ts::Exists(m_dir / L"Calendar")) << "the forecast was written below the current directory";
    }

    // "month/day dow image hi low ppcp" per weather entry.
    std::vector<std::wstring> Weather(std::wstring* time = nullptr)
    {
        std::vector<std::wstring> rows;
        CXmlDoc doc;
        fw::ComPtr<IXMLDOMElement> root;
        EXPECT_EQ(doc.LoadFile(m_folder + L"\\forecast.xml"), S_OK);
        EXPECT_EQ(doc.Root(root), S_OK);
        // The failure is already recorded by then; returning keeps the null root from being used
        // below.
        if (!root) {
            return rows;
        }
        if (time != nullptr) {
            // The parts are appended to the caller's string, which has to start empty because its
            // emptiness decides whether a blank goes in front.
            for (const auto& part : Nodes(root.Get(), L"./forecastTime/*")) {
                *time += (time->empty() ? L"" : L" ") + Text(part.Get());
            }
            std::wstring b;
            std::wstring s;
            SelectXmlText(root.Get(), L"./locale_b", b);
            SelectXmlText(root.Get(), L"./locale_s", s);
            // Written as escapes so that the comparison does not depend on the encoding of this
            // source file.
            EXPECT_EQ(b, L"\x5A2D\x6436\x62A7\x66FD");
            EXPECT_EQ(s, L"\x6436\x5AD7");
        }
        for (const auto& weather : Nodes(root.Get(), L"./weather")) {
            std::wstring row;
            const wchar_t* names[] = {L"month", L"day", L"dayOfWeek", L"image", L"hi", L"low", L"ppcp"};
            std::vector<std::wstring> children;
            for (const auto& child : Nodes(weather.Get(), L"./*")) {
                fw::ScopedBstr name;
                child->get_nodeName(name.Put());
                children.push_back(name.Get());
            }
            // Compares the names of all child elements in order, so a missing, extra or moved one
            // fails even when the values would match.
            EXPECT_EQ(children, std::vector<std::wstring>(std::begin(names), std::end(names)));
            for (const wchar_t* name : names) {
                std::wstring value;
                SelectXmlText(weather.Get(), std::wstring(L"./") + name, value);
                // The pointers are compared, not the text, which works because name is copied from
                // this same array. Only the day gets a slash, so month 3 and day 30 start the row
                // as 3/30.
                row += (row.empty() ? L"" : (name == names[1] ? L"/" : L" ")) + value;
            }
            rows.push_back(row);
        }
        return rows;
    }

    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    ts::TempDir m_appData;
    std::wstring m_folder;
    std::wstring m_previous;
};

// The day of the week is stored as given and not derived from the date.
SYSTEMTIME Local(WORD year, WORD month, WORD day, WORD dayOfWeek, WORD hour = 0, WORD minute = 0, WORD second = 0)
{
    SYSTEMTIME t = {};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wDayOfWeek = dayOfWeek;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

// Every month counts as 30 days. From 30 March the six entries run 3/30, 4/1 and on to 4/5; from
// 31 May even the first is already 6/1. The month is not wrapped at the year's end, so 30 December
// is followed by 13/1.
TEST_F(ForecastTest, SampleForecastFromTheClock)
{
    // The day of the week wraps after 6 but the image number does not: starting from day 6 the
    // days are 6, 0, 1, 2, 3, 4 and the images 6 to 11. The last number follows the image, so
    // image 6 goes with 60 in all three cases. The high and low values depend on the entry's
    // position alone.
    struct Case {
        const char* name;
        SYSTEMTIME now;
        std::vector<std::wstring> weather; // "month/day dayOfWeek image hi low ppcp"
    } cases[] = {
        {"30 March, a Wednesday",
         Local(2006, 3, 30, 3, 7, 5, 9),
         {L"3/30 3 3 30 17 80", L"4/1 4 4 35 22 0", L"4/2 5 5 30 18 30", L"4/3 6 6 35 23 60", L"4/4 0 7 30 19 10",
          L"4/5 1 8 35 24 50"}},
        {"the 31st wraps even the first entry",
         Local(2006, 5, 31, 6),
         {L"6/1 6 6 30 17 60", L"6/2 0 7 35 22 10", L"6/3 1 8 30 18 50", L"6/4 2 9 35 23 20", L"6/5 3 10 30 19 80",
          L"6/6 4 11 35 24 0"}},
        {"late December becomes month 13",
         Local(2006, 12, 29, 5),
         {L"12/29 5 5 30 17 30", L"12/30 6 6 35 22 60", L"13/1 0 7 30 18 10", L"13/2 1 8 35 23 50",
          L"13/3 2 9 30 19 20", L"13/4 3 10 35 24 80"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteForecastFile(c.now));
        std::wstring time;
        EXPECT_EQ(Weather(&time), c.weather);
        // The time parts are written without padding, so the first case reads 2006 3 30 7 5 9.
        EXPECT_EQ(time, std::to_wstring(c.now.wYear) + L" " + std::to_wstring(c.now.wMonth) + L" " +
                            std::to_wstring(c.now.wDay) + L" " + std::to_wstring(c.now.wHour) + L" " +
                            std::to_wstring(c.now.wMinute) + L" " + std::to_wstring(c.now.wSecond));
    }
}

} // namespace
