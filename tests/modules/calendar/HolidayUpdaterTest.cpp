/*
 * Drives a holiday updater end to end against a loopback HTTP server: a test builds an iCalendar
 * feed as text, serves it under one path, lets the updater download it, has the result merged into
 * an XML file and reads that file back. The fixture's tests share scratch registry keys for
 * settings and state, a temporary application-data folder and a trace file that is searched for
 * messages and for leaked credentials. The download has to come before the write, because the
 * write uses the table that the download left in the updater. The tests after the fixture's need
 * no server and check the URL, file staleness, the weekly schedule, stored times and time
 * comparison.
 */
#include <gtest/gtest.h>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "base/RegistryUtil.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/Trace.h"
#include "modules/calendar/HolidayUpdater.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using ts::HttpAnswer;
using ts::LoopbackHttpServer;

// The test's own installation settings; nothing here is the real service's.
const std::string kUser = "board-tester";
// Two tests search the trace for this exact text, so it must stay a string that ordinary trace
// output would not contain by chance.
const std::string kPassword = "Qz7-pw!x";
// Serves both as the registry setting and, in UTF-8, as the PRODID of a good feed. The two must
// match exactly; a feed that differs in letter case alone is refused.
const std::wstring kProdId = L"-//Test Works//Holiday Test Feed 2//EN";
// The user name is a path segment of the URL that the updater builds, so this has to change
// together with kUser.
const std::string kFeedPath = "/ics/board-tester/ja_JP/holidays.ics";

// One VEVENT of a feed. The member start holds the property name, its parameters and the colon,
// and the date follows it directly, so a case can replace it with "DTSTART:" and give a date with
// a time.
struct Event {
    std::string date; // YYYYMMDD
    std::string summary;
    std::string categories = "HOLIDAY";
    std::string start = "DTSTART;VALUE=DATE:";
};

// An empty stamp, prodId or method leaves the whole property line out instead of writing it
// without a value; the cases with a missing property are made that way. An empty event list still
// gives a complete calendar.
std::string Feed(const std::vector<Event>& events, const std::string& stamp = "20070401",
                 const std::string& prodId = ts::Utf8(kProdId), const std::string& method = "PUBLISH")
{
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    if (!prodId.empty()) {
        text += "PRODID:" + prodId + "\r\n";
    }
    if (!method.empty()) {
        text += "METHOD:" + method + "\r\n";
    }
    if (!stamp.empty()) {
        text += "X-DTSTAMP:" + stamp + "\r\n";
    }
    for (const Event& e : events) {
        text += "BEGIN:VEVENT\r\nCATEGORIES:" + e.categories + "\r\nSUMMARY:" + e.summary + "\r\n" + e.start + e.date +
                "\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// The default date is the same for every body, so two different feeds look unchanged to a client
// that compares Last-Modified. An empty string sends no such header.
HttpAnswer FeedAnswer(const std::string& body, const std::string& lastModified = "Tue, 15 Nov 2005 08:12:31 GMT")
{
    HttpAnswer answer = HttpAnswer::Ok(body);
    if (!lastModified.empty()) {
        answer.headers.push_back({"Last-Modified", lastModified});
    }
    // Makes the route demand Basic credentials, on which the count of authorised requests and the
    // redirect cases rest.
    answer.requireBasic = kUser + ":" + kPassword;
    return answer;
}

// Minutes, seconds and milliseconds stay zero. The day of the week is not worked out from the
// date, so the schedule test can combine one fixed date with any weekday.
SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour = 0, WORD dayOfWeek = 0)
{
    SYSTEMTIME t = {};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wDayOfWeek = dayOfWeek;
    return t;
}

// year -> "month/day=name,..." as the holiday file holds it, in file order.
std::vector<std::pair<std::wstring, std::wstring>> FileYears(const std::wstring& path, std::wstring* latest)
{
    std::vector<std::pair<std::wstring, std::wstring>> years;
    CXmlDoc doc;
    // A file that is absent or cannot be parsed gives an empty list and leaves latest untouched,
    // so comparing with a non-empty list also proves that the file is well-formed XML.
    if (doc.LoadFile(path) != S_OK) {
        return years;
    }
    fw::ComPtr<IXMLDOMElement> root;
    EXPECT_EQ(doc.Root(root), S_OK);
    if (latest != nullptr) {
        SelectXmlText(root.Get(), L"./latestData", *latest);
    }
    fw::ComPtr<IXMLDOMNodeList> list;
    // Takes the direct children in document order and merges nothing: two year elements with the
    // same number give two entries, which the merge test needs.
    EXPECT_EQ(SelectXmlNodes(root.Get(), L"./year", list), S_OK);
    long count = 0;
    list->get_length(&count);
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> year;
        list->get_item(i, year.Put());
        fw::ComPtr<IXMLDOMElement> yearElement;
        year.As(kIidXmlDomElement, yearElement);
        std::wstring num;
        GetXmlAttribute(yearElement.Get(), L"num", num);
        std::wstring days;
        fw::ComPtr<IXMLDOMNodeList> dayList;
        // Flattens the days of all months into one list; the month number is then fetched from
        // each day's parent.
        EXPECT_EQ(SelectXmlNodes(year.Get(), L"./month/day", dayList), S_OK);
        long dayCount = 0;
        dayList->get_length(&dayCount);
        for (long d = 0; d < dayCount; ++d) {
            fw::ComPtr<IXMLDOMNode> day;
            dayList->get_item(d, day.Put());
            fw::ComPtr<IXMLDOMNode> month;
            day->get_parentNode(month.Put());
            fw::ComPtr<IXMLDOMElement> dayElement;
            fw::ComPtr<IXMLDOMElement> monthElement;
            day.As(kIidXmlDomElement, dayElement);
            month.As(kIidXmlDomElement, monthElement);
            std::wstring m;
            std::wstring dn;
            std::wstring name;
            GetXmlAttribute(monthElement.Get(), L"num", m);
            GetXmlAttribute(dayElement.Get(), L"num", dn);
            EXPECT_EQ(GetXmlNodeText(day.Get(), name), S_OK);
            // For kFeedA the string grows from "1/1=New Year A" to "1/1=New Year A,2/11=Foundation
            // A".
            days += (days.empty() ? L"" : L",") + m + L"/" + dn + L"=" + name;
        }
        years.push_back({num, days});
    }
    return years;
}

// Gives each test its own server, registry keys, data folder and trace file, with settings that
// point at the server's first host. The order of the members matters, since they are built from
// top to bottom and destroyed in reverse.
class HolidayUpdaterTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Ok());
        // Has to come before GetModuleDataFolder, or the Calendar folder would be looked up under
        // the real application-data folder.
        testhooks::SetAppDataFolder(m_appData.Path());
        m_calendarFolder = GetModuleDataFolder(true, L"Calendar");
        ASSERT_FALSE(m_calendarFolder.empty());
        m_traced.emplace(m_traceFile);
        // Settings and state both go below the scratch key in HKEY_CURRENT_USER, which can be
        // written without administrator rights and keeps the machine's own settings out of the
        // test.
        m_registry.serviceRoot = HKEY_CURRENT_USER;
        m_registry.serviceKey = m_reg.Path() + L"\\Service";
        m_registry.stateRoot = HKEY_CURRENT_USER;
        m_registry.stateKey = m_reg.Path() + L"\\State";
        // Comes last because it needs both the service key set above and the port of the running
        // server.
        Configure(m_server.HostName(0) + L":" + std::to_wstring(m_server.Port(0)));
    }
    // The folder override is set through a free function and not owned by a member, so without
    // this reset it would carry over into later tests.
    void TearDown() override
    {
        m_traced.reset();
        testhooks::SetAppDataFolder(L"");
    }
    // Writes all four values each time, so calling it again also restores a value that an earlier
    // case changed or deleted.
    void Configure(const std::wstring& host)
    {
        SetRegString(HKEY_CURRENT_USER, m_registry.serviceKey, L"Host", host);
        SetRegString(HKEY_CURRENT_USER, m_registry.serviceKey, L"UserName", ts::Wide(kUser));
        SetRegString(HKEY_CURRENT_USER, m_registry.serviceKey, L"Password", ts::Wide(kPassword));
        SetRegString(HKEY_CURRENT_USER, m_registry.serviceKey, L"ProdId", kProdId);
    }
    std::wstring HolidayFile() const { return m_calendarFolder + L"\\holiday_jpn.xml"; }
    std::wstring TempFile() const { return m_calendarFolder + L"\\hctemp.dat"; }
    // Reads the registry directly instead of asking the updater, so tests can tell what was
    // persisted from what is held in memory. A value that is not exactly one SYSTEMTIME long
    // counts as absent.
    bool StoredLastModified(SYSTEMTIME& t) const
    {
        DWORD size = sizeof(t);
        return GetRegBinary(HKEY_CURRENT_USER, m_registry.stateKey, L"LastModified", &t, size) && size == sizeof(t);
    }
    std::string TraceText() const { return ts::ReadFileOr(m_traceFile); }

    // Stands first so that COM is initialised before the other members are built and released only
    // after they are gone.
    fw::ScopedCoInit m_com;
    ts::TempDir m_appData;
    ts::TempDir m_scratch;
    ts::RegScratch m_reg;
    // Built from m_scratch, so it must be declared after it.
    std::wstring m_traceFile = m_scratch / L"trace.txt";
    // Optional because tracing starts only in SetUp and ends in TearDown, not with the
    // construction and destruction of the fixture.
    std::optional<ts::TraceToFile> m_traced;
    HolidayRegistry m_registry;
    std::wstring m_calendarFolder;
    LoopbackHttpServer m_server;
    // Passed by address to each download; no test here sets it.
    StopFlag m_stop{false};
};

// Both feeds name 1 January 2007 but differently, so the holiday file shows which of them was
// parsed.
const std::vector<Event> kFeedA = {{"20070101", "New Year A"}, {"20070211", "Foundation A"}};
const std::vector<Event> kFeedB = {{"20070101", "New Year B"}};

// Downloads three times with the same Last-Modified: first with nothing stored, then with
// skipping, then without it.
TEST_F(HolidayUpdaterTest, UnchangedLastModifiedWithSkippingReadsNoBody)
{
    CHolidayUpdater updater(m_registry);
    // The year 0xFFFF stands for "no date known", here because the state key is still empty.
    EXPECT_EQ(updater.LastModified().wYear, 0xFFFF);
    m_server.SetRoute(kFeedPath, FeedAnswer(Feed(kFeedA)));
    ASSERT_EQ(updater.Download(&m_stop, true), CHolidayUpdater::kDownloadNew);
    // The body passes through this file on its way into the table, and it must be gone once the
    // download is over.
    EXPECT_FALSE(ts::Exists(TempFile()));
    SYSTEMTIME stored = {};
    ASSERT_TRUE(StoredLastModified(stored));
    EXPECT_EQ(CompareSystemTimes(stored, Time(2005, 11, 15, 8)), 1); // 08:12:31
    EXPECT_EQ(stored.wYear, 2005);
    EXPECT_EQ(stored.wMinute, 12);
    EXPECT_EQ(CompareSystemTimes(updater.LastModified(), stored), 0);

    // Same date, another body: with skipping the body is not read, so neither the table nor the file that
    // a read would replace changes.
    ASSERT_TRUE(ts::WriteFileBytes(TempFile(), "left by an earlier run"));
    m_server.SetRoute(kFeedPath, FeedAnswer(Feed(kFeedB)));
    EXPECT_EQ(updater.Download(&m_stop, true), CHolidayUpdater::kDownloadNothingNew);
    EXPECT_EQ(ts::ReadFileOr(TempFile()), "left by an earlier run");
    // The skipped download did not discard the table of the first one, so there is still something
    // to write, and it holds the names of feed A.
    ASSERT_EQ(updater.WriteHolidayFile(HolidayFile()), CHolidayUpdater::kWriteDone);
    EXPECT_EQ(FileYears(HolidayFile(), nullptr),
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"2007", L"1/1=New Year A,2/11=Foundation A"}}));

    // Without skipping the same date is fetched and parsed again.
    ASSERT_TRUE(::DeleteFileW(HolidayFile().c_str()));
    // The holiday file had to be deleted first: it carries the stamp 20070401, and writing a feed
    // with the same stamp over it would give kWriteUpToDate.
    EXPECT_EQ(updater.Download(&m_stop, false), CHolidayUpdater::kDownloadNew);
    EXPECT_FALSE(ts::Exists(TempFile()));
    ASSERT_EQ(updater.WriteHolidayFile(HolidayFile()), CHolidayUpdater::kWriteDone);
    EXPECT_EQ(FileYears(HolidayFile(), nullptr),
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"2007", L"1/1=New Year B"}}));

    // Every request that got the feed carried the configured credentials.
    const std::string credentials = LoopbackHttpServer::BasicAuthorization(kUser + ":" + kPassword);
    // Counts only requests with the right header, since a client may first ask without one and be
    // challenged. Three downloads give three, so the skipped one also reached the server to learn
    // the date.
    int answered = 0;
    for (const auto& r : m_server.RequestsTo(kFeedPath)) {
        answered += r.Header("authorization") == credentials ? 1 : 0;
    }
    EXPECT_EQ(answered, 3);
}

// Without the header there is no date to compare, so even with skipping the second download is
// new, and the updater's date stays at the "not known" year.
TEST_F(HolidayUpdaterTest, FeedWithoutLastModifiedIsAlwaysFetched)
{
    CHolidayUpdater updater(m_registry);
    m_server.SetRoute(kFeedPath, FeedAnswer(Feed(kFeedA), ""));
    EXPECT_EQ(updater.Download(&m_stop, true), CHolidayUpdater::kDownloadNew);
    EXPECT_EQ(updater.Download(&m_stop, true), CHolidayUpdater::kDownloadNew);
    EXPECT_EQ(updater.LastModified().wYear, 0xFFFF);
}

// Starts from a file with 2006 once and 2007 twice. The feed's 2007 removes the first 2007 element
// as a whole, including 3 May, which the feed does not name. The feed's years are then appended,
// so the second 2007 element now stands before the new one.
TEST_F(HolidayUpdaterTest, MergeKeepsOtherYearsReplacesAndAddsTheFeedsYears)
{
    const std::string existing = "<holiday><latestData>20060315</latestData>"
                                 "<year num=\"2006\"><month num=\"1\"><day num=\"1\">Old 2006</day></month></year>"
                                 "<year num=\"2007\"><month num=\"1\"><day num=\"1\">Old 2007</day></month>"
                                 "<month num=\"5\"><day num=\"3\">Gone</day></month></year>"
                                 "<year num=\"2007\"><month num=\"2\"><day num=\"2\">Second 2007</day></month></year>"
                                 "</holiday>";
    ASSERT_TRUE(ts::WriteFileBytes(HolidayFile(), existing));
    // Given out of order: the table sorts years, months and days.
    m_server.SetRoute(
        kFeedPath,
        FeedAnswer(Feed(
            {{"20080101", "New 2008"}, {"20070211", "Feb 2007"}, {"20070101", "New 2007"}, {"20071123", "Nov 2007"}})));
    CHolidayUpdater updater(m_registry);
    ASSERT_EQ(updater.Download(&m_stop, false), CHolidayUpdater::kDownloadNew);
    ASSERT_EQ(updater.WriteHolidayFile(HolidayFile()), CHolidayUpdater::kWriteDone);
    std::wstring latest;
    EXPECT_EQ(FileYears(HolidayFile(), &latest), (std::vector<std::pair<std::wstring, std::wstring>>{
                                                     {L"2006", L"1/1=Old 2006"},
                                                     // Only the first year of a number is replaced.
                                                     {L"2007", L"2/2=Second 2007"},
                                                     {L"2007", L"1/1=New 2007,2/11=Feb 2007,11/23=Nov 2007"},
                                                     {L"2008", L"1/1=New 2008"},
                                                 }));
    // The older stamp 20060315 is replaced by the feed's, and the next write compares against this
    // value.
    EXPECT_EQ(latest, L"20070401");

    // The same stamp again leaves the file as it is.
    std::string written = ts::ReadFileOr(HolidayFile());
    // With skipping off, the download itself counts as new; it is the write that finds the stamp
    // 20070401 already in the file. Comparing the bytes shows that the file was not even rewritten
    // with equal content.
    ASSERT_EQ(updater.Download(&m_stop, false), CHolidayUpdater::kDownloadNew);
    EXPECT_EQ(updater.WriteHolidayFile(HolidayFile()), CHolidayUpdater::kWriteUpToDate);
    EXPECT_EQ(ts::ReadFileOr(HolidayFile()), written);
}

// A name with code points that XML cannot carry once made a holiday file that no parser read back.
TEST_F(HolidayUpdaterTest, NamesWithCodePointsXmlForbidsGiveAWellFormedFile)
{
    // EF BF BE and EF BF BF are U+FFFE and U+FFFF in UTF-8, and 01 and 1F are control characters.
    // They are dropped, not replaced, so the words close up. A hex escape runs on while hex digits
    // follow; here the "i" and the blanks end it.
    m_server.SetRoute(kFeedPath, FeedAnswer(Feed({{"20070101", "New\xEF\xBF\xBE Year\xEF\xBF\xBF"},
                                                  {"20070211", "Found\x01ing\x1F Day"}})));
    CHolidayUpdater updater(m_registry);
    ASSERT_EQ(updater.Download(&m_stop, false), CHolidayUpdater::kDownloadNew);
    ASSERT_EQ(updater.WriteHolidayFile(HolidayFile()), CHolidayUpdater::kWriteDone);
    std::wstring latest;
    EXPECT_EQ(FileYears(HolidayFile(), &latest), (std::vector<std::pair<std::wstring, std::wstring>>{
                                                     {L"2007", L"1/1=New Year,2/11=Founding Day"},
                                                 }));
}

// A file that is missing, broken or has another root element contributes nothing: the year 1999
// under the foreign root is not carried over.
TEST_F(HolidayUpdaterTest, MissingOrForeignHolidayFileIsWrittenAnew)
{
    struct Case {
        const char* name;
        const char* content; // null: no file
    } cases[] = {{"no file", nullptr}, {"not XML", "<holiday"}, {"another root", "<plan><year num=\"1999\"/></plan>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(HolidayFile().c_str());
        if (c.content != nullptr) {
            ASSERT_TRUE(ts::WriteFileBytes(HolidayFile(), c.content));
        }
        m_server.SetRoute(kFeedPath, FeedAnswer(Feed(kFeedB)));
        // A new updater for each case starts without a table. The date stored by the case before
        // does not matter, because skipping is off.
        CHolidayUpdater updater(m_registry);
        ASSERT_EQ(updater.Download(&m_stop, false), CHolidayUpdater::kDownloadNew);
        ASSERT_EQ(updater.WriteHolidayFile(HolidayFile()), CHolidayUpdater::kWriteDone);
        std::wstring latest;
        EXPECT_EQ(FileYears(HolidayFile(), &latest),
                  (std::vector<std::pair<std::wstring, std::wstring>>{{L"2007", L"1/1=New Year B"}}));
        EXPECT_EQ(latest, L"20070401");
        // The table went with the write.
        EXPECT_EQ(updater.WriteHolidayFile(HolidayFile()), CHolidayUpdater::kWriteUpToDate);
    }
}

// Each refused feed must leave four things as they were: no temporary file, the date in memory,
// the date in the registry and no holiday file.
TEST_F(HolidayUpdaterTest, InvalidFeedFailsAndKeepsLastModified)
{
    const SYSTEMTIME earlier = Time(2001, 2, 3, 4);
    // The first six bodies are a good feed with one property changed or left out. The next three
    // are complete calendars without a usable holiday: none at all, one whose category is not
    // exactly HOLIDAY, and one that starts at a time of day. The last two are not complete
    // calendars.
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"another publisher", Feed(kFeedA, "20070401", "-//Someone Else//Feed//EN")},
        {"publisher in other case", Feed(kFeedA, "20070401", "-//test works//holiday test feed 2//en")},
        {"no X-DTSTAMP", Feed(kFeedA, "")},
        {"X-DTSTAMP not a date", Feed(kFeedA, "2007")},
        {"not published", Feed(kFeedA, "20070401", ts::Utf8(kProdId), "REQUEST")},
        {"no METHOD", Feed(kFeedA, "20070401", ts::Utf8(kProdId), "")},
        {"no holiday at all", Feed({})},
        {"holiday among other categories", Feed({{"20070101", "New Year", "HOLIDAY,OTHER"}})},
        {"start with a time, not a date", Feed({{"20070101T000000", "New Year", "HOLIDAY", "DTSTART:"}})},
        {"no END:VCALENDAR", "BEGIN:VCALENDAR\r\nPRODID:" + ts::Utf8(kProdId) + "\r\n"},
        {"not a calendar", "<html>maintenance</html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the updater is made, so that it starts from this date. It differs from
        // the 2005 date that the server sends, so taking over the header of a refused feed would
        // show below.
        ASSERT_EQ(SetRegBinary(HKEY_CURRENT_USER, m_registry.stateKey, L"LastModified", &earlier, sizeof(earlier)), 0);
        CHolidayUpdater updater(m_registry);
        m_server.SetRoute(kFeedPath, FeedAnswer(c.body));
        EXPECT_EQ(updater.Download(&m_stop, false), CHolidayUpdater::kDownloadFailed);
        EXPECT_FALSE(ts::Exists(TempFile()));
        EXPECT_EQ(CompareSystemTimes(updater.LastModified(), earlier), 0);
        SYSTEMTIME stored = {};
        ASSERT_TRUE(StoredLastModified(stored));
        EXPECT_EQ(CompareSystemTimes(stored, earlier), 0);
        // With no table from the failed download there is nothing to write, which is reported as
        // up to date and not as a failure.
        EXPECT_EQ(updater.WriteHolidayFile(HolidayFile()), CHolidayUpdater::kWriteUpToDate);
        EXPECT_FALSE(ts::Exists(HolidayFile()));
    }
    EXPECT_NE(TraceText().find("feed refused"), std::string::npos);
}

// Host 0 of the server is the configured one and host 1 stands for a foreign one. The first case
// fails because the foreign host demands credentials it must not get; the second succeeds because
// its target is open.
TEST_F(HolidayUpdaterTest, CredentialsGoOnlyToTheConfiguredHostAndNeverToTheTrace)
{
    struct Case {
        const char* name;
        std::function<void(LoopbackHttpServer&)> routes;
        int result;
    } cases[] = {
        {"redirected, then challenged by the other host",
         [](LoopbackHttpServer& s) {
             s.SetRoute(kFeedPath, HttpAnswer::Redirect(s.Url(1, "/elsewhere.ics")));
             s.SetRoute("/elsewhere.ics", FeedAnswer(Feed(kFeedA)));
         },
         CHolidayUpdater::kDownloadFailed},
        {"challenged, then redirected to the other host",
         [](LoopbackHttpServer& s) {
             // Demanding credentials here makes the client send them before it is redirected, so
             // the case shows whether it carries them along to the next host.
             HttpAnswer moved = HttpAnswer::Redirect(s.Url(1, "/open.ics"));
             moved.requireBasic = kUser + ":" + kPassword;
             s.SetRoute(kFeedPath, moved);
             s.SetRoute("/open.ics", HttpAnswer::Ok(Feed(kFeedA)));
         },
         CHolidayUpdater::kDownloadNew},
    };
    const std::string credentials = LoopbackHttpServer::BasicAuthorization(kUser + ":" + kPassword);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own for each case, so Requests() holds only that case's requests; the
        // settings then have to be pointed at its port.
        LoopbackHttpServer server;
        ASSERT_TRUE(server.Ok());
        c.routes(server);
        Configure(server.HostName(0) + L":" + std::to_wstring(server.Port(0)));
        CHolidayUpdater updater(m_registry);
        EXPECT_EQ(updater.Download(&m_stop, false), c.result);
        // Shows that the configured host was really asked; otherwise the loop below could pass
        // without having seen a request.
        ASSERT_FALSE(server.RequestsTo(kFeedPath).empty());
        for (const auto& r : server.Requests()) {
            if (r.host == 1) {
                EXPECT_EQ(r.Header("authorization"), "") << r.target;
            }
        }
    }
    std::string trace = TraceText();
    // The searches below would succeed on an empty trace as well, so there has to be some text
    // first.
    EXPECT_FALSE(trace.empty());
    EXPECT_EQ(trace.find(kPassword), std::string::npos);
    // Skips the six characters of "Basic ", so the encoded credentials are found even if they were
    // traced without the scheme name.
    EXPECT_EQ(trace.find(credentials.substr(6)), std::string::npos);
}

// Each case spoils one setting. A host may not bring a user part or a path, and a user name may
// not contain a slash, which would add a segment to the URL's path.
TEST_F(HolidayUpdaterTest, UnusableSettingsFetchNothing)
{
    struct Case {
        const wchar_t* name;  // the value changed
        const wchar_t* value; // null: deleted
    } cases[] = {
        {L"Host", nullptr},    {L"Host", L"user@127.0.0.1"}, {L"Host", L"127.0.0.1/other"}, {L"UserName", nullptr},
        {L"UserName", L"a/b"}, {L"Password", nullptr},       {L"ProdId", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ts::Utf8(c.name));
        Configure(m_server.HostName(0) + L":" + std::to_wstring(m_server.Port(0)));
        if (c.value == nullptr) {
            DeleteRegValue(HKEY_CURRENT_USER, m_registry.serviceKey, c.name);
        } else {
            SetRegString(HKEY_CURRENT_USER, m_registry.serviceKey, c.name, c.value);
        }
        // The feed is served all the same, so a request sent by mistake would be recorded and not
        // just fail to connect.
        m_server.SetRoute(kFeedPath, FeedAnswer(Feed(kFeedA)));
        CHolidayUpdater updater(m_registry);
        EXPECT_EQ(updater.Download(&m_stop, false), CHolidayUpdater::kDownloadFailed);
        // The server is shared by all cases, so this also covers the ones before.
        EXPECT_TRUE(m_server.Requests().empty());
    }
    std::string trace = TraceText();
    EXPECT_NE(trace.find("holiday service not configured"), std::string::npos);
    EXPECT_EQ(trace.find(kPassword), std::string::npos);
}

// The service settings stay good here, so the failures can only come from the missing folder.
TEST_F(HolidayUpdaterTest, NoCalendarFolderFetchesAndWritesNothing)
{
    // A file where the application-data folder belongs: no data folder can be made, and no path may be
    // joined to the empty result (it would name the root of the current drive).
    const std::wstring blocked = m_scratch / L"appdata-is-a-file";
    ASSERT_TRUE(ts::WriteFileBytes(blocked, "not a folder"));
    testhooks::SetAppDataFolder(blocked);
    // Checks the precondition: if a folder could still be made, the rest of the test would prove
    // nothing.
    ASSERT_TRUE(GetModuleDataFolder(true, L"Calendar").empty());
    ::DeleteFileW(L"\\hctemp.dat");
    m_server.SetRoute(kFeedPath, FeedAnswer(Feed(kFeedA)));
    CHolidayUpdater updater(m_registry);
    EXPECT_EQ(updater.Download(&m_stop, false), CHolidayUpdater::kDownloadFailed);
    // Looks in both places where a bare file name could end up: the root of the current drive and
    // the working directory.
    EXPECT_FALSE(ts::Exists(L"\\hctemp.dat"));
    EXPECT_FALSE(ts::Exists(L"hctemp.dat"));
    // There is no table either, which alone would give kWriteUpToDate; the empty path is reported
    // as a failure instead.
    EXPECT_EQ(updater.WriteHolidayFile(L""), CHolidayUpdater::kWriteFailed);
    EXPECT_NE(TraceText().find("no Calendar data folder"), std::string::npos);
}

// Without an Https value the scheme is http. The port is part of the Host value and passes
// unchanged into the URL.
TEST(HolidayService, UrlTakesTheConfiguredSchemeHostAndUser)
{
    ts::RegScratch reg;
    SetRegString(HKEY_CURRENT_USER, reg.Path(), L"Host", L"feeds.test:8443");
    SetRegString(HKEY_CURRENT_USER, reg.Path(), L"UserName", L"someone");
    SetRegString(HKEY_CURRENT_USER, reg.Path(), L"Password", L"pw");
    SetRegString(HKEY_CURRENT_USER, reg.Path(), L"ProdId", L"-//X//Y//EN");
    HolidayService service;
    ASSERT_TRUE(service.Read(HKEY_CURRENT_USER, reg.Path()));
    EXPECT_EQ(service.Url(), L"http://feeds.test:8443/ics/someone/ja_JP/holidays.ics");
    SetRegDword(HKEY_CURRENT_USER, reg.Path(), L"Https", 1);
    // Read again because the Https value was added after the first call.
    ASSERT_TRUE(service.Read(HKEY_CURRENT_USER, reg.Path()));
    EXPECT_EQ(service.Url(), L"https://feeds.test:8443/ics/someone/ja_JP/holidays.ics");
}

// The cases fit a comparison of year and month taken separately, not of elapsed time. With the
// stamp 20061201 the file is stale on 1 December 2007, but not on 2 January 2008, because January
// comes before December. A file without a holiday root is not stale, whereas a holiday root
// without a usable date is.
TEST(HolidayFile, IsHolidayFileStale)
{
    fw::ScopedCoInit com;
    ts::TempDir dir;
    const std::wstring path = dir / L"holiday_jpn.xml";
    struct Case {
        const char* content; // null: no file
        SYSTEMTIME now;
        bool stale;
    } cases[] = {
        {nullptr, Time(2007, 12, 1), false},
        {"<holiday", Time(2007, 12, 1), false},
        {"<plan><latestData>20061201</latestData></plan>", Time(2007, 12, 1), false},
        {"<holiday/>", Time(2007, 12, 1), true},
        {"<holiday><latestData>not a date</latestData></holiday>", Time(2007, 12, 1), true},
        // Stamped in December of the previous year: not in January, but in December.
        {"<holiday><latestData>20061201</latestData></holiday>", Time(2007, 1, 15), false},
        {"<holiday><latestData>20061201</latestData></holiday>", Time(2007, 11, 30), false},
        {"<holiday><latestData>20061201</latestData></holiday>", Time(2007, 12, 1), true},
        {"<holiday><latestData>20061201</latestData></holiday>", Time(2008, 1, 2), false},
        {"<holiday><latestData>20070401</latestData></holiday>", Time(2007, 12, 31), false},
        {"<holiday><latestData>20070401T120000Z</latestData></holiday>", Time(2008, 4, 1), true},
        {"<holiday><latestData>20070401</latestData></holiday>", Time(2008, 3, 31), false},
    };
    for (const Case& c : cases) {
        // The cases have no names, so the content and the month identify a failing one.
        SCOPED_TRACE(std::string(c.content ? c.content : "(none)") + " on " + std::to_string(c.now.wYear) + "-" +
                     std::to_string(c.now.wMonth));
        ::DeleteFileW(path.c_str());
        if (c.content != nullptr) {
            ASSERT_TRUE(ts::WriteFileBytes(path, c.content));
        }
        EXPECT_EQ(IsHolidayFileStale(path, c.now), c.stale);
    }
    EXPECT_FALSE(IsHolidayFileStale(L"", Time(2007, 12, 1)));
}

// The weekday and hour of the stored initial run set the weekly slot. In the first case Wednesday
// 9:00 is too early, 10:00 is due, 11:00 is not due again, and after checks on other days
// Wednesday 10:00 is due once more.
TEST(HolidayUpdater, IsUpdateDueOncePerWeekFromTheInitialRun)
{
    struct Check {
        WORD dayOfWeek;
        WORD hour;
        bool due;
    };
    struct Case {
        const char* name;
        // Counted as in SYSTEMTIME, from 0 for Sunday to 6 for Saturday.
        WORD initialDay;
        WORD initialHour;
        // The order matters: what a check returns depends on the checks before it.
        std::vector<Check> checks;
    } cases[] = {
        {"Wednesday 10:00",
         3,
         10,
         {{3, 9, false}, {3, 10, true}, {3, 11, false}, {4, 10, false}, {2, 23, false}, {3, 10, true}, {3, 23, false}}},
        {"checks that miss the hour still fire later that day", 3, 10, {{3, 14, true}, {3, 15, false}}},
        // With hour 0 every check on the day is at or after it; the latch must still clear for next week.
        {"Sunday midnight", 0, 0, {{0, 0, true}, {0, 5, false}, {1, 0, false}, {6, 23, false}, {0, 0, true}}},
        {"Saturday 23:00", 6, 23, {{6, 22, false}, {6, 23, true}, {0, 0, false}, {6, 23, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::RegScratch reg;
        HolidayRegistry registry;
        registry.serviceRoot = HKEY_CURRENT_USER;
        registry.serviceKey = reg.Path() + L"\\Service";
        registry.stateRoot = HKEY_CURRENT_USER;
        registry.stateKey = reg.Path() + L"\\State";
        // The date is the same in all cases and only wDayOfWeek and wHour vary, so the slot has to
        // come from these two fields. The checks below likewise keep one date.
        SYSTEMTIME initial = Time(2006, 5, 3, c.initialHour, c.initialDay);
        ASSERT_EQ(SetRegBinary(HKEY_CURRENT_USER, registry.stateKey, L"InitialRun", &initial, sizeof(initial)), 0);
        // One updater serves all checks of a case, because it has to remember that the current
        // week's update was already reported.
        CHolidayUpdater updater(registry);
        for (size_t i = 0; i < c.checks.size(); ++i) {
            const Check& check = c.checks[i];
            EXPECT_EQ(updater.IsUpdateDue(Time(2007, 1, 1, check.hour, check.dayOfWeek)), check.due) << "check " << i;
        }
    }
}

TEST(HolidayUpdater, ImplausibleStoredTimesAreReplaced)
{
    ts::RegScratch reg;
    HolidayRegistry registry;
    // Only the state half of the registry locations is filled in, as this test downloads nothing.
    registry.stateRoot = HKEY_CURRENT_USER;
    registry.stateKey = reg.Path();
    // The hour 25 makes this an invalid time, whereas the next one is well formed but lies far in
    // the future.
    SYSTEMTIME bad = Time(2006, 5, 3, 25, 3);
    SYSTEMTIME future = Time(9000, 1, 1);
    ASSERT_EQ(SetRegBinary(HKEY_CURRENT_USER, reg.Path(), L"InitialRun", &bad, sizeof(bad)), 0);
    ASSERT_EQ(SetRegBinary(HKEY_CURRENT_USER, reg.Path(), L"LastModified", &future, sizeof(future)), 0);
    CHolidayUpdater updater(registry);
    EXPECT_EQ(updater.LastModified().wYear, 0xFFFF);
    EXPECT_LE(updater.InitialRun().wHour, 23);
    // Rules out the stored year 2006. The bound expects a machine clock set to 2020 or later.
    EXPECT_GE(updater.InitialRun().wYear, 2020);
    SYSTEMTIME stored = {};
    DWORD size = sizeof(stored);
    // The replacement must also be stored, or the next updater would meet the same bad value and
    // pick another slot.
    ASSERT_TRUE(GetRegBinary(HKEY_CURRENT_USER, reg.Path(), L"InitialRun", &stored, size));
    EXPECT_EQ(CompareSystemTimes(stored, updater.InitialRun()), 0);
}

// Besides -1, 0 and 1 there is the result 2 for times that cannot be compared, such as month 13 or
// the "not known" year 0xFFFF. A caller that tests for a result above zero would take 2 for
// "later".
TEST(HolidayUpdater, CompareSystemTimes)
{
    struct Case {
        SYSTEMTIME a;
        SYSTEMTIME b;
        int result;
    } cases[] = {
        {Time(2007, 1, 1, 5), Time(2007, 1, 1, 5), 0}, {Time(2007, 1, 1, 6), Time(2007, 1, 1, 5), 1},
        {Time(2006, 12, 31), Time(2007, 1, 1), -1},    {Time(2007, 13, 1), Time(2007, 1, 1), 2},
        {Time(2007, 1, 1), Time(0xFFFF, 0, 0), 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareSystemTimes(c.a, c.b), c.result) << c.a.wYear << "-" << c.a.wMonth;
    }
}

} // namespace
