// The wake-up page's library lists: the music-library service (its stand-in, scripted by a file) merged
// with a table-filled media collection, as the board's music module merges them.
#include "settings/WakeupLibrary.h"

#include "standins/mediacollection/MediaCollectionFake.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

mediacollection::Media Song(const std::wstring& id, const std::wstring& path, const std::wstring& album)
{
    mediacollection::Media m;
    m.info = {{L"TrackingID", id}, {L"SourceURL", path},         {L"Title", L"T " + id},    {L"WM/AlbumTitle", album},
              {L"Author", L"Au"},  {L"AlbumID", L"id-" + album}, {L"WM/AlbumArtist", L"Au"}};
    return m;
}

class WakeupLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        m_file = m_dir / L"library.txt";
        ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_FILE", m_file.c_str());
    }
    void TearDown() override { ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_FILE", nullptr); }
    MediaCoreFactory Collection()
    {
        return [this](IWMPCore** core) { return mediacollection::CreateCore(m_script, m_log, core); };
    }
    // Album titles with their tracks' titles, in list order.
    static std::vector<std::wstring> Albums(const CWakeupLibrary& library)
    {
        std::vector<std::wstring> albums;
        for (const CTrackGroup& group : library.Groups()) {
            std::wstring line = group.GetAttribute(kGroupKey) + L":";
            for (int id : group.Ids()) {
                line += L" " + library.GetTrackTitle(id);
            }
            albums.push_back(line);
        }
        return albums;
    }

    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    std::wstring m_file;
    mediacollection::CoreScript m_script;
    std::shared_ptr<mediacollection::CallLog> m_log = std::make_shared<mediacollection::CallLog>();
};

TEST_F(WakeupLibraryTest, BothSourcesMergedByPathAndAlbum)
{
    // The service: album "Tones" with one.wav and a .dsf it does not play.
    ASSERT_TRUE(ts::WriteFileBytes(m_file, "folder\tC:\\m\n"
                                           "track\tC:\\m\t-1=k1\t224=C:\\m\\one.wav\t-3=One\t216=Tones\t214=Au\n"
                                           "track\tC:\\m\t-1=k2\t224=C:\\m\\two.dsf\t-3=Two\t216=Tones\t214=Au\n"
                                           "group\tC:\\m\t101\t-1=al1\t-3=Tones\t215=A\t214=Au\n"
                                           "member\tal1\t199=k1\t-4=1\n"
                                           "member\tal1\t199=k2\t-4=2\n"));
    // The collection: one.wav again (another id) in the same album, and a second album with a .dsf file.
    m_script.media = {Song(L"w1", L"C:\\m\\one.wav", L"Tones"), Song(L"w3", L"C:\\m\\four.wav", L"Waves"),
                      Song(L"w4", L"C:\\m\\five.DSF", L"Waves")};
    CWakeupLibrary library(Collection());
    ASSERT_TRUE(library.Load());
    // Entry 0 and two files: one.wav once and four.wav; no .dsf.
    EXPECT_EQ(3, library.GetTrackCount());
    EXPECT_EQ(L"", library.GetTrackId(0));
    EXPECT_EQ(L"", library.GetTrackId(3));
    EXPECT_EQ(L"k1", library.GetTrackId(1));
    // The collection's "Tones" is the service's album (same title, artist and tracks): listed once, as the
    // service gave it.
    EXPECT_EQ((std::vector<std::wstring>{L"al1: One", L"id-Waves: T w3"}), Albums(library));
}

TEST_F(WakeupLibraryTest, EitherSourceAloneAnswers)
{
    struct Case {
        const char* name;
        bool service;
        bool collection;
        bool loaded;
        int tracks;
    } cases[] = {
        {"neither", false, false, false, 1},
        {"service only", true, false, true, 2},
        {"collection only", false, true, true, 2},
    };
    for (const Case& c : cases) {
        ts::WriteFileBytes(m_file, c.service ? "folder\tC:\\m\n"
                                               "track\tC:\\m\t-1=k1\t224=C:\\m\\one.wav\t-3=One\t216=A\t214=B\n"
                                             : "fail\topen\n");
        MediaCoreFactory collection = Collection();
        if (!c.collection) {
            collection = [](IWMPCore**) { return E_NOTIMPL; };
        } else {
            m_script.media = {Song(L"w1", L"C:\\m\\x.wav", L"X")};
        }
        CWakeupLibrary library(collection);
        EXPECT_EQ(c.loaded, library.Load()) << c.name;
        EXPECT_EQ(c.tracks, library.GetTrackCount()) << c.name;
    }
}

TEST_F(WakeupLibraryTest, AHundredThousandTracksLoad)
{
    std::string rows = "folder\tC:\\m\ngroup\tC:\\m\t101\t-1=al1\t-3=All\t215=A\t214=Au\n";
    std::string members;
    for (int i = 1; i <= 100000; ++i) {
        const std::string n = std::to_string(i);
        rows +=
            "track\tC:\\m\t-1=k" + n + "\t224=C:\\m\\" + n + ".wav\t-3=T" + n + "\t216=All\t214=Au\t199=" + n + "\n";
        members += "member\tal1\t199=k" + n + "\t-4=" + n + "\n";
    }
    ASSERT_TRUE(ts::WriteFileBytes(m_file, rows + members));
    CWakeupLibrary library([](IWMPCore**) { return E_NOTIMPL; });
    ASSERT_TRUE(library.Load());
    EXPECT_EQ(100001, library.GetTrackCount());
    ASSERT_EQ(1u, library.Groups().size());
    EXPECT_EQ(100000, library.Groups()[0].Size());
}

} // namespace
