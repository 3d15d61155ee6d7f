#pragma once
// The two picture adapters: KavCsVltFileBinaryProperty shows a handler's picture (IVltPicture) to the
// framework as an IKavCsBinaryProperty; KavCsVltPcBinaryProperty shows a framework picture to a handler as
// an IVltPicture. Identifiers and values are translated by the picture tables (VltTranslation.h).
#include "contracts/vaultune/Vaultune.h"
#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "contracts/kavcs/KavCs.h"

namespace vltfile {

// What both adapters share: the picture of the other side inside, to which the data slots go unchanged;
// without one every slot answers E_FAIL.
template <typename Derived, typename Iface, typename Inner>
class CPictureAdapter : public fw::ComObject<Derived, Iface> {
public:
    void SetInner(fw::ComPtr<Inner> inner) { m_inner = std::move(inner); }

    STDMETHODIMP GetData(LONG* size, BYTE** data) override { return m_inner ? m_inner->GetData(size, data) : E_FAIL; }
    STDMETHODIMP PutData(LONG size, BYTE* data) override { return m_inner ? m_inner->PutData(size, data) : E_FAIL; }
    STDMETHODIMP WriteToFile(BSTR fileName) override { return m_inner ? m_inner->WriteToFile(fileName) : E_FAIL; }
    STDMETHODIMP ReadFromFile(BSTR fileName) override { return m_inner ? m_inner->ReadFromFile(fileName) : E_FAIL; }

protected:
    fw::ComPtr<Inner> m_inner;
};

class CVltFileBinaryProperty final : public CPictureAdapter<CVltFileBinaryProperty, IKavCsBinaryProperty, IVltPicture> {
public:
    static const fw::QiEntry kQiTable[];
    CVltFileBinaryProperty() = default; // an instance from the class factory has no picture inside

    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
};

class CVltPcBinaryProperty final : public CPictureAdapter<CVltPcBinaryProperty, IVltPicture, IKavCsBinaryProperty> {
public:
    static const fw::QiEntry kQiTable[];
    CVltPcBinaryProperty() = default;

    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
};

// picture-in: VT_UNKNOWN of an IVltPicture to VT_UNKNOWN of a new KavCsVltFileBinaryProperty around it.
// E_INVALIDARG for another type, E_FAIL when the object lacks the interface; dst stays empty on failure.
[[nodiscard]] HRESULT WrapHandlerPicture(const VARIANT* src, VARIANT* dst);
// picture-out: VT_UNKNOWN of an IKavCsBinaryProperty to VT_UNKNOWN of a new KavCsVltPcBinaryProperty.
[[nodiscard]] HRESULT WrapFrameworkPicture(const VARIANT* src, VARIANT* dst);

} // namespace vltfile
