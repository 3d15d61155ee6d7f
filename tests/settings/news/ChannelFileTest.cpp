// The settings program's channel-list operations on small channels.opml fixtures: what an outline must be to
// be read, the identity by exact xmlUrl, the 50 limit, the garbage entries and the merge with what the board
// stored meanwhile, and the import of OPML files.
#include "settings/news/RSSChannelInfo.h"

#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Opml(const std::string& body, const std::string& head = "<head><title>Mine</title></head>")
{
    return "<opml version=\"1.0\">" + head + "<body>" + body + "</body></opml>";
}

std::string Outline(const std::string& url, const std::string& title, const std::string& extra = {})
{
    return "<outline type=\"rss\" text=\"" + title + "\" title=\"" + title + "\" xmlUrl=\"" + url + "\" " + extra +
           "/>";
}

std::string Outlines(int from, int to, const std::string& extra = {})
{
    std::string body;
    for (int i = from; i < to; ++i) {
        body += Outline("http://example.com/" + std::to_string(i) + ".xml", "Site " + std::to_string(i), extra);
    }
    return body;
}

// ASCII text as UTF-16 little-endian bytes behind their mark.
std::string Utf16Le(const std::string& ascii)
{
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

std::vector<std::wstring> Urls(const ChannelRecords& list)
{
    std::vector<std::wstring> urls;
    for (const auto& entry : list) {
        urls.push_back(entry->xmlUrl);
    }
    return urls;
}

class ChannelFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        testhooks::SetAppDataFolder(m_appData.Path());
        m_folder = GetChannelCacheFolder(true);
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override { testhooks::SetAppDataFolder(std::wstring()); }

    std::wstring File() const { return m_folder + L"\\channels.opml"; }
    void Write(const std::string& opml) { ASSERT_TRUE(ts::WriteFileBytes(File(), opml)); }
    std::string Read() const { return ts::ReadFileOr(File()); }
    // The file's body children as "outline <xmlUrl>" and "garbage <text>", in order.
    std::vector<std::wstring> Body() const
    {
        std::vector<std::wstring> items;
        CXmlDoc doc;
        fw::ComPtr<IXMLDOMNodeList> nodes;
        long n = 0;
        if (doc.LoadFile(File()) != S_OK || SelectXmlNodes(doc.Get(), L"/opml/body/*", nodes) != S_OK ||
            FAILED(nodes->get_length(&n))) {
            return items;
        }
        for (long i = 0; i < n; ++i) {
            fw::ComPtr<IXMLDOMNode> node;
            fw::ComPtr<IXMLDOMElement> element;
            fw::ScopedBstr name;
            std::wstring value;
            if (nodes->get_item(i, node.Put()) != S_OK || FAILED(node->get_nodeName(name.Put())) ||
                FAILED(node.As(kIidXmlDomElement, element))) {
                continue;
            }
            if (std::wstring(name.Get()) == L"outline") {
                GetXmlAttribute(element.Get(), L"xmlUrl", value);
            } else {
                (void)GetXmlNodeText(node.Get(), value);
            }
            items.push_back(std::wstring(name.Get()) + L" " + value);
        }
        return items;
    }

    fw::ScopedCoInit m_com;
    ts::TempDir m_appData;
    std::wstring m_folder;
};

TEST_F(ChannelFileTest, AnOutlineIsReadOnlyAsAnRssOutlineWithAUrlOfUrlCharacters)
{
    struct Case {
        const char* name;
        std::string outline;
        bool read;
        const wchar_t* text;
        const wchar_t* title;
    } cases[] = {
        {"rss", Outline("http://a.example/f.xml", "A"), true, L"A", L"A"},
        {"type in other case", "<outline type=\"Rss\" text=\"B\" xmlUrl=\"http://b.example/\"/>", true, L"B", L"B"},
        {"other type", "<outline type=\"atom\" text=\"C\" xmlUrl=\"http://c.example/\"/>", false, L"", L""},
        {"no type", "<outline text=\"D\" xmlUrl=\"http://d.example/\"/>", false, L"", L""},
        {"no xmlUrl", "<outline type=\"rss\" text=\"E\"/>", false, L"", L""},
        {"empty xmlUrl", "<outline type=\"rss\" title=\"F\" xmlUrl=\"\"/>", true, L"F", L"F"},
        {"space", "<outline type=\"rss\" text=\"G\" xmlUrl=\"http://g.example/a b\"/>", false, L"", L""},
        {"fragment", "<outline type=\"rss\" text=\"H\" xmlUrl=\"http://h.example/#x\"/>", false, L"", L""},
        {"non-ASCII", "<outline type=\"rss\" text=\"I\" xmlUrl=\"http://i.example/\xC3\xA9\"/>", false, L"", L""},
        {"markup", "<outline type=\"rss\" text=\"J\" xmlUrl=\"http://j.example/&quot;&gt;\"/>", false, L"", L""},
        {"no URL", "<outline type=\"rss\" text=\"K\" xmlUrl=\"feed.xml\"/>", false, L"", L""},
        {"title only", "<outline type=\"rss\" title=\"L\" xmlUrl=\"http://l.example/\"/>", true, L"L", L"L"},
        {"text only", "<outline type=\"rss\" text=\"M\" xmlUrl=\"http://m.example/\"/>", true, L"M", L"M"},
    };
    for (const auto& c : cases) {
        CXmlDoc doc;
        fw::ComPtr<IXMLDOMElement> outline;
        ASSERT_EQ(S_OK, doc.LoadXml(ts::Wide(c.outline))) << c.name;
        ASSERT_EQ(S_OK, doc.Root(outline)) << c.name;
        CRSSChannelInfo record;
        EXPECT_EQ(c.read, record.ReadOutline(outline.Get(), false)) << c.name;
        if (c.read) {
            EXPECT_EQ(c.text, record.text) << c.name;
            EXPECT_EQ(c.title, record.title) << c.name;
        }
    }
    // A channel without a title is shown by its URL.
    CRSSChannelInfo untitled;
    untitled.xmlUrl = L"http://n.example/";
    std::wstring shown;
    untitled.GetDisplayName(shown);
    EXPECT_EQ(L"http://n.example/", shown);
}

TEST_F(ChannelFileTest, AddingToAMissingFileCreatesItAndTheSameUrlIsAddedOnce)
{
    CRSSChannelInfo channel;
    channel.text = channel.title = L"Feed <one> & \"two\"";
    channel.xmlUrl = L"http://example.com/feed.xml";
    int count = -1;
    EXPECT_FALSE(FindChannelByUrl(m_folder, channel.xmlUrl, count));
    EXPECT_EQ(-1, count);
    EXPECT_EQ(1, AddChannel(m_folder, channel));

    CXmlDoc doc;
    ASSERT_EQ(S_OK, doc.LoadFile(File()));
    std::wstring text;
    EXPECT_TRUE(SelectXmlText(doc.Get(), L"/opml/@version", text));
    EXPECT_EQ(L"1.0", text);
    EXPECT_TRUE(SelectXmlText(doc.Get(), L"/opml/head/title", text));
    EXPECT_EQ(L"Pellux Daytide RSS channels", text);
    fw::ComPtr<IXMLDOMNode> node;
    fw::ComPtr<IXMLDOMElement> outline;
    ASSERT_EQ(S_OK, SelectXmlNode(doc.Get(), L"/opml/body/outline", node));
    ASSERT_TRUE(SUCCEEDED(node.As(kIidXmlDomElement, outline)));
    for (const auto& [name, value] : std::vector<std::pair<std::wstring, std::wstring>>{
             {L"type", L"rss"}, {L"text", channel.title}, {L"title", channel.title}, {L"xmlUrl", channel.xmlUrl}}) {
        EXPECT_TRUE(GetXmlAttribute(outline.Get(), name, text)) << ts::Utf8(name);
        EXPECT_EQ(value, text) << ts::Utf8(name);
    }
    for (const wchar_t* absent : {L"cachePath", L"cacheSize", L"htmlUrl"}) {
        EXPECT_FALSE(GetXmlAttribute(outline.Get(), absent, text)) << ts::Utf8(absent);
    }

    // The exact URL again: nothing written. In other letter case it is another channel.
    const std::string before = Read();
    CRSSChannelInfo again = channel;
    again.title = L"Another name";
    EXPECT_EQ(0, AddChannel(m_folder, again));
    EXPECT_EQ(before, Read());
    EXPECT_TRUE(FindChannelByUrl(m_folder, channel.xmlUrl, count));
    EXPECT_EQ(1, count);
    again.xmlUrl = L"http://example.com/FEED.xml";
    EXPECT_FALSE(FindChannelByUrl(m_folder, again.xmlUrl, count));
    EXPECT_EQ(1, AddChannel(m_folder, again));
    EXPECT_TRUE(FindChannelByUrl(m_folder, again.xmlUrl, count));
    EXPECT_EQ(2, count);
}

// A list that the settings program cannot read (cut short, no document, too large for the parser, no version)
// is never written over unkept: the page tells where a copy of it stays, its save or an addition replaces
// the file, and one copy is kept however often the same file is met.
TEST_F(ChannelFileTest, AFileThatDoesNotLoadIsKeptBesideTheSaveOrTheAddition)
{
    const std::wstring kept = m_folder + L"\\channels.unreadable.opml";
    const std::wstring second = m_folder + L"\\channels.unreadable-2.opml";
    const struct {
        const char* name;
        std::string content;
        bool boardReads; // the board and an addition read it: an addition keeps its channels
    } cases[] = {
        {"cut short", "<opml><body><outline", false},
        {"no document", "not a document", false},
        {"no version", "<opml><head><title>t</title></head><body>" + Outlines(0, 2) + "</body></opml>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(kept.c_str());
        ::DeleteFileW(second.c_str());
        Write(c.content);
        CChannelFileHeader header;
        ChannelRecords list;
        EXPECT_FALSE(header.LoadList(m_folder, list));
        EXPECT_EQ(kept, header.keptCopy);
        EXPECT_EQ(c.content, ts::ReadFileOr(kept));
        EXPECT_EQ(c.content, Read());
        list.push_back(std::make_unique<CRSSChannelInfo>());
        list.back()->xmlUrl = L"http://example.com/b.xml";
        EXPECT_TRUE(header.SaveList(m_folder, list));
        EXPECT_EQ(std::vector<std::wstring>{L"outline http://example.com/b.xml"}, Body());
        EXPECT_EQ(c.content, ts::ReadFileOr(kept));

        // Met again by the page: the copy kept already is named, no second one made.
        Write(c.content);
        EXPECT_FALSE(header.LoadList(m_folder, list));
        EXPECT_EQ(kept, header.keptCopy);
        EXPECT_FALSE(ts::Exists(second));
        if (c.boardReads) {
            continue;
        }
        // An addition to another unreadable list keeps that one beside the first copy.
        Write(c.content + " ");
        CRSSChannelInfo channel;
        channel.xmlUrl = L"http://example.com/a.xml";
        EXPECT_EQ(1, AddChannel(m_folder, channel));
        EXPECT_EQ(std::vector<std::wstring>{L"outline http://example.com/a.xml"}, Body());
        EXPECT_EQ(c.content, ts::ReadFileOr(kept));
        EXPECT_EQ(c.content + " ", ts::ReadFileOr(second));
    }
    // A missing file is no unreadable one.
    ::DeleteFileW(File().c_str());
    CChannelFileHeader header;
    ChannelRecords list;
    EXPECT_FALSE(header.LoadList(m_folder, list));
    EXPECT_TRUE(header.keptCopy.empty());
}

TEST_F(ChannelFileTest, LoadingListsTheFirstFiftyValidChannelsAndNeedsVersionAndTitle)
{
    Write(Opml("<outline type=\"atom\" text=\"x\" xmlUrl=\"http://x.example/\"/>" + Outlines(0, 60)));
    CChannelFileHeader header;
    ChannelRecords list;
    EXPECT_TRUE(header.LoadList(m_folder, list));
    ASSERT_EQ(50u, list.size());
    EXPECT_EQ(L"http://example.com/0.xml", list.front()->xmlUrl);
    EXPECT_EQ(L"http://example.com/49.xml", list.back()->xmlUrl);
    EXPECT_EQ(L"Mine", header.title);

    for (const std::string& opml :
         {std::string("<opml><head><title>t</title></head><body>") + Outlines(0, 2) + "</body></opml>",
          Opml(Outlines(0, 2), "<head/>"), std::string("not xml")}) {
        Write(opml);
        ChannelRecords none;
        EXPECT_FALSE(header.LoadList(m_folder, none)) << opml;
        EXPECT_TRUE(none.empty()) << opml;
    }
    ::DeleteFileW(File().c_str());
    ChannelRecords none;
    EXPECT_FALSE(header.LoadList(m_folder, none));
    EXPECT_EQ(L"Pellux Daytide RSS channels", header.title);
    EXPECT_EQ(L"1.0", header.version);
}

TEST_F(ChannelFileTest, SavingMergesTheBoardsUpdatesAndLeavesRemovedCachesAsGarbage)
{
    Write(Opml(Outline("http://a.example/", "A", "cachePath=\"RSS/Cache/a.xml\" cacheSize=\"10\"") +
               Outline("http://b.example/", "B", "cachePath=\"RSS/Cache/b.xml\"") + Outline("http://c.example/", "C") +
               "<garbage>RSS/Cache/old.xml</garbage>"));
    CChannelFileHeader header;
    ChannelRecords list;
    ASSERT_TRUE(header.LoadList(m_folder, list));
    ASSERT_EQ(3u, list.size());

    // Meanwhile the board refreshed A and B.
    Write(Opml(Outline("http://a.example/", "A",
                       "cachePath=\"RSS/Cache/a2.xml\" cacheSize=\"20\" "
                       "description=\"from the feed\" htmlUrl=\"http://a.example/site\"") +
               Outline("http://b.example/", "B", "cachePath=\"RSS/Cache/b.xml\"") + Outline("http://c.example/", "C") +
               "<garbage>RSS/Cache/old.xml</garbage>"));
    // The user renamed A, removed B and moved C to the top.
    list[0]->title = L"My A";
    list.erase(list.begin() + 1);
    std::swap(list[0], list[1]);
    ASSERT_TRUE(header.SaveList(m_folder, list));

    const std::vector<std::wstring> body = {L"outline http://c.example/", L"outline http://a.example/",
                                            L"garbage RSS/Cache/b.xml", L"garbage RSS/Cache/old.xml"};
    EXPECT_EQ(body, Body());
    EXPECT_EQ(L"RSS/Cache/a2.xml", list[1]->cachePath);
    EXPECT_EQ(L"20", list[1]->cacheSize);
    EXPECT_EQ(L"from the feed", list[1]->description);
    EXPECT_EQ(L"My A", list[1]->title);
    const std::string saved = Read();
    EXPECT_NE(std::string::npos, saved.find("htmlUrl=\"http://a.example/site\""));
    EXPECT_NE(std::string::npos, saved.find("title=\"My A\""));
    EXPECT_EQ(std::string::npos, saved.find("htmlUrl=\"\""));

    // Saving again without a change adds no garbage.
    ASSERT_TRUE(header.SaveList(m_folder, list));
    EXPECT_EQ(body, Body());
}

TEST_F(ChannelFileTest, OfSixtyStoredChannelsOnlyTheFirstFiftyAreComparedWhenSaving)
{
    Write(Opml(Outlines(0, 60, "cachePath=\"RSS/Cache/x.xml\"")));
    CChannelFileHeader header;
    ChannelRecords list;
    ASSERT_TRUE(header.LoadList(m_folder, list));
    ASSERT_TRUE(header.SaveList(m_folder, list));
    const auto body = Body();
    EXPECT_EQ(50u, body.size());
    for (const auto& item : body) {
        EXPECT_EQ(0u, item.rfind(L"outline ", 0)) << ts::Utf8(item);
    }
}

TEST_F(ChannelFileTest, ImportInsertsAfterTheSelectionAndStopsAtFifty)
{
    ts::TempDir scratch;
    const std::wstring file = scratch / L"import.opml";
    // Nested in categories; a category outline and an outline already listed are skipped; cache attributes of
    // the file are never taken.
    ASSERT_TRUE(ts::WriteFileBytes(file, Opml("<outline text=\"News\">" +
                                              Outline("http://n1.example/", "N1", "cachePath=\"RSS/Cache/1.xml\"") +
                                              "<outline text=\"Deeper\">" + Outline("http://n2.example/", "N2") +
                                              "</outline></outline>" + Outline("http://example.com/1.xml", "dup"))));
    ChannelRecords list;
    for (int i = 0; i < 3; ++i) {
        list.push_back(std::make_unique<CRSSChannelInfo>());
        list.back()->xmlUrl = L"http://example.com/" + std::to_wstring(i) + L".xml";
    }
    int inserted = 0;
    bool cut = true;
    ASSERT_TRUE(ImportOpmlFile(file, list, 0, inserted, cut));
    EXPECT_EQ(2, inserted);
    EXPECT_FALSE(cut);
    EXPECT_EQ((std::vector<std::wstring>{L"http://example.com/0.xml", L"http://n1.example/", L"http://n2.example/",
                                         L"http://example.com/1.xml", L"http://example.com/2.xml"}),
              Urls(list));
    EXPECT_TRUE(list[1]->cachePath.empty());

    // 49 listed and ten new: one goes in, at the end, and the rest is cut off.
    ChannelRecords full;
    for (int i = 0; i < 49; ++i) {
        full.push_back(std::make_unique<CRSSChannelInfo>());
        full.back()->xmlUrl = L"http://listed.example/" + std::to_wstring(i);
    }
    ASSERT_TRUE(ts::WriteFileBytes(file, Opml(Outlines(100, 110))));
    ASSERT_TRUE(ImportOpmlFile(file, full, 48, inserted, cut));
    EXPECT_EQ(1, inserted);
    EXPECT_TRUE(cut);
    ASSERT_EQ(50u, full.size());
    EXPECT_EQ(L"http://example.com/100.xml", full.back()->xmlUrl);

    // Nothing new, nothing valid, no document.
    for (const std::string& opml : {Opml(Outline("http://example.com/0.xml", "again")),
                                    Opml("<outline type=\"rss\" xmlUrl=\"javascript:alert('&lt;x&gt;')\"/>")}) {
        ASSERT_TRUE(ts::WriteFileBytes(file, opml));
        ASSERT_TRUE(ImportOpmlFile(file, list, -1, inserted, cut)) << opml;
        EXPECT_EQ(0, inserted) << opml;
    }
    ASSERT_TRUE(ts::WriteFileBytes(file, "<opml><body>"));
    EXPECT_FALSE(ImportOpmlFile(file, list, -1, inserted, cut));
    EXPECT_EQ(5u, list.size());
}

TEST_F(ChannelFileTest, ImportOfTenThousandOutlinesTakesFiftyAndReadsNoExternalEntity)
{
    ts::TempDir scratch;
    const std::wstring file = scratch / L"big.opml";
    ASSERT_TRUE(ts::WriteFileBytes(file, Opml(Outlines(0, 10000))));
    ChannelRecords list;
    int inserted = 0;
    bool cut = false;
    ASSERT_TRUE(ImportOpmlFile(file, list, -1, inserted, cut));
    EXPECT_EQ(50, inserted);
    EXPECT_TRUE(cut);
    EXPECT_EQ(50u, list.size());
}

// Hostile files are refused before the parser sees them: a document type (an entity naming a local file, or
// one internal entity expanded a thousand times), an element of very many attributes, a file past the bound, a
// device name. Nothing is listed from any of them.
TEST_F(ChannelFileTest, ImportRefusesHostileFilesUnread)
{
    ts::TempDir scratch;
    const std::wstring file = scratch / L"hostile.opml";
    const std::wstring secret = scratch / L"secret.txt";
    ASSERT_TRUE(ts::WriteFileBytes(secret, "SECRET"));
    const std::string feed = "<outline type=\"rss\" text=\"&x;\" xmlUrl=\"http://e.example/\"/>";
    std::string many = "<outline type=\"rss\" xmlUrl=\"http://m.example/\"";
    for (int i = 0; i < 100000; ++i) {
        many += " a" + std::to_string(i) + "=\"\"";
    }
    many += "/>";
    // One internal entity of 16000 characters named a thousand times in a title.
    std::string refs;
    for (int i = 0; i < 1000; ++i) {
        refs += "&x;";
    }
    const std::string expanding = "<!DOCTYPE opml [<!ENTITY x \"" + std::string(16000, 'x') + "\">]>" +
                                  Opml("<outline type=\"rss\" xmlUrl=\"http://e.example/\" title=\"" + refs + "\"/>");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"external entity", "<!DOCTYPE opml [<!ENTITY x SYSTEM \"file:///" + ts::Utf8(secret) + "\">]>" + Opml(feed)},
        {"internal entity", expanding},
        {"document type in UTF-16", Utf16Le("<!DOCTYPE opml [<!ENTITY x \"y\">]>" + Opml(feed))},
        // A quote in a comment or an instruction before the document type is no attribute's quote.
        {"quote in a leading comment, then a document type", "<?xml version=\"1.0\"?><!-- don't -->" + expanding},
        {"quote in an instruction, then a document type", "<?note it's mine?>" + expanding},
        {"100000 attributes", Opml(many)},
        {"100000 attributes after a comment with a quote", "<!-- don't -->" + Opml(many)},
        {"100000 attributes after a quote in CDATA", Opml("<outline text=\"x\"><![CDATA[ it's ]]></outline>" + many)},
        {"past the bound", Opml(Outline("http://big.example/", std::string(5 * 1024 * 1024, 'b')))},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ts::WriteFileBytes(file, c.bytes)) << c.name;
        ChannelRecords list;
        int inserted = -1;
        bool cut = true;
        EXPECT_FALSE(ImportOpmlFile(file, list, -1, inserted, cut)) << c.name;
        EXPECT_TRUE(list.empty()) << c.name;
    }
    ChannelRecords list;
    int inserted = -1;
    bool cut = true;
    for (const wchar_t* device : {L"COM1", L"\\\\.\\COM1", L"C:\\nul.opml"}) {
        EXPECT_FALSE(ImportOpmlFile(device, list, -1, inserted, cut)) << ts::Utf8(device);
    }
}

// What a plain list may hold besides its outlines: comments and instructions with quotes or markup in them,
// CDATA, references. Only outlines below the body count, at any depth.
TEST_F(ChannelFileTest, ImportReadsAPlainListWhateverItsCommentsHold)
{
    ts::TempDir scratch;
    const std::wstring file = scratch / L"plain.opml";
    const std::string list =
        "<?xml version=\"1.0\"?>\r\n<!-- it's mine; <!DOCTYPE is only named here -->\r\n"
        "<?note it's \"mine\" > too?><opml version=\"1.0\"><head><title>T</title>"
        "<outline type=\"rss\" text=\"head\" xmlUrl=\"http://head.example/\"/></head><body>"
        "<!-- don't --><outline type=\"rss\" text=\"A &amp; B &#233;\" xmlUrl=\"http://a.example/?x=1&amp;y=2\"/>"
        "<outline text=\"folder\"><![CDATA[ it's <b> ]]><outline type=\"rss\" title=\"Nested\" "
        "xmlUrl=\"http://b.example/\" description='it&apos;s \"quoted\"'/></outline></body></opml>";
    for (const std::string& bytes : {list, "\xEF\xBB\xBF" + list, Utf16Le(list)}) {
        SCOPED_TRACE(bytes.substr(0, 3));
        ASSERT_TRUE(ts::WriteFileBytes(file, bytes));
        ChannelRecords read;
        int inserted = 0;
        bool cut = true;
        ASSERT_TRUE(ImportOpmlFile(file, read, -1, inserted, cut));
        ASSERT_EQ((std::vector<std::wstring>{L"http://a.example/?x=1&y=2", L"http://b.example/"}), Urls(read));
        EXPECT_EQ(L"A & B \u00E9", read[0]->title);
        EXPECT_EQ(L"A & B \u00E9", read[0]->text);
        EXPECT_EQ(L"Nested", read[1]->text);
        EXPECT_EQ(L"it's \"quoted\"", read[1]->description);
    }
}

// An imported title is held to the length that the registration keeps, in both attributes that carry it, so
// that a list of imports stays a file both programs load.
TEST_F(ChannelFileTest, ImportHoldsTitlesToTheRegistrationsLength)
{
    ts::TempDir scratch;
    const std::wstring file = scratch / L"long.opml";
    const std::string pair = "\xF0\x9F\x93\xB0"; // one character of two UTF-16 units
    const struct {
        const char* name;
        std::string attributes;
        std::wstring title;
    } cases[] = {
        {"3000000 characters", "title=\"" + std::string(3000000, 't') + "\"", std::wstring(256, L't')},
        {"as text only", "text=\"" + std::string(3000000, 'x') + "\"", std::wstring(256, L'x')},
        {"a pair across the bound", "title=\"" + std::string(255, 'p') + pair + "\"", std::wstring(255, L'p')},
        {"short", "title=\"Short\"", L"Short"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ts::WriteFileBytes(
            file, Opml("<outline type=\"rss\" xmlUrl=\"http://long.example/\" " + c.attributes + "/>")))
            << c.name;
        ChannelRecords list;
        int inserted = 0;
        bool cut = true;
        ASSERT_TRUE(ImportOpmlFile(file, list, -1, inserted, cut)) << c.name;
        ASSERT_EQ(1u, list.size()) << c.name;
        // Compared whole, shown by length: a failure of millions of characters would drown the log.
        EXPECT_EQ(c.title.size(), list[0]->title.size()) << c.name;
        EXPECT_TRUE(c.title == list[0]->title) << c.name;
        EXPECT_TRUE(c.title == list[0]->text) << c.name;
    }
}

// A reading stopped while the parser is in the file ends at once, as does one past the import's time bound;
// neither lists anything. The file is a plain one of the largest size taken, of elements no outline.
TEST_F(ChannelFileTest, ImportEndsInTheMiddleOfTheParseWhenStoppedOrOutOfTime)
{
    ts::TempDir scratch;
    const std::wstring file = scratch / L"large.opml";
    std::string elements;
    while (elements.size() < kMaxImportBytes - 200) {
        elements += "<x a=\"1\"/>";
    }
    ASSERT_TRUE(ts::WriteFileBytes(file, Opml(elements)));
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    ChannelRecords outlines;
    // The first reading pays the parser's start-up, which would make the stopped one look quick.
    ASSERT_TRUE(ReadImportFile(file, outlines, nullptr));
    const auto started = Clock::now();
    ASSERT_TRUE(ReadImportFile(file, outlines, nullptr));
    const long whole = ms(Clock::now() - started);

    StopFlag stop{false};
    bool read = true;
    std::thread reader([&] {
        fw::ScopedCoInit com;
        read = ReadImportFile(file, outlines, &stop);
    });
    ::Sleep(DWORD(whole / 4));
    const auto raised = Clock::now();
    stop = true;
    reader.join();
    const long after = ms(Clock::now() - raised);
    EXPECT_FALSE(read);
    EXPECT_LT(after, whole / 2) << "the whole reading took " << whole << " ms";

    testhooks::SetImportTimeBound(DWORD(whole / 4));
    const auto bounded = Clock::now();
    EXPECT_FALSE(ReadImportFile(file, outlines, nullptr));
    const long spent = ms(Clock::now() - bounded);
    testhooks::SetImportTimeBound(0);
    EXPECT_LT(spent, whole / 2) << "the whole reading took " << whole << " ms";
    EXPECT_TRUE(outlines.empty());
}

// One test of a feed's address for the three ways in: an import passes over what the add dialog and the
// browser's registration refuse.
TEST_F(ChannelFileTest, ImportTakesOnlyFeedAddresses)
{
    ts::TempDir scratch;
    const std::wstring file = scratch / L"mixed.opml";
    std::string outlines;
    for (const char* url :
         {"file:///C:/windows/win.ini", "javascript:alert(1)", "data:text/xml,x", "mailto:a@b.c", "res://shell32.dll/x",
          "about:blank", "", "ftp://f.example/feed.xml", "https://ok.example/feed.xml", "HTTP://OK.EXAMPLE/2.xml"}) {
        outlines += Outline(url, "x");
    }
    ASSERT_TRUE(ts::WriteFileBytes(file, Opml(outlines)));
    ChannelRecords list;
    int inserted = 0;
    bool cut = true;
    ASSERT_TRUE(ImportOpmlFile(file, list, -1, inserted, cut));
    EXPECT_EQ((std::vector<std::wstring>{L"https://ok.example/feed.xml", L"HTTP://OK.EXAMPLE/2.xml"}), Urls(list));
}

// A browser's address with a space or letters beyond ASCII is stored as the browser would send it, so every
// later load takes it; what is no feed address even so is refused.
TEST(FeedAddress, EncodedAsABrowserSendsIt)
{
    const struct {
        std::wstring given;
        std::wstring stored;
        bool feed;
    } cases[] = {
        {L"http://example.com/a b.xml", L"http://example.com/a%20b.xml", true},
        {L"http://example.com/caf\u00E9.xml", L"http://example.com/caf%C3%A9.xml", true},
        {L"http://example.com/\U0001F600", L"http://example.com/%F0%9F%98%80", true},
        {L"http://example.com/already%20encoded", L"http://example.com/already%20encoded", true},
        {L"http://example.com/x#part", L"http://example.com/x#part", false},
        {L"file:///C:/a b", L"file:///C:/a%20b", false},
        {L"", L"", false},
    };
    for (const auto& c : cases) {
        const std::wstring stored = EncodeFeedAddress(c.given);
        EXPECT_EQ(c.stored, stored) << ts::Utf8(c.given);
        EXPECT_EQ(c.feed, IsFeedAddress(stored)) << ts::Utf8(c.given);
        if (c.feed) {
            EXPECT_TRUE(IsUrlString(stored)) << ts::Utf8(c.given);
        }
    }
}

} // namespace
