/*
 * Checks how a cached feed is read from its XML file, put in order, compared and merged with a
 * newly fetched one, and how the result is saved. Headline records are turned into cache documents
 * as plain text, written to a data folder made for the test, and given to CFeedCache by file name.
 * Both the old cache and the fetched feed must be on disk before Update runs. The outcome is then
 * read from the cache file itself, from the name, count and texts handed back, and from the calls
 * recorded by a fake podcast list.
 */
#include "modules/feeds/FeedCache.h"

#include "FeedsTestSupport.h"

#include <iostream>

using feedtest::FakePodcasts;
using feedtest::Join;

namespace {

// The fields go into the XML as they are, without escaping, so they must not hold markup
// characters.
struct Headline {
    const char* title;
    const char* link;
    const char* date; // null: no date element
    const char* url;  // null: no enclosure
};

std::string Item(const Headline& h)
{
    std::string xml = std::string("<item><title>") + h.title + "</title><link>" + h.link + "</link>";
    // Null leaves the element out altogether. The difference matters to the load, where one item
    // without a date keeps the whole list in document order.
    if (h.date) {
        xml += std::string("<date>") + h.date + "</date>";
    }
    if (h.url) {
        xml += std::string("<podcast url=\"") + h.url + "\" type=\"audio/mpeg\"/>";
    }
    return xml + "</item>";
}

// Builds a whole cache document. An empty date still gives a date element, just without text, and
// the description follows from the title so that a test can tell which document it came from.
std::string Cache(const char* date, const std::vector<Headline>& items, const char* title = "Channel")
{
    std::string xml = std::string("<cachedata><title>") + title + "</title><description>About " + title +
                      "</description><date>" + date + "</date>";
    for (const auto& h : items) {
        xml += Item(h);
    }
    return xml + "</cachedata>\n";
}

// Twelve dated headlines F1..F12, newest first.
std::vector<Headline> TwelveHeadlines()
{
    static const char* titles[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    static const char* dates[] = {"2006-01-12", "2006-01-11", "2006-01-10", "2006-01-09", "2006-01-08", "2006-01-07",
                                  "2006-01-06", "2006-01-05", "2006-01-04", "2006-01-03", "2006-01-02", "2006-01-01"};
    std::vector<Headline> items;
    for (int i = 0; i < 12; ++i) {
        // The title doubles as the link and there is no enclosure, so these headlines never cause
        // a call to the podcast list themselves.
        items.push_back({titles[i], titles[i], dates[i], nullptr});
    }
    return items;
}

class FeedCacheTest : public testing::Test {
protected:
    // Writes the old cache (when given) as RSS/Cache/1.xml and the fetched feed, then runs the update.
    bool RunUpdate(const std::string& old, const std::string& feed, int maxitem, bool autoDownload, std::wstring& cache,
                   int& count)
    {
        // An empty name tells Update that the channel has no cache file yet, so it stays empty
        // unless an old cache is written below.
        cache.clear();
        if (!old.empty()) {
            // EXPECT and not ASSERT, because the ASSERT macros cannot be used in a function that
            // returns a value.
            EXPECT_TRUE(ts::WriteFileBytes(m_user.File("RSS/Cache/1.xml"), old));
            cache = L"RSS/Cache/1.xml";
        }
        const std::wstring feedFile = m_user.Cache() + L"\\rssfeed.tmp";
        EXPECT_TRUE(ts::WriteFileBytes(feedFile, feed));
        std::wstring title;
        std::wstring description;
        // The title and description end here; a test that wants them has to call Update itself.
        bool written =
            CFeedCache::Update(cache, maxitem, m_podcasts, autoDownload, count, title, description, feedFile);
        ::DeleteFileW(feedFile.c_str());
        return written;
    }

    // First of the members, so COM is up before the others are made and goes down after them.
    fw::ScopedCoInit m_com;
    feedtest::UserData m_user;
    FakePodcasts m_podcasts;
};

} // namespace

TEST_F(FeedCacheTest, MergeRules)
{
    // The headlines are a day apart, with N the newest and D the oldest, so N, A, B, C, D is
    // newest first. Each has its own link and enclosure, which lets a call to the podcast list be
    // traced to one headline.
    const Headline a{"A", "l/a", "2006-01-05", "u/a"};
    const Headline b{"B", "l/b", "2006-01-04", "u/b"};
    const Headline c{"C", "l/c", "2006-01-03", "u/c"};
    const Headline d{"D", "l/d", "2006-01-02", "u/d"};
    const Headline n{"N", "l/n", "2006-01-06", "u/n"};
    std::vector<Headline> twelve = TwelveHeadlines();

    // Traced for B, C, D merged with a feed of A, B at maxitem 3: A is new and goes first (set u/a
    // 1), B is known but not downloaded (start u/b), C has left the feed but still fits and is on
    // disk (no call), and D is the fourth and is dropped (remove u/d).
    struct Case {
        const char* name;
        std::string old; // empty: the channel has no cache file yet
        std::string feed;
        // Counts new and old headlines together. With twelve in the feed and a limit of 10, F11
        // and F12 are cut and neither old headline finds room.
        int maxitem;
        bool autoDownload;
        std::set<std::string> files; // enclosures already downloaded
        // False covers both a feed with nothing to merge and one that cannot be used; in either
        // case the old file stays as it was.
        bool written;
        std::vector<std::string> titles; // of the cache file afterwards, in document order
        // "set" comes with a new or changed headline and ends in the autoDownload flag, "start"
        // with a known enclosure whose file is not there, and "remove" with a headline pushed out
        // of the cache.
        std::vector<std::string> calls;  // to the podcast list
    } cases[] = {
        {"an unchanged date writes nothing, even with other items",
         Cache("D1", {a}),
         Cache("D1", {n}),
         50,
         false,
         {},
         false,
         {"A"},
         {}},
        {"an unchanged date restarts the missing downloads of the cached items",
         Cache("D1", {a, b}),
         Cache("D1", {n}),
         50,
         true,
         {"u/b"},
         false,
         {"A", "B"},
         {"start u/a"}},
        {"a feed without a date is merged",
         Cache("D1", {a}),
         Cache("", {n, a}),
         50,
         false,
         {},
         true,
         {"N", "A"},
         {"set u/n 0"}},
        {"an empty feed with the same date keeps the cache",
         Cache("D1", {a, b}),
         Cache("D1", {}),
         50,
         false,
         {},
         false,
         {"A", "B"},
         {}},
        {"an empty feed with a new date keeps the old items",
         Cache("D1", {a, b}),
         Cache("D2", {}),
         50,
         false,
         {},
         true,
         {"A", "B"},
         {}},
        {"a new title replaces the headline and drops the enclosure's file",
         Cache("D1", {a, b}),
         Cache("D2", {{"A2", "l/a", "2006-01-05", "u/a"}, b}),
         50,
         false,
         {},
         true,
         {"A2", "B"},
         {"set u/a 0"}},
        {"headlines that only left the feed are no change",
         Cache("D1", {a, b, c}),
         Cache("D2", {a, b}),
         50,
         false,
         {},
         false,
         {"A", "B", "C"},
         {}},
        {"a longer feed is cut to maxitem and old headlines beyond it lose their enclosures",
         Cache("D1", {c, d}),
         Cache("D2", twelve),
         10,
         false,
         {},
         true,
         {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"},
         {"remove u/c", "remove u/d"}},
        {"new headlines first, then those that left, within maxitem",
         Cache("D1", {b, c, d}),
         Cache("D2", {a, b}),
         3,
         true,
         {"u/c"},
         true,
         {"A", "B", "C"},
         {"set u/a 1", "start u/b", "remove u/d"}},
        {"a first feed makes the cache file",
         "",
         Cache("D1", {a, b}),
         50,
         true,
         {},
         true,
         {"A", "B"},
         {"set u/a 1", "set u/b 1"}},
        {"a fetched file that does not load keeps the cache",
         Cache("D1", {a}),
         "not a document",
         50,
         false,
         {},
         false,
         {"A"},
         {}},
        {"a fetched document that is no cache document keeps the cache",
         Cache("D1", {a}),
         "<rss version=\"2.0\"/>",
         50,
         false,
         {},
         false,
         {"A"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty call list; otherwise the calls of the case before would
        // be compared too.
        m_podcasts = FakePodcasts();
        m_podcasts.files = c.files;
        ::DeleteFileW(m_user.File("RSS/Cache/1.xml").c_str());
        std::wstring cache;
        // A value no merge can give, so the check below also shows that Update sets the count when
        // it writes nothing.
        int count = -1;
        bool written = RunUpdate(c.old, c.feed, c.maxitem, c.autoDownload, cache, count);
        EXPECT_EQ(written, c.written);
        // Holds for the first feed as well: the file of the case before is deleted above, so 1 is
        // free again.
        EXPECT_EQ(cache, L"RSS/Cache/1.xml");
        const std::wstring file = m_user.File("RSS/Cache/1.xml");
        EXPECT_EQ(Join(feedtest::FileTexts(file, L"/cachedata/item/title")), Join(c.titles));
        // The count is that of the cache afterwards and not of the feed: with A, B, C cached and
        // only A, B fetched it is 3.
        EXPECT_EQ(count, static_cast<int>(c.titles.size()));
        EXPECT_EQ(Join(m_podcasts.calls), Join(c.calls));
        if (!c.written) {
            // Compares bytes, since a file saved again with the same items would pass the title
            // check above.
            EXPECT_EQ(ts::ReadFileOr(file), c.old);
        }
    }
}

TEST_F(FeedCacheTest, WrittenUpdateHandsBackTheFeedsTexts)
{
    std::wstring cache;
    int count = 0;
    // The first merge leaves B and A in the file, and its name in cache is what the second merge
    // starts from.
    ASSERT_TRUE(RunUpdate(Cache("D1", {{"A", "l/a", "2006-01-01", nullptr}}, "Old name"),
                          Cache("D2", {{"B", "l/b", "2006-01-02", nullptr}}, "New name"), 50, false, cache, count));
    const std::wstring feedFile = m_user.Cache() + L"\\rssfeed.tmp";
    ASSERT_TRUE(ts::WriteFileBytes(feedFile, Cache("D3", {{"C", "l/c", "2006-01-03", nullptr}}, "Newer name")));
    std::wstring title;
    std::wstring description;
    // Calls Update directly, as RunUpdate would write an old cache over the merged one and keep
    // the title and description to itself.
    ASSERT_TRUE(CFeedCache::Update(cache, 50, m_podcasts, false, count, title, description, feedFile));
    ::DeleteFileW(feedFile.c_str());
    EXPECT_EQ(cache, L"RSS/Cache/1.xml");
    EXPECT_EQ(title, L"Newer name");
    EXPECT_EQ(description, L"About Newer name");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Join(feedtest::FileTexts(m_user.File("RSS/Cache/1.xml"), L"/cachedata/item/title")), "C | B | A");

    // Saved with line feeds only, and nothing of the save left beside it.
    EXPECT_EQ(ts::ReadFileOr(m_user.File("RSS/Cache/1.xml")).find('\r'), std::string::npos);
    WIN32_FIND_DATAW entry;
    // The pattern would match the fetched file as well, so that file has to be deleted before this
    // search.
    fw::UniqueFind left(::FindFirstFileW((m_user.Cache() + L"\\rss*.tmp").c_str(), &entry));
    EXPECT_FALSE(left) << ts::Utf8(entry.cFileName);
}

TEST_F(FeedCacheTest, LoadOrdersDatedItemsNewestFirst)
{
    // In the first case b and d share the greatest date and keep their document order, then come a
    // and c. In the second, c would be first by date, but b has none and so nothing is moved.
    struct Case {
        const char* name;
        std::vector<Headline> items;
        std::vector<std::string> order;
    } cases[] = {
        {"dated items: greatest date first, equal dates in document order",
         {{"a", "a", "2006-01-03", nullptr},
          {"b", "b", "2006-01-10", nullptr},
          {"c", "c", "2005-12-31", nullptr},
          {"d", "d", "2006-01-10", nullptr}},
         {"b", "d", "a", "c"}},
        {"one item without a date: document order",
         {{"a", "a", "2006-01-03", nullptr}, {"b", "b", nullptr, nullptr}, {"c", "c", "2006-01-10", nullptr}},
         {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring file = m_user.File("RSS/Cache/order.xml");
        ASSERT_TRUE(ts::WriteFileBytes(file, Cache("D", c.items)));
        CFeedCache cache(file, 1); // the limit applies only to a merge
        std::vector<std::string> order;
        for (size_t i = 0; i < cache.GetItemCount(); ++i) {
            order.push_back(ts::Utf8(cache.GetItem(i).Title()));
        }
        EXPECT_EQ(Join(order), Join(c.order));
        EXPECT_EQ(cache.GetDate(), L"D");
    }
    // A file that does not exist is no error: the cache is just empty.
    CFeedCache missing(m_user.File("RSS/Cache/none.xml"), 50);
    EXPECT_EQ(missing.GetItemCount(), 0u);
    EXPECT_FALSE(missing.HasContent());
}

TEST_F(FeedCacheTest, CompareLooksAtLinkDateAndEnclosureThenTitle)
{
    const std::wstring file = m_user.File("RSS/Cache/compare.xml");
    // One headline has no date, so the load keeps document order and the indexes below match this
    // list.
    ASSERT_TRUE(ts::WriteFileBytes(file, Cache("D", {{"T", "l", "1", "u"},
                                                     {"T2", "l", "1", "u"},
                                                     {"T", "l2", "1", "u"},
                                                     {"T", "l", nullptr, "u"},
                                                     {"T", "l", "1", "u2"},
                                                     {"T", "l", "1", nullptr}})));
    CFeedCache cache(file, 50);
    ASSERT_EQ(cache.GetItemCount(), 6u);
    // 0 is the same headline, 1 the same link, date and enclosure under another title, and -1 a
    // different headline. The 1 is what lets a merge replace a headline whose title was edited
    // instead of adding a second one.
    const int expected[] = {0, 1, -1, -1, -1, -1};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(cache.GetItem(0).Compare(cache.GetItem(i)), expected[i]) << i;
    }
}

TEST_F(FeedCacheTest, NewChannelGetsTheLowestFreeName)
{
    struct Case {
        // The name after 9 is a, and a gap is filled before the end is extended: with 1 and 3
        // taken the next is 2.
        std::vector<const char*> taken;
        const wchar_t* given;
        const wchar_t* expected;
    } cases[] = {
        {{}, L"", L"RSS/Cache/1.xml"},
        {{"1"}, L"", L"RSS/Cache/2.xml"},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, L"", L"RSS/Cache/a.xml"},
        {{"1", "3"}, L"", L"RSS/Cache/2.xml"},
        // A name whose file is gone is replaced.
        {{"1"}, L"RSS/Cache/7.xml", L"RSS/Cache/2.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ts::Utf8(c.expected));
        // A data folder of its own for each case, so that names taken in one do not count in the
        // next.
        feedtest::UserData user;
        for (const char* n : c.taken) {
            // The content is not XML: a name is taken because its file exists, whatever is in it.
            ASSERT_TRUE(ts::WriteFileBytes(user.File(std::string("RSS/Cache/") + n + ".xml"), "x"));
        }
        const std::wstring feedFile = user.Cache() + L"\\rssfeed.tmp";
        ASSERT_TRUE(ts::WriteFileBytes(feedFile, Cache("D", {{"A", "l/a", "1", nullptr}})));
        std::wstring cache = c.given;
        std::wstring title;
        std::wstring description;
        int count = 0;
        EXPECT_TRUE(CFeedCache::Update(cache, 50, m_podcasts, false, count, title, description, feedFile));
        EXPECT_EQ(cache, c.expected);
        EXPECT_EQ(Join(feedtest::FileTexts(user.File(ts::Utf8(cache)), L"/cachedata/item/title")), "A");
        // The files that held the other names must come through unchanged, as they belong to other
        // channels.
        for (const char* n : c.taken) {
            EXPECT_EQ(ts::ReadFileOr(user.File(std::string("RSS/Cache/") + n + ".xml")), "x") << n;
        }
    }
}

TEST_F(FeedCacheTest, CacheNamesStayInTheCacheFolder)
{
    const std::wstring cacheFolder = m_user.Cache();
    // The path is resolved before it is judged, so sub/.. inside the folder is accepted while a
    // name that climbs out is refused. Case and the kind of slash do not matter, the folder itself
    // is no cache file, RSS/CacheX must not pass for RSS/Cache, and a colon that would name a
    // stream is refused.
    struct Case {
        const wchar_t* name;
        std::wstring path; // empty: refused
    } cases[] = {
        {L"RSS/Cache/1a.xml", cacheFolder + L"\\1a.xml"},
        {L"RSS\\Cache\\1a.xml", cacheFolder + L"\\1a.xml"},
        {L"rss/cache/sub/../2.xml", m_user.Data() + L"\\rss\\cache\\2.xml"},
        {L"", L""},
        {L"RSS/Cache", L""},
        {L"RSS/Cache/", L""},
        {L"RSS/CacheX/1.xml", L""},
        {L"RSS/1.xml", L""},
        {L"Photo/data.xml", L""},
        {L"RSS/Cache/../../Photo/data.xml", L""},
        {L"../Modules/RSS/Cache/../../data.xml", L""},
        {L"C:\\windows\\win.ini", L""},
        {L"RSS/Cache/1.xml:secret", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetCacheFilePath(c.name), c.path) << ts::Utf8(c.name);
    }

    // A name from the movie that leads elsewhere leaves that file alone and gets a cache file of its own.
    const std::wstring photo = m_user.File("Photo/data.xml");
    ASSERT_TRUE(ts::MakeDirs(m_user.Data() + L"\\Photo"));
    ASSERT_TRUE(ts::WriteFileBytes(photo, "<conf_data/>"));
    const std::wstring feedFile = m_user.Cache() + L"\\rssfeed.tmp";
    ASSERT_TRUE(ts::WriteFileBytes(feedFile, Cache("D", {{"A", "l/a", "1", nullptr}})));
    // Both names lead to the same photo file; the second begins like a proper cache name and only
    // its later steps leave the folder. The cache file is deleted after each round so that 1 is
    // the lowest free name again.
    for (const wchar_t* name : {L"Photo/data.xml", L"RSS/Cache/../../Photo/data.xml"}) {
        std::wstring cache = name;
        std::wstring title;
        std::wstring description;
        int count = 0;
        EXPECT_TRUE(CFeedCache::Update(cache, 50, m_podcasts, false, count, title, description, feedFile));
        EXPECT_EQ(cache, L"RSS/Cache/1.xml");
        EXPECT_EQ(ts::ReadFileOr(photo), "<conf_data/>");
        ::DeleteFileW(m_user.File("RSS/Cache/1.xml").c_str());
    }
}

TEST_F(FeedCacheTest, ASaveThatCannotReplaceTheFileKeepsTheOldCache)
{
    // A and B have the same date, so their order in the result can only come from the document.
    const std::string old = Cache("D1", {{"A", "l/a", "2006-01-01", nullptr}, {"B", "l/b", "2006-01-01", nullptr}});
    const std::wstring file = m_user.File("RSS/Cache/1.xml");
    ASSERT_TRUE(ts::WriteFileBytes(file, old));
    // A reader that lets others delete the file but not write it: the new content cannot be written into it.
    fw::UniqueHandle reader(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    const std::wstring feedFile = m_user.Cache() + L"\\rssfeed.tmp";
    ASSERT_TRUE(ts::WriteFileBytes(feedFile, Cache("D2", {{"N", "l/n", "2006-01-02", nullptr}})));
    std::wstring cache = L"RSS/Cache/1.xml";
    std::wstring title;
    std::wstring description;
    int count = 0;
    bool written = CFeedCache::Update(cache, 50, m_podcasts, false, count, title, description, feedFile);
    // The handle is closed before the checks, so that its share mode cannot get in the way of
    // reading the file.
    reader.reset();

    // Whatever the file system allows, the channel never ends up without its file.
    EXPECT_EQ(cache, L"RSS/Cache/1.xml");
    // Both outcomes are accepted, but each must be whole: either the merged list with its count of
    // 3, or the old bytes with the old count of 2.
    if (written) {
        EXPECT_EQ(Join(feedtest::FileTexts(file, L"/cachedata/item/title")), "N | A | B");
        EXPECT_EQ(count, 3);
    } else {
        EXPECT_EQ(ts::ReadFileOr(file), old);
        EXPECT_EQ(count, 2);
    }
    std::cout << "[ note ] a cache file held open was " << (written ? "replaced" : "kept") << "\n";
}

TEST_F(FeedCacheTest, RemovePodcastsForgetsEveryEnclosure)
{
    const std::wstring file = m_user.File("RSS/Cache/1.xml");
    ASSERT_TRUE(ts::WriteFileBytes(
        file, Cache("D", {{"A", "l/a", "2", "u/a"}, {"B", "l/b", "1", nullptr}, {"C", "l/c", "3", "u/c"}})));
    CFeedCache cache(file, 50);
    cache.RemovePodcasts(m_podcasts);
    // The calls follow the loaded order and not the document's: C is dated 3 and A is dated 2. B
    // has no enclosure and causes no call.
    EXPECT_EQ(Join(m_podcasts.calls), "remove u/c | remove u/a");
}
