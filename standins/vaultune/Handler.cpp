/*
 * Implements the handler object that checks protected files, edits the attributes of one open file
 * and describes itself. Open loads the whole file into m_content, the attribute methods then work
 * on that copy in memory, and Close writes it back if it was opened for writing and changed. The
 * file checks and CreatePlayer need no open file and leave this state alone. Values cross the
 * interface as VARIANTs, converted by ToVariant on the way out and FromVariant on the way in. The
 * class id given at construction decides whether handler information is offered and whether a
 * missing read-only attribute gets a default.
 */
#include "Handler.h"

#include "HandlerPicture.h"
#include "HandlerPlayer.h"
#include "StandinSupport.h"

#include "framework/Handles.h"

#include <cstring>

namespace vaultune_standin {

const fw::QiEntry CHandler::kQiTable[] = {FW_QI_ENTRY(CHandler, IVltFileHandler, IID_IVltFileHandler),
                                          FW_QI_ENTRY(CHandler, IVltFileAttributes, IID_IVltFileAttributes),
                                          FW_QI_ENTRY(CHandler, IVltHandlerInfo, IID_IVltHandlerInfo), FW_QI_END};

namespace {

std::wstring ModuleFileName()
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(fw::ComModuleHandle(), path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off and 0 means the call failed; both give an
    // empty name instead of a wrong one.
    std::wstring text(path, length < MAX_PATH ? length : 0);
    size_t slash = text.find_last_of(L'\\');
    return slash == std::wstring::npos ? text : text.substr(slash + 1);
}

// The environment variable is read again on each call, so a change within the process takes effect
// at once. Unset or empty gives the default.
std::wstring Version()
{
    std::wstring version = standin::EnvValue(kVersionVariable);
    return version.empty() ? std::wstring(kDefaultVersion) : version;
}

std::wstring PathOf(BSTR path)
{
    // The length comes from the BSTR itself, so embedded null characters survive, and a null BSTR
    // counts as an empty string.
    return path ? std::wstring(path, ::SysStringLen(path)) : std::wstring();
}

// Fills a VARIANT that the caller must clear. The out memory may be uninitialized, as in the array
// built by Values, because it is initialized here before anything else.
HRESULT ToVariant(const Value& value, VARIANT* out)
{
    ::VariantInit(out);
    switch (value.vt) {
    case VT_I4:
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(value.number);
        return S_OK;
    case VT_I8:
        out->vt = VT_I8;
        out->llVal = value.number;
        return S_OK;
    case VT_DATE:
        out->vt = VT_DATE;
        out->date = value.date;
        return S_OK;
    case VT_BSTR:
        out->bstrVal = ::SysAllocStringLen(value.text.data(), static_cast<UINT>(value.text.size()));
        out->vt = VT_BSTR;
        return out->bstrVal ? S_OK : E_OUTOFMEMORY;
    case VT_UNKNOWN: {
        // The reference obtained here passes to the VARIANT, so clearing the VARIANT releases the
        // picture object. That object is constructed from the stored picture.
        IVltPicture* picture = nullptr;
        HRESULT hr =
            fw::CreateComInstance<CHandlerPicture>(IID_IVltPicture, reinterpret_cast<void**>(&picture), value.picture);
        if (FAILED(hr)) {
            return hr;
        }
        out->vt = VT_UNKNOWN;
        out->punkVal = picture;
        return S_OK;
    }
    default:
        return E_INVALIDARG;
    }
}

// Accepts exactly the five types that ToVariant produces. Other types, including by-reference
// variants such as VT_BYREF | VT_I4, are rejected with E_INVALIDARG.
HRESULT FromVariant(const VARIANT& in, Value* value)
{
    switch (in.vt) {
    case VT_I4:
        *value = Value::I4(in.lVal);
        return S_OK;
    case VT_I8:
        *value = Value::I8(in.llVal);
        return S_OK;
    case VT_DATE:
        *value = Value::Date(in.date);
        return S_OK;
    case VT_BSTR:
        *value = Value::Text(PathOf(in.bstrVal));
        return S_OK;
    case VT_UNKNOWN: {
        // The picture is read through its interface, so a caller may pass its own implementation
        // of IVltPicture. Its content is copied into the value and the reference is dropped on
        // return.
        fw::ComPtr<IVltPicture> picture;
        if (!in.punkVal || FAILED(in.punkVal->QueryInterface(IID_IVltPicture, picture.PutVoid()))) {
            return E_INVALIDARG;
        }
        Picture read;
        HRESULT hr = ReadPicture(picture.Get(), &read);
        if (FAILED(hr)) {
            return hr;
        }
        *value = Value::Image(read);
        return S_OK;
    }
    default:
        return E_INVALIDARG;
    }
}

} // namespace

bool IsOwnHandlerClass(const CLSID& clsid)
{
    return ::IsEqualCLSID(clsid, CLSID_VltHandlerClass) || ::IsEqualCLSID(clsid, CLSID_VlaHandlerClass);
}

HRESULT CreateHandler(const CLSID& clsid, REFIID iid, void** out)
{
    if (!IsOwnHandlerClass(clsid)) {
        if (out) {
            *out = nullptr;
        }
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return fw::CreateComInstance<CHandler>(iid, out, clsid);
}

CHandler::CHandler(const CLSID& clsid) : m_clsid(clsid)
{
    Log(L"create\t" + GuidText(clsid) + L"\t" + ModuleFileName());
}

// The interface table lists IVltHandlerInfo for both classes, so it has to be held back here
// before the table is consulted. Only VlaHandlerClass offers it, and not when the version variable
// is set to "none", which lets a test run against a handler without information.
STDMETHODIMP CHandler::QueryInterface(REFIID iid, void** out)
{
    if (::IsEqualIID(iid, IID_IVltHandlerInfo) &&
        (!::IsEqualCLSID(m_clsid, CLSID_VlaHandlerClass) || Version() == L"none")) {
        if (out) {
            *out = nullptr;
        }
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, out);
}

// Shared by both checks: the answer goes into status, and the HRESULT is S_OK even for a missing
// or unprotected file. The two callers differ in the code they pass for a missing file and in
// which stored status is reported.
HRESULT CHandler::Check(BSTR path, ULONG missing, bool forPlay, ULONG* status)
{
    if (!status) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        FileContent content;
        std::wstring file = PathOf(path);
        if (!ReadProtectedFile(file, &content)) {
            // An unreadable path is told apart by its attributes: nothing there, or a directory,
            // counts as missing, while an existing file that could not be read as protected counts
            // as not protected.
            DWORD attributes = ::GetFileAttributesW(file.c_str());
            bool absent = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY);
            *status = absent ? missing : kStatusNotProtected;
        } else if (!content.isProtected) {
            *status = kStatusNotProtected;
        } else {
            *status = forPlay ? content.playStatus : content.tagStatus;
        }
        Log(std::wstring(forPlay ? L"check-play\t" : L"check-tags\t") + file + L"\t" + HexText(*status));
        return S_OK;
    });
}

STDMETHODIMP CHandler::CheckForTags(BSTR path, ULONG* status)
{
    return Check(path, kStatusTagsMissing, false, status);
}

STDMETHODIMP CHandler::CheckForPlay(BSTR path, ULONG* status)
{
    return Check(path, kStatusPlayMissing, true, status);
}

STDMETHODIMP CHandler::CreatePlayer(const IID* riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!riid) {
        return E_POINTER;
    }
    // Tests can make player creation fail through this switch; ppv is already null by then.
    if (Refused(L"player")) {
        return E_FAIL;
    }
    return CHandlerPlayer::Create(*riid, ppv);
}

STDMETHODIMP CHandler::Open(BSTR path, LONG mode)
{
    HRESULT hr = fw::ComGuard([&]() -> HRESULT {
        if (mode != vaultune::kOpenReadOnly && mode != vaultune::kOpenReadWrite) {
            return E_INVALIDARG;
        }
        // From here on a previous file counts as closed, even if this open fails, and its unsaved
        // changes are dropped without being written. An invalid mode returns earlier and leaves
        // the previous file open.
        m_open = false;
        FileContent content;
        std::wstring file = PathOf(path);
        if (!ReadProtectedFile(file, &content)) {
            return kHandlerNoFile;
        }
        if (!content.isProtected) {
            return kHandlerNotProtected;
        }
        // The read-only flag matters only for write access, so the same file still opens with
        // kOpenReadOnly.
        DWORD attributes = ::GetFileAttributesW(file.c_str());
        if (mode == vaultune::kOpenReadWrite && (attributes & FILE_ATTRIBUTE_READONLY)) {
            return kHandlerReadOnly;
        }
        // The members are replaced only after all checks have passed, and m_open is set last.
        m_content = std::move(content);
        m_path = file;
        m_writable = mode == vaultune::kOpenReadWrite;
        m_changed = false;
        m_open = true;
        return S_OK;
    });
    Log(L"open\t" + PathOf(path) + L"\t" + std::to_wstring(mode) + L"\t" + HexText(static_cast<unsigned long>(hr)));
    return hr;
}

STDMETHODIMP CHandler::Close()
{
    if (!m_open) {
        return E_UNEXPECTED;
    }
    return fw::ComGuard([&]() -> HRESULT {
        bool write = m_writable && m_changed;
        // Cleared before writing, so the file counts as closed even when the write fails; a second
        // Close then returns E_UNEXPECTED and does not retry.
        m_open = false;
        Log(std::wstring(L"close\t") + (write ? L"1" : L"0"));
        if (write && !WriteProtectedFile(m_path, m_content)) {
            return E_FAIL;
        }
        return S_OK;
    });
}

// Turns an attribute's values into a CoTaskMemAlloc array that the caller owns: it must clear each
// VARIANT and then free the array. An attribute without values gives S_OK, count 0 and a null
// array. The outputs are set only once every element has been converted.
HRESULT CHandler::Values(const Attribute& attribute, LONG* count, VARIANT** values) const
{
    *count = 0;
    *values = nullptr;
    if (attribute.values.empty()) {
        return S_OK;
    }
    auto* array = static_cast<VARIANT*>(::CoTaskMemAlloc(attribute.values.size() * sizeof(VARIANT)));
    if (!array) {
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < attribute.values.size(); ++i) {
        HRESULT hr = ToVariant(attribute.values[i], &array[i]);
        if (FAILED(hr)) {
            // Only the elements before i hold finished values. If the third conversion fails, i is
            // 2 and elements 0 and 1 are cleared before the array is freed.
            for (size_t j = 0; j < i; ++j) {
                ::VariantClear(&array[j]);
            }
            ::CoTaskMemFree(array);
            return hr;
        }
    }
    *count = static_cast<LONG>(attribute.values.size());
    *values = array;
    return S_OK;
}

STDMETHODIMP CHandler::GetAttribute(LONG id, LONG* count, VARIANT** values)
{
    if (!count || !values) {
        return E_POINTER;
    }
    *count = 0;
    *values = nullptr;
    if (!m_open) {
        return E_UNEXPECTED;
    }
    return fw::ComGuard([&]() -> HRESULT {
        const Attribute* attribute = FindAttribute(m_content, id);
        if (!attribute && id == vaultune::kAttrReadOnly && ::IsEqualCLSID(m_clsid, CLSID_VltHandlerClass)) {
            // Worked out by the handler: a file without its own flag may be written.
            return Values(Attribute{id, {Value::I4(0)}}, count, values);
        }
        // An attribute that does not exist is no error: the caller gets S_OK with count 0 and a
        // null array.
        return attribute ? Values(*attribute, count, values) : S_OK;
    });
}

// Replaces all values of one attribute in memory; a count of 0 removes it. Nothing reaches the
// disk until Close.
STDMETHODIMP CHandler::SetAttribute(LONG id, LONG count, VARIANT* values)
{
    HRESULT hr = fw::ComGuard([&]() -> HRESULT {
        if (!m_open) {
            return E_UNEXPECTED;
        }
        if (!m_writable) {
            return kHandlerReadOnly;
        }
        if (count < 0 || (count > 0 && !values)) {
            return E_INVALIDARG;
        }
        // All values are converted before the content is touched, so one unsupported value leaves
        // the attribute as it was.
        std::vector<Value> converted;
        for (LONG i = 0; i < count; ++i) {
            Value value;
            HRESULT result = FromVariant(values[i], &value);
            if (FAILED(result)) {
                return result;
            }
            converted.push_back(std::move(value));
        }
        auto& list = m_content.attributes;
        Attribute* attribute = FindAttribute(m_content, id);
        if (count == 0) {
            if (attribute) {
                // FindAttribute's pointer points into the list itself, so subtracting the list's
                // start gives the index to erase.
                list.erase(list.begin() + (attribute - list.data()));
            }
        } else if (attribute) {
            attribute->values = std::move(converted);
        } else {
            list.push_back({id, std::move(converted)});
        }
        // Set even when a count of 0 found nothing to remove, so Close still writes the file.
        m_changed = true;
        return S_OK;
    });
    Log(L"set\t" + std::to_wstring(id) + L"\t" + std::to_wstring(count) + L"\t" +
        HexText(static_cast<unsigned long>(hr)));
    return hr;
}

// A claimedCount of 0 or more overrides the real number. With claimedCount 5 and two attributes
// this reports 5, yet GetAttributeAt accepts only indexes 0 and 1, so callers must cope with
// E_INVALIDARG inside the reported range.
STDMETHODIMP CHandler::GetAttributeCount(LONG* count)
{
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    if (!m_open) {
        return E_UNEXPECTED;
    }
    *count = m_content.claimedCount >= 0 ? m_content.claimedCount : static_cast<LONG>(m_content.attributes.size());
    return S_OK;
}

STDMETHODIMP CHandler::GetAttributeAt(LONG index, LONG* id, LONG* count, VARIANT** values)
{
    if (!id || !count || !values) {
        return E_POINTER;
    }
    *id = 0;
    *count = 0;
    *values = nullptr;
    if (!m_open) {
        return E_UNEXPECTED;
    }
    if (index < 0 || index >= static_cast<LONG>(m_content.attributes.size())) {
        return E_INVALIDARG;
    }
    return fw::ComGuard([&]() -> HRESULT {
        const Attribute& attribute = m_content.attributes[static_cast<size_t>(index)];
        *id = attribute.id;
        return Values(attribute, count, values);
    });
}

STDMETHODIMP CHandler::GetInformation(VltFileInfo** info)
{
    if (!info) {
        return E_POINTER;
    }
    *info = nullptr;
    if (!m_open) {
        return E_UNEXPECTED;
    }
    // The caller owns the block and frees it with CoTaskMemFree. Zeroing it first leaves every
    // field but the two values at 0.
    auto* block = static_cast<VltFileInfo*>(::CoTaskMemAlloc(sizeof(VltFileInfo)));
    if (!block) {
        return E_OUTOFMEMORY;
    }
    std::memset(block, 0, sizeof(*block));
    block->valueA = m_content.infoA;
    block->valueB = m_content.infoB;
    *info = block;
    return S_OK;
}

// Works without an open file. The caller frees the three strings as well as the block.
STDMETHODIMP CHandler::GetInfo(VltHandlerInfo** info)
{
    if (!info) {
        return E_POINTER;
    }
    *info = nullptr;
    auto* block = static_cast<VltHandlerInfo*>(::CoTaskMemAlloc(sizeof(VltHandlerInfo)));
    if (!block) {
        return E_OUTOFMEMORY;
    }
    std::memset(block, 0, sizeof(*block));
    block->name = ::SysAllocString(L"Vaultune VLA handler (stand-in)");
    block->version = ::SysAllocString(Version().c_str());
    block->vendor = ::SysAllocString(L"stand-in");
    *info = block;
    return S_OK;
}

} // namespace vaultune_standin
