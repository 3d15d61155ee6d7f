/*
 * Runs CModuleTimer against a clock held by hand, so that due times, the order of call-backs and
 * the interval of the window timer can be checked without waiting. The fixture feeds m_now to the
 * timer as its clock and collects in m_calls what the timer calls back. A test builds a request
 * from XML text, registers it for a target, moves m_now and then calls OnTimer itself, since no
 * message loop runs here. ParseTime is tested apart from that, as it needs nothing but a request
 * and a preset time.
 */
#include "core/ModuleTimer.h"
#include "base/XmlDoc.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

SYSTEMTIME Utc(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    SYSTEMTIME t = {};
    t.wYear = WORD(year);
    t.wMonth = WORD(month);
    t.wDay = WORD(day);
    t.wHour = WORD(hour);
    t.wMinute = WORD(minute);
    t.wSecond = WORD(second);
    t.wMilliseconds = WORD(ms);
    return t;
}

std::string Show(const SYSTEMTIME& t)
{
    char text[64];
    snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    return text;
}

struct Call {
    std::wstring target, name, xml;
};

class ModuleTimerTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_window);
        // The clock reads m_now anew at each query, so a test moves the time by assigning m_now
        // and need not set the clock again.
        m_timer.SetClock([this](SYSTEMTIME& utc) { utc = m_now; });
    }
    void TearDown() override { ::DestroyWindow(m_window); }

    // The argument element of a command document, as the bridge hands it over.
    fw::ComPtr<IXMLDOMNode> Request(const std::wstring& xml)
    {
        m_docs.emplace_back(new CXmlDoc);
        fw::ComPtr<IXMLDOMNode> first;
        EXPECT_EQ(S_OK, m_docs.back()->LoadXml(xml)) << ts::Utf8(xml);
        EXPECT_EQ(S_OK, m_docs.back()->Get()->get_firstChild(first.Put()));
        return first;
    }
    bool Register(const std::wstring& time, const std::wstring& target)
    {
        return m_timer.Register(Request(L"<arg><msg>registerModuleTimer</msg>" + time + L"</arg>").Get(), target);
    }
    // Finding out kills the timer, so it is set again at the same interval. Its period starts
    // over, which does no harm while the tests call OnTimer by hand.
    bool TimerRunning() const
    {
        // A second timer of the same id would replace it; killing tells whether one ran.
        if (!::KillTimer(m_window, CModuleTimer::kTimerId)) {
            return false;
        }
        ::SetTimer(m_window, CModuleTimer::kTimerId, m_timer.CurrentInterval(), nullptr);
        return true;
    }

    // Declared first and so destroyed last: the XML documents below are released while COM is
    // still initialised.
    fw::ScopedCoInit m_com;
    HWND m_window = nullptr;
    SYSTEMTIME m_now = Utc(2026, 3, 15, 10, 20, 30);
    std::vector<Call> m_calls;
    std::vector<std::unique_ptr<CXmlDoc>> m_docs;
    // The window is looked up when the timer asks for it, since m_window is still null while the
    // members are constructed and gets its value in SetUp.
    CModuleTimer m_timer{[this] { return m_window; },
                         [this](const std::wstring& target, const std::wstring& name, const std::wstring& xml) {
                             m_calls.push_back({target, name, xml});
                         }};
};

// An attribute out of its range leaves the preset's value in place. The day is judged against the
// resulting year and month: a named day that does not exist there gives way to the preset's (31
// April with preset 15 gives 15), and a preset day past the end is cut to the last one (31 March
// moved to April gives 30).
TEST_F(ModuleTimerTest, ParseTimeStoresWhatLiesInRangeAndAlwaysGivesARealDate)
{
    struct Case {
        const char* what;
        // Also the base of the year range: 2028 is accepted from 2026 and 2029 is not, while a
        // preset of 2028 accepts 2029.
        SYSTEMTIME preset;
        const wchar_t* time;
        // The overflow case uses 4294969323, which is 2^32 + 2027: cut to 32 bits it would pass as
        // the acceptable year 2027.
        SYSTEMTIME expected;
    } cases[] = {
        {"nothing named: the preset", Utc(2026, 3, 15, 10, 0), L"<time/>", Utc(2026, 3, 15, 10, 0)},
        {"all named", Utc(2026, 3, 15, 10, 0), L"<time year='2027' month='7' day='4' hour='23' minute='59'/>",
         Utc(2027, 7, 4, 23, 59)},
        {"hour only", Utc(2026, 3, 15, 10, 0), L"<time hour='6'/>", Utc(2026, 3, 15, 6, 0)},
        {"last year keeps this year", Utc(2026, 3, 15, 10, 0), L"<time year='2025'/>", Utc(2026, 3, 15, 10, 0)},
        {"this year", Utc(2026, 3, 15, 10, 0), L"<time year='2026'/>", Utc(2026, 3, 15, 10, 0)},
        {"the year after next", Utc(2026, 3, 15, 10, 0), L"<time year='2028'/>", Utc(2028, 3, 15, 10, 0)},
        {"three years on is refused", Utc(2026, 3, 15, 10, 0), L"<time year='2029'/>", Utc(2026, 3, 15, 10, 0)},
        {"month 0", Utc(2026, 3, 15, 10, 0), L"<time month='0'/>", Utc(2026, 3, 15, 10, 0)},
        {"month 13", Utc(2026, 3, 15, 10, 0), L"<time month='13' day='0'/>", Utc(2026, 3, 15, 10, 0)},
        {"31 April keeps the day", Utc(2026, 3, 15, 10, 0), L"<time month='4' day='31'/>", Utc(2026, 4, 15, 10, 0)},
        {"30 April", Utc(2026, 3, 15, 10, 0), L"<time month='4' day='30'/>", Utc(2026, 4, 30, 10, 0)},
        {"29 February of a leap year", Utc(2028, 1, 15, 10, 0), L"<time month='2' day='29'/>", Utc(2028, 2, 29, 10, 0)},
        {"29 February of a common year does not exist", Utc(2026, 1, 15, 10, 0), L"<time month='2' day='29'/>",
         Utc(2026, 2, 15, 10, 0)},
        {"29 February of a leap year named by its year", Utc(2026, 1, 15, 10, 0),
         L"<time year='2028' month='2' day='29'/>", Utc(2028, 2, 29, 10, 0)},
        {"today's 31st in a month of 30 days", Utc(2026, 3, 31, 10, 0), L"<time month='4'/>", Utc(2026, 4, 30, 10, 0)},
        {"today's 29 February in a common year", Utc(2028, 2, 29, 10, 0), L"<time year='2029'/>",
         Utc(2029, 2, 28, 10, 0)},
        {"hour 24 and minute 60", Utc(2026, 3, 15, 10, 0), L"<time hour='24' minute='60'/>", Utc(2026, 3, 15, 10, 0)},
        {"negative hour", Utc(2026, 3, 15, 10, 0), L"<time hour='-1' minute='-5'/>", Utc(2026, 3, 15, 10, 0)},
        {"leading digits count", Utc(2026, 3, 15, 10, 0), L"<time hour=' 7pm' minute='05x'/>", Utc(2026, 3, 15, 7, 5)},
        {"no digits give 0", Utc(2026, 3, 15, 10, 30), L"<time hour='noon' minute='' day='x'/>",
         Utc(2026, 3, 15, 0, 0)},
        {"an overflowing year is no year", Utc(2026, 3, 15, 10, 0), L"<time year='4294969323'/>",
         Utc(2026, 3, 15, 10, 0)},
    };
    for (const auto& c : cases) {
        SYSTEMTIME t = c.preset;
        fw::ComPtr<IXMLDOMNode> request =
            Request(std::wstring(L"<arg><msg>registerModuleTimer</msg>") + c.time + L"</arg>");
        ASSERT_TRUE(CModuleTimer::ParseTime(request.Get(), t)) << c.what;
        EXPECT_EQ(Show(c.expected), Show(t)) << c.what;
    }

    // No time element, a root of another name, and a time element one level too deep: each is
    // refused, and the preset must come back unchanged.
    for (const wchar_t* bad : {L"<arg><msg>registerModuleTimer</msg></arg>", L"<args><time hour='3'/></args>",
                               L"<arg><msg>registerModuleTimer</msg><when><time hour='3'/></when></arg>"}) {
        SYSTEMTIME t = Utc(2026, 3, 15, 10, 0);
        EXPECT_FALSE(CModuleTimer::ParseTime(Request(bad).Get(), t)) << ts::Utf8(bad);
        EXPECT_EQ(Show(Utc(2026, 3, 15, 10, 0)), Show(t));
    }
}

// Register calls back before it returns and stores nothing when the minute asked for is not in the
// future, yet it still reports success.
TEST_F(ModuleTimerTest, PastAndCurrentMinutesAreCalledBackAtOnceWithTheTimeNow)
{
    // 10:20:30: hour 10 alone means 10:00, already past.
    EXPECT_TRUE(Register(L"<time hour='10'/>", L"_root.a"));
    ASSERT_EQ(1u, m_calls.size());
    EXPECT_EQ(L"_root.a", m_calls[0].target);
    EXPECT_EQ(L"onModuleTimer", m_calls[0].name);
    // The time sent is the clock's 10:20, not the 10:00 that was asked for.
    EXPECT_EQ(L"<arg><time year=\"2026\" month=\"3\" day=\"15\" hour=\"10\" minute=\"20\" /></arg>", m_calls[0].xml);
    EXPECT_EQ(0u, m_timer.EntryCount());
    EXPECT_EQ(0u, m_timer.CurrentInterval());
    EXPECT_FALSE(TimerRunning());

    EXPECT_TRUE(Register(L"<time minute='20'/>", L"_root.a"));
    // The year 2025 is out of range and falls back to 2026, but 2 January 2026 is past as well.
    EXPECT_TRUE(Register(L"<time year='2025' month='1' day='2' hour='3' minute='4'/>", L"_root.b"));
    ASSERT_EQ(3u, m_calls.size());
    EXPECT_EQ(L"_root.b", m_calls[2].target);
    EXPECT_EQ(0u, m_timer.EntryCount());

    // A request without a time registers nothing.
    EXPECT_FALSE(m_timer.Register(Request(L"<arg><msg>registerModuleTimer</msg></arg>").Get(), L"_root.c"));
    EXPECT_EQ(3u, m_calls.size());
}

TEST_F(ModuleTimerTest, WindowTimerFollowsTheEarliestEntryWithinOneMinute)
{
    EXPECT_TRUE(Register(L"<time minute='30'/>", L"_root.a"));
    EXPECT_TRUE(m_calls.empty());
    // 10:30 is nine and a half minutes off, but the interval is capped at one minute.
    EXPECT_EQ(60000u, m_timer.CurrentInterval());
    EXPECT_TRUE(TimerRunning());

    // One minute, two targets; the same target again is refused.
    EXPECT_TRUE(Register(L"<time minute='30'/>", L"_root.b"));
    // Naming the hour changes nothing: both requests come to 10:30 on the same day, and the
    // resulting time is what is compared.
    EXPECT_FALSE(Register(L"<time hour='10' minute='30'/>", L"_root.a"));
    EXPECT_TRUE(Register(L"<time minute='30'/>", L"_root.A"));
    EXPECT_TRUE(Register(L"<time minute='25'/>", L"_root.c"));
    EXPECT_EQ(4u, m_timer.EntryCount());

    // The steps share the entries and so depend on their order. The interval is the time left to
    // the earliest entry, held between 1000 and 60000: at 10:24:01 the entry of 10:25 is 59
    // seconds away, and at 10:24:59.300 the remaining 700 ms still give 1000. With no entry left
    // it is 0.
    struct Step {
        SYSTEMTIME now;
        UINT interval;
        std::vector<std::wstring> called;
    } steps[] = {
        {Utc(2026, 3, 15, 10, 23, 0), 60000, {}},
        {Utc(2026, 3, 15, 10, 24, 1), 59000, {}},
        {Utc(2026, 3, 15, 10, 24, 55), 5000, {}},
        {Utc(2026, 3, 15, 10, 24, 59, 300), 1000, {}},
        {Utc(2026, 3, 15, 10, 25, 0, 200), 60000, {L"_root.c"}},
        {Utc(2026, 3, 15, 10, 29, 59, 999), 1000, {}},
        {Utc(2026, 3, 15, 10, 30, 0), 0, {L"_root.a", L"_root.b", L"_root.A"}},
    };
    for (const auto& s : steps) {
        m_calls.clear();
        m_now = s.now;
        m_timer.OnTimer();
        EXPECT_EQ(s.interval, m_timer.CurrentInterval()) << Show(s.now);
        ASSERT_EQ(s.called.size(), m_calls.size()) << Show(s.now);
        for (size_t i = 0; i < m_calls.size(); ++i) {
            EXPECT_EQ(s.called[i], m_calls[i].target) << Show(s.now);
            EXPECT_EQ(L"<arg><time year=\"2026\" month=\"3\" day=\"15\" hour=\"10\" minute=\"" +
                          std::to_wstring(s.now.wMinute) + L"\" /></arg>",
                      m_calls[i].xml);
        }
    }
    EXPECT_EQ(0u, m_timer.EntryCount());
    EXPECT_FALSE(TimerRunning());
}

TEST_F(ModuleTimerTest, LateTicksCallBackInTimeOrderAndAClearedTimerCallsNothing)
{
    // Registered out of order, so that the call order below shows sorting by time and not by
    // registration.
    EXPECT_TRUE(Register(L"<time hour='12'/>", L"_root.noon"));
    EXPECT_TRUE(Register(L"<time hour='11' minute='5'/>", L"_root.early"));
    EXPECT_TRUE(Register(L"<time day='16' hour='0'/>", L"_root.tomorrow"));
    EXPECT_EQ(60000u, m_timer.CurrentInterval());

    // The clock jumps: everything due is called in time order, one document of the time now for all.
    m_now = Utc(2026, 3, 15, 13, 2, 7);
    m_timer.OnTimer();
    ASSERT_EQ(2u, m_calls.size());
    EXPECT_EQ(L"_root.early", m_calls[0].target);
    EXPECT_EQ(L"_root.noon", m_calls[1].target);
    EXPECT_EQ(m_calls[0].xml, m_calls[1].xml);
    EXPECT_EQ(1u, m_timer.EntryCount());
    EXPECT_EQ(60000u, m_timer.CurrentInterval());

    // The entry left would be due at the next tick; with it cleared, a tick that still arrives
    // must find nothing to do.
    m_timer.Clear();
    m_now = Utc(2026, 3, 16, 0, 0, 1);
    m_timer.OnTimer();
    EXPECT_EQ(2u, m_calls.size());
    EXPECT_EQ(0u, m_timer.CurrentInterval());
    EXPECT_FALSE(TimerRunning());
}

// The past minute makes Register call back at once, and the call-back enters Register again on the
// same timer. The entry added inside must survive the outer call, along with the interval it set.
TEST_F(ModuleTimerTest, ACallBackMayRegisterAgain)
{
    CModuleTimer* timer = nullptr;
    CModuleTimer again([this] { return m_window; },
                       [&](const std::wstring& target, const std::wstring&, const std::wstring&) {
                           m_calls.push_back({target, L"", L""});
                           if (target == L"_root.a") {
                               timer->Register(Request(L"<arg><time minute='50'/></arg>").Get(), L"_root.b");
                           }
                       });
    timer = &again;
    again.SetClock([this](SYSTEMTIME& utc) { utc = m_now; });
    EXPECT_TRUE(again.Register(Request(L"<arg><time minute='0'/></arg>").Get(), L"_root.a"));
    ASSERT_EQ(1u, m_calls.size());
    EXPECT_EQ(1u, again.EntryCount());
    EXPECT_EQ(60000u, again.CurrentInterval());
}

} // namespace
