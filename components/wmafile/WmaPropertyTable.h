#pragma once
// The properties of a Windows Media file as KavCsPropertyId values: those stored as attributes of stream 0
// (with the attribute's name) and those worked out from the file, in the order GetSupportedProperties gives.
#include <windows.h>

namespace zelwma {

struct PropertyEntry {
    LONG id;
    const wchar_t* attribute; // null: computed
};

extern const PropertyEntry kPropertyTable[24];

constexpr LONG kPropPicture = 11182;
constexpr LONG kPropYear = 11193;

// The attribute name of `id`; null for computed and unknown identifiers.
const wchar_t* AttributeName(LONG id);
bool IsComputed(LONG id);

} // namespace zelwma
