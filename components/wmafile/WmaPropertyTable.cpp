/*
 * Translates property identifiers into attribute names. Both lookups search a map built from the
 * table on the first call.
 */
#include "WmaPropertyTable.h"

#include <map>

namespace zelwma {

// A new entry needs the count of 24 raised here and in the header; one without a name also needs a
// case in CZelWmaFile::GetProperty, or reading it answers KAVCS_E_UNSUPPORTED.
const PropertyEntry kPropertyTable[24] = {
    {216, L"WM/AlbumTitle"},
    {-3, L"Title"},
    {129, L"WM/TrackNumber"},
    {401, L"Duration"},
    {214, L"Author"},
    {218, L"Copyright"},
    {110, L"Bitrate"},
    {112, L"IsVBR"},
    {212, L"WM/Genre"},
    {226, L"WM/ISRC"},
    {511, L"WM/AudioFileURL"},
    {kPropPicture, L"WM/Picture"},
    {kPropYear, L"WM/Year"},
    {501, L"Description"},
    {11110, nullptr},
    {11112, nullptr},
    {400, nullptr},
    {102, nullptr},
    {107, nullptr},
    {108, nullptr},
    {113, nullptr},
    {114, nullptr},
    {115, nullptr},
    {130, nullptr},
};

namespace {
// Filled on first use from the table.
const std::map<LONG, const wchar_t*>& NameCache()
{
    static const std::map<LONG, const wchar_t*> cache = [] {
        std::map<LONG, const wchar_t*> names;
        for (const PropertyEntry& entry : kPropertyTable) {
            names[entry.id] = entry.attribute;
        }
        return names;
    }();
    return cache;
}
} // namespace

const wchar_t* AttributeName(LONG id)
{
    auto it = NameCache().find(id);
    return it == NameCache().end() ? nullptr : it->second;
}

bool IsComputed(LONG id)
{
    // An unknown identifier is not computed either: 400 gives true, 216 (named) and 5 (not in the
    // table) give false.
    auto it = NameCache().find(id);
    return it != NameCache().end() && it->second == nullptr;
}

} // namespace zelwma
