/*
 * Describes one file by its path: title, size, kind and a JPEG picture found next to it.
 * SetObjectSource stores the path, and the other methods work from a copy of it taken under the
 * lock, so file access happens with the lock free. GetAllProperties gathers its values through
 * GetProperty, and CreateItemDescriptor turns the path back into a media descriptor that names the
 * file class as its owner.
 */
#include "FileObject.h"

#include "base/FileUtil.h"

#include "BinaryProperty.h"
#include "KavCsLog.h"
#include "KavCsStandin.h"
#include "Media.h"
#include "PropertyBag.h"

#include "framework/Result.h"

#include <iterator>

namespace kavcs_standin {

const fw::QiEntry CFileObject::kQiTable[] = {FW_QI_ENTRY(CFileObject, IKavCsObject, IID_IKavCsObject),
                                             FW_QI_ENTRY(CFileObject, IKavCsItem, IID_IKavCsItem), FW_QI_END};

namespace {

// The fixed list that GetAllProperties answers, in this order.
constexpr LONG kItemProperties[] = {kavcs::kPropTitle,    kavcs::kPropPath,      kavcs::kPropSize,
                                    kavcs::kPropCategory, kavcs::kPropMediaKind, kavcs::kPropOutsidePicture};

// Index of the first character of the file name: 9 for "C:\music\a.mp3", 0 for a path without a
// separator. A path that ends in a separator gives its own length, that is, an empty name.
size_t NameStart(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? 0 : slash + 1;
}

std::wstring WithoutExtension(const std::wstring& path)
{
    size_t dot = path.find_last_of(L'.');
    // Only a dot inside the name starts an extension: "C:\a.b\song" stays whole, as its dot at 4
    // lies before the name at 7. A name such as ".mp3" is all extension and leaves nothing.
    return (dot == std::wstring::npos || dot < NameStart(path)) ? path : path.substr(0, dot);
}

HRESULT PutBstr(VARIANT* value, const std::wstring& text)
{
    // The explicit length keeps embedded null characters, and an empty text gives an empty string,
    // not a null one.
    value->bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value->bstrVal) {
        return E_OUTOFMEMORY;
    }
    value->vt = VT_BSTR;
    return S_OK;
}

} // namespace

std::wstring PictureFileBeside(const std::wstring& trackPath)
{
    // For "D:\cd\01.mp3" this tries "D:\cd\01.jpg" and then "D:\cd\folder.jpg". A bare file name
    // has an empty folder part, so both are looked up in the current directory.
    std::wstring own = WithoutExtension(trackPath) + L".jpg";
    if (IsPlainFile(own)) {
        return own;
    }
    std::wstring folder = trackPath.substr(0, NameStart(trackPath)) + L"folder.jpg";
    return IsPlainFile(folder) ? folder : std::wstring();
}

STDMETHODIMP CFileObject::SetObjectCsManager(const GUID* riid, IUnknown* unknown)
{
    // A null argument clears the manager; an object that is not a manager leaves the old one in
    // place.
    fw::ComPtr<IKavCsManager> manager;
    if (unknown) {
        HRESULT hr = unknown->QueryInterface(IID_IKavCsManager, manager.PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_manager = std::move(manager);
    return S_OK;
}

STDMETHODIMP CFileObject::SetObjectSource(const GUID* riidSource, IKavCsMedia* source)
{
    if (!source) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        // Read before the lock is taken, so the media object's code does not run under it. An
        // empty path is stored as it is and makes OpenObject answer E_FAIL.
        std::wstring path = StringProperty(source, kavcs::kPropPath);
        std::lock_guard<std::mutex> guard(m_lock);
        m_path = std::move(path);
        return S_OK;
    });
}

STDMETHODIMP CFileObject::OpenObject(LONG openMode)
{
    return fw::ComGuard([&]() -> HRESULT {
        std::wstring path = Path();
        if (path.empty()) {
            return E_FAIL;
        }
        return IsPlainFile(path) ? S_OK : KAVCS_E_FILE_MISSING;
    });
}

STDMETHODIMP CFileObject::CloseObject()
{
    return S_OK;
}

STDMETHODIMP CFileObject::GetProperty(LONG id, VARIANT* value)
{
    HRESULT hr = ClearOut(value);
    if (FAILED(hr)) {
        return hr;
    }
    return fw::ComGuard([&]() -> HRESULT {
        const std::wstring path = Path();
        switch (id) {
        case kavcs::kPropTitle:
            // The start of the name found in the full path still fits the shortened one, because
            // the extension is never cut before the name: "C:\music\a.mp3" becomes "C:\music\a"
            // and then "a".
            return PutBstr(value, WithoutExtension(path).substr(NameStart(path)));
        case kavcs::kPropPath:
            return PutBstr(value, path);
        case kavcs::kPropSize: {
            // Read from the disk at each call, so the size follows changes to the file.
            WIN32_FILE_ATTRIBUTE_DATA data = {};
            if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
                return KAVCS_E_FILE_MISSING;
            }
            value->vt = VT_I8;
            // The two halves form one 64-bit size: high 1 and low 5 give 4,294,967,301 bytes.
            value->llVal = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            return S_OK;
        }
        case kavcs::kPropCategory:
            value->vt = VT_I4;
            value->lVal = kavcs::kCategory;
            return S_OK;
        case kavcs::kPropMediaKind:
            value->vt = VT_I4;
            value->lVal = kavcs::kKindFile;
            return S_OK;
        case kavcs::kPropOutsidePicture:
            return PictureBeside(value);
        default:
            return KAVCS_E_UNSUPPORTED;
        }
    });
}

STDMETHODIMP CFileObject::GetAllProperties(LONG* count, LONG** ids, VARIANT** values)
{
    if (!count || !ids || !values) {
        return E_POINTER;
    }
    *count = 0;
    *ids = nullptr;
    *values = nullptr;
    constexpr size_t n = std::size(kItemProperties);
    auto* idArray = static_cast<LONG*>(::CoTaskMemAlloc(n * sizeof(LONG)));
    auto* valueArray = static_cast<VARIANT*>(::CoTaskMemAlloc(n * sizeof(VARIANT)));
    // Either allocation may have failed alone; CoTaskMemFree accepts null.
    if (!idArray || !valueArray) {
        ::CoTaskMemFree(idArray);
        ::CoTaskMemFree(valueArray);
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < n; ++i) {
        idArray[i] = kItemProperties[i];
        // A property that cannot be read does not fail the call: its value is left empty and its
        // id stays, so the two arrays keep matching index by index. A track without a picture thus
        // has an empty last entry. The caller clears the values and frees both arrays.
        if (FAILED(GetProperty(kItemProperties[i], &valueArray[i]))) {
            ::VariantInit(&valueArray[i]);
        }
    }
    *count = static_cast<LONG>(n);
    *ids = idArray;
    *values = valueArray;
    return S_OK;
}

STDMETHODIMP CFileObject::PutProperty(LONG id, VARIANT value)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFileObject::GetParentItem(const GUID* riid, void** item)
{
    if (item) {
        *item = nullptr;
    }
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFileObject::CreateItemDescriptor(const GUID* riid, void** media)
{
    if (!riid || !media) {
        return E_POINTER;
    }
    *media = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<IKavCsMedia> descriptor;
        HRESULT hr = CreateMediaOfKind(kavcs::kDescriptorPlain, IID_IKavCsMedia, descriptor.PutVoid());
        // Each step runs only if those before it succeeded, and the caller's interface is asked
        // for last, so a half-filled descriptor is never handed out.
        if (SUCCEEDED(hr)) {
            hr = PutLong(descriptor.Get(), kavcs::kPropCategory, kavcs::kCategory);
        }
        if (SUCCEEDED(hr)) {
            hr = PutLong(descriptor.Get(), kavcs::kPropMediaKind, kavcs::kKindFile);
        }
        if (SUCCEEDED(hr)) {
            hr = PutString(descriptor.Get(), kavcs::kPropPath, Path());
        }
        if (SUCCEEDED(hr)) {
            hr = PutString(descriptor.Get(), kavcs::kPropOwnerClass, GuidText(kClsidFileClass));
        }
        if (SUCCEEDED(hr)) {
            hr = descriptor->QueryInterface(*riid, media);
        }
        return hr;
    });
}

std::wstring CFileObject::Path() const
{
    // The mutex is not recursive, so this must not be called with m_lock held.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_path;
}

HRESULT CFileObject::PictureBeside(VARIANT* value) const
{
    std::wstring picture = PictureFileBeside(Path());
    // A missing picture is reported as an unsupported property, not as an empty value.
    if (picture.empty()) {
        return KAVCS_E_UNSUPPORTED;
    }
    fw::ComPtr<IKavCsBinaryProperty> property;
    HRESULT hr = fw::CreateComInstance<CBinaryProperty>(IID_IKavCsBinaryProperty, property.PutVoid());
    if (FAILED(hr)) {
        return hr;
    }
    fw::ScopedBstr file(picture.c_str());
    hr = property->ReadFromFile(file.Get());
    if (FAILED(hr)) {
        return hr;
    }
    // Borrows the strings of the ScopedBstr objects, which free them; clearing this variant as
    // well would free them twice.
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = file.Get();
    hr = property->PutProperty(kavcs::kPropPath, text);
    if (SUCCEEDED(hr)) {
        fw::ScopedBstr mime(L"image/jpeg");
        text.bstrVal = mime.Get();
        hr = property->PutProperty(kavcs::kPropFileType, text);
    }
    if (FAILED(hr)) {
        return hr;
    }
    // The reference moves into the variant, and the caller's VariantClear releases it.
    value->vt = VT_UNKNOWN;
    value->punkVal = property.Detach();
    return S_OK;
}

} // namespace kavcs_standin
