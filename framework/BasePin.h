#pragma once
// What every pin of the filter kit shares: the reference count of its filter, the connection (peer and
// media type, under the filter's state lock) and the IPin queries. The kind of pin (InputPin, or a
// filter's own output pin) adds Connect/ReceiveConnection and the stream calls.
#include <windows.h>

#include <dshow.h>

#include "Handles.h"

#include <string>

namespace fw {

class BaseFilter;

class BasePin : public IPin {
public:
    BasePin(BaseFilter* filter, const wchar_t* name, PIN_DIRECTION direction);
    virtual ~BasePin();
    BasePin(const BasePin&) = delete;
    BasePin& operator=(const BasePin&) = delete;

    // IUnknown: a pin lives as long as its filter and counts its references on it.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IPin, the parts every kind of pin shares
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;

    const std::wstring& Name() const { return m_name; }
    PIN_DIRECTION Direction() const { return m_direction; }
    BaseFilter* Filter() const { return m_filter; }
    bool IsConnected();
    // The connected pin (empty when none), referenced.
    ComPtr<IPin> ConnectedPeer();

    // Hooks.
    // S_OK when the pin takes `type`; anything else refuses it.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
    // The pin's preferred types for EnumMediaTypes: fill `type` (freed by the caller) and answer S_OK, or
    // VFW_S_NO_MORE_ITEMS past the last. None by default.
    virtual HRESULT GetMediaType(int index, AM_MEDIA_TYPE* type) { return VFW_S_NO_MORE_ITEMS; }
    // Under the state lock, once the peer and type are stored; a failure undoes the connection.
    virtual HRESULT CompleteConnect(IPin* peer) { return S_OK; }
    // Under the state lock, before the connection is dropped.
    virtual void BreakConnect() {}
    // Interfaces of the pin beyond IPin.
    virtual HRESULT QueryPinInterface(REFIID iid, void** out) { return E_NOINTERFACE; }
    // State changes of the filter, under the state lock: leaving Stopped, entering Stopped, entering Running.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME start) { return S_OK; }

protected:
    // Stores peer and type (the caller holds the state lock and has checked both), then CompleteConnect.
    HRESULT AttachConnection(IPin* peer, const AM_MEDIA_TYPE& type);
    void DropConnection();
    const AM_MEDIA_TYPE& ConnectedType() const { return m_type; }

private:
    BaseFilter* m_filter;
    std::wstring m_name;
    PIN_DIRECTION m_direction;
    IPin* m_peer = nullptr; // owned
    AM_MEDIA_TYPE m_type = {};
};

} // namespace fw
