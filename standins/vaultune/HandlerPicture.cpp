/*
 * Implements a picture object that holds image bytes, a MIME type and a path in memory, and
 * ReadPicture, which copies the same content out of any IVltPicture. Text properties travel as
 * BSTR variants through PutText and TextOf, image data as CoTaskMemAlloc buffers that the receiver
 * frees. Loading from or saving to a file moves only the bytes and leaves the MIME type and path
 * as they are.
 */
#include "HandlerPicture.h"

#include "VaultuneStandin.h"

#include "framework/Handles.h"

#include <cstring>

namespace vaultune_standin {

const fw::QiEntry CHandlerPicture::kQiTable[] = {FW_QI_ENTRY(CHandlerPicture, IVltPicture, IID_IVltPicture), FW_QI_END};

namespace {

HRESULT PutText(VARIANT* value, const std::wstring& text)
{
    value->bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value->bstrVal) {
        return E_OUTOFMEMORY;
    }
    // The type is set only after the allocation succeeded, so on failure the caller's VARIANT
    // stays empty, as GetProperty initialized it.
    value->vt = VT_BSTR;
    return S_OK;
}

// Anything but a non-null BSTR reads as empty text, so putting a number into the path or MIME
// property clears it.
std::wstring TextOf(const VARIANT& value)
{
    return value.vt == VT_BSTR && value.bstrVal ? std::wstring(value.bstrVal, ::SysStringLen(value.bstrVal))
                                                : std::wstring();
}

} // namespace

STDMETHODIMP CHandlerPicture::GetProperty(LONG id, VARIANT* value)
{
    if (!value) {
        return E_POINTER;
    }
    ::VariantInit(value);
    switch (id) {
    case vaultune::kPictureAttrPath:
        return PutText(value, m_picture.path);
    case vaultune::kPictureAttrMime:
        return PutText(value, m_picture.mime);
    case vaultune::kPictureAttrA:
    case vaultune::kPictureAttrB:
        return PutText(value, L"");
    default:
        return kHandlerUnknownProperty;
    }
}

STDMETHODIMP CHandlerPicture::PutProperty(LONG id, VARIANT value)
{
    switch (id) {
    case vaultune::kPictureAttrPath:
        m_picture.path = TextOf(value);
        return S_OK;
    case vaultune::kPictureAttrMime:
        m_picture.mime = TextOf(value);
        return S_OK;
    // These two properties are accepted but not stored; GetProperty reports them as empty text
    // whatever was put.
    case vaultune::kPictureAttrA:
    case vaultune::kPictureAttrB:
        return S_OK;
    default:
        return kHandlerUnknownProperty;
    }
}

// Hands out a copy that the caller frees. An empty picture still gets a one-byte buffer, so
// success comes with a non-null pointer and size 0.
STDMETHODIMP CHandlerPicture::GetData(LONG* size, BYTE** data)
{
    if (!size || !data) {
        return E_POINTER;
    }
    *size = 0;
    *data = static_cast<BYTE*>(::CoTaskMemAlloc(m_picture.data.empty() ? 1 : m_picture.data.size()));
    if (!*data) {
        return E_OUTOFMEMORY;
    }
    if (!m_picture.data.empty()) {
        std::memcpy(*data, m_picture.data.data(), m_picture.data.size());
    }
    *size = static_cast<LONG>(m_picture.data.size());
    return S_OK;
}

STDMETHODIMP CHandlerPicture::PutData(LONG size, BYTE* data)
{
    if (size < 0 || (size > 0 && !data)) {
        return E_INVALIDARG;
    }
    // The bytes are copied, so the caller keeps its buffer. Size 0 empties the picture, and data
    // may then be null.
    m_picture.data.assign(data, data + size);
    return S_OK;
}

STDMETHODIMP CHandlerPicture::WriteToFile(BSTR fileName)
{
    if (!fileName) {
        return E_POINTER;
    }
    // CREATE_ALWAYS replaces an existing file, and the share mode of 0 keeps others from opening
    // it during the write.
    fw::UniqueHandle file(
        ::CreateFileW(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file ||
        !::WriteFile(file.get(), m_picture.data.data(), static_cast<DWORD>(m_picture.data.size()), &written, nullptr)) {
        return E_FAIL;
    }
    return S_OK;
}

STDMETHODIMP CHandlerPicture::ReadFromFile(BSTR fileName)
{
    if (!fileName) {
        return E_POINTER;
    }
    fw::UniqueHandle file(
        ::CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return E_FAIL;
    }
    DWORD size = ::GetFileSize(file.get(), nullptr);
    // Reading goes into a local buffer that replaces the picture's data only after a full read, so
    // a failed or short read keeps the old image. An empty file skips ReadFile and gives an empty
    // picture.
    std::vector<std::uint8_t> bytes(size);
    DWORD read = 0;
    if (size > 0 && (!::ReadFile(file.get(), bytes.data(), size, &read, nullptr) || read != size)) {
        return E_FAIL;
    }
    m_picture.data = std::move(bytes);
    return S_OK;
}

// A source that cannot supply its MIME type or path is tolerated and that field is left alone;
// only the result of GetData decides success. On failure the text fields may already have been
// filled.
HRESULT ReadPicture(IVltPicture* source, Picture* picture)
{
    if (!source) {
        return E_POINTER;
    }
    fw::ScopedVariant value;
    if (SUCCEEDED(source->GetProperty(vaultune::kPictureAttrMime, value.Put()))) {
        picture->mime = TextOf(value.Get());
    }
    if (SUCCEEDED(source->GetProperty(vaultune::kPictureAttrPath, value.Put()))) {
        picture->path = TextOf(value.Get());
    }
    LONG size = 0;
    BYTE* data = nullptr;
    HRESULT hr = source->GetData(&size, &data);
    // With no bytes to copy, the data in picture stays as the caller passed it, so callers start
    // with a fresh Picture, as FromVariant does.
    if (SUCCEEDED(hr) && data && size > 0) {
        picture->data.assign(data, data + size);
    }
    ::CoTaskMemFree(data);
    return hr;
}

} // namespace vaultune_standin
