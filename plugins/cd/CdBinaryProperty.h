#pragma once
// KavCsCdBinaryProperty: the disc's jacket picture as a framework binary property. It holds one file path
// (ReadFromFile) and reads the file only when asked for its bytes.
#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"

#include <string>

namespace cdplugin {

class CCdBinaryProperty final : public fw::ComObject<CCdBinaryProperty, IKavCsBinaryProperty> {
public:
    static const fw::QiEntry kQiTable[];

    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
    STDMETHODIMP GetData(LONG* size, BYTE** data) override;
    STDMETHODIMP PutData(LONG size, BYTE* data) override;
    STDMETHODIMP WriteToFile(BSTR fileName) override;
    STDMETHODIMP ReadFromFile(BSTR fileName) override;

private:
    std::wstring m_path; // empty until ReadFromFile
};

} // namespace cdplugin
