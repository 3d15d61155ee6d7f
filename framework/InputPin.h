#pragma once
// An input pin that takes samples through IMemInputPin. The streaming calls (Receive, EndOfStream, the
// end of a flush) run under the pin's receive lock; BeginFlush does not take it, so that a Receive that
// waits can be woken by the OnBeginFlush hook. A pin that renders its stream tells the graph EC_COMPLETE
// at the end of stream, at once when running, else when the filter next runs.
#include <windows.h>

#include <dshow.h>

#include "BasePin.h"

#include <atomic>
#include <mutex>

namespace fw {

class InputPin : public BasePin, public IMemInputPin {
public:
    InputPin(BaseFilter* filter, const wchar_t* name, bool rendersStream);
    ~InputPin() override;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return BasePin::QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }
    // IPin
    STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    HRESULT QueryPinInterface(REFIID iid, void** out) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME start) override;

    bool IsFlushing() const { return m_flushing.load(); }
    std::recursive_mutex& ReceiveLock() { return m_receiveLock; }

protected:
    // Hooks of the streaming side.
    // Under the receive lock, once the pin has checked its state (stopped: VFW_E_WRONG_STATE, flushing:
    // S_FALSE, after the end of stream: VFW_E_SAMPLE_REJECTED_EOS).
    virtual HRESULT OnReceive(IMediaSample* sample) = 0;
    // Under the receive lock, before the end of stream is passed on.
    virtual HRESULT OnEndOfStream() { return S_OK; }
    // Without the receive lock: wake whatever a Receive waits for.
    virtual void OnBeginFlush() {}
    // Under the receive lock.
    virtual void OnEndFlush() {}
    virtual HRESULT OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) { return S_OK; }

private:
    void DeliverCompletion();

    const bool m_rendersStream;
    std::recursive_mutex m_receiveLock;
    std::atomic<bool> m_flushing{false};
    std::atomic<bool> m_endOfStream{false};
    std::atomic<bool> m_completionPending{false};
    IMemAllocator* m_allocator = nullptr; // owned, under the receive lock
};

} // namespace fw
