/*
 * Runs the WinINet wrapper against a loopback server with two host names and checks what each
 * fetch returns, what reached the server and how a fetch can be stopped. OpenURL gives a result
 * code, and only after kOpenOk does Read deliver the body, until it returns 0 at the end or -1 on
 * failure. Fetches that must block run on threads of their own, mostly as a BackgroundFetch, which
 * keeps its session open after reading. The session keeps the host slot until it is closed, so the
 * tests of the limit decide by Close when a slot comes free. Console state, connection source and
 * status observer are process-wide and are put back after use.
 */
#include <gtest/gtest.h>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"
#include "base/Connection.h"
#include "base/ConsoleState.h"
#include "modules/http/Conn.h"
#include "modules/http/WinInetWrapper.h"

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using ts::HttpAnswer;
using ts::LoopbackHttpServer;

constexpr DWORD kBoundMs = 10000;
// Longer than a wrapper's one-second wait step.
constexpr DWORD kSettleMs = 1500;

const std::string kUser = "vellisto";
const std::string kPassword = "k3y-t0ps";

// Takes the answer by value, so the caller's own copy stays without the requirement. The server
// wants user and password in the joined form "user:password".
HttpAnswer WithBasic(HttpAnswer answer)
{
    answer.requireBasic = kUser + ":" + kPassword;
    return answer;
}

void SetCredentials(CWinInetWrapper& wrapper)
{
    wrapper.SetUserName(ts::Wide(kUser));
    wrapper.SetPassword(ts::Wide(kPassword));
}

// Read gives a positive count for data, 0 at the end and a negative value for failure or a stop. A
// failure drops what was read so far and returns a marker text, so a broken body cannot pass for a
// short or empty one.
std::string ReadAll(CWinInetWrapper& wrapper, const StopFlag* stop)
{
    std::string body;
    char block[1024];
    int n;
    while ((n = wrapper.Read(block, sizeof(block), stop)) > 0) {
        body.append(block, size_t(n));
    }
    return n == 0 ? body : "<read failed>";
}

// A fetch on a thread of its own: open, read, then keep the session (and its host slot) until Close.
class BackgroundFetch {
public:
    // The event is manual-reset and starts unset, so a Close that comes before the thread waits
    // for it is not lost.
    explicit BackgroundFetch(const std::wstring& url) : m_closeEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        m_thread = std::thread([this, url] {
            // The stop flag is handed to both the open and the read, so the destructor can end the
            // fetch in either.
            m_result = m_wrapper.OpenURL(url, &m_stop, true);
            if (m_result == CWinInetWrapper::kOpenOk) {
                m_body = ReadAll(m_wrapper, &m_stop);
            }
            // Comes after the result and the body. The body is a plain string without a lock, so
            // Body may be called only once WaitDone or Done has said true.
            m_done = true;
            ::WaitForSingleObject(m_closeEvent, kBoundMs);
            // Closing gives the slot back. The wait before it is bounded, so a test that never
            // calls Close still frees the slot after kBoundMs.
            m_wrapper.CloseAll();
        });
    }
    ~BackgroundFetch()
    {
        // Both steps are needed before the join: the flag ends an open or read under way, and the
        // event ends the wait after it. The handle is closed last, when the thread can no longer
        // use it.
        m_stop = true;
        Close();
        m_thread.join();
        ::CloseHandle(m_closeEvent);
    }
    bool WaitDone(DWORD ms = kBoundMs)
    {
        return ts::WaitUntil([this] { return m_done.load(); }, ms);
    }
    bool Done() const { return m_done; }
    int Result() const { return m_result; }
    const std::string& Body() const { return m_body; }
    void Stop() { m_stop = true; }
    void Close() { ::SetEvent(m_closeEvent); }

private:
    CWinInetWrapper m_wrapper{-1};
    StopFlag m_stop{false};
    HANDLE m_closeEvent;
    std::atomic<bool> m_done{false};
    // -1 until the open has returned.
    std::atomic<int> m_result{-1};
    std::string m_body;
    std::thread m_thread;
};

class WinInetWrapperTest : public testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test works with a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(m_server.Ok()); }
    void TearDown() override
    {
        // Both settings outlive the fixture. Left in place after a failed test, they would make
        // the tests that follow come out as offline.
        SetConsoleDisconnected(false);
        testhooks::SetConnectedStateSource(nullptr);
    }
    bool WaitForRequests(size_t n)
    {
        return ts::WaitUntil([&] { return m_server.Requests().size() >= n; }, kBoundMs);
    }

    LoopbackHttpServer m_server;
    StopFlag m_stop{false};
};

// A port on 127.0.0.1 where nothing listens.
USHORT ClosedPort()
{
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, so bind picks a free one and getsockname tells which. The socket never
    // listens and is closed again, so a connection to that port is refused.
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int len = sizeof(addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::closesocket(s);
    return ntohs(addr.sin_port);
}

TEST(WinInetWrapper, CrackURL)
{
    struct Case {
        const wchar_t* url;
        bool usable;
        // A null host means that host and port are not compared; a null path does the same for
        // path and extra part.
        const wchar_t* host;
        const wchar_t* path;
        const wchar_t* extra;
        DWORD scheme;
        INTERNET_PORT port;
    } cases[] = {
        {L"http://news.example.test/rss/top.xml?lang=ja", true, L"news.example.test", L"/rss/top.xml", L"?lang=ja",
         INTERNET_SCHEME_HTTP, 80},
        {L"https://news.example.test:8443/a b", true, L"news.example.test", L"/a%20b", L"", INTERNET_SCHEME_HTTPS,
         8443},
        {L"ftp://files.example.test/pod.mp3", true, L"files.example.test", L"/pod.mp3", L"", INTERNET_SCHEME_FTP, 21},
        {L"gopher://old.example.test/1", false, nullptr, nullptr, nullptr, INTERNET_SCHEME_GOPHER, 0},
        // Only the lower-case prefix is refused before cracking; the capitals crack to a refused scheme.
        {L"FILE:///C:/windows/win.ini", false, nullptr, nullptr, nullptr, INTERNET_SCHEME_FILE, 0},
        {L"file:///C:/windows/win.ini", false, nullptr, nullptr, nullptr, 0, 0},
        {L"http:///rss.xml", false, L"", L"/rss.xml", L"", INTERNET_SCHEME_HTTP, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ts::Utf8(c.url));
        CWinInetWrapper wrapper(-1);
        EXPECT_EQ(wrapper.CrackURL(c.url), c.usable);
        // Checked for refused URLs too: the scheme shows whether the URL was cracked before it was
        // turned down or never got that far.
        EXPECT_EQ(wrapper.Scheme(), c.scheme);
        if (c.host != nullptr) {
            EXPECT_EQ(wrapper.Host(), c.host);
            EXPECT_EQ(wrapper.Port(), c.port);
        }
        if (c.path != nullptr) {
            EXPECT_EQ(wrapper.Path(), c.path);
            EXPECT_EQ(wrapper.Extra(), c.extra);
        }
    }
}

TEST_F(WinInetWrapperTest, ResultCodes)
{
    m_server.SetRoute("/ok", HttpAnswer::Ok("fine"));
    m_server.SetRoute("/not-modified", HttpAnswer::Status(304));
    m_server.SetRoute("/error", HttpAnswer::Status(500));
    m_server.SetRoute("/denied", HttpAnswer::Challenge());
    m_server.SetRoute("/moved", HttpAnswer::Redirect(m_server.Url(1, "/ok")));
    // The port has just been closed, so this fetch passes the URL checks and fails at connecting,
    // without a request to count.
    const std::wstring refused = L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/feed.xml";
    struct Case {
        const char* name;
        std::wstring url;
        LONG stop;
        int expected;
        int requests; // reaching the server; -1: not counted
    } cases[] = {
        {"200", m_server.Url(0, "/ok"), 0, CWinInetWrapper::kOpenOk, 1},
        {"query", m_server.Url(0, "/ok?a=1&b=2"), 0, CWinInetWrapper::kOpenOk, 1},
        {"redirect to the other host", m_server.Url(0, "/moved"), 0, CWinInetWrapper::kOpenOk, 2},
        {"404", m_server.Url(0, "/missing"), 0, CWinInetWrapper::kOpenFailed, 1},
        {"304", m_server.Url(0, "/not-modified"), 0, CWinInetWrapper::kOpenFailed, 1},
        {"500", m_server.Url(0, "/error"), 0, CWinInetWrapper::kOpenFailed, 1},
        // WinINet answers this challenge with empty credentials of its own as well: not counted.
        {"401 without credentials", m_server.Url(1, "/denied"), 0, CWinInetWrapper::kOpenFailed, -1},
        {"connection refused", refused, 0, CWinInetWrapper::kOpenFailed, 0},
        {"file:", L"file:///C:/windows/win.ini", 0, CWinInetWrapper::kOpenBadUrl, 0},
        {"FILE: cracks to a refused scheme", L"FILE:///C:/windows/win.ini", 0, CWinInetWrapper::kOpenBadUrl, 0},
        {"mailto:", L"mailto:someone@example.invalid", 0, CWinInetWrapper::kOpenBadUrl, 0},
        {"no scheme", L"just some words", 0, CWinInetWrapper::kOpenBadUrl, 0},
        {"no host", L"http:///rss.xml", 0, CWinInetWrapper::kOpenBadUrl, 0},
        {"stop raised before", m_server.Url(0, "/ok"), 1, CWinInetWrapper::kOpenCancelled, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's log runs on through all cases, so each one counts only what it has added.
        // The redirect adds two, one for "/moved" and one for "/ok" on the other host.
        size_t before = m_server.Requests().size();
        // A new wrapper for each case keeps the outcome of one open from colouring the next.
        CWinInetWrapper wrapper(-1);
        StopFlag stop{c.stop != 0};
        int result = wrapper.OpenURL(c.url, &stop, true);
        EXPECT_EQ(result, c.expected);
        if (c.requests >= 0) {
            EXPECT_EQ(m_server.Requests().size() - before, size_t(c.requests));
        }
        if (result == CWinInetWrapper::kOpenOk) {
            EXPECT_EQ(ReadAll(wrapper, &stop), "fine");
        } else {
            char block[16];
            // After any result but kOpenOk there is no body to read, and Read says so with -1 and
            // not with the 0 of an empty body.
            EXPECT_EQ(wrapper.Read(block, sizeof(block), &stop), -1);
        }
    }
}

// The validators of an answer go with the next open only, and "not modified" is an answer only to them.
TEST_F(WinInetWrapperTest, AConditionalOpenSendsTheValidatorsOnceAndOnlyItsAnswerIsNotModified)
{
    const std::string date = "Wed, 01 Jan 2025 00:00:00 GMT";
    HttpAnswer first = HttpAnswer::Ok("fine");
    first.headers = {{"ETag", "\"v1\""}, {"Last-Modified", date}};
    // The first request gets the full answer. The ones after it get 304, and the last three opens
    // differ only in the validators they were given.
    m_server.SetRoute("/feed", {first, HttpAnswer::Status(304)});
    const std::wstring url = m_server.Url(0, "/feed");
    CWinInetWrapper wrapper(-1);
    ASSERT_EQ(wrapper.OpenURL(url, &m_stop, true), CWinInetWrapper::kOpenOk);
    EXPECT_EQ(ReadAll(wrapper, &m_stop), "fine");
    EXPECT_EQ(wrapper.ETag(), L"\"v1\"");
    EXPECT_EQ(wrapper.LastModifiedText(), ts::Wide(date));

    // The wrapper does not send the validators it has just read by itself: they have to be set for
    // the next open, which uses them up.
    wrapper.SetValidators(wrapper.ETag(), wrapper.LastModifiedText());
    EXPECT_EQ(wrapper.OpenURL(url, &m_stop, true), CWinInetWrapper::kOpenNotModified);
    char block[16];
    EXPECT_EQ(wrapper.Read(block, sizeof(block), &m_stop), -1);
    // Without them the same answer is a failure, as it was; a value that would end its header line is not sent.
    EXPECT_EQ(wrapper.OpenURL(url, &m_stop, true), CWinInetWrapper::kOpenFailed);
    // The line break inside the value would begin a header of its own. The value is left out as a
    // whole, not cut at the break, so this open is unconditional and its 304 counts as a failure.
    wrapper.SetValidators(L"\"v2\"\r\nX-Injected: 1", L"");
    EXPECT_EQ(wrapper.OpenURL(url, &m_stop, true), CWinInetWrapper::kOpenFailed);

    const auto requests = m_server.RequestsTo("/feed");
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].Header("if-none-match"), "");
    EXPECT_EQ(requests[1].Header("if-none-match"), "\"v1\"");
    EXPECT_EQ(requests[1].Header("if-modified-since"), date);
    // The third request had no validators left, and the fourth had one that was refused.
    for (size_t i : {2u, 3u}) {
        EXPECT_EQ(requests[i].Header("if-none-match"), "") << i;
        EXPECT_EQ(requests[i].Header("if-modified-since"), "") << i;
        EXPECT_EQ(requests[i].Header("x-injected"), "") << i;
    }
}

// The state is looked at before anything is sent, so the server sees no request. It is asked anew
// for each open: the same wrapper works as soon as the console is back.
TEST_F(WinInetWrapperTest, OfflineWhileTheConsoleIsDisconnected)
{
    m_server.SetRoute("/ok", HttpAnswer::Ok("fine"));
    CWinInetWrapper wrapper(-1);
    SetConsoleDisconnected(true);
    EXPECT_EQ(wrapper.OpenURL(m_server.Url(0, "/ok"), &m_stop, true), CWinInetWrapper::kOpenOffline);
    EXPECT_TRUE(m_server.Requests().empty());

    SetConsoleDisconnected(false);
    EXPECT_EQ(wrapper.OpenURL(m_server.Url(0, "/ok"), &m_stop, true), CWinInetWrapper::kOpenOk);
    EXPECT_EQ(ReadAll(wrapper, &m_stop), "fine");
}

// Counts the calls of ConnectedOnlyAtFirst. It is global because the hook is a plain function
// pointer, and each pass of the loop has to set it back to 0.
std::atomic<int> g_connectedAnswers{0};

// The counter is raised after the comparison, so only the first call sees 0 and reports a LAN;
// later calls report offline.
BOOL WINAPI ConnectedOnlyAtFirst(LPDWORD flags, DWORD)
{
    // Connected for the check before the request, gone by the time it failed.
    *flags = g_connectedAnswers++ == 0 ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
    return *flags != INTERNET_CONNECTION_OFFLINE;
}

BOOL WINAPI NeverConnected(LPDWORD flags, DWORD)
{
    *flags = INTERNET_CONNECTION_OFFLINE;
    return FALSE;
}

// Returns TRUE, yet names neither a modem nor a LAN. The wrapper must go by the flags here, as the
// return value alone would count as connected.
BOOL WINAPI ProxyOnly(LPDWORD flags, DWORD)
{
    *flags = INTERNET_CONNECTION_PROXY | INTERNET_CONNECTION_CONFIGURED;
    return TRUE;
}

TEST_F(WinInetWrapperTest, OfflineWithoutModemOrLan)
{
    m_server.SetRoute("/ok", HttpAnswer::Ok("fine"));
    for (auto source : {NeverConnected, ProxyOnly}) {
        testhooks::SetConnectedStateSource(source);
        EXPECT_FALSE(IsInternetConnected());
        CWinInetWrapper wrapper(-1);
        EXPECT_EQ(wrapper.OpenURL(m_server.Url(0, "/ok"), &m_stop, true), CWinInetWrapper::kOpenOffline);
    }
    // Has to come before the second half of the test, whose fetches do reach the server.
    EXPECT_TRUE(m_server.Requests().empty());

    // A failure once the network has gone is reported as offline, not as a failure.
    m_server.SetRoute("/not-modified", HttpAnswer::Status(304));
    for (const char* path : {"/missing", "/not-modified"}) {
        SCOPED_TRACE(path);
        // Without this the second path would start with "gone" and be turned away before its
        // request, which is not the case meant here.
        g_connectedAnswers = 0;
        testhooks::SetConnectedStateSource(ConnectedOnlyAtFirst);
        CWinInetWrapper wrapper(-1);
        // The server did answer, with 404 or 304, but as these answers count as failures the
        // connection is asked about once more, and that decides the code.
        EXPECT_EQ(wrapper.OpenURL(m_server.Url(0, path), &m_stop, true), CWinInetWrapper::kOpenOffline);
    }
}

// The first request goes out bare, and only the challenge brings the credentials along. If they
// are refused, there is no third try: both routes see exactly two requests, and "/refused.ics"
// ends in a failure.
TEST_F(WinInetWrapperTest, ChallengeIsAnsweredByExactlyOneResendCarryingTheCredentials)
{
    m_server.SetRoute("/holidays.ics", WithBasic(HttpAnswer::Ok("BEGIN:VCALENDAR")));
    m_server.SetRoute("/refused.ics", HttpAnswer::Challenge());
    const std::string expected = LoopbackHttpServer::BasicAuthorization(kUser + ":" + kPassword);
    struct Case {
        const char* path;
        int result;
    } cases[] = {
        {"/holidays.ics", CWinInetWrapper::kOpenOk},
        {"/refused.ics", CWinInetWrapper::kOpenFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CWinInetWrapper wrapper(-1);
        SetCredentials(wrapper);
        EXPECT_EQ(wrapper.OpenURL(m_server.Url(0, c.path), &m_stop, true), c.result);
        auto requests = m_server.RequestsTo(c.path);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].Header("authorization"), "");
        EXPECT_EQ(requests[1].Header("authorization"), expected);
        if (c.result == CWinInetWrapper::kOpenOk) {
            EXPECT_EQ(ReadAll(wrapper, &m_stop), "BEGIN:VCALENDAR");
        }
    }

    // Nothing is remembered for later fetches, with or without credentials of their own.
    m_server.SetRoute("/plain", HttpAnswer::Ok("plain"));
    // Neither given credentials nor challenged, at a host where they have just been accepted: the
    // request must still go out without them.
    CWinInetWrapper later(-1);
    EXPECT_EQ(later.OpenURL(m_server.Url(0, "/plain"), &m_stop, true), CWinInetWrapper::kOpenOk);
    ASSERT_EQ(m_server.RequestsTo("/plain").size(), 1u);
    EXPECT_EQ(m_server.RequestsTo("/plain")[0].Header("authorization"), "");
}

TEST_F(WinInetWrapperTest, CredentialsNeverFollowARedirectToAnotherHost)
{
    struct Case {
        const char* name;
        std::function<void(LoopbackHttpServer&)> routes; // the fetch starts at /a on host 0
        int result;
        std::string body;
        // The first case expects 0, because "/a" redirects without a challenge. The second expects
        // 1, the resend of "/a". The third expects 2, for "/a" and "/c" on the host they were
        // meant for.
        size_t withCredentials; // requests at host 0 that carry them; host 1 must see none
    } cases[] = {
        {"redirected, then challenged by the other host",
         [](LoopbackHttpServer& s) {
             s.SetRoute("/a", HttpAnswer::Redirect(s.Url(1, "/b")));
             s.SetRoute("/b", HttpAnswer::Challenge());
         },
         CWinInetWrapper::kOpenFailed, "", 0},
        {"challenged, then redirected to the other host",
         [](LoopbackHttpServer& s) {
             s.SetRoute("/a", WithBasic(HttpAnswer::Redirect(s.Url(1, "/b"))));
             s.SetRoute("/b", HttpAnswer::Ok("elsewhere"));
         },
         CWinInetWrapper::kOpenOk, "elsewhere", 1},
        {"challenged, then redirected on the same host",
         [](LoopbackHttpServer& s) {
             s.SetRoute("/a", WithBasic(HttpAnswer::Redirect(s.Url(0, "/c"))));
             s.SetRoute("/c", WithBasic(HttpAnswer::Ok("here")));
         },
         CWinInetWrapper::kOpenOk, "here", 2},
    };
    const std::string credentials = LoopbackHttpServer::BasicAuthorization(kUser + ":" + kPassword);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server in place of the fixture's, so routes and request log start
        // empty.
        LoopbackHttpServer server;
        c.routes(server);
        CWinInetWrapper wrapper(-1);
        SetCredentials(wrapper);
        // The result alone does not show where the credentials went, so the requests are gone
        // through host by host below.
        EXPECT_EQ(wrapper.OpenURL(server.Url(0, "/a"), &m_stop, true), c.result);
        if (c.result == CWinInetWrapper::kOpenOk) {
            EXPECT_EQ(ReadAll(wrapper, &m_stop), c.body);
        }
        size_t carried = 0;
        for (const auto& r : server.Requests()) {
            if (r.host == 1) {
                EXPECT_EQ(r.Header("authorization"), "") << r.target;
            } else if (r.Header("authorization") == credentials) {
                ++carried;
            }
        }
        EXPECT_EQ(carried, c.withCredentials);
    }
}

TEST_F(WinInetWrapperTest, LastModifiedAndContentLength)
{
    std::string big(5000, '\0');
    // A repeating alphabet makes lost or swapped blocks visible. At 5000 bytes the body is larger
    // than the 1024-byte block of ReadAll, so it takes at least five reads.
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = char('a' + i % 26);
    }
    HttpAnswer dated = HttpAnswer::Ok(big);
    dated.headers.push_back({"Last-Modified", "Tue, 15 Nov 1994 08:12:31 GMT"});
    HttpAnswer undated = HttpAnswer::Ok("no length");
    undated.contentLength = false;
    m_server.SetRoute("/dated", dated);
    m_server.SetRoute("/undated", undated);

    CWinInetWrapper wrapper(-1);
    // Zero means that nothing was opened yet. An answer without a date gives the year 0xFFFF
    // instead, so the two can be told apart.
    EXPECT_EQ(wrapper.LastModified().wYear, 0);
    EXPECT_EQ(wrapper.LastModified().wMonth, 0);

    ASSERT_EQ(wrapper.OpenURL(m_server.Url(0, "/dated"), &m_stop, false), CWinInetWrapper::kOpenOk);
    EXPECT_EQ(wrapper.ContentLength(), 5000);
    const SYSTEMTIME& t = wrapper.LastModified();
    EXPECT_EQ(t.wYear, 1994);
    EXPECT_EQ(t.wMonth, 11);
    EXPECT_EQ(t.wDay, 15);
    EXPECT_EQ(t.wHour, 8);
    EXPECT_EQ(t.wMinute, 12);
    EXPECT_EQ(t.wSecond, 31);
    EXPECT_EQ(ReadAll(wrapper, &m_stop), big);

    // The same wrapper, as the feed and then its icon use it.
    ASSERT_EQ(wrapper.OpenURL(m_server.Url(0, "/undated"), &m_stop, true), CWinInetWrapper::kOpenOk);
    // Must not be the 5000 of the answer before: the length belongs to the latest open, and -1
    // says that the server gave none.
    EXPECT_EQ(wrapper.ContentLength(), -1);
    EXPECT_EQ(wrapper.LastModified().wYear, 0xFFFF);
    EXPECT_EQ(ReadAll(wrapper, &m_stop), "no length");
}

TEST_F(WinInetWrapperTest, ConnectionResetInTheBodyIsAFailureNotTheEnd)
{
    HttpAnswer cut = HttpAnswer::Ok(std::string(5000, 'x'));
    // The server promises 5000 bytes and breaks off after 3000. The open still succeeds, since the
    // headers had arrived, so only Read can report the loss.
    cut.cutAfterBytes = 3000;
    m_server.SetRoute("/cut", cut);
    CWinInetWrapper wrapper(-1);
    ASSERT_EQ(wrapper.OpenURL(m_server.Url(0, "/cut"), &m_stop, true), CWinInetWrapper::kOpenOk);
    EXPECT_EQ(wrapper.ContentLength(), 5000);
    EXPECT_EQ(ReadAll(wrapper, &m_stop), "<read failed>");
}

TEST_F(WinInetWrapperTest, StopEndsAnOpenWhileTheServerHoldsItsAnswer)
{
    HttpAnswer held = HttpAnswer::Ok("late");
    held.hold = true;
    m_server.SetRoute("/held", held);
    m_server.SetRoute("/ok", HttpAnswer::Ok("fine"));

    // The same storage for the next wrapper: a late completion for the first must not reach it.
    std::optional<CWinInetWrapper> wrapper;
    wrapper.emplace(-1);
    StopFlag stop{false};
    std::atomic<int> result{-1};
    std::thread fetch([&] { result = wrapper->OpenURL(m_server.Url(0, "/held"), &stop, true); });
    // The request has to be at the server before the flag is raised. Raised earlier, it would test
    // the check before sending and not the wait for an answer.
    ASSERT_TRUE(WaitForRequests(1));
    stop = true;
    // The outcome is kept and asserted only after the join. An ASSERT that left the test with the
    // thread still joinable would end the whole process.
    bool ended = ts::WaitUntil([&] { return result.load() != -1; }, kBoundMs);
    m_server.ReleaseHeld();
    fetch.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(result.load(), CWinInetWrapper::kOpenCancelled);

    // The first wrapper is destroyed right after its answer was released, so a completion may
    // still be on its way when the next one is built at the same address.
    wrapper.reset();
    wrapper.emplace(-1);
    EXPECT_EQ(wrapper->OpenURL(m_server.Url(0, "/ok"), &m_stop, true), CWinInetWrapper::kOpenOk);
    EXPECT_EQ(ReadAll(*wrapper, &m_stop), "fine");
}

std::atomic<int> g_statusThrows{0};

// Counts before it throws, so the test can tell that the callback was really reached.
void ThrowOnStatus(DWORD)
{
    ++g_statusThrows;
    throw std::runtime_error("thrown inside the status callback");
}

TEST_F(WinInetWrapperTest, AnExceptionInTheStatusCallbackStaysThere)
{
    m_server.SetRoute("/ok", HttpAnswer::Ok("fine"));
    CWinInetWrapper wrapper(-1);
    StopFlag stop{false};
    std::atomic<int> result{-1};
    testhooks::SetInternetStatusObserver(ThrowOnStatus);
    std::thread fetch([&] { result = wrapper.OpenURL(m_server.Url(0, "/ok"), &stop, true); });
    const bool thrown = ts::WaitUntil([&] { return g_statusThrows.load() > 0; }, kBoundMs);
    // The observer is taken out before the second open, which would otherwise lose its completion
    // in the same way.
    testhooks::SetInternetStatusObserver(nullptr);
    // With its completion lost, the open has nothing left to wake it, so without the flag the join
    // could wait forever.
    stop = true;
    fetch.join();
    ASSERT_TRUE(thrown);
    // The completion went with the exception: the stop ends the fetch, and the wrapper serves on.
    EXPECT_EQ(result.load(), CWinInetWrapper::kOpenCancelled);
    EXPECT_EQ(wrapper.OpenURL(m_server.Url(0, "/ok"), &m_stop, true), CWinInetWrapper::kOpenOk);
    EXPECT_EQ(ReadAll(wrapper, &m_stop), "fine");
}

TEST_F(WinInetWrapperTest, StopEndsAReadWhileTheBodyIsHeld)
{
    HttpAnswer halfway = HttpAnswer::Ok("first part|second part");
    // "first part|" is 11 characters long, so the server stops right after the bar and the second
    // read finds nothing.
    halfway.holdAfterBytes = 11;
    m_server.SetRoute("/halfway", halfway);

    auto wrapper = std::make_unique<CWinInetWrapper>(-1);
    StopFlag stop{false};
    ASSERT_EQ(wrapper->OpenURL(m_server.Url(0, "/halfway"), &stop, true), CWinInetWrapper::kOpenOk);
    // A read gives what has arrived; the next one waits for more or the end of the data.
    char block[1024];
    ASSERT_EQ(wrapper->Read(block, sizeof(block), &stop), 11);
    EXPECT_EQ(std::string(block, 11), "first part|");
    // -2 marks a read that has not returned, as 0 and -1 are both real results.
    std::atomic<int> read{-2};
    std::thread reader([&] { read = wrapper->Read(block, sizeof(block), &stop); });
    ::Sleep(kSettleMs);
    // The pause is longer than one wait step, so the reader has been through a step and gone on
    // waiting, and did not take a quiet connection for the end of the data.
    EXPECT_EQ(read.load(), -2);
    stop = true;
    bool ended = ts::WaitUntil([&] { return read.load() != -2; }, kBoundMs);
    // Released only after the stop has had its chance, so it is the flag and not fresh data that
    // ended the read.
    m_server.ReleaseHeld();
    reader.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(read.load(), -1);

    // The abandoned read may still complete after its wrapper has gone.
    wrapper.reset();
    m_server.SetRoute("/ok", HttpAnswer::Ok("fine"));
    CWinInetWrapper next(-1);
    EXPECT_EQ(next.OpenURL(m_server.Url(0, "/ok"), &m_stop, true), CWinInetWrapper::kOpenOk);
    EXPECT_EQ(ReadAll(next, &m_stop), "fine");
}

// The slot belongs to the session and not to the request. The test shows this in two stages: the
// fifth fetch waits while four answers are held, and goes on waiting when those have been read but
// their sessions are still open.
TEST_F(WinInetWrapperTest, AtMostFourFetchesPerHostAndTheFifthWaits)
{
    HttpAnswer held = HttpAnswer::Ok("held");
    held.hold = true;
    m_server.SetRoute("/held", held);
    m_server.SetRoute("/icon", HttpAnswer::Ok("icon"));
    m_server.SetRoute("/other", HttpAnswer::Ok("other"));

    std::vector<std::unique_ptr<BackgroundFetch>> first;
    for (int i = 0; i < 4; ++i) {
        first.push_back(std::make_unique<BackgroundFetch>(m_server.Url(0, "/held")));
    }
    ASSERT_TRUE(WaitForRequests(4));
    CConn* conn = CConn::FindOrAdd(m_server.HostName(0), INTERNET_SCHEME_HTTP);
    // Read before the fifth starts, so every step counted beyond it was made by the fifth.
    const LONG steps = conn->FullSteps();
    BackgroundFetch fifth(m_server.Url(0, "/held?fifth"));
    // Another host is not held up by this one.
    BackgroundFetch otherHost(m_server.Url(1, "/other"));
    ASSERT_TRUE(otherHost.WaitDone());
    EXPECT_EQ(otherHost.Result(), CWinInetWrapper::kOpenOk);
    ASSERT_TRUE(ts::WaitUntil([&] { return conn->FullSteps() >= steps + 1; }, kBoundMs));
    // A waiting fetch has not even connected: the limit works before the connection is made.
    EXPECT_EQ(m_server.Connections(0), 4);
    EXPECT_EQ(m_server.OpenConnections(0), 4);

    m_server.ReleaseHeld();
    for (auto& f : first) {
        ASSERT_TRUE(f->WaitDone());
        EXPECT_EQ(f->Result(), CWinInetWrapper::kOpenOk);
        EXPECT_EQ(f->Body(), "held");
    }
    // Done reading, but their sessions still hold the slots: the fifth goes on finding the host full.
    const LONG afterRead = conn->FullSteps();
    // The step under way may have begun before the reading was over. Two more make sure that one
    // began after it and still found the host full.
    ASSERT_TRUE(ts::WaitUntil([&] { return conn->FullSteps() >= afterRead + 2; }, kBoundMs));
    EXPECT_FALSE(fifth.Done());
    EXPECT_EQ(m_server.RequestsTo("/held").size(), 4u);

    // One closed session is enough. The three others keep theirs, so the highest number of open
    // connections stays at four.
    first[1]->Close();
    ASSERT_TRUE(fifth.WaitDone());
    EXPECT_EQ(fifth.Result(), CWinInetWrapper::kOpenOk);
    EXPECT_EQ(m_server.RequestsTo("/held").size(), 5u);
    EXPECT_LE(m_server.MaxOpenConnections(0), 4);
}

TEST_F(WinInetWrapperTest, ASessionKeepsItsSlotForTheNextUrl)
{
    HttpAnswer held = HttpAnswer::Ok("held");
    held.hold = true;
    m_server.SetRoute("/feed", HttpAnswer::Ok("feed"));
    m_server.SetRoute("/held", held);
    m_server.SetRoute("/favicon.ico", HttpAnswer::Ok("icon"));

    CWinInetWrapper feed(-1);
    ASSERT_EQ(feed.OpenURL(m_server.Url(0, "/feed"), &m_stop, true), CWinInetWrapper::kOpenOk);
    EXPECT_EQ(ReadAll(feed, &m_stop), "feed");
    std::vector<std::unique_ptr<BackgroundFetch>> others;
    for (int i = 0; i < 3; ++i) {
        others.push_back(std::make_unique<BackgroundFetch>(m_server.Url(0, "/held")));
    }
    // One request for the feed and three held ones, which together fill the four slots.
    ASSERT_TRUE(WaitForRequests(4));

    // The host is full, but this session has its slot already.
    ASSERT_EQ(feed.OpenURL(m_server.Url(0, "/favicon.ico"), &m_stop, true), CWinInetWrapper::kOpenOk);
    EXPECT_EQ(ReadAll(feed, &m_stop), "icon");
    // Lets the three held fetches finish by themselves before their destructors stop and join
    // them.
    m_server.ReleaseHeld();
}

TEST_F(WinInetWrapperTest, HttpsTakesTheSameHostSlotsAsHttp)
{
    HttpAnswer held = HttpAnswer::Ok("held");
    held.hold = true;
    m_server.SetRoute("/held", held);

    std::vector<std::unique_ptr<BackgroundFetch>> http;
    for (int i = 0; i < 3; ++i) {
        http.push_back(std::make_unique<BackgroundFetch>(m_server.Url(0, "/held")));
    }
    ASSERT_TRUE(WaitForRequests(3));
    // The loopback server speaks no TLS: the fetch fails, but its session keeps the slot it took.
    wchar_t https[64];
    // This is the server's plain HTTP port, so the connection is made and the TLS handshake fails.
    // That makes a session which holds a slot without a request in the log.
    swprintf(https, 64, L"https://127.0.0.1:%u/held", unsigned(m_server.Port(0)));
    BackgroundFetch secure(https);
    ASSERT_TRUE(secure.WaitDone());
    EXPECT_EQ(secure.Result(), CWinInetWrapper::kOpenFailed);

    CConn* conn = CConn::FindOrAdd(m_server.HostName(0), INTERNET_SCHEME_HTTP);
    const LONG steps = conn->FullSteps();
    BackgroundFetch fifth(m_server.Url(0, "/held?fifth"));
    ASSERT_TRUE(ts::WaitUntil([&] { return conn->FullSteps() >= steps + 1; }, kBoundMs));
    // Still the three held ones: the failed HTTPS fetch never got to send a request, and the fifth
    // is waiting for its slot.
    EXPECT_EQ(m_server.RequestsTo("/held").size(), 3u);

    secure.Close();
    // The fifth request shows up only after the HTTPS session has closed, so it was that session
    // which kept it out. It is held like the others, and the release has to follow before its
    // result can be checked.
    ASSERT_TRUE(ts::WaitUntil([&] { return m_server.RequestsTo("/held").size() == 4; }, kBoundMs));
    m_server.ReleaseHeld();
    ASSERT_TRUE(fifth.WaitDone());
    EXPECT_EQ(fifth.Result(), CWinInetWrapper::kOpenOk);
}

} // namespace
