// The media-collection load over the table-filled collection: which files become tracks, the album groups'
// attributes and what is asked of the collection.
#include "music/library/MediaCollectionLoader.h"

#include "standins/mediacollection/MediaCollectionFake.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tests load tracks and album groups from a scripted media collection instead of the user's
// own. Song builds one entry, the tests push entries into m_script.media, and Collection creates
// the core and collection from that script. AddMediaCollectionTracks then fills the track list and
// a map from tracking id to track index, and FillFromMediaCollection uses that map to build the
// album groups. The call log shows what was asked of the collection.
mediacollection::Media Song(const std::wstring& id, const std::wstring& path, const std::wstring& albumArtist)
{
    mediacollection::Media m;
    m.info = {{L"TrackingID", id},
              {L"SourceURL", path},
              {L"Title", L"T " + id},
              {L"WM/AlbumTitle", L"Al " + id},
              {L"Author", L"Au"},
              {L"AlbumID", L"id-" + id},
              {L"WM/AlbumArtist", albumArtist}};
    return m;
}

class MediaCollectionLoaderTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    // The pointer is borrowed from m_collection and lasts as long as the fixture. EXPECT is used
    // because ASSERT needs a function that returns void.
    IWMPMediaCollection* Collection()
    {
        EXPECT_TRUE(CreateMediaCollection(
            [&](IWMPCore** core) { return mediacollection::CreateCore(m_script, m_log, core); }, m_core, m_collection));
        return m_collection.Get();
    }

    // Declared first so that it is destroyed last: the COM pointers below must be released before
    // COM is shut down.
    fw::ScopedCoInit m_com;
    mediacollection::CoreScript m_script;
    std::shared_ptr<mediacollection::CallLog> m_log = std::make_shared<mediacollection::CallLog>();
    fw::ComPtr<IWMPCore> m_core;
    fw::ComPtr<IWMPMediaCollection> m_collection;
};

TEST_F(MediaCollectionLoaderTest, OnlyReadableSupportedFilesWithAKeyBecomeTracks)
{
    struct Row {
        const wchar_t* id;
        const wchar_t* path;
        const wchar_t* failing; // an attribute whose read fails, or ""
        bool kept;
    };
    // Only the last extension counts: d.DSF is refused even in capitals, while e.dsf.wav is kept.
    // An empty id, an empty path or a failed read of the title or author drops the entry.
    const Row rows[] = {
        {L"k1", L"C:\\m\\a.wav", L"", true},
        {L"", L"C:\\m\\b.wav", L"", false},
        {L"k3", L"", L"", false},
        {L"k4", L"C:\\m\\d.DSF", L"", false},
        {L"k5", L"C:\\m\\e.dsf.wav", L"", true},
        {L"k6", L"C:\\m\\f.wav", L"Title", false},
        {L"k7", L"C:\\m\\g.wav", L"Author", false},
        {L"k8", L"C:\\m\\a.wav", L"", true}, // a.wav again
    };
    for (const Row& r : rows) {
        mediacollection::Media m = Song(r.id, r.path, L"X");
        // An empty string starts with its terminator, so rows without a failing attribute skip
        // this.
        if (*r.failing) {
            m.failing.insert(r.failing);
        }
        m_script.media.push_back(m);
    }
    mediacollection::Media video = Song(L"v", L"C:\\m\\v.wav", L"X");
    video.info[L"MediaType"] = L"Video";
    m_script.media.push_back(video);

    CTrackList tracks;
    std::map<std::wstring, int> map;
    ASSERT_TRUE(AddMediaCollectionTracks(Collection(), tracks, map));
    // The placeholder at index 0 plus a.wav and e.dsf.wav.
    ASSERT_EQ(3, tracks.Size());
    EXPECT_EQ(L"C:\\m\\a.wav", tracks.Path(1));
    EXPECT_EQ(L"C:\\m\\e.dsf.wav", tracks.Path(2));
    EXPECT_EQ(L"k1", tracks.Key(1));
    // k8 repeats the path of k1, so it adds no track but still maps to index 1. Groups that name
    // either key reach the same track.
    EXPECT_EQ((std::map<std::wstring, int>{{L"k1", 1}, {L"k5", 2}, {L"k8", 1}}), map);
    EXPECT_EQ(1u, m_log->Count(L"getByAttribute\tMediaType\tAudio"));
    // Each attribute name is turned into its atom once for the whole load, not once for each
    // entry.
    for (const wchar_t* atom : {L"TrackingID", L"SourceURL", L"Title", L"WM/AlbumTitle", L"Author"}) {
        EXPECT_EQ(1u, m_log->Count(std::wstring(L"getMediaAtom\t") + atom)) << atom;
    }
}

TEST_F(MediaCollectionLoaderTest, AlbumsSortByTheirArtistWithoutTheArticle)
{
    struct Case {
        const wchar_t* albumArtist;
        const wchar_t* sortKey;
    };
    // The article is skipped in either case and with several spaces after it, but "The X" keeps
    // its T. A lower-case name and an empty one both get ZZ.
    const Case cases[] = {
        {L"The Bees", L"B"}, {L"THE   Cats", L"C"}, {L"The X", L"T"}, {L"abba", L"ZZ"}, {L"Zed", L"Z"}, {L"", L"ZZ"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Counting from 1 makes the number in the id equal to the track index, and each entry has
        // its own album id, so each case gets its own group.
        const std::wstring id = L"k" + std::to_wstring(++n);
        m_script.media.push_back(Song(id, L"C:\\m\\" + id + L".wav", c.albumArtist));
    }
    CTrackList tracks;
    std::map<std::wstring, int> map;
    IWMPMediaCollection* collection = Collection();
    ASSERT_TRUE(AddMediaCollectionTracks(collection, tracks, map));
    CAlbumPlaylist albums;
    // The file check says yes to everything, so a missing jacket below is due to the switched-off
    // album art and not to an absent file.
    ASSERT_TRUE(FillFromMediaCollection(albums, collection, map, false, [](const std::wstring&) { return true; }));
    ASSERT_EQ(std::size(cases), albums.Groups().size());
    for (const CTrackGroup& g : albums.Groups()) {
        // The groups may come in any order, so the case is found through the group's first track:
        // track 1 belongs to cases[0].
        const int index = g.Ids().at(0);
        const Case& c = cases[index - 1];
        SCOPED_TRACE(c.albumArtist);
        EXPECT_EQ(c.sortKey, g.GetAttribute(kGroupSortKey));
        EXPECT_EQ(L"id-k" + std::to_wstring(index), g.GetAttribute(kGroupKey));
        EXPECT_FALSE(g.HasAttribute(kGroupFirstJacket)); // album art not enabled
    }
}

TEST_F(MediaCollectionLoaderTest, TheMediaPlayersAlbumArtIsTakenOnlyWhenEnabledAndInsideTheFilesFolder)
{
    m_script.media.push_back(Song(L"k1", L"C:\\m & n\\a.wav", L"A"));
    m_script.media.push_back(Song(L"k2", L"C:\\m\\b.wav", L"B"));
    // With this album id the art path would lead out of C:\m.
    m_script.media[1].info[L"AlbumID"] = L"..\\..\\x";
    CTrackList tracks;
    std::map<std::wstring, int> map;
    IWMPMediaCollection* collection = Collection();
    ASSERT_TRUE(AddMediaCollectionTracks(collection, tracks, map));
    std::vector<std::wstring> asked;
    CAlbumPlaylist albums;
    ASSERT_TRUE(FillFromMediaCollection(albums, collection, map, true, [&](const std::wstring& p) {
        asked.push_back(p);
        return true;
    }));
    // Only the first album's file is asked about. The second path is refused before the file
    // check, although that check would have said yes.
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\m & n\\AlbumArt_id-k1_Large.jpg"}), asked);
    ASSERT_EQ(size_t(2), albums.Groups().size());
    // The ampersand is escaped in the XML only; the path asked about above holds it plain.
    EXPECT_EQ(L"<c title=\"Al k1\" jacket=\"C:\\m &amp; n\\AlbumArt_id-k1_Large.jpg\" num=\"1\" artist=\"A\" />"
              L"<c title=\"Al k2\" num=\"1\" artist=\"B\" />",
              albums.GetGroupsXml());
}

} // namespace
