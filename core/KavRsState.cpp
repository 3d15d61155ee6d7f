/*
 * Connects to the status service and turns its events into flags and messages posted to the owner
 * window. Connect and the pair BeginConnect and FinishConnect both end in Attach, which advises
 * the sink, keeps the server and reads the first status. Later notifications enter through
 * OnStatusEvent, which updates the same flags and compares the state before and after to decide
 * what to post. The worker shares only a PendingServer with the object, under its lock.
 */
#include "core/KavRsState.h"

#include "core/KavRsEventList.h"
#include "base/CommonMessage.h"
#include "framework/Trace.h"

#include <ocidl.h>
#include <oleauto.h>

#include <mutex>
#include <utility>

namespace {

constexpr LONG kCategoryStatus = 4096;
constexpr LONG kCategoryDevice = 4104;
constexpr LONG kEventRestore = 12297;

// Strict on type: a VT_I4 holding 1 is not true here.
bool IsTrue(const VARIANT& v)
{
    return v.vt == VT_BOOL && v.boolVal == VARIANT_TRUE;
}

bool IntegerIs(const VARIANT& v, LONG value)
{
    return (v.vt == VT_I4 || v.vt == VT_INT) && v.lVal == value;
}

// Accepts an array held directly or by reference. The dimensions are multiplied, so 2 by 3 counts
// 6 and 2 by 0 counts as empty.
bool ArrayHasElements(const VARIANT& v)
{
    if ((v.vt & VT_ARRAY) == 0) {
        return false;
    }
    SAFEARRAY* array = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
    if (!array || array->cDims == 0) {
        return false;
    }
    ULONG count = 1;
    for (USHORT d = 0; d < array->cDims; ++d) {
        count *= array->rgsabound[d].cElements;
    }
    return count != 0;
}

// Frees the arrays that GetStatus hands out on every way out of ReadInitialStatus, including the
// return after a failed call.
class ScopedSafeArray {
public:
    ~ScopedSafeArray()
    {
        if (m_array) {
            ::SafeArrayDestroy(m_array);
        }
    }
    SAFEARRAY** Put() { return &m_array; }
    SAFEARRAY* Get() const { return m_array; }

private:
    SAFEARRAY* m_array = nullptr;
};

// A worker still starting the server when the board closes is waited for this long, then left to end alone.
constexpr DWORD kConnectStopBoundMs = 5000;

} // namespace

struct CKavRsState::PendingServer {
    std::mutex lock;
    // The server marshaled for the owner's apartment, until FinishConnect takes it.
    IStream* stream = nullptr;
    // E_PENDING doubles as the mark that the worker has not stored its outcome yet; FinishConnect
    // tests for it.
    HRESULT result = E_PENDING;
    // Set once the owner took the server: the worker's apartment, which holds the first proxy, may end.
    fw::UniqueHandle taken{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

CKavRsState::CKavRsState()
{
    DWORD session = 0;
    if (::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) {
        m_ownSession = session;
    }
}

CKavRsState::~CKavRsState()
{
    m_connectWorker.StopOrAbandon(kConnectStopBoundMs);
    if (m_sink) {
        // The sink is reference counted and may outlive this object, so its pointer back is cut
        // before the connection is ended.
        m_sink->SetListener(nullptr);
    }
    if (m_server) {
        fw::ComPtr<IConnectionPointContainer> container;
        fw::ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(m_server.As(IID_IConnectionPointContainer, container)) &&
            SUCCEEDED(container->FindConnectionPoint(IID_IKavRsStatusEventCallback, point.Put()))) {
            fw::TraceIfFailed(point->Unadvise(m_cookie), L"status", L"unadvising the status sink");
        }
    }
}

HRESULT CKavRsState::Connect(HWND owner)
{
    if (m_server) {
        return S_OK;
    }
    m_owner = owner;
    fw::ComPtr<IKavRsStatusService> server;
    HRESULT hr = ::CoCreateInstance(CLSID_KavRsStatusService, nullptr, CLSCTX_LOCAL_SERVER, IID_IKavRsStatusService,
                                    server.PutVoid());
    if (FAILED(hr)) {
        return hr;
    }
    return Attach(std::move(server));
}

bool CKavRsState::BeginConnect(HWND owner, UINT readyMessage)
{
    // A repeated call starts no second worker. With a server already held, it also posts no ready
    // message.
    if (m_server || m_connectWorker.Started()) {
        return true;
    }
    m_owner = owner;
    auto pending = std::make_shared<PendingServer>();
    if (!pending->taken) {
        return false;
    }
    // The job captures the shared state by value and never this object, which is why the
    // destructor can abandon it after the bound.
    bool started =
        m_connectWorker.Start(L"status service connect", [pending, owner, readyMessage](const StopFlag& stop) {
            // The proxy made here belongs to this thread's apartment, so the apartment lasts until the owner has
            // unmarshaled its own (or gives up).
            fw::ScopedCoInit com(COINIT_MULTITHREADED);
            HRESULT hr = com.Result();
            fw::ComPtr<IKavRsStatusService> server;
            if (SUCCEEDED(hr)) {
                hr = ::CoCreateInstance(CLSID_KavRsStatusService, nullptr, CLSCTX_LOCAL_SERVER, IID_IKavRsStatusService,
                                        server.PutVoid());
            }
            IStream* stream = nullptr;
            if (SUCCEEDED(hr)) {
                hr = ::CoMarshalInterThreadInterfaceInStream(IID_IKavRsStatusService, server.Get(), &stream);
            }
            {
                // Stream and result are stored together before the message is posted, so the owner
                // finds both when it handles the message.
                std::lock_guard<std::mutex> guard(pending->lock);
                pending->stream = stream;
                pending->result = hr;
            }
            // Posted after a failure too, so that FinishConnect can return the error. Only a
            // marshaled server whose message was posted is worth waiting for.
            if (fw::TraceIfFalse(::PostMessageW(owner, readyMessage, 0, 0), L"status",
                                 L"posting that the status service is there") &&
                SUCCEEDED(hr)) {
                // The 50 ms slices let a stop request be noticed even if the owner never takes the
                // server.
                while (!stop && ::WaitForSingleObject(pending->taken.get(), 50) == WAIT_TIMEOUT) {
                }
            }
            // The lock decides who gets the stream. If FinishConnect was first, it left null and
            // nothing happens here; otherwise the changed result makes a late FinishConnect fail.
            std::lock_guard<std::mutex> guard(pending->lock);
            if (pending->stream) {
                // Never taken: the marshaled reference goes while this apartment still exists.
                ::CoReleaseMarshalData(pending->stream);
                pending->stream->Release();
                pending->stream = nullptr;
                pending->result = CO_E_OBJNOTCONNECTED;
            }
        });
    if (!started) {
        return false;
    }
    m_pending = std::move(pending);
    return true;
}

HRESULT CKavRsState::FinishConnect()
{
    if (m_server) {
        return S_OK;
    }
    if (!m_pending) {
        return E_PENDING;
    }
    IStream* stream = nullptr;
    HRESULT hr = E_PENDING;
    {
        std::lock_guard<std::mutex> guard(m_pending->lock);
        hr = m_pending->result;
        // Returning before m_pending is reset keeps the attempt alive, so a later call can still
        // finish it.
        if (hr == E_PENDING) {
            return hr;
        }
        // Taking the pointer out moves its ownership here and keeps the worker from releasing the
        // same stream.
        stream = std::exchange(m_pending->stream, nullptr);
    }
    fw::ComPtr<IKavRsStatusService> server;
    if (SUCCEEDED(hr)) {
        hr = stream ? ::CoGetInterfaceAndReleaseStream(stream, IID_IKavRsStatusService, server.PutVoid())
                    : CO_E_OBJNOTCONNECTED;
    }
    ::SetEvent(m_pending->taken.get());
    // Drops only this object's share; the worker's copy keeps the event and lock valid until its
    // job ends.
    m_pending.reset();
    if (FAILED(hr)) {
        return hr;
    }
    return Attach(std::move(server));
}

HRESULT CKavRsState::Attach(fw::ComPtr<IKavRsStatusService> server)
{
    fw::ComPtr<CKavRsStatusEventListner> sink;
    HRESULT hr = fw::ComGuard([&]() -> HRESULT {
        sink.Attach(new CKavRsStatusEventListner());
        return S_OK;
    });
    if (FAILED(hr)) {
        return hr;
    }
    // Set before Advise, so that a notification arriving as soon as the connection exists already
    // has its listener.
    sink->SetListener(this);
    fw::ComPtr<IConnectionPointContainer> container;
    fw::ComPtr<IConnectionPoint> point;
    hr = server.As(IID_IConnectionPointContainer, container);
    if (SUCCEEDED(hr)) {
        hr = container->FindConnectionPoint(IID_IKavRsStatusEventCallback, point.Put());
    }
    DWORD cookie = 0;
    if (SUCCEEDED(hr)) {
        hr = point->Advise(static_cast<IKavRsStatusEventCallback*>(sink.Get()), &cookie);
    }
    if (FAILED(hr)) {
        // Unconnected: no events arrive and the listener never counts as busy.
        sink->SetListener(nullptr);
        return hr;
    }
    // The members are filled only once Advise has succeeded, so a held server implies an advised
    // sink and a valid cookie; IsConnected and the destructor rely on this.
    m_server = std::move(server);
    m_sink = std::move(sink);
    m_cookie = cookie;
    // Needs m_server, so it follows the assignment. A failed read leaves the flags at their
    // defaults and does not change the returned result.
    ReadInitialStatus();
    return hr;
}

// A quit state already true here is stored without WP_CLOSE, and a later notification that repeats
// it posts none either, because only a change from false to true does.
void CKavRsState::ReadInitialStatus()
{
    if (!m_server) {
        return;
    }
    ScopedSafeArray categories, ids, values;
    if (FAILED(m_server->GetStatus(categories.Put(), ids.Put(), values.Put()))) {
        return;
    }
    CKavRsEventList events;
    events.Init(categories.Get(), ids.Get(), values.Get());
    for (bool more = events.First(); more; more = events.Next()) {
        // The first read posts nothing and leaves listening alone; the restore waits for a notification.
        if (!(events.Category() == kCategoryStatus && events.EventId() == kEventRestore)) {
            ApplyStatusEvent(events.Category(), events.EventId(), events.Value());
        }
    }
}

void CKavRsState::OnStatusEvent(SAFEARRAY* categories, SAFEARRAY* eventIds, SAFEARRAY* values)
{
    // Both values are taken before the first event and compared after the last, so a notification
    // with several changes posts at most one power message.
    const bool busyBefore = IsProgramBusy();
    const bool quitBefore = m_quitState;
    CKavRsEventList events;
    events.Init(categories, eventIds, values);
    for (bool more = events.First(); more; more = events.Next()) {
        const LONG category = events.Category();
        const LONG id = events.EventId();
        const VARIANT& value = events.Value();
        if (category == kCategoryStatus && id == 12292) {
            m_quitState = IsTrue(value);
            if (!quitBefore && m_quitState) {
                // Nothing in this class turns listening on again, so IsProgramBusy is false from
                // here on. If the board was busy before, WP_POWER_STATE with 0 goes out ahead of
                // WP_CLOSE.
                m_listening = false;
            }
        } else if (category == kCategoryStatus && id == kEventRestore) {
            // Events apply in list order, so a 12289 event earlier in the same notification
            // already counts in m_mode4096. Disarming allows one restore per status request; an
            // event that fails the test leaves it armed.
            if (m_restoreArmed && IsTrue(value) && !m_mode4096) {
                m_restoreArmed = false;
                PostToOwner(WP_RESTORE, 0);
            }
        } else {
            ApplyStatusEvent(category, id, value);
        }
    }
    const bool busy = IsProgramBusy();
    if (busy != busyBefore) {
        PostToOwner(WP_POWER_STATE, busy ? 1 : 0);
    }
    if (!quitBefore && m_quitState) {
        PostToOwner(WP_CLOSE, 0);
    }
}

void CKavRsState::PostToOwner(WPARAM code, LPARAM lParam) const
{
    // Posting lets the service's callback return without waiting for the window to act.
    if (m_owner && ::IsWindow(m_owner)) {
        ::PostMessageW(m_owner, g_commonMessage, code, lParam);
    }
}

void CKavRsState::ApplyStatusEvent(LONG category, LONG id, const VARIANT& value)
{
    if (category == kCategoryDevice) {
        // For device events the id alone decides; the value is not looked at.
        if (id == 24583) {
            m_deviceActive = true;
        } else if (id == 24584 || id == 24585) {
            m_deviceActive = false;
        }
        return;
    }
    if (category != kCategoryStatus) {
        return;
    }
    switch (id) {
    case 12292:
        m_quitState = IsTrue(value);
        break;
    case 4127:
        m_listB = ArrayHasElements(value);
        break;
    case 12289:
        // Each report replaces the last, so any value other than the integer 4096 clears the flag.
        m_mode4096 = IntegerIs(value, 4096);
        break;
    case 12291:
        // In session 2, an integer value of 2 gives true, and 3 or a value of another type gives
        // false.
        m_sessionMatch = IntegerIs(value, LONG(m_ownSession));
        break;
    case 20481:
        // A VT_I4 means idle only when it is 1; any other type must be a true VT_BOOL.
        m_platformIdle = (value.vt == VT_I4) ? value.lVal == 1 : IsTrue(value);
        break;
    case 24593:
        m_listA = ArrayHasElements(value);
        break;
    default:
        break;
    }
}

bool CKavRsState::SendStatusRequest()
{
    fw::ComPtr<IKavRsStatusRequest> request;
    if (FAILED(::CoCreateInstance(CLSID_KavRsStatusRequest, nullptr, CLSCTX_LOCAL_SERVER, IID_IKavRsStatusRequest,
                                  request.PutVoid()))) {
        return false;
    }
    // Armed before the request goes out, since the answering notification may arrive while the
    // call is still running. A failed creation returns earlier and arms nothing.
    m_restoreArmed = true;
    VARIANT empty;
    ::VariantInit(&empty);
    return SUCCEEDED(request->SendRequest(kCategoryStatus, 4105, empty, 4098));
}

bool CKavRsState::IsProgramBusy() const
{
    // With the initial values, idle true and the other flags false, the board is not busy until
    // the service reports something.
    return m_listening && (m_deviceActive || m_listB || m_listA || m_quitState || !m_platformIdle);
}
