/*
 * Keeps one binary value in memory as a byte string and moves it between callers, COM task memory
 * and files. One mutex guards both the bytes and the property bag; file work runs with that mutex
 * free, on a copy for writing and on a fresh string for reading. Bytes and properties are
 * independent: loading a file sets no property, so whoever fills the value also puts the
 * properties that should go with it.
 */
#include "BinaryProperty.h"

#include "framework/Handles.h"
#include "framework/Result.h"

#include <cstring>

namespace kavcs_standin {

const fw::QiEntry CBinaryProperty::kQiTable[] = {
    FW_QI_ENTRY(CBinaryProperty, IKavCsBinaryProperty, IID_IKavCsBinaryProperty), FW_QI_END};

HRESULT ReadWholeFile(const std::wstring& path, std::string* bytes)
{
    fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return fw::HresultFromLastError();
    }
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file.get(), &size)) {
        return fw::HresultFromLastError();
    }
    // The bound is 67,108,864 bytes: a file of exactly that size is still read, one byte more is
    // refused. It also keeps the size within the DWORD that ReadFile takes and the LONG that
    // GetData reports.
    if (size.QuadPart > 64 * 1024 * 1024) {
        return E_OUTOFMEMORY;
    }
    std::string data(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file needs no read and gives an empty string. The caller's string is replaced only
    // after a full read, so a failure leaves it as it was.
    if (!data.empty() &&
        (!::ReadFile(file.get(), &data[0], static_cast<DWORD>(data.size()), &read, nullptr) || read != data.size())) {
        return fw::HresultFromLastError();
    }
    *bytes = std::move(data);
    return S_OK;
}

STDMETHODIMP CBinaryProperty::GetProperty(LONG id, VARIANT* value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_properties.Get(id, value);
}

STDMETHODIMP CBinaryProperty::PutProperty(LONG id, VARIANT value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_properties.Put(id, value);
}

STDMETHODIMP CBinaryProperty::GetData(LONG* size, BYTE** data)
{
    if (!size || !data) {
        return E_POINTER;
    }
    *size = 0;
    *data = nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    // An empty value is a success with size 0 and a null pointer, so a caller has to look at the
    // size before using the data.
    if (m_bytes.empty()) {
        return S_OK;
    }
    // The caller gets a copy of its own to release with CoTaskMemFree; a later PutData does not
    // change it.
    auto* copy = static_cast<BYTE*>(::CoTaskMemAlloc(m_bytes.size()));
    if (!copy) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(copy, m_bytes.data(), m_bytes.size());
    *size = static_cast<LONG>(m_bytes.size());
    *data = copy;
    return S_OK;
}

STDMETHODIMP CBinaryProperty::PutData(LONG size, BYTE* data)
{
    // Null data is accepted only with size 0, which empties the value.
    if (size < 0 || (size > 0 && !data)) {
        return E_INVALIDARG;
    }
    return fw::ComGuard([&]() -> HRESULT {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        return S_OK;
    });
}

STDMETHODIMP CBinaryProperty::WriteToFile(BSTR fileName)
{
    if (!fileName || !*fileName) {
        return E_INVALIDARG;
    }
    return fw::ComGuard([&]() -> HRESULT {
        std::string bytes;
        {
            // Copied so that a slow disk does not hold up the other methods.
            std::lock_guard<std::mutex> guard(m_lock);
            bytes = m_bytes;
        }
        fw::UniqueHandle file(
            ::CreateFileW(fileName, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return fw::HresultFromLastError();
        }
        DWORD written = 0;
        if (!bytes.empty() &&
            (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
             written != bytes.size())) {
            return fw::HresultFromLastError();
        }
        // OPEN_ALWAYS keeps an existing file's content, and the file pointer now stands just past
        // the bytes written: 300 bytes over a file of 1000 leave 300. With an empty value the
        // pointer is still at 0 and the file becomes empty.
        if (!::SetEndOfFile(file.get())) {
            return fw::HresultFromLastError();
        }
        return S_OK;
    });
}

STDMETHODIMP CBinaryProperty::ReadFromFile(BSTR fileName)
{
    if (!fileName || !*fileName) {
        return E_INVALIDARG;
    }
    return fw::ComGuard([&]() -> HRESULT {
        std::string bytes;
        HRESULT hr = ReadWholeFile(fileName, &bytes);
        if (FAILED(hr)) {
            return hr;
        }
        // Locked only once the file is read, so a failed read leaves the old bytes in place.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bytes = std::move(bytes);
        return S_OK;
    });
}

} // namespace kavcs_standin
