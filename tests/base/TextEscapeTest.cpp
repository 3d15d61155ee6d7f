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
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"Rock & Roll", L"Rock &amp; Roll"},
        {L"<a href=\"x\">it's</a>", L"&lt;a href=&quot;x&quot;&gt;it&apos;s&lt;/a&gt;"},
        {L"&lt;", L"&amp;lt;"},
        {L"a/b\\c:d", L"a/b\\c:d"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeXmlText(c.in), c.out) << ts::Utf8(c.in);
    }
}
