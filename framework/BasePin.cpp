/*
 * Implements the part of IPin that does not depend on the kind of pin: identity, the stored
 * connection and the queries about it. A non-null m_peer is what marks the pin as connected.
 * AttachConnection stores a copy of the type and a reference on the peer, and DropConnection gives
 * both up; neither takes the state lock, so callers must hold it. Disconnect and the connection
 * queries take it themselves, which also works from a hook already running under it, the mutex
 * being recursive.
 */
#include "BasePin.h"

#include "BaseFilter.h"
#include "DsEnumerators.h"
#include "MediaType.h"

#include <cstring>
#include <cwchar>
#include <mutex>

namespace fw {
namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}

BasePin::BasePin(BaseFilter* filter, const wchar_t* name, PIN_DIRECTION direction)
    : m_filter(filter), m_name(name), m_direction(direction)
{
}

BasePin::~BasePin()
{
    // BreakConnect is not called here: the derived part is already destroyed, so its override
    // could not run.
    if (m_peer) {
        m_peer->Release();
    }
    FreeMediaType(m_type);
}

STDMETHODIMP BasePin::QueryInterface(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IPin)) {
        *out = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    return QueryPinInterface(iid, out);
}

STDMETHODIMP_(ULONG) BasePin::AddRef()
{
    return m_filter->FilterUnknown()->AddRef();
}

STDMETHODIMP_(ULONG) BasePin::Release()
{
    return m_filter->FilterUnknown()->Release();
}

bool BasePin::IsConnected()
{
    Guard lock(m_filter->StateLock());
    return m_peer != nullptr;
}

ComPtr<IPin> BasePin::ConnectedPeer()
{
    Guard lock(m_filter->StateLock());
    return ComPtr<IPin>(m_peer);
}

HRESULT BasePin::AttachConnection(IPin* peer, const AM_MEDIA_TYPE& type)
{
    // Copied before the peer is stored, so a failed copy returns with m_peer untouched.
    HRESULT hr = CopyMediaType(&m_type, type);
    if (FAILED(hr)) {
        return hr;
    }
    // Stored before CompleteConnect, so the hook can already use ConnectedPeer and ConnectedType.
    m_peer = peer;
    m_peer->AddRef();
    hr = CompleteConnect(peer);
    if (FAILED(hr)) {
        m_peer->Release();
        m_peer = nullptr;
        FreeMediaType(m_type);
        // Zeroed so that a later FreeMediaType, here or in the destructor, finds no stale
        // pointers.
        std::memset(&m_type, 0, sizeof(m_type));
    }
    return hr;
}

void BasePin::DropConnection()
{
    if (m_peer) {
        // The hook runs while m_peer is still referenced, so it can make its last calls on the
        // peer.
        BreakConnect();
        m_peer->Release();
        m_peer = nullptr;
    }
    FreeMediaType(m_type);
    std::memset(&m_type, 0, sizeof(m_type));
}

STDMETHODIMP BasePin::Disconnect()
{
    Guard lock(m_filter->StateLock());
    if (m_filter->State() != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    if (!m_peer) {
        return S_FALSE;
    }
    DropConnection();
    return S_OK;
}

STDMETHODIMP BasePin::ConnectedTo(IPin** pin)
{
    if (!pin) {
        return E_POINTER;
    }
    Guard lock(m_filter->StateLock());
    *pin = m_peer;
    if (!m_peer) {
        return VFW_E_NOT_CONNECTED;
    }
    m_peer->AddRef();
    return S_OK;
}

STDMETHODIMP BasePin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type) {
        return E_POINTER;
    }
    Guard lock(m_filter->StateLock());
    if (!m_peer) {
        std::memset(type, 0, sizeof(*type));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, m_type);
}

STDMETHODIMP BasePin::QueryPinInfo(PIN_INFO* info)
{
    if (!info) {
        return E_POINTER;
    }
    std::memset(info, 0, sizeof(*info));
    info->pFilter = m_filter;
    info->pFilter->AddRef();
    info->dir = m_direction;
    // The memset above supplies the terminator, which wcsncpy leaves out when the name fills the
    // whole count; longer names are cut.
    std::wcsncpy(info->achName, m_name.c_str(), MAX_PIN_NAME - 1);
    return S_OK;
}

STDMETHODIMP BasePin::QueryDirection(PIN_DIRECTION* direction)
{
    if (!direction) {
        return E_POINTER;
    }
    *direction = m_direction;
    return S_OK;
}

STDMETHODIMP BasePin::QueryId(LPWSTR* id)
{
    if (!id) {
        return E_POINTER;
    }
    size_t bytes = (m_name.size() + 1) * sizeof(wchar_t);
    *id = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
    if (!*id) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*id, m_name.c_str(), bytes);
    return S_OK;
}

STDMETHODIMP BasePin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (!type) {
        return E_POINTER;
    }
    // Any answer but S_OK, other success codes and errors included, becomes S_FALSE.
    return CheckMediaType(type) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP BasePin::EnumMediaTypes(IEnumMediaTypes** types)
{
    return CreateMediaTypeEnumerator(this, types);
}

STDMETHODIMP BasePin::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}

} // namespace fw
