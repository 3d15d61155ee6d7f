/*
 * Runs tables of input and expected output through the two escaping functions and the filter for
 * characters that XML forbids. The two escapes differ on purpose: the Flash one also replaces
 * characters such as colon, slash and asterisk but leaves the apostrophe, while the XML one does
 * the reverse.
 */
#include "base/TextEscape.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(TextEscape, FlashTextEscapesFileNameCharacters)
{
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"Tom & Jerry <live>", L"Tom &amp; Jerry &lt;live&gt;"},
        // An entity that is already there is escaped again.
        {L"&amp;", L"&amp;amp;"},
        {L"C:\\Music/a*b?\"c\"|d", L"C&cln;&bs;Music&sl;a&ast;b&quest;&quot;c&quot;&bar;d"},
        {L"plain 'text'", L"plain 'text'"},
        {L"", L""},
        {L"&&", L"&amp;&amp;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeFlashText(c.in), c.out) << ts::Utf8(c.in);
    }
}

TEST(TextEscape, XmlTextEscapesMarkupCharacters)
{
    // Escaping and filtering happen in one call: in the last case U+FFFE and U+0002 vanish while
    // the "<" between them becomes an entity.
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"Rock & Roll", L"Rock &amp; Roll"},
        {L"<a href=\"x\">it's</a>", L"&lt;a href=&quot;x&quot;&gt;it&apos;s&lt;/a&gt;"},
        {L"&lt;", L"&amp;lt;"},
        {L"a/b\\c:d", L"a/b\\c:d"},
        {L"", L""},
        // What XML cannot carry at all is left out.
        {L"a\xFFFE<b\x0002", L"a&lt;b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeXmlText(c.in), c.out) << ts::Utf8(c.in);
    }
}

TEST(TextEscape, DropXmlForbiddenKeepsWhatXmlAllows)
{
    struct Case {
        const char* name;
        // Strings with their own length, because one input holds a zero character that would end a
        // plain pointer's text.
        std::wstring in;
        std::wstring out;
    } cases[] = {
        {"tab, line feed and carriage return stay", L"a\tb\nc\rd", L"a\tb\nc\rd"},
        {"other control characters go", std::wstring(L"a\0b", 3) + L"\x01\x08\x0B\x0C\x0E\x1F" + L"c", L"abc"},
        {"U+FFFE and U+FFFF go, U+FFFD and U+E000 stay", L"\xFFFE\xFFFDx\xFFFF\xE000", L"\xFFFDx\xE000"},
        {"a surrogate pair stays", L"\xD83D\xDE00!", L"\xD83D\xDE00!"},
        {"a high surrogate alone goes", L"x\xD83Dy\xD83D", L"xy"},
        {"a low surrogate alone goes", L"\xDE00x\xDE00\xD83D", L"x"},
        {"two high surrogates keep the pair that follows", L"\xD83D\xD83D\xDE00", L"\xD83D\xDE00"},
        {"plain text is unchanged", L"Grüße 日本", L"Grüße 日本"},
        {"empty", L"", L""},
    };
    for (const auto& c : cases) {
        // With two high surrogates in a row, the first has no low one after it and goes; the
        // second pairs with U+DE00 and stays.
        EXPECT_EQ(DropXmlForbidden(c.in), c.out) << c.name;
    }
}
