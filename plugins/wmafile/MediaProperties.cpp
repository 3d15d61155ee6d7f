/*
 * Fetches one property from a descriptor into a VARIANT and accepts it only if its type fits,
 * reporting a null descriptor, a failed call and a wrong type alike as false.
 */
#include "MediaProperties.h"

#include "framework/Handles.h"

namespace wmafile {

bool ReadLong(IKavCsMedia* media, LONG id, LONG* value)
{
    fw::ScopedVariant read;
    if (!media || FAILED(media->GetProperty(id, read.Put()))) {
        return false;
    }
    // Checked before converting, because VariantChangeType would also turn a string such as "5"
    // into a number.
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
    // An integer too large for VT_I4, such as 5000000000, fails here and leaves *value untouched.
    fw::ScopedVariant converted;
    if (FAILED(::VariantChangeType(converted.Put(), const_cast<VARIANT*>(&read.Get()), 0, VT_I4))) {
        return false;
    }
    *value = converted.Get().lVal;
    return true;
}

bool ReadString(IKavCsMedia* media, LONG id, BSTR* value)
{
    *value = nullptr;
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

} // namespace wmafile
