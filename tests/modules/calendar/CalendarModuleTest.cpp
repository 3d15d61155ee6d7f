/*
 * Drives CCalendarModule the way its host would and checks the replies, the posted messages and
 * the files it leaves. Plan and memo requests are answered within the call. Forecast and holiday
 * requests finish with a common message to a window, and a test has to wait for it and pass its
 * lParam to OnForecastUpdated or OnHolidayDownloaded before the waiting targets get their reply.
 * The holiday feed comes from a loopback server that the module finds through scratch registry
 * keys. In these tests the holiday codes are 0 for a merged file, 1 for a failed or refused
 * download, 2 for offline and 3 for an unchanged feed.
 */
#include <gtest/gtest.h>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TraceReader.h"
#include "base/CommonMessage.h"
#include "base/Connection.h"
#include "base/DataFolders.h"
#include "base/RegistryUtil.h"
#include "base/UILanguage.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/Trace.h"
#include "modules/calendar/CalendarModule.h"
#include "modules/http/FetchGuard.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using ts::HttpAnswer;

// An upper limit and not a delay: the waits end as soon as their condition holds.
constexpr DWORD kBoundMs = 15000;
const std::string kUser = "module-tester";
const std::string kPassword = "mT-4#pw9";
// Repeats kUser, because the module asks for a path with the user name from the registry in it. If
// the two differ, the request misses the route.
const std::string kFeedPath = "/ics/module-tester/ja_JP/holidays.ics";
const std::wstring kProdId = L"-//Module Test//Holidays//EN";

// One holiday event in a calendar whose PRODID equals the ProdId value SetUp writes to the
// registry.
std::string Feed()
{
    return "BEGIN:VCALENDAR\r\nPRODID:" + ts::Utf8(kProdId) +
           "\r\nMETHOD:PUBLISH\r\nX-DTSTAMP:20070401\r\nBEGIN:VEVENT\r\nCATEGORIES:HOLIDAY\r\n"
           "SUMMARY:New Year\r\nDTSTART;VALUE=DATE:20070101\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Gives the same body and the same Last-Modified at every call, so a second download meets an
// unchanged feed. The answer is given only to a request with the user name and password from the
// registry.
HttpAnswer FeedAnswer()
{
    HttpAnswer answer = HttpAnswer::Ok(Feed());
    answer.headers.push_back({"Last-Modified", "Tue, 15 Nov 2005 08:12:31 GMT"});
    answer.requireBasic = kUser + ":" + kPassword;
    return answer;
}

// Holds a request's argument element together with the document it belongs to, so that one node
// can be passed to several module calls.
class Args {
public:
    explicit Args(const std::wstring& xml)
    {
        EXPECT_EQ(m_doc.LoadXml(xml), S_OK);
        fw::ComPtr<IXMLDOMElement> root;
        EXPECT_EQ(m_doc.Root(root), S_OK);
        root.As(kIidXmlDomNode, m_node);
    }
    IXMLDOMNode* Node() const { return m_node.Get(); }

private:
    CXmlDoc m_doc;
    fw::ComPtr<IXMLDOMNode> m_node;
};

// Has the signature of InternetGetConnectedState and reports no connection. Tests install it
// through the connected state hook.
BOOL WINAPI Offline(LPDWORD flags, DWORD)
{
    *flags = 0;
    return FALSE;
}

class CalendarModuleTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Ok());
        testhooks::SetAppDataFolder(m_appData.Path());
        m_folder = GetModuleDataFolder(true, L"Calendar");
        ASSERT_FALSE(m_folder.empty());
        // Both keys lie in a scratch path under the current user, which can be written without
        // elevation and keeps the real settings out of the test.
        m_registry.serviceRoot = HKEY_CURRENT_USER;
        m_registry.serviceKey = m_reg.Path() + L"\\Service";
        m_registry.stateRoot = HKEY_CURRENT_USER;
        m_registry.stateKey = m_reg.Path() + L"\\State";
        // Name and port are read from the running server, so this value cannot be a constant. The
        // registry values have to be complete before a test builds its module.
        SetRegString(HKEY_CURRENT_USER, m_registry.serviceKey, L"Host",
                     m_server.HostName(0) + L":" + std::to_wstring(m_server.Port(0)));
        SetRegString(HKEY_CURRENT_USER, m_registry.serviceKey, L"UserName", ts::Wide(kUser));
        SetRegString(HKEY_CURRENT_USER, m_registry.serviceKey, L"Password", ts::Wide(kPassword));
        SetRegString(HKEY_CURRENT_USER, m_registry.serviceKey, L"ProdId", kProdId);
        m_language = GetUILanguage();
        // GetUILanguage returns a reference, so this assignment changes the language for the whole
        // process. The old value is kept for TearDown.
        GetUILanguage() = 0;
    }
    void TearDown() override
    {
        // Language and hooks outlive the fixture; left as they are, an Offline source set by one
        // test would reach the next.
        GetUILanguage() = m_language;
        testhooks::SetConnectedStateSource(nullptr);
        testhooks::SetAppDataFolder(L"");
    }
    // Waits for the n-th common message with `code` and hands back its lParam.
    bool WaitForPosted(WPARAM code, size_t n, LPARAM& lParam)
    {
        return ts::WaitUntil(
            [&] {
                // Counts from the start of the recording, not from the last wait. A test that
                // waits for a second download therefore passes 2. The lParam is written only when
                // the n-th message is found.
                size_t seen = 0;
                for (const auto& m : m_recorder.Messages()) {
                    if (m.first == code && ++seen == n) {
                        lParam = m.second;
                        return true;
                    }
                }
                return false;
            },
            kBoundMs);
    }
    // Counts without waiting, so the number means something only once the messages of interest are
    // known to have arrived.
    size_t Posted(WPARAM code) const
    {
        size_t n = 0;
        for (const auto& m : m_recorder.Messages()) {
            n += m.first == code ? 1 : 0;
        }
        return n;
    }
    std::vector<std::wstring> Replies() const
    {
        std::vector<std::wstring> replies;
        for (const auto& c : m_host.calls) {
            // An empty answer leaves a blank at the end, so a saved memo reads as _root.memo
            // memoUpdated followed by a space. The expected strings below contain that blank.
            replies.push_back(c.target + L" " + c.label + L" " + c.xml);
        }
        return replies;
    }

    fw::ScopedCoInit m_com;
    ts::TempDir m_appData;
    ts::RegScratch m_reg;
    HolidayRegistry m_registry;
    std::wstring m_folder;
    ts::LoopbackHttpServer m_server;
    ts::CommonMessageRecorder m_recorder;
    // Tests build the module as a local variable on top of these members, so it is destroyed
    // before the host, the server and the recorder's window it works with.
    ts::RecordingHost m_host;
    int m_language = 0;
};

// A plan that was not saved is answered as a failure; one that was, or that changed nothing, as before.
TEST_F(CalendarModuleTest, PlanAndMemoAreAnsweredAtOnceWithWhatHappened)
{
    // The file stops before its closing tags, so the 2009 case below meets a year that cannot be
    // loaded.
    ASSERT_TRUE(ts::WriteFileBytes(m_folder + L"\\plan_2009.xml", "<plan><month num=\"1\">"));
    CCalendarModule module(m_host, m_registry);
    auto plan = [](const std::wstring& year, const std::wstring& month, const std::wstring& day,
                   const std::wstring& text) {
        return L"<arg><msg>updatePlan</msg><year>" + year + L"</year><month>" + month + L"</month><day>" + day +
               L"</day><plan>" + text + L"</plan></arg>";
    };
    struct Case {
        const char* name;
        std::wstring args;
        const wchar_t* answer;
    } cases[] = {
        {"saved", plan(L"2006", L"3", L"5", L"x"), L""},
        {"nothing to change", plan(L"2006", L"3", L"6", L""), L""},
        {"letters in the year", plan(L"20a6", L"3", L"5", L"x"), L"networkError"},
        {"a 300-digit year", plan(std::wstring(300, L'2'), L"3", L"5", L"x"), L"networkError"},
        {"a year file that does not load", plan(L"2009", L"1", L"2", L"x"), L"networkError"},
        {"a day the month does not have", plan(L"2006", L"2", L"30", L"x"), L"networkError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the comparison also proves there was exactly one reply. No
        // message is pumped between the call and the check, so the reply must come from within
        // UpdatePlan.
        m_host.calls.clear();
        Args args(c.args);
        module.UpdatePlan(L"_root.cal", args.Node());
        EXPECT_EQ(Replies(), std::vector<std::wstring>{std::wstring(L"_root.cal planUpdated ") + c.answer});
    }
    m_host.calls.clear();
    Args memo(L"<arg><msg>updateMemo</msg><data>m</data></arg>");
    module.UpdateMemo(L"_root.memo", memo.Node());
    EXPECT_EQ(Replies(), std::vector<std::wstring>{L"_root.memo memoUpdated "});
    EXPECT_TRUE(ts::Exists(m_folder + L"\\plan_2006.xml"));
    EXPECT_TRUE(ts::Exists(m_folder + L"\\memo.xml"));
    // The refused request must leave the damaged file as it was, byte for byte.
    EXPECT_EQ(ts::ReadFileOr(m_folder + L"\\plan_2009.xml"), "<plan><month num=\"1\">");
}

TEST_F(CalendarModuleTest, ForecastTwiceFromOneTargetGetsOneReply)
{
    // The test runs in an empty current directory, so that a forecast written by a relative path
    // would show up as a Calendar folder in it.
    ts::TempDir work;
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(work.Path().c_str()));
    CCalendarModule module(m_host, m_registry);
    Args args(L"<arg><msg>updateForecast</msg></arg>");
    // Both requests are accepted and each leads to its own message, which is why the wait below
    // asks for the second one.
    EXPECT_EQ(module.UpdateForecast(L"_root.w", args.Node(), m_recorder.Window()), 1);
    EXPECT_EQ(module.UpdateForecast(L"_root.w", args.Node(), m_recorder.Window()), 1);
    LPARAM lParam = -1;
    ASSERT_TRUE(WaitForPosted(WP_FORECAST_UPDATED, 2, lParam));
    EXPECT_EQ(lParam, 0);
    EXPECT_TRUE(ts::Exists(m_folder + L"\\forecast.xml"));
    EXPECT_FALSE(ts::Exists(work / L"Calendar")) << "written below the current directory";
    // The first message answers the target and clears it from the waiting list; the second finds
    // nobody left. Asking twice from one target therefore gives one reply.
    module.OnForecastUpdated(0);
    module.OnForecastUpdated(0);
    EXPECT_EQ(Replies(), std::vector<std::wstring>{L"_root.w forecastUpdated success"});
    ::SetCurrentDirectoryW(previous);
}

TEST_F(CalendarModuleTest, HolidayDownloadAnswersEveryWaitingTarget)
{
    m_server.SetRoute(kFeedPath, FeedAnswer());
    CCalendarModule module(m_host, m_registry);
    Args jpn(L"<arg><msg>updateHoliday</msg><locale>JPN</locale></arg>");
    // Three requests from two targets share one download: one message is posted, and _root.a is
    // answered once although it asked twice. The locale is sent in capitals and still matches.
    module.UpdateHoliday(L"_root.a", jpn.Node(), m_recorder.Window());
    module.UpdateHoliday(L"_root.b", jpn.Node(), m_recorder.Window());
    module.UpdateHoliday(L"_root.a", jpn.Node(), m_recorder.Window());
    LPARAM lParam = -1;
    ASSERT_TRUE(WaitForPosted(WP_HOLIDAY_DOWNLOADED, 1, lParam));
    EXPECT_EQ(lParam, 0);
    module.OnHolidayDownloaded(lParam);
    // Handling the message also ends the worker, so the module is ready for another download.
    EXPECT_FALSE(module.WorkerRunning());
    EXPECT_EQ(Replies(),
              (std::vector<std::wstring>{L"_root.a holidayUpdated success", L"_root.b holidayUpdated success"}));
    EXPECT_NE(ts::ReadFileOr(m_folder + L"\\holiday_jpn.xml").find("New Year"), std::string::npos);
    EXPECT_EQ(Posted(WP_HOLIDAY_DOWNLOADED), 1u);

    // An automatic download that finds the feed unchanged also answers a target that asked meanwhile, and
    // with success: the file is as current as the feed.
    m_host.calls.clear();
    HttpAnswer held = FeedAnswer();
    // Holding the answer keeps the worker inside its download, so the request of _root.c is sure
    // to arrive while it runs. Without the hold the outcome would depend on timing.
    held.hold = true;
    m_server.SetRoute(kFeedPath, held);
    module.StartHolidayUpdate(m_recorder.Window(), 0);
    ASSERT_TRUE(module.WorkerRunning());
    module.UpdateHoliday(L"_root.c", jpn.Node(), m_recorder.Window());
    m_server.ReleaseHeld();
    // The second message since the test began, because the recorder still holds the one from the
    // first download.
    ASSERT_TRUE(WaitForPosted(WP_HOLIDAY_DOWNLOADED, 2, lParam));
    EXPECT_EQ(lParam, 3);
    module.OnHolidayDownloaded(lParam);
    EXPECT_EQ(Replies(), std::vector<std::wstring>{L"_root.c holidayUpdated success"});
}

// Answers messages sent from a second thread, each within a bound, while the test thread pumps: a probe of
// whether the user-interface thread is free.
class UiProbe {
public:
    // The window is created here, on the test's thread, and must exist before the probe thread
    // starts. Messages sent to it from the other thread are answered only when this thread pumps,
    // which is what the probe measures.
    explicit UiProbe(DWORD boundMs) : m_bound(boundMs)
    {
        m_window = ::CreateWindowExW(0, L"STATIC", L"probe", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        // Started in the body and not in the initialiser list, because the lambda reads the
        // atomics declared after m_thread and they have to be initialised first.
        m_thread = std::thread([this] {
            while (!m_stop) {
                DWORD_PTR result = 0;
                // WM_NULL has no effect of its own, so the call measures nothing but the time
                // until this window's thread handles a message. It returns zero when the bound
                // runs out, which counts as a miss.
                if (::SendMessageTimeoutW(m_window, WM_NULL, 0, 0, SMTO_NORMAL, m_bound, &result)) {
                    ++m_answered;
                } else {
                    ++m_missed;
                }
                ::Sleep(20);
            }
            // Tells Stop that no further send will follow, so it can leave its message loop and
            // join.
            m_ended = true;
        });
    }
    ~UiProbe() { Stop(); }
    // Has to run on the thread that created the window, as only that one may destroy it. Joining
    // without pumping would leave a pending send unanswered until its bound ran out and add a
    // false miss. A second call, as the destructor makes after an explicit Stop, finds the thread
    // joined and the window gone and does nothing more.
    void Stop()
    {
        m_stop = true;
        // The thread may be waiting in a send: keep answering until it has ended.
        ts::PumpUntil([&] { return m_ended.load(); }, 10000);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_window) {
            ::DestroyWindow(m_window);
            m_window = nullptr;
        }
    }
    int Answered() const { return m_answered; }
    int Missed() const { return m_missed; }

private:
    DWORD m_bound;
    HWND m_window = nullptr;
    std::thread m_thread;
    // Atomic because the flags and counters are written by one thread and read by the other.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    std::atomic<int> m_answered{0};
    std::atomic<int> m_missed{0};
};

// A feed of thousands of years over a holiday file of the same years: the merge once held the user-interface
// thread for minutes. Now the user-interface thread answers throughout, and the file is merged as before.
TEST_F(CalendarModuleTest, ALargeHolidayMergeLeavesTheUserInterfaceFree)
{
    // The feed covers the years 1000 to 6999. They all have four digits, so that the year followed
    // by 0101 is a valid eight-digit date.
    constexpr int kYears = 6000;
    constexpr int kFirst = 1000;
    std::string feed =
        "BEGIN:VCALENDAR\r\nPRODID:" + ts::Utf8(kProdId) + "\r\nMETHOD:PUBLISH\r\nX-DTSTAMP:20070401\r\n";
    // Year 500 is the one the feed does not mention; its text lets the check below tell a year
    // that was kept from one that was replaced.
    std::string file = "<holiday><latestData>20060101</latestData><year num=\"500\"><month num=\"1\"><day num=\"1\">"
                       "kept</day></month></year>";
    for (int y = kFirst; y < kFirst + kYears; ++y) {
        const std::string year = std::to_string(y);
        feed += "BEGIN:VEVENT\r\nCATEGORIES:HOLIDAY\r\nSUMMARY:new " + year + "\r\nDTSTART;VALUE=DATE:" + year +
                "0101\r\nEND:VEVENT\r\n";
        file += "<year num=\"" + year + "\"><month num=\"1\"><day num=\"1\">old</day></month></year>";
    }
    feed += "END:VCALENDAR\r\n";
    file += "</holiday>";
    ASSERT_TRUE(ts::WriteFileBytes(m_folder + L"\\holiday_jpn.xml", file));
    HttpAnswer answer = HttpAnswer::Ok(feed);
    answer.requireBasic = kUser + ":" + kPassword;
    m_server.SetRoute(kFeedPath, answer);

    CCalendarModule module(m_host, m_registry);
    // Declared after the module, so the probe is gone before the module is destroyed. A miss means
    // the thread was busy for two seconds on end.
    UiProbe probe(2000);
    Args jpn(L"<arg><msg>updateHoliday</msg><locale>jpn</locale></arg>");
    module.UpdateHoliday(L"_root.h", jpn.Node(), m_recorder.Window());
    // Pumps while it waits, because this thread stands in for the user interface and has to answer
    // the probe. The WaitForPosted that follows just fetches the lParam of the message counted
    // here.
    ASSERT_TRUE(ts::PumpUntil([&] { return Posted(WP_HOLIDAY_DOWNLOADED) == 1; }, 180000));
    LPARAM lParam = -1;
    ASSERT_TRUE(WaitForPosted(WP_HOLIDAY_DOWNLOADED, 1, lParam));
    // Runs on the probed thread with the probe still active, so a merge done in this call would
    // show up as a miss as well.
    module.OnHolidayDownloaded(lParam);
    // Makes sure the probe got at least one answer; otherwise finding no misses would prove
    // nothing.
    ASSERT_TRUE(ts::PumpUntil([&] { return probe.Answered() > 0; }, 10000));
    probe.Stop();
    EXPECT_EQ(probe.Missed(), 0) << probe.Answered() << " probes answered";
    EXPECT_EQ(Replies(), std::vector<std::wstring>{L"_root.h holidayUpdated success"});

    // The year the feed does not hold stays first; every other is replaced by the feed's, in the feed's order.
    CXmlDoc doc;
    ASSERT_EQ(doc.LoadFile(m_folder + L"\\holiday_jpn.xml"), S_OK);
    fw::ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(doc.Root(root), S_OK);
    std::wstring latest;
    EXPECT_TRUE(SelectXmlText(root.Get(), L"./latestData", latest));
    EXPECT_EQ(latest, L"20070401");
    std::vector<std::wstring> years;
    std::wstring wrong;
    for (const auto& child : XmlElementChildren(root.Get())) {
        // The root also holds latestData, which is not a year.
        if (GetXmlNodeName(child.Get()) != L"year") {
            continue;
        }
        fw::ComPtr<IXMLDOMElement> element;
        std::wstring num;
        std::wstring text;
        ASSERT_TRUE(SUCCEEDED(child->QueryInterface(kIidXmlDomElement, element.PutVoid())));
        GetXmlAttribute(element.Get(), L"num", num);
        ASSERT_TRUE(SUCCEEDED(GetXmlNodeText(child.Get(), text)));
        // While the list is empty the year is the first one, 500, with its old text. After that,
        // year 1000 must read new 1000, and so on.
        const std::wstring expected = years.empty() ? L"kept" : L"new " + num;
        // Only the first mismatch is noted, so a failure prints one line and not thousands.
        if (text != expected && wrong.empty()) {
            wrong = num + L": " + text;
        }
        years.push_back(num);
    }
    // 6000 years from the feed and the one that was kept make 6001. It is an ASSERT because the
    // lines below index into the list.
    ASSERT_EQ(years.size(), size_t(kYears + 1));
    EXPECT_EQ(years.front(), L"500");
    EXPECT_EQ(years[1], std::to_wstring(kFirst));
    EXPECT_EQ(years.back(), std::to_wstring(kFirst + kYears - 1));
    EXPECT_TRUE(wrong.empty()) << ts::Utf8(wrong);
}

TEST_F(CalendarModuleTest, HolidayRequestsThatDownloadNothing)
{
    CCalendarModule module(m_host, m_registry);
    Args other(L"<arg><msg>updateHoliday</msg><locale>usa</locale></arg>");
    Args none(L"<arg><msg>updateHoliday</msg></arg>");
    Args jpn(L"<arg><msg>updateHoliday</msg><locale>jpn</locale></arg>");
    // Another locale or none starts nothing and answers nothing yet.
    module.UpdateHoliday(L"_root.x", other.Node(), m_recorder.Window());
    module.UpdateHoliday(L"_root.y", none.Node(), m_recorder.Window());
    EXPECT_FALSE(module.WorkerRunning());
    EXPECT_TRUE(m_host.calls.empty());

    // Offline: a network error to every waiting target, without a request.
    testhooks::SetConnectedStateSource(Offline);
    module.UpdateHoliday(L"_root.z", jpn.Node(), m_recorder.Window());
    LPARAM lParam = -1;
    ASSERT_TRUE(WaitForPosted(WP_HOLIDAY_DOWNLOADED, 1, lParam));
    // Being offline is reported through the same message as a finished download, so the reply
    // still waits for OnHolidayDownloaded.
    EXPECT_EQ(lParam, 2);
    module.OnHolidayDownloaded(lParam);
    // The replies come in the order in which the targets asked.
    EXPECT_EQ(Replies(),
              (std::vector<std::wstring>{L"_root.x holidayUpdated networkError", L"_root.y holidayUpdated networkError",
                                         L"_root.z holidayUpdated networkError"}));
    // Shows that the connection state is checked before anything is sent.
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_FALSE(ts::Exists(m_folder + L"\\holiday_jpn.xml"));
}

TEST_F(CalendarModuleTest, AStoppedWorkerPostsNothing)
{
    HttpAnswer held = FeedAnswer();
    // The server never answers while the worker runs, so the worker can end only by being stopped.
    held.hold = true;
    m_server.SetRoute(kFeedPath, held);
    CCalendarModule module(m_host, m_registry);
    module.StartHolidayUpdate(m_recorder.Window(), 1);
    ASSERT_TRUE(module.WorkerRunning());
    // Waits until the request has reached the server. The stop below then meets a worker in the
    // middle of its download and not one that has yet to begin.
    ASSERT_TRUE(ts::WaitUntil([&] { return !m_server.RequestsTo(kFeedPath).empty(); }, kBoundMs));
    // Offline now: the reply is a network error, and handling it stops the automatic download.
    testhooks::SetConnectedStateSource(Offline);
    Args jpn(L"<arg><msg>updateHoliday</msg><locale>jpn</locale></arg>");
    // A download is already running, yet this request is answered with the offline code at once
    // and not left to wait for it.
    module.UpdateHoliday(L"_root.a", jpn.Node(), m_recorder.Window());
    LPARAM lParam = -1;
    ASSERT_TRUE(WaitForPosted(WP_HOLIDAY_DOWNLOADED, 1, lParam));
    EXPECT_EQ(lParam, 2);
    module.OnHolidayDownloaded(lParam);
    EXPECT_FALSE(module.WorkerRunning());
    // Released only after the worker has been stopped, so the stop cannot have relied on the
    // answer arriving.
    m_server.ReleaseHeld();
    // The worker has ended (the stop waits for it); whatever it posted comes before this sentinel.
    ASSERT_TRUE(::PostMessageW(m_recorder.Window(), g_commonMessage, WP_FORECAST_UPDATED, 7));
    // Posted messages reach a window in the order they were posted. Once the sentinel is recorded,
    // a late holiday message would be recorded too, and the count below can be trusted to be
    // final.
    ASSERT_TRUE(WaitForPosted(WP_FORECAST_UPDATED, 1, lParam));
    EXPECT_EQ(Posted(WP_HOLIDAY_DOWNLOADED), 1u);
    EXPECT_EQ(Replies(), std::vector<std::wstring>{L"_root.a holidayUpdated networkError"});
}

TEST_F(CalendarModuleTest, CompletionCodesThisModuleDidNotPostAreIgnored)
{
    HttpAnswer held = FeedAnswer();
    // Keeps the download outstanding while the foreign codes are tried; a quick answer would make
    // one of them genuine.
    held.hold = true;
    m_server.SetRoute(kFeedPath, held);
    CCalendarModule module(m_host, m_registry);
    Args jpn(L"<arg><msg>updateHoliday</msg><locale>jpn</locale></arg>");
    module.UpdateHoliday(L"_root.a", jpn.Node(), m_recorder.Window());
    ASSERT_TRUE(module.WorkerRunning());
    // What any process can post to the window: every holiday code while the download is outstanding, and a
    // forecast answer nobody asked for. None stops the download or answers the movie.
    for (LPARAM code : {0, 1, 2, 3}) {
        // Codes 0 to 3 are the values the other tests receive from the module itself, so the value
        // alone must not be enough to be believed.
        module.OnHolidayDownloaded(code);
    }
    module.OnForecastUpdated(0);
    // The download must survive the foreign codes and the target must still be waiting, so that
    // the genuine message can answer it below.
    EXPECT_TRUE(module.WorkerRunning());
    EXPECT_TRUE(m_host.calls.empty());

    m_server.ReleaseHeld();
    LPARAM lParam = -1;
    ASSERT_TRUE(WaitForPosted(WP_HOLIDAY_DOWNLOADED, 1, lParam));
    EXPECT_EQ(lParam, 0);
    module.OnHolidayDownloaded(lParam);
    // A copy of the code after the answer is handled finds nothing outstanding.
    module.OnHolidayDownloaded(lParam);
    // One reply, although the same code was handled twice.
    EXPECT_EQ(Replies(), std::vector<std::wstring>{L"_root.a holidayUpdated success"});
    EXPECT_NE(ts::ReadFileOr(m_folder + L"\\holiday_jpn.xml").find("New Year"), std::string::npos);
}

TEST_F(CalendarModuleTest, ARefusedFeedIsANetworkErrorAndKeepsTheFile)
{
    // The server answers normally and the credentials are checked, so the failure comes from the
    // content: this calendar has neither a PRODID nor an event.
    HttpAnswer bad = HttpAnswer::Ok("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    bad.requireBasic = kUser + ":" + kPassword;
    m_server.SetRoute(kFeedPath, bad);
    ASSERT_TRUE(
        ts::WriteFileBytes(m_folder + L"\\holiday_jpn.xml", "<holiday><latestData>20060101</latestData></holiday>"));
    CCalendarModule module(m_host, m_registry);
    Args jpn(L"<arg><msg>updateHoliday</msg><locale>jpn</locale></arg>");
    module.UpdateHoliday(L"_root.a", jpn.Node(), m_recorder.Window());
    LPARAM lParam = -1;
    ASSERT_TRUE(WaitForPosted(WP_HOLIDAY_DOWNLOADED, 1, lParam));
    EXPECT_EQ(lParam, 1);
    module.OnHolidayDownloaded(lParam);
    EXPECT_EQ(Replies(), std::vector<std::wstring>{L"_root.a holidayUpdated networkError"});
    // Compared byte for byte, so that even a rewrite with the same content would fail.
    EXPECT_EQ(ts::ReadFileOr(m_folder + L"\\holiday_jpn.xml"), "<holiday><latestData>20060101</latestData></holiday>");
}

// Holidays are shown when two files agree: the Modules folder's data.xml has to list the calendar
// as a sub module, and the calendar's own data.xml has to say true. The sub module's name matches
// in any case, as CALENDAR shows, but the display value True does not count as true.
TEST_F(CalendarModuleTest, HolidayDisplaySettingAndAutomaticStart)
{
    const std::wstring modules = GetModuleDataFolder(true);
    struct Case {
        const char* name;
        // The files of the previous case are deleted first, so null really means that the module
        // finds none.
        const char* modulesData; // null: no file
        const char* calendarData;
        bool display;
    } cases[] = {
        {"no settings", nullptr, nullptr, false},
        {"calendar not a sub module", "<conf_data><modules><sub>Photo</sub></modules></conf_data>",
         "<conf_data><setting><holiday><display>true</display></holiday></setting></conf_data>", false},
        {"shown", "<conf_data><modules><sub>Photo</sub><sub>CALENDAR</sub></modules></conf_data>",
         "<conf_data><setting><holiday><display>true</display></holiday></setting></conf_data>", true},
        {"display in other case", "<conf_data><modules><sub>calendar</sub></modules></conf_data>",
         "<conf_data><setting><holiday><display>True</display></holiday></setting></conf_data>", false},
        {"no calendar settings", "<conf_data><modules><sub>calendar</sub></modules></conf_data>", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW((modules + L"\\data.xml").c_str());
        ::DeleteFileW((m_folder + L"\\data.xml").c_str());
        if (c.modulesData != nullptr) {
            ASSERT_TRUE(ts::WriteFileBytes(modules + L"\\data.xml", c.modulesData));
        }
        if (c.calendarData != nullptr) {
            ASSERT_TRUE(ts::WriteFileBytes(m_folder + L"\\data.xml", c.calendarData));
        }
        // Built after the files are written, because the settings are read during construction; no
        // LoadSettings call follows here.
        CCalendarModule module(m_host, m_registry);
        EXPECT_EQ(module.HolidayDisplay(), c.display);
        // A stale file wants a download only while holidays are shown; a missing file never.
        EXPECT_EQ(module.CheckHolidayFile(), 0);
        // A holiday file without a latestData element counts as stale.
        ASSERT_TRUE(ts::WriteFileBytes(m_folder + L"\\holiday_jpn.xml", "<holiday/>"));
        EXPECT_EQ(module.CheckHolidayFile(), c.display ? 1 : 0);
        ::DeleteFileW((m_folder + L"\\holiday_jpn.xml").c_str());
    }
}

// A settings document above the bound for data files is damaged: refused by its size (and said so), it leaves the
// settings in force; one of just the bound's size is read.
TEST_F(CalendarModuleTest, ASettingsDocumentAboveTheBoundLeavesTheSettingsInForce)
{
    ts::TempDir scratch;
    const std::wstring trace = scratch / L"trace.txt";
    ts::TraceToFile tracing(trace);
    const std::wstring modules = GetModuleDataFolder(true) + L"\\data.xml";
    const std::wstring calendar = m_folder + L"\\data.xml";
    const std::string shown = "<conf_data><modules><sub>Calendar</sub></modules></conf_data>";
    const std::string on = "<conf_data><setting><holiday><display>true</display></holiday></setting></conf_data>";
    const std::string off = "<conf_data><setting><holiday><display>false</display></holiday></setting></conf_data>";
    // The document padded with a comment to `size` bytes.
    const auto sized = [](std::string doc, size_t size) {
        const size_t end = doc.rfind("</conf_data>");
        doc.insert(end, "<!--" + std::string(size - doc.size() - 7, 'x') + "-->");
        return doc;
    };
    // One byte over, so that together with the case of exactly the bound both sides of the limit
    // are covered.
    const size_t above = size_t(kMaxDataFileBytes) + 1;
    struct Case {
        const char* name;
        std::string modulesData, calendarData;
        bool display;
        const std::wstring* refused;
    } cases[] = {
        {"the Modules folder's above the bound", sized(shown, above), off, true, &modules},
        {"the calendar's above the bound", shown, sized(off, above), true, &calendar},
        {"the calendar's at the bound", shown, sized(off, size_t(kMaxDataFileBytes)), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from small files that switch the display on. The files loaded afterwards would
        // switch it off, so a display that is still on proves they were not applied.
        ASSERT_TRUE(ts::WriteFileBytes(modules, shown));
        ASSERT_TRUE(ts::WriteFileBytes(calendar, on));
        CCalendarModule module(m_host, m_registry);
        ASSERT_TRUE(module.HolidayDisplay());
        ::DeleteFileW(trace.c_str());
        ASSERT_TRUE(ts::WriteFileBytes(modules, c.modulesData));
        ASSERT_TRUE(ts::WriteFileBytes(calendar, c.calendarData));
        // A refused file keeps the settings as a whole: in the first case the calendar's file is
        // small and says false, and even that is not taken over.
        module.LoadSettings();
        EXPECT_EQ(c.display, module.HolidayDisplay());
        std::vector<std::wstring> expected;
        if (c.refused) {
            expected.push_back(L"load of " + *c.refused + L" refused: the file has " + std::to_wstring(above) +
                               L" bytes, more than the " + std::to_wstring(kMaxDataFileBytes) +
                               L" a settings document may have");
        }
        // The refusal has to be traced once with both sizes. For the file at the bound the
        // expected list is empty, so nothing may be traced at all.
        EXPECT_EQ(expected, ts::TraceTexts(trace, L"xml"));
    }
    ::DeleteFileW(modules.c_str());
    ::DeleteFileW(calendar.c_str());
}

TEST_F(CalendarModuleTest, AServerThatFallsSilentOrSendsWithoutEndIsANetworkErrorAndTheNextRequestDownloads)
{
    // The guard's stall limit (a minute) made short; the body's cap (the reader's limit) made small.
    struct Bounds {
        // Set in a constructor and undone in the destructor, so a failing ASSERT that leaves the
        // test early cannot pass the short limits on to later tests. As the first local it is also
        // destroyed last, after the module.
        Bounds()
        {
            testhooks::SetFetchStallLimit(1500);
            testhooks::SetFetchBodyCap(4096);
        }
        ~Bounds()
        {
            testhooks::SetFetchStallLimit(0);
            testhooks::SetFetchBodyCap(0);
        }
    } bounds;
    ts::TempDir scratch;
    const std::wstring trace = scratch / L"trace.txt";
    ts::TraceToFile tracing(trace);
    // With a stall limit of 1500 ms the module gives up well within the 15 seconds that
    // WaitForPosted allows.
    HttpAnswer silent = FeedAnswer();
    silent.hold = true;
    // No length announced, far more than the cap sent (more than one read of the wrapper takes), and the rest
    // held: a body that does not end.
    HttpAnswer endless = FeedAnswer();
    endless.body = std::string(256 * 1024, 'x');
    // Without an announced length the size shows only while reading. The 128 KB sent before the
    // hold are 32 times the cap of 4096 bytes.
    endless.contentLength = false;
    endless.holdAfterBytes = 128 * 1024;
    struct Case {
        const char* name;
        HttpAnswer answer;
        const wchar_t* traced;
    } cases[] = {
        {"silent", silent, L"download failed before an answer: no answer and no byte for 1500 ms"},
        {"endless", endless, L"download failed while reading: the body has more than 4096 bytes"},
    };
    CCalendarModule module(m_host, m_registry);
    Args jpn(L"<arg><msg>updateHoliday</msg><locale>jpn</locale></arg>");
    // Runs on across both cases because the recorder is never cleared. Each case waits for two
    // messages, so they are numbers 1 and 2, then 3 and 4.
    size_t posted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_host.calls.clear();
        m_server.SetRoute(kFeedPath, c.answer);
        module.UpdateHoliday(L"_root.a", jpn.Node(), m_recorder.Window());
        LPARAM lParam = -1;
        ASSERT_TRUE(WaitForPosted(WP_HOLIDAY_DOWNLOADED, ++posted, lParam));
        // Both failures give the same code and the same reply to the movie; only the trace tells
        // them apart.
        EXPECT_EQ(lParam, 1);
        module.OnHolidayDownloaded(lParam);
        EXPECT_EQ(Replies(), std::vector<std::wstring>{L"_root.a holidayUpdated networkError"});
        EXPECT_FALSE(module.WorkerRunning());
        // The failed download must not leave its temporary file behind.
        EXPECT_FALSE(ts::Exists(m_folder + L"\\hctemp.dat"));
        const auto texts = ts::TraceTexts(trace, L"CHolidayUpdater");
        std::wstring all;
        for (const auto& text : texts) {
            all += text + L"\n";
        }
        // The trace file also grows across the cases, but the two texts differ, so each must be
        // found exactly once. A failure prints the collected trace.
        EXPECT_EQ(1, std::count(texts.begin(), texts.end(), c.traced)) << ts::Utf8(all);

        // The next request is served as usual.
        m_host.calls.clear();
        m_server.SetRoute(kFeedPath, FeedAnswer());
        // Uses the same module as the failure before it, which shows that the failure left nothing
        // behind that blocks a new download. The holiday file is deleted at the end of the round,
        // so the second round starts without one as the first did.
        module.UpdateHoliday(L"_root.b", jpn.Node(), m_recorder.Window());
        ASSERT_TRUE(WaitForPosted(WP_HOLIDAY_DOWNLOADED, ++posted, lParam));
        EXPECT_EQ(lParam, 0);
        module.OnHolidayDownloaded(lParam);
        EXPECT_EQ(Replies(), std::vector<std::wstring>{L"_root.b holidayUpdated success"});
        ::DeleteFileW((m_folder + L"\\holiday_jpn.xml").c_str());
    }
}

} // namespace
