/*
 * Edits the attributes of an ASF file in memory and writes them back on request. OpenEx loads the
 * file into m_file; the attribute methods then work on the list in its header, and each edit that
 * succeeds sets m_changed. Flush rewrites the file only when that flag is set, and Close drops the
 * flag without flushing, so the order is open, edit, Flush, Close. NewAttribute checks input for
 * the two methods that can append, and At finds the entry for those that work by index.
 */
#include "MetadataEditor.h"

#include "AttributeValues.h"

#include <cstring>
#include <cwchar>

using wmformat_standin::CopyValueOut;
using wmformat_standin::StoredValue;

namespace {

// Answers any call made in the wrong open state: not only work without a file, but also OpenEx
// while a file is already open.
constexpr HRESULT kNotOpen = E_UNEXPECTED;
constexpr HRESULT kReadOnlyAttribute = E_ACCESSDENIED;
const HRESULT kTooSmall = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

// The cast relies on wchar_t being 16 bits wide, as it is on Windows. The name must be non-null
// and terminated; callers check for null first.
std::u16string Name(LPCWSTR name)
{
    return std::u16string(reinterpret_cast<const char16_t*>(name));
}

// Copies `text` with its terminator into a buffer of *length characters (or only tells the length).
HRESULT CopyText(const std::u16string& text, WCHAR* buffer, WORD* length)
{
    // The length is required even when the buffer is null, so callers that don't check their
    // length pointer themselves still get E_POINTER from here.
    if (!length) {
        return E_POINTER;
    }
    // Lengths count the terminator: "Title" needs 6. With a null buffer *length becomes 6 and the
    // call succeeds; with room for 4 it also becomes 6, but the result is kTooSmall and nothing is
    // copied.
    size_t needed = text.size() + 1;
    // The length goes back in a WORD, so a text of 65535 characters or more, which needs at least
    // 65536 with its terminator, could not be reported truthfully.
    if (needed > 0xFFFF) {
        return E_FAIL;
    }
    if (buffer) {
        if (*length < needed) {
            *length = static_cast<WORD>(needed);
            return kTooSmall;
        }
        std::memcpy(buffer, text.c_str(), needed * sizeof(WCHAR));
    }
    *length = static_cast<WORD>(needed);
    return S_OK;
}

} // namespace

// The IIDs of the older interfaces lead to the newest interface of each family, which derives from
// them, so one pointer serves every version.
const fw::QiEntry CMetadataEditor::kQiTable[] = {
    FW_QI_ENTRY(CMetadataEditor, IWMMetadataEditor2, IID_IWMMetadataEditor),
    FW_QI_ENTRY(CMetadataEditor, IWMMetadataEditor2, kIidWMMetadataEditor2),
    FW_QI_ENTRY(CMetadataEditor, IWMHeaderInfo3, IID_IWMHeaderInfo),
    FW_QI_ENTRY(CMetadataEditor, IWMHeaderInfo3, IID_IWMHeaderInfo2),
    FW_QI_ENTRY(CMetadataEditor, IWMHeaderInfo3, IID_IWMHeaderInfo3),
    FW_QI_END};

STDMETHODIMP CMetadataEditor::Open(const WCHAR* fileName)
{
    return OpenEx(fileName, GENERIC_READ, FILE_SHARE_READ);
}

// A second open is refused until Close, which keeps unflushed edits of the current file from being
// replaced silently. The change flag is cleared before the open, so a fresh file starts as
// unmodified.
STDMETHODIMP CMetadataEditor::OpenEx(const WCHAR* fileName, DWORD desiredAccess, DWORD shareMode)
{
    if (!fileName) {
        return E_POINTER;
    }
    if (m_file.IsOpen()) {
        return kNotOpen;
    }
    return fw::ComGuard([&]() -> HRESULT {
        m_changed = false;
        return m_file.Open(fileName, desiredAccess, shareMode);
    });
}

// Edits not yet flushed are not written here; a caller that wants to keep them must call Flush
// first.
STDMETHODIMP CMetadataEditor::Close()
{
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    m_file.Close();
    m_changed = false;
    return S_OK;
}

STDMETHODIMP CMetadataEditor::Flush()
{
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    // Without an edit the file is left untouched, so flushing a file opened only for reading
    // succeeds.
    if (!m_changed) {
        return S_OK;
    }
    return fw::ComGuard([&]() -> HRESULT {
        HRESULT hr = m_file.Rewrite();
        // The flag stays set when the rewrite fails, so a later Flush tries again instead of
        // reporting success for edits that never reached the file.
        if (SUCCEEDED(hr)) {
            m_changed = false;
        }
        return hr;
    });
}

// The pointer leads into the attribute vector, so adding or deleting an entry can invalidate it;
// use it before the list changes. Null covers both a closed file and a bad stream or index, and
// callers tell these apart with IsOpen.
asf::Attribute* CMetadataEditor::At(WORD stream, WORD index)
{
    if (!m_file.IsOpen() || stream != 0 || index >= m_file.Header().attributes.size()) {
        return nullptr;
    }
    return &m_file.Header().attributes[index];
}

STDMETHODIMP CMetadataEditor::GetAttributeCount(WORD stream, WORD* count)
{
    return GetAttributeCountEx(stream, count);
}

STDMETHODIMP CMetadataEditor::GetAttributeCountEx(WORD stream, WORD* count)
{
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    // Other streams are not an error: they report zero attributes with S_OK.
    if (stream == 0) {
        *count = static_cast<WORD>(m_file.Header().attributes.size());
    }
    return S_OK;
}

// Name, type and value are filled in that order, and a name buffer that is too small ends the call
// before type and value are touched. A caller can pass null for the name to learn its length
// first.
STDMETHODIMP CMetadataEditor::GetAttributeByIndex(WORD index, WORD* stream, WCHAR* name, WORD* nameLength,
                                                  WMT_ATTR_DATATYPE* type, BYTE* value, WORD* length)
{
    if (!stream || !type || !length) {
        return E_POINTER;
    }
    asf::Attribute* attribute = At(*stream, index);
    if (!attribute) {
        return m_file.IsOpen() ? E_INVALIDARG : kNotOpen;
    }
    HRESULT hr = CopyText(attribute->name, name, nameLength);
    if (FAILED(hr)) {
        return hr;
    }
    *type = static_cast<WMT_ATTR_DATATYPE>(attribute->type);
    // This older method has only a WORD for the value's length, while CopyValueOut works with a
    // DWORD. A value of 70000 bytes is therefore reported as 0xFFFF with kTooSmall, even if the
    // copy itself succeeded; GetAttributeByIndexEx returns the full length.
    DWORD wide = *length;
    hr = CopyValueOut(*attribute, value, &wide);
    *length = static_cast<WORD>(wide > 0xFFFF ? 0xFFFF : wide);
    return SUCCEEDED(hr) && wide > 0xFFFF ? kTooSmall : hr;
}

STDMETHODIMP CMetadataEditor::GetAttributeByName(WORD* stream, LPCWSTR name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                                 WORD* length)
{
    if (!stream || !name || !type || !length) {
        return E_POINTER;
    }
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    // A nonzero stream is answered as a missing attribute, not as a bad argument, because a lookup
    // by name there simply finds nothing.
    if (*stream != 0) {
        return kWmAttributeMissing;
    }
    const std::u16string wanted = Name(name);
    // The first entry with the name wins, whatever its language; later ones with the same name are
    // reached through GetAttributeIndices. The comparison is exact, including case.
    for (const asf::Attribute& attribute : m_file.Header().attributes) {
        if (attribute.name == wanted) {
            *type = static_cast<WMT_ATTR_DATATYPE>(attribute.type);
            DWORD wide = *length;
            HRESULT hr = CopyValueOut(attribute, value, &wide);
            if (wide > 0xFFFF) {
                *length = 0xFFFF;
                return kTooSmall;
            }
            *length = static_cast<WORD>(wide);
            return hr;
        }
    }
    return kWmAttributeMissing;
}

// Fills `out` step by step, so after a failure it may hold a name and type without a usable value
// and must be discarded. It does not touch the header or m_changed; storing the result is left to
// the caller.
HRESULT CMetadataEditor::NewAttribute(WORD stream, LPCWSTR name, WMT_ATTR_DATATYPE type, WORD language,
                                      const BYTE* value, DWORD length, asf::Attribute& out)
{
    if (!name) {
        return E_POINTER;
    }
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    if (stream != 0) {
        return E_INVALIDARG;
    }
    out.name = Name(name);
    out.type = static_cast<asf::DataType>(type);
    out.language = language;
    // Checked before the value is converted, so setting or adding under a computed attribute's
    // name gives E_ACCESSDENIED whatever value came with it.
    for (const asf::Attribute& existing : m_file.Header().attributes) {
        if (existing.computed && existing.name == out.name) {
            return kReadOnlyAttribute;
        }
    }
    return StoredValue(out, value, length);
}

STDMETHODIMP CMetadataEditor::SetAttribute(WORD stream, LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE* value,
                                           WORD length)
{
    return fw::ComGuard([&]() -> HRESULT {
        asf::Attribute attribute;
        HRESULT hr = NewAttribute(stream, name, type, 0, value, length, attribute);
        if (FAILED(hr)) {
            return hr;
        }
        auto& attributes = m_file.Header().attributes;
        // Replaces the first entry of that name and keeps its position and language; only a new
        // name is appended, with language 0. A computed entry cannot match here, since
        // NewAttribute has already refused its name.
        for (asf::Attribute& existing : attributes) {
            if (existing.name == attribute.name) {
                existing.type = attribute.type;
                existing.value = std::move(attribute.value);
                m_changed = true;
                return S_OK;
            }
        }
        // Counts and indices are WORDs. At most 65535 entries are kept, so the count still fits
        // and the last index is 65534.
        if (attributes.size() >= 0xFFFF) {
            return E_FAIL;
        }
        attributes.push_back(std::move(attribute));
        m_changed = true;
        return S_OK;
    });
}

STDMETHODIMP CMetadataEditor::GetMarkerCount(WORD* markers)
{
    if (!markers) {
        return E_POINTER;
    }
    *markers = 0;
    return S_OK;
}
// With a marker count of zero no index can be valid, hence E_INVALIDARG here, while changing
// markers is E_NOTIMPL. Scripts below follow the same pattern.
STDMETHODIMP CMetadataEditor::GetMarker(WORD, WCHAR*, WORD*, QWORD*)
{
    return E_INVALIDARG;
}
STDMETHODIMP CMetadataEditor::AddMarker(LPCWSTR_WMSDK_TYPE_SAFE, QWORD)
{
    return E_NOTIMPL;
}
STDMETHODIMP CMetadataEditor::RemoveMarker(WORD)
{
    return E_NOTIMPL;
}
STDMETHODIMP CMetadataEditor::GetScriptCount(WORD* scripts)
{
    if (!scripts) {
        return E_POINTER;
    }
    *scripts = 0;
    return S_OK;
}
STDMETHODIMP CMetadataEditor::GetScript(WORD, WCHAR*, WORD*, WCHAR*, WORD*, QWORD*)
{
    return E_INVALIDARG;
}
STDMETHODIMP CMetadataEditor::AddScript(LPCWSTR_WMSDK_TYPE_SAFE, LPCWSTR_WMSDK_TYPE_SAFE, QWORD)
{
    return E_NOTIMPL;
}
STDMETHODIMP CMetadataEditor::RemoveScript(WORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMetadataEditor::GetCodecInfoCount(DWORD* count)
{
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    *count = static_cast<DWORD>(m_file.Header().codecs.size());
    return S_OK;
}

// Each of the three buffers may be null to ask for its length alone. They are handled in turn, so
// a failure on a later one can leave the earlier outputs already written.
STDMETHODIMP CMetadataEditor::GetCodecInfo(DWORD index, WORD* nameLength, WCHAR* name, WORD* descriptionLength,
                                           WCHAR* description, WMT_CODEC_INFO_TYPE* type, WORD* infoLength, BYTE* info)
{
    if (!nameLength || !descriptionLength || !type || !infoLength) {
        return E_POINTER;
    }
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    if (index >= m_file.Header().codecs.size()) {
        return E_INVALIDARG;
    }
    const asf::Codec& codec = m_file.Header().codecs[index];
    HRESULT hr = CopyText(codec.name, name, nameLength);
    if (SUCCEEDED(hr)) {
        hr = CopyText(codec.description, description, descriptionLength);
    }
    if (FAILED(hr)) {
        return hr;
    }
    *type = codec.type == 1 ? WMT_CODECINFO_VIDEO : codec.type == 2 ? WMT_CODECINFO_AUDIO : WMT_CODECINFO_UNKNOWN;
    if (info) {
        if (*infoLength < codec.info.size()) {
            *infoLength = static_cast<WORD>(codec.info.size());
            return kTooSmall;
        }
        std::memcpy(info, codec.info.data(), codec.info.size());
    }
    *infoLength = static_cast<WORD>(codec.info.size());
    return S_OK;
}

// On entry *count is the room in `indices`, on success the number of matches. With null `indices`
// the room is ignored and matches are only counted, so a caller can count, allocate and call
// again. A null `language` accepts every language.
STDMETHODIMP CMetadataEditor::GetAttributeIndices(WORD stream, LPCWSTR name, WORD* language, WORD* indices, WORD* count)
{
    if (!name || !count) {
        return E_POINTER;
    }
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    const std::u16string wanted = Name(name);
    WORD found = 0;
    WORD room = *count;
    const auto& attributes = m_file.Header().attributes;
    // The stream test sits in the loop condition, so any other stream yields zero matches and
    // S_OK.
    for (size_t i = 0; stream == 0 && i < attributes.size(); ++i) {
        if (attributes[i].name != wanted || (language && attributes[i].language != *language)) {
            continue;
        }
        if (indices) {
            if (found >= room) {
                *count = found;
                return kTooSmall;
            }
            indices[found] = static_cast<WORD>(i);
        }
        ++found;
    }
    *count = found;
    return S_OK;
}

STDMETHODIMP CMetadataEditor::GetAttributeByIndexEx(WORD stream, WORD index, LPWSTR name, WORD* nameLength,
                                                    WMT_ATTR_DATATYPE* type, WORD* language, BYTE* value, DWORD* length)
{
    if (!nameLength || !type || !length) {
        return E_POINTER;
    }
    asf::Attribute* attribute = At(stream, index);
    if (!attribute) {
        return m_file.IsOpen() ? E_INVALIDARG : kNotOpen;
    }
    HRESULT hr = CopyText(attribute->name, name, nameLength);
    if (FAILED(hr)) {
        return hr;
    }
    *type = static_cast<WMT_ATTR_DATATYPE>(attribute->type);
    if (language) {
        *language = attribute->language;
    }
    // The caller's DWORD length goes straight through, so values above 65535 bytes need no special
    // case here.
    return CopyValueOut(*attribute, value, length);
}

STDMETHODIMP CMetadataEditor::ModifyAttribute(WORD stream, WORD index, WMT_ATTR_DATATYPE type, WORD language,
                                              const BYTE* value, DWORD length)
{
    asf::Attribute* attribute = At(stream, index);
    if (!attribute) {
        return m_file.IsOpen() ? E_INVALIDARG : kNotOpen;
    }
    if (attribute->computed) {
        return kReadOnlyAttribute;
    }
    return fw::ComGuard([&]() -> HRESULT {
        // Works on a copy, so a value that StoredValue rejects leaves the stored attribute and the
        // change flag as they were. The name carries over unchanged, as this method has no way to
        // rename.
        asf::Attribute changed = *attribute;
        changed.type = static_cast<asf::DataType>(type);
        changed.language = language;
        HRESULT hr = StoredValue(changed, value, length);
        if (SUCCEEDED(hr)) {
            *attribute = std::move(changed);
            m_changed = true;
        }
        return hr;
    });
}

// Always appends, even when the name exists already; this is how one name gets several values or
// languages. SetAttribute is the one that replaces.
STDMETHODIMP CMetadataEditor::AddAttribute(WORD stream, LPCWSTR name, WORD* index, WMT_ATTR_DATATYPE type,
                                           WORD language, const BYTE* value, DWORD length)
{
    return fw::ComGuard([&]() -> HRESULT {
        asf::Attribute attribute;
        HRESULT hr = NewAttribute(stream, name, type, language, value, length, attribute);
        if (FAILED(hr)) {
            return hr;
        }
        auto& attributes = m_file.Header().attributes;
        if (attributes.size() >= 0xFFFF) {
            return E_FAIL;
        }
        attributes.push_back(std::move(attribute));
        if (index) {
            *index = static_cast<WORD>(attributes.size() - 1);
        }
        m_changed = true;
        return S_OK;
    });
}

STDMETHODIMP CMetadataEditor::DeleteAttribute(WORD stream, WORD index)
{
    asf::Attribute* attribute = At(stream, index);
    if (!attribute) {
        return m_file.IsOpen() ? E_INVALIDARG : kNotOpen;
    }
    if (attribute->computed) {
        return kReadOnlyAttribute;
    }
    auto& attributes = m_file.Header().attributes;
    // Entries behind the deleted one move down by one: after deleting index 2 of 5, the former
    // index 3 is 2. A caller that deletes several should go from the highest index down.
    attributes.erase(attributes.begin() + index);
    m_changed = true;
    return S_OK;
}

STDMETHODIMP CMetadataEditor::AddCodecInfo(LPCWSTR_WMSDK_TYPE_SAFE, LPCWSTR_WMSDK_TYPE_SAFE, WMT_CODEC_INFO_TYPE, WORD,
                                           BYTE*)
{
    return E_NOTIMPL;
}
