#pragma once
// A picture or other binary value: its bytes and a few properties (107 the MIME type, 500 its file).
#include "PropertyBag.h"

#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"

#include <mutex>
#include <string>

namespace kavcs_standin {

class CBinaryProperty final : public fw::ComObject<CBinaryProperty, IKavCsBinaryProperty> {
public:
    static const fw::QiEntry kQiTable[];
    CBinaryProperty() = default;

    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
    STDMETHODIMP GetData(LONG* size, BYTE** data) override;
    STDMETHODIMP PutData(LONG size, BYTE* data) override;
    // The file's content becomes exactly the bytes: an existing file is cut to them.
    STDMETHODIMP WriteToFile(BSTR fileName) override;
    STDMETHODIMP ReadFromFile(BSTR fileName) override;

private:
    std::mutex m_lock;
    PropertyBag m_properties;
    std::string m_bytes;
};

[[nodiscard]] HRESULT ReadWholeFile(const std::wstring& path, std::string* bytes);

} // namespace kavcs_standin
