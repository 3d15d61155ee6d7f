/*
 * Runs the podcast items, their list and their download queue against a loopback HTTP server and
 * checks what comes out: calls to the movie, statuses posted to the main window, files in the
 * podcast folder and the saved list. A test adds an item through the list, starts it for a target
 * name and then dispatches this thread's messages, because results arrive as messages. The
 * download folder, the file-type list, the hooks and the queue are process-wide, so the fixture
 * and some tests set them back before the next one starts.
 */
#include <gtest/gtest.h>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SilentServer.h"
#include "tests/support/TestSupport.h"
#include "base/Connection.h"
#include "base/CommonMessage.h"
#include "base/DataFolders.h"
#include "base/DeferredDelete.h"
#include "base/FileName.h"
#include "base/TextEscape.h"
#include "base/XmlDoc.h"
#include "framework/WinApp.h"
#include "modules/feeds/PodcastDownloadQueue.h"
#include "modules/feeds/PodcastItemList.h"
#include "modules/http/FetchGuard.h"
#include "modules/feeds/FeedCache.h"
#include "modules/feeds/GetRSSRequest.h"
#include "modules/http/WinInetWrapper.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ts::HttpAnswer;

// Upper bound for waits that are expected to succeed. They normally end as soon as their condition
// holds, so a large value costs time only when something has failed, and then the test ends
// instead of hanging.
constexpr DWORD kBoundMs = 15000;

// Message boxes are recorded and answered, never shown.
class RecordingApp : public fw::CWinApp {
public:
    RecordingApp() : CWinApp(L"Pellux Daytide") {}
    int DoMessageBox(const wchar_t* text, UINT type, UINT helpId) override
    {
        // The text is not recorded, so tests can check the box's type and help id but not its
        // wording.
        boxes.push_back({type, helpId});
        // Runs after the box is recorded and before the answer is read, so work done here falls
        // between the question and its reply.
        if (during) {
            during();
        }
        return answer;
    }
    struct Box {
        UINT type;
        UINT helpId;
    };
    // A test that sets nothing declines the question.
    int answer = IDNO;
    std::vector<Box> boxes;
    // Runs while the box is up, as the box's message loop would run other work.
    std::function<void()> during;
};
// One object for the whole process. SetUp clears the boxes only, so the answer keeps its last
// value from test to test and a test that depends on it sets it first.
RecordingApp g_app;

// One folder tree for the whole process: the file-type list and the download folder are process-wide.
struct PodcastFolders {
    // Declared before the two paths because their initialisers use it; members are initialised in
    // the order of declaration.
    ts::TempDir root;
    std::wstring appData = root / L"AppData";
    std::wstring podcasts = root / L"Profile\\Pellux Daytide\\RSS";

    // Creates the folders and the type list before the hooks name them and before the list is
    // loaded. COM is initialised here just for the load, so this does not depend on what the
    // caller has set up.
    PodcastFolders()
    {
        ts::MakeDirs(appData);
        ts::MakeDirs(podcasts);
        // Three types have an extension here. The type text/plain is left out on purpose for the
        // tests: the download that has no extension to use relies on its absence.
        ts::WriteFileBytes(root / L"ftlist.xml", "<?xml version=\"1.0\"?>\n<fileExtList>\n"
                                                 "\t<fileExt type=\"audio/mpeg\">mp3</fileExt>\n"
                                                 "\t<fileExt type=\"audio/x-m4a\">m4a</fileExt>\n"
                                                 "\t<fileExt type=\"video/mp4\">mp4</fileExt>\n"
                                                 "</fileExtList>\n");
        testhooks::SetFileTypeListFolder(root.Path());
        testhooks::SetPodcastFolder(podcasts);
        testhooks::SetAppDataFolder(appData);
        fw::ScopedCoInit com;
        CFileName::Instance().Load(podcasts);
    }
};

PodcastFolders& Folders()
{
    // Built at the first call, which comes from SetUp, and kept until the process ends, so the
    // paths given to the hooks stay the same for all tests.
    static PodcastFolders folders;
    return folders;
}

// Returns bare names, not paths. A folder that cannot be read gives the same empty result as a
// folder without files.
std::vector<std::wstring> FilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found = {};
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        // Leaving directories out also drops the "." and ".." entries that the search reports.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(found.cFileName);
        }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return names;
}

void EmptyFolder(const std::wstring& folder)
{
    // The names are collected in full before the first deletion, so the search is not running
    // while the folder changes. Subfolders stay, and a test that makes one has to remove it
    // itself.
    for (const std::wstring& name : FilesIn(folder)) {
        // Windows refuses to delete a read-only file, so the attributes are reset first.
        const std::wstring path = folder + L"\\" + name;
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(path.c_str());
    }
}

// A text shorter than the prefix compares as unequal, so no length check is needed.
bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The reply without a path, used for the results other than OK. The URL is escaped because it may
// hold an ampersand; the status goes in as it is and must be a plain word.
std::wstring ShortXml(const std::wstring& url, const std::wstring& status)
{
    return L"<arg><podcast url=\"" + EscapeXmlText(url) + L"\" status=\"" + status + L"\"/></arg>";
}

// The reply for a file that is there. Tests compare the whole string, so the order of the
// attributes matters as much as their values.
std::wstring OkXml(const std::wstring& url, const std::wstring& path)
{
    return L"<arg><podcast url=\"" + EscapeXmlText(url) + L"\" status=\"OK\" path=\"" + EscapeXmlText(path) +
           L"\"/></arg>";
}

struct MovieCall {
    std::wstring target;
    std::wstring label;
    std::wstring xml;
};

// An answer that the server keeps back until ReleaseHeld, so that a download stays running while a
// test looks at the queue.
HttpAnswer Held(const std::string& body)
{
    HttpAnswer answer = HttpAnswer::Ok(body);
    answer.hold = true;
    return answer;
}

// Has the signature of InternetGetConnectedState, in whose place the hook calls it, and reports no
// connection.
BOOL WINAPI Offline(LPDWORD flags, DWORD)
{
    *flags = 0;
    return FALSE;
}

// Holds every download thread at its first step, deaf to its cancel flag, until opened (bounded).
struct Gate {
    // A manual-reset event that starts closed: one Open lets through the threads that wait and
    // those that come later.
    fw::UniqueHandle open{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<int> inside{0};
};
Gate* g_gate = nullptr;

BOOL WINAPI GatedOnline(LPDWORD flags, DWORD)
{
    if (g_gate) {
        // Counted before the wait, so a test can see that a thread has arrived while it is still
        // held. The number is not lowered again: it is a total of arrivals, not of threads held
        // now.
        ++g_gate->inside;
        ::WaitForSingleObject(g_gate->open.get(), kBoundMs);
    }
    *flags = INTERNET_CONNECTION_LAN;
    return TRUE;
}

class ScopedGate {
public:
    // The pointer is set before the hook is installed, so a download thread that comes through the
    // hook finds the gate.
    ScopedGate()
    {
        g_gate = &m_gate;
        testhooks::SetConnectedStateSource(GatedOnline);
    }
    // Opens first, so that held threads go on at once instead of sitting out the bound, and then
    // takes the hook away.
    ~ScopedGate()
    {
        Open();
        testhooks::SetConnectedStateSource(nullptr);
    }
    // The global pointer refers to this object's own gate, so a copy would have a gate that no
    // thread waits on.
    ScopedGate(const ScopedGate&) = delete;
    ScopedGate& operator=(const ScopedGate&) = delete;
    int Inside() const { return m_gate.inside.load(); }
    void Open() { ::SetEvent(m_gate.open.get()); }

private:
    Gate m_gate;
};

// A podcast list on this thread, a loopback server, the movie's calls and the common messages the items post.
class PodcastTest : public testing::Test {
protected:
    // The shared folders must exist before the list is made and before a download can start. The
    // podcast folder is emptied here and again in TearDown, so tests may compare the number of
    // files with exact values.
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        ASSERT_TRUE(m_server.Ok());
        Folders();
        EmptyFolder(Folders().podcasts);
        m_host.SetWindow(m_messages.Window());
        // The default callback keeps the calls in order of arrival. A test may replace it, since
        // the next test gets a new host and sets it again.
        m_host.SetOnCall([this](const std::wstring& target, const std::wstring& label, const std::wstring& xml) {
            m_calls.push_back({target, label, xml});
        });
        // The list owns a window on this thread, and the download results come through this
        // thread's message queue. Without that window the later waits would run to their bound, so
        // its absence ends the test here.
        m_list = std::make_unique<CPodcastItemList>(&m_host);
        ASSERT_NE(nullptr, m_list->GetSafeHwnd());
        g_app.boxes.clear();
    }
    // Runs even when an ASSERT has left the test body early, so hooks and limits changed by a test
    // are put back here. The list goes first: its items are gone before the hooks change and the
    // folder is emptied.
    void TearDown() override
    {
        m_list.reset();
        testhooks::SetConnectedStateSource(nullptr);
        fw::testhooks::SetWorkerStopWait(0);
        testhooks::SetFetchStallLimit(0);
        EmptyFolder(Folders().podcasts);
    }

    std::wstring Url(int host, const std::string& path) const { return m_server.Url(host, path); }

    // Parses a fixture and returns its root element. The document is kept in m_docs until the test
    // ends, so a caller may hold the element. Bad XML is recorded as a failure but does not stop
    // the test, and the result may then be null.
    fw::ComPtr<IXMLDOMElement> Element(const std::wstring& xml)
    {
        auto doc = std::make_unique<CXmlDoc>();
        fw::ComPtr<IXMLDOMElement> root;
        if (doc->LoadXml(xml) != S_OK || doc->Root(root) != S_OK) {
            ADD_FAILURE() << "bad fixture " << ts::Utf8(xml);
        }
        m_docs.push_back(std::move(doc));
        return root;
    }
    // Goes through FindOrAdd, so a URL the list already knows returns the existing item and the
    // type given here is then ignored. The item belongs to the list: a pointer to it must not be
    // used after the list has removed it.
    CPodcastItem* Add(const std::wstring& url, const std::wstring& type = L"audio/mpeg")
    {
        return m_list->FindOrAdd(
            Element(L"<podcast url=\"" + EscapeXmlText(url) + L"\" type=\"" + EscapeXmlText(type) + L"\"/>").Get());
    }

    // Dispatches this thread's messages (the download results) until the condition holds.
    bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kBoundMs)
    {
        return ts::PumpUntil(done, timeoutMs);
    }
    // The count includes every call since m_calls was last cleared and is a minimum. A test with
    // earlier calls passes their number plus the new ones, or the wait would be over at once.
    bool PumpCalls(size_t count)
    {
        return PumpUntil([&] { return m_calls.size() >= count; });
    }
    // Waits for the end of a download through the item itself. This is the wait to use when no
    // call to the movie will come, as with an empty target or without a main window.
    bool PumpIdle(CPodcastItem* item)
    {
        return PumpUntil([&] { return !item->HasDownloadEntry(); });
    }

    // The statuses posted since the last look: a marker posted now arrives after all of them.
    std::vector<LPARAM> PostedStatuses()
    {
        // Static, so marker values keep rising across tests and are not reused. The first look
        // posts 1001; real statuses lie below 1000, which keeps the two apart.
        static LPARAM marker = 1000;
        const LPARAM mine = ++marker;
        ::PostMessageW(m_messages.Window(), g_commonMessage, WP_PODCAST_STATUS, mine);
        std::vector<LPARAM> statuses;
        bool seen = ts::WaitUntil(
            [&] {
                // The condition is checked repeatedly, and each check reads again from the same
                // start, so what the previous check collected has to go.
                statuses.clear();
                const auto messages = m_messages.Messages();
                // The start moves only when the marker is found, to the place just after it. With
                // the messages 2 and 1001 recorded, this look returns {2} and the next one begins
                // at index 2.
                for (size_t i = m_messagesSeen; i < messages.size(); ++i) {
                    if (messages[i].second == mine) {
                        m_messagesSeen = i + 1;
                        return true;
                    }
                    // The upper limit leaves out the marker of an earlier look that gave up before
                    // its own marker arrived.
                    if (messages[i].first == WP_PODCAST_STATUS && messages[i].second < 1000) {
                        statuses.push_back(messages[i].second);
                    }
                }
                return false;
            },
            kBoundMs);
        EXPECT_TRUE(seen);
        return statuses;
    }

    // One refresh of the feed at `path` as the module runs it: fetched and transformed on a worker, merged
    // into the channel's cache `cache` here with the real list. The reply's status.
    int Refresh(const std::string& path, const std::string& feed, bool autoDownload, std::wstring& cache)
    {
        // The route is replaced at each call, so a second refresh of the same path sees the new
        // feed text.
        m_server.SetRoute(path, HttpAnswer::Ok(feed));
        testhooks::SetFeedStyleSheet(ts::StagedPath(L"feed2cache.xslt"));
        CGetRSSRequest request(Url(0, path), cache, autoDownload);
        // COM is initialised per thread, so the worker does it for itself. It is joined straight
        // away: Process has ended before Finish runs on this thread, which owns the list's window.
        std::thread worker([&] {
            fw::ScopedCoInit com;
            request.Process(nullptr);
        });
        worker.join();
        testhooks::SetFeedStyleSheet(std::wstring());
        EXPECT_TRUE(request.Finish(*m_list, &m_host));
        // The cache name goes in and comes out. Passing the same variable to a second refresh
        // merges it into the same channel.
        cache = request.Cache();
        return request.Status();
    }

    // A downloaded file the list knows: the item, its file.
    CPodcastItem* Downloaded(const std::string& path, const std::string& body, std::wstring& file)
    {
        // Downloads one body to the end with a target of its own. That leaves one call in m_calls,
        // which is why many tests clear the calls afterwards.
        m_server.SetRoute(path, HttpAnswer::Ok(body));
        CPodcastItem* item = Add(Url(0, path));
        const size_t before = m_calls.size();
        item->StartDownload(L"_level0.setup");
        // EXPECT and not ASSERT, because ASSERT can be used only in functions that return nothing.
        // A failure here lets the caller go on with a file name that may be empty.
        EXPECT_TRUE(PumpCalls(before + 1));
        EXPECT_EQ(CPodcastItem::kStatusOk, item->GetLocalPath(file));
        return item;
    }

    // Members are destroyed in reverse order, so COM, declared first, is released after the
    // documents and the list that use it. The host likewise outlives the list that was given its
    // address.
    fw::ScopedCoInit m_com;
    ts::LoopbackHttpServer m_server;
    ts::CommonMessageRecorder m_messages;
    ts::RecordingHost m_host;
    std::vector<std::unique_ptr<CXmlDoc>> m_docs;
    std::vector<MovieCall> m_calls;
    std::unique_ptr<CPodcastItemList> m_list;
    size_t m_messagesSeen = 0;
};

// Three starts name two targets. The second start for "_level0.a" joins the entry that is already
// there, so the result is one request and two calls, in the order in which the targets first
// asked.
TEST_F(PodcastTest, TwoTargetsShareOneDownloadAndAKnownFileIsNotFetchedAgain)
{
    const std::string body(3000, 'p');
    m_server.SetRoute("/one.mp3", HttpAnswer::Ok(body));
    // The query holds an ampersand, so the reply matches only if the URL was escaped. The server
    // is asked by the path alone.
    const std::wstring url = Url(0, "/one.mp3?a=1&b=2");
    CPodcastItem* item = Add(url);
    ASSERT_NE(nullptr, item);

    item->StartDownload(L"_level0.a");
    item->StartDownload(L"_level0.b");
    item->StartDownload(L"_level0.a");
    ASSERT_TRUE(PumpCalls(2));
    ASSERT_TRUE(PumpIdle(item));

    EXPECT_EQ(1u, m_server.RequestsTo("/one.mp3").size());
    ASSERT_EQ(2u, m_calls.size());
    const std::wstring path = item->LocalPath();
    EXPECT_EQ(L"_level0.a", m_calls[0].target);
    EXPECT_EQ(L"_level0.b", m_calls[1].target);
    for (const MovieCall& call : m_calls) {
        EXPECT_EQ(L"setPodcastCache", call.label);
        EXPECT_EQ(OkXml(url, path), call.xml);
    }
    // A fresh download file of the type's extension in the podcast folder, not yet kept by a saved list.
    EXPECT_TRUE(StartsWith(path, Folders().podcasts + L"\\PI")) << ts::Utf8(path);
    EXPECT_EQ(L".mp3", path.substr(path.size() - 4));
    EXPECT_EQ(body, ts::ReadFileOr(path));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), ::GetFileAttributesW(path.c_str()));
    EXPECT_TRUE(PostedStatuses().empty());

    // A start for an item whose file exists passes the queue and its thread and answers without a transfer.
    item->StartDownload(L"_level0.c");
    ASSERT_TRUE(PumpCalls(3));
    EXPECT_EQ(L"_level0.c", m_calls[2].target);
    EXPECT_EQ(OkXml(url, path), m_calls[2].xml);
    EXPECT_EQ(1u, m_server.RequestsTo("/one.mp3").size());
}

// Each row gives an answer of the server, or a machine without a connection, and what must follow
// in three places: the status told to the movie, the status posted to the main window and the file
// left in the folder.
TEST_F(PodcastTest, ResultsOfFailedDownloadsReachTheMovieAndTheMainWindow)
{
    // Without a length the end of a body cannot be told from a broken connection, so a body that
    // has bytes fails. The empty one in the next row is accepted and gives an empty file.
    HttpAnswer noLength = HttpAnswer::Ok("a body without its length");
    noLength.contentLength = false;
    HttpAnswer emptyNoLength = HttpAnswer::Ok("");
    emptyNoLength.contentLength = false;
    HttpAnswer cut = HttpAnswer::Ok(std::string(5000, 'c'));
    cut.cutAfterBytes = 1500;
    struct Case {
        const char* name;
        HttpAnswer answer;
        const wchar_t* type;
        bool offline;
        const wchar_t* status;
        // The Failed rows post 2 and the Disconnected row posts 3. The OK and FileNotFound rows
        // post nothing.
        std::vector<LPARAM> posted;
        bool fileKept;
    };
    const std::vector<Case> cases = {
        {"not found at the server", HttpAnswer::Status(404), L"audio/mpeg", false, L"Failed", {2}, false},
        {"no Content-Length, a body", noLength, L"audio/mpeg", false, L"Failed", {2}, false},
        {"no Content-Length, empty", emptyNoLength, L"audio/mpeg", false, L"OK", {}, true},
        {"connection reset in the body", cut, L"audio/mpeg", false, L"Failed", {2}, false},
        {"type without an extension", HttpAnswer::Ok("x"), L"text/plain", false, L"FileNotFound", {}, false},
        {"machine offline", HttpAnswer::Ok("x"), L"audio/mpeg", true, L"Disconnected", {3}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new path for each row gives a new URL and so a new item. With one path, the row after
        // a success would find the file already there.
        const std::string path = "/result" + std::to_string(n++) + ".mp3";
        m_server.SetRoute(path, c.answer);
        testhooks::SetConnectedStateSource(c.offline ? Offline : nullptr);
        const std::wstring url = Url(1, path);
        CPodcastItem* item = Add(url, c.type);
        const size_t before = m_calls.size();
        item->StartDownload(L"_level0.list");
        ASSERT_TRUE(PumpCalls(before + 1));
        ASSERT_TRUE(PumpIdle(item));
        testhooks::SetConnectedStateSource(nullptr);

        std::wstring file;
        // Must run before the expected text is built, because it fills in the path that the OK
        // reply contains. It returns 0 when there is a file and 1 in the other rows.
        const int local = item->GetLocalPath(file);
        const std::wstring expected = std::wstring(c.status) == L"OK" ? OkXml(url, file) : ShortXml(url, c.status);
        EXPECT_EQ(expected, m_calls.back().xml);
        EXPECT_EQ(c.posted, PostedStatuses());
        EXPECT_EQ(c.fileKept ? 0 : 1, local);
        // A failed download leaves no partial file behind.
        EXPECT_EQ(c.fileKept ? 1u : 0u, FilesIn(Folders().podcasts).size());
        // The next row counts the files from zero.
        EmptyFolder(Folders().podcasts);
    }
}

// Three downloads go to host 0 and one to host 1, with the server holding its answers. Two of host
// 0 run and its third waits, while host 1 is served although it was queued last.
TEST_F(PodcastTest, AHostGetsTwoDownloadsAndOtherHostsGoOn)
{
    for (const char* path : {"/a1.mp3", "/a2.mp3", "/a3.mp3", "/b1.mp3"}) {
        m_server.SetRoute(path, Held(std::string("body of ") + path));
    }
    std::vector<CPodcastItem*> items = {Add(Url(0, "/a1.mp3")), Add(Url(0, "/a2.mp3")), Add(Url(0, "/a3.mp3")),
                                        Add(Url(1, "/b1.mp3"))};
    EXPECT_EQ(items[0]->HostIndex(), items[2]->HostIndex());
    EXPECT_NE(items[0]->HostIndex(), items[3]->HostIndex());
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]->StartDownload(L"_level0.t" + std::to_wstring(i));
    }
    // The download of the other host was queued after the third one: once it is at the server, the queue has
    // passed the third one over.
    ASSERT_TRUE(
        ts::WaitUntil([&] { return m_server.OpenConnections(0) == 2 && m_server.OpenConnections(1) == 1; }, kBoundMs));
    CPodcastDownloadQueue& queue = CPodcastDownloadQueue::Instance();
    // Two of host 0 and one of host 1 are active, below the limit for all hosts. The one that
    // waits is therefore held back by its host's limit.
    EXPECT_EQ(3u, queue.ActiveCount());
    EXPECT_EQ(1u, queue.WaitingCount());
    // Connections counts those made so far, OpenConnections those open now. Two here and three at
    // the end show that the waiting download connected once, after a slot became free.
    EXPECT_EQ(2, m_server.Connections(0));

    // A query while the download waits in the queue.
    items[2]->ReportCacheStatus(L"_level0.query");
    ASSERT_EQ(1u, m_calls.size());
    EXPECT_EQ(L"<arg><podcast url=\"" + EscapeXmlText(Url(0, "/a3.mp3")) +
                  L"\" status=\"Downloading\" currentLength=\"0\" totalLength=\"0\"/></arg>",
              m_calls[0].xml);

    m_server.ReleaseHeld();
    // Five calls: the one for the query above and one for each of the four downloads.
    ASSERT_TRUE(PumpCalls(5));
    for (CPodcastItem* item : items) {
        std::wstring file;
        EXPECT_EQ(CPodcastItem::kStatusOk, item->GetLocalPath(file)) << ts::Utf8(item->Url());
    }
    EXPECT_EQ(3, m_server.Connections(0));
}

// Six downloads are spread over three hosts, two to each, so no host goes over its own limit of
// two. What keeps the sixth one back is the limit of five in total.
TEST_F(PodcastTest, FiveDownloadsRunAtOnceAtMost)
{
    // "localhost" is a third host to the queue, though it reaches the server's first address.
    std::vector<std::wstring> urls;
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/t" + std::to_string(i) + ".mp3";
        m_server.SetRoute(path, Held("five " + path));
        // The integer division makes pairs: 0 and 1 use host 0, 2 and 3 use host 1, and 4 and 5
        // have the address replaced by the name.
        std::wstring url = Url(i / 2 == 1 ? 1 : 0, path);
        if (i / 2 == 2) {
            url.replace(url.find(L"127.0.0.1"), 9, L"localhost");
        }
        urls.push_back(url);
    }
    std::vector<CPodcastItem*> items;
    for (const std::wstring& url : urls) {
        items.push_back(Add(url));
        items.back()->StartDownload(L"_level0.five");
    }
    // The name reaches the first address, so that one has three connections and the second has
    // two. The sum is what can be compared with the limit.
    ASSERT_TRUE(
        ts::WaitUntil([&] { return m_server.OpenConnections(0) + m_server.OpenConnections(1) == 5; }, kBoundMs));
    CPodcastDownloadQueue& queue = CPodcastDownloadQueue::Instance();
    EXPECT_EQ(5u, queue.ActiveCount());
    EXPECT_EQ(1u, queue.WaitingCount());
    std::wstring file;
    // The last item queued is the one that waits, and it reports itself as downloading before it
    // has a thread.
    EXPECT_EQ(CPodcastItem::kStatusDownloading, items[5]->GetLocalPath(file));

    m_server.ReleaseHeld();
    // Waits for the items and not for a number of calls, so the exact count below can also reveal
    // a call too many.
    ASSERT_TRUE(PumpUntil([&] {
        for (CPodcastItem* item : items) {
            if (item->HasDownloadEntry()) {
                return false;
            }
        }
        return true;
    }));
    for (CPodcastItem* item : items) {
        EXPECT_EQ(CPodcastItem::kStatusOk, item->GetLocalPath(file)) << ts::Utf8(item->Url());
    }
    EXPECT_EQ(6u, m_calls.size());
}

// Two URLs share an index when their host names match letter for letter. Scheme and port do not
// count, so http and https on port 8443 are one host, while another letter case makes another one.
TEST_F(PodcastTest, HostIndexes)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    const Case cases[] = {
        {L"http://hosts-a.example/x.mp3", L"http://hosts-a.example/y.mp3", true},
        {L"http://hosts-a.example/x.mp3", L"https://hosts-a.example:8443/y.mp3", true},
        {L"http://hosts-a.example/x.mp3", L"http://hosts-b.example/x.mp3", false},
        {L"http://hosts-a.example/x.mp3", L"http://HOSTS-A.example/x.mp3", false},
    };
    for (const Case& c : cases) {
        CPodcastItem a(c.a, L"audio/mpeg");
        CPodcastItem b(c.b, L"audio/mpeg");
        EXPECT_NE(-1, a.HostIndex());
        EXPECT_EQ(c.same, a.HostIndex() == b.HostIndex()) << ts::Utf8(c.a) << " / " << ts::Utf8(c.b);
    }
    // These give -1: another scheme than http or https, a text that is not a URL, an empty one and
    // a file URL. The value means no host, and it is not an index that such items share.
    for (const wchar_t* url : {L"ftp://hosts-a.example/x.mp3", L"not a url", L"", L"file:///C:/x.mp3"}) {
        EXPECT_EQ(-1, CPodcastItem(url, L"audio/mpeg").HostIndex()) << ts::Utf8(url);
    }
}

// Three downloads to one address would exceed the limit of two if they were counted as a host.
// With the index -1 all three become active and none waits.
TEST_F(PodcastTest, UrlsWithoutAHostCountAgainstNoHostLimit)
{
    // FTP to the HTTP server: the client waits for a greeting that never comes, so each one stays open.
    std::vector<CPodcastItem*> items;
    for (int i = 0; i < 3; ++i) {
        std::wstring url = Url(0, "/ftp" + std::to_string(i) + ".mp3");
        // Replaces the four letters of "http", so the address and port stay and the FTP client
        // connects to the HTTP server.
        url.replace(0, 4, L"ftp");
        items.push_back(Add(url));
        EXPECT_EQ(-1, items.back()->HostIndex());
        items.back()->StartDownload(L"_level0.ftp");
    }
    ASSERT_TRUE(ts::WaitUntil([&] { return CPodcastDownloadQueue::Instance().ActiveCount() == 3; }, kBoundMs));
    EXPECT_EQ(0u, CPodcastDownloadQueue::Instance().WaitingCount());
    // Waits until the connections are open, so that the cancels below reach downloads that are
    // really running.
    ASSERT_TRUE(ts::WaitUntil([&] { return m_server.OpenConnections(0) == 3; }, kBoundMs));
    for (CPodcastItem* item : items) {
        item->CancelDownload(L"_level0.ftp");
    }
    ASSERT_TRUE(PumpCalls(3));
    for (const MovieCall& call : m_calls) {
        EXPECT_NE(std::wstring::npos, call.xml.find(L"status=\"Canceled\"")) << ts::Utf8(call.xml);
    }
}

// A cancel is answered in one of three ways. A queued item is answered inside the call, a running
// one later through its thread, and an idle one at once with the state of its file.
TEST_F(PodcastTest, CancelAnswersForQueuedRunningAndIdleItems)
{
    m_server.SetRoute("/c1.mp3", Held("one"));
    m_server.SetRoute("/c2.mp3", Held("two"));
    m_server.SetRoute("/c3.mp3", Held("three"));
    CPodcastItem* running = Add(Url(1, "/c1.mp3"));
    CPodcastItem* other = Add(Url(1, "/c2.mp3"));
    CPodcastItem* queued = Add(Url(1, "/c3.mp3"));
    running->StartDownload(L"_level0.run");
    other->StartDownload(L"_level0.other");
    queued->StartDownload(L"_level0.queued");
    // With two of this host running, the third must still be waiting; the steps below depend on
    // which item is in which state.
    ASSERT_TRUE(ts::WaitUntil([&] { return m_server.OpenConnections(1) == 2; }, kBoundMs));
    ASSERT_EQ(1u, CPodcastDownloadQueue::Instance().WaitingCount());

    // Queued, its thread not started: answered at once.
    queued->CancelDownload(L"_level0.queued");
    ASSERT_EQ(1u, m_calls.size());
    EXPECT_EQ(L"_level0.queued", m_calls[0].target);
    EXPECT_EQ(ShortXml(queued->Url(), L"Canceled"), m_calls[0].xml);
    EXPECT_FALSE(queued->HasDownloadEntry());
    EXPECT_EQ(0u, CPodcastDownloadQueue::Instance().WaitingCount());

    // Running: the thread notices and reports; its file goes.
    running->CancelDownload(L"_level0.run");
    // The cancel of a running download makes no call of its own. The reply comes as the result of
    // its thread, which the next line waits for.
    EXPECT_EQ(1u, m_calls.size());
    ASSERT_TRUE(PumpCalls(2));
    EXPECT_EQ(L"_level0.run", m_calls[1].target);
    EXPECT_EQ(ShortXml(running->Url(), L"Canceled"), m_calls[1].xml);
    EXPECT_TRUE(PostedStatuses().empty());

    m_server.ReleaseHeld();
    ASSERT_TRUE(PumpCalls(3));
    EXPECT_EQ(L"_level0.other", m_calls[2].target);
    // The one file is that of the download that was let finish. The file of the cancelled one is
    // gone.
    EXPECT_EQ(1u, FilesIn(Folders().podcasts).size());

    // Idle: the file's state at once.
    other->CancelDownload(L"_level0.idle");
    running->CancelDownload(L"_level0.idle");
    ASSERT_EQ(5u, m_calls.size());
    EXPECT_EQ(OkXml(other->Url(), other->LocalPath()), m_calls[3].xml);
    EXPECT_EQ(ShortXml(running->Url(), L"FileNotFound"), m_calls[4].xml);
}

// Follows a second download of an item that already has a file: the old file goes, the new one is
// held as pending, and the next query for the path takes it over.
TEST_F(PodcastTest, ForcedDownloadReplacesTheFileAndClearsPlayed)
{
    // The answers are served in turn: the first request gets "first" and the second gets "second
    // body", which tells the two files apart.
    m_server.SetRoute("/f.mp3", std::vector<HttpAnswer>{HttpAnswer::Ok("first"), HttpAnswer::Ok("second body")});
    CPodcastItem* item = Add(Url(0, "/f.mp3"));
    item->StartDownload(L"_level0.f");
    ASSERT_TRUE(PumpCalls(1));
    const std::wstring first = item->LocalPath();
    ASSERT_EQ("first", ts::ReadFileOr(first));
    item->ReportPlayedStatus(L"_level0.f", 1);
    ASSERT_EQ(2u, m_calls.size());
    EXPECT_EQ(ShortXml(item->Url(), L"Played"), m_calls[1].xml);

    // An empty target: nobody is answered; the new file waits beside the old one's place.
    item->SetDownload(1);
    ASSERT_TRUE(PumpIdle(item));
    EXPECT_EQ(2u, m_calls.size());
    EXPECT_FALSE(ts::Exists(first));
    EXPECT_TRUE(item->LocalPath().empty());
    const std::wstring second = item->PendingPath();
    EXPECT_EQ("second body", ts::ReadFileOr(second));

    std::wstring file;
    // This query moves the pending path into the local path, so the checks of the pending state
    // had to come before it.
    EXPECT_EQ(CPodcastItem::kStatusOk, item->GetLocalPath(file));
    EXPECT_EQ(second, file);
    EXPECT_TRUE(item->PendingPath().empty());
    // The mark belonged to the old file. A report with 0 only asks, so NotYet shows that the new
    // file began unplayed.
    item->ReportPlayedStatus(L"_level0.f", 0);
    EXPECT_EQ(ShortXml(item->Url(), L"NotYet"), m_calls.back().xml);
    EXPECT_EQ(2u, m_server.RequestsTo("/f.mp3").size());
}

// A report with 1 sets the mark and a report with 0 asks without clearing it, so the first two
// answers are both Played. Once the file is gone, the same question gives NotYet.
TEST_F(PodcastTest, PlayedStateFollowsTheFile)
{
    std::wstring file;
    CPodcastItem* item = Downloaded("/played.mp3", "played", file);
    m_calls.clear();
    item->ReportPlayedStatus(L"_level0.p", 1);
    item->ReportPlayedStatus(L"_level0.p", 0);
    ASSERT_TRUE(::DeleteFileW(file.c_str()));
    item->ReportPlayedStatus(L"_level0.p", 0);
    ASSERT_EQ(3u, m_calls.size());
    EXPECT_EQ(L"setPodcastStatus", m_calls[0].label);
    EXPECT_EQ(ShortXml(item->Url(), L"Played"), m_calls[0].xml);
    EXPECT_EQ(ShortXml(item->Url(), L"Played"), m_calls[1].xml);
    EXPECT_EQ(ShortXml(item->Url(), L"NotYet"), m_calls[2].xml);
    // The disappeared file is forgotten at the next query.
    EXPECT_EQ(CPodcastItem::kStatusFileNotFound, item->GetLocalPath(file));
    EXPECT_TRUE(item->LocalPath().empty());
}

// Goes through three outcomes of a delete: declined, accepted while the file is open elsewhere,
// and accepted after the item has left the list during the question.
TEST_F(PodcastTest, DeleteAsksFirstAndAFileInUseIsDeletedAtExit)
{
    std::wstring file;
    CPodcastItem* item = Downloaded("/del.mp3", "delete me", file);
    m_calls.clear();

    // Declining leaves the file alone, but the movie still gets an answer, namely the item's
    // present state.
    g_app.answer = IDNO;
    item->ConfirmDeleteAndReport(L"_level0.d");
    ASSERT_EQ(1u, g_app.boxes.size());
    EXPECT_EQ(208u, g_app.boxes[0].helpId);
    EXPECT_EQ(UINT(MB_YESNO | MB_ICONWARNING), g_app.boxes[0].type);
    EXPECT_TRUE(ts::Exists(file));
    ASSERT_EQ(1u, m_calls.size());
    EXPECT_EQ(OkXml(item->Url(), file), m_calls[0].xml);

    // Being played: the file cannot go now, and goes when the application ends.
    HANDLE player = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, player);
    g_app.answer = IDYES;
    item->ConfirmDeleteAndReport(L"_level0.d");
    ASSERT_EQ(2u, m_calls.size());
    // The movie hears FileNotFound while the file is still on the disk. The item has forgotten its
    // path, and the deferred list is now what remembers the file.
    EXPECT_EQ(ShortXml(item->Url(), L"FileNotFound"), m_calls[1].xml);
    EXPECT_TRUE(item->LocalPath().empty());
    std::vector<std::wstring> deferred(DeferredDeleteList().begin(), DeferredDeleteList().end());
    ASSERT_EQ(1u, deferred.size());
    EXPECT_EQ(file, deferred[0]);
    ::CloseHandle(player);
    // The handle has to be closed before this, or the second try would fail like the first.
    DeleteDeferredFiles();
    EXPECT_FALSE(ts::Exists(file));

    // A feed that drops the item while the question is up: the answer still reaches the movie.
    std::wstring other;
    CPodcastItem* dropped = Downloaded("/drop.mp3", "dropped", other);
    // Copied because the item leaves the list during the question, and its pointer must not be
    // used afterwards.
    const std::wstring url = dropped->Url();
    m_calls.clear();
    // Removes the item while its own method waits for the answer. The answer is still IDYES from
    // above.
    g_app.during = [&] { m_list->Remove(Element(L"<podcast url=\"" + EscapeXmlText(url) + L"\"/>").Get()); };
    dropped->ConfirmDeleteAndReport(L"_level0.d");
    // The function refers to local variables of this test and the application object outlives it,
    // so it must not stay installed.
    g_app.during = nullptr;
    EXPECT_EQ(nullptr, m_list->FindByUrl(url));
    EXPECT_FALSE(ts::Exists(other));
    ASSERT_EQ(1u, m_calls.size());
    EXPECT_EQ(ShortXml(url, L"FileNotFound"), m_calls[0].xml);
}

// The URL is the key of the list, compared letter for letter. An unknown item needs both a URL and
// a type, while a known one is found by the URL alone.
TEST_F(PodcastTest, FindOrAddAndRemove)
{
    EXPECT_EQ(nullptr, m_list->FindOrAdd(nullptr));
    // FindOrAdd does not work out a type from the name, even though this URL ends in .mp3.
    EXPECT_EQ(nullptr, m_list->FindOrAdd(Element(L"<podcast url=\"http://h.example/n.mp3\"/>").Get()));
    EXPECT_EQ(nullptr, m_list->FindOrAdd(Element(L"<podcast type=\"audio/mpeg\"/>").Get()));
    EXPECT_EQ(0u, m_list->GetCount());

    CPodcastItem* item = Add(L"http://h.example/n.mp3");
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(item, m_list->FindOrAdd(Element(L"<podcast url=\"http://h.example/n.mp3\"/>").Get()));
    // The type given when the item was first added stays. A different type in a later element does
    // not change it.
    EXPECT_EQ(item, Add(L"http://h.example/n.mp3", L"video/mp4"));
    EXPECT_EQ(L"audio/mpeg", item->Type());
    EXPECT_EQ(nullptr, m_list->FindByUrl(L"http://h.example/N.mp3"));
    EXPECT_EQ(1u, m_list->GetCount());

    // A file, and a download running for it: both stop and go, and the late result is dropped.
    std::wstring file;
    CPodcastItem* downloaded = Downloaded("/rm.mp3", "remove me", file);
    // The route now holds its answer, so the second download of the same URL is still running when
    // the item is removed.
    m_server.SetRoute("/rm.mp3", Held("again"));
    downloaded->SetDownload(1);
    ASSERT_TRUE(ts::WaitUntil([&] { return m_server.OpenConnections(0) == 1; }, kBoundMs));
    m_calls.clear();
    m_list->Remove(Element(L"<podcast url=\"" + EscapeXmlText(Url(0, "/rm.mp3")) + L"\"/>").Get());
    EXPECT_EQ(nullptr, m_list->FindByUrl(Url(0, "/rm.mp3")));
    EXPECT_FALSE(ts::Exists(file));
    EXPECT_TRUE(FilesIn(Folders().podcasts).empty());
    // The removal waited for the download's thread: whatever it posted is queued before this sentinel.
    ASSERT_TRUE(ts::PumpPosted());
    EXPECT_TRUE(m_calls.empty());
    // The item from the first half of the test is still listed.
    EXPECT_EQ(1u, m_list->GetCount());
}

// Without a main window the result cannot be passed on, and its target is not lost. The next
// report answers both targets, the older one first.
TEST_F(PodcastTest, MissingMainWindowKeepsTheTargetsForTheNextReport)
{
    std::wstring file;
    CPodcastItem* item = Downloaded("/later.mp3", "later", file);
    m_calls.clear();
    m_host.SetWindow(nullptr);
    item->StartDownload(L"_level0.early");
    // No call will come here, so the end is seen from the item's entry.
    ASSERT_TRUE(PumpIdle(item));
    EXPECT_TRUE(m_calls.empty());

    m_host.SetWindow(m_messages.Window());
    item->StartDownload(L"_level0.late");
    ASSERT_TRUE(PumpCalls(2));
    EXPECT_EQ(L"_level0.early", m_calls[0].target);
    EXPECT_EQ(L"_level0.late", m_calls[1].target);
    EXPECT_EQ(OkXml(item->Url(), file), m_calls[1].xml);
}

// Reads a list with good and bad rows, saves it and reads it back. A path is accepted only if it
// names a plain file inside the podcast folder; a row with another path keeps its item, but
// without a file.
TEST_F(PodcastTest, ListFileRoundTrip)
{
    const std::wstring folder = Folders().podcasts;
    const std::wstring kept = folder + L"\\PI10.mp3";
    ASSERT_TRUE(ts::WriteFileBytes(kept, "kept"));
    ::SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    // The folder's name begins like that of the podcast folder, so a comparison of prefixes
    // without the separator would accept this file.
    const std::wstring outside = Folders().root / L"Profile\\Pellux Daytide\\RSSX\\PI11.mp3";
    ts::MakeDirs(Folders().root / L"Profile\\Pellux Daytide\\RSSX");
    ASSERT_TRUE(ts::WriteFileBytes(outside, "not ours"));

    const std::wstring path = GetPodcastListPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(GetModuleDataFolder(false, L"RSS\\Cache") + L"\\pil.xml", path);
    struct Row {
        std::wstring url;
        std::wstring type;
        std::wstring localPath;
        std::wstring played;
        std::wstring expectedPath;
        int expectedPlayed;
    };
    // Only the exact word "true" counts as played; "TRUE" and "yes" do not. The mark is read apart
    // from the path: the row with ":stream" loses its path and keeps 1. The other bad paths climb
    // out with "..", lie in another folder, or use the device name nul.
    const std::vector<Row> rows = {
        {L"http://h.example/a.mp3?x=1&y=\"2\"", L"audio/mpeg", kept, L"true", kept, 1},
        {L"http://h.example/b.mp3", L"audio/mpeg", L"", L"TRUE", L"", 0},
        {L"http://h.example/c.mp3", L"audio/mpeg", folder + L"\\..\\..\\secret.txt", L"yes", L"", 0},
        {L"http://h.example/d.mp3", L"audio/mpeg", outside, L"false", L"", 0},
        {L"http://h.example/e.mp3", L"video/mp4", L"C:\\windows\\win.ini", L"", L"", 0},
        {L"http://h.example/f.mp3", L"audio/mpeg", kept + L":stream", L"true", L"", 1},
        // A relative name would depend on the current folder (here the podcast folder itself).
        {L"http://h.example/g.mp3", L"audio/mpeg", L"PI10.mp3", L"", L"", 0},
        {L"http://h.example/h.mp3", L"audio/mpeg", folder + L"\\nul.mp3", L"", L"", 0},
    };
    std::wstring xml = L"<?xml version=\"1.0\"?>\n<podcastItemList>\n";
    for (const Row& row : rows) {
        xml += L"\t<podcastItem url=\"" + EscapeXmlText(row.url) + L"\" type=\"" + row.type + L"\" localPath=\"" +
               EscapeXmlText(row.localPath) + L"\" played=\"" + row.played + L"\"/>\n";
    }
    xml += L"</podcastItemList>\n";
    ASSERT_TRUE(ts::WriteFileBytes(path, ts::Utf8(xml)));

    wchar_t current[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetCurrentDirectoryW(MAX_PATH, current));
    // Makes the relative name PI10.mp3 lead to an existing file, so that row can be refused only
    // for being relative. The folder belongs to the process, so it is put back before the result
    // is checked.
    ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
    const bool loaded = m_list->Load(path);
    ::SetCurrentDirectoryW(current);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(rows.size(), m_list->GetCount());
    for (size_t i = 0; i < rows.size(); ++i) {
        CPodcastItem* item = m_list->GetAt(i);
        SCOPED_TRACE(ts::Utf8(rows[i].url));
        EXPECT_EQ(rows[i].url, item->Url());
        EXPECT_EQ(rows[i].type, item->Type());
        EXPECT_EQ(rows[i].expectedPath, item->LocalPath());
        EXPECT_EQ(rows[i].expectedPlayed, item->Played());
    }

    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(m_list->Save(path));
    // The saved form is exact: no XML declaration, a tab before each item, CR LF between lines and
    // the attributes in this order. A refused path is written as an empty one.
    std::string expected = "<podcastItemList>\r\n";
    for (const Row& row : rows) {
        expected += "\t<podcastItem url=\"" + ts::Utf8(EscapeXmlText(row.url)) + "\" type=\"" + ts::Utf8(row.type) +
                    "\" localPath=\"" + ts::Utf8(row.expectedPath) + "\" played=\"" +
                    (row.expectedPlayed ? "true" : "false") + "\"/>\r\n";
    }
    expected += "</podcastItemList>";
    std::string saved = ts::ReadFileOr(path);
    // Line ends after the last tag are ignored, so the comparison holds with or without them.
    while (!saved.empty() && (saved.back() == '\n' || saved.back() == '\r')) {
        saved.pop_back();
    }
    EXPECT_EQ(expected, saved);
    // A kept file's attributes are reset (Wine shows a plain file as archive-only all the same); files the
    // list does not name are not touched.
    EXPECT_EQ(0u, ::GetFileAttributesW(kept.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(ts::Exists(outside));
    EXPECT_TRUE(ts::Exists(L"C:\\windows\\win.ini"));

    // A second list shows that the saved file is read back with the same URLs, paths and marks.
    CPodcastItemList again(&m_host);
    ASSERT_TRUE(again.Load(path));
    ASSERT_EQ(rows.size(), again.GetCount());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(m_list->GetAt(i)->Url(), again.GetAt(i)->Url());
        EXPECT_EQ(m_list->GetAt(i)->LocalPath(), again.GetAt(i)->LocalPath());
        EXPECT_EQ(m_list->GetAt(i)->Played(), again.GetAt(i)->Played());
    }

    // An empty list leaves no file; a missing file loads as an empty list.
    again.RemoveAll();
    ASSERT_TRUE(again.Save(path));
    EXPECT_FALSE(ts::Exists(path));
    // Load returns false for a missing file and drops the rows the list had before, so the count
    // goes from eight to zero. The cut-off XML below gives the same result.
    EXPECT_FALSE(m_list->Load(path));
    EXPECT_EQ(0u, m_list->GetCount());
    ASSERT_TRUE(ts::WriteFileBytes(path, "<podcastItemList><podcastItem url="));
    EXPECT_FALSE(m_list->Load(path));
    EXPECT_EQ(0u, m_list->GetCount());
    ::DeleteFileW(path.c_str());
    // TearDown empties the podcast folder alone, so the folder beside it is removed here.
    ts::RemoveTree(Folders().root / L"Profile\\Pellux Daytide\\RSSX");
}

// Shows the order at shutdown: the queue stops and lists nothing more, then saving the list ends
// the downloads that still run, and after that the list is emptied and its window destroyed.
TEST_F(PodcastTest, ShutdownStopsTheQueueThenSavesWhatRuns)
{
    m_server.SetRoute("/s1.mp3", Held("s1"));
    m_server.SetRoute("/s2.mp3", Held("s2"));
    m_server.SetRoute("/s3.mp3", Held("s3"));
    std::wstring file;
    CPodcastItem* done = Downloaded("/s0.mp3", "done", file);
    // All three go to one host, so two run and the third waits. The shutdown thus meets both
    // kinds.
    for (const char* path : {"/s1.mp3", "/s2.mp3", "/s3.mp3"}) {
        Add(Url(1, path))->StartDownload(L"_level0.s");
    }
    ASSERT_TRUE(ts::WaitUntil([&] { return m_server.OpenConnections(1) == 2; }, kBoundMs));
    CPodcastDownloadQueue& queue = CPodcastDownloadQueue::Instance();
    queue.Stop();
    EXPECT_FALSE(queue.IsRunning());
    EXPECT_EQ(0u, queue.ActiveCount() + queue.WaitingCount());

    // The list's save stops each download: partial files go, the finished one is kept.
    const std::wstring path = GetPodcastListPath();
    ASSERT_TRUE(m_list->Save(path));
    m_list->RemoveAll();
    m_list->DestroyWindow();
    EXPECT_EQ(std::vector<std::wstring>{file.substr(file.rfind(L'\\') + 1)}, FilesIn(Folders().podcasts));
    CPodcastItemList again(&m_host);
    ASSERT_TRUE(again.Load(path));
    // The unfinished items are saved too, without a file. The finished one was added first and so
    // comes first.
    EXPECT_EQ(4u, again.GetCount());
    EXPECT_EQ(file, again.GetAt(0)->LocalPath());
    (void)done;

    // A stopped queue lists nothing.
    CPodcastItem late(Url(0, "/late.mp3"), L"audio/mpeg");
    late.StartDownload(L"_level0.late");
    EXPECT_EQ(0u, queue.WaitingCount());
    // With the queue stopped nothing will run this download, yet the item reports it as under way
    // until StopDownload ends it.
    EXPECT_EQ(CPodcastItem::kStatusDownloading, late.GetLocalPath(file));
    late.StopDownload();
    // The queue is one instance for the process, and the tests that follow need it running.
    testhooks::RestartPodcastDownloadQueue();
    EXPECT_TRUE(queue.IsRunning());
    ::DeleteFileW(path.c_str());
}

// Deleted are the files PI1 and PI2: named like downloads, not read-only and not listed. A listed,
// read-only or otherwise named file stays, and so does a folder, even one called album.mp3.
TEST_F(PodcastTest, CleanupDeletesOnlyUnlistedDownloads)
{
    // After an unclean end: downloads that no saved list names go; what pil.xml names stays.
    const std::wstring folder = Folders().podcasts;
    struct Entry {
        const wchar_t* name;
        DWORD attributes;
        bool folder;
        bool survives;
    };
    const Entry entries[] = {
        {L"PI1.mp3", FILE_ATTRIBUTE_ARCHIVE, false, false},
        {L"PI2.m4a", FILE_ATTRIBUTE_ARCHIVE, false, false},
        {L"PI3.mp3", FILE_ATTRIBUTE_ARCHIVE, false, true}, // listed
        {L"PI4.mp3", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, false, true},
        {L"PI5.mp3", FILE_ATTRIBUTE_ARCHIVE, false, true}, // listed in other letter case
        {L"notes.txt", FILE_ATTRIBUTE_ARCHIVE, false, true},
        {L"album.mp3", 0, true, true},
    };
    for (const Entry& e : entries) {
        const std::wstring path = folder + L"\\" + e.name;
        if (e.folder) {
            ASSERT_TRUE(ts::MakeDirs(path));
        } else {
            ASSERT_TRUE(ts::WriteFileBytes(path, "x"));
            ASSERT_TRUE(::SetFileAttributesW(path.c_str(), e.attributes));
        }
    }
    const std::wstring list = Folders().root / L"pil.xml";
    ASSERT_TRUE(ts::WriteFileBytes(list, ts::Utf8(L"<podcastItemList><podcastItem url=\"http://h.example/3.mp3\" "
                                                  L"type=\"audio/mpeg\" localPath=\"" +
                                                  folder +
                                                  L"\\PI3.mp3\" played=\"false\"/><podcastItem "
                                                  L"url=\"http://h.example/5.mp3\" type=\"audio/mpeg\" localPath=\"" +
                                                  folder + L"\\pi5.MP3\" played=\"false\"/></podcastItemList>")));
    // The list is loaded before the cleanup, which is given just the folder and not the list. The
    // second path differs from the file PI5.mp3 in letter case and must still match it.
    ASSERT_TRUE(m_list->Load(list));

    CleanupPodcastFolder(folder);
    CleanupPodcastFolder(std::wstring());
    // The folder album.mp3 is removed by hand after this loop, because EmptyFolder leaves
    // directories alone.
    for (const Entry& e : entries) {
        const std::wstring path = folder + L"\\" + e.name;
        EXPECT_EQ(e.survives, ts::Exists(path)) << ts::Utf8(e.name);
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    ::RemoveDirectoryW((folder + L"\\album.mp3").c_str());
}

// Two downloads that get no answer fill both slots of a host. When the stall limit ends them, the
// third one of that host gets a slot and succeeds.
TEST_F(PodcastTest, AServerThatNeverAnswersFailsTheDownloadAndFreesItsSlot)
{
    ts::SilentServer silent;
    ASSERT_TRUE(silent.Ok());
    // Short enough for the stall to end well within the bound of the waits, yet long enough to see
    // two active and one waiting first.
    testhooks::SetFetchStallLimit(1500);
    // Both of the host's slots go to the silent server; the host's third download waits for one.
    m_server.SetRoute("/after.mp3", HttpAnswer::Ok("after the stall"));
    CPodcastItem* first = Add(silent.Url(L"/silent1.mp3"));
    CPodcastItem* second = Add(silent.Url(L"/silent2.mp3"));
    CPodcastItem* waiting = Add(Url(0, "/after.mp3"));
    // The silent server has the same host name, and the port does not count, so the three items
    // compete for the same two slots.
    ASSERT_EQ(first->HostIndex(), waiting->HostIndex());
    first->StartDownload(L"_level0.one");
    second->StartDownload(L"_level0.two");
    waiting->StartDownload(L"_level0.three");
    CPodcastDownloadQueue& queue = CPodcastDownloadQueue::Instance();
    ASSERT_TRUE(ts::WaitUntil([&] { return queue.ActiveCount() == 2; }, kBoundMs));
    EXPECT_EQ(1u, queue.WaitingCount());

    ASSERT_TRUE(PumpCalls(3));
    // Kept by target, because the order in which the two failures arrive is not fixed.
    std::map<std::wstring, std::wstring> replies;
    for (const MovieCall& call : m_calls) {
        EXPECT_EQ(L"setPodcastCache", call.label);
        replies[call.target] = call.xml;
    }
    // Answered as any failed download is, to the movie and to the main window.
    EXPECT_EQ(ShortXml(first->Url(), L"Failed"), replies[L"_level0.one"]);
    EXPECT_EQ(ShortXml(second->Url(), L"Failed"), replies[L"_level0.two"]);
    EXPECT_EQ(OkXml(waiting->Url(), waiting->LocalPath()), replies[L"_level0.three"]);
    EXPECT_EQ("after the stall", ts::ReadFileOr(waiting->LocalPath()));
    EXPECT_EQ((std::vector<LPARAM>{2, 2}), PostedStatuses());
    EXPECT_EQ(1u, FilesIn(Folders().podcasts).size()) << "no partial file of the silent downloads";
    EXPECT_EQ(0u, queue.ActiveCount() + queue.WaitingCount());
}

// One body has no length, the other has more bytes than its announced 1000. Both must be given up
// at the first excess, without waiting for the rest.
TEST_F(PodcastTest, ABodyLongerThanAnnouncedOrWithoutAnEndFailsAtOnceAndLeavesNoFile)
{
    // The rest of each body is held back after more than one read of the wrapper takes: a download that read on
    // would wait for the stall limit (a minute).
    HttpAnswer endless = HttpAnswer::Ok(std::string(256 * 1024, 'a'));
    endless.contentLength = false;
    endless.holdAfterBytes = 128 * 1024;
    // A copy of the first answer, so the server still adds no length of its own. The wrong one is
    // put in by hand.
    HttpAnswer longer = endless;
    longer.headers.push_back({"Content-Length", "1000"});
    struct Case {
        const char* path;
        HttpAnswer answer;
    } cases[] = {{"/endless.mp3", endless}, {"/longer.mp3", longer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_calls.clear();
        m_server.SetRoute(c.path, c.answer);
        CPodcastItem* item = Add(Url(0, c.path));
        item->StartDownload(L"_level0.pod");
        // The bound of 15 seconds is shorter than the stall limit of a minute, so a download that
        // read on would fail here.
        ASSERT_TRUE(PumpCalls(1));
        EXPECT_EQ(ShortXml(item->Url(), L"Failed"), m_calls[0].xml);
        EXPECT_EQ((std::vector<LPARAM>{2}), PostedStatuses());
        EXPECT_TRUE(FilesIn(Folders().podcasts).empty());
    }
    m_server.ReleaseHeld();
}

// The gate keeps each download thread from seeing its cancel; a second thread watches the queue.
TEST_F(PodcastTest, TheListStopsEveryDownloadBeforeItWaitsAndWaitsWithoutItsLock)
{
    const std::wstring path = GetPodcastListPath();
    CPodcastDownloadQueue& queue = CPodcastDownloadQueue::Instance();
    // One after another, the first wait would hold the other downloads' stops back for its whole bound.
    fw::testhooks::SetWorkerStopWait(8000);
    {
        ScopedGate gate;
        std::vector<CPodcastItem*> items;
        for (int i = 0; i < 4; ++i) {
            const std::string route = "/gated" + std::to_string(i) + ".mp3";
            m_server.SetRoute(route, HttpAnswer::Ok("gated"));
            // Two on each host make four, within both limits, so all four threads reach the gate.
            items.push_back(Add(Url(i % 2, route)));
            items.back()->StartDownload(L"_level0.gated");
        }
        ASSERT_TRUE(ts::WaitUntil([&] { return gate.Inside() == 4; }, kBoundMs));
        ASSERT_EQ(4u, queue.ActiveCount());
        std::atomic<bool> saving{true};
        std::atomic<bool> allStoppedWhileSaving{false};
        std::thread watcher([&] {
            // An empty queue means that every download has been told to stop. The flag then tells
            // whether Save was still waiting for the threads at that moment.
            if (ts::WaitUntil([&] { return queue.ActiveCount() == 0; }, 4000)) {
                allStoppedWhileSaving = saving.load();
            }
            // Opened in either case, so Save can end even if the condition was not met.
            gate.Open();
        });
        EXPECT_TRUE(m_list->Save(path));
        saving = false;
        watcher.join();
        EXPECT_TRUE(allStoppedWhileSaving);
    }

    // Removing an item waits for its thread with the list free for others.
    ScopedGate again;
    CPodcastItem* removed = Add(Url(0, "/gated-removed.mp3"));
    m_server.SetRoute("/gated-removed.mp3", HttpAnswer::Ok("gated"));
    removed->StartDownload(L"_level0.removed");
    ASSERT_TRUE(ts::WaitUntil([&] { return again.Inside() == 1; }, kBoundMs));
    std::atomic<bool> removing{true};
    std::atomic<bool> listedWhileRemoving{false};
    std::atomic<size_t> count{0};
    std::thread reader([&] {
        if (ts::WaitUntil([&] { return queue.ActiveCount() == 0; }, 4000)) {
            // The count is read before the flag. If Remove held the list's lock while it waited,
            // this read would return after Remove had ended, and the flag would be false.
            count = m_list->GetCount();
            listedWhileRemoving = removing.load();
        }
        again.Open();
    });
    m_list->Remove(Element(L"<podcast url=\"" + EscapeXmlText(removed->Url()) + L"\"/>").Get());
    removing = false;
    reader.join();
    EXPECT_TRUE(listedWhileRemoving);
    // Four of five: the item has left the list before Remove waits for its thread.
    EXPECT_EQ(4u, count.load());
    EXPECT_EQ(4u, m_list->GetCount());
    ::DeleteFileW(path.c_str());
}

// While the first answer is being delivered, another thread starts the same item. If a lock of the
// item were held during the call, that start would block until the callback returned, and the flag
// would stay false.
TEST_F(PodcastTest, TheMovieIsAnsweredWithNoLockOfTheItemHeld)
{
    m_server.SetRoute("/free.mp3", HttpAnswer::Ok("free"));
    CPodcastItem* item = Add(Url(0, "/free.mp3"));
    // While the first answer is with the movie, another thread asks for the item.
    std::thread other;
    std::atomic<bool> asked{false};
    bool askedDuringTheCall = false;
    m_host.SetOnCall([&](const std::wstring& target, const std::wstring& label, const std::wstring& xml) {
        m_calls.push_back({target, label, xml});
        if (target == L"_level0.first") {
            other = std::thread([&] {
                item->StartDownload(L"_level0.second");
                asked = true;
            });
            askedDuringTheCall = ts::WaitUntil([&] { return asked.load(); }, 3000);
        }
    });
    item->StartDownload(L"_level0.first");
    // Kept for later instead of asserted here. An early return would destroy a thread that has not
    // been joined, which ends the process.
    const bool answered = PumpCalls(2);
    if (other.joinable()) {
        other.join();
    }
    ASSERT_TRUE(answered);
    EXPECT_TRUE(askedDuringTheCall);
    EXPECT_EQ(L"_level0.second", m_calls[1].target);
    EXPECT_EQ(OkXml(item->Url(), item->LocalPath()), m_calls[1].xml);
}

// The queue starts a download with no lock held: while it starts the item's thread, another thread asks the
// queue at once; the item leaving the queue meanwhile waits for the start to end, then stops the download.
TEST_F(PodcastTest, TheQueueStartsADownloadWithNoLockHeld)
{
    m_server.SetRoute("/started.mp3", HttpAnswer::Ok("started"));
    CPodcastItem* item = Add(Url(0, "/started.mp3"));
    std::thread asker;
    std::thread leaver;
    std::atomic<bool> asked{false};
    std::atomic<bool> left{false};
    bool askedDuringTheStart = false;
    // Starts as true, the value the check rejects, so the test cannot pass if the hook never ran.
    bool leftDuringTheStart = true;
    std::atomic<int> starts{0};
    testhooks::SetPodcastStartHook([&] {
        // Only the first start is examined; a later one passes through and starts no more threads.
        if (starts++ != 0) {
            return;
        }
        asker = std::thread([&] {
            (void)CPodcastDownloadQueue::Instance().WaitingCount();
            asked = true;
        });
        leaver = std::thread([&] {
            item->StopDownload();
            left = true;
        });
        askedDuringTheStart = ts::WaitUntil([&] { return asked.load(); }, 3000);
        // This wait is expected to run out, since StopDownload has to wait for the start to end.
        // It is therefore kept short.
        leftDuringTheStart = ts::WaitUntil([&] { return left.load(); }, 300);
    });
    // The hook refers to local variables, so it has to go on every way out, including the return
    // of a failed ASSERT. Being declared last, this object is destroyed before them.
    struct Unhook {
        ~Unhook() { testhooks::SetPodcastStartHook(nullptr); }
    } unhook;
    item->StartDownload(L"_level0.started");
    ASSERT_TRUE(ts::WaitUntil([&] { return starts.load() > 0; }, kBoundMs));
    const bool leaving = ts::WaitUntil([&] { return left.load(); }, kBoundMs);
    // Joined before the assertions, because an early return with a joinable thread would end the
    // process.
    for (std::thread* t : {&asker, &leaver}) {
        if (t->joinable()) {
            t->join();
        }
    }
    ASSERT_TRUE(leaving);
    EXPECT_TRUE(askedDuringTheStart);
    EXPECT_FALSE(leftDuringTheStart);
    EXPECT_FALSE(item->HasDownloadEntry());
    EXPECT_EQ(0u, CPodcastDownloadQueue::Instance().ActiveCount());
    EXPECT_EQ(0u, CPodcastDownloadQueue::Instance().WaitingCount());
}

} // namespace

// Feeds often leave an enclosure's type to its file name: the list takes it with the type of the extension.
TEST_F(PodcastTest, AnEnclosureWithoutATypeIsTypedFromItsExtensionAndDownloaded)
{
    const std::string body(500, 'e');
    m_server.SetRoute("/show.mp3", HttpAnswer::Ok(body));
    // The enclosure has a relative address and no type. It is found below under the full URL, so
    // it was resolved against the address of the feed.
    const std::string feed = "<rss version=\"2.0\"><channel><title>t</title><item><title>Show</title><link>"
                             "http://h.example/show</link><enclosure url=\"/show.mp3\"/></item></channel></rss>";
    std::wstring cache;
    // With auto-download on, the refresh itself starts the transfer. No target asked for it, so
    // the test waits for the item and not for a call.
    ASSERT_EQ(CGetRSSRequest::kStatusOk, Refresh("/feed.xml", feed, true, cache));
    CPodcastItem* item = m_list->FindByUrl(Url(0, "/show.mp3"));
    ASSERT_NE(nullptr, item);
    ASSERT_TRUE(PumpIdle(item));
    std::wstring file;
    ASSERT_EQ(CPodcastItem::kStatusOk, item->GetLocalPath(file));
    EXPECT_EQ(body, ts::ReadFileOr(file));
}

// An edited entry keeps the date it was published: it is the same headline, and with auto-download off the
// enclosure the user downloaded stays.
TEST_F(PodcastTest, ARevisedAtomEntryKeepsItsDownloadedEnclosure)
{
    const std::string enclosure = ts::Utf8(Url(0, "/ep.mp3"));
    // The update time goes into both the feed and the entry, while the published time is fixed.
    // The two versions thus differ in update time and summary only.
    auto feed = [&](const char* updated, const char* summary) {
        return std::string("<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>t</title><updated>") + updated +
               "</updated><entry><title>Episode</title><link href=\"http://h.example/ep\"/>"
               "<link rel=\"enclosure\" type=\"audio/mpeg\" href=\"" +
               enclosure +
               "\"/>"
               "<published>2012-01-01T10:00:00Z</published><updated>" +
               updated + "</updated><summary>" + summary + "</summary></entry></feed>";
    };
    std::wstring cache;
    ASSERT_EQ(CGetRSSRequest::kStatusOk, Refresh("/feed.xml", feed("2012-01-01T10:00:00Z", "first"), false, cache));
    std::wstring file;
    Downloaded("/ep.mp3", "episode", file);
    ASSERT_TRUE(ts::Exists(file));

    // The same cache variable is passed again, so this feed is merged into the channel of the
    // first refresh.
    ASSERT_EQ(CGetRSSRequest::kStatusOk, Refresh("/feed.xml", feed("2012-01-02T10:00:00Z", "fixed"), false, cache));
    EXPECT_TRUE(ts::Exists(file));
    CPodcastItem* item = m_list->FindByUrl(Url(0, "/ep.mp3"));
    ASSERT_NE(nullptr, item);
    std::wstring now;
    EXPECT_EQ(CPodcastItem::kStatusOk, item->GetLocalPath(now));
    CXmlDoc doc;
    ASSERT_EQ(S_OK, doc.LoadFile(GetCacheFilePath(cache)));
    fw::ComPtr<IXMLDOMNodeList> items;
    long count = 0;
    ASSERT_EQ(S_OK, SelectXmlNodes(doc.Get(), L"/cachedata/item", items));
    ASSERT_EQ(S_OK, items->get_length(&count));
    // One item in the cache shows that the revised entry took the place of the old one and was not
    // added beside it.
    EXPECT_EQ(1, count);
}

// A loaded file may name a URL twice, and both rows are kept. A search finds the first in list
// order, and a removal takes out that one alone, after which the next is found.
TEST_F(PodcastTest, ALoadedListWithOneUrlTwiceFindsAndRemovesInListOrder)
{
    const std::wstring list = Folders().root / L"pil.xml";
    std::wstring xml = L"<podcastItemList>";
    // The type starting with "v" gets a URL of its own, so the list holds twice, v, twice. The
    // types tell the two equal URLs apart.
    for (const wchar_t* type : {L"audio/mpeg", L"video/mp4", L"audio/x-m4a"}) {
        xml += std::wstring(L"<podcastItem url=\"http://h.example/") + (type[0] == L'v' ? L"v" : L"twice") +
               L".mp3\" type=\"" + type + L"\" localPath=\"\" played=\"false\"/>";
    }
    ASSERT_TRUE(ts::WriteFileBytes(list, ts::Utf8(xml + L"</podcastItemList>")));
    ASSERT_TRUE(m_list->Load(list));
    ASSERT_EQ(3u, m_list->GetCount());
    const auto element = Element(L"<podcast url=\"http://h.example/twice.mp3\"/>");
    ASSERT_NE(nullptr, m_list->FindByUrl(L"http://h.example/twice.mp3"));
    EXPECT_EQ(L"audio/mpeg", m_list->FindByUrl(L"http://h.example/twice.mp3")->Type());
    m_list->Remove(element.Get());
    ASSERT_NE(nullptr, m_list->FindByUrl(L"http://h.example/twice.mp3"));
    EXPECT_EQ(L"audio/x-m4a", m_list->FindByUrl(L"http://h.example/twice.mp3")->Type());
    m_list->Remove(element.Get());
    EXPECT_EQ(nullptr, m_list->FindByUrl(L"http://h.example/twice.mp3"));
    EXPECT_EQ(L"video/mp4", m_list->FindByUrl(L"http://h.example/v.mp3")->Type());
    EXPECT_EQ(1u, m_list->GetCount());
    // A new item of the URL is found again, the remaining one is not shadowed.
    EXPECT_NE(nullptr, Add(L"http://h.example/twice.mp3"));
    EXPECT_EQ(2u, m_list->GetCount());
}
