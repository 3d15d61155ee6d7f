/*
 * Receives the status service's notifications over COM, either by a direct interface call or
 * through IDispatch, and passes their arrays to a listener. The IDispatch half relies on the type
 * information that LoadTypeInfo takes from the registered type library on first need and keeps in
 * m_typeInfo. A call through Invoke is matched against it by DispInvoke and ends in the same
 * OnStatusEvent as a direct one.
 */
#include "core/KavRsStatusEventListner.h"

#include "framework/Trace.h"

#include <oleauto.h>

const fw::QiEntry CKavRsStatusEventListner::kQiTable[] = {
    FW_QI_ENTRY(CKavRsStatusEventListner, IKavRsStatusEventCallback, IID_IKavRsStatusEventCallback),
    FW_QI_ENTRY(CKavRsStatusEventListner, IDispatch, IID_IDispatch), FW_QI_END};

// Needs version 1.0 of the library in the registry. When loading it fails, m_typeInfo stays empty
// and the next call tries again.
HRESULT CKavRsStatusEventListner::LoadTypeInfo()
{
    if (m_typeInfo) {
        return S_OK;
    }
    fw::ComPtr<ITypeLib> library;
    HRESULT hr = ::LoadRegTypeLib(LIBID_KavRsLib, 1, 0, LOCALE_NEUTRAL, library.Put());
    if (SUCCEEDED(hr)) {
        hr = library->GetTypeInfoOfGuid(IID_IKavRsStatusEventCallback, m_typeInfo.Put());
    }
    return hr;
}

STDMETHODIMP CKavRsStatusEventListner::GetTypeInfoCount(UINT* count)
{
    if (!count) {
        return E_POINTER;
    }
    *count = 1;
    return S_OK;
}

STDMETHODIMP CKavRsStatusEventListner::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    if (!info) {
        return E_POINTER;
    }
    *info = nullptr;
    if (index != 0) {
        return DISP_E_BADINDEX;
    }
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr)) {
        return hr;
    }
    *info = m_typeInfo.Get();
    (*info)->AddRef();
    return S_OK;
}

STDMETHODIMP CKavRsStatusEventListner::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    HRESULT hr = LoadTypeInfo();
    return FAILED(hr) ? hr : ::DispGetIDsOfNames(m_typeInfo.Get(), names, count, ids);
}

STDMETHODIMP CKavRsStatusEventListner::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                              EXCEPINFO* exception, UINT* argError)
{
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr)) {
        return hr;
    }
    return ::DispInvoke(static_cast<IKavRsStatusEventCallback*>(this), m_typeInfo.Get(), id, flags, params, result,
                        exception, argError);
}

STDMETHODIMP CKavRsStatusEventListner::OnStatusEvent(SAFEARRAY* categories, SAFEARRAY* eventIds, SAFEARRAY* values)
{
    // C++ exceptions must not cross a COM method into its caller, so they end here.
    try {
        if (m_listener) {
            m_listener->OnStatusEvent(categories, eventIds, values);
        }
    } catch (...) {
        fw::Trace(L"status", L"a status notification was dropped");
    }
    return S_OK;
}
