// The status listener against the status service stand-in in its own process: the test sets the status
// that the service reports and fires its notifications through the stand-in's control class.
#include "core/KavRsState.h"
#include "base/CommonMessage.h"
#include "framework/TickCount.h"

#include "KavRsStandin.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <algorithm>

#include <vector>

namespace {

const WPARAM kSentinel = 0xABE000FE;
const wchar_t kServerKey[] = L"CLSID\\{D221A1AA-893F-42BB-A881-60578A49195B}\\LocalServer32";

struct Event {
    LONG category;
    LONG id;
    VARIANT value;
};

VARIANT Bool(bool b)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

VARIANT Int(LONG n)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

// A VARIANT holding an integer array of `count` elements.
VARIANT IntArray(LONG count)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_ARRAY | VT_I4;
    v.parray = ::SafeArrayCreateVector(VT_I4, 0, ULONG(count));
    return v;
}

// The three arrays of a notification, each a VARIANT owning its SAFEARRAY; lengths may differ.
struct Arrays {
    VARIANT categories, ids, values;
    Arrays(const std::vector<LONG>& c, const std::vector<LONG>& i, const std::vector<VARIANT>& v)
    {
        categories = Longs(c);
        ids = Longs(i);
        ::VariantInit(&values);
        values.vt = VT_ARRAY | VT_VARIANT;
        values.parray = ::SafeArrayCreateVector(VT_VARIANT, 0, ULONG(v.size()));
        for (LONG k = 0; k < LONG(v.size()); ++k) {
            VARIANT copy = v[size_t(k)];
            ::SafeArrayPutElement(values.parray, &k, &copy);
        }
    }
    explicit Arrays(const std::vector<Event>& events) : Arrays(Categories(events), Ids(events), Values(events)) {}
    ~Arrays()
    {
        ::VariantClear(&categories);
        ::VariantClear(&ids);
        ::VariantClear(&values);
    }
    static VARIANT Longs(const std::vector<LONG>& numbers)
    {
        VARIANT v;
        ::VariantInit(&v);
        v.vt = VT_ARRAY | VT_I4;
        v.parray = ::SafeArrayCreateVector(VT_I4, 0, ULONG(numbers.size()));
        for (LONG k = 0; k < LONG(numbers.size()); ++k) {
            LONG n = numbers[size_t(k)];
            ::SafeArrayPutElement(v.parray, &k, &n);
        }
        return v;
    }
    static std::vector<LONG> Categories(const std::vector<Event>& e)
    {
        std::vector<LONG> out;
        for (const auto& x : e) {
            out.push_back(x.category);
        }
        return out;
    }
    static std::vector<LONG> Ids(const std::vector<Event>& e)
    {
        std::vector<LONG> out;
        for (const auto& x : e) {
            out.push_back(x.id);
        }
        return out;
    }
    static std::vector<VARIANT> Values(const std::vector<Event>& e)
    {
        std::vector<VARIANT> out;
        for (const auto& x : e) {
            out.push_back(x.value);
        }
        return out;
    }
};

bool ServerRunning()
{
    fw::UniqueHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W e = {sizeof(e)};
    for (BOOL more = ::Process32FirstW(snap.get(), &e); more; more = ::Process32NextW(snap.get(), &e)) {
        if (::lstrcmpiW(e.szExeFile, L"KavRs.exe") == 0) {
            return true;
        }
    }
    return false;
}

class KavRsStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // The last case's server has ended: a new one starts with no status and no sinks.
        ASSERT_TRUE(ts::WaitUntil([] { return !ServerRunning(); }, 20000));
    }
    void TearDown() override
    {
        m_listener.reset();
        m_control.Reset();
        ::CoUninitialize();
    }
    void StartControl()
    {
        ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_KavRsStandinControl, nullptr, CLSCTX_LOCAL_SERVER,
                                           IID_IKavRsStandinControl, m_control.PutVoid()));
        BSTR log = ::SysAllocString(m_log.c_str());
        EXPECT_EQ(S_OK, m_control->SetLogFile(log));
        ::SysFreeString(log);
    }
    void SetStatus(const Arrays& a) { ASSERT_EQ(S_OK, m_control->SetStatus(a.categories, a.ids, a.values)); }
    void Connect()
    {
        m_listener = std::make_unique<CKavRsState>();
        ASSERT_EQ(S_OK, m_listener->Connect(m_recorder.Window()));
    }
    // Fires a notification; it has been handled when Fire returns.
    void Fire(const Arrays& a)
    {
        LONG delivered = 0;
        ASSERT_EQ(S_OK, m_control->Fire(a.categories, a.ids, a.values, &delivered));
        EXPECT_EQ(1, delivered);
    }
    void Fire(const std::vector<Event>& events) { Fire(Arrays(events)); }
    // What the listener posted since the last call: a sentinel behind it shows that all of it arrived.
    std::vector<std::pair<WPARAM, LPARAM>> Posted()
    {
        const std::pair<WPARAM, LPARAM> sentinel(kSentinel, ++m_sentinels);
        ::PostMessageW(m_recorder.Window(), g_commonMessage, sentinel.first, sentinel.second);
        std::vector<std::pair<WPARAM, LPARAM>> all;
        EXPECT_TRUE(ts::WaitUntil(
            [&] {
                all = m_recorder.Messages();
                return std::find(all.begin(), all.end(), sentinel) != all.end();
            },
            10000));
        std::vector<std::pair<WPARAM, LPARAM>> fresh;
        for (size_t i = m_seen; i < all.size(); ++i) {
            if (all[i].first != kSentinel) {
                fresh.push_back(all[i]);
            }
        }
        m_seen = all.size();
        return fresh;
    }
    using Posts = std::vector<std::pair<WPARAM, LPARAM>>;

    ts::TempDir m_dir;
    std::wstring m_log = m_dir / L"kavrs.log";
    ts::CommonMessageRecorder m_recorder;
    fw::ComPtr<IKavRsStandinControl> m_control;
    std::unique_ptr<CKavRsState> m_listener;
    size_t m_seen = 0;
    LPARAM m_sentinels = 0;
};

TEST_F(KavRsStateTest, TheInitialStatusSetsTheFieldsAndPostsNothing)
{
    StartControl();
    // Not idle, the three conditions of the status request, and a restore that the first read ignores.
    const DWORD session = CKavRsState().OwnSession();
    SetStatus(Arrays({{4096, 20481, Int(0)},
                      {4096, 12292, Bool(true)},
                      {4096, 12291, Int(LONG(session))},
                      {4096, 12289, Int(4096)},
                      {4096, 12297, Bool(true)}}));
    Connect();
    EXPECT_TRUE(m_listener->IsConnected());
    EXPECT_TRUE(m_listener->IsProgramBusy());
    EXPECT_TRUE(m_listener->QuitState());
    EXPECT_TRUE(m_listener->SessionMatch());
    EXPECT_TRUE(m_listener->Mode4096());
    EXPECT_TRUE(m_listener->WantsStatusRequest());
    EXPECT_EQ(Posts{}, Posted());
    LONG sinks = 0;
    EXPECT_EQ(S_OK, m_control->GetSinkCount(&sinks));
    EXPECT_EQ(1, sinks);

    // Destroying the listener unadvises its sink.
    m_listener.reset();
    EXPECT_EQ(S_OK, m_control->GetSinkCount(&sinks));
    EXPECT_EQ(0, sinks);
}

TEST_F(KavRsStateTest, AQuitStatePostsCloseOnceAndStopsCountingAsBusy)
{
    StartControl();
    Connect();
    Fire({{4104, 24583, Int(0)}});
    EXPECT_EQ((Posts{{WP_POWER_STATE, 1}}), Posted());
    EXPECT_TRUE(m_listener->IsProgramBusy());

    Fire({{4096, 12292, Bool(true)}});
    // Listening ends with the quit state: the busy value falls and the close follows.
    EXPECT_EQ((Posts{{WP_POWER_STATE, 0}, {WP_CLOSE, 0}}), Posted());
    EXPECT_FALSE(m_listener->IsProgramBusy());
    Fire({{4096, 12292, Bool(true)}});
    EXPECT_EQ(Posts{}, Posted());
    // A later busy report is no longer heard.
    Fire({{4096, 20481, Int(0)}});
    EXPECT_EQ(Posts{}, Posted());
    EXPECT_FALSE(m_listener->IsProgramBusy());
}

TEST_F(KavRsStateTest, EachSourceMakesTheProgramBusyAndIdleAgain)
{
    StartControl();
    Connect();
    struct Case {
        const char* name;
        std::vector<Event> busy;
        std::vector<Event> idle;
    } cases[] = {
        {"platform not idle (integer)", {{4096, 20481, Int(0)}}, {{4096, 20481, Int(1)}}},
        {"platform not idle (boolean)", {{4096, 20481, Bool(false)}}, {{4096, 20481, Bool(true)}}},
        {"device", {{4104, 24583, Int(0)}}, {{4104, 24585, Int(0)}}},
        {"list A", {{4096, 24593, IntArray(2)}}, {{4096, 24593, IntArray(0)}}},
        {"list B", {{4096, 4127, IntArray(1)}}, {{4096, 4127, Int(5)}}},
    };
    for (const auto& c : cases) {
        Fire(c.busy);
        EXPECT_EQ((Posts{{WP_POWER_STATE, 1}}), Posted()) << c.name;
        Fire(c.busy);
        EXPECT_EQ(Posts{}, Posted()) << c.name;
        Fire(c.idle);
        EXPECT_EQ((Posts{{WP_POWER_STATE, 0}}), Posted()) << c.name;
    }
    // The device's events belong to category 4104 only; a notification with empty arrays changes nothing.
    Fire({{4096, 24583, Int(0)}});
    Fire(Arrays({}, {}, {}));
    EXPECT_EQ(Posts{}, Posted());
    EXPECT_FALSE(m_listener->IsProgramBusy());
}

TEST_F(KavRsStateTest, TheRestoreIsPostedOnlyWhenArmedAndNotInMode4096)
{
    StartControl();
    Connect();
    Fire({{4096, 12297, Bool(true)}});
    EXPECT_EQ(Posts{}, Posted());

    EXPECT_TRUE(m_listener->SendStatusRequest());
    EXPECT_TRUE(m_listener->RestoreArmed());
    Fire({{4096, 12297, Bool(false)}});
    EXPECT_EQ(Posts{}, Posted());
    Fire({{4096, 12297, Bool(true)}});
    EXPECT_EQ((Posts{{WP_RESTORE, 0}}), Posted());
    Fire({{4096, 12297, Bool(true)}});
    EXPECT_EQ(Posts{}, Posted());

    // Armed again, but mode 4096 holds (set earlier in the same notification).
    EXPECT_TRUE(m_listener->SendStatusRequest());
    Fire({{4096, 12289, Int(4096)}, {4096, 12297, Bool(true)}});
    EXPECT_EQ(Posts{}, Posted());
    Fire({{4096, 12289, Int(1)}, {4096, 12297, Bool(true)}});
    EXPECT_EQ((Posts{{WP_RESTORE, 0}}), Posted());
    // The service saw both requests with their arguments.
    auto log = ts::ReadLogLines(m_log);
    EXPECT_EQ(2, std::count(log.begin(), log.end(), L"SendRequest\t4096\t4105\t0\t4098"));
}

TEST_F(KavRsStateTest, ArraysOfUnequalLengthAreWalkedToTheShortest)
{
    StartControl();
    // The second event (not idle) is beyond the values array; the third beyond the ids.
    SetStatus(Arrays({4096, 4096, 4104}, {12289, 20481}, {Int(4096)}));
    Connect();
    EXPECT_TRUE(m_listener->Mode4096());
    EXPECT_FALSE(m_listener->IsProgramBusy());

    Fire(Arrays({4104, 4096, 4096}, {24583, 20481, 12292}, {Int(0), Int(0)}));
    EXPECT_EQ((Posts{{WP_POWER_STATE, 1}}), Posted());
    EXPECT_FALSE(m_listener->QuitState());
    // Two categories: the quit state that the ids and values carry on is not walked.
    Fire(Arrays({4104, 4096}, {24584, 20481, 12292}, {Int(0), Int(1), Bool(true)}));
    EXPECT_EQ((Posts{{WP_POWER_STATE, 0}}), Posted());
    EXPECT_FALSE(m_listener->QuitState());
}

TEST_F(KavRsStateTest, WithoutARegisteredServerTheListenerStaysUnconnectedAndNotBusy)
{
    wt::RegValueGuard server(HKEY_CLASSES_ROOT, kServerKey, L"");
    wt::SetString(HKEY_CLASSES_ROOT, kServerKey, L"", L"\"C:\\no such folder\\KavRs.exe\"");
    CKavRsState listener;
    EXPECT_TRUE(FAILED(listener.Connect(m_recorder.Window())));
    EXPECT_FALSE(listener.IsConnected());
    EXPECT_FALSE(listener.IsProgramBusy());
    listener.ReadInitialStatus();
    EXPECT_FALSE(listener.IsProgramBusy());
    EXPECT_EQ(Posts{}, Posted());
}

// The connection made in two halves, as the board's start makes it: a worker starts the server, the owner's
// thread advises the sink and then hears the notifications; a missing server leaves it unconnected.
TEST_F(KavRsStateTest, AConnectionInTwoHalvesAdvisesOnTheOwnersThread)
{
    const UINT kReady = WM_APP + 77;
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    // Only the one message is taken from the queue: a pump would dispatch it before it could be seen.
    auto take = [&](UINT id, MSG& msg) {
        for (ULONGLONG end = fw::TickCount64() + 20000; fw::TickCount64() < end; ::Sleep(10)) {
            if (::PeekMessageW(&msg, owner, id, id, PM_REMOVE)) {
                return true;
            }
        }
        return false;
    };
    auto ready = [&] {
        MSG msg;
        return take(kReady, msg);
    };
    struct Case {
        const char* name;
        bool registered;
    };
    for (const Case& c : {Case{"service registered", true}, Case{"no service", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ts::WaitUntil([] { return !ServerRunning(); }, 20000));
        wt::RegValueGuard server(HKEY_CLASSES_ROOT, kServerKey, L"");
        if (c.registered) {
            StartControl();
            SetStatus(Arrays({{4096, 20481, Int(0)}}));
        } else {
            wt::SetString(HKEY_CLASSES_ROOT, kServerKey, L"", L"\"C:\\no such folder\\KavRs.exe\"");
        }
        CKavRsState listener;
        EXPECT_EQ(E_PENDING, listener.FinishConnect());
        ASSERT_TRUE(listener.BeginConnect(owner, kReady));
        ASSERT_TRUE(ready());
        HRESULT hr = listener.FinishConnect();
        EXPECT_EQ(c.registered, SUCCEEDED(hr)) << std::hex << hr;
        EXPECT_EQ(c.registered, listener.IsConnected());
        // The initial status was read: not idle.
        EXPECT_EQ(c.registered, listener.IsProgramBusy());
        if (!c.registered) {
            continue;
        }
        LONG sinks = 0;
        EXPECT_EQ(S_OK, m_control->GetSinkCount(&sinks));
        EXPECT_EQ(1, sinks);
        // Once the worker has gone, a notification still reaches the listener here.
        Fire({{4096, 20481, Int(1)}});
        EXPECT_FALSE(listener.IsProgramBusy());
        MSG msg = {};
        EXPECT_TRUE(take(g_commonMessage, msg));
        EXPECT_EQ(WPARAM(WP_POWER_STATE), msg.wParam);
        EXPECT_EQ(0, msg.lParam);
        m_control.Reset();
    }
    // A listener that goes while its worker may still start the server neither hangs nor leaves a sink.
    ASSERT_TRUE(ts::WaitUntil([] { return !ServerRunning(); }, 20000));
    StartControl();
    {
        CKavRsState listener;
        ASSERT_TRUE(listener.BeginConnect(owner, kReady));
    }
    LONG sinks = -1;
    EXPECT_EQ(S_OK, m_control->GetSinkCount(&sinks));
    EXPECT_EQ(0, sinks);
    ::DestroyWindow(owner);
}

} // namespace
