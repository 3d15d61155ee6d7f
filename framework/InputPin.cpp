#include "InputPin.h"

#include "BaseFilter.h"

namespace fw {
namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}

InputPin::InputPin(BaseFilter* filter, const wchar_t* name, bool rendersStream)
    : BasePin(filter, name, PINDIR_INPUT), m_rendersStream(rendersStream)
{
}

InputPin::~InputPin()
{
    if (m_allocator) {
        m_allocator->Release();
    }
}

HRESULT InputPin::QueryPinInterface(REFIID iid, void** out)
{
    if (::IsEqualIID(iid, IID_IMemInputPin)) {
        *out = static_cast<IMemInputPin*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP InputPin::Connect(IPin*, const AM_MEDIA_TYPE*)
{
    return E_UNEXPECTED; // an input pin is connected to, never connects
}

STDMETHODIMP InputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type) {
        return E_POINTER;
    }
    Guard lock(Filter()->StateLock());
    if (IsConnected()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (Filter()->State() != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(connector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    if (CheckMediaType(type) != S_OK) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return AttachConnection(connector, *type);
}

HRESULT InputPin::Active()
{
    m_endOfStream = false;
    m_completionPending = false;
    return S_OK;
}

HRESULT InputPin::Inactive()
{
    m_flushing = false;
    m_endOfStream = false;
    m_completionPending = false;
    return S_OK;
}

HRESULT InputPin::Run(REFERENCE_TIME)
{
    if (m_completionPending.exchange(false)) {
        Filter()->NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
    return S_OK;
}

void InputPin::DeliverCompletion()
{
    if (!m_rendersStream) {
        return;
    }
    if (Filter()->State() == State_Running) {
        Filter()->NotifyEvent(EC_COMPLETE, S_OK, 0);
    } else {
        m_completionPending = true;
    }
}

STDMETHODIMP InputPin::EndOfStream()
{
    Guard lock(m_receiveLock);
    if (m_flushing) {
        return S_FALSE;
    }
    if (Filter()->State() == State_Stopped) {
        return VFW_E_WRONG_STATE;
    }
    HRESULT hr = OnEndOfStream();
    if (FAILED(hr)) {
        return hr;
    }
    m_endOfStream = true;
    DeliverCompletion();
    return S_OK;
}

STDMETHODIMP InputPin::BeginFlush()
{
    m_flushing = true;
    OnBeginFlush();
    return S_OK;
}

STDMETHODIMP InputPin::EndFlush()
{
    Guard lock(m_receiveLock);
    OnEndFlush();
    m_endOfStream = false;
    m_completionPending = false;
    m_flushing = false;
    return S_OK;
}

STDMETHODIMP InputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return OnNewSegment(start, stop, rate);
}

STDMETHODIMP InputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator) {
        return E_POINTER;
    }
    *allocator = nullptr;
    Guard lock(m_receiveLock);
    if (!m_allocator) {
        HRESULT hr = ::CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                        reinterpret_cast<void**>(&m_allocator));
        if (FAILED(hr)) {
            return hr;
        }
    }
    *allocator = m_allocator;
    m_allocator->AddRef();
    return S_OK;
}

STDMETHODIMP InputPin::NotifyAllocator(IMemAllocator* allocator, BOOL)
{
    if (!allocator) {
        return E_POINTER;
    }
    Guard lock(m_receiveLock);
    allocator->AddRef();
    if (m_allocator) {
        m_allocator->Release();
    }
    m_allocator = allocator;
    return S_OK;
}

STDMETHODIMP InputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*)
{
    return E_NOTIMPL;
}

STDMETHODIMP InputPin::Receive(IMediaSample* sample)
{
    if (!sample) {
        return E_POINTER;
    }
    Guard lock(m_receiveLock);
    if (Filter()->State() == State_Stopped) {
        return VFW_E_WRONG_STATE;
    }
    if (m_flushing) {
        return S_FALSE;
    }
    if (m_endOfStream) {
        return VFW_E_SAMPLE_REJECTED_EOS;
    }
    return OnReceive(sample);
}

STDMETHODIMP InputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed)
{
    if (!samples || !processed) {
        return E_POINTER;
    }
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK) {
            break;
        }
        ++*processed;
    }
    return hr;
}

STDMETHODIMP InputPin::ReceiveCanBlock()
{
    return S_OK;
}

} // namespace fw
