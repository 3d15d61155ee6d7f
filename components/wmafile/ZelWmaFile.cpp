/*
 * Reads and changes the attributes of one Windows Media file through property identifiers.
 * OpenFile first learns the protection and the audio format through a short-lived editor and
 * reader, then keeps one editor and its header interface in m_editor and m_header, on which the
 * property methods work; without a header they answer E_FAIL. Changes are written when CloseFile
 * flushes the editor, so a caller opens, reads or changes, and closes. The object is also the
 * reader's callback, whose OnStatus ends the wait in m_open.
 */
#include "ZelWmaFile.h"
#include "base/TextCompare.h"

#include "MediaFormatBinding.h"
#include "WmaPropertyTable.h"
#include "contracts/kavcs/KavCsConstants.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr LONG kFileKindMp3 = 263;
constexpr LONG kFileKindWindowsMedia = 265;
constexpr LONG kCodecWma = 269;
constexpr LONG kCodecWmaLossless = 273;
constexpr LONG kCodecMp3 = 263;
constexpr LONG kCodecKodar = 270;
constexpr size_t kValueBuffer = 512;
constexpr size_t kCodecTextBuffer = 512;
// Counted in characters, as the header interface counts name lengths, not in bytes.
constexpr WORD kNameBuffer = 1024;
constexpr const wchar_t* kPictureName = L"WM/Picture";
// A string attribute's length travels in a WORD of bytes, terminator included.
constexpr size_t kMaxTextCharacters = 0xFFFF / sizeof(wchar_t) - 1;

bool EndsWithMp3(const std::wstring& path)
{
    return EndsWithNoCase(path, L".mp3");
}

// What a method returns for what it threw: anything the kit does not map is E_UNEXPECTED.
HRESULT WmaThrownResult(const std::exception* e) noexcept
{
    // A null `e` makes the cast null as well and so gives E_UNEXPECTED.
    return dynamic_cast<const std::bad_alloc*>(e) ? E_OUTOFMEMORY : E_UNEXPECTED;
}

// Opens `path` and hands out the editor with its header interface, or neither: the outputs are
// assigned only when every step has succeeded.
HRESULT OpenEditor(const std::wstring& path, DWORD access, DWORD share, fw::ComPtr<IWMMetadataEditor2>& editor,
                   fw::ComPtr<IWMHeaderInfo3>& header)
{
    WMCreateEditorFn create = MediaFormat().WMCreateEditor;
    if (!create) {
        return E_NOTIMPL;
    }
    fw::ComPtr<IWMMetadataEditor> plain;
    HRESULT hr = create(plain.Put());
    if (FAILED(hr)) {
        return hr;
    }
    fw::ComPtr<IWMMetadataEditor2> second;
    hr = plain.As(kIidWMMetadataEditor2, second);
    if (SUCCEEDED(hr)) {
        hr = second->OpenEx(path.c_str(), access, share);
    }
    fw::ComPtr<IWMHeaderInfo3> info;
    if (SUCCEEDED(hr)) {
        hr = second.As(IID_IWMHeaderInfo3, info);
        // OpenEx has already opened the file here, so it is closed before the failure is returned.
        if (FAILED(hr)) {
            second->Close();
        }
    }
    if (SUCCEEDED(hr)) {
        editor = std::move(second);
        header = std::move(info);
    }
    return hr;
}

} // namespace

// IZelWmaFile2 also answers for IZelWmaFile, and IWMReaderCallback for the status callback it
// derives from.
const fw::QiEntry CZelWmaFile::kQiTable[] = {
    FW_QI_ENTRY(CZelWmaFile, IZelWmaFile2, IID_IZelWmaFile2),
    FW_QI_ENTRY(CZelWmaFile, IZelWmaFile2, IID_IZelWmaFile),
    FW_QI_ENTRY(CZelWmaFile, IWMReaderCallback, IID_IWMReaderCallback),
    FW_QI_ENTRY(CZelWmaFile, IWMReaderCallback, IID_IWMStatusCallback),
    FW_QI_ENTRY(CZelWmaFile, IWMReaderCallbackAdvanced, IID_IWMReaderCallbackAdvanced),
    FW_QI_END};

CZelWmaFile::~CZelWmaFile()
{
    // Writes pending changes. When the flush or close fails, CloseFile keeps the editor, and
    // ReleaseAll drops it.
    CloseFile();
    ReleaseAll();
}

// Lets go of everything without a flush, so changes that CloseFile has not written are not saved
// by it. The header goes before the editor it was taken from.
void CZelWmaFile::ReleaseAll()
{
    m_header.Reset();
    m_editor.Reset();
    if (m_reader) {
        m_reader->Close();
        m_reader.Reset();
    }
}

STDMETHODIMP CZelWmaFile::OpenFile(BSTR fileName, LONG openMode)
{
    return fw::ComGuard(WmaThrownResult, [&]() -> HRESULT {
        HRESULT hr = Open(fileName ? fileName : L"", openMode);
        // A failure in a late step can leave an editor open; releasing it makes m_header null, so
        // that the property methods see no file.
        if (FAILED(hr)) {
            ReleaseAll();
        }
        return hr;
    });
}

HRESULT CZelWmaFile::Open(const std::wstring& path, LONG openMode)
{
    ReleaseAll();
    // These are the answers for whatever the later steps do not find. A protected file, for
    // example, keeps 2 channels and a sampling rate of 0, which GetProperty reports as an empty
    // value.
    m_codec = 0;
    m_channels = 2;
    m_samplingRate = 0;
    m_bitsPerSample = 0;
    m_fileSize = 0;
    m_readOnly = FALSE;
    m_fileKind = kFileKindWindowsMedia;
    m_protected = FALSE;

    DWORD access = 0;
    DWORD share = 0;
    if (openMode == zelWmaOpen_ReadOnly) {
        access = GENERIC_READ;
        share = FILE_SHARE_READ;
    } else if (openMode == zelWmaOpen_ReadWrite) {
        // An editor that may write shares the file with nobody.
        access = GENERIC_READ | GENERIC_WRITE;
        share = 0;
    } else {
        return E_INVALIDARG;
    }
    struct _stati64 status = {};
    if (_wstati64(path.c_str(), &status) != 0) {
        return KAVCS_E_FILE_MISSING;
    }
    m_fileSize = status.st_size;
    // Taken from the file's own attribute, not from openMode: a writable file opened with
    // zelWmaOpen_ReadOnly still answers 1 for kPropWritable.
    m_readOnly = (status.st_mode & _S_IWRITE) == 0;
    // The name alone decides, not the content.
    m_fileKind = EndsWithMp3(path) ? kFileKindMp3 : kFileKindWindowsMedia;

    HRESULT hr = ReadProtection(path);
    if (FAILED(hr)) {
        return hr;
    }
    // ReadProtection has to come first, because a protected file is not opened with a reader. For
    // it, as for an .mp3, the codec can come only from ReadCodecInfo.
    if (!m_protected && m_fileKind == kFileKindWindowsMedia) {
        hr = ReadAudioFormat(path);
        if (FAILED(hr)) {
            return hr;
        }
    }
    // The lasting editor comes after the other two steps have let go of the file; in read-write
    // mode it asks for sole use and would fail while the reader still held it.
    hr = OpenEditor(path, access, share, m_editor, m_header);
    if (FAILED(hr)) {
        return hr;
    }
    return ReadCodecInfo();
}

// Uses an editor of its own, always for reading, whatever mode the caller asked for.
HRESULT CZelWmaFile::ReadProtection(const std::wstring& path)
{
    fw::ComPtr<IWMMetadataEditor2> editor;
    fw::ComPtr<IWMHeaderInfo3> header;
    HRESULT hr = OpenEditor(path, GENERIC_READ, FILE_SHARE_READ, editor, header);
    if (FAILED(hr)) {
        return hr;
    }
    WORD stream = 0;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    BOOL flag = FALSE;
    WORD length = sizeof(flag);
    // A missing attribute, or one of another type, is no error: m_protected keeps the FALSE set by
    // Open.
    if (SUCCEEDED(
            header->GetAttributeByName(&stream, L"Is_Protected", &type, reinterpret_cast<BYTE*>(&flag), &length)) &&
        type == WMT_TYPE_BOOL) {
        m_protected = flag;
    }
    return S_OK; // the editor closes with its last reference
}

// Takes codec, channels, sampling rate and sample size from the profile of a file with a single
// stream. With more streams it succeeds and leaves the defaults.
HRESULT CZelWmaFile::ReadAudioFormat(const std::wstring& path)
{
    HRESULT hr = m_open.Open(path, this, m_reader);
    if (FAILED(hr)) {
        return hr;
    }
    fw::ComPtr<IWMProfile> profile;
    hr = m_reader.As(IID_IWMProfile, profile);
    DWORD streams = 0;
    if (SUCCEEDED(hr)) {
        hr = profile->GetStreamCount(&streams);
    }
    if (SUCCEEDED(hr) && streams == 1) {
        fw::ComPtr<IWMStreamConfig> config;
        fw::ComPtr<IWMMediaProps> props;
        DWORD size = 0;
        hr = profile->GetStream(0, config.Put());
        if (SUCCEEDED(hr)) {
            hr = config.As(IID_IWMMediaProps, props);
        }
        if (SUCCEEDED(hr)) {
            // Asked with a null buffer first, the call gives the number of bytes it needs.
            hr = props->GetMediaType(nullptr, &size);
        }
        std::vector<BYTE> buffer;
        if (SUCCEEDED(hr)) {
            // At least a whole WM_MEDIA_TYPE, so that the structure can be read from the buffer
            // even if a smaller size was reported.
            buffer.resize(size < sizeof(WM_MEDIA_TYPE) ? sizeof(WM_MEDIA_TYPE) : size);
            size = static_cast<DWORD>(buffer.size());
            hr = props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data()), &size);
        }
        if (SUCCEEDED(hr)) {
            const auto* type = reinterpret_cast<const WM_MEDIA_TYPE*>(buffer.data());
            if (::IsEqualGUID(type->majortype, WMMEDIATYPE_Audio)) {
                m_codec = kCodecWma;
                // 16 bytes reach up to wBitsPerSample; cbSize makes a full WAVEFORMATEX 18. The
                // copy takes the smaller of the two sizes, so a 16-byte format leaves cbSize at 0
                // and a longer one is cut at 18.
                if (::IsEqualGUID(type->formattype, kWmFormatWaveFormatEx) && type->pbFormat && type->cbFormat >= 16) {
                    WAVEFORMATEX format = {};
                    std::memcpy(&format, type->pbFormat,
                                type->cbFormat < sizeof(format) ? type->cbFormat : sizeof(format));
                    m_channels = format.nChannels;
                    m_samplingRate = static_cast<LONG>(format.nSamplesPerSec);
                    m_bitsPerSample = format.wBitsPerSample;
                    if (format.wFormatTag == 0x55) {
                        m_codec = kCodecMp3;
                    } else if (format.wFormatTag == 0x270) {
                        m_codec = kCodecKodar;
                    }
                }
            }
        }
    }
    // Reached on failure as well, so that the reader does not keep the file open.
    m_reader->Close();
    m_reader.Reset();
    return hr;
}

// Walks the codec entries of the header. Each one overwrites the name, description and type kept
// from the one before, so those of the last entry remain, or of the first video entry, where the
// walk ends.
HRESULT CZelWmaFile::ReadCodecInfo()
{
    DWORD count = 0;
    HRESULT hr = m_header->GetCodecInfoCount(&count);
    for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
        wchar_t name[kCodecTextBuffer] = {};
        wchar_t description[kCodecTextBuffer] = {};
        // Set again for each entry, because the call replaces the buffer sizes with the lengths it
        // used.
        WORD nameLength = kCodecTextBuffer;
        WORD descriptionLength = kCodecTextBuffer;
        WORD infoLength = 0;
        WMT_CODEC_INFO_TYPE type = WMT_CODECINFO_UNKNOWN;
        hr = m_header->GetCodecInfo(i, &nameLength, name, &descriptionLength, description, &type, &infoLength, nullptr);
        if (FAILED(hr)) {
            break;
        }
        m_codecName = name;
        m_codecDescription = description;
        m_codecType = type;
        // A name that matches overrides the codec found by ReadAudioFormat; any other name leaves
        // it. "Windows Media Audio 9.2" gives kCodecWma, and the same name with "Lossless" in it
        // gives kCodecWmaLossless.
        if (m_codecName.find(L"Windows Media Audio") != std::wstring::npos) {
            m_codec = m_codecName.find(L"Lossless") != std::wstring::npos ? kCodecWmaLossless : kCodecWma;
        } else if (m_codecName == L"Kodar3") {
            m_codec = kCodecKodar;
        }
        if (type == WMT_CODECINFO_VIDEO) {
            break;
        }
    }
    if (SUCCEEDED(hr) && m_codecType == WMT_CODECINFO_AUDIO && m_codecName == L"Windows Media Audio 9 Lossless") {
        m_codec = kCodecWmaLossless;
    }
    return hr;
}

STDMETHODIMP CZelWmaFile::CloseFile()
{
    return fw::ComGuard(WmaThrownResult, [&]() -> HRESULT {
        if (m_editor) {
            // Writes the changes made through m_header. If this or the close fails, editor and
            // header stay, so the caller can go on using the file or try again. With no file open
            // the method succeeds.
            HRESULT hr = m_editor->Flush();
            if (FAILED(hr)) {
                return hr;
            }
            hr = m_editor->Close();
            if (FAILED(hr)) {
                return hr;
            }
        }
        m_header.Reset();
        m_editor.Reset();
        return S_OK;
    });
}

// Named identifiers are read from the attributes of stream 0, computed ones from the fields filled
// by Open. An attribute that is missing or cannot be read still gives S_OK with an empty value;
// only an identifier unknown to both answers KAVCS_E_UNSUPPORTED.
STDMETHODIMP CZelWmaFile::GetProperty(LONG id, VARIANT* value)
{
    if (!value) {
        return E_INVALIDARG;
    }
    // Overwrites without clearing, so a string the variant already held is not freed; the caller
    // passes an empty one.
    std::memset(value, 0, sizeof(*value));
    if (!m_header) {
        return E_FAIL;
    }
    return fw::ComGuard(WmaThrownResult, [&]() -> HRESULT {
        const wchar_t* name = zelwma::AttributeName(id);
        if (name) {
            // A value longer than the usual buffer (a long title) is read whole rather than dropped.
            WORD stream = 0;
            WORD length = 0;
            WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
            // The first call has no buffer and only fetches the length.
            bool read = SUCCEEDED(m_header->GetAttributeByName(&stream, name, &type, nullptr, &length));
            // Two zero bytes always follow the part offered to the call, which ends a string
            // stored without a terminator. A length of 40 gives 514 bytes with 512 offered, a
            // length of 2000 gives 2002 with 2000 offered.
            std::vector<BYTE> storage(std::max<size_t>(kValueBuffer, length) + sizeof(wchar_t), 0);
            BYTE* buffer = storage.data();
            length = static_cast<WORD>(std::min<size_t>(storage.size() - sizeof(wchar_t), 0xFFFF));
            read = read && SUCCEEDED(m_header->GetAttributeByName(&stream, name, &type, buffer, &length));
            if (read) {
                switch (type) {
                case WMT_TYPE_DWORD:
                case WMT_TYPE_BOOL:
                    value->vt = VT_I4;
                    std::memcpy(&value->lVal, buffer, 4);
                    if (type == WMT_TYPE_BOOL) {
                        // Any value other than 0 counts as true and becomes 1.
                        value->lVal = value->lVal ? 1 : 0;
                    }
                    break;
                case WMT_TYPE_STRING:
                    value->vt = VT_BSTR;
                    value->bstrVal = ::SysAllocString(reinterpret_cast<const wchar_t*>(buffer));
                    if (!value->bstrVal) {
                        value->vt = VT_EMPTY;
                        return E_OUTOFMEMORY;
                    }
                    break;
                case WMT_TYPE_QWORD:
                    value->vt = VT_I8;
                    std::memcpy(&value->llVal, buffer, 8);
                    break;
                case WMT_TYPE_WORD: {
                    WORD word = 0;
                    std::memcpy(&word, buffer, 2);
                    value->vt = VT_I4;
                    value->lVal = word;
                    break;
                }
                default:
                    break; // binary and GUID values stay empty
                }
            }
            if (id == kavcs::kPropVariableRate) {
                LONG flag = value->vt == VT_I4 ? value->lVal : -1;
                ::VariantClear(value);
                value->vt = VT_I4;
                // Missing or 0 gives 1 (constant rate), 1 gives 2 (variable), and a value of
                // another type, such as a string, gives 0.
                value->lVal = !read || flag == 0 ? 1 : (flag == 1 ? 2 : 0);
            } else if (id == kavcs::kPropTrackNumber && value->vt == VT_BSTR) {
                // Digits at the start count: "7/12" gives 7, and text without any gives 0.
                LONG number = _wtol(value->bstrVal);
                ::VariantClear(value);
                value->vt = VT_I4;
                value->lVal = number;
            } else if (id == kavcs::kPropDuration && value->vt == VT_I8) {
                // The file stores units of 100 nanoseconds, the property is in milliseconds:
                // 1800000000 becomes 180000, three minutes.
                value->llVal /= 10000;
            } else if (id == zelwma::kPropYear && value->vt != VT_EMPTY) {
                // Converted in place, "2004" to 2004. Text that is no number is cleared, so the
                // caller gets an empty value rather than a string.
                if (FAILED(::VariantChangeType(value, value, 0, VT_I4))) {
                    ::VariantClear(value);
                }
            }
            return S_OK;
        }
        auto setI4 = [&](LONG v) {
            value->vt = VT_I4;
            value->lVal = v;
        };
        switch (id) {
        case kavcs::kPropWritable:
            setI4(m_readOnly ? 0 : 1);
            return S_OK;
        case kavcs::kPropFileType:
            setI4(kFileKindWindowsMedia);
            return S_OK;
        case kavcs::kPropCodec:
            setI4(m_codec);
            return S_OK;
        case kavcs::kPropBitsPerSample:
            // 0 means not known, and the value then stays empty with S_OK.
            if (m_bitsPerSample) {
                setI4(m_bitsPerSample);
            }
            return S_OK;
        case kavcs::kPropSamplingRate:
            if (m_samplingRate) {
                setI4(m_samplingRate);
            }
            return S_OK;
        case kavcs::kPropChannelVariant:
            // Only tells mono from the rest: 1 channel gives 1, while 2 and 6 both give 2.
            setI4(m_channels < 2 ? 1 : 2);
            return S_OK;
        case kavcs::kPropChannels:
            setI4(m_channels);
            return S_OK;
        case kavcs::kPropSize:
            value->vt = VT_I8;
            value->llVal = m_fileSize;
            return S_OK;
        case kavcs::kPropCategory:
            setI4(1);
            return S_OK;
        case kavcs::kPropMediaKind:
            setI4(2);
            return S_OK;
        default:
            return KAVCS_E_UNSUPPORTED;
        }
    });
}

// Stores `value` as a string attribute of stream 0, or deletes the attribute when the variant is
// empty. Computed and unknown identifiers are refused. The file changes only with the flush in
// CloseFile.
STDMETHODIMP CZelWmaFile::PutProperty(LONG id, VARIANT value)
{
    if (!m_header) {
        return E_FAIL;
    }
    const wchar_t* name = zelwma::AttributeName(id);
    if (!name) {
        return E_INVALIDARG;
    }
    return fw::ComGuard(WmaThrownResult, [&]() -> HRESULT {
        if (value.vt == VT_EMPTY) {
            WORD count = 0;
            // Without an array the call gives just the count, by which the array is then sized. An
            // attribute can occur more than once, and all its occurrences are deleted.
            HRESULT hr = m_header->GetAttributeIndices(0, name, nullptr, nullptr, &count);
            if (FAILED(hr) || count == 0) {
                return hr;
            }
            std::vector<WORD> indices(count);
            hr = m_header->GetAttributeIndices(0, name, nullptr, indices.data(), &count);
            // From the last: each deletion moves the attributes behind it.
            for (WORD i = count; SUCCEEDED(hr) && i > 0; --i) {
                hr = m_header->DeleteAttribute(0, indices[i - 1]);
            }
            return hr;
        }
        // Converted in a variant of its own, so the caller's stays as it is. The number 7 is
        // stored as "7", which GetProperty turns back into a number for the track.
        fw::ScopedVariant text;
        HRESULT hr = ::VariantChangeType(text.Put(), &value, 0, VT_BSTR);
        if (FAILED(hr)) {
            return hr;
        }
        BSTR string = text.Get().bstrVal;
        UINT characters = ::SysStringLen(string);
        // The limit is 65535 / 2 - 1 = 32766 characters. With the terminator that makes 65534
        // bytes; one character more would make 65536, which a WORD turns into 0.
        if (characters > kMaxTextCharacters) {
            return E_INVALIDARG;
        }
        // The copy makes sure of a terminator and turns a null string into an empty one.
        std::wstring stored(string ? string : L"", characters);
        WORD bytes = static_cast<WORD>((stored.size() + 1) * sizeof(wchar_t));
        return m_header->SetAttribute(0, name, WMT_TYPE_STRING, reinterpret_cast<const BYTE*>(stored.c_str()), bytes);
    });
}

// The list is the caller's to free with CoTaskMemFree. It comes from the table alone and needs no
// open file.
STDMETHODIMP CZelWmaFile::GetSupportedProperties(LONG* count, LONG** ids)
{
    if (!count || !ids) {
        return E_INVALIDARG;
    }
    constexpr size_t n = sizeof(zelwma::kPropertyTable) / sizeof(zelwma::kPropertyTable[0]);
    auto* list = static_cast<LONG*>(::CoTaskMemAlloc(n * sizeof(LONG)));
    if (!list) {
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < n; ++i) {
        list[i] = zelwma::kPropertyTable[i].id;
    }
    *count = static_cast<LONG>(n);
    *ids = list;
    return S_OK;
}

// Hands out a block that the caller frees with CoTaskMemFree. On failure *data is null and *size
// is 0.
STDMETHODIMP CZelWmaFile::GetBinaryProperty(LONG id, LONG* size, BYTE** data)
{
    if (!data || !size) {
        return E_INVALIDARG;
    }
    *data = nullptr;
    *size = 0;
    if (!m_header) {
        return E_FAIL;
    }
    const wchar_t* name = zelwma::AttributeName(id);
    if (!name) {
        return KAVCS_E_UNSUPPORTED;
    }
    return fw::ComGuard(WmaThrownResult, [&]() -> HRESULT {
        // A picture is stored as a record with pointers, which would be useless to the caller once
        // copied raw. GetPictureProperty resolves them; its type and both strings are dropped
        // here.
        if (id == zelwma::kPropPicture) {
            fw::ScopedBstr mime, description;
            LONG pictureType = 0;
            return GetPictureProperty(mime.Put(), &pictureType, description.Put(), size, data);
        }
        WORD stream = 0;
        WORD length = 0;
        WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
        HRESULT hr = m_header->GetAttributeByName(&stream, name, &type, nullptr, &length);
        if (FAILED(hr)) {
            return hr;
        }
        if (type != WMT_TYPE_BINARY) {
            return E_INVALIDARG;
        }
        // An empty value still gets a block of one byte, so that *data is not null on success.
        auto* buffer = static_cast<BYTE*>(::CoTaskMemAlloc(length ? length : 1));
        if (!buffer) {
            return E_OUTOFMEMORY;
        }
        std::memset(buffer, 0, length ? length : 1);
        hr = m_header->GetAttributeByName(&stream, name, &type, buffer, &length);
        if (FAILED(hr)) {
            ::CoTaskMemFree(buffer);
            return hr;
        }
        *data = buffer;
        *size = length;
        return S_OK;
    });
}

STDMETHODIMP CZelWmaFile::PutBinaryaProperty(LONG id, LONG size, BYTE* data)
{
    if (!data) {
        return E_INVALIDARG;
    }
    if (!m_header) {
        return E_FAIL;
    }
    const wchar_t* name = zelwma::AttributeName(id);
    if (!name) {
        return KAVCS_E_UNSUPPORTED;
    }
    if (id == zelwma::kPropPicture) {
        // This call carries neither format nor description, so the picture is stored as a JPEG of
        // type 3 with no text. Other pictures go through PutPictureProperty.
        fw::ScopedBstr mime(L"image/jpeg");
        fw::ScopedBstr description(L"");
        return PutPictureProperty(mime.Get(), 3, description.Get(), size, data);
    }
    // The attribute's length travels in a WORD, hence the limit of 65535 bytes.
    HRESULT hr = size < 0 || size > 0xFFFF
                     ? E_INVALIDARG
                     : m_header->SetAttribute(0, name, WMT_TYPE_BINARY, data, static_cast<WORD>(size));
    ::CoTaskMemFree(data);
    return hr;
}

// Finds the first picture of stream 0 by name. S_OK sets *index, while S_FALSE means there is none
// and leaves it alone, so callers compare with S_OK instead of testing for success. The index
// holds only until attributes are added or deleted.
HRESULT CZelWmaFile::FindPicture(WORD* index)
{
    WORD count = 0;
    HRESULT hr = m_header->GetAttributeCountEx(0, &count);
    for (WORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
        wchar_t name[kNameBuffer] = {};
        // In characters on the way in and replaced by the name's length, so it is set again for
        // each attribute.
        WORD nameLength = kNameBuffer;
        WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
        WORD language = 0;
        DWORD length = 0;
        hr = m_header->GetAttributeByIndexEx(0, i, name, &nameLength, &type, &language, nullptr, &length);
        if (SUCCEEDED(hr) && std::wcscmp(name, kPictureName) == 0) {
            *index = i;
            return S_OK;
        }
    }
    return FAILED(hr) ? hr : S_FALSE;
}

// Copies the first picture out of the header. The two strings are the caller's to free with
// SysFreeString, the data with CoTaskMemFree. All outputs are cleared first and set only when
// everything has been copied, so a failure leaves nothing to free.
STDMETHODIMP CZelWmaFile::GetPictureProperty(BSTR* mimeType, LONG* pictureType, BSTR* description, LONG* size,
                                             BYTE** data)
{
    if (!mimeType || !pictureType || !description || !size || !data) {
        return E_POINTER;
    }
    *mimeType = nullptr;
    *description = nullptr;
    *pictureType = 0;
    *size = 0;
    *data = nullptr;
    if (!m_header) {
        return E_FAIL;
    }
    return fw::ComGuard(WmaThrownResult, [&]() -> HRESULT {
        WORD index = 0;
        HRESULT hr = FindPicture(&index);
        if (hr != S_OK) {
            return FAILED(hr) ? hr : kWmAttributeMissing;
        }
        wchar_t name[kNameBuffer] = {};
        WORD nameLength = kNameBuffer;
        WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
        WORD language = 0;
        DWORD length = 0;
        hr = m_header->GetAttributeByIndexEx(0, index, name, &nameLength, &type, &language, nullptr, &length);
        if (FAILED(hr)) {
            return hr;
        }
        // Anything shorter cannot hold the record that is copied from the start of the buffer
        // below.
        if (length < sizeof(WM_PICTURE)) {
            return E_FAIL;
        }
        std::vector<BYTE> buffer(length, 0);
        hr = m_header->GetAttributeByIndexEx(0, index, name, &nameLength, &type, &language, buffer.data(), &length);
        if (FAILED(hr)) {
            return hr;
        }
        WM_PICTURE record;
        std::memcpy(&record, buffer.data(), sizeof(record));
        // The record points into the buffer; anything that points elsewhere is not taken.
        const BYTE* begin = buffer.data();
        const BYTE* end = begin + buffer.size();
        auto inside = [&](const void* p, size_t n) {
            // The start is checked before the subtraction, and `n` is compared with the bytes left
            // instead of being added to the pointer, which could overflow. In a buffer of 100
            // bytes, 10 bytes at offset 90 are inside and 11 are not.
            const BYTE* b = static_cast<const BYTE*>(p);
            return b >= begin && b <= end && n <= static_cast<size_t>(end - b);
        };
        auto text = [&](LPCWSTR s, BSTR* out) -> HRESULT {
            if (!s) {
                *out = ::SysAllocString(L"");
                return *out ? S_OK : E_OUTOFMEMORY;
            }
            size_t n = 0;
            // Each character is checked before it is read, so a string without a terminator stops
            // at the end of the buffer and gives E_FAIL. A null pointer counts as an empty string.
            while (inside(s + n, sizeof(wchar_t)) && s[n]) {
                ++n;
            }
            if (!inside(s + n, sizeof(wchar_t))) {
                return E_FAIL;
            }
            *out = ::SysAllocStringLen(s, static_cast<UINT>(n));
            return *out ? S_OK : E_OUTOFMEMORY;
        };
        if (record.dwDataLen && !inside(record.pbData, record.dwDataLen)) {
            return E_FAIL;
        }
        // These own the strings until the data is copied too, so every early return frees them.
        fw::ScopedBstr mime, words;
        hr = text(record.pwszMIMEType, mime.Put());
        if (SUCCEEDED(hr)) {
            hr = text(record.pwszDescription, words.Put());
        }
        if (FAILED(hr)) {
            return hr;
        }
        auto* copy = static_cast<BYTE*>(::CoTaskMemAlloc(record.dwDataLen ? record.dwDataLen : 1));
        if (!copy) {
            return E_OUTOFMEMORY;
        }
        if (record.dwDataLen) {
            std::memcpy(copy, record.pbData, record.dwDataLen);
        }
        *mimeType = ::SysAllocString(mime.Get());
        *description = ::SysAllocString(words.Get());
        // One of the two may have succeeded; SysFreeString ignores a null.
        if (!*mimeType || !*description) {
            ::SysFreeString(*mimeType);
            ::SysFreeString(*description);
            *mimeType = *description = nullptr;
            ::CoTaskMemFree(copy);
            return E_OUTOFMEMORY;
        }
        *pictureType = record.bPictureType;
        *size = static_cast<LONG>(record.dwDataLen);
        *data = copy;
        return S_OK;
    });
}

// Replaces the first picture of the file, or adds one where there is none. Further pictures stay.
// A size of 0 is accepted, with or without data.
STDMETHODIMP CZelWmaFile::PutPictureProperty(BSTR mimeType, LONG pictureType, BSTR description, LONG size, BYTE* data)
{
    if (!m_header) {
        return E_FAIL;
    }
    if (size < 0 || (size > 0 && !data)) {
        return E_INVALIDARG;
    }
    return fw::ComGuard(WmaThrownResult, [&]() -> HRESULT {
        std::wstring mime = mimeType ? mimeType : L"";
        std::wstring words = description ? description : L"";
        WM_PICTURE record;
        // The record only points at the two local strings and the caller's data, so all three must
        // live until AddAttribute returns.
        record.pwszMIMEType = &mime[0];
        record.bPictureType = static_cast<BYTE>(pictureType);
        record.pwszDescription = &words[0];
        record.dwDataLen = static_cast<DWORD>(size);
        record.pbData = data;
        WORD index = 0;
        // Searched before anything changes: if the attributes cannot be walked, the old picture
        // stays.
        HRESULT hr = FindPicture(&index);
        if (FAILED(hr)) {
            return hr;
        }
        if (hr == S_OK) {
            hr = m_header->DeleteAttribute(0, index);
            if (FAILED(hr)) {
                return hr;
            }
        }
        WORD added = 0;
        // The length is that of the record alone; the picture's own size travels in dwDataLen.
        return m_header->AddAttribute(0, kPictureName, &added, WMT_TYPE_BINARY, 0,
                                      reinterpret_cast<const BYTE*>(&record), sizeof(record));
    });
}

// Called on the reader's thread while ReadAudioFormat waits in m_open.
STDMETHODIMP CZelWmaFile::OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*)
{
    m_open.OnStatus(status, hr);
    return S_OK;
}
// The reader is opened for its profile and never started, so this and the methods below have
// nothing to do; the callback interfaces require them.
STDMETHODIMP CZelWmaFile::OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer*, void*)
{
    return S_OK;
}
STDMETHODIMP CZelWmaFile::OnStreamSample(WORD, QWORD, QWORD, DWORD, INSSBuffer*, void*)
{
    return S_OK;
}
STDMETHODIMP CZelWmaFile::OnTime(QWORD, void*)
{
    return S_OK;
}
STDMETHODIMP CZelWmaFile::OnStreamSelection(WORD, WORD*, WMT_STREAM_SELECTION*, void*)
{
    return S_OK;
}
STDMETHODIMP CZelWmaFile::OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*)
{
    return S_OK;
}
STDMETHODIMP CZelWmaFile::AllocateForStream(WORD, DWORD, INSSBuffer**, void*)
{
    return S_OK;
}
STDMETHODIMP CZelWmaFile::AllocateForOutput(DWORD, DWORD, INSSBuffer**, void*)
{
    return S_OK;
}
