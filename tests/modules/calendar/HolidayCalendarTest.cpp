// The holiday table read from feeds in memory; portable, so the native build runs it under the sanitizers.
#include "IcalTestSupport.h"
#include "modules/calendar/ical/HolidayCalendar.h"

#include <string>

namespace {

using iCalendar::CHolidayCalendar;

// Must match the publisher given to the CHolidayCalendar constructors below, or the feeds meant to
// load would fail.
const char kProdId[] = "-//Table Test//Feed//EN";

// Joins its arguments as they are, so each line passed in must bring its own line ending.
std::string Calendar(const std::string& properties, const std::string& events)
{
    return "BEGIN:VCALENDAR\r\n" + properties + events + "END:VCALENDAR\r\n";
}

// Supplies the three properties that the failing cases vary: the publisher, the method and the
// stamp, which has to be a date.
std::string Header(const std::string& stamp = "20070401")
{
    return std::string("PRODID:") + kProdId + "\r\nMETHOD:PUBLISH\r\nX-DTSTAMP:" + stamp + "\r\n";
}

// Lines without a final line ending would swallow END:VEVENT into the last property and leave the
// event open.
std::string Event(const std::string& lines)
{
    return "BEGIN:VEVENT\r\n" + lines + "END:VEVENT\r\n";
}

// "year/month/day=name;..." in table order; "failed" when the load failed.
std::wstring Load(CHolidayCalendar& calendar, const std::string& text)
{
    iCalendar::CMemorySource source(text.data(), text.size(), 7);
    iCalendar::CICSReader reader;
    // A failed load must also leave no years behind. The word returned cannot be mistaken for a
    // table, whose text starts with a year.
    if (calendar.Load(source, reader) != CHolidayCalendar::kLoaded) {
        EXPECT_TRUE(calendar.GetYears().empty());
        return L"failed";
    }
    std::wstring table;
    // Walks years, months and days as stored and sorts nothing, so a table in the wrong order
    // shows up in the text. Numbers are not padded: 20070211 becomes "2007/2/11".
    for (const auto& y : calendar.GetYears()) {
        for (const auto& m : y.months) {
            for (const auto& d : m.days) {
                table += (table.empty() ? L"" : L";") + std::to_wstring(y.number) + L"/" + std::to_wstring(m.number) +
                         L"/" + std::to_wstring(d.number) + L"=" + d.name;
            }
        }
    }
    return table;
}

TEST(HolidayCalendar, EventsMakeTheTable)
{
    // Ends in the middle of a line; each use adds the date and the line ending.
    const std::string day = "CATEGORIES:HOLIDAY\r\nDTSTART;VALUE=DATE:";
    const std::string boxing = day + "20071226\r\n";
    // A load that yields no holiday fails, so the cases where something "adds nothing" include
    // another event that does count. The category must be exactly HOLIDAY: "holiday" and
    // "HOLIDAY,WORK" do not match, although property names, the DATE type and PUBLISH ignore case.
    // Unfolding removes the line break and one space, so the second space in the folded case stays
    // between "New" and "Year's". An unknown escape such as \x keeps its backslash.
    struct Case {
        const char* name;
        std::string text;
        const wchar_t* table;
    } cases[] = {
        {"sorted whatever the order",
         Calendar(Header(), Event(day + "20080101\r\nSUMMARY:C\r\n") + Event(day + "20070211\r\nSUMMARY:B\r\n") +
                                Event(day + "20070101\r\nSUMMARY:A\r\n")),
         L"2007/1/1=A;2007/2/11=B;2008/1/1=C"},
        {"the later event of a date wins",
         Calendar(Header(),
                  Event(day + "20070101\r\nSUMMARY:First\r\n") + Event(day + "20070101\r\nSUMMARY:Second\r\n")),
         L"2007/1/1=Second"},
        {"a start without VALUE=DATE adds nothing",
         Calendar(Header(), Event("CATEGORIES:HOLIDAY\r\nDTSTART:20070101\r\nSUMMARY:X\r\n") +
                                Event(day + "20070102\r\nSUMMARY:Y\r\n")),
         L"2007/1/2=Y"},
        {"DATE in a value list of VALUE counts, names ignore case",
         Calendar(Header(), Event("categories:HOLIDAY\r\ndtstart;value=TEXT,DATE:20070103\r\nsummary:Z\r\n")),
         L"2007/1/3=Z"},
        {"an empty summary lets a later one speak",
         Calendar(Header(), Event(day + "20070101\r\nSUMMARY:\r\nSUMMARY:Later\r\nSUMMARY:Ignored\r\n")),
         L"2007/1/1=Later"},
        {"only the first start counts",
         Calendar(Header(), Event(day + "20070101\r\nDTSTART;VALUE=DATE:20070505\r\nSUMMARY:A\r\n")), L"2007/1/1=A"},
        {"other categories and other components add nothing",
         Calendar(Header(), Event("CATEGORIES:HOLIDAY,WORK\r\nDTSTART;VALUE=DATE:20070101\r\nSUMMARY:A\r\n") +
                                Event("CATEGORIES:holiday\r\nDTSTART;VALUE=DATE:20070101\r\nSUMMARY:A\r\n") +
                                "BEGIN:VTODO\r\n" + day + "20070101\r\nSUMMARY:A\r\nEND:VTODO\r\n" +
                                Event(day + "20070606\r\nSUMMARY:Kept\r\n")),
         L"2007/6/6=Kept"},
        {"no holiday", Calendar(Header(), Event("DTSTART;VALUE=DATE:20070101\r\nSUMMARY:A\r\n")), L"failed"},
        {"no summary", Calendar(Header(), Event(day + "20070101\r\n")), L"failed"},
        {"stamp not a date", Calendar(Header("2007"), Event(day + "20070101\r\nSUMMARY:A\r\n")), L"failed"},
        {"METHOD not PUBLISH",
         Calendar(std::string("PRODID:") + kProdId + "\r\nMETHOD:REQUEST\r\nX-DTSTAMP:20070401\r\n",
                  Event(day + "20070101\r\nSUMMARY:A\r\n")),
         L"failed"},
        {"a later PRODID is ignored",
         Calendar(Header() + "PRODID:-//Other//EN\r\n", Event(day + "20070101\r\nSUMMARY:A\r\n")), L"2007/1/1=A"},
        // Names as services write them: folded, escaped, with quoted or empty parameters, in lower case.
        {"folded after a word",
         Calendar(Header(),
                  Event("CATEGORIES:HOLIDAY\r\nDTSTART;VALUE=DATE:20070101\r\nSUMMARY:New\r\n  Year's Day\r\n")),
         L"2007/1/1=New Year's Day"},
        {"TEXT escapes undone",
         Calendar(Header(), Event(boxing + "SUMMARY:Saint Stephen\\, Martyr\\; Boxing Day \\\\ 2\\nline\\x\r\n")),
         L"2007/12/26=Saint Stephen, Martyr; Boxing Day \\ 2\nline\\x"},
        {"quoted parameter values",
         Calendar(Header(), Event("CATEGORIES:HOLIDAY\r\nDTSTART;X-NOTE=\"a:b\";VALUE=DATE:20071226\r\n"
                                  "SUMMARY;ALTREP=\"cid:x;y\":Boxing Day\r\n")),
         L"2007/12/26=Boxing Day"},
        {"an empty parameter value", Calendar(Header(), Event(boxing + "SUMMARY;LANGUAGE=:Boxing Day\r\n")),
         L"2007/12/26=Boxing Day"},
        {"lower-case structure and values",
         "begin:vcalendar\r\nPRODID:" + std::string(kProdId) +
             "\r\nmethod:publish\r\nx-dtstamp:20070401\r\nbegin:vevent\r\ncategories:HOLIDAY\r\n"
             "dtstart;value=date:20071226\r\nsummary:Boxing Day\r\nend:vevent\r\nEnd:VCalendar\r\n",
         L"2007/12/26=Boxing Day"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new calendar for each case, so that no row can pass on the table of an earlier one.
        CHolidayCalendar calendar(icaltest::W(u"-//Table Test//Feed//EN"));
        EXPECT_EQ(Load(calendar, c.text), c.table);
        // Holds after failed and successful loads alike: the parsed components do not outlast the
        // load, only the table does.
        EXPECT_TRUE(calendar.GetComponents().empty());
    }
}

TEST(HolidayCalendar, ANewLoadStartsFromAnEmptyTableAndNeedsTheConfiguredPublisher)
{
    const std::string day = "CATEGORIES:HOLIDAY\r\nDTSTART;VALUE=DATE:";
    CHolidayCalendar calendar(icaltest::W(u"-//Table Test//Feed//EN"));
    EXPECT_EQ(Load(calendar, Calendar(Header(), Event(day + "20070101\r\nSUMMARY:A\r\n"))), L"2007/1/1=A");
    EXPECT_EQ(calendar.GetStamp(), L"20070401");
    // The feeds share no date, so a 2007 entry left from the first load would appear in this
    // table.
    EXPECT_EQ(Load(calendar, Calendar(Header("20080401"), Event(day + "20080101\r\nSUMMARY:B\r\n"))), L"2008/1/1=B");
    EXPECT_EQ(Load(calendar, "BEGIN:VCALENDAR\r\n"), L"failed");
    // The stamp goes with the table; otherwise 20080401 would seem to describe a feed that is no
    // longer held.
    EXPECT_TRUE(calendar.GetStamp().empty());

    // Built without a publisher, the calendar refuses the very feed that loaded first above.
    CHolidayCalendar unconfigured;
    EXPECT_EQ(Load(unconfigured, Calendar(Header(), Event(day + "20070101\r\nSUMMARY:A\r\n"))), L"failed");
}

} // namespace
