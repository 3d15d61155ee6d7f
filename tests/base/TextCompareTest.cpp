#include "base/TextCompare.h"

#include <gtest/gtest.h>

#include <windows.h>

// File names compare as the file system does: letter by letter, beyond ASCII too, with no language's rules.
TEST(TextCompare, OrdinalNoCaseAndItsKeyAgree)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool equal;
    } cases[] = {
        {L"Photo.JPG", L"photo.jpg", true},
        {L"\u00C9t\u00E9.jpg", L"\u00E9T\u00C9.JPG", true}, // accented letters fold too
        {L"\u041C\u0443\u0437\u044B\u043A\u0430", L"\u041C\u0423\u0417\u042B\u041A\u0410", true}, // Cyrillic
        {L"\uFF21\uFF22", L"\uFF41\uFF42", true},                                                 // full-width Latin
        {L"stra\u00DFe", L"STRASSE", false}, // no expansion of one letter into two
        {L"coop-", L"co-op", false},         // no character is passed over, as a language's sort would
        {L"\u00E9", L"e", false},            // nor are accents
        {L"a.jpg", L"a.jpg ", false},
        {L"", L"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.equal, EqualsNoCase(c.a, c.b)) << testing::PrintToString(std::wstring(c.a));
        EXPECT_EQ(c.equal, NoCaseKey(c.a) == NoCaseKey(c.b)) << testing::PrintToString(std::wstring(c.a));
    }
    // A text longer than one piece of the comparison differs in its last letter only.
    const std::wstring longName(300, L'a');
    EXPECT_TRUE(EqualsNoCase(longName + L"X", std::wstring(300, L'A') + L"x"));
    EXPECT_FALSE(EqualsNoCase(longName + L"X", longName + L"Y"));

    struct Affix {
        const wchar_t* text;
        const wchar_t* part;
        bool starts;
        bool ends;
    } affixes[] = {
        {L"HTTP://host/feed.MP3", L"http://", true, false},
        {L"C:\\Music\\Song.MP3", L".mp3", false, true},
        {L"\u00DCber.\u00C4", L"\u00FCBER", true, false},
        {L"htt", L"http://", false, false},
        {L"mp3", L".mp3", false, false},
        {L"x", L"", true, true},
    };
    for (const Affix& c : affixes) {
        EXPECT_EQ(c.starts, StartsWithNoCase(c.text, c.part)) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(c.ends, EndsWithNoCase(c.text, c.part)) << testing::PrintToString(std::wstring(c.text));
    }
}

// Where the system has its own ordinal compare (Vista and later, Wine), every letter of the basic plane finds
// the same letters equal to it through ours: its upper and lower case and its neighbour.
TEST(TextCompare, EveryLetterFoldsAsTheSystemsOrdinalCompare)
{
    using CompareFn = int(WINAPI*)(const wchar_t*, int, const wchar_t*, int, BOOL);
    const auto system =
        reinterpret_cast<CompareFn>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CompareStringOrdinal"));
    if (!system) {
        GTEST_SKIP() << "no CompareStringOrdinal on this system";
    }
    int differences = 0;
    for (unsigned code = 1; code <= 0xFFFF; ++code) {
        const wchar_t c = static_cast<wchar_t>(code);
        wchar_t lower = c;
        ::LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, &c, 1, &lower, 1);
        for (wchar_t other : {NoCaseKey(std::wstring(1, c))[0], lower, static_cast<wchar_t>(c + 1)}) {
            const bool theirs = system(&c, 1, &other, 1, TRUE) == CSTR_EQUAL;
            if (EqualsNoCase(std::wstring_view(&c, 1), std::wstring_view(&other, 1)) != theirs && ++differences <= 5) {
                ADD_FAILURE() << std::hex << "U+" << code << " and U+" << unsigned(other) << ": system " << theirs;
            }
        }
    }
    EXPECT_EQ(0, differences);
}
