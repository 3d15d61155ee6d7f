/*
 * Converts one attribute's value between what a caller passes or receives and the bytes the header
 * model holds. Most values cross as plain bytes, while a picture is unpacked into a record with
 * pointers on the way out and packed again on the way in. The incoming direction trusts the
 * attribute's type, and for a picture its name, to choose the conversion, so both must be set
 * before the value is stored.
 */
#include "AttributeValues.h"

#include "contracts/wmformat/WmFormat.h"

#include <cstring>
#include <cwchar>

namespace wmformat_standin {
namespace {

// Counts the terminator too: u"ab" takes 6 bytes and an empty string 2.
size_t TextBytes(const std::u16string& s)
{
    return (s.size() + 1) * sizeof(char16_t);
}

} // namespace

bool IsPicture(const asf::Attribute& attribute)
{
    return attribute.type == asf::DataType::Binary && attribute.name == u"WM/Picture";
}

HRESULT CopyValueOut(const asf::Attribute& attribute, BYTE* value, DWORD* length)
{
    if (!length) {
        return E_POINTER;
    }
    asf::PictureView picture;
    // A picture whose stored form does not unpack is handed out as its raw stored bytes, like
    // other binary values.
    bool asPicture = IsPicture(attribute) && asf::UnpackPicture(attribute.value, picture);
    // For example, MIME type "image/png" (20 bytes with terminator), an empty description (2) and
    // 100 bytes of data need sizeof(WM_PICTURE) + 122.
    size_t needed =
        asPicture ? sizeof(WM_PICTURE) + TextBytes(picture.mime) + TextBytes(picture.description) + picture.dataSize
                  : attribute.value.size();
    // Checked before the casts below, which would otherwise cut the length to 32 bits.
    if (needed > 0xFFFFFFFFu) {
        return E_FAIL;
    }
    if (!value) {
        *length = static_cast<DWORD>(needed);
        return S_OK;
    }
    if (*length < needed) {
        *length = static_cast<DWORD>(needed);
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    *length = static_cast<DWORD>(needed);
    if (!asPicture) {
        if (needed) {
            std::memcpy(value, attribute.value.data(), needed);
        }
        return S_OK;
    }
    // The record first, then what it points to, inside the caller's buffer.
    BYTE* mime = value + sizeof(WM_PICTURE);
    BYTE* description = mime + TextBytes(picture.mime);
    BYTE* data = description + TextBytes(picture.description);
    std::memcpy(mime, picture.mime.c_str(), TextBytes(picture.mime));
    std::memcpy(description, picture.description.c_str(), TextBytes(picture.description));
    if (picture.dataSize) {
        std::memcpy(data, picture.data, picture.dataSize);
    }
    // Built in a local and copied, as `value` is a plain byte pointer with no promised alignment.
    // The pointers lead into the caller's buffer, so the record is usable only while that buffer
    // stays in place.
    WM_PICTURE record;
    record.pwszMIMEType = reinterpret_cast<LPWSTR>(mime);
    record.bPictureType = picture.pictureType;
    record.pwszDescription = reinterpret_cast<LPWSTR>(description);
    record.dwDataLen = static_cast<DWORD>(picture.dataSize);
    record.pbData = data;
    std::memcpy(value, &record, sizeof(record));
    return S_OK;
}

HRESULT StoredValue(asf::Attribute& attribute, const BYTE* value, DWORD length)
{
    // Null with length 0 passes: it makes a string of just a terminator or an empty binary value,
    // and the other kinds refuse the length.
    if (!value && length) {
        return E_POINTER;
    }
    switch (attribute.type) {
    case asf::DataType::String: {
        if (length % 2) {
            return E_INVALIDARG;
        }
        attribute.value.assign(value, value + length);
        size_t n = attribute.value.size();
        // Both bytes of the last unit must be zero: 00 01 is the character U+0100, not a
        // terminator. So 41 00 becomes 41 00 00 00, and a terminated string stays as it is.
        if (n < 2 || attribute.value[n - 1] != 0 || attribute.value[n - 2] != 0) {
            attribute.value.push_back(0);
            attribute.value.push_back(0);
        }
        return S_OK;
    }
    case asf::DataType::Binary:
        if (IsPicture(attribute)) {
            if (length < sizeof(WM_PICTURE)) {
                return E_INVALIDARG;
            }
            WM_PICTURE record;
            std::memcpy(&record, value, sizeof(record));
            if (record.dwDataLen && !record.pbData) {
                return E_INVALIDARG;
            }
            // A null MIME type or description counts as empty.
            auto text = [](LPCWSTR s) {
                return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string();
            };
            attribute.value = asf::PackPicture(text(record.pwszMIMEType), record.bPictureType,
                                               text(record.pwszDescription), record.pbData, record.dwDataLen);
            return S_OK;
        }
        attribute.value.assign(value, value + length);
        return S_OK;
    case asf::DataType::Bool:
    case asf::DataType::Dword:
        if (length != 4) {
            return E_INVALIDARG;
        }
        break;
    case asf::DataType::Qword:
        if (length != 8) {
            return E_INVALIDARG;
        }
        break;
    case asf::DataType::Word:
        if (length != 2) {
            return E_INVALIDARG;
        }
        break;
    case asf::DataType::Guid:
        if (length != 16) {
            return E_INVALIDARG;
        }
        break;
    default:
        return E_INVALIDARG;
    }
    attribute.value.assign(value, value + length);
    // Any nonzero flag is stored as 1, so 0xFFFFFFFF becomes 01 00 00 00.
    if (attribute.type == asf::DataType::Bool) {
        DWORD flag = 0;
        std::memcpy(&flag, value, 4);
        flag = flag ? 1 : 0;
        std::memcpy(attribute.value.data(), &flag, 4);
    }
    return S_OK;
}

} // namespace wmformat_standin
