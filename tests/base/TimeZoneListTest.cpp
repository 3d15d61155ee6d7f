/*
 * Checks the time zone list from the registry and the XML reply that GetTime builds from it. The
 * fixture loads the system's zones, then replaces the clock and the machine's zone with its own
 * members, so the expected times are fixed. A test sends <time> elements through Ask or AskBlocks,
 * which wrap them in an <arg> document, and compares the reply either as raw text or as blocks
 * parsed and printed in one line each. The zones themselves come from the registry, so the
 * expected results rest on the system's daylight rules.
 */
#include "base/TimeZoneList.h"

#include "tests/support/TestSupport.h"
#include "base/RegistryUtil.h"
#include "base/XmlDoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr wchar_t kBerlin[] = L"W. Europe Standard Time";
constexpr wchar_t kPacific[] = L"Pacific Standard Time";
constexpr wchar_t kSingapore[] = L"Singapore Standard Time"; // no daylight rules
// Lies under HKEY_LOCAL_MACHINE, so DaylightSettingOverride changes a setting of the whole machine
// and needs the right to write there.
constexpr wchar_t kMachineZoneKey[] = L"System\\CurrentControlSet\\Control\\TimeZoneInformation";

// The day of the week stays 0. The weekday in a reply must therefore be worked out from the date:
// 14 July 2023 goes in with 0 and comes back as 5, a Friday.
SYSTEMTIME Utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    SYSTEMTIME t = {};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    return t;
}

// One <time> element of a reply. The week field holds the day of the week with Sunday as 0, and
// daylight keeps the element's text as it was written.
struct Block {
    int year, month, week, day, hour, minute, second;
    std::wstring daylight;
};

std::wstring Text(IXMLDOMNode* base, const std::wstring& xpath)
{
    fw::ComPtr<IXMLDOMNode> node;
    std::wstring text;
    if (SelectXmlNode(base, xpath, node) != S_OK || FAILED(GetXmlNodeText(node.Get(), text))) {
        return L"<none>";
    }
    return text;
}

// A reply that does not parse gives an empty list, so callers check the size before they index
// into it.
std::vector<Block> ParseBlocks(const std::wstring& reply)
{
    std::vector<Block> blocks;
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMNodeList> nodes;
    if (doc.LoadXml(reply) != S_OK || SelectXmlNodes(doc.Get(), L"/arg/time", nodes) != S_OK) {
        return blocks;
    }
    fw::ComPtr<IXMLDOMNode> node;
    while (nodes->nextNode(node.Put()) == S_OK && node) {
        auto number = [&](const wchar_t* name) { return std::stoi(Text(node.Get(), name)); };
        blocks.push_back({number(L"year"), number(L"month"), number(L"week"), number(L"day"), number(L"hour"),
                          number(L"minute"), number(L"second"), Text(node.Get(), L"daylightsaving")});
    }
    return blocks;
}

// Puts the day of the week in parentheses after the date, as in "2023-07-14 (5) 12:20:30 true", so
// one comparison covers a whole block and a failure shows all of it.
std::string Describe(const Block& b)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d (%d) %02d:%02d:%02d %s", b.year, b.month, b.day, b.week, b.hour,
                  b.minute, b.second, ts::Utf8(b.daylight).c_str());
    return text;
}

// A time element for the request; children are written in the given order.
std::wstring TimeElement(const std::wstring& locale, const std::wstring& daylight)
{
    return L"<time><locale>" + locale + L"</locale><daylightsaving>" + daylight + L"</daylightsaving></time>";
}

class TimeZoneListTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_list.Load());
        const CTimeZoneListItem* berlin = m_list.FindByKeyName(kBerlin);
        ASSERT_NE(berlin, nullptr);
        // A copy, because the pointer leads into the list and some tests load the list again. The
        // machine's zone stays Berlin even when the list is empty.
        m_machine = berlin->zone;
        // The functions read the members at the time of the call, so a test can move the clock by
        // assigning to m_now.
        m_list.SetTimeSources([this](SYSTEMTIME& utc) { utc = m_now; },
                              [this](TIME_ZONE_INFORMATION& zone) { zone = m_machine; });
    }

    // The reply to an <arg> document holding a msg and the given elements; false when GetTime refuses.
    bool Ask(const std::wstring& elements, std::wstring& reply)
    {
        CXmlDoc doc;
        EXPECT_EQ(doc.LoadXml(L"<arg><msg>getTime</msg>" + elements + L"</arg>"), S_OK);
        fw::ComPtr<IXMLDOMNode> first;
        // The first child of the document is the <arg> element, and that is the node GetTime
        // receives.
        EXPECT_EQ(doc.Get()->get_firstChild(first.Put()), S_OK);
        // A known text beforehand shows whether a refused request really clears the reply.
        reply = L"unchanged";
        return m_list.GetTime(first.Get(), reply);
    }
    std::vector<Block> AskBlocks(const std::wstring& elements)
    {
        std::wstring reply;
        EXPECT_TRUE(Ask(elements, reply));
        return ParseBlocks(reply);
    }

    // Declared first, so COM is started before the other members are built and ended after they
    // are destroyed.
    fw::ScopedCoInit m_com;
    CTimeZoneList m_list;
    // In July Berlin is two hours ahead of UTC, so the machine's block reads 12:20:30 unless a
    // test changes something.
    SYSTEMTIME m_now = Utc(2023, 7, 14, 10, 20, 30);
    TIME_ZONE_INFORMATION m_machine = {};
};

// Puts DisableAutoDaylightTimeSet in place for the test and restores what was there.
class DaylightSettingOverride {
public:
    explicit DaylightSettingOverride(DWORD value)
    {
        // The old value has to be read before the new one is written; m_had remembers whether
        // there was one at all.
        m_had = GetRegDword(HKEY_LOCAL_MACHINE, kMachineZoneKey, L"DisableAutoDaylightTimeSet", m_old);
        m_written = SetRegDword(HKEY_LOCAL_MACHINE, kMachineZoneKey, L"DisableAutoDaylightTimeSet", value) == 0;
    }
    ~DaylightSettingOverride()
    {
        if (m_had) {
            SetRegDword(HKEY_LOCAL_MACHINE, kMachineZoneKey, L"DisableAutoDaylightTimeSet", m_old);
        } else {
            // The value did not exist before, so it is removed again and not left behind as a
            // number.
            DeleteRegValue(HKEY_LOCAL_MACHINE, kMachineZoneKey, L"DisableAutoDaylightTimeSet");
        }
    }
    bool Written() const { return m_written; }

private:
    DWORD m_old = 0;
    bool m_had = false;
    bool m_written = false;
};

} // namespace

TEST_F(TimeZoneListTest, LoadsTheSystemZonesByTheirKeyNames)
{
    const size_t count = m_list.GetCount();
    EXPECT_GT(count, 50u);
    const CTimeZoneListItem* berlin = m_list.FindByKeyName(kBerlin);
    ASSERT_NE(berlin, nullptr);
    EXPECT_EQ(berlin->keyName, kBerlin);
    // Compares just the offset, 11 characters, and leaves the rest of the display name open.
    EXPECT_EQ(berlin->displayName.compare(0, 11, L"(UTC+01:00)"), 0) << ts::Utf8(berlin->displayName);
    EXPECT_STREQ(berlin->zone.StandardName, L"W. Europe Standard Time");
    EXPECT_STREQ(berlin->zone.DaylightName, L"W. Europe Daylight Time");
    // A bias is the number of minutes to add to local time to get UTC. Standard time is -60, so
    // UTC+1; with the daylight bias it is -60 - 60 = -120, so UTC+2.
    EXPECT_EQ(berlin->zone.Bias, -60);
    EXPECT_EQ(berlin->zone.StandardBias, 0);
    EXPECT_EQ(berlin->zone.DaylightBias, -60);
    // Back to standard time on the last Sunday of October at 3:00, to daylight time in March at 2:00.
    EXPECT_EQ(berlin->zone.StandardDate.wMonth, 10);
    // In such a rule the day is the week within the month, and 5 stands for the last one, whether
    // the month has four or five of that weekday.
    EXPECT_EQ(berlin->zone.StandardDate.wDay, 5);
    EXPECT_EQ(berlin->zone.StandardDate.wHour, 3);
    EXPECT_EQ(berlin->zone.DaylightDate.wMonth, 3);
    EXPECT_EQ(berlin->zone.DaylightDate.wHour, 2);

    EXPECT_EQ(m_list.FindByKeyName(L"w. europe standard time"), nullptr);
    EXPECT_EQ(m_list.FindByKeyName(L""), nullptr);
    // A reload replaces the items.
    EXPECT_TRUE(m_list.Load());
    EXPECT_EQ(m_list.GetCount(), count);
}

TEST_F(TimeZoneListTest, LoadingStopsAtAZoneThatCannotBeRead)
{
    ts::RegScratch reg;
    const std::wstring zones = reg.Path() + L"\\Time Zones";
    const BYTE tzi[44] = {0x88, 0xFF, 0xFF, 0xFF}; // Bias -120, no daylight rules
    // Longer than the 32 characters of StandardName, terminator included, to force the cut checked
    // below.
    const std::wstring longName(40, L'x');
    for (const wchar_t* name : {L"A Zone", L"B Broken", L"C Zone"}) {
        const std::wstring key = zones + L"\\" + name;
        ASSERT_EQ(SetRegBinary(HKEY_CURRENT_USER, key, L"TZI", tzi, sizeof(tzi)), 0);
        ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"Std", longName));
        ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"Display", name));
        // Without its "Dlt" value the second zone cannot be read. Loading keeps the zone before it
        // and never gets to the one after it.
        if (std::wcscmp(name, L"B Broken") != 0) {
            ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"Dlt", L"Summer"));
        }
    }

    // False does not mean empty: the zones read before the failure remain usable.
    EXPECT_FALSE(m_list.Load(HKEY_CURRENT_USER, zones));
    ASSERT_EQ(m_list.GetCount(), 1u);
    const CTimeZoneListItem* a = m_list.FindByKeyName(L"A Zone");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->zone.Bias, -120);
    EXPECT_EQ(std::wstring(a->zone.StandardName), longName.substr(0, 31)); // cut to fit, terminated
    EXPECT_STREQ(a->zone.DaylightName, L"Summer");
    EXPECT_EQ(m_list.FindByKeyName(L"C Zone"), nullptr);

    // No zone list at all: empty, and every requested zone gets the block of zeros.
    EXPECT_FALSE(m_list.Load(HKEY_CURRENT_USER, reg.Path() + L"\\Missing"));
    EXPECT_EQ(m_list.GetCount(), 0u);
    std::vector<Block> blocks = AskBlocks(TimeElement(kBerlin, L"true"));
    // The machine's block does not depend on the list, so it is still right while the requested
    // zone is unknown.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(Describe(blocks[0]), "2023-07-14 (5) 12:20:30 true");
    EXPECT_EQ(Describe(blocks[1]), "0000-00-00 (0) 00:00:00 false");
}

TEST_F(TimeZoneListTest, ReplyHasTheMachineBlockFirstThenOneBlockPerTimeElement)
{
    std::wstring reply;
    ASSERT_TRUE(Ask(L"", reply));
    const std::wstring machine = L"\t<time>\r\n\t\t<year>2023</year>\r\n\t\t<month>7</month>\r\n\t\t<week>5</week>\r\n"
                                 L"\t\t<day>14</day>\r\n\t\t<hour>12</hour>\r\n\t\t<minute>20</minute>\r\n"
                                 L"\t\t<second>30</second>\r\n\t\t<daylightsaving>true</daylightsaving>\r\n"
                                 L"\t</time>\r\n";
    // Compared as raw text, so tabs, line ends and the order of the elements are fixed as well;
    // nothing follows the closing tag.
    EXPECT_EQ(reply, L"<arg>\r\n" + machine + L"</arg>");

    ASSERT_TRUE(Ask(TimeElement(L"Nowhere Standard Time", L"true"), reply));
    const std::wstring zeros = L"\t<time>\r\n\t\t<year>0</year>\r\n\t\t<month>0</month>\r\n\t\t<week>0</week>\r\n"
                               L"\t\t<day>0</day>\r\n\t\t<hour>0</hour>\r\n\t\t<minute>0</minute>\r\n"
                               L"\t\t<second>0</second>\r\n\t\t<daylightsaving>false</daylightsaving>\r\n"
                               L"\t</time>\r\n";
    EXPECT_EQ(reply, L"<arg>\r\n" + machine + zeros + L"</arg>");

    // A day of week out of range is written as 0.
    SYSTEMTIME odd = Utc(2023, 7, 14, 1, 2, 3);
    // Days of the week run from 0 to 6.
    odd.wDayOfWeek = 9;
    std::wstring block;
    CTimeZoneList::AppendTimeBlock(odd, 1, block);
    EXPECT_NE(block.find(L"<week>0</week>"), std::wstring::npos);
    EXPECT_NE(block.find(L"<daylightsaving>true</daylightsaving>"), std::wstring::npos);
}

TEST_F(TimeZoneListTest, AnswersOnBothSidesOfDaylightSavingChanges)
{
    // The instants lie just before and at each change. In October, 00:59:59 UTC is 02:59:59 in
    // Berlin at two hours ahead, and a second later it is 02:00:00 at one hour ahead. That local
    // hour occurs twice, so local time alone could not tell which side of the change it is on.
    struct Case {
        const wchar_t* zone;
        SYSTEMTIME utc;
        const char* withDaylight;    // daylightsaving "true"
        const char* withoutDaylight; // daylightsaving "false"
    } cases[] = {
        // Berlin: daylight time from the last Sunday of March 2:00, to the last Sunday of October 3:00.
        {kBerlin, Utc(2023, 3, 26, 0, 59, 59), "2023-03-26 (0) 01:59:59 false", "2023-03-26 (0) 01:59:59 false"},
        {kBerlin, Utc(2023, 3, 26, 1, 0, 0), "2023-03-26 (0) 03:00:00 true", "2023-03-26 (0) 02:00:00 false"},
        {kBerlin, Utc(2023, 10, 29, 0, 59, 59), "2023-10-29 (0) 02:59:59 true", "2023-10-29 (0) 01:59:59 false"},
        {kBerlin, Utc(2023, 10, 29, 1, 0, 0), "2023-10-29 (0) 02:00:00 false", "2023-10-29 (0) 02:00:00 false"},
        // A year whose March has five Sundays, the last on the 31st.
        {kBerlin, Utc(2024, 3, 24, 12, 0, 0), "2024-03-24 (0) 13:00:00 false", "2024-03-24 (0) 13:00:00 false"},
        {kBerlin, Utc(2024, 3, 31, 1, 0, 0), "2024-03-31 (0) 03:00:00 true", "2024-03-31 (0) 02:00:00 false"},
        // Pacific: from the second Sunday of March 2:00 to the first Sunday of November 2:00.
        {kPacific, Utc(2023, 3, 12, 9, 59, 0), "2023-03-12 (0) 01:59:00 false", "2023-03-12 (0) 01:59:00 false"},
        {kPacific, Utc(2023, 3, 12, 10, 0, 0), "2023-03-12 (0) 03:00:00 true", "2023-03-12 (0) 02:00:00 false"},
        {kPacific, Utc(2023, 11, 5, 8, 59, 0), "2023-11-05 (0) 01:59:00 true", "2023-11-05 (0) 00:59:00 false"},
        {kPacific, Utc(2023, 11, 5, 9, 0, 0), "2023-11-05 (0) 01:00:00 false", "2023-11-05 (0) 01:00:00 false"},
        // The local date is the day before UTC's, in the year before.
        {kPacific, Utc(2024, 1, 1, 3, 0, 0), "2023-12-31 (0) 19:00:00 false", "2023-12-31 (0) 19:00:00 false"},
        // No daylight rules: never daylight time, whatever is asked.
        {kSingapore, Utc(2023, 7, 14, 20, 0, 0), "2023-07-15 (6) 04:00:00 false", "2023-07-15 (6) 04:00:00 false"},
    };
    for (const auto& c : cases) {
        m_now = c.utc;
        // Both settings are asked for in one request at the same instant. Block 0 is the machine's
        // and is not compared here; blocks 1 and 2 follow the order of the elements.
        std::vector<Block> blocks = AskBlocks(TimeElement(c.zone, L"true") + TimeElement(c.zone, L"false"));
        ASSERT_EQ(blocks.size(), 3u);
        const std::string at = ts::Utf8(c.zone) + " at " + std::to_string(c.utc.wMonth) + "/" +
                               std::to_string(c.utc.wDay) + " " + std::to_string(c.utc.wHour) + ":" +
                               std::to_string(c.utc.wMinute) + " UTC";
        EXPECT_EQ(Describe(blocks[1]), c.withDaylight) << at;
        EXPECT_EQ(Describe(blocks[2]), c.withoutDaylight) << at;
    }
}

TEST_F(TimeZoneListTest, ZonesAndDaylightAreReadAsTheMovieWritesThem)
{
    // 10:20:30 UTC in July: Berlin keeps summer time.
    std::vector<Block> blocks =
        AskBlocks(TimeElement(kBerlin, L"true") + TimeElement(kBerlin, L"false") + TimeElement(kBerlin, L"TRUE") +
                  L"<time><daylightsaving>true</daylightsaving><locale>W. Europe Standard Time</locale></time>" +
                  TimeElement(L"w. europe standard time", L"true") +
                  L"<time><daylightsaving>true</daylightsaving><daylightsaving>true</daylightsaving></time>");
    // One entry for the machine and six for the requested elements, in the order of the request.
    const char* expected[] = {
        "2023-07-14 (5) 12:20:30 true",  // the machine's zone
        "2023-07-14 (5) 12:20:30 true",  // asked for daylight time
        "2023-07-14 (5) 11:20:30 false", // one hour earlier without it
        "2023-07-14 (5) 11:20:30 false", // "TRUE" does not ask for it
        "2023-07-14 (5) 12:20:30 true",  // the children in the other order
        "0000-00-00 (0) 00:00:00 false", // key names are compared with case
        "0000-00-00 (0) 00:00:00 false", // no locale: nothing carries over from the elements before
    };
    // Must hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(blocks.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(Describe(blocks[i]), expected[i]) << "block " << i;
    }
}

TEST_F(TimeZoneListTest, MalformedRequestsGetNoReply)
{
    // A <time> element needs exactly two children, and both must be known elements. One child, a
    // third, an unknown name or bare text is refused, and so is anything but <time> beside <msg>.
    const wchar_t* cases[] = {
        L"<other/>",
        L"<time><locale>W. Europe Standard Time</locale></time>",
        L"<time><locale>W. Europe Standard Time</locale><daylightsaving>true</daylightsaving><locale/></time>",
        L"<time><locale>W. Europe Standard Time</locale><zone>x</zone></time>",
        L"<time><locale>W. Europe Standard Time</locale>text</time>",
        L"<time/>",
        L"text",
    };
    for (const wchar_t* elements : cases) {
        std::wstring reply;
        // A valid element comes before each bad one, so the refusal shows that one malformed part
        // spoils the whole request.
        EXPECT_FALSE(Ask(TimeElement(kBerlin, L"true") + elements, reply)) << ts::Utf8(elements);
        // Empty and not "unchanged": the refusal clears the reply, including the blocks for the
        // valid part.
        EXPECT_EQ(reply, L"") << ts::Utf8(elements);
    }
    std::wstring reply = L"unchanged";
    EXPECT_FALSE(m_list.GetTime(nullptr, reply));
}

TEST_F(TimeZoneListTest, MachineBlockFollowsTheAutomaticDaylightSetting)
{
    {
        // Lives only in this block, so the original setting is back before the next override reads
        // and saves it.
        DaylightSettingOverride disabled(1);
        ASSERT_TRUE(disabled.Written());
        std::vector<Block> blocks = AskBlocks(TimeElement(kBerlin, L"true"));
        ASSERT_EQ(blocks.size(), 2u);
        // With automatic daylight time disabled the machine's clock stays on standard time:
        // 10:20:30 UTC plus one hour.
        EXPECT_EQ(Describe(blocks[0]), "2023-07-14 (5) 11:20:30 false");
        EXPECT_EQ(Describe(blocks[1]), "2023-07-14 (5) 12:20:30 true"); // named zones are not affected
    }
    {
        // A value of 0 must act as not disabled, though the value is present in the registry.
        DaylightSettingOverride enabled(0);
        ASSERT_TRUE(enabled.Written());
        std::vector<Block> blocks = AskBlocks(L"");
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(Describe(blocks[0]), "2023-07-14 (5) 12:20:30 true");
    }
}
