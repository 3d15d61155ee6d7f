/*
 * Runs CleanupChannels and UpdateChannel on channel list files written to disk, then reads the
 * results back by XPath, by file existence or as whole bytes. Cleanup is checked for which
 * channels keep their cache attributes, which cache files go and which podcast removals reach the
 * fake; updating for which attributes of which outline change. Both calls work on the same
 * channels.opml under a lock, so the last test holds that lock and expects neither of them to
 * touch anything.
 */
#include "modules/feeds/ChannelList.h"
#include "base/NamedMutexGuard.h"

#include "FeedsTestSupport.h"
#include "tests/support/MutexHolder.h"

using feedtest::FakePodcasts;
using feedtest::Join;

namespace {

struct Channel {
    const char* xmlUrl;
    const char* cachePath; // null: no cache attributes
};

// Builds a list with the channels first and the garbage entries after them in the body. The
// strings go in unescaped, so callers pass text that is already valid XML. A null cachePath leaves
// out cacheSize as well; otherwise the size is 3, which a test can tell from a later update.
std::string Opml(const std::vector<Channel>& channels, const std::vector<const char*>& garbage = {})
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\"><head><title>Pellux Daytide RSS "
        "channels</title></head><body>";
    for (const auto& c : channels) {
        xml += std::string("<outline text=\"t\" type=\"rss\" xmlUrl=\"") + c.xmlUrl +
               "\" htmlUrl=\"http://site.test/\" description=\"d\" title=\"t\"";
        if (c.cachePath) {
            xml += std::string(" cachePath=\"") + c.cachePath + "\" cacheSize=\"3\"";
        }
        xml += "/>";
    }
    for (const char* g : garbage) {
        xml += std::string("<garbage>") + g + "</garbage>";
    }
    return xml + "</body></opml>\n";
}

// The members are built in this order and destroyed in reverse, so COM is initialised before the
// other two exist and outlasts them.
class ChannelListTest : public testing::Test {
protected:
    std::wstring ListFile() const { return m_user.Cache() + L"\\channels.opml"; }
    std::vector<std::string> Select(const std::wstring& xpath) const { return feedtest::FileTexts(ListFile(), xpath); }

    fw::ScopedCoInit m_com;
    feedtest::UserData m_user;
    FakePodcasts m_podcasts;
};

} // namespace

TEST_F(ChannelListTest, CleanupRules)
{
    struct Case {
        const char* name;
        std::vector<Channel> channels;
        std::vector<const char*> garbage;
        std::vector<const char*> files;     // present before, named relative to the data folder
        // Listed in the order of channels, because the check walks the channels; remaining follows
        // the order of files in the same way.
        std::vector<const char*> kept;      // channels that still have cachePath and cacheSize
        std::vector<const char*> remaining; // of the files
        // Exact removals expected of the fake, in order; an empty list means that no enclosure may
        // be forgotten.
        std::vector<std::string> calls;
    } cases[] = {
        {"cache paths differing only in case: the later channel keeps the file",
         {{"u1", "RSS/Cache/1.xml"}, {"u2", "rss/cache/1.XML"}},
         {},
         {"RSS/Cache/1.xml"},
         {"u2"},
         {"RSS/Cache/1.xml"},
         {}},
        {"three channels on one file: only the last keeps it",
         {{"u1", "RSS/Cache/1.xml"}, {"u2", "RSS/CACHE/1.xml"}, {"u3", "rss/Cache/1.xml"}},
         {},
         {"RSS/Cache/1.xml"},
         {"u3"},
         {"RSS/Cache/1.xml"},
         {}},
        {"a channel whose cache file is gone loses its cache attributes",
         {{"u1", "RSS/Cache/2.xml"}, {"u2", "RSS/Cache/1.xml"}, {"u3", nullptr}},
         {},
         {"RSS/Cache/1.xml"},
         {"u2"},
         {"RSS/Cache/1.xml"},
         {}},
        {"a cache path that leads out of the cache folder names no cache file",
         {{"u1", "Photo/data.xml"}, {"u2", "RSS/Cache/../../Photo/data.xml"}},
         {},
         {"Photo/data.xml"},
         {},
         {"Photo/data.xml"},
         {}},
        {"garbage: the cache file and its icon movie go, their enclosures are forgotten",
         {{"u1", "RSS/Cache/1.xml"}},
         {"RSS/Cache/3.xml"},
         {"RSS/Cache/1.xml", "RSS/Cache/3.xml", "RSS/Cache/3.swf"},
         {"u1"},
         {"RSS/Cache/1.xml"},
         {"remove e/RSS/Cache/3.xml"}},
        {"garbage whose files are already gone is still removed", {}, {"RSS/Cache/4.xml"}, {}, {}, {}, {}},
        {"garbage that leads out of the cache folder touches no file",
         {},
         {"Photo/data.xml", "RSS/Cache/../../Photo/data.xml", "RSS/Cache.old/x", "C:\\x.xml"},
         {"Photo/data.xml", "RSS/Cache.swf", "RSS/Cache.old/x"},
         {},
         {"Photo/data.xml", "RSS/Cache.swf", "RSS/Cache.old/x"},
         {}},
        {"garbage that names the module's other files touches none of them",
         {},
         {"RSS/Cache/pil.xml", "RSS/Cache/5.swf", "RSS/Cache/CON"},
         {"RSS/Cache/pil.xml", "RSS/Cache/5.swf"},
         {},
         {"RSS/Cache/pil.xml", "RSS/Cache/5.swf"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a UserData of its own instead of m_user, and the fake is replaced below,
        // so that its calls hold this case's removals alone.
        feedtest::UserData user;
        m_podcasts = FakePodcasts();
        for (const char* f : c.files) {
            const std::wstring path = user.File(f);
            // The parent folder is made first, since cases place files in different folders, such
            // as Photo and RSS/Cache.
            ts::MakeDirs(path.substr(0, path.rfind(L'\\')));
            // Every file, whatever its extension, holds one enclosure whose address is "e/" plus
            // the file's own name. A recorded call thus tells which cache file was read: "remove
            // e/RSS/Cache/3.xml" can come only from the content of 3.xml, which has to be read
            // before the file is deleted.
            ASSERT_TRUE(ts::WriteFileBytes(path, std::string("<cachedata><date>D</date><item><title>t</title><link>l"
                                                             "</link><podcast url=\"e/") +
                                                     f + "\" type=\"audio/mpeg\"/></item></cachedata>"));
        }
        const std::wstring list = user.Cache() + L"\\channels.opml";
        ASSERT_TRUE(ts::WriteFileBytes(list, Opml(c.channels, c.garbage)));

        CleanupChannels(user.Cache(), m_podcasts);

        std::vector<std::string> kept;
        for (const auto& ch : c.channels) {
            // The address is the key of the lookup, so it has to be unique within a case and free
            // of single quotes, which would end the XPath literal.
            const std::wstring outline = L"/opml/body/outline[@xmlUrl='" + ts::Wide(ch.xmlUrl) + L"']";
            auto paths = feedtest::FileTexts(list, outline + L"/@cachePath");
            auto sizes = feedtest::FileTexts(list, outline + L"/@cacheSize");
            // The two cache attributes must stay or go together; a channel with just one of them
            // fails here.
            EXPECT_EQ(paths.size(), sizes.size()) << ch.xmlUrl;
            if (!paths.empty()) {
                kept.push_back(ch.xmlUrl);
                // A kept path stays as it was spelled: u2 keeps rss/cache/1.XML although the file
                // was created as RSS/Cache/1.xml.
                EXPECT_EQ(paths[0], ch.cachePath);
            }
        }
        EXPECT_EQ(Join(kept), Join({c.kept.begin(), c.kept.end()}));
        // Garbage entries leave the list in every case, even those whose path was refused and
        // whose file stays.
        EXPECT_EQ(Join(feedtest::FileTexts(list, L"/opml/body/garbage")), "");
        // Cleanup may strip a channel's cache attributes but not drop the channel.
        EXPECT_EQ(feedtest::FileTexts(list, L"/opml/body/outline").size(), c.channels.size());
        std::vector<std::string> remaining;
        for (const char* f : c.files) {
            if (ts::Exists(user.File(f))) {
                remaining.push_back(f);
            }
        }
        EXPECT_EQ(Join(remaining), Join({c.remaining.begin(), c.remaining.end()}));
        EXPECT_EQ(Join(m_podcasts.calls), Join(c.calls));
    }
}

TEST_F(ChannelListTest, AListThatIsNotAChannelListIsLeftAlone)
{
    ASSERT_TRUE(ts::WriteFileBytes(m_user.File("RSS/Cache/1.xml"), "<cachedata/>"));
    // The first text is no XML at all; the second is well formed but has no body to hold channels.
    for (const char* content : {"not a document", "<opml version=\"1.0\"><head/></opml>"}) {
        SCOPED_TRACE(content);
        ASSERT_TRUE(ts::WriteFileBytes(ListFile(), content));
        CleanupChannels(m_user.Cache(), m_podcasts);
        EXPECT_FALSE(UpdateChannel(m_user.Cache(), L"u1", L"RSS/Cache/1.xml", L"1", L"T", L"D"));
        // Compared as whole text, so that even saving the same document in another layout would
        // fail.
        EXPECT_EQ(ts::ReadFileOr(ListFile()), content);
    }
    ::DeleteFileW(ListFile().c_str());
    // With the list deleted, neither call may create a new one.
    CleanupChannels(m_user.Cache(), m_podcasts);
    EXPECT_FALSE(UpdateChannel(m_user.Cache(), L"u1", L"RSS/Cache/1.xml", L"1", L"T", L"D"));
    EXPECT_FALSE(ts::Exists(ListFile()));
}

TEST_F(ChannelListTest, UpdateRecordsTheRefreshOnTheFirstMatchingChannel)
{
    // A link with both quotes and an ampersand, the user's own title on the second and third channels.
    const std::string link = "http://a.test/feed?x=1&amp;y='2'&amp;z=&quot;3&quot;";
    // The link as it reads once the XML is parsed, with the entities resolved. It holds both kinds
    // of quotes, and an XPath 1.0 literal has no escape for them, so it cannot be written as one
    // literal in a query.
    const std::wstring linkText = L"http://a.test/feed?x=1&y='2'&z=\"3\"";
    // The first two outlines share the link, so only the first may change. The four titles are
    // empty, "Mine", "User title" and missing.
    ASSERT_TRUE(ts::WriteFileBytes(
        ListFile(), "<opml version=\"1.0\"><head><title>x</title></head><body>"
                    "<outline text=\"old\" type=\"rss\" xmlUrl=\"" +
                        link +
                        "\" htmlUrl=\"h1\" title=\"\" description=\"old\"/>"
                        "<outline text=\"old\" type=\"rss\" xmlUrl=\"" +
                        link +
                        "\" htmlUrl=\"h2\" title=\"Mine\"/>"
                        "<outline text=\"old\" type=\"rss\" xmlUrl=\"http://b.test/\" title=\"User title\"/>"
                        "<outline type=\"rss\" xmlUrl=\"http://c.test/\"/>"
                        "</body></opml>"));

    // The cache paths are recorded without this test writing such files. An empty or missing title
    // takes the feed's title, while one with text is kept: the third outline gets the text "Feed
    // B" but stays "User title".
    EXPECT_TRUE(UpdateChannel(m_user.Cache(), linkText, L"RSS/Cache/1.xml", L"7", L"Feed A", L"About A"));
    EXPECT_TRUE(UpdateChannel(m_user.Cache(), L"http://b.test/", L"RSS/Cache/2.xml", L"0", L"Feed B", L"About B"));
    EXPECT_TRUE(UpdateChannel(m_user.Cache(), L"http://c.test/", L"RSS/Cache/3.xml", L"12", L"Feed C", L"About C"));

    struct Expect {
        const wchar_t* attribute;
        const char* values; // of the four outlines, "-" for a missing attribute
    } expects[] = {
        {L"cachePath", "RSS/Cache/1.xml | - | RSS/Cache/2.xml | RSS/Cache/3.xml"},
        {L"cacheSize", "7 | - | 0 | 12"},
        {L"text", "Feed A | old | Feed B | Feed C"},
        {L"title", "Feed A | Mine | User title | Feed C"},
        {L"description", "About A | - | About B | About C"},
        {L"htmlUrl", "h1 | h2 | - | -"},
        {L"type", "rss | rss | rss | rss"},
    };
    for (const auto& e : expects) {
        std::vector<std::string> values;
        // XPath positions start at 1.
        for (int i = 1; i <= 4; ++i) {
            auto v = Select(L"/opml/body/outline[" + std::to_wstring(i) + L"]/@" + e.attribute);
            values.push_back(v.empty() ? "-" : v[0]);
        }
        EXPECT_EQ(Join(values), e.values) << ts::Utf8(e.attribute);
    }

    // A link that no channel has (an exact comparison) saves nothing.
    const std::string before = ts::ReadFileOr(ListFile());
    // Differs from the third channel's link only in the case of one letter.
    EXPECT_FALSE(UpdateChannel(m_user.Cache(), L"http://B.test/", L"RSS/Cache/9.xml", L"1", L"X", L"Y"));
    EXPECT_FALSE(UpdateChannel(m_user.Cache(), L"", L"RSS/Cache/9.xml", L"1", L"X", L"Y"));
    EXPECT_EQ(ts::ReadFileOr(ListFile()), before);
}

TEST_F(ChannelListTest, GivesUpWhileTheOtherProgramHoldsTheLock)
{
    const std::string content = Opml({{"u1", "RSS/Cache/1.xml"}}, {"RSS/Cache/2.xml"});
    ASSERT_TRUE(ts::WriteFileBytes(ListFile(), content));
    ASSERT_TRUE(ts::WriteFileBytes(m_user.File("RSS/Cache/1.xml"), "<cachedata/>"));
    ASSERT_TRUE(ts::WriteFileBytes(m_user.File("RSS/Cache/2.xml"), "<cachedata/>"));

    {
        // The name has to be that of the lock which both functions take; with another name the
        // update below would succeed and the test fail.
        ts::MutexHolder holder(L"Local\\OrvelOPMLFile050805MO");
        ASSERT_TRUE(holder.Held());
        // Bounds the wait for the lock until the block ends, so that the two blocked calls give up
        // soon.
        testhooks::ScopedNamedMutexBound shortWait(200);
        EXPECT_FALSE(UpdateChannel(m_user.Cache(), L"u1", L"RSS/Cache/1.xml", L"5", L"T", L"D"));
        CleanupChannels(m_user.Cache(), m_podcasts);
        // The list still has its garbage entry and the size 3, and the garbage file is still on
        // disk.
        EXPECT_EQ(ts::ReadFileOr(ListFile()), content);
        EXPECT_TRUE(ts::Exists(m_user.File("RSS/Cache/2.xml")));
    }

    // The same calls now succeed with the holder gone, which shows that the lock alone stopped
    // them. The size 5 also survives the cleanup that follows, because 1.xml exists.
    EXPECT_TRUE(UpdateChannel(m_user.Cache(), L"u1", L"RSS/Cache/1.xml", L"5", L"T", L"D"));
    CleanupChannels(m_user.Cache(), m_podcasts);
    EXPECT_EQ(Join(Select(L"/opml/body/outline/@cacheSize")), "5");
    EXPECT_FALSE(ts::Exists(m_user.File("RSS/Cache/2.xml")));
}
