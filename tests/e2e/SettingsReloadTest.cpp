// The staged board after the settings program has saved: cmf.dat as that program writes it, the common
// message broadcast as it sends it, and what the movie and the modules get, read from the Flash stand-in's
// call log and the board's trace. The loopback server shows what becomes of the feed requests.
#include "tests/support/BoardDriver.h"
#include "tests/support/E2eFixture.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TraceReader.h"
#include "base/CommonMessage.h"
#include "base/NamedMutexGuard.h"
#include "framework/Trace.h"
#include "framework/TickCount.h"
#include "base/TextCompare.h"
#include "base/changes/CountedString.h"

#include <algorithm>
#include <iostream>

using ts::HttpAnswer;

namespace {

constexpr DWORD kReplyBoundMs = 60000;
const std::string kFeed = "<rss version=\"2.0\"><channel><title>T</title><link>http://example.test/</link>"
                          "<item><title>One</title></item></channel></rss>";

struct Reply {
    std::wstring target, label, xml;
};

// The module names of an onSettingChanged argument, in order.
std::vector<std::wstring> ModulesOf(const std::wstring& xml)
{
    std::vector<std::wstring> names;
    for (size_t at = 0; (at = xml.find(L"<module", at)) != std::wstring::npos;) {
        const size_t open = xml.find(L'>', at);
        if (open == std::wstring::npos) {
            break;
        }
        if (xml[open - 1] == L'/') {
            names.emplace_back();
            at = open;
            continue;
        }
        const size_t close = xml.find(L"</module>", open);
        if (close == std::wstring::npos) {
            break;
        }
        names.push_back(xml.substr(open + 1, close - open - 1));
        at = close;
    }
    return names;
}

std::wstring Command(const std::wstring& target, const std::wstring& xml)
{
    return L"fscommand\t" + target + L"\t" + xml;
}

// cmf.dat's bytes; `count` as written, which need not be the number of names.
std::string ChangeFile(std::int32_t flag, std::int32_t count, const std::vector<std::u16string>& names)
{
    ByteBuffer bytes;
    AppendInt32(bytes, flag);
    AppendInt32(bytes, count);
    for (const auto& name : names) {
        AppendCountedString(bytes, name);
    }
    return std::string(bytes.begin(), bytes.end());
}

// The document's markup without the line ends and indentation that Wine's MSXML puts between elements.
std::wstring Compact(std::wstring xml)
{
    for (size_t at; (at = xml.find(L"\r\n")) != std::wstring::npos;) {
        size_t end = xml.find_first_not_of(L'\t', at + 2);
        xml.erase(at, (end == std::wstring::npos ? xml.size() : end) - at);
    }
    return xml;
}

class SettingsReloadTest : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        m_trace = m_dir / L"trace.log";
        m_extraEnv.push_back(std::wstring(fw::kTraceEnvironment) + L"=" + m_trace);
        ASSERT_TRUE(ts::MakeDirs(Cache()));
        ASSERT_TRUE(ts::WriteFileBytes(User(L"data.xml"), "<conf_data><locale>gbr</locale></conf_data>"));
    }

    static std::wstring User(const std::wstring& relative) { return ts::UserModulesDir() + L"\\" + relative; }
    static std::wstring Cache() { return User(L"RSS\\Cache"); }

    // Starts the board on a movie of these steps; returns once its window is there and the movie plays.
    void StartBoard(const std::vector<std::wstring>& steps)
    {
        std::wstring script = L"wait 200\n";
        for (const auto& step : steps) {
            script += step + L"\n";
        }
        ASSERT_TRUE(ts::WriteFileBytes(User(L"main.swf"), ts::Utf8(script)));
        m_process = Start();
        ASSERT_NE(nullptr, m_process);
        m_board = std::make_unique<BoardDriver>(m_process);
        ASSERT_NE(nullptr, m_board->WaitForWindow());
        ASSERT_TRUE(WaitForMovie());
        // Start-up posts the busy state to itself, and the music library's drain follows its load: what comes
        // after both is the test's.
        ASSERT_TRUE(ts::WaitUntil([&] { return Has(Entries(), L"CFlashManager::OnPowerState\t0"); }, 20000));
        ASSERT_TRUE(ts::WaitUntil([&] { return Has(Entries(), L"CMusicModule::ProcessQueuedCommands"); }, 60000));
        m_seenEntries = Entries().size();
        m_seenReplies = Replies().size();
    }

    // Posts a code whose trace entry shows that everything posted before it has been handled.
    bool Sync()
    {
        const std::wstring entry = L"CCalendarModule::OnHolidayDownloaded\t" + std::to_wstring(m_nextSync);
        m_syncEntries.push_back(entry);
        EXPECT_TRUE(m_board->PostCommon(WP_HOLIDAY_DOWNLOADED, LPARAM(m_nextSync++)));
        return ts::WaitUntil([&] { return Has(Entries(), entry); }, 20000);
    }

    std::vector<std::wstring> Entries() const { return ts::TraceTexts(m_trace, L"module"); }
    static bool Has(const std::vector<std::wstring>& lines, const std::wstring& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The movie's calls: each label with the variable set just before it.
    std::vector<Reply> Replies() const
    {
        std::vector<Reply> replies;
        std::wstring xml;
        for (const auto& line : FlashLog()) {
            auto fields = fw::SplitLogLine(line);
            if (fields.size() == 3 && fields[0] == L"SetVariable") {
                xml = fields[2];
            } else if (fields.size() == 3 && fields[0] == L"TCallLabel") {
                replies.push_back({fields[1], fields[2], xml});
            }
        }
        return replies;
    }
    std::vector<Reply> RepliesLabelled(const std::wstring& label) const
    {
        std::vector<Reply> found;
        for (const auto& r : Replies()) {
            if (r.label == label) {
                found.push_back(r);
            }
        }
        return found;
    }

    // What happened since the last call, without the sync entries.
    struct Step {
        std::vector<std::wstring> entries;
        std::vector<std::wstring> replies; // "target label xml"
    };
    Step TakeStep()
    {
        Step step;
        const auto entries = Entries();
        for (size_t i = m_seenEntries; i < entries.size(); ++i) {
            if (!Has(m_syncEntries, entries[i])) {
                step.entries.push_back(entries[i]);
            }
        }
        m_seenEntries = entries.size();
        const auto replies = Replies();
        for (size_t i = m_seenReplies; i < replies.size(); ++i) {
            step.replies.push_back(replies[i].target + L" " + replies[i].label + L" " + Compact(replies[i].xml));
        }
        m_seenReplies = replies.size();
        return step;
    }

    // The settings program's queued deletion of a cache file and its site-icon movie, written under the
    // channel list's mutex as that program writes it.
    void QueueCacheDeletion(const std::vector<std::wstring>& links)
    {
        ASSERT_TRUE(ts::WriteFileBytes(Cache() + L"\\7.xml", "<cachedata/>"));
        ASSERT_TRUE(ts::WriteFileBytes(Cache() + L"\\7.swf", "FWS"));
        std::string opml = "<opml version=\"1.0\"><head><title>Pellux Daytide RSS channels</title></head><body>";
        for (const auto& link : links) {
            opml += "<outline text=\"t\" type=\"rss\" xmlUrl=\"" + ts::Utf8(link) + "\"/>";
        }
        opml += "<garbage>RSS/Cache/7.xml</garbage></body></opml>";
        CNamedMutexGuard lock(L"Local\\OrvelOPMLFile050805MO", 10000);
        ASSERT_TRUE(lock.Held());
        ASSERT_TRUE(ts::WriteFileBytes(Cache() + L"\\channels.opml", opml));
    }
    static bool DeletionCarriedOut()
    {
        return !ts::Exists(Cache() + L"\\7.xml") && !ts::Exists(Cache() + L"\\7.swf") &&
               ts::ReadFileOr(Cache() + L"\\channels.opml").find("garbage") == std::string::npos;
    }
    static bool DeletionStillQueued()
    {
        return ts::Exists(Cache() + L"\\7.xml") && ts::Exists(Cache() + L"\\7.swf") &&
               ts::ReadFileOr(Cache() + L"\\channels.opml").find("<garbage>RSS/Cache/7.xml</garbage>") !=
                   std::string::npos;
    }
    bool Announce(const std::string& changeFile)
    {
        EXPECT_TRUE(ts::WriteFileBytes(User(L"cmf.dat"), changeFile));
        return BroadcastCommonMessage(WP_SETTINGS_CHANGED) != FALSE;
    }
    // The file replaced whole, as the settings program replaces it; the board may be reading the old one.
    static bool Rewrite(const std::wstring& path, const std::string& bytes)
    {
        const std::wstring next = path + L".new";
        return ts::WriteFileBytes(next, bytes) &&
               ts::WaitUntil(
                   [&] { return ::MoveFileExW(next.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE; }, 5000);
    }
    size_t EntriesOf(const std::wstring& entry) const
    {
        const auto entries = Entries();
        return size_t(std::count(entries.begin(), entries.end(), entry));
    }
    // Posts WM_CLOSE and waits for the board to end; the milliseconds it took.
    ULONGLONG CloseTimed()
    {
        const ULONGLONG asked = fw::TickCount64();
        EXPECT_TRUE(m_board->Post(WM_CLOSE));
        EXPECT_FALSE(ts::WaitProcess(m_process, 120000).timedOut);
        return fw::TickCount64() - asked;
    }
    std::wstring RefreshLink(const Reply& r) const
    {
        size_t a = r.xml.find(L"<link>");
        size_t b = r.xml.find(L"</link>");
        return a == std::wstring::npos || b == std::wstring::npos ? std::wstring() : r.xml.substr(a + 6, b - a - 6);
    }

    std::wstring m_trace;
    HANDLE m_process = nullptr;
    std::unique_ptr<BoardDriver> m_board;
    size_t m_seenEntries = 0;
    size_t m_seenReplies = 0;
    int m_nextSync = 100;
    std::vector<std::wstring> m_syncEntries;
    ts::LoopbackHttpServer m_server;
};

} // namespace

TEST_F(SettingsReloadTest, EachChangeListGivesTheMovieItsModulesAndRestartsTheFeedsWhenTheyChanged)
{
    StartBoard({});
    const std::vector<std::wstring> feeds = {L"CRSSModule::StopWorker", L"CRSSModule::ClearRequests"};
    struct Case {
        const char* name;
        WPARAM code;
        // Empty: no cmf.dat.
        std::string file;
        std::vector<std::wstring> entries;
        std::vector<std::wstring> replies;
    };
    const std::wstring reload = L"CFlashManager::ReloadSettings";
    const std::wstring calendar = L"CCalendarModule::LoadSettings";
    const std::wstring cleanup = L"CRSSModule::CleanupCache";
    const std::wstring told = L"_root onSettingChanged ";
    // No alarm is set up in this prefix: the status has an empty body.
    const std::wstring wakeup = L"CFlashManager::SendWakeupTimerStatus";
    const std::wstring status = L"_root onWakeupTimerStatus <arg></arg>";
    const Case cases[] = {
        {"no file", WP_SETTINGS_CHANGED, "", {reload}, {}},
        {"the wake-up flag only", WP_SETTINGS_CHANGED, ChangeFile(1, 0, {}), {reload, wakeup}, {status}},
        {"1001 names are refused, the flag is not",
         WP_SETTINGS_CHANGED,
         ChangeFile(1, 1001, std::vector<std::u16string>(1001, u"RSS")),
         {reload, wakeup},
         {status}},
        {"1001 names without the flag", WP_SETTINGS_CHANGED, ChangeFile(0, 1001, {}), {reload}, {}},
        {"rss in lower case",
         WP_SETTINGS_CHANGED,
         ChangeFile(0, 1, {u"rss"}),
         {reload, feeds[0], feeds[1], calendar, cleanup},
         {told + L"<arg><module>rss</module></arg>"}},
        {"the general page's empty name",
         WP_SETTINGS_CHANGED,
         ChangeFile(0, 1, {u""}),
         {reload, feeds[0], feeds[1], calendar, cleanup},
         {told + L"<arg><module/></arg>"}},
        {"Photo and Calendar with the flag",
         WP_SETTINGS_CHANGED,
         ChangeFile(1, 2, {u"Photo", u"Calendar"}),
         {reload, calendar, wakeup},
         {told + L"<arg><module>Photo</module><module>Calendar</module></arg>", status}},
        {"a feed added from the browser",
         WP_FEED_ADDED,
         "",
         {L"CFlashManager::OnFeedAdded", feeds[0], feeds[1]},
         {told + L"<arg><module>RSS</module></arg>"}},
    };
    for (const auto& c : cases) {
        ::DeleteFileW(User(L"cmf.dat").c_str());
        if (!c.file.empty()) {
            ASSERT_TRUE(ts::WriteFileBytes(User(L"cmf.dat"), c.file)) << c.name;
        }
        ASSERT_TRUE(BroadcastCommonMessage(c.code)) << c.name;
        ASSERT_TRUE(Sync()) << c.name;
        const Step step = TakeStep();
        EXPECT_EQ(c.entries, step.entries) << c.name;
        EXPECT_EQ(c.replies, step.replies) << c.name;
        // The board never deletes the settings program's file.
        EXPECT_EQ(!c.file.empty(), ts::Exists(User(L"cmf.dat"))) << c.name;
    }
    EXPECT_FALSE(Close(m_process).timedOut);
}

TEST_F(SettingsReloadTest, AChangeElsewhereLeavesTheFeedWorkerAndTheQueuedDeletionsAlone)
{
    m_server.SetRoute("/a.xml", [] {
        HttpAnswer held = HttpAnswer::Ok(kFeed);
        held.hold = true;
        return held;
    }());
    m_server.SetRoute("/b.xml", HttpAnswer::Ok(kFeed));
    const std::wstring a = m_server.Url(0, "/a.xml");
    const std::wstring b = m_server.Url(0, "/b.xml");
    StartBoard({Command(L"_root.news", L"<arg><msg>getRSS</msg><channel><link>" + a +
                                           L"</link></channel><channel><link>" + b + L"</link></channel></arg>")});
    // Start-up's clean-up has run; the worker waits for the first feed, the second is queued.
    QueueCacheDeletion({a, b});
    ASSERT_TRUE(ts::WaitUntil([&] { return m_server.RequestsTo("/a.xml").size() == 1; }, kReplyBoundMs));

    ASSERT_TRUE(Announce(ChangeFile(0, 2, {u"Photo", u"Calendar"})));
    ASSERT_TRUE(ts::WaitUntil([&] { return RepliesLabelled(L"onSettingChanged").size() == 1; }, kReplyBoundMs));
    EXPECT_TRUE(DeletionStillQueued());

    // The worker was not stopped: both feeds are answered once the server lets the first one go.
    m_server.ReleaseHeld();
    ASSERT_TRUE(ts::WaitUntil([&] { return RepliesLabelled(L"onRefreshRSS").size() == 2; }, kReplyBoundMs));
    std::vector<std::wstring> links;
    for (const auto& r : RepliesLabelled(L"onRefreshRSS")) {
        EXPECT_EQ(L"_root.news", r.target);
        EXPECT_NE(std::wstring::npos, r.xml.find(L"<status>OK</status>")) << ts::Utf8(r.xml);
        links.push_back(RefreshLink(r));
    }
    EXPECT_EQ((std::vector<std::wstring>{a, b}), links);

    // A feed added from the browser tells the movie but leaves the deletions to the next settings change.
    ASSERT_TRUE(BroadcastCommonMessage(WP_FEED_ADDED));
    ASSERT_TRUE(ts::WaitUntil([&] { return RepliesLabelled(L"onSettingChanged").size() == 2; }, kReplyBoundMs));
    EXPECT_TRUE(DeletionStillQueued());
    EXPECT_FALSE(Close(m_process).timedOut);
}

TEST_F(SettingsReloadTest, AChangeOfTheFeedsDropsTheirRequestsUnansweredAndCarriesOutTheQueuedDeletions)
{
    // The first feed never answers unless the worker is stopped; the second is queued behind it.
    m_server.SetRoute("/c.xml", [] {
        HttpAnswer held = HttpAnswer::Ok(kFeed);
        held.hold = true;
        return held;
    }());
    m_server.SetRoute("/d.xml", HttpAnswer::Ok(kFeed));
    const std::wstring c = m_server.Url(0, "/c.xml");
    const std::wstring d = m_server.Url(0, "/d.xml");
    StartBoard({Command(L"_root.news", L"<arg><msg>getRSS</msg><channel><link>" + c +
                                           L"</link></channel><channel><link>" + d + L"</link></channel></arg>")});
    QueueCacheDeletion({c, d});
    ASSERT_TRUE(ts::WaitUntil([&] { return m_server.RequestsTo("/c.xml").size() == 1; }, kReplyBoundMs));

    ASSERT_TRUE(Announce(ChangeFile(0, 1, {u"RSS"})));
    ASSERT_TRUE(ts::WaitUntil([&] { return RepliesLabelled(L"onSettingChanged").size() == 1; }, kReplyBoundMs));
    // The worker was stopped, not waited for: the held fetch ended before the movie was told.
    const auto feedTrace = ts::TraceTexts(m_trace, L"feeds");
    EXPECT_TRUE(Has(feedTrace, L"feed " + c + L" not refreshed: stopped or stalled before an answer"));
    // Whatever the stopped worker reported was posted before the reload ended: once a later code has been
    // handled, so has all of it.
    ASSERT_TRUE(Sync());
    EXPECT_TRUE(RepliesLabelled(L"onRefreshRSS").empty());
    EXPECT_TRUE(m_server.RequestsTo("/d.xml").empty());
    EXPECT_TRUE(DeletionCarriedOut());
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(m_process, 0));
    EXPECT_FALSE(Close(m_process).timedOut);
}

// A settings document far above what the settings program and the movie write is damaged: a change notice, here
// one naming only the news module, refuses it by its size and says so, and the board goes on answering other
// programs and closes at once.
TEST_F(SettingsReloadTest, ASettingsDocumentFarAboveWhatItsWritersWriteIsRefusedWithoutHoldingTheBoard)
{
    StartBoard({});
    ASSERT_TRUE(ts::WriteFileBytes(
        User(L"data.xml"), "<conf_data><locale>gbr</locale><modules><sub>Calendar</sub></modules></conf_data>"));
    std::string calendar = "<conf_data><setting><holiday><display>true</display></holiday></setting><memo>";
    calendar.append(20 * 1024 * 1024, 'x');
    calendar += "</memo></conf_data>";
    ASSERT_TRUE(ts::MakeDirs(User(L"Calendar")));
    ASSERT_TRUE(ts::WriteFileBytes(User(L"Calendar\\data.xml"), calendar));

    ASSERT_TRUE(Announce(ChangeFile(0, 1, {u"RSS"})));
    const BoardDriver::Probes probes = m_board->Probe(4000, 1000);
    ASSERT_TRUE(Sync());
    std::cout << "probes: " << probes.sent << " sent, " << probes.unanswered
              << " unanswered within 1000 ms, the slowest " << probes.longestMs << " ms" << std::endl;
    EXPECT_EQ(0, probes.unanswered);
    const std::wstring refused = L"Calendar\\data.xml refused: the file has " + std::to_wstring(calendar.size()) +
                                 L" bytes, more than the 1048576 a settings document may have";
    const auto xmlTrace = ts::TraceTexts(m_trace, L"xml");
    EXPECT_TRUE(std::any_of(xmlTrace.begin(), xmlTrace.end(), [&](const std::wstring& line) {
        return line.find(refused) != std::wstring::npos;
    })) << ts::Utf8(refused);
    EXPECT_EQ(1u, RepliesLabelled(L"onSettingChanged").size());
    std::cout << "closed in " << CloseTimed() << " ms" << std::endl;
}

// Any process can post the notices. Those that wait in the queue together are handled once at the first and once
// for the rest, which names every module that their change lists named, each once, as the lists were when the
// notices came; a close posted behind a flood is reached at once.
TEST_F(SettingsReloadTest, AFloodOfChangeNoticesSharesOneReloadOfEveryModuleTheirListsNamed)
{
    StartBoard({});
    const int notices = 1000;
    ASSERT_TRUE(Rewrite(User(L"cmf.dat"), ChangeFile(0, 1, {u"Photo"})));
    for (int i = 0; i < notices; ++i) {
        ASSERT_TRUE(m_board->PostCommon(WP_SETTINGS_CHANGED));
    }
    // The settings program saves again while the notices wait.
    ASSERT_TRUE(Rewrite(User(L"cmf.dat"), ChangeFile(1, 2, {u"calendar", u"PHOTO"})));
    for (int i = 0; i < notices; ++i) {
        ASSERT_TRUE(m_board->PostCommon(WP_SETTINGS_CHANGED));
        ASSERT_TRUE(m_board->PostCommon(WP_FEED_ADDED));
    }
    const BoardDriver::Probes probes = m_board->Probe(2000, 1000);
    // The shared handling comes with the note posted behind what waited: after a first sync, a second one.
    ASSERT_TRUE(Sync());
    ASSERT_TRUE(Sync());
    std::cout << "probes: " << probes.sent << " sent, " << probes.unanswered
              << " unanswered within 1000 ms, the slowest " << probes.longestMs << " ms" << std::endl;
    const size_t reloads = EntriesOf(L"CFlashManager::ReloadSettings");
    const size_t feeds = EntriesOf(L"CFlashManager::OnFeedAdded");
    std::cout << 2 * notices << " change notices gave " << reloads << " reloads, " << notices << " added-feed notices "
              << feeds << " feed restarts" << std::endl;
    // How many wait together depends on the two programs' pace: only a share of them is asked for.
    EXPECT_LT(reloads, size_t(notices / 10));
    EXPECT_LT(feeds, size_t(notices / 10));
    std::vector<std::wstring> last;
    for (const Reply& r : RepliesLabelled(L"onSettingChanged")) {
        const std::vector<std::wstring> names = ModulesOf(r.xml);
        if (names != std::vector<std::wstring>{L"RSS"}) {
            last = names;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            for (size_t j = i + 1; j < names.size(); ++j) {
                EXPECT_FALSE(EqualsNoCase(names[i], names[j])) << ts::Utf8(r.xml);
            }
        }
    }
    // The last reload had the second list, whatever of the first had joined it.
    ASSERT_EQ(2u, last.size());
    EXPECT_TRUE(std::find(last.begin(), last.end(), L"calendar") != last.end());
    EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](const std::wstring& n) { return EqualsNoCase(n, L"Photo"); }));
    EXPECT_FALSE(RepliesLabelled(L"onWakeupTimerStatus").empty());

    for (int i = 0; i < 2 * notices; ++i) {
        ASSERT_TRUE(m_board->PostCommon(WP_SETTINGS_CHANGED));
        ASSERT_TRUE(m_board->PostCommon(WP_FEED_ADDED));
    }
    std::cout << "closed behind " << 4 * notices << " notices in " << CloseTimed() << " ms" << std::endl;
}
