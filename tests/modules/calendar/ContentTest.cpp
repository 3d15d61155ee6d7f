/*
 * Checks how one calendar line is split into a name, parameters with their value lists, and a
 * value. Tables of lines go through Content::Parse, and ContentParam::Parse is also called
 * directly with the text of a single parameter. Each row uses a new object, and its parts are
 * compared only if the row is meant to parse.
 */
#include "IcalTestSupport.h"
#include "modules/calendar/ical/Content.h"

#include <gtest/gtest.h>

#include <utility>

using namespace icaltest;

namespace {

using Params = std::vector<std::pair<std::wstring, std::vector<std::wstring>>>;

// Rows that must not parse give only the first two fields; the rest stay empty and are not
// compared.
struct ContentCase {
    const wchar_t* line;
    bool parses;
    std::wstring name;
    Params params;
    std::wstring value;
};

// Copies the parameters in their stored order, so comparing the result also checks the order of
// parameters and of their values.
Params ParamsOf(const iCalendar::Content& content)
{
    Params params;
    for (const iCalendar::ContentParam& param : content.GetParams()) {
        params.emplace_back(param.GetName(), param.GetValues());
    }
    return params;
}

TEST(ContentTest, SplitsNameParametersAndValue)
{
    // The first character belongs to the name even if it is a separator: ":A:b" has the name ":A",
    // while ":AB" has no colon left to end the name and fails. After the first separating colon
    // everything is value, as in "a:b;c". A parameter may have one empty value, as in "B=", but an
    // empty item in a list, as in "1,,2" or "1,", fails the whole line.
    const ContentCase cases[] = {
        {L"DTSTART;VALUE=DATE:20070101", true, L"DTSTART", {{L"VALUE", {L"DATE"}}}, L"20070101"},
        {L"SUMMARY:abc", true, L"SUMMARY", {}, L"abc"},
        {L"SUMMARY:", true, L"SUMMARY", {}, L""},
        {L"dtstart;value=date:x", true, L"dtstart", {{L"value", {L"date"}}}, L"x"},
        {L"X:a:b;c", true, L"X", {}, L"a:b;c"},
        {L":A:b", true, L":A", {}, L"b"},
        {L"A;B=1,2;C=3:v", true, L"A", {{L"B", {L"1", L"2"}}, {L"C", {L"3"}}}, L"v"},
        {L"A;B==:v", true, L"A", {{L"B", {L"="}}}, L"v"},
        {L"A;B=C=D:v", true, L"A", {{L"B", {L"C=D"}}}, L"v"},
        {L"A;B=1:v;C=2", true, L"A", {{L"B", {L"1"}}}, L"v;C=2"},
        {L"A", false},
        {L":", false},
        {L"AB", false},
        {L":AB", false},
        {L"A;:v", false},
        {L"A;B=1;:v", false},
        {L"A;B=1;;C=2:v", false},
        {L"A;B=1,,2:v", false},
        {L"A;B=,1:v", false},
        {L"A;B=1,:v", false},
        {L"A;B=:v", true, L"A", {{L"B", {L""}}}, L"v"},
        {L"SUMMARY;LANGUAGE=:Day", true, L"SUMMARY", {{L"LANGUAGE", {L""}}}, L"Day"},
        {L"A;=BC:v", false},
        {L"A;BCD:v", false},
    };
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
        iCalendar::Content content;
        // ASSERT ends the test at the first row with the wrong outcome, so later rows are not run
        // then.
        ASSERT_EQ(content.Parse(c.line), c.parses);
        if (c.parses) {
            EXPECT_EQ(content.GetName(), c.name);
            EXPECT_EQ(ParamsOf(content), c.params);
            EXPECT_EQ(content.GetValue(), c.value);
        }
    }
}

// A colon, semicolon or comma inside double quotes belongs to the parameter value, which loses its quotes.
TEST(ContentTest, QuotesProtectSeparators)
{
    // Quotes matter only in parameter values; in a name they are ordinary characters, as in X"Y.
    // The two commas inside "a,,b" do not make an empty item. A quote left open, or text right
    // after a closing quote, fails the line.
    const ContentCase cases[] = {
        {L"ATTENDEE;CN=\"Doe, John\":mailto:j@example.org",
         true,
         L"ATTENDEE",
         {{L"CN", {L"Doe, John"}}},
         L"mailto:j@example.org"},
        {L"DTSTART;TZID=\"Area:City\":20070101T090000",
         true,
         L"DTSTART",
         {{L"TZID", {L"Area:City"}}},
         L"20070101T090000"},
        {L"DTSTART;X=\"a:b\";VALUE=DATE:20070101",
         true,
         L"DTSTART",
         {{L"X", {L"a:b"}}, {L"VALUE", {L"DATE"}}},
         L"20070101"},
        {L"X;P=\"a;bc=d\":v", true, L"X", {{L"P", {L"a;bc=d"}}}, L"v"},
        {L"X;P=\"\":v", true, L"X", {{L"P", {L""}}}, L"v"},
        {L"X;P=\"a,,b\",c:v", true, L"X", {{L"P", {L"a,,b", L"c"}}}, L"v"},
        {L"X;P=\";\":v", true, L"X", {{L"P", {L";"}}}, L"v"},
        {L"X\"Y:v", true, L"X\"Y", {}, L"v"},
        {L"X;P=\"a:v", false},
        {L"X;P=\"a\"b:v", false},
        {L"X;P=a\"b\"c,\"d:v", false},
    };
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
        iCalendar::Content content;
        ASSERT_EQ(content.Parse(c.line), c.parses);
        if (c.parses) {
            EXPECT_EQ(content.GetName(), c.name);
            EXPECT_EQ(ParamsOf(content), c.params);
            EXPECT_EQ(content.GetValue(), c.value);
        }
    }
}

TEST(ContentTest, AFailedParseLeavesTheLineAsItWas)
{
    iCalendar::Content content;
    ASSERT_TRUE(content.Parse(L"DTSTART;VALUE=DATE:20070101"));
    // The error is in the parameter, after a usable name. Storing the name before the whole line
    // was accepted would leave SUMMARY here.
    EXPECT_FALSE(content.Parse(L"SUMMARY;X=1,,2:y"));
    EXPECT_EQ(content.GetName(), L"DTSTART");
    EXPECT_EQ(content.GetValue(), L"20070101");
    EXPECT_EQ(content.GetParams().size(), 1u);
}

TEST(ContentTest, ParsesAParameterDirectly)
{
    // The text has neither the leading semicolon nor the colon of a full line. The name again
    // takes at least one character, so "=A=B" is named "=A" and "=AB" fails.
    const struct {
        const wchar_t* text;
        bool parses;
        std::wstring name;
        std::vector<std::wstring> values;
    } cases[] = {
        {L"A=B", true, L"A", {L"B"}},
        {L"=A=B", true, L"=A", {L"B"}},
        {L"A=B,C", true, L"A", {L"B", L"C"}},
        {L"A=", true, L"A", {L""}},
        {L"A=\"\"", true, L"A", {L""}},
        {L"A=\"B,C\",D", true, L"A", {L"B,C", L"D"}},
        {L"AB", false},
        {L"=AB", false},
        {L"A=\"B", false},
        {L"A=B,", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        iCalendar::ContentParam param;
        ASSERT_EQ(param.Parse(c.text), c.parses);
        if (c.parses) {
            EXPECT_EQ(param.GetName(), c.name);
            EXPECT_EQ(param.GetValues(), c.values);
        }
    }
}

} // namespace
