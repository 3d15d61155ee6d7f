#pragma once
// The DirectShow filter kit: a filter base that owns the state, the graph link and the pins' bookkeeping,
// with a few hooks for the filter itself. A filter is a COM object of the server kit:
//
//   class CMyFilter : public fw::FilterObject<CMyFilter, IMyControl> {
//   public:
//       static const fw::QiEntry kQiTable[];      // the filter's own interfaces only, FW_QI_END last
//       const CLSID& FilterClassId() const override;
//       int PinCount() const override;
//       fw::BasePin* PinAt(int index) override;
//   };
//
// Locks: the state lock (StateLock) serialises state changes, connections and the graph link; each input
// pin has its own receive lock for the streaming thread. The hooks that run under the state lock must never
// wait for the streaming thread: they signal it, and a source that must join its thread does so in
// AfterStop, which runs once the state lock is released.
#include <windows.h>

#include <dshow.h>

#include "ComServer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace fw {

class BasePin;
class PosPassThru;

class BaseFilter : public IBaseFilter, public IAMFilterMiscFlags {
public:
    BaseFilter(const BaseFilter&) = delete;
    BaseFilter& operator=(const BaseFilter&) = delete;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** pins) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;
    // IAMFilterMiscFlags, answered only when MiscFlags is not 0
    STDMETHODIMP_(ULONG) GetMiscFlags() override;

    // The filter's identity; pins and helper objects count their references on it.
    IUnknown* FilterUnknown() { return static_cast<IBaseFilter*>(this); }
    // Any thread: the state last entered (a streaming thread reads it without the state lock).
    FILTER_STATE State() const { return m_state.load(); }
    REFERENCE_TIME StartTime() const { return m_start.load(); }
    std::recursive_mutex& StateLock() { return m_stateLock; }
    // An event to the graph (EC_COMPLETE, ...); S_FALSE when the filter is in no graph.
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);

    // The interfaces of the base: IUnknown, IPersist, IMediaFilter, IBaseFilter, IAMFilterMiscFlags and,
    // through an object made on first request, IMediaSeeking and IMediaPosition passed upstream.
    HRESULT QueryFilterInterface(REFIID iid, void** out);

    // Hooks.
    virtual const CLSID& FilterClassId() const = 0;
    virtual int PinCount() const = 0;
    virtual BasePin* PinAt(int index) = 0;

protected:
    BaseFilter();
    virtual ~BaseFilter();

    // Under the state lock, before the pins hear of the change; a failure keeps the old state.
    virtual HRESULT OnStop() { return S_OK; }
    virtual HRESULT OnPause(FILTER_STATE from) { return S_OK; }
    virtual HRESULT OnRun(REFERENCE_TIME start, FILTER_STATE from) { return S_OK; }
    // After a Stop, with the state lock released: the place to join a streaming thread.
    virtual void AfterStop() {}
    // AM_FILTER_MISC_FLAGS_IS_RENDERER for a filter that ends a graph (the graph then waits for its EC_COMPLETE).
    virtual ULONG MiscFlags() const { return 0; }
    // The input pin whose upstream peer answers seeking for the filter; null: no pass-through.
    virtual BasePin* SeekingPin() { return nullptr; }

private:
    std::recursive_mutex m_stateLock;
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    std::atomic<REFERENCE_TIME> m_start{0};
    IReferenceClock* m_clock = nullptr; // owned
    // The graph holds us, so neither the graph nor its event sink is referenced here.
    IFilterGraph* m_graph = nullptr;
    IMediaEventSink* m_eventSink = nullptr;
    std::wstring m_name;
    std::unique_ptr<PosPassThru> m_passThru;
};

// The filter's COM object: the server kit's reference count and module lock, and QueryInterface that asks
// the base first, then Derived::kQiTable.
template <typename Derived, typename... Ifaces> class FilterObject : public ComObject<Derived, BaseFilter, Ifaces...> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        HRESULT hr = this->QueryFilterInterface(iid, out);
        if (hr == E_NOINTERFACE) {
            hr = QiSearch(static_cast<Derived*>(this), Derived::kQiTable, iid, out);
        }
        return hr;
    }
};

} // namespace fw
