/*
 * Runs tables of wide strings through ParseICalDate, checking its result and the three numbers it
 * writes, and through IsDateOnOrAfter, checking how two date texts are ordered, unreadable ones
 * included.
 */
#include "modules/calendar/ical/ICalDate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ICalDateTest, ParsesTheDateForms)
{
    // The first eight characters are read as fields of 4, 2 and 2, and what follows is ignored. In
    // 2007-01-01 the month field is "-0", which gives month 0 and is refused.
    const struct {
        const wchar_t* text;
        bool parses;
        int year, month, day;
    } cases[] = {
        {L"20070101", true, 2007, 1, 1},
        {L"20071231T235959Z", true, 2007, 12, 31},
        {L"20070101junk", true, 2007, 1, 1},
        {L"00000101", true, 0, 1, 1},
        {L"20a60101", true, 20, 1, 1}, // leading digits only
        {L" 2070101", true, 207, 1, 1},
        {L"2007+1+1", true, 2007, 1, 1},
        {L"2007010", false},
        {L"", false},
        {L"20071301", false},
        {L"20070001", false},
        {L"20070100", false},
        {L"20070132", false},
        {L"-0010101", false},
        {L"2007-01-01", false},
        {L"abcdefgh", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        // Starting from -1 shows that a refused text sets all three to 0 instead of leaving them
        // alone.
        int year = -1, month = -1, day = -1;
        ASSERT_EQ(ParseICalDate(c.text, year, month, day), c.parses);
        EXPECT_EQ(year, c.parses ? c.year : 0);
        EXPECT_EQ(month, c.parses ? c.month : 0);
        EXPECT_EQ(day, c.parses ? c.day : 0);
    }
}

TEST(ICalDateTest, ComparesDatesInOrder)
{
    // A time part does not count. An unreadable second date lies before a readable first one, but
    // an unreadable first date gives false, even against another unreadable one.
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool onOrAfter;
    } cases[] = {
        {L"20070101", L"20061231", true},
        {L"20061231", L"20070101", false},
        {L"20070101", L"20070101T120000", true},
        {L"20070102", L"20070101", true},
        {L"20070201", L"20070131", true},
        {L"20070131", L"20070201", false},
        {L"20070101", L"", true},
        {L"20070101", L"not a date", true},
        {L"2007", L"20061231", false},
        {L"2007", L"2006", false},
        {L"", L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.a) + L" / " + c.b));
        EXPECT_EQ(IsDateOnOrAfter(c.a, c.b), c.onOrAfter);
    }
}

} // namespace
