/*
 * Translates property calls between two picture interfaces, in both directions. Wrap queries the
 * object inside a VARIANT for the inner interface, puts it into a new adapter and returns that
 * adapter as VT_UNKNOWN. From then on each property call has its identifier and value translated
 * on the way to or from the inner object. The getters mirror each other but fail differently: one
 * passes the inner object's error on, the other answers one fixed code for everything past its
 * null check.
 */
#include "VltBinaryProperty.h"

#include "VltTranslation.h"

#include <cstring>

namespace vltfile {

const fw::QiEntry CVltFileBinaryProperty::kQiTable[] = {
    FW_QI_ENTRY(CVltFileBinaryProperty, IKavCsBinaryProperty, IID_IKavCsBinaryProperty), FW_QI_END};
const fw::QiEntry CVltPcBinaryProperty::kQiTable[] = {FW_QI_ENTRY(CVltPcBinaryProperty, IVltPicture, IID_IVltPicture),
                                                      FW_QI_END};

namespace {

// The handler's code for "no such picture property".
constexpr HRESULT kHandlerUnknownProperty = static_cast<HRESULT>(0x80040A04);

template <typename Adapter, typename Inner> HRESULT Wrap(const VARIANT* src, VARIANT* dst, REFIID innerIid)
{
    if (!src || !dst) {
        return E_POINTER;
    }
    ::VariantInit(dst);
    // dst has been emptied before src is looked at, so the two must be different VARIANTs. The
    // same one passed twice would read as empty here and end in E_INVALIDARG.
    if (src->vt != VT_UNKNOWN) {
        return E_INVALIDARG;
    }
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<Inner> inner;
        if (!src->punkVal || FAILED(src->punkVal->QueryInterface(innerIid, inner.PutVoid())) || !inner) {
            return E_FAIL;
        }
        fw::ComPtr<Adapter> adapter;
        // Attach takes over the creation reference, and the query below adds a second one for dst.
        // When `adapter` goes out of scope, the reference in dst is what keeps the object alive.
        adapter.Attach(new Adapter());
        adapter->SetInner(std::move(inner));
        IUnknown* unknown = nullptr;
        HRESULT hr = adapter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
        if (FAILED(hr)) {
            return hr;
        }
        dst->vt = VT_UNKNOWN;
        dst->punkVal = unknown;
        return S_OK;
    });
}

} // namespace

HRESULT WrapHandlerPicture(const VARIANT* src, VARIANT* dst)
{
    return Wrap<CVltFileBinaryProperty, IVltPicture>(src, dst, IID_IVltPicture);
}

HRESULT WrapFrameworkPicture(const VARIANT* src, VARIANT* dst)
{
    return Wrap<CVltPcBinaryProperty, IKavCsBinaryProperty>(src, dst, IID_IKavCsBinaryProperty);
}

STDMETHODIMP CVltFileBinaryProperty::GetProperty(LONG id, VARIANT* value)
{
    if (!value) {
        return E_POINTER;
    }
    std::memset(value, 0, sizeof(*value));
    if (!m_inner) {
        return E_FAIL;
    }
    LONG handlerId = 0;
    if (FAILED(PictureIdToHandler(id, &handlerId))) {
        return E_INVALIDARG;
    }
    fw::ScopedVariant inner;
    HRESULT hr = m_inner->GetProperty(handlerId, inner.Put());
    if (FAILED(hr)) {
        return hr;
    }
    // Needed only as an output of the table function. The caller already knows the framework
    // identifier, so it is dropped.
    LONG frameworkId = 0;
    return PictureValueToFramework(handlerId, &inner.Get(), &frameworkId, value);
}

STDMETHODIMP CVltFileBinaryProperty::PutProperty(LONG id, VARIANT value)
{
    if (!m_inner) {
        return E_FAIL;
    }
    LONG handlerId = 0;
    fw::ScopedVariant converted;
    // One call translates both the identifier and the value, so nothing reaches the inner object
    // unless both have a counterpart.
    HRESULT hr = PictureValueToHandler(id, &value, &handlerId, converted.Put());
    if (FAILED(hr)) {
        return hr;
    }
    return m_inner->PutProperty(handlerId, converted.Get());
}

STDMETHODIMP CVltPcBinaryProperty::GetProperty(LONG id, VARIANT* value)
{
    if (!value) {
        return E_POINTER;
    }
    ::VariantInit(value);
    LONG frameworkId = 0;
    if (!m_inner || FAILED(PictureIdToFramework(id, &frameworkId))) {
        return kHandlerUnknownProperty;
    }
    fw::ScopedVariant inner;
    (void)m_inner->GetProperty(frameworkId, inner.Put()); // an empty value becomes ""
    LONG handlerId = 0;
    // The result of the read above is ignored, so this conversion alone decides between S_OK and
    // the unknown-property code.
    if (FAILED(PictureValueToHandler(frameworkId, &inner.Get(), &handlerId, value))) {
        return kHandlerUnknownProperty;
    }
    return S_OK;
}

STDMETHODIMP CVltPcBinaryProperty::PutProperty(LONG id, VARIANT value)
{
    if (!m_inner) {
        return E_FAIL;
    }
    LONG frameworkId = 0;
    fw::ScopedVariant converted;
    HRESULT hr = PictureValueToFramework(id, &value, &frameworkId, converted.Put());
    if (FAILED(hr)) {
        return hr;
    }
    return m_inner->PutProperty(frameworkId, converted.Get());
}

} // namespace vltfile
