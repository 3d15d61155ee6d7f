/*
 * Stores identifier and VARIANT pairs in a vector searched from the front, and manages the
 * lifetime of the values by hand. VARIANT has no destructor, so the code pairs its VariantCopy
 * calls with VariantClear, and a plain struct assignment here means that ownership moves. Callers
 * that share a bag between threads lock around it.
 */
#include "PropertyBag.h"

#include "contracts/kavcs/KavCsConstants.h"

#include <cstring>
#include <new>

namespace kavcs_standin {

HRESULT ClearOut(VARIANT* out)
{
    if (!out) {
        return E_POINTER;
    }
    // Zeroed rather than passed to VariantClear, since an out argument may hold garbage that
    // VariantClear would try to free.
    std::memset(out, 0, sizeof(*out));
    return S_OK;
}

PropertyBag::~PropertyBag()
{
    Clear();
}

PropertyBag::PropertyBag(const PropertyBag& other)
{
    m_items.reserve(other.m_items.size());
    for (const auto& item : other.m_items) {
        VARIANT copy;
        ::VariantInit(&copy);
        if (FAILED(::VariantCopy(&copy, const_cast<VARIANT*>(&item.second)))) {
            throw std::bad_alloc();
        }
        m_items.emplace_back(item.first, copy);
    }
}

PropertyBag& PropertyBag::operator=(const PropertyBag& other)
{
    if (this != &other) {
        PropertyBag copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PropertyBag& PropertyBag::operator=(PropertyBag&& other) noexcept
{
    if (this != &other) {
        // The old values are released first; the vector's own assignment would drop them without
        // VariantClear.
        Clear();
        m_items = std::move(other.m_items);
        other.m_items.clear();
    }
    return *this;
}

HRESULT PropertyBag::Get(LONG id, VARIANT* out) const
{
    HRESULT hr = ClearOut(out);
    if (FAILED(hr)) {
        return hr;
    }
    for (const auto& item : m_items) {
        if (item.first == id) {
            return ::VariantCopy(out, const_cast<VARIANT*>(&item.second));
        }
    }
    return KAVCS_E_UNSUPPORTED;
}

// The value is copied before the old one is cleared, so a failed copy leaves the bag unchanged. A
// known identifier keeps its place: putting 5, 7, 5 leaves the order 5, 7.
HRESULT PropertyBag::Put(LONG id, const VARIANT& value)
{
    VARIANT copy;
    ::VariantInit(&copy);
    HRESULT hr = ::VariantCopy(&copy, const_cast<VARIANT*>(&value));
    if (FAILED(hr)) {
        return hr;
    }
    for (auto& item : m_items) {
        if (item.first == id) {
            ::VariantClear(&item.second);
            item.second = copy;
            return S_OK;
        }
    }
    try {
        m_items.emplace_back(id, copy);
    } catch (...) {
        ::VariantClear(&copy);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT PropertyBag::GetAll(LONG* count, LONG** ids, VARIANT** values) const
{
    if (!count || !ids || !values) {
        return E_POINTER;
    }
    *count = 0;
    *ids = nullptr;
    *values = nullptr;
    // An empty bag is a success with count 0 and null arrays.
    if (m_items.empty()) {
        return S_OK;
    }
    const size_t n = m_items.size();
    auto* idArray = static_cast<LONG*>(::CoTaskMemAlloc(n * sizeof(LONG)));
    auto* valueArray = static_cast<VARIANT*>(::CoTaskMemAlloc(n * sizeof(VARIANT)));
    if (!idArray || !valueArray) {
        ::CoTaskMemFree(idArray);
        ::CoTaskMemFree(valueArray);
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < n; ++i) {
        idArray[i] = m_items[i].first;
        ::VariantInit(&valueArray[i]);
        HRESULT hr = ::VariantCopy(&valueArray[i], const_cast<VARIANT*>(&m_items[i].second));
        if (FAILED(hr)) {
            // Undoes the copies already made: a failure at index 2 clears 0 and 1. The outputs are
            // still null and 0 here, as they are set after the loop.
            for (size_t j = 0; j < i; ++j) {
                ::VariantClear(&valueArray[j]);
            }
            ::CoTaskMemFree(idArray);
            ::CoTaskMemFree(valueArray);
            return hr;
        }
    }
    *count = static_cast<LONG>(n);
    *ids = idArray;
    *values = valueArray;
    return S_OK;
}

void PropertyBag::Clear()
{
    for (auto& item : m_items) {
        ::VariantClear(&item.second);
    }
    m_items.clear();
}

} // namespace kavcs_standin
