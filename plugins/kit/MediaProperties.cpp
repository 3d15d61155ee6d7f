/*
 * Moves values between VARIANTs and plain C++ types for descriptors and class objects. The readers
 * fetch a property into a local VARIANT, check its type and convert it; the Put functions build a
 * VARIANT on the stack and pass it by value. String ownership depends on the direction: readers
 * hand a BSTR to the caller, PutString only lends its copy for the call, and AnswerString
 * allocates one for the caller. AnswerLong and its siblings set just the type and the value
 * without a null check, so ClearAnswer has to run before them.
 */
#include "MediaProperties.h"

#include "framework/Handles.h"
#include "framework/Result.h"

#include <cstring>

namespace kavcs {

namespace {

// Shared by the two integer readers. The type list is needed because VariantChangeType would also
// turn a string such as "5", or a floating-point number, into an integer.
bool ReadAs(IKavCsMedia* media, LONG id, VARTYPE type, VARIANT* out)
{
    fw::ScopedVariant read;
    if (!media || FAILED(media->GetProperty(id, read.Put()))) {
        return false;
    }
    switch (read.Get().vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
        break;
    default:
        return false;
    }
    // The conversion does the range check: a VT_I8 of 4294967296 asked for as VT_I4 overflows and
    // gives false, while 70000 passes.
    return SUCCEEDED(::VariantChangeType(out, const_cast<VARIANT*>(&read.Get()), 0, type));
}

} // namespace

// On false, *value is left as it was, so a default set by the caller survives. The string readers
// differ: they null their output first.
bool ReadLong(IKavCsMedia* media, LONG id, LONG* value)
{
    fw::ScopedVariant converted;
    if (!ReadAs(media, id, VT_I4, converted.Put())) {
        return false;
    }
    *value = converted.Get().lVal;
    return true;
}

bool ReadLongLong(IKavCsMedia* media, LONG id, LONGLONG* value)
{
    fw::ScopedVariant converted;
    if (!ReadAs(media, id, VT_I8, converted.Put())) {
        return false;
    }
    *value = converted.Get().llVal;
    return true;
}

bool ReadString(IKavCsMedia* media, LONG id, BSTR* value)
{
    *value = nullptr;
    // A plain VARIANT instead of a scoped one, because on success its string has to outlive this
    // function. Each failing path therefore clears it by hand.
    VARIANT read;
    ::VariantInit(&read);
    if (!media || FAILED(media->GetProperty(id, &read))) {
        ::VariantClear(&read);
        return false;
    }
    if (read.vt != VT_BSTR || !read.bstrVal) {
        ::VariantClear(&read);
        return false;
    }
    *value = read.bstrVal; // handed over: the VARIANT is not cleared
    return true;
}

bool ReadAsString(IKavCsMedia* media, LONG id, BSTR* value)
{
    *value = nullptr;
    fw::ScopedVariant read;
    // An empty VARIANT would convert to a zero-length string and count as found, so it is refused
    // before the conversion.
    if (!media || FAILED(media->GetProperty(id, read.Put())) || read.Get().vt == VT_EMPTY || read.Get().vt == VT_NULL) {
        return false;
    }
    // The same text on every machine: numbers are written without the user's separators.
    VARIANT text;
    ::VariantInit(&text);
    if (FAILED(::VariantChangeTypeEx(&text, const_cast<VARIANT*>(&read.Get()), LOCALE_INVARIANT, 0, VT_BSTR)) ||
        !text.bstrVal) {
        ::VariantClear(&text);
        return false;
    }
    *value = text.bstrVal; // handed over: the VARIANT is not cleared
    return true;
}

HRESULT CallbackOf(IUnknown* unknown, IKavCsConverterCallback** callback)
{
    return KeepUnheld(unknown, IID_IKavCsConverterCallback, callback);
}

HRESULT SendConverterEvent(IKavCsConverterCallback* callback, BSTR key, LONG event, LONG state, LONG data)
{
    if (!callback) {
        return E_POINTER;
    }
    VARIANT value;
    ::VariantInit(&value);
    // A VT_I4 owns no memory, so the VARIANT needs no clearing after the call.
    value.vt = VT_I4;
    value.lVal = data;
    return callback->OnEvent(key, event, state, value);
}

HRESULT ClassProperty(LONG id, VARIANT* value, LONG kind, HRESULT unknown)
{
    // The old content is overwritten, not released: an output VARIANT may arrive uninitialised,
    // and VariantClear would then act on a random type.
    std::memset(value, 0, sizeof(*value));
    if (id != kPropCategory && id != kPropMediaKind) {
        return unknown;
    }
    value->vt = VT_I4;
    value->lVal = id == kPropCategory ? kCategory : kind;
    return S_OK;
}

HRESULT WriteClassInfo(const CLSID& clsid, LONG kind, bool categoryRequired, GUID* pClsid, ULONG* pCategory,
                       ULONG* pKind)
{
    if (pClsid) {
        *pClsid = clsid;
    }
    if (pCategory) {
        *pCategory = kCategory;
    }
    if (pKind) {
        *pKind = static_cast<ULONG>(kind);
    }
    // The outputs are filled before this check, so a call that ends in E_POINTER may still have
    // written the others.
    return (!pClsid || (categoryRequired && !pCategory)) ? E_POINTER : S_OK;
}

HRESULT PutLong(IKavCsMedia* media, LONG id, LONG value)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return media->PutProperty(id, v);
}

HRESULT PutShort(IKavCsMedia* media, LONG id, SHORT value)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return media->PutProperty(id, v);
}

HRESULT PutLongLong(IKavCsMedia* media, LONG id, LONGLONG value)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I8;
    v.llVal = value;
    return media->PutProperty(id, v);
}

HRESULT PutString(IKavCsMedia* media, LONG id, const wchar_t* text)
{
    fw::ScopedBstr copy(text);
    // A null text is let through. Only a null copy of a non-null text means that the allocation
    // failed.
    if (text && !copy.Get()) {
        return E_OUTOFMEMORY;
    }
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    // The VARIANT borrows the string that `copy` owns. Clearing the VARIANT as well would free it
    // twice.
    v.bstrVal = copy.Get();
    return media->PutProperty(id, v);
}

HRESULT PutItemLong(IKavCsMediaList* list, LONG index, LONG id, LONG value)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return list->PutItemProperty(index, id, v);
}

HRESULT ClearAnswer(VARIANT* value)
{
    if (!value) {
        return E_INVALIDARG;
    }
    std::memset(value, 0, sizeof(*value));
    return S_OK;
}

HRESULT AnswerLong(VARIANT* value, LONG number)
{
    value->vt = VT_I4;
    value->lVal = number;
    return S_OK;
}

HRESULT AnswerLongLong(VARIANT* value, LONGLONG number)
{
    value->vt = VT_I8;
    value->llVal = number;
    return S_OK;
}

HRESULT AnswerString(VARIANT* value, const wchar_t* text)
{
    value->vt = VT_BSTR;
    value->bstrVal = nullptr;
    if (text) {
        value->bstrVal = ::SysAllocString(text);
        if (!value->bstrVal) {
            // Back to VT_EMPTY, since VT_BSTR with a null pointer is the valid answer for a null
            // text and must not also stand for a failed allocation.
            value->vt = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

} // namespace kavcs
