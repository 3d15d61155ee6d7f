// Library loading through the registered music-library service stand-in: tracks, groups, jackets and the
// bounded wait for a busy service.
#include "music/library/LibraryLoader.h"
#include "music/playlists/PlaylistDocuments.h"
#include "TextCount.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct Loaded {
    CTrackList tracks;
    CAlbumPlaylist albums;
    CAllShufflePlaylist all;
    CArtistPlaylist artists;
    CGenrePlaylist genres;
    // The result refers to this object's own playlists, which is why tests find the loaded groups
    // in them afterwards. The Loaded must outlive the call, and the order here is albums, all,
    // artists, genres.
    CLibraryPlaylists Lists() { return {albums, all, artists, genres}; }
};

class LibraryLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        m_file = m_dir / L"library.txt";
        m_log = m_dir / L"service.log";
        ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_FILE", m_file.c_str());
        ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_LOG", m_log.c_str());
        m_options = DefaultLibraryLoadOptions();
        // One millisecond between tries keeps the busy tests short.
        m_options.busyDelayMs = 1;
        // The set is looked up at each call, so a test can fill m_existing after SetUp and before
        // the load. No real jacket files are needed.
        m_options.fileExists = [this](const std::wstring& p) { return m_existing.count(p) != 0; };
        // A constant in place of chance makes the shuffled lists the same on each run.
        m_options.random = [] { return 0; };
    }
    void TearDown() override
    {
        ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_FILE", nullptr);
        ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_LOG", nullptr);
        ::CoUninitialize();
    }
    void Library(const std::string& text) { ASSERT_TRUE(ts::WriteFileBytes(m_file, text)); }
    // The added line break makes the match run to the end of a log line, so a longer line that
    // merely starts with the text is not counted.
    size_t LogCount(const std::string& line) { return mt::CountOf(ts::ReadFileOr(m_log), line + "\n"); }

    ts::TempDir m_dir;
    std::wstring m_file;
    std::wstring m_log;
    CLibraryLoadOptions m_options;
    std::set<std::wstring> m_existing;
};

// The row t2 and the row u2 name the same b.wav. Album al1 lists its members as 2, 1, 3, so a
// right result has to be sorted, and its third member is the .DSF row that gets no track.
const char kLibrary[] =
    "# two folders; b.wav is in both\n"
    "folder\tC:\\M1\n"
    "folder\tC:\\M2\n"
    "track\tC:\\M1\t-1=t1\t224=C:\\M1\\a.wav\t-3=A & B\t216=Alb\t214=Band\n"
    "track\tC:\\M1\t-1=t2\t224=C:\\M1\\b.wav\t-3=Bee\t216=Alb\t214=Band\t506=C:\\missing.jpg\t504=C:\\own.jpg\n"
    "track\tC:\\M1\t-1=t3\t224=C:\\M1\\c.DSF\t-3=Dsd\t216=Alb\t214=Band\n"
    "track\tC:\\M1\t-1=t4\t224=C:\\M1\\d.wav\t-3!\t216=Alb\t214=Band\n"
    "track\tC:\\M2\t-1=u2\t224=C:\\M1\\b.wav\t-3=Bee again\t216=Alb\t214=Band\n"
    "group\tC:\\M1\t101\t-1=al1\t-3=Alb <1>\t215=B\t214=Band\t504=C:\\art&co.jpg\n"
    "group\tC:\\M1\t101\t-1=al2\t-3=Ghost\t215=G\t214=Nobody\n"
    "group\tC:\\M1\t110\t-1=ar1\t-3=Band\n"
    "group\tC:\\M1\t111\t-1=ge1\t-3=Rock\n"
    "member\tal1\t199=t2\t-4=2\n"
    "member\tal1\t199=t1\t-4=1\n"
    "member\tal1\t199=t3\t-4=3\n"
    "member\tal2\t199=zz\t-4=1\n"
    "member\tar1\t199=t1\t-4=1\n"
    "member\tar1\t199=u2\t-4=2\n"
    "member\tge1\t199=t1\t-4=1\n";

} // namespace

TEST_F(LibraryLoaderTest, OneTrackPerFileAndGroupsOfKnownMembers)
{
    Library(kLibrary);
    // C:\missing.jpg is left out on purpose: b.wav names it first and must fall through to
    // C:\own.jpg.
    m_existing = {L"C:\\own.jpg", L"C:\\art&co.jpg"};
    Loaded l;
    ASSERT_TRUE(LoadLibraryService(l.tracks, l.Lists(), m_options));
    // The placeholder, a.wav and b.wav: the ".dsf" file and the row whose title cannot be read are left out,
    // and b.wav from the second folder is the same track.
    ASSERT_EQ(3, l.tracks.Size());
    EXPECT_EQ(L"C:\\M1\\a.wav", l.tracks.Path(1));
    EXPECT_EQ(L"C:\\M1\\b.wav", l.tracks.Path(2));
    // The row of a.wav has no jacket, so this one comes from its album al1.
    EXPECT_EQ(L" title=\"A &amp; B\" album=\"Alb\" artist=\"Band\" jacket=\"C:\\art&amp;co.jpg\"",
              l.tracks.GetXmlAttributes(1));
    EXPECT_EQ(L"C:\\own.jpg", l.tracks.Jacket(2)); // its own jacket stays
    // The album of unknown members is dropped; the album keeps its members' order.
    EXPECT_EQ(L"<c title=\"Alb &lt;1&gt;\" jacket=\"C:\\art&amp;co.jpg\" num=\"2\" artist=\"Band\" />",
              l.albums.GetGroupsXml());
    ASSERT_EQ(size_t(1), l.albums.Groups().size());
    EXPECT_EQ((std::vector<int>{1, 2}), l.albums.Groups()[0].Ids());
    EXPECT_EQ(L"B", l.albums.Groups()[0].GetAttribute(kGroupSortKey));
    // The artist's member u2 names b.wav through the second folder's key.
    ASSERT_EQ(size_t(1), l.artists.Groups().size());
    EXPECT_EQ(2, l.artists.Groups()[0].Size());
    EXPECT_EQ(L"<c title=\"Band\" jacket=\"C:\\art&amp;co.jpg\" num=\"2\" />", l.artists.GetGroupsXml());
    EXPECT_EQ(L"<c title=\"Rock\" num=\"1\" />", l.genres.GetGroupsXml());
    // The count is taken for 2 tracks, not 3, because the placeholder at index 0 is not shuffled.
    EXPECT_EQ(size_t(CAllShufflePlaylist::CycleCount(2)), l.all.Groups().size());
    EXPECT_EQ(1u, LogCount("Open\tS_OK"));

    std::wstring cycles;
    for (int i = 0; i < CAllShufflePlaylist::CycleCount(2); ++i) {
        cycles += L"<c num=\"2\" />";
    }
    EXPECT_EQ(
        L"<arg><allshuffle>" + cycles +
            L"</allshuffle><artist><c title=\"Band\" jacket=\"C:\\art&amp;co.jpg\" "
            L"num=\"2\" /></artist><genre><c title=\"Rock\" num=\"1\" /></genre><album><c title=\"Alb &lt;1&gt;\" "
            L"jacket=\"C:\\art&amp;co.jpg\" num=\"2\" artist=\"Band\" /></album></arg>",
        AllPlaylistsXml(l.all, l.artists, l.genres, l.albums));

    // PlaylistPageXml asks for item text by track id, and this adapter passes the id on to the
    // loaded list. It keeps a reference, so l.tracks must outlive it.
    class LibraryItems : public ITrackAttributes {
    public:
        explicit LibraryItems(const CTrackList& t) : m_tracks(t) {}
        std::wstring GetTrackAttributesXml(int id) const override { return m_tracks.GetXmlAttributes(id); }
        const CTrackList& m_tracks;
    } items(l.tracks);
    // The head counts from zero: head 1 with one item gives the album's second member, track 2,
    // titled Bee.
    EXPECT_EQ(L"<arg type=\"Album\" head=\"1\"><item title=\"Bee\" album=\"Alb\" artist=\"Band\" "
              L"jacket=\"C:\\own.jpg\" /></arg>",
              PlaylistPageXml(&l.albums, 3, 1, 5 - 4, items));
    EXPECT_EQ(L"", PlaylistPageXml(nullptr, 3, 0, 5, items));
    CAlbumPlaylist empty;
    // The type name follows the number 0, not the class of the playlist passed. A head of 7 beyond
    // an empty list is echoed and yields no items, whereas a null playlist gives no text at all.
    EXPECT_EQ(L"<arg type=\"AllShuffle\" head=\"7\"></arg>", PlaylistPageXml(&empty, 0, 7, 5, items));
}

TEST_F(LibraryLoaderTest, BusyAnswersThenALoad)
{
    Library(std::string("busy\t3\n") + kLibrary);
    Loaded l;
    ASSERT_TRUE(LoadLibraryService(l.tracks, l.Lists(), m_options));
    // Three busy answers and one success make four opens in a single load call.
    EXPECT_EQ(3u, LogCount("Open\tbusy"));
    EXPECT_EQ(1u, LogCount("Open\tS_OK"));
    EXPECT_EQ(3, l.tracks.Size());
}

TEST_F(LibraryLoaderTest, ABusyServiceIsGivenUpAfterTheBound)
{
    Library(std::string("busy\t1000000\n") + kLibrary);
    // The script stays busy far longer than five tries, so the bound has to end the load.
    m_options.busyTries = 5;
    Loaded l;
    EXPECT_FALSE(LoadLibraryService(l.tracks, l.Lists(), m_options));
    EXPECT_EQ(5u, LogCount("Open\tbusy"));
    // Index 0 holds the placeholder, so a size of 1 means that no track was added.
    EXPECT_EQ(1, l.tracks.Size());
    EXPECT_TRUE(l.albums.Groups().empty());
    EXPECT_TRUE(l.all.Groups().empty());
}

TEST_F(LibraryLoaderTest, AFailedOpenLoadsNothing)
{
    Library(std::string("fail\topen\n") + kLibrary);
    Loaded l;
    EXPECT_FALSE(LoadLibraryService(l.tracks, l.Lists(), m_options));
    EXPECT_EQ(1, l.tracks.Size());
    EXPECT_TRUE(l.artists.Groups().empty());
}
