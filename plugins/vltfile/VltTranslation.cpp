/*
 * Translates between the framework's and the handler's numbers and values. Table lookups supply
 * the matching id and name the conversion, and Convert then builds the new VARIANT. Picture
 * attributes have their own pair of functions, because an image type is a number on one side and a
 * MIME text on the other. Errors, statuses, states and events are thin wrappers around the tables.
 * No state is kept, so the calls are independent of each other.
 */
#include "VltTranslation.h"

#include "VltBinaryProperty.h"
#include "tables/VltTables.h"

#include "contracts/kavcs/KavCsConstants.h"

namespace vltfile {

namespace {

// Fills dst according to the conversion named in the table row. dst is initialised first and its
// old content is not freed, so the caller must not pass a variant that still owns something.
HRESULT Convert(vlttables::Converter converter, const VARIANT* src, VARIANT* dst)
{
    ::VariantInit(dst);
    using vlttables::Converter;
    switch (converter) {
    case Converter::Copy:
        return ::VariantCopy(dst, const_cast<VARIANT*>(src));
    case Converter::Narrow: {
        std::int32_t value = 0;
        // The type is tested before llVal is read, because the union holds a 64-bit number only
        // for VT_I8. A number that Narrow refuses is an error and is not cut short.
        if (src->vt != VT_I8 || !vlttables::Narrow(src->llVal, &value)) {
            return E_INVALIDARG;
        }
        dst->vt = VT_I4;
        dst->lVal = value;
        return S_OK;
    }
    case Converter::Widen:
        if (src->vt != VT_I4) {
            return E_INVALIDARG;
        }
        dst->vt = VT_I8;
        dst->llVal = src->lVal;
        return S_OK;
    case Converter::FormatOut:
    case Converter::FormatIn:
    case Converter::CodecOut:
    case Converter::CodecIn: {
        if (src->vt != VT_I4) {
            return E_INVALIDARG;
        }
        LONG code = src->lVal;
        // The four cases differ only in the lookup, so they share the type check and the way the
        // result is stored.
        code = converter == Converter::FormatOut  ? vlttables::FormatToHandler(code)
               : converter == Converter::FormatIn ? vlttables::FormatToFramework(code)
               : converter == Converter::CodecOut ? vlttables::CodecToHandler(code)
                                                  : vlttables::CodecToFramework(code);
        dst->vt = VT_I4;
        dst->lVal = code;
        return S_OK;
    }
    case Converter::PictureOut:
        return WrapFrameworkPicture(src, dst);
    case Converter::PictureIn:
        return WrapHandlerPicture(src, dst);
    case Converter::Invalid:
    default:
        return E_INVALIDARG;
    }
}

} // namespace

// The handler id is written before the value is converted, so it may be set although the call
// fails. An id without a row gives KAVCS_E_UNTRANSLATABLE and leaves both outputs alone.
HRESULT PropertyToHandler(LONG id, const VARIANT* src, LONG* pHandlerId, VARIANT* dst)
{
    if (!src || !pHandlerId || !dst) {
        return E_POINTER;
    }
    const vlttables::PropertyRow* row = vlttables::RowByFrameworkId(id);
    if (!row) {
        return KAVCS_E_UNTRANSLATABLE;
    }
    *pHandlerId = row->handlerId;
    return Convert(row->toHandler, src, dst);
}

// The way back: the row is found by the handler's id and its other converter is used.
HRESULT PropertyToFramework(LONG handlerId, const VARIANT* src, LONG* pId, VARIANT* dst)
{
    if (!src || !pId || !dst) {
        return E_POINTER;
    }
    const vlttables::PropertyRow* row = vlttables::RowByHandlerId(handlerId);
    if (!row) {
        return KAVCS_E_UNTRANSLATABLE;
    }
    *pId = row->frameworkId;
    return Convert(row->toFramework, src, dst);
}

HRESULT HandlerIdOf(LONG id, LONG* pHandlerId)
{
    if (!pHandlerId) {
        return E_POINTER;
    }
    const vlttables::PropertyRow* row = vlttables::RowByFrameworkId(id);
    if (!row) {
        return KAVCS_E_UNTRANSLATABLE;
    }
    *pHandlerId = row->handlerId;
    return S_OK;
}

HRESULT TranslateError(HRESULT hr)
{
    return static_cast<HRESULT>(vlttables::TranslateError(static_cast<std::uint32_t>(hr)));
}

HRESULT TranslateStatus(ULONG status)
{
    return static_cast<HRESULT>(vlttables::TranslateStatus(status));
}

// Takes the call's result and the handler's status together, so that a general E_FAIL from an open
// can become a more exact error.
HRESULT TranslateResult(HRESULT hr, ULONG status)
{
    return static_cast<HRESULT>(vlttables::TranslateResult(static_cast<std::uint32_t>(hr), status));
}

HRESULT PictureIdToHandler(LONG id, LONG* pHandlerId)
{
    if (!pHandlerId) {
        return E_POINTER;
    }
    // The tables work with std::int32_t, which is a different type from LONG on Windows, so a
    // pointer to the caller's LONG cannot be passed directly.
    std::int32_t handlerId = 0;
    bool known = vlttables::PictureIdToHandler(id, &handlerId);
    *pHandlerId = handlerId;
    return known ? S_OK : E_INVALIDARG;
}

HRESULT PictureIdToFramework(LONG handlerId, LONG* pId)
{
    if (!pId) {
        return E_POINTER;
    }
    std::int32_t id = 0;
    if (!vlttables::PictureIdToFramework(handlerId, &id)) {
        return E_INVALIDARG;
    }
    *pId = id;
    return S_OK;
}

// A null source counts as a bad argument, null outputs as bad pointers. dst is empty before the id
// is looked up, so an unknown id leaves nothing in it to free.
HRESULT PictureValueToHandler(LONG id, const VARIANT* src, LONG* pHandlerId, VARIANT* dst)
{
    if (!src) {
        return E_INVALIDARG;
    }
    if (!dst || !pHandlerId) {
        return E_POINTER;
    }
    ::VariantInit(dst);
    HRESULT hr = PictureIdToHandler(id, pHandlerId);
    if (FAILED(hr)) {
        return hr;
    }
    if (id == vlttables::kPictureMimeId) {
        const wchar_t* mime = src->vt == VT_I4 ? vlttables::MimeOfImageCode(src->lVal) : nullptr;
        if (!mime) {
            return E_INVALIDARG;
        }
        // The type is set only once the string exists. If allocation fails, dst is still VT_EMPTY
        // and clearing it does no harm.
        dst->bstrVal = ::SysAllocString(mime);
        if (!dst->bstrVal) {
            return E_OUTOFMEMORY;
        }
        dst->vt = VT_BSTR;
        return S_OK;
    }
    // A missing value is passed on as a string, so the handler receives VT_BSTR and not VT_EMPTY.
    if (src->vt == VT_EMPTY) {
        dst->bstrVal = ::SysAllocString(L"");
        if (!dst->bstrVal) {
            return E_OUTOFMEMORY;
        }
        dst->vt = VT_BSTR;
        return S_OK;
    }
    return ::VariantCopy(dst, const_cast<VARIANT*>(src));
}

HRESULT PictureValueToFramework(LONG handlerId, const VARIANT* src, LONG* pId, VARIANT* dst)
{
    if (!src) {
        return E_INVALIDARG;
    }
    if (!dst || !pId) {
        return E_POINTER;
    }
    ::VariantInit(dst);
    HRESULT hr = PictureIdToFramework(handlerId, pId);
    if (FAILED(hr)) {
        return hr;
    }
    // Only the MIME attribute changes its form; all others are copied as they are.
    if (handlerId != vlttables::kPictureMimeHandlerId) {
        return ::VariantCopy(dst, const_cast<VARIANT*>(src));
    }
    if (src->vt != VT_BSTR) {
        return E_INVALIDARG;
    }
    LONG code = vlttables::kUnknownImageCode;
    size_t count = 0;
    const vlttables::ImageType* types = vlttables::ImageTypes(&count);
    // A null BSTR is a valid string of length zero, but CompareStringW needs a real pointer.
    const wchar_t* text = src->bstrVal ? src->bstrVal : L"";
    for (size_t i = 0; i < count; ++i) {
        // With no flags the comparison respects case. The result must be compared with CSTR_EQUAL,
        // since 0 means that the call failed.
        if (::CompareStringW(LOCALE_USER_DEFAULT, 0, text, -1, types[i].mime, -1) == CSTR_EQUAL) {
            code = types[i].code;
            break;
        }
    }
    // A text that matches no row is still a success and yields kUnknownImageCode.
    dst->vt = VT_I4;
    dst->lVal = code;
    return S_OK;
}

// FALSE means an unknown state or a null pointer, and the output is then untouched;
// CVltPlayer::GetState turns it into E_FAIL.
BOOL HandlerStateToFramework(SHORT state, LONG* pState)
{
    std::int32_t mapped = 0;
    if (!pState || !vlttables::HandlerStateToFramework(state, &mapped)) {
        return FALSE;
    }
    *pState = mapped;
    return TRUE;
}

// CVltPlayer::OnHandlerEvent uses FALSE as its sign to drop the event.
BOOL HandlerEventToFramework(LONG event, LONG* pEvent)
{
    std::int32_t mapped = 0;
    if (!pEvent || !vlttables::HandlerEventToFramework(event, &mapped)) {
        return FALSE;
    }
    *pEvent = mapped;
    return TRUE;
}

} // namespace vltfile
