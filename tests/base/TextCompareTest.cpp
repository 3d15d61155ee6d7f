#include "base/TextCompare.h"

#include <gtest/gtest.h>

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
        {L"stra\u00DFe", L"STRASSE", false},                // no expansion of one letter into two
        {L"a.jpg", L"a.jpg ", false},
        {L"", L"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.equal, EqualsNoCase(c.a, c.b)) << testing::PrintToString(std::wstring(c.a));
        EXPECT_EQ(c.equal, NoCaseKey(c.a) == NoCaseKey(c.b)) << testing::PrintToString(std::wstring(c.a));
    }
    EXPECT_TRUE(EndsWithNoCase(L"C:\\Music\\Song.MP3", L".mp3"));
    EXPECT_FALSE(EndsWithNoCase(L"mp3", L".mp3"));
}
