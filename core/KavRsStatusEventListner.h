#pragma once
// The sink that the status service calls with each notification: it hands the three arrays to the listener
// that created it. It lives in the user-interface thread's apartment, so the calls arrive on that thread
// between window messages.
#include "framework/ComServer.h"
#include "framework/Handles.h"

#include "KavRsLib.h"

// What the sink calls; the listener (CKavRsState) implements it.
class CKavRsStatusEventListnerListener {
public:
    virtual void OnStatusEvent(SAFEARRAY* categories, SAFEARRAY* eventIds, SAFEARRAY* values) = 0;
    virtual ~CKavRsStatusEventListnerListener() = default;
};

class CKavRsStatusEventListner : public fw::ComObject<CKavRsStatusEventListner, IKavRsStatusEventCallback> {
public:
    static const fw::QiEntry kQiTable[];

    // Null stops the forwarding: a call that comes after the listener is gone does nothing.
    void SetListener(CKavRsStatusEventListnerListener* listener) { m_listener = listener; }

    // IDispatch over the service's type library (one type information).
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;

    // Always S_OK: the service must not see the listener's troubles.
    STDMETHODIMP OnStatusEvent(SAFEARRAY* categories, SAFEARRAY* eventIds, SAFEARRAY* values) override;

private:
    HRESULT LoadTypeInfo();

    CKavRsStatusEventListnerListener* m_listener = nullptr;
    fw::ComPtr<ITypeInfo> m_typeInfo;
};
