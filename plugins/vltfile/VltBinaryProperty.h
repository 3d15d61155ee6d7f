#pragma once
// The two picture adapters: KavCsVltFileBinaryProperty shows a handler's picture (IVltPicture) to the
// framework as an IKavCsBinaryProperty; KavCsVltPcBinaryProperty shows a framework picture to a handler as
// an IVltPicture. Identifiers and values are translated by the picture tables (VltTranslation.h).
#include "contracts/vaultune/Vaultune.h"
#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "plugins/contract/KavCs.h"

namespace vltfile {

class CVltFileBinaryProperty final : public fw::ComObject<CVltFileBinaryProperty, IKavCsBinaryProperty> {
public:
    static const fw::QiEntry kQiTable[];
    CVltFileBinaryProperty() = default;
    void SetInner(fw::ComPtr<IVltPicture> inner) { m_inner = std::move(inner); }

    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
    STDMETHODIMP GetData(LONG* size, BYTE** data) override;
    STDMETHODIMP PutData(LONG size, BYTE* data) override;
    STDMETHODIMP WriteToFile(BSTR fileName) override;
    STDMETHODIMP ReadFromFile(BSTR fileName) override;

private:
    fw::ComPtr<IVltPicture> m_inner; // null for an instance from the class factory
};

class CVltPcBinaryProperty final : public fw::ComObject<CVltPcBinaryProperty, IVltPicture> {
public:
    static const fw::QiEntry kQiTable[];
    CVltPcBinaryProperty() = default;
    void SetInner(fw::ComPtr<IKavCsBinaryProperty> inner) { m_inner = std::move(inner); }

    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
    STDMETHODIMP GetData(LONG* size, BYTE** data) override;
    STDMETHODIMP PutData(LONG size, BYTE* data) override;
    STDMETHODIMP WriteToFile(BSTR fileName) override;
    STDMETHODIMP ReadFromFile(BSTR fileName) override;

private:
    fw::ComPtr<IKavCsBinaryProperty> m_inner;
};

// picture-in: VT_UNKNOWN of an IVltPicture to VT_UNKNOWN of a new KavCsVltFileBinaryProperty around it.
// E_INVALIDARG for another type, E_FAIL when the object lacks the interface; dst stays empty on failure.
[[nodiscard]] HRESULT WrapHandlerPicture(const VARIANT* src, VARIANT* dst);
// picture-out: VT_UNKNOWN of an IKavCsBinaryProperty to VT_UNKNOWN of a new KavCsVltPcBinaryProperty.
[[nodiscard]] HRESULT WrapFrameworkPicture(const VARIANT* src, VARIANT* dst);

} // namespace vltfile
