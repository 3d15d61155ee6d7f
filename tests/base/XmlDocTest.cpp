/*
 * Tests CXmlDoc and the free helpers around it against the platform's XML parser, which is reached
 * through COM. A test loads or creates a document, picks nodes by XPath, and reads or changes
 * their text and attributes. Two tests also save to a temporary folder and load the file with a
 * second CXmlDoc, so the round trip goes through the bytes on disk. Failures are judged by the
 * returned code, by what is left in the output arguments and, for loads, by the lines written to a
 * trace file.
 */
#include "base/XmlDoc.h"

#include "framework/Trace.h"

#include "tests/support/TestSupport.h"
#include "tests/support/TraceReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

class XmlDocTest : public testing::Test {
protected:
    // Built before the test body runs and destroyed after it, so COM is still initialised when the
    // body's documents and node pointers release their interfaces.
    fw::ScopedCoInit m_com;
};

std::wstring SelectText(IXMLDOMNode* base, const std::wstring& xpath)
{
    std::wstring text;
    return SelectXmlText(base, xpath, text) ? text : L"<none>";
}

const wchar_t kSample[] = L"<conf_data><list><item n=\"1\">one</item><item n=\"2\">two</item><item n=\"3\">three</item>"
                          L"</list><locale>fra</locale></conf_data>";

// A file URL for a local path, as an entity declaration names it.
std::wstring FileUrl(const std::wstring& path)
{
    std::wstring url = L"file:///" + path;
    for (auto& c : url) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    return url;
}

} // namespace

TEST_F(XmlDocTest, SelectsWithXPathBelowANode)
{
    CXmlDoc doc;
    ASSERT_EQ(doc.LoadXml(kSample), S_OK);
    fw::ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(doc.Root(root), S_OK);

    // The position cases need real XPath, where counting starts at 1: item[2] is "two". On the
    // following-sibling axis it starts at the nearest sibling, so [1] after the item with n='1' is
    // "two" as well.
    struct Case {
        const wchar_t* xpath;
        const wchar_t* text;
    } cases[] = {
        {L"./locale", L"fra"},
        {L"list/item[2]", L"two"},
        {L"list/item[last()]", L"three"},
        {L"list/item[@n='1']/following-sibling::item[1]", L"two"},
        {L"list/item[position() = 3]", L"three"},
        {L"./missing", L"<none>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SelectText(root.Get(), c.xpath), c.text) << ts::Utf8(c.xpath);
    }

    // Relative to a node below the root, and from the document itself.
    fw::ComPtr<IXMLDOMNode> list;
    ASSERT_EQ(SelectXmlNode(root.Get(), L"list", list), S_OK);
    EXPECT_EQ(SelectText(list.Get(), L"item[1]"), L"one");
    // The locale element is a sibling of list, not a child, so a relative path from list must not
    // find it.
    EXPECT_EQ(SelectText(list.Get(), L"locale"), L"<none>");
    EXPECT_EQ(SelectText(doc.Get(), L"/conf_data/locale"), L"fra");

    fw::ComPtr<IXMLDOMNodeList> items;
    ASSERT_EQ(SelectXmlNodes(root.Get(), L"list/item", items), S_OK);
    long count = 0;
    ASSERT_EQ(items->get_length(&count), S_OK);
    EXPECT_EQ(count, 3);
    // No match is S_FALSE with a valid, empty list, not a null pointer, so a caller may ask for
    // the length without testing for null.
    EXPECT_EQ(SelectXmlNodes(root.Get(), L"list/nothing", items), S_FALSE);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->get_length(&count), S_OK);
    EXPECT_EQ(count, 0);

    fw::ComPtr<IXMLDOMNode> node;
    // A malformed expression is a real error code, unlike the S_FALSE of an empty result, and
    // leaves the output pointer null.
    EXPECT_TRUE(FAILED(SelectXmlNode(root.Get(), L"list/item[", node)));
    EXPECT_FALSE(node);
    EXPECT_EQ(SelectXmlNode(nullptr, L"x", node), E_POINTER);
}

TEST_F(XmlDocTest, LoadFailuresAreFailures)
{
    ts::TempDir dir;
    CXmlDoc doc;
    // MSXML's own load calls answer a parse error with S_FALSE, which FAILED does not catch. These
    // checks hold only if CXmlDoc turns that into an error code.
    EXPECT_TRUE(FAILED(doc.LoadXml(L"<conf_data><locale>fra</locale>")));
    EXPECT_TRUE(FAILED(doc.LoadXml(L"")));
    EXPECT_TRUE(FAILED(doc.LoadFile(dir / L"missing.xml")));
    ASSERT_TRUE(ts::WriteFileBytes(dir / L"broken.xml", "<a><b></a>"));
    EXPECT_TRUE(FAILED(doc.LoadFile(dir / L"broken.xml")));
    fw::ComPtr<IXMLDOMElement> root;
    // The same document has now been through several refused loads, and none of them may leave a
    // root element behind.
    EXPECT_NE(doc.Root(root), S_OK);
}

// Wine's parser gives no reason and no place ("error", line 0, position 0): that is said once, and each failure
// names what is known of the document in place of them.
TEST_F(XmlDocTest, EveryLoadThatFailsTracesTheParsersReasonOrWhatIsKnownOfTheDocument)
{
    ts::TempDir dir;
    const std::wstring trace = dir / L"trace.log";
    // The known column is worked out from the bytes: "<a>", a line feed, two spaces, "<b>" and
    // "</a>" make 3 + 1 + 2 + 3 + 4 = 13. The wide file passes its length of 8 explicitly, because
    // its zero bytes would otherwise end the string early.
    struct File {
        const wchar_t* name;
        std::string bytes;
        const wchar_t* known; // where the parser gives no reason
    } files[] = {
        {L"broken.xml", "<a>\n  <b></a>", L"13 bytes, no declaration, first bytes 3C 61 3E 0A"},
        {L"bom.xml", "\xEF\xBB\xBF<a><b></a>", L"13 bytes, UTF-8 with a byte-order mark"},
        {L"declared.xml", "<?xml version=\"1.0\" encoding='ISO-8859-1'?><a>\xE9<b></a>",
         L"54 bytes, declared ISO-8859-1"},
        {L"wide.xml", std::string("\xFF\xFE<\0a\0>\0", 8), L"8 bytes, UTF-16LE with a byte-order mark"},
        {L"empty.xml", "", L"0 bytes, no bytes at all"},
    };
    for (const File& f : files) {
        ASSERT_TRUE(ts::WriteFileBytes(dir / f.name, f.bytes));
    }
    // Held in an optional so that tracing can be ended before the file is read, while the rest of
    // the test still runs.
    std::optional<ts::TraceToFile> tracing(std::in_place, trace);
    // The note is expected once among the loads below, so loads of an earlier test in the same
    // process must not have used it up.
    testhooks::ForgetXmlNoReasonNote();
    CXmlDoc doc;
    std::vector<std::wstring> sources;
    std::vector<std::wstring> known;
    for (const File& f : files) {
        EXPECT_TRUE(FAILED(doc.LoadFile(dir / f.name))) << ts::Utf8(f.name);
        sources.push_back(L"load of " + (dir / f.name) + L" failed: ");
        known.push_back(f.known);
    }
    // A file that is not there is no document refused: said to the caller, not traced.
    EXPECT_TRUE(FAILED(doc.LoadFile(dir / L"missing.xml")));
    EXPECT_EQ(L"the file does not exist", doc.LastLoadError());
    EXPECT_TRUE(FAILED(doc.LoadXml(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><conf_data><locale>fra</locale>")));
    sources.push_back(L"load of a text of 69 characters failed: ");
    known.push_back(L"declared UTF-8");
    // A load that succeeds adds nothing to sources, so a trace line for it would break the count
    // below.
    EXPECT_EQ(S_OK, doc.LoadXml(L"<fine/>"));
    tracing.reset();

    auto texts = ts::TraceTexts(trace, L"xml");
    const std::wstring told = L"the XML parser gives no reason";
    const size_t notes = std::count_if(texts.begin(), texts.end(), [&](const auto& t) { return t.find(told) == 0; });
    // With the notes taken out, the remaining lines pair up by index with sources and known: five
    // files and one text make six.
    texts.erase(std::remove_if(texts.begin(), texts.end(), [&](const auto& t) { return t.find(told) == 0; }),
                texts.end());
    ASSERT_EQ(sources.size(), texts.size());
    bool anyWithoutReason = false;
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(ts::Utf8(texts[i]));
        EXPECT_EQ(0u, texts[i].find(sources[i]));
        // A failed EXPECT does not stop the test, so the offset is capped at the line's length;
        // substr throws when it starts past the end.
        const std::wstring why = texts[i].substr(std::min(sources[i].size(), texts[i].size()));
        if (why.find(L"no reason given (") == 0) {
            anyWithoutReason = true;
            // 27 is the 17 characters of "no reason given (" plus the 10 of ", code 0x8". The
            // comparison stops there, as the other digits of the code are left open.
            EXPECT_EQ(L"no reason given (" + known[i] + L", code 0x8", why.substr(0, known[i].size() + 27));
        } else {
            // A reason, then where the parser stopped and its code.
            const size_t where = why.rfind(L" (line ");
            ASSERT_NE(std::wstring::npos, where);
            EXPECT_GT(where, 0u);
            EXPECT_NE(std::wstring::npos, why.find(L", position ", where));
            EXPECT_NE(std::wstring::npos, why.find(L", code 0x8", where));
        }
    }
    // A parser that explains every failure must not trigger the note; one that leaves any
    // unexplained must trigger it exactly once.
    EXPECT_EQ(anyWithoutReason ? 1u : 0u, notes);
}

TEST_F(XmlDocTest, SetTextSaveAndLoadAgain)
{
    ts::TempDir dir;
    const std::wstring path = dir / L"data.xml";
    const std::wstring text = L"Grüße, 日本語 & <tags>";
    {
        // This document is gone at the end of the block, so what is read afterwards comes from the
        // saved file.
        CXmlDoc doc;
        ASSERT_EQ(doc.LoadXml(kSample), S_OK);
        fw::ComPtr<IXMLDOMNode> locale;
        ASSERT_EQ(SelectXmlNode(doc.Get(), L"/conf_data/locale", locale), S_OK);
        ASSERT_EQ(SetXmlNodeText(locale.Get(), text), S_OK);
        std::wstring xml;
        ASSERT_EQ(GetXmlNodeXml(locale.Get(), xml), S_OK);
        // The node's markup is escaped, while its text reads back raw; letters outside ASCII stay
        // as they are, not as character references.
        EXPECT_EQ(xml, L"<locale>Grüße, 日本語 &amp; &lt;tags&gt;</locale>");
        ASSERT_EQ(doc.Save(path), S_OK);
    }
    CXmlDoc again;
    ASSERT_EQ(again.LoadFile(path), S_OK);
    EXPECT_EQ(SelectText(again.Get(), L"/conf_data/locale"), text);
    EXPECT_EQ(SelectText(again.Get(), L"/conf_data/list/item[3]"), L"three");
}

// Outside text with code points that XML cannot carry once made a saved file that no parser took back.
TEST_F(XmlDocTest, TextWithCodePointsXmlForbidsIsSavedWellFormed)
{
    ts::TempDir dir;
    const std::wstring path = dir / L"holiday.xml";
    // Mixes two noncharacters, two control characters and two lone surrogates into the text. The
    // surrogates are kept apart, since D800 directly followed by DC00 would be a valid pair. The
    // tab is allowed in XML and must survive.
    const std::wstring outside = std::wstring(L"Day\xFFFE of\xFFFF \x0001rest\x001F") + L"\xD800" + L"\tend\xDC00";
    const std::wstring kept = L"Day of rest\tend";
    {
        CXmlDoc doc;
        ASSERT_EQ(doc.LoadXml(L"<holiday><day num=\"1\"/></holiday>"), S_OK);
        fw::ComPtr<IXMLDOMNode> day;
        ASSERT_EQ(SelectXmlNode(doc.Get(), L"/holiday/day", day), S_OK);
        ASSERT_EQ(SetXmlNodeText(day.Get(), outside), S_OK);
        fw::ComPtr<IXMLDOMElement> element;
        // Attributes are set through the element interface, but the XPath helper hands out a plain
        // node.
        ASSERT_TRUE(SUCCEEDED(day->QueryInterface(kIidXmlDomElement, element.PutVoid())));
        ASSERT_EQ(SetXmlAttribute(element.Get(), L"name", outside), S_OK);
        ASSERT_EQ(doc.Save(path), S_OK);
    }
    CXmlDoc again;
    ASSERT_EQ(again.LoadFile(path), S_OK) << again.LastLoadError();
    EXPECT_EQ(SelectText(again.Get(), L"/holiday/day"), kept);
    // Parsers read a literal tab in an attribute value as a space, so this also needs the tab to
    // be saved as a character reference.
    EXPECT_EQ(SelectText(again.Get(), L"/holiday/day/@name"), kept);
}

TEST_F(XmlDocTest, OutsideDocumentsDoNotResolveExternalEntities)
{
    ts::TempDir dir;
    const std::wstring secret = dir / L"secret.txt";
    ASSERT_TRUE(ts::WriteFileBytes(secret, "local-secret-4711"));
    // The entity names a file that exists, so if it were resolved, the marker text would show up
    // in the element r.
    const std::wstring xml =
        L"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"" + FileUrl(secret) + L"\">]><r>&e;</r>";

    // Wine's parser never reads external entities, so the options themselves are checked as well.
    CXmlDoc outside;
    ASSERT_EQ(outside.Create(kXmlFromOutside), S_OK);
    // Starts as the opposite of what is expected, so a getter that leaves it untouched fails the
    // first check.
    VARIANT_BOOL flag = VARIANT_TRUE;
    ASSERT_EQ(outside.Get()->get_resolveExternals(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    ASSERT_EQ(outside.Get()->get_validateOnParse(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    ASSERT_EQ(outside.Get()->get_async(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    std::wstring text;
    // Refusing the document and loading it without the entity's content are both accepted; only
    // the marker text must not appear.
    if (outside.LoadXml(xml) == S_OK) {
        text = SelectText(outside.Get(), L"/r");
    }
    EXPECT_EQ(text.find(L"local-secret"), std::wstring::npos) << ts::Utf8(text);
}

TEST_F(XmlDocTest, DefaultOptions)
{
    CXmlDoc doc;
    ASSERT_EQ(doc.Create(), S_OK);
    VARIANT_BOOL flag = VARIANT_TRUE;
    ASSERT_EQ(doc.Get()->get_async(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    fw::ScopedBstr name(L"SelectionLanguage");
    fw::ScopedVariant value;
    // MSXML 3 starts with the older XSLPattern language, which counts positions from 0, so the
    // helpers' paths rely on this property being set.
    ASSERT_EQ(doc.Get()->getProperty(name.Get(), value.Put()), S_OK);
    ASSERT_EQ(value.Get().vt, VT_BSTR);
    EXPECT_STREQ(value.Get().bstrVal, L"XPath");
}

TEST_F(XmlDocTest, TextOfTheFirstMatchOrNothing)
{
    CXmlDoc doc;
    ASSERT_EQ(doc.LoadXml(L"<arg><msg>save</msg><empty/><item>a</item><item>b</item><n v=\"7\">x<b>y</b></n></arg>"),
              S_OK);
    // An element without content is found with empty text, but its text() is no node at all. The
    // text of n joins that of its descendants, "x" and "y". A malformed path counts as not found.
    struct Case {
        const wchar_t* xpath;
        bool found;
        const wchar_t* text;
    } cases[] = {
        {L"/arg/msg/text()", true, L"save"}, {L"/arg/item", true, L"a"}, {L"/arg/n", true, L"xy"},
        {L"/arg/n/@v", true, L"7"},          {L"/arg/empty", true, L""}, {L"/arg/empty/text()", false, L""},
        {L"/arg/missing", false, L""},       {L"/arg/[", false, L""},
    };
    for (const auto& c : cases) {
        // The old value must be cleared even when nothing is found, so a caller never goes on with
        // text from an earlier call.
        std::wstring text = L"stale";
        EXPECT_EQ(SelectXmlText(doc.Get(), c.xpath, text), c.found) << ts::Utf8(c.xpath);
        EXPECT_EQ(text, c.text) << ts::Utf8(c.xpath);
    }
    std::wstring text = L"stale";
    EXPECT_FALSE(SelectXmlText(nullptr, L"/arg", text));
    EXPECT_EQ(text, L"");
}

TEST_F(XmlDocTest, AttributesReadBackAsSetAndMissingOnesAreTold)
{
    CXmlDoc doc;
    ASSERT_EQ(doc.LoadXml(L"<podcastItem url=\"http://h/a.mp3\" played=\"\" />"), S_OK);
    fw::ComPtr<IXMLDOMElement> item;
    ASSERT_EQ(doc.Root(item), S_OK);
    ASSERT_EQ(SetXmlAttribute(item.Get(), L"localPath", L"C:\\Pods\\a & <b>.mp3"), S_OK);
    ASSERT_EQ(SetXmlAttribute(item.Get(), L"type", L""), S_OK);
    // An attribute set to an empty string exists and is told apart from a missing one by the
    // return value. Names are case-sensitive, so URL does not find url.
    struct Case {
        const wchar_t* name;
        bool found;
        const wchar_t* value;
    } cases[] = {
        {L"url", true, L"http://h/a.mp3"},
        {L"played", true, L""},
        {L"localPath", true, L"C:\\Pods\\a & <b>.mp3"},
        {L"type", true, L""},
        {L"missing", false, L""},
        {L"URL", false, L""},
    };
    for (const auto& c : cases) {
        std::wstring value = L"stale";
        EXPECT_EQ(GetXmlAttribute(item.Get(), c.name, value), c.found) << ts::Utf8(c.name);
        EXPECT_EQ(value, c.value) << ts::Utf8(c.name);
    }
    std::wstring markup;
    ASSERT_EQ(GetXmlNodeXml(item.Get(), markup), S_OK);
    // The search stops before the closing bracket of <b>, because XML lets a serializer write that
    // character either raw or escaped.
    EXPECT_NE(markup.find(L"a &amp; &lt;b"), std::wstring::npos) << ts::Utf8(markup);

    std::wstring value = L"stale";
    EXPECT_FALSE(GetXmlAttribute(nullptr, L"url", value));
    EXPECT_EQ(value, L"");
    EXPECT_EQ(SetXmlAttribute(nullptr, L"url", L"x"), E_POINTER);
}
