/*
 * Provides the common behaviour of a DirectShow filter: state changes, clock, graph membership,
 * pin lookup and event notification. Stop, Pause and Run call a hook of the derived filter first
 * and then pass the change on to the pins. The state, the clock and the graph pointers are shared
 * under m_stateLock, which is recursive because Run calls Pause while holding it. Seeking requests
 * go to a PosPassThru created on first demand for the pin that SeekingPin names.
 */
#include "BaseFilter.h"

#include "BasePin.h"
#include "DsEnumerators.h"
#include "PosPassThru.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace fw {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

} // namespace

BaseFilter::BaseFilter() = default;

BaseFilter::~BaseFilter()
{
    // The clock is the one counted reference released here; m_graph and m_eventSink are borrowed.
    if (m_clock) {
        m_clock->Release();
    }
}

HRESULT BaseFilter::QueryFilterInterface(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    void* found = nullptr;
    if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IPersist) || ::IsEqualIID(iid, IID_IMediaFilter) ||
        ::IsEqualIID(iid, IID_IBaseFilter)) {
        found = static_cast<IBaseFilter*>(this);
    } else if (::IsEqualIID(iid, IID_IAMFilterMiscFlags) && MiscFlags() != 0) {
        found = static_cast<IAMFilterMiscFlags*>(this);
    } else if (::IsEqualIID(iid, IID_IMediaSeeking) || ::IsEqualIID(iid, IID_IMediaPosition)) {
        Guard lock(m_stateLock);
        // Made once and kept, so later queries for either seeking interface get the same object.
        // The lock keeps two callers from each creating one.
        if (!m_passThru) {
            BasePin* pin = SeekingPin();
            if (!pin) {
                return E_NOINTERFACE;
            }
            m_passThru.reset(new (std::nothrow) PosPassThru(FilterUnknown(), pin));
            if (!m_passThru) {
                return E_OUTOFMEMORY;
            }
        }
        if (::IsEqualIID(iid, IID_IMediaSeeking)) {
            found = static_cast<IMediaSeeking*>(m_passThru.get());
        } else {
            found = static_cast<IMediaPosition*>(m_passThru.get());
        }
    }
    if (!found) {
        return E_NOINTERFACE;
    }
    // The cast from void* works because every COM interface begins with the IUnknown methods. Each
    // branch above must therefore store a pointer already cast to the exact interface asked for.
    static_cast<IUnknown*>(found)->AddRef();
    *out = found;
    return S_OK;
}

STDMETHODIMP BaseFilter::GetClassID(CLSID* clsid)
{
    if (!clsid) {
        return E_POINTER;
    }
    *clsid = FilterClassId();
    return S_OK;
}

STDMETHODIMP BaseFilter::Stop()
{
    {
        Guard lock(m_stateLock);
        if (m_state == State_Stopped) {
            return S_OK;
        }
        // If the hook fails, the pins are left alone and the state does not change.
        HRESULT hr = OnStop();
        if (FAILED(hr)) {
            return hr;
        }
        for (int i = 0; i < PinCount(); ++i) {
            PinAt(i)->Inactive();
        }
        m_state = State_Stopped;
    }
    // Called after this method has released its lock, and only when the filter really went from
    // another state to stopped.
    AfterStop();
    return S_OK;
}

STDMETHODIMP BaseFilter::Pause()
{
    Guard lock(m_stateLock);
    FILTER_STATE from = m_state;
    if (from == State_Paused) {
        return S_OK;
    }
    HRESULT hr = OnPause(from);
    if (FAILED(hr)) {
        return hr;
    }
    // Coming from running, the pins are already active and only the hook is called.
    if (from == State_Stopped) {
        for (int i = 0; i < PinCount(); ++i) {
            hr = PinAt(i)->Active();
            if (FAILED(hr)) {
                // Undoes the pins already activated: if pin 2 fails, pins 0 and 1 are made
                // inactive again and the state remains stopped. The failing pin gets no Inactive
                // call, so Active must clean up after itself.
                for (int j = 0; j < i; ++j) {
                    PinAt(j)->Inactive();
                }
                return hr;
            }
        }
    }
    m_state = State_Paused;
    return S_OK;
}

STDMETHODIMP BaseFilter::Run(REFERENCE_TIME start)
{
    Guard lock(m_stateLock);
    FILTER_STATE from = m_state;
    if (from == State_Running) {
        return S_OK;
    }
    if (from == State_Stopped) {
        // Activates the pins by way of the paused state. The hook below still receives stopped as
        // the earlier state; if it fails, the filter remains paused.
        HRESULT hr = Pause();
        if (FAILED(hr)) {
            return hr;
        }
    }
    HRESULT hr = OnRun(start, from);
    if (FAILED(hr)) {
        return hr;
    }
    m_start = start;
    m_state = State_Running;
    for (int i = 0; i < PinCount(); ++i) {
        PinAt(i)->Run(start);
    }
    return S_OK;
}

STDMETHODIMP BaseFilter::GetState(DWORD, FILTER_STATE* state)
{
    if (!state) {
        return E_POINTER;
    }
    *state = m_state;
    return S_OK;
}

STDMETHODIMP BaseFilter::SetSyncSource(IReferenceClock* clock)
{
    Guard lock(m_stateLock);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot destroy it in between.
    if (clock) {
        clock->AddRef();
    }
    if (m_clock) {
        m_clock->Release();
    }
    m_clock = clock;
    return S_OK;
}

STDMETHODIMP BaseFilter::GetSyncSource(IReferenceClock** clock)
{
    if (!clock) {
        return E_POINTER;
    }
    Guard lock(m_stateLock);
    *clock = m_clock;
    if (m_clock) {
        m_clock->AddRef();
    }
    return S_OK;
}

STDMETHODIMP BaseFilter::EnumPins(IEnumPins** pins)
{
    return CreatePinEnumerator(this, pins);
}

STDMETHODIMP BaseFilter::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin) {
        return E_POINTER;
    }
    *pin = nullptr;
    Guard lock(m_stateLock);
    for (int i = 0; i < PinCount(); ++i) {
        BasePin* candidate = PinAt(i);
        // A pin's name serves as its id; the first match wins, and the caller receives a reference
        // to release.
        if (candidate->Name() == id) {
            *pin = candidate;
            candidate->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP BaseFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info) {
        return E_POINTER;
    }
    Guard lock(m_stateLock);
    // The zeroed structure supplies the terminator when a long name is cut, since wcsncpy adds
    // none in that case.
    std::memset(info, 0, sizeof(*info));
    std::wcsncpy(info->achName, m_name.c_str(), MAX_FILTER_NAME - 1);
    info->pGraph = m_graph;
    if (m_graph) {
        m_graph->AddRef();
    }
    return S_OK;
}

STDMETHODIMP BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    Guard lock(m_stateLock);
    // Stored without a reference: the graph holds its filters, and counting back would keep both
    // alive forever. A null graph means leaving, which also clears the event sink.
    m_graph = graph;
    m_name = name ? name : L"";
    m_eventSink = nullptr;
    if (graph) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
            m_eventSink = sink;
            sink->Release(); // the graph outlives our membership in it
        }
    }
    return S_OK;
}

STDMETHODIMP BaseFilter::QueryVendorInfo(LPWSTR* info)
{
    if (info) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP_(ULONG) BaseFilter::GetMiscFlags()
{
    return MiscFlags();
}

HRESULT BaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2)
{
    IMediaEventSink* sink = nullptr;
    {
        Guard lock(m_stateLock);
        // The sink is copied under the lock and called after its release, so Notify does not run
        // under a lock taken here.
        sink = m_eventSink;
    }
    if (!sink) {
        return S_FALSE;
    }
    // A completion event sent without a sender gets this filter's IUnknown as its second
    // parameter.
    if (code == EC_COMPLETE && param2 == 0) {
        param2 = reinterpret_cast<LONG_PTR>(FilterUnknown());
    }
    return sink->Notify(code, param1, param2);
}

} // namespace fw
