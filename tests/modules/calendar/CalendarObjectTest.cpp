/*
 * Checks how CCalendarObject turns calendar text into a flat list of finished components plus the
 * lines that belong to the calendar itself. Most tests pass text through the Load helper, compare
 * the returned status and then read the result with Shape or ExpectEmpty; one feeds single lines
 * to ProcessLine and another drives a source and a reader by hand. The tests share only constant
 * text and build their own calendars. Where a failure must leave nothing behind, a good calendar
 * is loaded into the same object first, so that leftovers would show.
 */
#include "IcalTestSupport.h"

#include <gtest/gtest.h>

using namespace icaltest;
using iCalendar::CCalendarObject;

namespace {

// Components as "NAME: line names" and the calendar's own lines, for whole-result comparisons.
std::vector<std::wstring> Shape(const CCalendarObject& calendar)
{
    // A component without lines gives just its name and a colon, such as "VTODO:". The calendar's
    // own entry is added last even when it has no lines, so the result has one element more than
    // there are components.
    std::vector<std::wstring> shape;
    for (const iCalendar::CalendarComponent& component : calendar.GetComponents()) {
        std::wstring entry = component.name + L":";
        for (const iCalendar::Content& line : component.lines) {
            entry += L" " + line.GetName();
        }
        shape.push_back(entry);
    }
    std::wstring own = L"calendar:";
    for (const iCalendar::Content& line : calendar.GetPendingLines()) {
        own += L" " + line.GetName();
    }
    shape.push_back(own);
    return shape;
}

// These are EXPECT checks, so one leftover does not hide the others.
void ExpectEmpty(const CCalendarObject& calendar)
{
    EXPECT_FALSE(calendar.IsComplete());
    EXPECT_TRUE(calendar.GetComponents().empty());
    EXPECT_TRUE(calendar.GetPendingLines().empty());
}

// SUMMARY follows the nested VALARM and X-AFTER follows the VEVENT, so losing the enclosing block
// at an inner END would put them under the wrong owner. VTODO has no lines and must still be
// listed.
const std::string kNested = Crlf({
    "BEGIN:VCALENDAR",
    "PRODID:-//Example//Test//EN",
    "VERSION:2.0",
    "BEGIN:VEVENT",
    "DTSTART;VALUE=DATE:20070101",
    "BEGIN:VALARM",
    "ACTION:DISPLAY",
    "END:VALARM",
    "SUMMARY:New Year",
    "END:VEVENT",
    "X-AFTER:1",
    "BEGIN:VTODO",
    "END:VTODO",
    "END:VCALENDAR",
});

// A component enters the list at its END line: VALARM opens inside VEVENT but comes out first, and
// VEVENT follows with the lines from both sides of it.
TEST(CalendarObjectTest, FlattensNestedComponentsInTheOrderTheyEnd)
{
    for (std::size_t chunk : kChunks) {
        SCOPED_TRACE(chunk);
        CCalendarObject calendar;
        ASSERT_EQ(Load(calendar, kNested, chunk), CCalendarObject::kLoaded);
        EXPECT_TRUE(calendar.IsComplete());
        EXPECT_EQ(Shape(calendar), (std::vector<std::wstring>{L"VALARM: ACTION", L"VEVENT: DTSTART SUMMARY", L"VTODO:",
                                                              L"calendar: PRODID VERSION X-AFTER"}));
        // Index 1 is VEVENT, because VALARM ended before it. The VALUE=DATE parameter must not
        // leak into the value.
        const iCalendar::Content& start = calendar.GetComponents()[1].lines[0];
        EXPECT_EQ(start.GetValue(), L"20070101");
        EXPECT_EQ(calendar.GetComponents()[1].lines[1].GetValue(), L"New Year");
    }
}

// No recursion: nesting is only bounded by the file and entry limits.
TEST(CalendarObjectTest, DeepNestingIsFlattenedInnermostFirst)
{
    // Each level holds a BEGIN and an X line, so 40,001 lines, with the calendar's BEGIN, are held
    // before the first END. The default entry limit has to allow that.
    constexpr int kDepth = 20000;
    std::string text = "BEGIN:VCALENDAR\r\n";
    for (int i = 0; i < kDepth; ++i) {
        text += "BEGIN:C" + std::to_string(i) + "\r\nX:" + std::to_string(i) + "\r\n";
    }
    // The ENDs run from C19999 down to C0, since an END must name the innermost open component.
    for (int i = kDepth - 1; i >= 0; --i) {
        text += "END:C" + std::to_string(i) + "\r\n";
    }
    text += "END:VCALENDAR\r\n";
    CCalendarObject calendar;
    ASSERT_EQ(Load(calendar, text), CCalendarObject::kLoaded);
    const auto& components = calendar.GetComponents();
    ASSERT_EQ(components.size(), std::size_t(kDepth));
    for (int i = 0; i < kDepth; ++i) {
        // C19999 ends first and sits at index 0, while C0 ends last and sits at index 19999.
        const iCalendar::CalendarComponent& component = components[std::size_t(kDepth - 1 - i)];
        ASSERT_EQ(component.name, L"C" + std::to_wstring(i));
        ASSERT_EQ(component.lines.size(), 1u);
        ASSERT_EQ(component.lines[0].GetValue(), std::to_wstring(i));
    }
}

struct FailureCase {
    const char* name;
    std::string text;
};

TEST(CalendarObjectTest, StructureErrorsLeaveNothing)
{
    // A complete component, because a calendar without one fails by itself. Adding it to a case
    // leaves the named error as the reason for the failure.
    const std::string event = "BEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VEVENT\r\n";
    // In the line limit case, "X:" and kDefaultMaxLineBytes letters make a line two bytes over the
    // limit.
    const FailureCase cases[] = {
        {"a property first", "VERSION:2.0\r\nBEGIN:VCALENDAR\r\n" + event + "END:VCALENDAR\r\n"},
        {"another component first", event},
        {"an END without its BEGIN", "BEGIN:VCALENDAR\r\n" + event + "END:VTODO\r\nEND:VCALENDAR\r\n"},
        {"a mismatched END", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VTODO\r\nEND:VCALENDAR\r\n"},
        {"a mismatched END in another case", "begin:vcalendar\r\nbegin:vevent\r\nend:Vtodo\r\nEND:VCALENDAR\r\n"},
        {"crossed blocks", "BEGIN:VCALENDAR\r\nBEGIN:A\r\nBEGIN:B\r\nEND:A\r\nEND:B\r\nEND:VCALENDAR\r\n"},
        {"END:VCALENDAR with a component open", "BEGIN:VCALENDAR\r\n" + event + "BEGIN:VTODO\r\nEND:VCALENDAR\r\n"},
        {"END:VCALENDAR with no component", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n"},
        {"no END:VCALENDAR", "BEGIN:VCALENDAR\r\n" + event},
        {"a calendar inside the calendar",
         "BEGIN:VCALENDAR\r\nBEGIN:VCALENDAR\r\n" + event + "END:VCALENDAR\r\nEND:VCALENDAR\r\n"},
        {"a line over the line limit", "BEGIN:VCALENDAR\r\n" + event +
                                           "X:" + std::string(iCalendar::CICSReader::kDefaultMaxLineBytes, 'y') +
                                           "\r\nEND:VCALENDAR\r\n"},
        {"an empty file", ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCalendarObject calendar;
        // Fills the calendar first; on a new object the emptiness check below would pass even if a
        // failed load cleared nothing.
        ASSERT_EQ(Load(calendar, kNested), CCalendarObject::kLoaded);
        EXPECT_EQ(Load(calendar, c.text), CCalendarObject::kLoadFailed);
        ExpectEmpty(calendar);
    }
}

TEST(CalendarObjectTest, IgnoresLinesThatDoNotParse)
{
    // A line that does not parse is skipped even before BEGIN:VCALENDAR, where a well-formed
    // property would fail the load. The others have an empty value in a list, an empty parameter
    // and no colon.
    std::string text = Crlf({"no colon here", "BEGIN:VCALENDAR", "X;A=,b:1", "VERSION:2.0", "BEGIN:VEVENT",
                             "SUMMARY;;:x", "END:VEVENT", "E", "END:VCALENDAR"});
    CCalendarObject calendar;
    ASSERT_EQ(Load(calendar, text), CCalendarObject::kLoaded);
    EXPECT_EQ(Shape(calendar), (std::vector<std::wstring>{L"VEVENT:", L"calendar: VERSION"}));
}

TEST(CalendarObjectTest, ReportsEachStepOfProcessing)
{
    CCalendarObject calendar;
    EXPECT_EQ(calendar.ProcessLine(L"BEGIN:VCALENDAR"), CCalendarObject::kGoOn);
    EXPECT_EQ(calendar.ProcessLine(L"garbage"), CCalendarObject::kGoOn);
    EXPECT_EQ(calendar.ProcessLine(L"BEGIN:VEVENT"), CCalendarObject::kGoOn);
    EXPECT_EQ(calendar.ProcessLine(L"END:VEVENT"), CCalendarObject::kGoOn);
    EXPECT_EQ(calendar.ProcessLine(L"END:VCALENDAR"), CCalendarObject::kComplete);
    EXPECT_TRUE(calendar.IsComplete());
    // The calendar was already complete, yet a stray END is still an error and drops the finished
    // result.
    EXPECT_EQ(calendar.ProcessLine(L"END:VTODO"), CCalendarObject::kStructureError);
    ExpectEmpty(calendar);
}

// Nothing after END:VCALENDAR is read: a line there over the limit does not fail the load.
TEST(CalendarObjectTest, StopsReadingAtTheEnd)
{
    // The last line has 102 bytes, against the limit of 40 given to the reader below.
    std::string text = Crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "END:VEVENT", "END:VCALENDAR"}) +
                       "X:" + std::string(100, 'z') + "\r\n";
    iCalendar::CMemorySource source(text.data(), text.size());
    iCalendar::CICSReader reader(40, 1000);
    CCalendarObject calendar;
    EXPECT_EQ(calendar.Load(source, reader), CCalendarObject::kLoaded);
    std::wstring rest;
    // Reading on from the same source now meets the long line and fails, which proves that the
    // load left it unread.
    EXPECT_EQ(reader.ReadLine(source, rest), iCalendar::CICSReader::kReadFailed);
}

TEST(CalendarObjectTest, ClearAndReloadKeepNothingOfBefore)
{
    CCalendarObject calendar;
    ASSERT_EQ(Load(calendar, kNested), CCalendarObject::kLoaded);
    calendar.Clear();
    ExpectEmpty(calendar);

    ASSERT_EQ(Load(calendar, kNested), CCalendarObject::kLoaded);
    std::string other =
        Crlf({"BEGIN:VCALENDAR", "METHOD:PUBLISH", "BEGIN:VJOURNAL", "DESCRIPTION:d", "END:VJOURNAL", "END:VCALENDAR"});
    ASSERT_EQ(Load(calendar, other), CCalendarObject::kLoaded);
    EXPECT_EQ(Shape(calendar), (std::vector<std::wstring>{L"VJOURNAL: DESCRIPTION", L"calendar: METHOD"}));

    // Fails for want of END:VCALENDAR. The load after it shows that a failure does not stick to
    // the object.
    ASSERT_EQ(Load(calendar, "BEGIN:VCALENDAR\r\n"), CCalendarObject::kLoadFailed);
    ExpectEmpty(calendar);
    ASSERT_EQ(Load(calendar, other), CCalendarObject::kLoaded);
    EXPECT_EQ(Shape(calendar), (std::vector<std::wstring>{L"VJOURNAL: DESCRIPTION", L"calendar: METHOD"}));
}

// Lines, parameters, parameter values and components held at once: this calendar holds at most 5
// (BEGIN:VCALENDAR, BEGIN:VEVENT, DTSTART with one parameter of one value; then the event in place of its
// BEGIN).
TEST(CalendarObjectTest, FailsBeyondTheEntryLimit)
{
    std::string text =
        Crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "DTSTART;VALUE=DATE:20070101", "END:VEVENT", "END:VCALENDAR"});
    CCalendarObject enough(5);
    EXPECT_EQ(Load(enough, text), CCalendarObject::kLoaded);
    // BEGIN:VCALENDAR, BEGIN:VEVENT, DTSTART and its parameter make 4, so the parameter's value is
    // the entry that goes over.
    CCalendarObject tooFew(4);
    EXPECT_EQ(Load(tooFew, text), CCalendarObject::kLoadFailed);
    ExpectEmpty(tooFew);
    // Empty components cost memory too: ten of them and the calendar's BEGIN are 11.
    std::string empty = "BEGIN:VCALENDAR\r\n";
    for (int i = 0; i < 10; ++i) {
        empty += "BEGIN:VEVENT\r\nEND:VEVENT\r\n";
    }
    empty += "END:VCALENDAR\r\n";
    CCalendarObject eleven(11);
    EXPECT_EQ(Load(eleven, empty), CCalendarObject::kLoaded);
    EXPECT_EQ(eleven.GetComponents().size(), 10u);
    // After nine events the count is 1 + 9 = 10, and the tenth BEGIN would be the eleventh entry.
    CCalendarObject ten(10);
    EXPECT_EQ(Load(ten, empty), CCalendarObject::kLoadFailed);
}

// What the parse tree holds is bounded by the text read: a file of tiny lines fails long before the entry
// limit, a calendar of real events many times larger loads.
TEST(CalendarObjectTest, HoldsMemoryInProportionToTheText)
{
    // Each line is four bytes of text but a whole entry to hold; the file comes to 400,058 bytes.
    std::string tiny = "BEGIN:VCALENDAR\r\n";
    for (int i = 0; i < 100000; ++i) {
        tiny += "X:\r\n";
    }
    tiny += "BEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    CCalendarObject small;
    EXPECT_EQ(Load(small, tiny), CCalendarObject::kLoadFailed);
    ExpectEmpty(small);

    std::string events = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    // One event holds 10 entries: the component, seven lines, one parameter and its value. At
    // about 190 bytes of text that is some 19 bytes for an entry, against 4 in the tiny file.
    const std::string event = Crlf({"BEGIN:VEVENT", "DTSTART;VALUE=DATE:20070101", "DTSTAMP:20070101T000000Z",
                                    "UID:20070101_holiday@example.org", "CLASS:PUBLIC", "STATUS:CONFIRMED",
                                    "SUMMARY:New Year's Day", "TRANSP:TRANSPARENT", "END:VEVENT"});
    for (int i = 0; i < 5000; ++i) {
        events += event;
    }
    events += "END:VCALENDAR\r\n";
    // Keeps the comparison meaningful: the text that loads must be more than twice as long as the
    // one that fails, so length alone cannot explain the failure.
    ASSERT_GT(events.size(), tiny.size() * 2);
    CCalendarObject large;
    EXPECT_EQ(Load(large, events), CCalendarObject::kLoaded);
    EXPECT_EQ(large.GetComponents().size(), 5000u);
}

} // namespace
