// The portable feed markup helpers: what the movie may be handed.
#include "modules/markup/Base64.h"
#include "modules/markup/HtmlSanitizer.h"
#include "modules/markup/UrlResolve.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

// Runs the feed markup helpers over literal inputs and compares the exact output. Most of the
// rules sit in tables, one row for one input, and the row's input is streamed into the failure
// message, because rows share a single assertion. The cases meet in the sanitizer: it resolves
// link and image addresses against the address of the feed and drops a link whose scheme is not
// accepted. The tests share no state and can run in any order.
TEST(UrlResolveTest, ReferencesResolveAsBrowsersDo)
{
    struct Case {
        const wchar_t* base;
        const wchar_t* reference;
        const wchar_t* resolved;
    } cases[] = {
        {L"http://a/b/c/d;p?q", L"g", L"http://a/b/c/g"},
        {L"http://a/b/c/d;p?q", L"../../g", L"http://a/g"},
        {L"http://a/b/c/d;p?q", L"../../../../g", L"http://a/g"},
        {L"http://a/b/c/d;p?q", L"/./g", L"http://a/g"},
        {L"http://a/b/c/d;p?q", L"//g", L"http://g"},
        {L"http://a/b/c/d;p?q", L"?y", L"http://a/b/c/d;p?y"},
        {L"http://a/b/c/d;p?q", L"#s", L"http://a/b/c/d;p?q#s"},
        {L"http://a/b/c/d;p?q", L"", L"http://a/b/c/d;p?q"},
        {L"http://a", L"x.mp3", L"http://a/x.mp3"},
        {L"http://a/b/", L"  https://c/d  ", L"https://c/d"},
        {L"", L"rel/x", L"rel/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.resolved, markup::ResolveUrl(c.base, c.reference)) << ts::Utf8(c.reference);
    }
}

TEST(UrlResolveTest, OnlyWebAndMailAddressesAreSafe)
{
    EXPECT_TRUE(markup::IsSafeUrl(L"http://a/"));
    EXPECT_TRUE(markup::IsSafeUrl(L"HTTPS://a/"));
    EXPECT_TRUE(markup::IsSafeUrl(L"mailto:x@y"));
    EXPECT_FALSE(markup::IsSafeUrl(L"javascript:alert(1)"));
    // The tab splits the scheme name, so the address is resolved first and the result judged; it
    // must still be refused.
    EXPECT_FALSE(markup::IsSafeUrl(markup::ResolveUrl(L"http://a/", L"java\tscript:alert(1)")));
    EXPECT_FALSE(markup::IsSafeUrl(L"file:///c:/x"));
    EXPECT_FALSE(markup::IsSafeUrl(L"rel/x"));
}

TEST(HtmlSanitizerTest, OnlyTheSafeListReachesTheMovie)
{
    struct Case {
        const wchar_t* markup;
        const wchar_t* safe;
    } cases[] = {
        {L"<p onclick='x()' style='a'>Hi</p>", L"<p>Hi</p>"},
        {L"a<script>alert('<b>')</script>b", L"ab"},
        {L"a<IFRAME src=x>in<iframe>deeper</iframe>side</iframe>b", L"ab"},
        {L"<a href=\"javascript:alert(1)\">x</a>", L"<a>x</a>"},
        {L"<a href=\"&#106;avascript:alert(1)\">x</a>", L"<a>x</a>"},
        {L"<a href='rel/x.html?a=1&amp;b=2'>y</a>", L"<a href=\"http://h/f/rel/x.html?a=1&amp;b=2\">y</a>"},
        {L"<img src=i.png onerror=x()>", L"<img src=\"http://h/f/i.png\"/>"},
        {L"<a href=\"mailto:me@h\">m</a>", L"<a href=\"mailto:me@h\">m</a>"},
        {L"<b>open <i>nested</b> tail", L"<b>open <i>nested</i></b> tail"},
        {L"stray </i> end", L"stray  end"},
        {L"a < b & c &hellip; > d", L"a &lt; b &amp; c &hellip; &gt; d"},
        {L"<!-- hidden --><![CDATA[<x>]]>", L"&lt;x&gt;"},
        {L"<xhtml:p xmlns:xhtml=\"http://www.w3.org/1999/xhtml\">q</xhtml:p>", L"<p>q</p>"},
        {L"<form><input value=x>kept</form>", L"kept"},
        {L"<b", L"<b></b>"},
        {L"<p>a<embed src=x.swf>b<frame src=f>c</p>", L"<p>abc</p>"},
        {L"It&#146;s &#x96; &#X80;&#129;&#8217;\x0092", L"It\x2019s \x2013 \x20AC&#129;&#8217;\x2019"},
    };
    // Form and embed tags vanish but the text around them stays, while script and iframe take
    // their content along. Iframes nest, so "side" is still inside the outer one. Codes 128 to 159
    // are read as Windows-1252: 146 becomes U+2019, whereas 129 has no character there and stays
    // as written.
    for (const auto& c : cases) {
        EXPECT_EQ(c.safe, markup::SanitizeHtml(c.markup, L"http://h/f/feed.xml")) << ts::Utf8(c.markup);
    }
}

TEST(HtmlSanitizerTest, TextAndMarkupConvertBothWays)
{
    EXPECT_EQ(L"a &lt;b&gt; &amp; c", markup::TextToHtml(L"a <b> & c"));
    EXPECT_EQ(L"Tom & Jerry log", markup::HtmlToText(L"Tom &amp; Jerry  <b>log</b>\n"));
    EXPECT_EQ(L"a <b>", markup::HtmlToText(markup::TextToHtml(L"a <b>")));
    EXPECT_EQ(L"News today \x2019",
              markup::HtmlToText(L"News <script>x()</script><!-- c --><style>p{}</style> today &#146;"));
}

TEST(Base64Test, DecodesWithLineBreaksAndRefusesOtherText)
{
    std::string bytes;
    EXPECT_TRUE(markup::DecodeBase64(L"PGI+Qm9s\r\nZDwvYj4=", bytes));
    EXPECT_EQ("<b>Bold</b>", bytes);
    // The buffer still holds the bytes of the previous call, so this also proves that a refusal
    // empties it.
    EXPECT_FALSE(markup::DecodeBase64(L"PGI+*", bytes));
    EXPECT_EQ("", bytes);
    // Padding ends the data; more letters after it make the text invalid.
    EXPECT_FALSE(markup::DecodeBase64(L"QQ==QQ", bytes));
}
