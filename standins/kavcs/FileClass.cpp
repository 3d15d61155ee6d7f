/*
 * Serves files as a class of the framework: it answers fixed properties, makes a file object for a
 * source, and makes a player for a source and a sound-device destination. The class holds no state
 * of its own; each request creates a new instance, gives it its media and then asks it for the
 * interface the caller named. Readers and writers are refused.
 */
#include "FileClass.h"

#include "FileObject.h"
#include "FilePlayer.h"
#include "KavCsLog.h"
#include "KavCsStandin.h"
#include "Media.h"
#include "PropertyBag.h"

#include "framework/Handles.h"
#include "framework/Result.h"

namespace kavcs_standin {

const fw::QiEntry CFileClass::kQiTable[] = {FW_QI_ENTRY(CFileClass, IKavCsClass, IID_IKavCsClass), FW_QI_END};

STDMETHODIMP CFileClass::OpenClass(LONG option)
{
    return S_OK;
}

STDMETHODIMP CFileClass::CloseClass()
{
    return S_OK;
}

STDMETHODIMP CFileClass::GetProperty(LONG id, VARIANT* value)
{
    HRESULT hr = ClearOut(value);
    if (FAILED(hr)) {
        return hr;
    }
    switch (id) {
    case kavcs::kPropCategory:
        value->vt = VT_I4;
        value->lVal = kavcs::kCategory;
        return S_OK;
    case kavcs::kPropMediaKind:
        value->vt = VT_I4;
        value->lVal = kavcs::kKindFile;
        return S_OK;
    case kavcs::kPropOwnerClass:
        value->bstrVal = ::SysAllocString(GuidText(kClsidFileClass).c_str());
        // The type is set only after this check, so a failed allocation never leaves a VT_BSTR
        // with a null string.
        if (!value->bstrVal) {
            return E_OUTOFMEMORY;
        }
        value->vt = VT_BSTR;
        return S_OK;
    default:
        return KAVCS_E_UNSUPPORTED;
    }
}

STDMETHODIMP CFileClass::GetObject(const GUID* riidSource, IKavCsMedia* source, const GUID* riidObject, void** ppv)
{
    if (!ppv || !riidObject) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!source) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<IKavCsObject> object;
        RETURN_IF_FAILED(fw::CreateComInstance<CFileObject>(IID_IKavCsObject, object.PutVoid()));
        // Only the path is taken over here; whether the file exists is found out in OpenObject.
        RETURN_IF_FAILED(object->SetObjectSource(&IID_IKavCsMedia, source));
        // The caller gets a reference of its own. If the object lacks the interface, the local
        // pointer drops the last reference and the object goes away.
        return object->QueryInterface(*riidObject, ppv);
    });
}

STDMETHODIMP CFileClass::GetConverter(const GUID* riidSource, IKavCsMedia* source, const GUID* riidDestination,
                                      IKavCsMedia* destination, const GUID* riidConverter, void** ppv)
{
    if (!ppv || !riidConverter) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!source || !destination) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        LONG kind = 0;
        // A destination whose kind cannot be read is turned away like one of another kind.
        if (!LongProperty(destination, kavcs::kPropMediaKind, &kind) || kind != kavcs::kKindSoundDevice) {
            return KAVCS_E_UNSUPPORTED;
        }
        fw::ComPtr<IKavCsConverter> converter;
        RETURN_IF_FAILED(fw::CreateComInstance<CFilePlayer>(IID_IKavCsConverter, converter.PutVoid()));
        // Source and destination are set before the caller sees the player, so it can be opened
        // straight away. No graph is built yet: a missing file shows up in OpenConverter, not
        // here.
        RETURN_IF_FAILED(converter->SetConverterSource(&IID_IKavCsMedia, source));
        RETURN_IF_FAILED(converter->SetConverterDestination(&IID_IKavCsMedia, destination));
        return converter->QueryInterface(*riidConverter, ppv);
    });
}

STDMETHODIMP CFileClass::GetReader(const GUID*, IKavCsMedia*, const GUID*, void** ppv)
{
    // The out pointer is cleared where there is one, so a caller that ignores the result does not
    // release a stray value.
    if (ppv) {
        *ppv = nullptr;
    }
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFileClass::GetWriter(const GUID*, IKavCsMedia*, const GUID*, void** ppv)
{
    if (ppv) {
        *ppv = nullptr;
    }
    return KAVCS_E_UNSUPPORTED;
}

} // namespace kavcs_standin
