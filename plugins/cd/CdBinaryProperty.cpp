/*
 * Hands out a picture file by its path. ReadFromFile only remembers the path and has to come
 * first; GetData and WriteToFile then open the file each time, so they deliver what it holds at
 * that moment. Until a path is set, GetData and the path property answer S_FALSE and WriteToFile
 * fails.
 */
#include "CdBinaryProperty.h"

#include "CdRecords.h"

#include "plugins/kit/MediaProperties.h"

#include <cwchar>

namespace cdplugin {

const fw::QiEntry CCdBinaryProperty::kQiTable[] = {
    FW_QI_ENTRY(CCdBinaryProperty, IKavCsBinaryProperty, IID_IKavCsBinaryProperty), FW_QI_END};

namespace {

constexpr size_t kMaxPath = 259;

// A null name is not too long; each caller decides what null means.
bool TooLong(BSTR name)
{
    return name && std::wcslen(name) > kMaxPath;
}

} // namespace

STDMETHODIMP CCdBinaryProperty::GetProperty(LONG id, VARIANT* value)
{
    if (FAILED(kavcs::ClearAnswer(value))) {
        return E_INVALIDARG;
    }
    return fw::ComGuard([&]() -> HRESULT {
        switch (id) {
        case kavcs::kPropFileType:
            // The type is fixed and does not depend on the file.
            return kavcs::AnswerString(value, L"image/jpeg");
        case kavcs::kPropPath:
            if (m_path.empty()) {
                return S_FALSE;
            }
            return kavcs::AnswerString(value, m_path.c_str());
        default:
            return E_INVALIDARG;
        }
    });
}

STDMETHODIMP CCdBinaryProperty::PutProperty(LONG, VARIANT)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CCdBinaryProperty::GetData(LONG* size, BYTE** data)
{
    if (!size || !data) {
        return E_INVALIDARG;
    }
    *size = 0;
    *data = nullptr;
    if (m_path.empty()) {
        return S_FALSE;
    }
    return ReadWholeFile(m_path.c_str(), data, size);
}

STDMETHODIMP CCdBinaryProperty::PutData(LONG, BYTE*)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CCdBinaryProperty::WriteToFile(BSTR fileName)
{
    if (!fileName || TooLong(fileName)) {
        return E_INVALIDARG;
    }
    if (m_path.empty()) {
        return E_FAIL;
    }
    // FALSE lets the copy replace an existing file.
    return ::CopyFileW(m_path.c_str(), fileName, FALSE) ? S_OK : E_FAIL;
}

STDMETHODIMP CCdBinaryProperty::ReadFromFile(BSTR fileName)
{
    if (TooLong(fileName)) {
        return E_INVALIDARG;
    }
    return fw::ComGuard([&]() -> HRESULT {
        // Null clears the path and returns the object to its initial state.
        m_path = fileName ? fileName : L"";
        return S_OK;
    });
}

} // namespace cdplugin
