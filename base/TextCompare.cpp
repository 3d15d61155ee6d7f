#include "TextCompare.h"

#include <windows.h>

#include <algorithm>

namespace {

// Vista's CompareStringOrdinal folds both texts with the file system's upper-case table and compares the code
// units. XP has the same table behind LCMapStringW's LCMAP_UPPERCASE without linguistic casing; it maps each
// code unit to one, so texts of one length compare piece by piece with no allocation.
void Upper(const wchar_t* text, int size, wchar_t* out)
{
    if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text, size, out, size) != size) {
        std::copy(text, text + size, out);
    }
}

} // namespace

bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    constexpr size_t kPiece = 128;
    wchar_t upperA[kPiece];
    wchar_t upperB[kPiece];
    for (size_t at = 0; at < a.size(); at += kPiece) {
        const int n = static_cast<int>(std::min(kPiece, a.size() - at));
        Upper(a.data() + at, n, upperA);
        Upper(b.data() + at, n, upperB);
        if (!std::equal(upperA, upperA + n, upperB)) {
            return false;
        }
    }
    return true;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix)
{
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::wstring NoCaseKey(std::wstring_view text)
{
    std::wstring key(text);
    if (!key.empty()) {
        Upper(text.data(), static_cast<int>(text.size()), key.data());
    }
    return key;
}
