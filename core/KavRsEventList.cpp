/*
 * Copies three COM arrays into vectors that the object owns and walks them in step with one
 * cursor. Init empties the previous content first, so one object can take several notifications.
 * First must have returned true before the accessors are used, because they index the vectors
 * unchecked.
 */
#include "core/KavRsEventList.h"

#include <oleauto.h>

#include <algorithm>

namespace {

LONG Count(SAFEARRAY* array, LONG& low)
{
    low = 0;
    LONG high = -1;
    if (!array || ::SafeArrayGetDim(array) != 1 || ::SafeArrayGetLBound(array, 1, &low) != S_OK ||
        ::SafeArrayGetUBound(array, 1, &high) != S_OK) {
        return 0;
    }
    // Bounds are inclusive: 1 to 3 gives 3 elements, and the empty array's 0 to -1 gives 0.
    return high - low + 1;
}

// Integer arrays come as VT_I4, or as VARIANT arrays from a scripting client.
std::vector<LONG> ReadIntegers(SAFEARRAY* array)
{
    std::vector<LONG> out;
    LONG low = 0;
    const LONG count = Count(array, low);
    VARTYPE type = VT_EMPTY;
    if (count <= 0 || FAILED(::SafeArrayGetVartype(array, &type))) {
        return out;
    }
    for (LONG i = 0; i < count; ++i) {
        LONG at = low + i;
        LONG value = 0;
        if (type == VT_VARIANT) {
            VARIANT v;
            ::VariantInit(&v);
            HRESULT hr = ::SafeArrayGetElement(array, &at, &v);
            if (SUCCEEDED(hr)) {
                hr = ::VariantChangeType(&v, &v, 0, VT_I4);
                value = v.lVal;
            }
            ::VariantClear(&v);
            // What was read before the failure stays: if the third of five elements fails, the
            // sequence has two, and Length cuts the event list to match.
            if (FAILED(hr)) {
                break;
            }
        } else if (type == VT_I4 || type == VT_INT || type == VT_UI4 || type == VT_UINT) {
            if (FAILED(::SafeArrayGetElement(array, &at, &value))) {
                break;
            }
        } else {
            break;
        }
        out.push_back(value);
    }
    return out;
}

} // namespace

CKavRsEventList::~CKavRsEventList()
{
    Clear();
}

void CKavRsEventList::Clear()
{
    for (VARIANT& v : m_values) {
        ::VariantClear(&v);
    }
    m_values.clear();
    m_categories.clear();
    m_eventIds.clear();
    m_cursor = 0;
}

void CKavRsEventList::Init(SAFEARRAY* categories, SAFEARRAY* eventIds, SAFEARRAY* values)
{
    Clear();
    m_categories = ReadIntegers(categories);
    m_eventIds = ReadIntegers(eventIds);
    LONG low = 0;
    const LONG count = Count(values, low);
    VARTYPE type = VT_EMPTY;
    // Any other element type leaves m_values empty, so Length is 0 and First returns false.
    if (count > 0 && SUCCEEDED(::SafeArrayGetVartype(values, &type)) && type == VT_VARIANT) {
        m_values.reserve(size_t(count));
        for (LONG i = 0; i < count; ++i) {
            LONG at = low + i;
            VARIANT v;
            ::VariantInit(&v);
            if (FAILED(::SafeArrayGetElement(values, &at, &v))) {
                break;
            }
            // The vector takes over the contents of v, so v must not be cleared here; Clear
            // releases them.
            m_values.push_back(v);
        }
    }
}

size_t CKavRsEventList::Length() const
{
    return std::min(m_categories.size(), std::min(m_eventIds.size(), m_values.size()));
}

bool CKavRsEventList::First()
{
    if (Length() == 0) {
        return false;
    }
    m_cursor = 0;
    return true;
}

bool CKavRsEventList::Next()
{
    // Adding to the cursor, rather than subtracting from Length(), avoids unsigned wraparound when
    // the list is empty.
    if (m_cursor + 1 >= Length()) {
        return false;
    }
    ++m_cursor;
    return true;
}
