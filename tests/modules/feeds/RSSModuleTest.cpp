// The feed module in this process: its window and worker against the loopback server, the movie's replies
// caught in place of the main window, and the podcast commands for known and unknown enclosures.
#include "modules/feeds/RSSModule.h"

#include "FeedsTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SilentServer.h"
#include "base/CommonMessage.h"
#include "base/FileName.h"
#include "modules/feeds/GetRSSRequest.h"
#include "modules/feeds/PodcastDownloadQueue.h"
#include "framework/Thread.h"

#include <tlhelp32.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

using feedtest::FileTexts;
using ts::HttpAnswer;

namespace {

// A limit for failure, not an expected duration: the tests assert that their condition came true
// within it, so a slow machine needs a generous value here.
constexpr DWORD kBoundMs = 20000;

// One item only, which is the <cachesize>1</cachesize> that the replies expected below carry.
const char kFeed[] = "<rss version=\"2.0\"><channel><title>T</title><item><title>a</title><link>http://h/a</link>"
                     "</item></channel></rss>";

// Adds the default limit to the support function. Replies and the end of a worker are waited for
// through this one, because the module hands them on only while the test's thread handles
// messages; ts::WaitUntil handles none.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kBoundMs)
{
    return ts::PumpUntil(done, timeoutMs);
}

// One call the module made on its host. Equality takes in all three texts, so comparing two
// vectors of these checks the order, the target and the exact XML at once.
struct Call {
    std::wstring target, label, xml;
    bool operator==(const Call& o) const { return target == o.target && label == o.label && xml == o.xml; }
};

// Lets a failed comparison print the calls as readable text. It has to stay in the namespace of
// Call, where argument-dependent lookup finds it, and the wide strings are converted because the
// stream is a narrow one.
std::ostream& operator<<(std::ostream& out, const Call& c)
{
    return out << ts::Utf8(c.target) << " " << ts::Utf8(c.label) << " [" << ts::Utf8(c.xml) << "]";
}

// The podcast folder and the file-type list are process-wide: one folder for the whole run.
const std::wstring& PodcastFolder()
{
    static ts::TempDir root;
    // The lambda runs on the first call only, and every later call returns the same path. The
    // temporary directory is declared before it because the lambda builds the path from it.
    static const std::wstring folder = [] {
        std::wstring path = root / L"Pellux Daytide\\RSS";
        ts::MakeDirs(path);
        // A side effect of the first call: the file-type list is pointed at the staged application
        // folder. SetUp calls this function, so the list is in place before a test creates its
        // module.
        testhooks::SetFileTypeListFolder(ts::StagedAppDir());
        return path;
    }();
    return folder;
}

// The names of this process's threads as they are now.
std::set<std::wstring> ThreadNames()
{
    // A set, so threads that share a name collapse into one entry. A count of 1 says that the name
    // is in use, not that a single thread carries it.
    std::set<std::wstring> names;
    // A thread snapshot covers the whole system whatever process id is passed, which is why the
    // loop has to filter by owner.
    fw::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    // Thread32First fails unless the structure's size field is filled in beforehand.
    THREADENTRY32 entry = {sizeof(entry)};
    for (BOOL more = snapshot && ::Thread32First(snapshot.get(), &entry); more;
         more = ::Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != ::GetCurrentProcessId()) {
            continue;
        }
        // Reading a thread's description needs no more than the limited query right.
        fw::UniqueHandle thread(::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
        names.insert(fw::GetThreadName(thread.get()));
    }
    return names;
}

// A command element that runs a step of the test's own when the module asks it for its channels; every
// other call goes to the real element.
class ProbeNode : public IXMLDOMNode {
public:
    // The inner element is kept as a plain pointer without a reference of its own, so the caller
    // must keep it alive for as long as the probe is used.
    ProbeNode(IXMLDOMNode* inner, std::function<void()> onSelectNodes)
        : m_inner(inner), m_onSelectNodes(std::move(onSelectNodes))
    {
    }
    HRESULT WINAPI QueryInterface(REFIID iid, void** out) override
    {
        *out = ::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IDispatch) ? this : nullptr;
        // Interfaces other than these two are refused. Passing the request on would hand out the
        // inner element itself, and a selectNodes made through that pointer would go past the
        // probe's step.
        return *out ? S_OK : E_NOINTERFACE;
    }
    // On the test's stack.
    ULONG WINAPI AddRef() override { return 2; }
    // The counts are constants and nothing is ever deleted here, so the probe must outlive every
    // pointer the module holds to it.
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI GetTypeInfoCount(UINT* n) override { return m_inner->GetTypeInfoCount(n); }
    HRESULT WINAPI GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return m_inner->GetTypeInfo(i, l, t); }
    HRESULT WINAPI GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override
    {
        return m_inner->GetIDsOfNames(r, n, c, l, d);
    }
    HRESULT WINAPI Invoke(DISPID d, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e, UINT* a) override
    {
        return m_inner->Invoke(d, r, l, f, p, v, e, a);
    }
    HRESULT WINAPI get_nodeName(BSTR* v) override { return m_inner->get_nodeName(v); }
    HRESULT WINAPI get_nodeValue(VARIANT* v) override { return m_inner->get_nodeValue(v); }
    HRESULT WINAPI put_nodeValue(VARIANT v) override { return m_inner->put_nodeValue(v); }
    HRESULT WINAPI get_nodeType(DOMNodeType* v) override { return m_inner->get_nodeType(v); }
    HRESULT WINAPI get_parentNode(IXMLDOMNode** v) override { return m_inner->get_parentNode(v); }
    HRESULT WINAPI get_childNodes(IXMLDOMNodeList** v) override { return m_inner->get_childNodes(v); }
    HRESULT WINAPI get_firstChild(IXMLDOMNode** v) override { return m_inner->get_firstChild(v); }
    HRESULT WINAPI get_lastChild(IXMLDOMNode** v) override { return m_inner->get_lastChild(v); }
    HRESULT WINAPI get_previousSibling(IXMLDOMNode** v) override { return m_inner->get_previousSibling(v); }
    HRESULT WINAPI get_nextSibling(IXMLDOMNode** v) override { return m_inner->get_nextSibling(v); }
    HRESULT WINAPI get_attributes(IXMLDOMNamedNodeMap** v) override { return m_inner->get_attributes(v); }
    HRESULT WINAPI insertBefore(IXMLDOMNode* n, VARIANT r, IXMLDOMNode** o) override
    {
        return m_inner->insertBefore(n, r, o);
    }
    HRESULT WINAPI replaceChild(IXMLDOMNode* n, IXMLDOMNode* r, IXMLDOMNode** o) override
    {
        return m_inner->replaceChild(n, r, o);
    }
    HRESULT WINAPI removeChild(IXMLDOMNode* n, IXMLDOMNode** o) override { return m_inner->removeChild(n, o); }
    HRESULT WINAPI appendChild(IXMLDOMNode* n, IXMLDOMNode** o) override { return m_inner->appendChild(n, o); }
    HRESULT WINAPI hasChildNodes(VARIANT_BOOL* v) override { return m_inner->hasChildNodes(v); }
    HRESULT WINAPI get_ownerDocument(IXMLDOMDocument** v) override { return m_inner->get_ownerDocument(v); }
    HRESULT WINAPI cloneNode(VARIANT_BOOL d, IXMLDOMNode** v) override { return m_inner->cloneNode(d, v); }
    HRESULT WINAPI get_nodeTypeString(BSTR* v) override { return m_inner->get_nodeTypeString(v); }
    HRESULT WINAPI get_text(BSTR* v) override { return m_inner->get_text(v); }
    HRESULT WINAPI put_text(BSTR v) override { return m_inner->put_text(v); }
    HRESULT WINAPI get_specified(VARIANT_BOOL* v) override { return m_inner->get_specified(v); }
    HRESULT WINAPI get_definition(IXMLDOMNode** v) override { return m_inner->get_definition(v); }
    HRESULT WINAPI get_nodeTypedValue(VARIANT* v) override { return m_inner->get_nodeTypedValue(v); }
    HRESULT WINAPI put_nodeTypedValue(VARIANT v) override { return m_inner->put_nodeTypedValue(v); }
    HRESULT WINAPI get_dataType(VARIANT* v) override { return m_inner->get_dataType(v); }
    HRESULT WINAPI put_dataType(BSTR v) override { return m_inner->put_dataType(v); }
    HRESULT WINAPI get_xml(BSTR* v) override { return m_inner->get_xml(v); }
    HRESULT WINAPI transformNode(IXMLDOMNode* s, BSTR* v) override { return m_inner->transformNode(s, v); }
    // The step runs on the calling thread and before the query is passed on. The caller therefore
    // stays in the middle of its read until the step returns.
    HRESULT WINAPI selectNodes(BSTR query, IXMLDOMNodeList** list) override
    {
        // Calling an empty std::function throws, so a probe without a step just forwards.
        if (m_onSelectNodes) {
            m_onSelectNodes();
        }
        return m_inner->selectNodes(query, list);
    }
    HRESULT WINAPI selectSingleNode(BSTR q, IXMLDOMNode** v) override { return m_inner->selectSingleNode(q, v); }
    HRESULT WINAPI get_parsed(VARIANT_BOOL* v) override { return m_inner->get_parsed(v); }
    HRESULT WINAPI get_namespaceURI(BSTR* v) override { return m_inner->get_namespaceURI(v); }
    HRESULT WINAPI get_prefix(BSTR* v) override { return m_inner->get_prefix(v); }
    HRESULT WINAPI get_baseName(BSTR* v) override { return m_inner->get_baseName(v); }
    HRESULT WINAPI transformNodeToObject(IXMLDOMNode* s, VARIANT o) override
    {
        return m_inner->transformNodeToObject(s, o);
    }

private:
    IXMLDOMNode* m_inner;
    std::function<void()> m_onSelectNodes;
};

// The fixture joins one module to a loopback server, a recorder window for posted messages and a
// host whose calls land in m_calls. The module is made on first use, so a test can lay out files
// and routes before it starts.
class RSSModuleTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its server or style sheet.
        ASSERT_TRUE(m_server.Ok());
        const std::wstring sheet = ts::StagedPath(L"feed2cache.xslt");
        ASSERT_TRUE(ts::Exists(sheet)) << "the suite is not staged";
        testhooks::SetFeedStyleSheet(sheet);
        testhooks::SetPodcastFolder(PodcastFolder());
        m_host.SetWindow(m_recorder.Window());
        // The calls are appended in the order made. The vector has no lock, so the tests rely on
        // the host being called on their own thread, either inside a command or while messages are
        // handled.
        m_host.SetOnCall([this](const std::wstring& target, const std::wstring& label, const std::wstring& xml) {
            m_calls.push_back({target, label, xml});
        });
        // The limit is not held by the module object, so a value left by an earlier test would
        // carry over. 50 is also the first value that the item limit test expects.
        SetFeedItemLimit(50);
    }
    void TearDown() override
    {
        // The module goes first: its shutdown still has to find the folder, the style sheet and
        // the queue as SetUp and the test left them.
        m_module.reset();
        // The module's shutdown stops the process's download queue; later tests need one.
        testhooks::RestartPodcastDownloadQueue();
        // Only after the module is gone; SetUp sets both paths again for the next test.
        testhooks::SetPodcastFolder(std::wstring());
        testhooks::SetFeedStyleSheet(std::wstring());
    }

    // Creates the module on the first call and again after m_module.reset(), on the same host and
    // user data. The second case is how a test checks what survives from one module to the next.
    CRSSModule& Module()
    {
        if (!m_module) {
            m_module = std::make_unique<CRSSModule>(m_host);
        }
        return *m_module;
    }
    // The command's element, as the bridge hands it on.
    fw::ComPtr<IXMLDOMNode> Arg(const std::wstring& xml)
    {
        auto doc = std::make_shared<CXmlDoc>();
        // Kept until the fixture is destroyed, so the document outlives the command that reads its
        // element, even if the command is still being worked on when this function has returned.
        m_docs.push_back(doc);
        fw::ComPtr<IXMLDOMNode> arg;
        // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(S_OK, doc->LoadXml(xml)) << ts::Utf8(xml);
        // The first child of the document is the <arg> element only because the texts passed in
        // have no declaration or comment ahead of it.
        EXPECT_EQ(S_OK, doc->Get()->get_firstChild(arg.Put()));
        return arg;
    }
    // The extra elements go in front of the channels. An empty channel text still makes a valid
    // command, which the item limit test uses.
    void GetRSS(const std::wstring& target, const std::wstring& channels, const std::wstring& extra = L"")
    {
        EXPECT_TRUE(
            Module().GetRSS(target, Arg(L"<arg><msg>getRSS</msg>" + extra + channels + L"</arg>").Get(), nullptr));
    }
    // The link is inserted as it is, so it must already be escaped for XML. The second text lands
    // inside the opening tag and would need a leading space.
    static std::wstring Channel(const std::wstring& link, const std::wstring& more = L"")
    {
        return L"<channel" + more + L"><link>" + link + L"</link></channel>";
    }
    std::wstring Url(const std::string& path) const { return m_server.Url(0, path); }
    // Counts what has reached the server, whether or not it was answered. With a held answer, a
    // count of 1 tells that the worker is inside that fetch.
    size_t RequestsTo(const std::string& path) const { return m_server.RequestsTo(path).size(); }
    // Counts by the text of the label, over every target.
    size_t Replies(const wchar_t* label) const
    {
        size_t n = 0;
        for (const auto& c : m_calls) {
            n += c.label == label ? 1 : 0;
        }
        return n;
    }
    // The posts come back in the order recorded, so a test can note the size before a command and
    // look only at what was added after it.
    std::vector<LPARAM> PodcastStatusPosts() const
    {
        std::vector<LPARAM> posts;
        for (const auto& m : m_recorder.Messages()) {
            if (m.first == WP_PODCAST_STATUS) {
                posts.push_back(m.second);
            }
        }
        return posts;
    }

    // Declared first so that COM is initialised before the other members are built and is released
    // only after they are destroyed, since members are destroyed in reverse order.
    fw::ScopedCoInit m_com;
    feedtest::UserData m_data;
    ts::LoopbackHttpServer m_server;
    ts::CommonMessageRecorder m_recorder;
    ts::RecordingHost m_host;
    std::vector<Call> m_calls;
    std::vector<std::shared_ptr<CXmlDoc>> m_docs;
    // Declared last, so even without TearDown it would be destroyed before the host, the recorder
    // and the documents it works with.
    std::unique_ptr<CRSSModule> m_module;
};

} // namespace

TEST_F(RSSModuleTest, TargetsAskingForAWaitingFeedShareItsFetchAndEachIsAnsweredOnce)
{
    // The worker is held on the first feed, so that the second one waits.
    HttpAnswer held = HttpAnswer::Ok(kFeed);
    // The server keeps this answer back until ReleaseHeld, which pins the worker to the feed.
    held.hold = true;
    m_server.SetRoute("/first/feed.xml", held);
    m_server.SetRoute("/second/feed.xml", HttpAnswer::Ok(kFeed));
    const std::wstring first = Url("/first/feed.xml");
    const std::wstring second = Url("/second/feed.xml");
    GetRSS(L"_root.a", Channel(first));
    // The request's arrival proves that the worker has taken the first feed. Without this wait the
    // second feed could be queued before the worker started, and the pending count below would
    // mean nothing.
    ASSERT_TRUE(PumpUntil([&] { return RequestsTo("/first/feed.xml") == 1; }));
    GetRSS(L"_root.a", Channel(second));
    // The same link in other letters is the same feed.
    std::wstring shouted = second;
    // Replaces the first four characters, "http", so only the scheme differs in case.
    shouted.replace(0, 4, L"HTTP");
    // This target names the feed twice in one command, in both spellings, and still has one reply
    // due. The next command repeats a target that is already waiting, which must not add a reply
    // either.
    GetRSS(L"_root.b", Channel(shouted) + Channel(second));
    GetRSS(L"_root.a", Channel(second));
    // One entry stands for all four mentions of the second feed. The first feed is no longer
    // counted, as the worker has it.
    EXPECT_EQ(1u, Module().PendingCount());

    m_server.ReleaseHeld();
    // Three replies: the first feed for _root.a, then the second feed for _root.a and for _root.b.
    // Waiting for the worker's end as well gives a surplus reply the time to show up.
    ASSERT_TRUE(PumpUntil([&] { return Replies(L"onRefreshRSS") == 3 && !Module().HasWorker(); }));
    // The worker is gone: what it posted is queued before this sentinel.
    ASSERT_TRUE(ts::PumpPosted());
    EXPECT_EQ(1u, RequestsTo("/second/feed.xml"));
    // The link comes back as it was first queued, even for _root.b, whose command gave the other
    // spelling first. The file is 2.xml because the first feed took 1.xml.
    const std::wstring reply = L"<arg><channel><link>" + second +
                               L"</link><cache>RSS/Cache/2.xml</cache><cachesize>1</cachesize><status>OK</status>"
                               L"</channel></arg>";
    std::vector<Call> expected = {
        {L"_root.a", L"onRefreshRSS",
         L"<arg><channel><link>" + first +
             L"</link><cache>RSS/Cache/1.xml</cache><cachesize>1</cachesize><status>OK</status></channel></arg>"},
        {L"_root.a", L"onRefreshRSS", reply},
        {L"_root.b", L"onRefreshRSS", reply},
    };
    // Compares the whole list, so an extra reply or a changed order fails as well as a wrong text.
    EXPECT_EQ(expected, m_calls);
}

TEST_F(RSSModuleTest, ItemLimitIsKeptUntilACommandCarriesAnother)
{
    // The rows run on one module and build on each other, so their order matters: the third
    // expects the 7 set by the second. An empty element changes nothing, text without a number
    // gives 0, and "12 items" gives its leading 12.
    struct Step {
        const wchar_t* extra;
        int limit;
    } steps[] = {
        {L"", 50},
        {L"<maxitem>7</maxitem>", 7},
        {L"", 7},
        {L"<maxitem></maxitem>", 7},
        {L"<maxitem>abc</maxitem>", 0},
        {L"<maxitem>-3</maxitem>", -3},
        {L"<maxitem>12 items</maxitem>", 12},
    };
    for (const auto& s : steps) {
        GetRSS(L"_root", L"", s.extra);
        // Read straight after the command, so the limit has to be taken over within the call and
        // not later by the worker.
        EXPECT_EQ(s.limit, GetFeedItemLimit()) << ts::Utf8(s.extra);
    }
    // A command without channels starts a worker that finds nothing and is reaped.
    EXPECT_TRUE(PumpUntil([&] { return !Module().HasWorker(); }));
    // No channel was named in any step, so no target may have been answered.
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(RSSModuleTest, AFeedAskedForWhileTheWorkerEndsIsServedByTheNextWorker)
{
    m_server.SetRoute("/a/feed.xml", HttpAnswer::Ok(kFeed));
    m_server.SetRoute("/b/feed.xml", HttpAnswer::Ok(kFeed));
    GetRSS(L"_root", Channel(Url("/a/feed.xml")));
    // No message is handled meanwhile: the worker finishes the feed and ends while its object remains.
    ASSERT_TRUE(ts::WaitUntil([&] { return Module().FinishedCount() == 1; }, kBoundMs));
    ::Sleep(300);
    // HasWorker tells that the worker object is still held, not that its thread runs. The object
    // is let go only once the test handles messages.
    EXPECT_TRUE(Module().HasWorker());
    // The command meets a worker object whose thread no longer looks at the queue. If the module
    // took it for a running one, this feed would wait for good and the next wait would time out.
    GetRSS(L"_root", Channel(Url("/b/feed.xml")));
    ASSERT_TRUE(PumpUntil([&] { return Replies(L"onRefreshRSS") == 2 && !Module().HasWorker(); }));
    EXPECT_EQ(1u, RequestsTo("/b/feed.xml"));
    // Replies come in the order asked, so the second one belongs to the second feed.
    EXPECT_NE(std::wstring::npos, m_calls[1].xml.find(Url("/b/feed.xml")));
}

TEST_F(RSSModuleTest, StoppingAndClearingDropsEveryRequestWithoutAReplyOrAFile)
{
    HttpAnswer held = HttpAnswer::Ok(kFeed);
    held.hold = true;
    m_server.SetRoute("/a/feed.xml", held);
    m_server.SetRoute("/b/feed.xml", HttpAnswer::Ok(kFeed));
    GetRSS(L"_root", Channel(Url("/a/feed.xml")));
    // From here the first feed is being fetched and the next command's feed only waits, so the
    // stop meets a request in each of the two states.
    ASSERT_TRUE(PumpUntil([&] { return RequestsTo("/a/feed.xml") == 1; }));
    GetRSS(L"_root", Channel(Url("/b/feed.xml")));

    // The settings reload's order: stop, then clear.
    DWORD start = ::GetTickCount();
    Module().StopWorker();
    // Staying below the limit shows that the worker ended by itself and the wait did not run out.
    // The unsigned subtraction stays right even if the tick count wraps between the two readings.
    EXPECT_LT(::GetTickCount() - start, DWORD(CRSSModule::kStopWaitMs));
    EXPECT_FALSE(Module().HasWorker());
    Module().ClearRequests();
    EXPECT_EQ(0u, Module().PendingCount());
    EXPECT_EQ(0u, Module().FinishedCount());
    // The answer is let go only after the stop, when nobody is left to take it.
    m_server.ReleaseHeld();
    // The stop waited for the worker: what it posted is queued before this sentinel.
    ASSERT_TRUE(ts::PumpPosted());
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(0u, RequestsTo("/b/feed.xml"));
    // The held feed would have been the first one cached, so 1.xml is the file it would have left.
    EXPECT_FALSE(ts::Exists(m_data.File("RSS/Cache/1.xml")));
    WIN32_FIND_DATAW data;
    // Looks for any temporary file of a fetch cut short. An invalid handle means that no name
    // matched.
    HANDLE find = ::FindFirstFileW((m_data.Cache() + L"\\*.tmp").c_str(), &data);
    EXPECT_EQ(INVALID_HANDLE_VALUE, find);
    if (find != INVALID_HANDLE_VALUE) {
        ::FindClose(find);
    }

    // The module goes on serving afterwards.
    GetRSS(L"_root", Channel(Url("/b/feed.xml")));
    // The feed dropped from the queue can be asked for again, by a new worker after the stop.
    ASSERT_TRUE(PumpUntil([&] { return Replies(L"onRefreshRSS") == 1; }));
}

TEST_F(RSSModuleTest, AWorkerLeftRunningByAStopNeverAnswersNorDisturbsTheNextOne)
{
    HttpAnswer held = HttpAnswer::Ok(kFeed);
    held.hold = true;
    m_server.SetRoute("/a/feed.xml", held);
    m_server.SetRoute("/b/feed.xml", HttpAnswer::Ok(kFeed));
    GetRSS(L"_root", Channel(Url("/a/feed.xml")));
    ASSERT_TRUE(PumpUntil([&] { return RequestsTo("/a/feed.xml") == 1; }));
    // A wait too short for the worker to notice its stop: the module gives up on it and goes on.
    fw::testhooks::SetWorkerStopWait(50);
    Module().StopWorker();
    // The short wait covers just the one stop above; later stops in this process must not inherit
    // it.
    fw::testhooks::SetWorkerStopWait(0);
    EXPECT_FALSE(Module().HasWorker());
    Module().ClearRequests();
    GetRSS(L"_root", Channel(Url("/b/feed.xml")));
    // The new worker serves its feed while the old one is still stuck on the held answer, so two
    // workers exist side by side here.
    ASSERT_TRUE(PumpUntil([&] { return Replies(L"onRefreshRSS") == 1 && !Module().HasWorker(); }));
    // Released only now, so the old worker gets its answer after the module has moved on to
    // another worker and finished with it.
    m_server.ReleaseHeld();
    // The old worker ends within its wrapper's one-second step; nothing of it reaches the module.
    PumpUntil([] { return false; }, 2500);
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(1u, m_calls.size());
    EXPECT_NE(std::wstring::npos, m_calls[0].xml.find(Url("/b/feed.xml")));
    EXPECT_FALSE(Module().HasWorker());
    // A result that the old worker put on the finished list would stay there unanswered and show
    // up in this count.
    EXPECT_EQ(0u, Module().FinishedCount());
}

TEST_F(RSSModuleTest, PodcastCommandsForUnknownEnclosuresAnswerByMode)
{
    // One command element with the host calls it must cause and the LPARAMs of the status messages
    // it must post; an empty list means none.
    struct Case {
        std::wstring xml;
        std::vector<Call> calls;
        std::vector<LPARAM> posts;
    };
    // The address is placed in the reply as given, so a row has to pass it already escaped, as the
    // one with a&amp;b&quot; does.
    auto cache = [](const wchar_t* url, const wchar_t* status) {
        return std::vector<Call>{
            {L"_root.pod", L"setPodcastCache",
             std::wstring(L"<arg><podcast url=\"") + url + L"\" status=\"" + status + L"\"/></arg>"}};
    };
    auto played = [](const wchar_t* status) {
        return std::vector<Call>{{L"_root.pod", L"setPodcastStatus",
                                  std::wstring(L"<arg><podcast url=\"u\" status=\"") + status + L"\"/></arg>"}};
    };
    // The mode is compared with its case: "FALSE" acts like "true" or a missing attribute and ends
    // in Failed with a post, while "false" only looks and answers FileNotFound. A missing address
    // is answered as an empty one, and a command without a podcast element gets no answer.
    std::vector<Case> cases = {
        {L"<podcast url=\"u\"/>", cache(L"u", L"Failed"), {2}},
        {L"<podcast url=\"u\" download=\"true\"/>", cache(L"u", L"Failed"), {2}},
        {L"<podcast url=\"u\" download=\"FALSE\"/>", cache(L"u", L"Failed"), {2}},
        {L"<podcast url=\"u\" download=\"false\"/>", cache(L"u", L"FileNotFound"), {}},
        {L"<podcast url=\"u\" download=\"cancel\"/>", cache(L"u", L"Canceled"), {}},
        {L"<podcast url=\"u\" download=\"invalid\"/>", cache(L"u", L"OK"), {}},
        {L"<podcast url=\"a&amp;b&quot;\" download=\"false\"/>", cache(L"a&amp;b&quot;", L"FileNotFound"), {}},
        {L"<podcast download=\"false\"/>", cache(L"", L"FileNotFound"), {}},
        {L"<other url=\"u\"/>", {}, {}},
    };
    for (const auto& c : cases) {
        m_calls.clear();
        // The recorder keeps the posts of all rows, so this mark separates the present row's from
        // the earlier ones.
        size_t before = PodcastStatusPosts().size();
        Module().GetPodcastCache(L"_root.pod", Arg(L"<arg><msg>getPodcastCache</msg>" + c.xml + L"</arg>").Get());
        // Checked without handling a message first: for an unknown enclosure the answer is given
        // inside the call.
        EXPECT_EQ(c.calls, m_calls) << ts::Utf8(c.xml);
        // The post may be recorded after the call returns, so it is waited for. Rows that expect
        // none go straight to the comparison.
        if (!c.posts.empty()) {
            EXPECT_TRUE(ts::WaitUntil([&] { return PodcastStatusPosts().size() > before; }, kBoundMs));
        }
        std::vector<LPARAM> posts = PodcastStatusPosts();
        EXPECT_EQ(c.posts, std::vector<LPARAM>(posts.begin() + before, posts.end())) << ts::Utf8(c.xml);
    }
    // The attribute's presence decides, not its value: an empty text and "false" both give Played,
    // and only its absence gives NotYet.
    std::vector<Case> status = {
        {L"<podcast url=\"u\" played=\"\"/>", played(L"Played"), {}},
        {L"<podcast url=\"u\" played=\"false\"/>", played(L"Played"), {}},
        {L"<podcast url=\"u\"/>", played(L"NotYet"), {}},
        {L"<nothing/>", {}, {}},
    };
    for (const auto& c : status) {
        m_calls.clear();
        Module().GetSetPodcastStatus(L"_root.pod",
                                     Arg(L"<arg><msg>getsetPodcastStatus</msg>" + c.xml + L"</arg>").Get());
        // Like the cache command, this one is answered before it returns.
        EXPECT_EQ(c.calls, m_calls) << ts::Utf8(c.xml);
    }
}

TEST_F(RSSModuleTest, PodcastCommandsReachAKnownItemAndTheListOutlivesTheModule)
{
    const std::string audio(3000, 'a');
    m_server.SetRoute("/show.mp3", HttpAnswer::Ok(audio));
    const std::wstring url = Url("/show.mp3");
    CXmlDoc enclosure;
    ASSERT_EQ(S_OK, enclosure.LoadXml(L"<podcast url=\"" + url + L"\" type=\"audio/mpeg\"/>"));
    fw::ComPtr<IXMLDOMElement> element;
    ASSERT_EQ(S_OK, enclosure.Root(element));
    // Adding the enclosure to the list beforehand is what makes it known; the commands below only
    // look it up.
    ASSERT_NE(nullptr, Module().Podcasts().FindOrAdd(element.Get()));

    // Left open on purpose: each command adds its own attributes and closes the element. The
    // prefix below likewise stops inside the status value.
    const std::wstring arg = L"<podcast url=\"" + url + L"\"";
    const std::wstring prefix = L"<arg><podcast url=\"" + url + L"\" status=\"";
    // An unknown enclosure would answer "Failed" at once.
    Module().GetPodcastCache(L"_root.pod", Arg(L"<arg>" + arg + L"/></arg>").Get());
    // A known item is downloaded first, so unlike in the test above its answer comes later and
    // messages have to be handled for it.
    ASSERT_TRUE(PumpUntil([&] { return Replies(L"setPodcastCache") == 1; }));
    // A find result of 0 means "starts with". The rest of the reply is a path in the podcast
    // folder, which the test does not fix.
    ASSERT_EQ(0u, m_calls[0].xml.find(prefix + L"OK\" path=\"")) << ts::Utf8(m_calls[0].xml);
    // The item keeps what it was told while its file is there; an unknown one would answer "NotYet".
    Module().GetSetPodcastStatus(L"_root.pod", Arg(L"<arg>" + arg + L" played=\"1\"/></arg>").Get());
    Module().GetSetPodcastStatus(L"_root.pod", Arg(L"<arg>" + arg + L"/></arg>").Get());
    ASSERT_EQ(3u, m_calls.size());
    EXPECT_EQ(prefix + L"Played\"/></arg>", m_calls[1].xml);
    EXPECT_EQ(prefix + L"Played\"/></arg>", m_calls[2].xml);
    // The status message goes out for failures; a download that succeeds posts none.
    EXPECT_TRUE(PodcastStatusPosts().empty());

    // The list is saved when the module goes, and read by the next one.
    m_module.reset();
    // The module's shutdown stopped the queue, and the module created next in this test needs a
    // running one.
    testhooks::RestartPodcastDownloadQueue();
    // Reads the saved file itself, so a failure in writing the list can be told from one in
    // loading it.
    EXPECT_EQ(url,
              ts::Wide(feedtest::Join(FileTexts(m_data.Cache() + L"\\pil.xml", L"/podcastItemList/podcastItem/@url"))));
    // This lookup does not add anything, so a hit means that the new module loaded the entry.
    ASSERT_NE(nullptr, Module().Podcasts().FindByUrl(url));
    m_calls.clear();
    // With "false" nothing is fetched. The OK therefore comes from the saved entry and its file,
    // where an unknown address would give FileNotFound.
    Module().GetPodcastCache(L"_root.pod", Arg(L"<arg>" + arg + L" download=\"false\"/></arg>").Get());
    ASSERT_EQ(1u, m_calls.size());
    EXPECT_EQ(0u, m_calls[0].xml.find(prefix + L"OK\" path=\"")) << ts::Utf8(m_calls[0].xml);
}

TEST_F(RSSModuleTest, StartUpSweepsLeftoverTemporaryFilesAndTheCleanUpCarriesOutTheChannelList)
{
    // The files are written before the first Module() call, because the sweep is part of creating
    // the module.
    ASSERT_TRUE(ts::WriteFileBytes(m_data.Cache() + L"\\rss1A2B.tmp", "cut short"));
    ASSERT_TRUE(ts::WriteFileBytes(m_data.Cache() + L"\\7.xml", "<cachedata/>"));
    ASSERT_TRUE(ts::WriteFileBytes(m_data.Cache() + L"\\7.swf", "FWS"));
    // The list marks 7.xml as garbage, while its outline points to 9.xml, a file this test does
    // not create.
    ASSERT_TRUE(ts::WriteFileBytes(m_data.Cache() + L"\\channels.opml",
                                   "<opml version=\"1.0\"><head/><body><outline xmlUrl=\"http://h/\" "
                                   "cachePath=\"RSS/Cache/9.xml\" cacheSize=\"3\"/><garbage>RSS/Cache/7.xml</garbage>"
                                   "</body></opml>"));
    Module();
    EXPECT_FALSE(ts::Exists(m_data.Cache() + L"\\rss1A2B.tmp"));
    // The sweep above had nothing to do with this list: it is carried out only by this call.
    Module().CleanupCache();
    EXPECT_FALSE(ts::Exists(m_data.Cache() + L"\\7.xml"));
    // The list names only 7.xml; the movie with the same number has to go with it.
    EXPECT_FALSE(ts::Exists(m_data.Cache() + L"\\7.swf"));
    // The handled garbage entry and the outline's cache path are both gone from the saved list.
    // Otherwise the same clean-up would be repeated the next time.
    EXPECT_EQ("", feedtest::Join(FileTexts(m_data.Cache() + L"\\channels.opml", L"//garbage | //@cachePath")));
}

TEST_F(RSSModuleTest, AChannelWhoseServerNeverAnswersIsAnsweredAsFailedAndTheNextOneIsFetched)
{
    // The stall limit (a minute) made short; the worker fetches one channel after the other.
    struct StallLimit {
        StallLimit() { testhooks::SetFetchStallLimit(1500); }
        // Restored by a destructor because a failed ASSERT returns from the test early, and the
        // limit holds for the whole process.
        ~StallLimit() { testhooks::SetFetchStallLimit(0); }
    } limit;
    ts::SilentServer silent;
    ASSERT_TRUE(silent.Ok());
    m_server.SetRoute("/feed.xml", HttpAnswer::Ok(kFeed));
    const std::wstring stalled = silent.Url(L"/feed.xml");
    const std::wstring answered = Url("/feed.xml");
    // The stalled channel comes first, so the second can be fetched only once the worker has given
    // up on it.
    GetRSS(L"_root.news", Channel(stalled) + Channel(answered));
    ASSERT_TRUE(PumpUntil([&] { return Replies(L"onRefreshRSS") == 2 && !Module().HasWorker(); }));
    // A failed fetch is answered with an empty cache path and a size of -1. It uses up no file
    // number either: the second channel still gets 1.xml.
    std::vector<Call> expected = {
        {L"_root.news", L"onRefreshRSS",
         L"<arg><channel><link>" + stalled +
             L"</link><cache></cache><cachesize>-1</cachesize><status>Failed</status></channel></arg>"},
        {L"_root.news", L"onRefreshRSS",
         L"<arg><channel><link>" + answered +
             L"</link><cache>RSS/Cache/1.xml</cache><cachesize>1</cachesize><status>OK</status></channel></arg>"},
    };
    EXPECT_EQ(expected, m_calls);
    EXPECT_EQ(1u, RequestsTo("/feed.xml"));
}

TEST_F(RSSModuleTest, ChannelsWhoseServersTrickleDoNotHoldBackTheChannelAfterThem)
{
    // The board's own limits. Each slow server sends 300 bytes a second: never silent for the stall limit,
    // enough for the stall limit's minimum, and its feed would take minutes. The good channel behind three of
    // them still answers within about a minute.
    HttpAnswer trickle = HttpAnswer::Ok(std::string("<rss version=\"2.0\"><channel><title>") +
                                        std::string(120000, 'x') + "</title></channel></rss>");
    // 60 bytes every 200 ms make the 300 bytes a second. The title alone has 120000 characters, so
    // a whole feed would take 400 seconds.
    trickle.trickleBytes = 60;
    trickle.trickleMs = 200;
    std::wstring channels;
    std::vector<std::wstring> slow;
    for (int i = 0; i < 3; ++i) {
        const std::string path = "/slow" + std::to_string(i) + "/feed.xml";
        m_server.SetRoute(path, trickle);
        slow.push_back(Url(path));
        channels += Channel(slow.back());
    }
    m_server.SetRoute("/good/feed.xml", HttpAnswer::Ok(kFeed));
    const std::wstring good = Url("/good/feed.xml");
    GetRSS(L"_root.news", channels + Channel(good));
    // Three slow channels have to be given up one after the other first, which does not fit into
    // the default limit of 20 seconds.
    ASSERT_TRUE(PumpUntil([&] { return Replies(L"onRefreshRSS") == 4 && !Module().HasWorker(); }, 60000));
    // In the order asked: the slow ones failed, the good one refreshed.
    std::vector<Call> expected;
    for (const std::wstring& link : slow) {
        expected.push_back(
            {L"_root.news", L"onRefreshRSS",
             L"<arg><channel><link>" + link +
                 L"</link><cache></cache><cachesize>-1</cachesize><status>Failed</status></channel></arg>"});
    }
    // Three failures before it left no numbered file, so the good feed is again the first in the
    // cache.
    expected.push_back(
        {L"_root.news", L"onRefreshRSS",
         L"<arg><channel><link>" + good +
             L"</link><cache>RSS/Cache/1.xml</cache><cachesize>1</cachesize><status>OK</status></channel></arg>"});
    EXPECT_EQ(expected, m_calls);
}

TEST_F(RSSModuleTest, TheModulesThreadsCarryTheirNames)
{
    HttpAnswer held = HttpAnswer::Ok(kFeed);
    held.hold = true;
    m_server.SetRoute("/a/feed.xml", held);
    // The audio is held as well: a finished download or worker thread would be gone before its
    // name could be read.
    HttpAnswer heldAudio = HttpAnswer::Ok(std::string(3000, 'a'));
    heldAudio.hold = true;
    m_server.SetRoute("/show.mp3", heldAudio);
    const std::wstring url = Url("/show.mp3");
    CXmlDoc enclosure;
    ASSERT_EQ(S_OK, enclosure.LoadXml(L"<podcast url=\"" + url + L"\" type=\"audio/mpeg\"/>"));
    fw::ComPtr<IXMLDOMElement> element;
    ASSERT_EQ(S_OK, enclosure.Root(element));
    ASSERT_NE(nullptr, Module().Podcasts().FindOrAdd(element.Get()));

    GetRSS(L"_root", Channel(Url("/a/feed.xml")));
    Module().GetPodcastCache(L"_root.pod", Arg(L"<arg><podcast url=\"" + url + L"\"/></arg>").Get());
    // The worker and the download are inside their fetches now, started by the download queue.
    ASSERT_TRUE(PumpUntil([&] { return RequestsTo("/a/feed.xml") == 1 && RequestsTo("/show.mp3") == 1; }));
    const std::set<std::wstring> names = ThreadNames();
    // The counts come from a set, so each line checks that the name is present among the threads.
    EXPECT_EQ(1u, names.count(L"feed worker"));
    EXPECT_EQ(1u, names.count(L"podcast queue"));
    EXPECT_EQ(1u, names.count(L"podcast download"));
    m_server.ReleaseHeld();
    // Both fetches are seen through to their replies, so the module is not torn down in the middle
    // of them.
    ASSERT_TRUE(PumpUntil([&] { return Replies(L"onRefreshRSS") == 1 && Replies(L"setPodcastCache") == 1; }));
}

TEST_F(RSSModuleTest, TheCommandIsReadWithTheQueueFreeForTheWorker)
{
    m_server.SetRoute("/feed.xml", HttpAnswer::Ok(kFeed));
    // Taken here so that the module is created on the test's own thread; Module() creates it on
    // first use and has no lock.
    CRSSModule& module = Module();
    // While the module reads the command's channels, another thread looks at the queue, as the worker does
    // between its fetches.
    std::thread other;
    // Atomic because one thread sets it while another polls it. The plain flag below is written
    // and read only on the test's thread.
    std::atomic<bool> looked{false};
    bool lookedDuringTheRead = false;
    fw::ComPtr<IXMLDOMNode> arg = Arg(L"<arg><msg>getRSS</msg>" + Channel(Url("/feed.xml")) + L"</arg>");
    // PendingCount has to get at the queue, so it would block if GetRSS kept the queue locked
    // while it reads the element. The step may run only once: assigning to a std::thread that is
    // still joinable ends the process.
    ProbeNode probe(arg.Get(), [&] {
        other = std::thread([&] {
            (void)module.PendingCount();
            looked = true;
        });
        // The wait is bounded, so a blocked look ends as a failed check and not as a deadlock:
        // once the step returns, GetRSS goes on and the other thread gets through.
        lookedDuringTheRead = ts::WaitUntil([&] { return looked.load(); }, 3000);
    });
    EXPECT_TRUE(module.GetRSS(L"_root", &probe, nullptr));
    // The thread refers to locals of this test, so it must be joined before they go. It is not
    // joinable if the step never ran.
    if (other.joinable()) {
        other.join();
    }
    EXPECT_TRUE(lookedDuringTheRead);
    ASSERT_TRUE(PumpUntil([&] { return Replies(L"onRefreshRSS") == 1 && !module.HasWorker(); }));
    // The command read through the probe must still lead to a real fetch and a good reply.
    EXPECT_NE(std::wstring::npos, m_calls[0].xml.find(L"<status>OK</status>"));
}
