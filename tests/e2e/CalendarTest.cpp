// The staged board serving the calendar pages: the movie script sends the four calendar commands, the
// loopback server (in this process) serves the holiday feed behind basic authentication, and the test reads
// the call log and the files the board wrote.
#include "tests/support/E2eFixture.h"

#include "tests/support/LoopbackHttpServer.h"
#include "base/RegistryUtil.h"
#include "base/XmlDoc.h"
#include "modules/calendar/HolidayUpdater.h"

#include <algorithm>

using ts::HttpAnswer;

namespace {

constexpr DWORD kReplyBoundMs = 60000;
const std::string kUser = "e2e-holidays";
const std::string kPassword = "c4l-E2e#pw";
const std::string kFeedPath = "/ics/e2e-holidays/ja_JP/holidays.ics";
const std::wstring kProdId = L"-//Daytide E2E//Holidays//EN";

std::string Feed()
{
    return "BEGIN:VCALENDAR\r\nPRODID:" + ts::Utf8(kProdId) +
           "\r\nMETHOD:PUBLISH\r\nX-DTSTAMP:20070401\r\nBEGIN:VEVENT\r\nCATEGORIES:HOLIDAY\r\n"
           "SUMMARY:Founding Day\r\nDTSTART;VALUE=DATE:20070211\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::wstring Command(const std::wstring& target, const std::wstring& xml)
{
    return L"fscommand\t" + target + L"\t" + xml;
}

std::vector<std::wstring> Texts(const std::wstring& path, const std::wstring& xpath)
{
    fw::ScopedCoInit com;
    CXmlDoc doc;
    if (doc.Create(kXmlFromOutside) != S_OK || doc.LoadFile(path) != S_OK) {
        return {L"<unreadable>"};
    }
    fw::ComPtr<IXMLDOMNodeList> nodes;
    long count = 0;
    if (SelectXmlNodes(doc.Get(), xpath, nodes) != S_OK || FAILED(nodes->get_length(&count))) {
        return {};
    }
    std::vector<std::wstring> texts;
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> node;
        std::wstring text;
        if (nodes->get_item(i, node.Put()) == S_OK && SUCCEEDED(GetXmlNodeText(node.Get(), text))) {
            texts.push_back(text);
        }
    }
    return texts;
}

class CalendarE2eTest : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        ASSERT_TRUE(m_server.Ok());
        ClearRegistry();
        ASSERT_TRUE(ts::MakeDirs(ts::UserModulesDir()));
        ASSERT_TRUE(ts::WriteFileBytes(User(L"data.xml"), "<conf_data><locale>gbr</locale></conf_data>"));
    }
    void TearDown() override
    {
        E2eTest::TearDown();
        ClearRegistry();
    }
    static void ClearRegistry()
    {
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kHolidayServiceKey);
        ::RegDeleteKeyW(HKEY_CURRENT_USER, kHolidayStateKey);
    }
    // The holiday service of this prefix: the test's loopback server, with basic authentication.
    void ConfigureHolidayService()
    {
        ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, kHolidayServiceKey, L"Host",
                                 m_server.HostName(0) + L":" + std::to_wstring(m_server.Port(0))));
        ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, kHolidayServiceKey, L"UserName", ts::Wide(kUser)));
        ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, kHolidayServiceKey, L"Password", ts::Wide(kPassword)));
        ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, kHolidayServiceKey, L"ProdId", kProdId));
        HttpAnswer answer = HttpAnswer::Ok(Feed());
        answer.headers.push_back({"Last-Modified", "Sun, 01 Apr 2007 00:00:00 GMT"});
        answer.requireBasic = kUser + ":" + kPassword;
        m_server.SetRoute(kFeedPath, answer);
    }
    static std::wstring User(const std::wstring& relative) { return ts::UserModulesDir() + L"\\" + relative; }
    static std::wstring Holidays() { return User(L"Calendar\\holiday_jpn.xml"); }
    // The board runs in the scratch folder; the forecast lands in the user's Calendar folder all the same.
    static std::wstring Forecast() { return User(L"Calendar\\forecast.xml"); }

    static std::vector<std::wstring> CalendarCommands()
    {
        return {
            Command(L"_root.plan", L"<arg><msg>updatePlan</msg><year>2007</year><month>2</month><day>11</day>"
                                   L"<plan>Visit &amp; dinner</plan></arg>"),
            Command(L"_root.memo", L"<arg><msg>updateMemo</msg><data>first note</data><data>&lt;second&gt;</data>"
                                   L"</arg>"),
            // Holidays are kept for one locale: a request for another waits for the next holiday result.
            Command(L"_root.elsewhere", L"<arg><msg>updateHoliday</msg><locale>gbr</locale></arg>"),
            Command(L"_root.holiday", L"<arg><msg>updateHoliday</msg><locale>JPN</locale></arg>"),
            Command(L"_root.weather", L"<arg><msg>updateForecast</msg></arg>"),
        };
    }
    static std::vector<MovieReply> Sorted(std::vector<MovieReply> replies)
    {
        std::sort(replies.begin(), replies.end(),
                  [](const MovieReply& a, const MovieReply& b) { return a.target + a.label < b.target + b.label; });
        return replies;
    }

    ts::LoopbackHttpServer m_server;
};

} // namespace

TEST_F(CalendarE2eTest, TheFourCommandsWriteTheirFilesAndTheHolidayFeedIsDownloaded)
{
    ConfigureHolidayService();
    RunMovie(CalendarCommands(), 5, kReplyBoundMs);
    // Plan and memo are answered at once, holiday and forecast when their work is done: the order of the
    // last two is not fixed. The board shows British texts: the movie's request for the holiday locale is
    // served whatever the board's language.
    const std::vector<MovieReply> expected = {{L"_root.elsewhere", L"holidayUpdated", L"success"},
                                              {L"_root.holiday", L"holidayUpdated", L"success"},
                                              {L"_root.memo", L"memoUpdated", L""},
                                              {L"_root.plan", L"planUpdated", L""},
                                              {L"_root.weather", L"forecastUpdated", L"success"}};
    EXPECT_EQ(expected, Sorted(MovieReplies()));

    EXPECT_EQ(std::vector<std::wstring>{L"Visit & dinner"},
              Texts(User(L"Calendar\\plan_2007.xml"), L"/plan/month[@num='2']/day[@num='11']"));
    EXPECT_EQ((std::vector<std::wstring>{L"first note", L"<second>"}), Texts(User(L"Calendar\\memo.xml"), L"/*/data"));
    EXPECT_EQ(6u, Texts(Forecast(), L"/forecast/weather").size());

    // One download, logged in (the challenge before it is answered with the credentials); the holiday file
    // holds the feed's day.
    const std::string login = ts::LoopbackHttpServer::BasicAuthorization(kUser + ":" + kPassword);
    auto requests = m_server.RequestsTo(kFeedPath);
    EXPECT_EQ(1, std::count_if(requests.begin(), requests.end(),
                               [&](const ts::HttpRequestRecord& r) { return r.Header("authorization") == login; }));
    std::string holidays = ts::ReadFileOr(Holidays(), "<missing>");
    EXPECT_NE(std::string::npos, holidays.find("Founding Day")) << holidays;
}

TEST_F(CalendarE2eTest, OfflineTheHolidayRequestIsANetworkErrorAndNothingIsFetched)
{
    ConfigureHolidayService();
    m_extraEnv = {L"DAYTIDE_PLATFORM_FAKE=" + ts::PlatformFakeDll(),
                  L"PLATFORM_FAKE_SCRIPT=" + (m_dir / L"platform.txt")};
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"platform.txt", "connected 0\n"));
    RunMovie(CalendarCommands(), 5, kReplyBoundMs);
    // Every waiting caller hears of it. The forecast is a sample made on this machine: it needs no network.
    const std::vector<MovieReply> expected = {{L"_root.elsewhere", L"holidayUpdated", L"networkError"},
                                              {L"_root.holiday", L"holidayUpdated", L"networkError"},
                                              {L"_root.memo", L"memoUpdated", L""},
                                              {L"_root.plan", L"planUpdated", L""},
                                              {L"_root.weather", L"forecastUpdated", L"success"}};
    EXPECT_EQ(expected, Sorted(MovieReplies()));
    EXPECT_TRUE(m_server.RequestsTo(kFeedPath).empty());
    EXPECT_FALSE(ts::Exists(Holidays()));
}
