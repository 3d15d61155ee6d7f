#pragma once
// Ordinal comparison that ignores case: the system's own upper-case table, letter by letter, with no locale,
// as the file system compares names. For file names and types, host names, addresses' schemes and the movie's
// command names; text shown to a user that sorts or compares by language uses the locale's comparison instead.
#include <string>
#include <string_view>

bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);
bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix);
// The key under which EqualsNoCase finds texts equal (the same upper-case table): equal keys for equal texts.
std::wstring NoCaseKey(std::wstring_view text);
