#include "TextCompare.h"

#include <windows.h>

bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix)
{
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::wstring NoCaseKey(std::wstring_view text)
{
    std::wstring key(text);
    if (!key.empty()) {
        // Without LCMAP_LINGUISTIC_CASING the mapping is the file system's table, as the ordinal compare's.
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()), key.data(),
                        static_cast<int>(key.size()), nullptr, nullptr, 0);
    }
    return key;
}
