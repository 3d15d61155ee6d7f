// The installed style sheet, as staged beside the program, run through MSXML's transformNode.
#include "modules/feeds/FeedCache.h"

#include "FeedsTestSupport.h"

using feedtest::SelectText;

namespace {

// Puts the fixture directory on drive Z:, which Wine maps to the host's root by default, so
// FEEDS_FIXTURES has to be a path from the root without a drive letter.
std::wstring FixturePath(const wchar_t* name)
{
    std::wstring path = L"Z:" + ts::Wide(FEEDS_FIXTURES) + L"/" + name;
    // This also turns the slash that joins directory and name, so the whole path has Windows
    // separators.
    for (auto& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

// Holds the style sheet ready for each test. A test either goes through TransformFile, which
// leaves the cache document in the feed's own CXmlDoc, or calls Transform to look at the raw text.
class Feed2CacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use m_sheet
        // without checking it again.
        ASSERT_EQ(m_sheet.LoadFile(ts::StagedPath(L"feed2cache.xslt")), S_OK) << "the suite is not staged";
    }

    // The transform's text; "<failed>" when MSXML reports an error.
    std::wstring Transform(CXmlDoc& feed)
    {
        fw::ScopedBstr text;
        // The marker is an unclosed tag and so not well-formed XML: a caller that loads it as a
        // cache document fails at that load and prints it.
        if (FAILED(feed.Get()->transformNode(m_sheet.Get(), text.Put()))) {
            return L"<failed>";
        }
        // A null BSTR stands for empty text, and building a wstring from a null pointer would be
        // undefined. The length comes from the BSTR itself, not from a search for a terminator.
        return text.Get() ? std::wstring(text.Get(), ::SysStringLen(text.Get())) : std::wstring();
    }
    // Loads the feed as a fetched feed is loaded, transforms it and loads the result into the same document.
    void TransformFile(const std::wstring& path, CXmlDoc& feed, std::wstring& text)
    {
        ASSERT_EQ(feed.Create(kXmlFromOutside), S_OK);
        ASSERT_EQ(feed.LoadFile(path), S_OK) << ts::Utf8(path);
        // The text has to be taken before the next load, which replaces the source feed in this
        // same document. It also goes back to the caller, who can then check the serialised form.
        text = Transform(feed);
        ASSERT_EQ(feed.LoadXml(text), S_OK) << ts::Utf8(text);
    }

    // Declared before m_sheet so that COM is initialised before the document is made and is still
    // up when the document is destroyed, since members go in reverse order.
    fw::ScopedCoInit m_com;
    CXmlDoc m_sheet;
};

struct Expect {
    const wchar_t* xpath;
    const char* text; // "<none>": nothing selected
};

void CheckAll(CXmlDoc& doc, const std::vector<Expect>& expects)
{
    // Uses EXPECT, so one run reports every path that differs and not just the first.
    for (const auto& e : expects) {
        EXPECT_EQ(SelectText(doc.Get(), e.xpath), e.text) << ts::Utf8(e.xpath);
    }
}

} // namespace

TEST_F(Feed2CacheTest, Rss2)
{
    CXmlDoc doc;
    std::wstring text;
    ASSERT_NO_FATAL_FAILURE(TransformFile(FixturePath(L"rss2.xml"), doc, text));
    // The paths below carry no prefixes, so they would miss elements left in a default namespace.
    // Searching the text also catches declarations of prefixes that no element uses.
    EXPECT_EQ(text.find(L"xmlns"), std::wstring::npos) << ts::Utf8(text);
    // Item 2 is dated after item 1, so the transform's output is not sorted by date; that is left
    // to CFeedCache. Item 4 must keep an empty date element, and the path to item 5 selects
    // nothing, which pins the number of items at four.
    CheckAll(doc, {
                      {L"/cachedata/title", "Harbour Notes"},
                      {L"/cachedata/description", "Tides & boats"},
                      {L"/cachedata/date", "2006-01-03T00:30:00Z"},
                      {L"/cachedata/item[1]/title", "Ferry timetable changes"},
                      {L"/cachedata/item[1]/link", "http://example.test/harbour/ferry"},
                      {L"/cachedata/item[1]/date", "2006-01-02T23:15:00Z"},
                      {L"/cachedata/item[1]/description", "<b>New</b> times"},
                      {L"/cachedata/item[1]/podcast/@url", "http://example.test/harbour/ferry.mp3"},
                      {L"/cachedata/item[1]/podcast/@type", "audio/mpeg"},
                      {L"/cachedata/item[1]/podcast/@length", "1234"},
                      {L"/cachedata/item[2]/title", "Storm warning"},
                      {L"/cachedata/item[2]/link", "http://example.test/harbour/storm?a=1&b=2"},
                      {L"/cachedata/item[2]/date", "2006-01-03T03:00:00Z"},
                      {L"/cachedata/item[2]/podcast", "<none>"},
                      {L"/cachedata/item[3]/link", "http://example.test/harbour/lighthouse"},
                      {L"/cachedata/item[3]/date", "2006-01-01T00:30:00Z"},
                      {L"/cachedata/item[4]/link", "http://example.test/harbour/undated"},
                      {L"/cachedata/item[4]/date", ""},
                      {L"/cachedata/item[5]", "<none>"},
                  });
}

// In RSS 1.0 the items stand beside the channel and not inside it, yet the result must have the
// same /cachedata/item shape as for RSS 2.0.
TEST_F(Feed2CacheTest, Rss1)
{
    CXmlDoc doc;
    std::wstring text;
    ASSERT_NO_FATAL_FAILURE(TransformFile(FixturePath(L"rss1.rdf"), doc, text));
    EXPECT_EQ(text.find(L"xmlns"), std::wstring::npos) << ts::Utf8(text);
    CheckAll(doc, {
                      {L"/cachedata/title", "Garden Diary"},
                      {L"/cachedata/description", "Weekly planting"},
                      {L"/cachedata/date", "2008-03-01T01:00:00Z"},
                      {L"/cachedata/item[1]/title", "Roses"},
                      {L"/cachedata/item[1]/date", "2008-02-20T00:00:00Z"},
                      {L"/cachedata/item[1]/podcast", "<none>"},
                      {L"/cachedata/item[2]/title", "Tulips"},
                      {L"/cachedata/item[2]/link", "http://example.test/garden/tulips"},
                      {L"/cachedata/item[2]/date", "2008-03-01T01:00:00Z"},
                      {L"/cachedata/item[2]/description", "Bulbs in"},
                      {L"/cachedata/item[2]/podcast/@url", "http://example.test/garden/tulips.mp3"},
                      {L"/cachedata/item[2]/podcast/@type", "audio/mpeg"},
                      {L"/cachedata/item[2]/podcast/@length", "99"},
                      {L"/cachedata/item[3]", "<none>"},
                  });
}

TEST_F(Feed2CacheTest, Atom)
{
    CXmlDoc doc;
    std::wstring text;
    ASSERT_NO_FATAL_FAILURE(TransformFile(FixturePath(L"atom.xml"), doc, text));
    EXPECT_EQ(text.find(L"xmlns"), std::wstring::npos) << ts::Utf8(text);
    // The title's escapes are the UTF-8 bytes of U+263E, U+591C and U+7A7A, which shows that text
    // outside ASCII survives both the transform and the second load.
    CheckAll(doc, {
                      {L"/cachedata/title", "Night Sky \xE2\x98\xBE \xE5\xA4\x9C\xE7\xA9\xBA"},
                      {L"/cachedata/description", "What to look for"},
                      {L"/cachedata/date", "2010-07-01T12:00:00Z"},
                      {L"/cachedata/item[1]/title", "Meteor shower"},
                      {L"/cachedata/item[1]/link", "http://example.test/sky/meteors"},
                      {L"/cachedata/item[1]/date", "2010-07-01T00:29:59Z"},
                      {L"/cachedata/item[1]/description", "Look east"},
                      {L"/cachedata/item[1]/podcast/@url", "http://example.test/sky/meteors.ogg"},
                      {L"/cachedata/item[1]/podcast/@type", "audio/ogg"},
                      {L"/cachedata/item[1]/podcast/@length", "2048"},
                      {L"/cachedata/item[2]/link", "http://example.test/sky/moon"},
                      {L"/cachedata/item[2]/date", "2010-07-01T06:00:00Z"},
                      {L"/cachedata/item[2]/description", "<p>Bright</p>"},
                      {L"/cachedata/item[2]/podcast", "<none>"},
                      {L"/cachedata/item[3]/link", "http://example.test/sky/planets"},
                      {L"/cachedata/item[3]/date", "2010-06-15T20:00:00Z"},
                      {L"/cachedata/item[4]", "<none>"},
                  });
}

TEST_F(Feed2CacheTest, ADocumentThatIsNoFeedGivesNothing)
{
    CXmlDoc doc;
    ASSERT_EQ(doc.Create(kXmlFromOutside), S_OK);
    ASSERT_EQ(doc.LoadFile(FixturePath(L"notafeed.xml")), S_OK);
    // Empty text and not "<failed>": the transform itself succeeds and simply has nothing to
    // write.
    EXPECT_EQ(Transform(doc), L"");
    // An rss root alone is not enough; without a channel there is no cachedata element at all,
    // even though a title is there.
    ASSERT_EQ(doc.LoadXml(L"<rss version=\"2.0\"><title>no channel</title></rss>"), S_OK);
    EXPECT_EQ(Transform(doc), L"");
}

// The results share one fixed-width form in one zone, so comparing them as strings compares the
// times. For example, 08:15 at +0900 on 3 January becomes 23:15 on 2 January and sorts before
// 03:00 on the 3rd.
TEST_F(Feed2CacheTest, DatesAreWrittenInUtcSoThatTheirTextSorts)
{
    // The zone can carry a date over a month or a year: 23:30 at -0100 on 29 February 2024 is
    // 00:30 on 1 March, and 23:30 PST on 31 December 99 is 07:30 on 1 January 2000. A day past the
    // end of a shorter month rolls over too, so 31 June gives 1 July.
    struct Case {
        // A zone name that is not known (XYZ) counts as UTC, but a numeric offset out of range
        // (+2400, +0960) makes the whole date unreadable. Fractions of a second are cut and not
        // rounded: 05.999 stays 05.
        const char* date;
        // Limits seen in the cases: day 32, day 00, hour 24, minute 60 and month 13 give an empty
        // date, while second 60 is kept as written.
        const char* utc; // "": an empty date element
    } cases[] = {
        {"Mon, 02 Jan 2006 15:04:05 GMT", "2006-01-02T15:04:05Z"},
        {"02 Jan 2006 15:04:05 +0000", "2006-01-02T15:04:05Z"},
        {"Tue, 03 Jan 2006 08:15:00 +0900", "2006-01-02T23:15:00Z"},
        {"Mon, 2 JAN 06 22:00 EST", "2006-01-03T03:00:00Z"},
        {"Thu, 29 Feb 2024 23:30:00 -0100", "2024-03-01T00:30:00Z"},
        {"Tue, 28 Feb 2023 23:30:00 -0100", "2023-03-01T00:30:00Z"},
        {"31 Dec 99 23:30 PST", "2000-01-01T07:30:00Z"},
        {"Sat, 01 Jan 2000 00:10:00 +0030", "1999-12-31T23:40:00Z"},
        {"Mon, 02 Jan 2006 15:04:05 JST", "2006-01-02T06:04:05Z"},
        {"Mon, 02 Jan 2006 15:04:05 +09:00", "2006-01-02T06:04:05Z"},
        {"Mon, 02 Jan 2006 15:04:05 XYZ", "2006-01-02T15:04:05Z"},
        {"Mon, 02 Jul 2007 12:00:00 CEST", "2007-07-02T10:00:00Z"},
        {"Mon, 02 Jul 2007 12:00:00 BST", "2007-07-02T11:00:00Z"},
        {"Mon, 02 Jul 2007 12:00:00 AEST", "2007-07-02T02:00:00Z"},
        {"Mon, 02 Jul 2007 12:00:00 NST", "2007-07-02T15:30:00Z"},
        {"Mon, 02 Jul 2007 12:00:00 gmt", "2007-07-02T12:00:00Z"},
        {"Mon, 02 Jul 2007 12:00:00 -0800 (PST)", "2007-07-02T20:00:00Z"},
        {"2007", "2007-01-01T00:00:00Z"},
        {"2007-07", "2007-07-01T00:00:00Z"},
        {"02 Jan 2006", "2006-01-02T00:00:00Z"},
        {"2006-01-02T15:04:05Z", "2006-01-02T15:04:05Z"},
        {"2006-01-02T15:04:05.999+09:00", "2006-01-02T06:04:05Z"},
        {"2006-01-02T00:30-01:00", "2006-01-02T01:30:00Z"},
        {"2006-01-02T15:04:05+0530", "2006-01-02T09:34:05Z"},
        {"2006-01-02 15:04:05", "2006-01-02T15:04:05Z"},
        {"  2006-01-02  ", "2006-01-02T00:00:00Z"},
        {"", ""},
        {"sometime soon", ""},
        {"32 Jan 2006 10:00 GMT", ""},
        {"02 Foo 2006 10:00 GMT", ""},
        {"02 Jan 2006 24:00 GMT", ""},
        {"02 Jan 2006 10:60 GMT", ""},
        {"02 Jan 206 10:00 GMT", ""},
        {"2006-13-02T10:00:00Z", ""},
        {"2006-01-02T10:00:00junk", ""},
        {"2006-01-02junk", ""},
        {"2006-01-02T1000Z", ""},
        {"2006-01-02T10:00:00+9", ""},
        // The usual forms, read at once while the zone keeps the date inside its month, and at their edges.
        {"Sat, 28 Feb 2026 23:30:00 -0100", "2026-03-01T00:30:00Z"},
        {"Fri, 27 Feb 2026 23:30:00 -0100", "2026-02-28T00:30:00Z"},
        {"Sun, 01 Mar 2026 00:30:00 +0100", "2026-02-28T23:30:00Z"},
        {"Mon, 02 Mar 2026 00:30:00 +0100", "2026-03-01T23:30:00Z"},
        {"Thu, 01 Jan 2026 00:00:00 +2359", "2025-12-31T00:01:00Z"},
        {"Wed, 15 Jul 2026 12:00:00 +2400", ""},
        {"Wed, 15 Jul 2026 12:00:00 +0960", ""},
        {"Wed, 15 Jul 2026 12:00:00 UTC", "2026-07-15T12:00:00Z"},
        {"Wed, 15 Jul 2026 12:00:60 GMT", "2026-07-15T12:00:60Z"},
        {"Wed, 15 Jul 0999 12:00:00 GMT", ""},
        {"Wed, 00 Jul 2026 23:30:00 -0100", ""},
        {"a,b, 15 Jul 2026 12:00:00 GMT", ""},
        {"2026-07-15T23:30:00-01:00", "2026-07-16T00:30:00Z"},
        {"2026-07-01T00:30:00+01:00", "2026-06-30T23:30:00Z"},
        {"2026-07-15T12:00:00+24:00", ""},
        {"2026-07-32T12:00:00Z", ""},
        // A zone of no offset: the fields copied as they stand up to the month's last day, a day past it and
        // 29 February through the calendar; month names in other spellings through the general reading.
        {"Fri, 31 Jan 2025 10:00:00 GMT", "2025-01-31T10:00:00Z"},
        {"Sun, 30 Nov 2025 12:00:00 Z", "2025-11-30T12:00:00Z"},
        {"Wed, 31 Dec 2025 23:59:59 -0000", "2025-12-31T23:59:59Z"},
        {"30 Jun 2025 08:00:00 UTC", "2025-06-30T08:00:00Z"},
        {"Wed, 31 Jun 2025 08:00:00 GMT", "2025-07-01T08:00:00Z"},
        {"Thu, 31 Apr 2025 10:00:00 +0000", "2025-05-01T10:00:00Z"},
        {"Thu, 29 Feb 2024 12:00:00 UT", "2024-02-29T12:00:00Z"},
        {"Sat, 29 Feb 2025 12:00:00 GMT", "2025-03-01T12:00:00Z"},
        {"Mon, 02 jan 2006 15:04:05 GMT", "2006-01-02T15:04:05Z"},
        {"Tue, 30 Sep 2025 23:30:00 -0100", "2025-10-01T00:30:00Z"},
    };
    for (const auto& c : cases) {
        CXmlDoc doc;
        // The date is pasted in without escaping, so a case must not contain markup characters.
        ASSERT_EQ(doc.LoadXml(ts::Wide(std::string("<rss version=\"2.0\"><channel><title>t</title><item><title>i"
                                                   "</title><link>l</link><pubDate>") +
                                       c.date + "</pubDate></item></channel></rss>")),
                  S_OK);
        std::wstring text = Transform(doc);
        CXmlDoc cache;
        ASSERT_EQ(cache.LoadXml(text), S_OK) << ts::Utf8(text);
        // An unreadable date must still leave a date element, since a missing one would not
        // compare equal to the empty string.
        EXPECT_EQ(SelectText(cache.Get(), L"/cachedata/item/date"), c.utc) << c.date;
        // A date that cannot be read costs the item only its date; the item and its title stay.
        EXPECT_EQ(SelectText(cache.Get(), L"/cachedata/item/title"), "i") << c.date;
    }
}

// The channel's date from the places feeds put it, in order.
TEST_F(Feed2CacheTest, ChannelDatesComeFromEveryCommonElement)
{
    // Precedence goes by element and not by position: dc:date wins although it stands after
    // dcterms:created, and dcterms:created wins although it stands after dcterms:modified.
    struct Case {
        const char* dates;
        const char* utc;
    } cases[] = {
        {"<dcterms:issued>2012-05-01T10:00:00Z</dcterms:issued>", "2012-05-01T10:00:00Z"},
        {"<dcterms:created>2012-05-02T10:00:00Z</dcterms:created>", "2012-05-02T10:00:00Z"},
        {"<dcterms:modified>2012-05-04T10:00:00Z</dcterms:modified>"
         "<dcterms:created>2012-05-02T10:00:00Z</dcterms:created>",
         "2012-05-02T10:00:00Z"},
        {"<dcterms:created>2012-05-02T10:00:00Z</dcterms:created><dc:date>2012-05-03T10:00:00Z</dc:date>",
         "2012-05-03T10:00:00Z"},
    };
    for (const auto& c : cases) {
        CXmlDoc doc;
        // The prefixes used in the cases are declared here on the root. The only item has no date,
        // so the channel's date can come from nothing but the elements under test.
        ASSERT_EQ(
            doc.LoadXml(ts::Wide(std::string("<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                                             "xmlns:dcterms=\"http://purl.org/dc/terms/\"><channel><title>t</title>") +
                                 c.dates + "<item><title>i</title></item></channel></rss>")),
            S_OK);
        CXmlDoc cache;
        ASSERT_EQ(cache.LoadXml(Transform(doc)), S_OK) << c.dates;
        EXPECT_EQ(SelectText(cache.Get(), L"/cachedata/date"), c.utc) << c.dates;
    }
}

TEST_F(Feed2CacheTest, TransformedFeedLoadsAsACache)
{
    feedtest::UserData user;
    CXmlDoc doc;
    std::wstring text;
    ASSERT_NO_FATAL_FAILURE(TransformFile(FixturePath(L"atom.xml"), doc, text));
    // The transformed document is saved to disk because CFeedCache takes file names, both for a
    // cache and for a fetched feed.
    const std::wstring file = user.Cache() + L"\\rssfeed.tmp";
    ASSERT_EQ(doc.Save(file), S_OK);

    CFeedCache cache(file, 50);
    ASSERT_TRUE(cache.HasContent());
    std::wstring title;
    cache.GetTitle(title);
    // The same title as in the Atom test, now as UTF-16 and after a trip through a saved file.
    EXPECT_EQ(title, L"Night Sky \u263E \u591C\u7A7A");
    EXPECT_EQ(cache.GetDate(), L"2010-07-01T12:00:00Z");
    std::vector<std::string> order;
    for (size_t i = 0; i < cache.GetItemCount(); ++i) {
        order.push_back(ts::Utf8(cache.GetItem(i).Title()) + " " + ts::Utf8(cache.GetItem(i).Url()));
    }
    // Newest first: Full moon at 06:00, Meteor shower at 00:29:59 the same day, Planets in June,
    // although the document has Meteor shower first. Url() is the enclosure's address and not the
    // link, so items without an enclosure end in the bare space added above.
    EXPECT_EQ(feedtest::Join(order), "Full moon  | Meteor shower http://example.test/sky/meteors.ogg | Planets ");

    // Merged as a channel's first refresh, with the enclosure handed to the podcast list.
    feedtest::FakePodcasts podcasts;
    std::wstring name;
    std::wstring description;
    int count = 0;
    // The name is empty, so the channel counts as new and Update fills in the first free cache
    // name.
    ASSERT_TRUE(CFeedCache::Update(name, 50, podcasts, true, count, title, description, file));
    EXPECT_EQ(name, L"RSS/Cache/1.xml");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(description, L"What to look for");
    // Only one of the three items has an enclosure, so there is one call; its last figure is the
    // autoDownload flag passed above.
    EXPECT_EQ(feedtest::Join(podcasts.calls), "set http://example.test/sky/meteors.ogg 1");
}
