#pragma once
// The storage of a descriptor: any property identifier with any VARIANT, in the order first put. Copies are
// deep (VariantCopy: strings duplicated, interfaces shared with a reference of their own). Not locked.
#include <windows.h>
#include <oaidl.h>

#include <utility>
#include <vector>

namespace kavcs_standin {

class PropertyBag {
public:
    PropertyBag() = default;
    ~PropertyBag();
    PropertyBag(const PropertyBag& other);
    PropertyBag& operator=(const PropertyBag& other);
    PropertyBag(PropertyBag&& other) noexcept = default;
    PropertyBag& operator=(PropertyBag&& other) noexcept;

    // KAVCS_E_UNSUPPORTED for an identifier never put; *out is cleared first either way.
    [[nodiscard]] HRESULT Get(LONG id, VARIANT* out) const;
    [[nodiscard]] HRESULT Put(LONG id, const VARIANT& value);
    // Both arrays from the COM task allocator (null for an empty bag), values copied.
    [[nodiscard]] HRESULT GetAll(LONG* count, LONG** ids, VARIANT** values) const;
    void Clear();
    size_t Size() const { return m_items.size(); }

private:
    std::vector<std::pair<LONG, VARIANT>> m_items;
};

// A getter's out VARIANT: null is E_POINTER, else it is cleared to 16 zero bytes.
[[nodiscard]] HRESULT ClearOut(VARIANT* out);

} // namespace kavcs_standin
