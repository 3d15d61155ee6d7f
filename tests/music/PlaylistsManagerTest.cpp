// The playlists manager over a scripted framework (files open when they exist), with its library from the
// registered music-library service stand-in and the table-filled media collection.
#include "music/PlaylistsManager.h"

#include "standins/mediacollection/MediaCollectionFake.h"
#include "MusicChainSupport.h"
#include "tests/support/MusicTestSupport.h"
#include "TextCount.h"
#include "base/RegistryUtil.h"
#include "music/playlists/PlaylistServices_win.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The using-declaration only widens access to AdvanceTrack. Nothing is overridden, so the tests
// drive the manager's own end-of-track step.
class TestManager : public CPlaylistsManager {
public:
    using CPlaylistsManager::AdvanceTrack;
};

// One audio file of the media collection.
mediacollection::Media Song(const std::wstring& id, const std::wstring& path, const std::wstring& title,
                            const std::wstring& albumId, const std::wstring& album, const std::wstring& artist)
{
    mediacollection::Media m;
    // One artist fills WM/AlbumArtist, Author and Artist, and the genre is fixed, so songs made
    // with the same artist and album fall into one group of each kind. Tests on grouping vary only
    // the arguments.
    m.info = {{L"TrackingID", id},   {L"SourceURL", path},      {L"Title", title},
              {L"AlbumID", albumId}, {L"WM/AlbumTitle", album}, {L"WM/AlbumArtist", artist},
              {L"Author", artist},   {L"Artist", artist},       {L"Genre", L"Rock"}};
    return m;
}

class PlaylistsManagerTest : public testing::Test, protected mt::ChainFixture {
protected:
    // Leaves a manager with no library built and no mode chosen, so each test calls BuildLibrary
    // and SetMode itself. The environment variables and the service file have to be in place
    // before BuildLibrary opens the service.
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        m_libraryFile = dir / L"library.txt";
        m_serviceLog = dir / L"service.log";
        ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_FILE", m_libraryFile.c_str());
        ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_LOG", m_serviceLog.c_str());
        // By default the service refuses to open, so the tracks come from the media collection
        // alone. A test that wants service tracks rewrites this file before it builds.
        ServiceLibrary("fail\topen\n");
        ASSERT_EQ(S_OK, m_manager.InitWithManager(&module, manager.Get()));
        CLibraryLoadOptions options = DefaultLibraryLoadOptions();
        // The busy tests make the service refuse up to 30 times in one load; a delay of 1 ms
        // between tries keeps that wait short.
        options.busyDelayMs = 1;
        options.random = [] { return 0; };
        // This answer comes from m_existing alone, not from the disk: a path counts as existing
        // here only after a test has inserted it, even if the file was really written.
        options.fileExists = [this](const std::wstring& p) { return m_existing.count(p) != 0; };
        m_manager.SetLibraryLoadOptions(options);
        CPlaylistServices services = WindowsPlaylistServices(kMusicRegKey);
        // Each shuffle then swaps every id with the first: never the order it had.
        services.random = [] { return 0; };
        m_manager.SetPlaylistServices(services);
        m_manager.SetMediaCoreFactory([this](IWMPCore** core) {
            ++m_coresMade;
            return mediacollection::CreateCore(m_script, m_log, core);
        });
    }
    void TearDown() override
    {
        ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_FILE", nullptr);
        ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_LOG", nullptr);
    }
    // A failed ASSERT in a void helper returns from the helper only. The test body goes on,
    // already marked as failed.
    void ServiceLibrary(const std::string& text) { ASSERT_TRUE(ts::WriteFileBytes(m_libraryFile, text)); }
    // An album "a1" of n existing files, only in the media collection.
    void Album(int n)
    {
        // Ids run from s1 to sn and the entries are appended to the script, so the songs become
        // tracks 1 to n when the collection is the only source. Track number 0 is the library's
        // placeholder.
        for (int i = 1; i <= n; ++i) {
            const std::wstring name = L"s" + std::to_wstring(i);
            m_script.media.push_back(Song(name, File(name + L".wav"), L"Song " + name, L"a1", L"Alb", L"Band"));
        }
    }
    // Plays `count` tracks; what ContinuePlaying said after each.
    std::vector<bool> PlayThrough(int count)
    {
        // ContinuePlaying is not a pure query: the call that answers false also starts the count
        // again. It is therefore asked exactly once after each played track.
        std::vector<bool> answers;
        for (int i = 0; i < count; ++i) {
            m_manager.OnTrackPlayed();
            answers.push_back(m_manager.ContinuePlaying());
        }
        return answers;
    }
    size_t PlayCalls() const
    {
        // The sum runs over every player the scripted framework has made, replaced ones included,
        // so it never falls when another file is opened. Tests compare the difference between two
        // readings.
        size_t n = 0;
        for (const auto& p : manager->players) {
            n += size_t(std::count(p->calls.begin(), p->calls.end(), L"Play"));
        }
        return n;
    }
    std::wstring Stored(const wchar_t* name)
    {
        // The manager stores values both as strings and as numbers. The string is tried first,
        // then the number as decimal text, and "-" means that neither is there, which keeps a
        // missing value apart from a stored 0.
        std::wstring text;
        DWORD n = 0;
        if (GetRegString(HKEY_CURRENT_USER, kMusicRegKey, name, text)) {
            return text;
        }
        return GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, name, n) ? std::to_wstring(n) : L"-";
    }
    // A disc of `tracks` in the drive: the scripted framework's players all offer track control, so an open
    // one stands for the inserted disc.
    void InsertDisc(LONG tracks)
    {
        // The script has to describe the disc before PlayFile opens a player on it. Call this
        // before SetMode(kModeCd), which needs the open disc.
        manager->script.cd = true;
        manager->script.trackCount = tracks;
        ASSERT_EQ(S_OK, m_manager.PlayFile(L"INVALID_PATH"));
    }

    // Members are destroyed in reverse order, so COM, initialised first, stays up until the
    // manager and whatever it holds are gone.
    fw::ScopedCoInit m_com;
    std::wstring m_libraryFile;
    std::wstring m_serviceLog;
    std::set<std::wstring> m_existing;
    mediacollection::CoreScript m_script;
    std::shared_ptr<mediacollection::CallLog> m_log = std::make_shared<mediacollection::CallLog>();
    int m_coresMade = 0;
    // Declared last so that it is destroyed first: its callbacks capture the fixture and read
    // m_existing, m_script, m_log and m_coresMade, which must outlive it.
    TestManager m_manager;
};

TEST_F(PlaylistsManagerTest, AnAlbumOfTenPlaysThroughOnceThenStops)
{
    Album(10);
    ASSERT_TRUE(m_manager.BuildLibrary());
    ASSERT_TRUE(m_manager.SetMode(kModeAlbum, false));
    ASSERT_EQ(size_t(1), m_manager.CurrentPlaylist()->Groups().size());
    EXPECT_EQ(m_manager.CurrentPlaylist()->GetTrackAt(0), m_manager.Selection());
    // The group's end is reported with the tenth played track, not after an eleventh: nine times
    // true, then false.
    std::vector<bool> expected(9, true);
    expected.push_back(false);
    EXPECT_EQ(expected, PlayThrough(10));
    EXPECT_TRUE(m_manager.ContinuePlaying()); // counted from 0 again
    EXPECT_EQ(L"<arg><mode>Album</mode><size>10</size></arg>", m_manager.GetModeXml());
    EXPECT_EQ(L"3", Stored(L"Mode"));
    const std::wstring item = m_manager.GetCurrentItemXml();
    // A find result of 0 pins the start of the text only. What follows status=" depends on the
    // player's state and is left open.
    EXPECT_EQ(0u, item.find(L"<item selected=\"0\" title=\"Song s1\" album=\"Alb\" artist=\"Band\" status=\"")) << item;
}

TEST_F(PlaylistsManagerTest, AllShuffleStartsAtTheFirstCycleAndPlaysTwiceItsSize)
{
    Album(3);
    ASSERT_TRUE(m_manager.BuildLibrary());
    ASSERT_TRUE(m_manager.SetMode(kModeAllShuffle, false));
    // Moving away and back again shows that SetTrack(0) returns to the very start of the first
    // cycle, not just to some place where the same song occurs.
    ASSERT_EQ(S_OK, m_manager.MoveTrack(2));
    ASSERT_EQ(S_OK, m_manager.SetTrack(0));
    const CPlaylist& all = *m_manager.CurrentPlaylist();
    ASSERT_EQ(size_t(CAllShufflePlaylist::CycleCount(3)), all.Groups().size());
    EXPECT_EQ(all.Groups()[0].Ids()[0], m_manager.Selection());
    EXPECT_EQ(0, all.Position());
    // Three tracks give a limit of 2 * 3 = 6 plays, so five answers are true and the sixth is
    // false, however many cycles the list holds.
    std::vector<bool> expected(5, true);
    expected.push_back(false);
    EXPECT_EQ(expected, PlayThrough(6));
}

TEST_F(PlaylistsManagerTest, OnlyTheAllShuffleModeShufflesAWindow)
{
    Album(5);
    ASSERT_TRUE(m_manager.BuildLibrary());
    ASSERT_TRUE(m_manager.SetMode(kModeAllShuffle, false));
    const CPlaylist* all = m_manager.CurrentPlaylist();
    // A copy of the groups, taken while the list is untouched, to compare with later. Holding only
    // the pointer would show the shuffled ids on both sides.
    const std::vector<CTrackGroup> before = all->Groups();
    ASSERT_TRUE(m_manager.SetMode(kModeAlbum, false));
    m_manager.ShuffleWindow(0, 10);
    ASSERT_TRUE(m_manager.SetMode(kModeAllShuffle, false));
    // The same object must come back after the visit to album mode. Otherwise a rebuilt list could
    // hide or imitate a shuffle in the comparison below.
    ASSERT_EQ(all, m_manager.CurrentPlaylist());
    // Counts the cycles whose order differs, not the ids that moved, so one reshuffled cycle gives
    // 1 whatever its size.
    auto changed = [&] {
        size_t n = 0;
        for (size_t g = 0; g < before.size(); ++g) {
            n += before[g].Ids() != all->Groups()[g].Ids() ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(0u, changed());
    // The window's middle lies in a cycle away from the position, which is shuffled anew.
    m_manager.ShuffleWindow(0, 10);
    // Five tracks make cycles of five positions. The window from 0 to 10 has its middle at 5, the
    // first position of the second cycle, and only that cycle changes.
    EXPECT_EQ(1u, changed());
}

TEST_F(PlaylistsManagerTest, InCdModeTheLastTrackWrapsToTheFirstAndPlaysIt)
{
    InsertDisc(3);
    ASSERT_TRUE(m_manager.SetMode(kModeCd, false));
    // A disc track is selected as -(index + 1): index 0 gives -1 and index 2 gives -3. The
    // negative range keeps disc tracks apart from library tracks, which are positive, and from 0,
    // which means no selection.
    ASSERT_EQ(-1, m_manager.Selection());
    EXPECT_EQ(L"4", Stored(L"Mode"));
    // Setting up the disc and the mode may already have called Play, so the checks below count
    // from here.
    const size_t plays = PlayCalls();
    // Any other track: the selection moves on and the CD player goes on by itself.
    ASSERT_EQ(S_OK, m_manager.AdvanceTrack());
    EXPECT_EQ(-2, m_manager.Selection());
    EXPECT_EQ(plays, PlayCalls());
    ASSERT_EQ(S_OK, m_manager.SetTrack(2));
    ASSERT_EQ(-3, m_manager.Selection());
    ASSERT_EQ(S_OK, m_manager.AdvanceTrack());
    EXPECT_EQ(-1, m_manager.Selection());
    EXPECT_EQ(0, m_manager.CurrentPlaylist()->Position());
    // Only the wrap from the last track to the first needs a new Play. The step from index 0 to 1
    // above left the count unchanged.
    EXPECT_EQ(plays + 1, PlayCalls());
    EXPECT_EQ(L"Play", LastPlayer().calls.back());
}

TEST_F(PlaylistsManagerTest, APageOfTheCdEndsWithinTheDisc)
{
    InsertDisc(2);
    ASSERT_TRUE(m_manager.SetMode(kModeCd, false));
    // The page asked for starts at 5, beyond a disc of two tracks. The answer falls back to head 0
    // and lists both tracks, numbered from 1, rather than coming back empty.
    EXPECT_EQ(L"<arg type=\"CD\" head=\"0\">"
              L"<item title=\"\" track=\"1\" album=\"\" artist=\"\" jacket=\"\" />"
              L"<item title=\"\" track=\"2\" album=\"\" artist=\"\" jacket=\"\" /></arg>",
              m_manager.GetPlaylistXml(5, 10));
    EXPECT_EQ(L"<arg><mode>CD</mode><size>2</size></arg>", m_manager.GetModeXml());
}

TEST_F(PlaylistsManagerTest, TheCustomModeIsNeverStoredAndLeavingItRestoresTheSong)
{
    Album(3);
    ASSERT_TRUE(m_manager.BuildLibrary());
    ASSERT_TRUE(m_manager.SetMode(kModeAlbum, false));
    ASSERT_EQ(S_OK, m_manager.SetTrack(2));
    // Kept to compare after the custom list: the manager has to find this library song again
    // although the selection is a custom item in between.
    const int song = m_manager.Selection();
    ASSERT_EQ(L"s3", Stored(L"SongID"));

    const std::wstring custom = File(L"custom.wav");
    ASSERT_EQ(S_OK, m_manager.SetCustomPlaylist({dir / L"missing.wav", custom}));
    EXPECT_EQ(kModeCustom, m_manager.Mode());
    // Custom items are selected as -1000 - index, so index 1 gives -1001. This range lies well
    // below that of the disc tracks.
    EXPECT_EQ(-1001, m_manager.Selection()); // the missing first item was skipped
    EXPECT_EQ(custom, manager->sourcePaths.back());
    EXPECT_EQ(1, m_manager.CurrentPlaylist()->Position());
    // Choosing the custom list again stays in it.
    ASSERT_TRUE(m_manager.SetMode(kModeCustom, false));
    EXPECT_EQ(-1001, m_manager.Selection());
    // Both values still describe album mode and its song, so a later restore would return to the
    // library and not to a list that is not kept.
    EXPECT_EQ(L"3", Stored(L"Mode"));
    EXPECT_EQ(L"s3", Stored(L"SongID"));

    ASSERT_TRUE(m_manager.SetMode(kModeArtist, false));
    EXPECT_EQ(song, m_manager.Selection());
    EXPECT_EQ(L"1", Stored(L"Mode"));
    // The song has to be current in the artist list too: its position there is looked up, since
    // the album position need not match.
    EXPECT_EQ(m_manager.CurrentPlaylist()->GetTrackAt(m_manager.CurrentPlaylist()->Position()), song);
    // An unknown mode is refused before anything changes: both the mode in force and the stored
    // one stay at artist.
    EXPECT_FALSE(m_manager.SetMode(6, false));
    EXPECT_EQ(kModeArtist, m_manager.Mode());
    EXPECT_EQ(L"1", Stored(L"Mode"));
}

TEST_F(PlaylistsManagerTest, ACustomListChosenInCdModeSkipsItsMissingItemsAsACustomList)
{
    InsertDisc(3);
    // Starting from a disc matters because disc and custom selections are both negative. The
    // skipping has to follow the custom list's rules and not the disc's.
    ASSERT_TRUE(m_manager.SetMode(kModeCd, false));
    const std::wstring custom = File(L"custom.wav");
    ASSERT_EQ(S_OK, m_manager.SetCustomPlaylist({dir / L"missing.wav", custom}));
    EXPECT_EQ(-1001, m_manager.Selection());
    EXPECT_EQ(custom, manager->sourcePaths.back());
    ASSERT_TRUE(m_manager.SetMode(kModeCd, false));
    const size_t opens = manager->sourcePaths.size(); // missing files fail before the framework is asked
    ASSERT_TRUE(m_manager.SetMode(kModeCustom, false));
    EXPECT_EQ(-1001, m_manager.Selection());
    // Exactly one more open: the missing first item never reached the framework and custom.wav was
    // opened once.
    ASSERT_EQ(opens + 1, manager->sourcePaths.size());
    EXPECT_EQ(custom, manager->sourcePaths.back());
}

// The first item and up to three after it are tried. With one missing and two unplayable files the
// fourth entry, index 3, opens and gives -1003; with three missing and one unplayable the four
// tries are used up and the good file at index 4 is never reached. The lists of 20,000 show that
// the work does not grow with the length.
TEST_F(PlaylistsManagerTest, ACustomListSkipsTheRunOfItemsThatDoNotOpenALibraryTrackIsAllowed)
{
    // Missing files and files the framework cannot play, before one that plays.
    struct Case {
        int missing;
        int unplayable;
        int selected; // 0: nothing
    } cases[] = {{0, 0, -1000}, {1, 2, -1003}, {0, 3, -1003}, {3, 1, 0}, {20000, 0, 0}, {0, 20000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.missing << " missing, " << c.unplayable << " unplayable");
        std::vector<std::wstring> paths;
        for (int i = 0; i < c.missing; ++i) {
            paths.push_back(dir / (L"missing" + std::to_wstring(i) + L".wav"));
        }
        // One file on disk serves every unplayable entry, as a list naming win.ini 20,000 times does.
        const std::wstring unplayable = File(L"unplayable.ini");
        // Unplayable files exist on disk, so they do reach the framework and fail there, while
        // missing ones fail earlier. The two kinds take different paths to the same skip.
        manager->unplayable.insert(unplayable);
        paths.insert(paths.end(), static_cast<size_t>(c.unplayable), unplayable);
        paths.push_back(File(L"last.wav"));
        const size_t opens = manager->sourcePaths.size();
        // The call succeeds even when no item opens. The failure shows only in the selection,
        // which is then 0, while the mode is custom all the same.
        ASSERT_EQ(S_OK, m_manager.SetCustomPlaylist(paths));
        EXPECT_EQ(c.selected, m_manager.Selection());
        EXPECT_EQ(kModeCustom, m_manager.Mode());
        // At most the first open and its three skips, twice (the list's own second try): never the whole list.
        EXPECT_LE(manager->sourcePaths.size() - opens, 8u);
    }
}

TEST_F(PlaylistsManagerTest, RestoreStateWithASelectionAlreadyMadeChangesNothing)
{
    Album(3);
    ASSERT_TRUE(m_manager.BuildLibrary());
    ASSERT_TRUE(m_manager.SetMode(kModeAlbum, false));
    ASSERT_EQ(S_OK, m_manager.SetTrack(1));
    const int selection = m_manager.Selection();
    // Written after SetTrack, because the manager stores its own mode and song as it goes. The
    // planted values differ from the current ones, so a restore that did take place would show.
    SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Mode", kModeGenre);
    SetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", L"s3");
    const size_t opens = manager->sourcePaths.size();
    EXPECT_EQ(S_FALSE, m_manager.RestoreState(false));
    EXPECT_EQ(selection, m_manager.Selection());
    EXPECT_EQ(kModeAlbum, m_manager.Mode());
    // An unchanged number of opens shows that the current track was not even reloaded.
    EXPECT_EQ(opens, manager->sourcePaths.size());
}

TEST_F(PlaylistsManagerTest, AStoredCdTrackSelectsTheFirstTrackOfTheDiscInTheDrive)
{
    // For a disc the stored SongID is a number, while a library song is stored as a string. 7 lies
    // beyond the four tracks of the disc inserted below.
    SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", 7);
    SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Mode", kModeCd);
    InsertDisc(4);
    // S_FALSE means the state was restored without starting to play, which the last player call, a
    // Select and not a Play, confirms.
    EXPECT_EQ(S_FALSE, m_manager.RestoreState(true));
    EXPECT_EQ(-1, m_manager.Selection());
    EXPECT_EQ(kModeCd, m_manager.Mode());
    EXPECT_EQ(L"Select 0", LastPlayer().calls.back());
    // The stored number is replaced by the index really selected, 0, so the old 7 does not come
    // back at the next restore.
    EXPECT_EQ(L"0", Stored(L"SongID"));
}

// The member lines tie tracks to groups by id: album al1 and artist ar1 hold k1 and k2, genre ge1
// holds only k2. Tests rely on that difference, and on the "&" in a title to check escaping. %A%
// and %B% must be replaced by file paths before use.
const char kServiceLibrary[] = "folder\tC:\\M\n"
                               "track\tC:\\M\t-1=k1\t224=%A%\t-3=One & Only\t216=Alb\t214=Band\n"
                               "track\tC:\\M\t-1=k2\t224=%B%\t-3=Two\t216=Alb\t214=Band\n"
                               "group\tC:\\M\t101\t-1=al1\t-3=Alb\t215=B\t214=Band\n"
                               "group\tC:\\M\t110\t-1=ar1\t-3=Band\n"
                               "group\tC:\\M\t111\t-1=ge1\t-3=Rock\n"
                               "member\tal1\t199=k1\t-4=1\n"
                               "member\tal1\t199=k2\t-4=2\n"
                               "member\tar1\t199=k1\t-4=1\n"
                               "member\tar1\t199=k2\t-4=2\n"
                               "member\tge1\t199=k2\t-4=1\n";

// Replaces every occurrence. Each wide character is cut to a char, so the path must be plain
// ASCII. The search starts again from the beginning after each replacement, so `to` must not
// contain `from`, or the loop would never end.
std::string Replace(std::string text, const std::string& from, const std::wstring& to)
{
    std::string narrow(to.begin(), to.end());
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from)) {
        text.replace(at, from.size(), narrow);
    }
    return text;
}

// The cases share one manager and their order matters: each starts from the selection and mode the
// one before left. RestoreState(true) reads the stored state even over an existing selection,
// unlike the call with false in the earlier test.
TEST_F(PlaylistsManagerTest, RestoreStateFromStoredValues)
{
    const std::wstring a = File(L"a.wav");
    const std::wstring b = File(L"b.wav");
    ServiceLibrary(Replace(Replace(kServiceLibrary, "%A%", a), "%B%", b));
    ASSERT_TRUE(m_manager.BuildLibrary());
    struct Case {
        const char* name;
        const wchar_t* songId;
        DWORD mode;   // 99: none stored
        DWORD status; // 0: none stored
        const wchar_t* playlistId;
        HRESULT result;
        int selection;
        int mode_after;
        bool plays;
    };
    // An unknown song falls back to the first track of the stored mode, and the genre list holds
    // only k2, hence 2. The invalid mode fails but still takes over song k1; its expected genre
    // mode is simply what the case before left.
    const Case cases[] = {
        {"album, playing", L"k2", kModeAlbum, 1, L"al1", S_OK, 2, kModeAlbum, true},
        {"album, paused", L"k2", kModeAlbum, 3, L"al1", S_FALSE, 2, kModeAlbum, false},
        {"no mode stored", L"k1", 99, 1, L"", S_OK, 1, kModeAllShuffle, true},
        {"unknown song", L"nope", kModeGenre, 1, L"", S_OK, 2, kModeGenre, true},
        {"invalid mode", L"k1", 9, 1, L"", E_FAIL, 1, kModeGenre, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager writes its own values while it restores. Without clearing them, a case that
        // stores no mode or status would find those of the case before.
        mt::MusicKeyScratch::Clear();
        SetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", c.songId);
        if (c.mode != 99) {
            SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Mode", c.mode);
        }
        if (c.status != 0) {
            SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Status", c.status);
        }
        if (*c.playlistId) {
            SetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"PlaylistID", c.playlistId);
        }
        const size_t plays = PlayCalls();
        EXPECT_EQ(c.result, m_manager.RestoreState(true));
        EXPECT_EQ(c.selection, m_manager.Selection());
        EXPECT_EQ(c.mode_after, m_manager.Mode());
        EXPECT_EQ(c.plays ? plays + 1 : plays, PlayCalls());
        const CPlaylist* current = m_manager.CurrentPlaylist();
        ASSERT_NE(nullptr, current);
        // After a failure the selection need not be in the current list: the last case selects k1
        // while the genre list holds only k2.
        if (SUCCEEDED(c.result)) {
            EXPECT_EQ(c.selection, current->GetTrackAt(current->Position()));
        }
    }
}

// The start-up's load waits out a long busy spell of the service; a refresh, on the user-interface thread,
// asks it once and, while it is busy, changes nothing and keeps it for the next try.
TEST_F(PlaylistsManagerTest, ARefreshAsksABusyServiceOnceAndKeepsItForTheNextTry)
{
    const std::wstring a = File(L"a.wav");
    const std::wstring b = File(L"b.wav");
    ServiceLibrary(std::string("busy\t30\n") + Replace(Replace(kServiceLibrary, "%A%", a), "%B%", b));
    ASSERT_TRUE(m_manager.BuildLibrary());
    // The log is never cleared during the test, so these counts cover all opens since the start,
    // and the expected numbers below add up.
    auto opens = [this](const std::string& answer) {
        return mt::CountOf(ts::ReadFileOr(m_serviceLog), "Open\t" + answer + "\n");
    };
    // The load at start-up keeps trying through all 30 busy answers and succeeds at the 31st open.
    EXPECT_EQ(30u, opens("busy"));
    EXPECT_EQ(1u, opens("S_OK"));
    ASSERT_EQ(3, m_manager.Tracks().Size());
    // Taken before the refreshes. A library that was emptied or partly read by a busy refresh
    // would give a different document.
    const std::wstring before = m_manager.GetAllPlaylistsXml();

    // A new service object is busy for its own 30 tries: each refresh asks once.
    ServiceLibrary(std::string("busy\t2\n") + Replace(Replace(kServiceLibrary, "%A%", a), "%B%", b));
    // The service is now busy for two opens. The first refresh brings the total to 31 and the
    // second to 32, one more each time, with tracks and lists as they were.
    for (size_t tried = 1; tried <= 2; ++tried) {
        EXPECT_FALSE(m_manager.RebuildLibrary());
        EXPECT_TRUE(m_manager.LibraryServiceBusy());
        EXPECT_EQ(30u + tried, opens("busy"));
        EXPECT_EQ(3, m_manager.Tracks().Size());
        EXPECT_EQ(before, m_manager.GetAllPlaylistsXml());
    }
    // The same object answers at its third try and the library is read again.
    EXPECT_TRUE(m_manager.RebuildLibrary());
    EXPECT_FALSE(m_manager.LibraryServiceBusy());
    // The third refresh adds no busy answer. It opens at once, which also shows that the busy
    // service object was kept: a new one would have started its two refusals again.
    EXPECT_EQ(32u, opens("busy"));
    EXPECT_EQ(2u, opens("S_OK"));
    EXPECT_EQ(3, m_manager.Tracks().Size());
}

TEST_F(PlaylistsManagerTest, BothSourcesMakeOneTrackPerFileAndTheirDocuments)
{
    const std::wstring a = File(L"a.wav");
    const std::wstring b = File(L"b.wav");
    const std::wstring c = File(L"c.wav");
    ServiceLibrary(std::string("busy\t3\n") + Replace(Replace(kServiceLibrary, "%A%", a), "%B%", b));
    // The collection knows b.wav under its own key, c.wav, a ".dsf" file and an album whose only file is it.
    m_script.media.push_back(Song(L"w2", b, L"Two", L"wa1", L"Alb", L"Band"));
    m_script.media.push_back(Song(L"w3", c, L"Three <live>", L"wa2", L"Other", L"The Bees"));
    m_script.media.push_back(Song(L"w4", dir / L"d.dsf", L"Dsd", L"wa3", L"Dsd only", L"Band"));
    mediacollection::Media failing = Song(L"w5", File(L"e.wav"), L"E", L"wa2", L"Other", L"The Bees");
    // Reading Author fails for this song, and one unreadable attribute is enough to leave it out:
    // neither e.wav nor a second track in "Other" appears below.
    failing.failing = {L"Author"};
    m_script.media.push_back(failing);
    const std::wstring artFolder = dir / L"Art & Co";
    ASSERT_TRUE(::CreateDirectoryW(artFolder.c_str(), nullptr));
    const std::wstring art = artFolder + L"\\AlbumArt_wa2_Large.jpg";
    // Index 1 is w3, the second song added. Its file moves into the folder with "&" in the name,
    // so the picture path has to be escaped in the document.
    m_script.media[1].info[L"SourceURL"] = artFolder + L"\\c.wav";
    ts::WriteFileBytes(artFolder + L"\\c.wav", "RIFF");
    // The picture is never written to disk. Entering it in m_existing is enough, because the
    // existence check set in SetUp looks there.
    m_existing.insert(art);
    SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"EnableWMAAlbumArt", 1);

    ASSERT_TRUE(m_manager.BuildLibrary());
    const std::string serviceLog = ts::ReadFileOr(m_serviceLog);
    EXPECT_NE(std::string::npos, serviceLog.find("Open\tbusy\nOpen\tbusy\nOpen\tbusy\nOpen\tS_OK\n")) << serviceLog;
    // The placeholder, a.wav and b.wav from the service, the collection's c.wav.
    ASSERT_EQ(4, m_manager.Tracks().Size());
    EXPECT_EQ(a, m_manager.Tracks().Path(1));
    EXPECT_EQ(b, m_manager.Tracks().Path(2));
    EXPECT_EQ(artFolder + L"\\c.wav", m_manager.Tracks().Path(3));
    // The track keeps the collection's title as it was; the angle brackets are escaped only when
    // the attributes are written.
    EXPECT_EQ(L" title=\"Three &lt;live&gt;\" album=\"Other\" artist=\"The Bees\"", m_manager.GetTrackAttributesXml(3));

    EXPECT_EQ(1, m_coresMade);
    // b.wav's groups from the collection name the service's track: they are the same size as the service's
    // ones only where the collection knows no other file. The album of the ".dsf" file alone is dropped.
    std::wstring cycles;
    // The placeholder does not count: three playable tracks give CycleCount(3) cycles of three
    // each.
    for (int i = 0; i < CAllShufflePlaylist::CycleCount(3); ++i) {
        cycles += L"<c num=\"3\" />";
    }
    // Groups with the same title from the two sources stay separate, the collection's first. Band
    // has 1 track from the collection (b.wav) and 2 from the service; Rock has 2 from the
    // collection (b.wav and c.wav) and 1 from the service (k2).
    EXPECT_EQ(L"<arg><allshuffle>" + cycles +
                  L"</allshuffle><artist><c title=\"Band\" num=\"1\" /><c title=\"Band\" num=\"2\" />"
                  L"<c title=\"The Bees\" num=\"1\" /></artist><genre><c title=\"Rock\" num=\"2\" />"
                  L"<c title=\"Rock\" num=\"1\" /></genre><album><c title=\"Alb\" num=\"1\" artist=\"Band\" />"
                  L"<c title=\"Alb\" num=\"2\" artist=\"Band\" /><c title=\"Other\" jacket=\"" +
                  dir.Path() +
                  L"\\Art &amp; Co\\AlbumArt_wa2_Large.jpg\" num=\"1\" artist=\"The Bees\" />"
                  L"</album></arg>",
              m_manager.GetAllPlaylistsXml());

    ASSERT_TRUE(m_manager.SetMode(kModeAlbum, false));
    // The collection's album of b.wav comes first, then the service's album of both.
    EXPECT_EQ(L"<arg type=\"Album\" head=\"1\"><item title=\"One &amp; Only\" album=\"Alb\" artist=\"Band\" />"
              L"<item title=\"Two\" album=\"Alb\" artist=\"Band\" />"
              L"<item title=\"Three &lt;live&gt;\" album=\"Other\" artist=\"The Bees\" /></arg>",
              m_manager.GetPlaylistXml(1, 3));
    // The album positions hold tracks 2, 1, 2, 3. The page above started at 1 and so left out this
    // first entry, the collection's own album of b.wav.
    EXPECT_EQ(2, m_manager.CurrentPlaylist()->GetTrackAt(0));
}

// BuildLibrary succeeds if either source could be read, even when it held nothing, as with a null
// collection. RebuildLibrary answers for the service alone, so it is false in the last case
// although the collection loads.
TEST_F(PlaylistsManagerTest, TheMediaCollectionIsMadeOnceAndAFailingOneLeavesTheService)
{
    struct Case {
        const char* name;
        HRESULT coreResult;
        HRESULT collectionResult;
        bool noCollection;
        bool service;
        bool built;
    };
    const Case cases[] = {
        {"no core", REGDB_E_CLASSNOTREG, S_OK, false, false, false},
        {"no collection (as under Wine)", S_OK, E_NOTIMPL, false, false, false},
        {"a null collection", S_OK, S_OK, true, false, true},
        {"no core, the service loads", REGDB_E_CLASSNOTREG, S_OK, false, true, true},
        {"a collection", S_OK, S_OK, false, false, true},
    };
    const std::wstring a = File(L"a.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager for each case, since the media core is made only once per manager. The
        // name hides the fixture's scripted framework, which is not needed to load a library.
        TestManager manager;
        m_coresMade = 0;
        m_script = mediacollection::CoreScript();
        m_script.collectionResult = c.collectionResult;
        m_script.noCollection = c.noCollection;
        m_script.media.push_back(Song(L"w1", a, L"A", L"wa1", L"Alb", L"Band"));
        auto log = std::make_shared<mediacollection::CallLog>();
        manager.SetMediaCoreFactory([&](IWMPCore** core) {
            ++m_coresMade;
            return FAILED(c.coreResult) ? c.coreResult : mediacollection::CreateCore(m_script, log, core);
        });
        ServiceLibrary(c.service ? Replace(Replace(kServiceLibrary, "%A%", a), "%B%", dir / L"none.wav")
                                 : std::string("fail\topen\n"));
        EXPECT_EQ(c.built, manager.BuildLibrary());
        EXPECT_EQ(c.service, manager.RebuildLibrary());
        // One attempt covers both the build and the rebuild, even when it failed: a missing media
        // core is not asked for again.
        EXPECT_EQ(1, m_coresMade);
        const bool loads = SUCCEEDED(c.coreResult) && SUCCEEDED(c.collectionResult) && !c.noCollection;
        // A usable collection is queried twice, once by the build and once by the rebuild,
        // although its core is made once.
        EXPECT_EQ(loads ? 2u : 0u, log->Count(L"getByAttribute\tMediaType\tAudio"));
        // The placeholder counts as one: the service adds two tracks, the collection alone adds
        // one, and with neither only the placeholder is left.
        EXPECT_EQ(c.service ? 3 : loads ? 2 : 1, manager.Tracks().Size());
    }
}

TEST_F(PlaylistsManagerTest, ARebuildKeepsACustomItemPlayingAndTheNextModeStartsAtTheTop)
{
    Album(3);
    ASSERT_TRUE(m_manager.BuildLibrary());
    ASSERT_TRUE(m_manager.SetMode(kModeAlbum, false));
    ASSERT_EQ(S_OK, m_manager.SetCustomPlaylist({File(L"custom.wav")}));
    ASSERT_EQ(-1000, m_manager.Selection());
    // An unchanged number of players after the rebuild shows that the custom item was not opened
    // again, so what is playing is not interrupted.
    const size_t players = manager->players.size();
    EXPECT_FALSE(m_manager.RebuildLibrary()); // the service does not open
    EXPECT_EQ(-1000, m_manager.Selection());
    EXPECT_EQ(players, manager->players.size());
    EXPECT_EQ(kModeCustom, m_manager.Mode());
    EXPECT_EQ(4, m_manager.Tracks().Size());
    ASSERT_TRUE(m_manager.SetMode(kModeAlbum, false));
    // A rebuild can renumber the tracks, so the song remembered from before the custom list is not
    // looked up again. The album starts at position 0.
    EXPECT_EQ(0, m_manager.CurrentPlaylist()->Position());
    EXPECT_EQ(m_manager.CurrentPlaylist()->GetTrackAt(0), m_manager.Selection());
}

TEST_F(PlaylistsManagerTest, ARebuildWhilePlayingALibraryTrackStartsAgainAtTheTopAndPlays)
{
    Album(3);
    ASSERT_TRUE(m_manager.BuildLibrary());
    ASSERT_TRUE(m_manager.SetMode(kModeAlbum, true));
    ASSERT_EQ(S_OK, m_manager.SetTrack(2));
    ASSERT_EQ(S_OK, m_manager.Play());
    const size_t plays = PlayCalls();
    // The answer is ignored because the service does not open here. The collection is read again
    // all the same, and that is what resets the position.
    m_manager.RebuildLibrary();
    EXPECT_EQ(0, m_manager.CurrentPlaylist()->Position());
    EXPECT_EQ(m_manager.CurrentPlaylist()->GetTrackAt(0), m_manager.Selection());
    // Playing goes on with exactly one new Play, now for the first track instead of the third.
    EXPECT_EQ(plays + 1, PlayCalls());
}

TEST_F(PlaylistsManagerTest, MovesWithoutAPlaylistOrTracksAreRefused)
{
    EXPECT_EQ(E_ABORT, m_manager.MoveTrack(1));
    EXPECT_EQ(E_ABORT, m_manager.SetTrack(0));
    EXPECT_EQ(E_ABORT, m_manager.AdvanceTrack());
    EXPECT_FALSE(m_manager.SetMode(-1, false));
    // No playlist exists until a mode has been chosen, and a refused mode does not create one. The
    // documents are then empty strings and nothing is stored.
    EXPECT_EQ(nullptr, m_manager.CurrentPlaylist());
    EXPECT_EQ(L"", m_manager.GetModeXml());
    EXPECT_EQ(L"", m_manager.GetCurrentItemXml());
    EXPECT_EQ(L"", m_manager.GetPlaylistXml(0, 5));
    EXPECT_EQ(L"-", Stored(L"Mode"));
    // Choosing a mode succeeds even with no tracks. Moves are still refused, but the current item
    // is now written with selected="-1" instead of as an empty text.
    ASSERT_TRUE(m_manager.SetMode(kModeGenre, false)); // an empty library
    EXPECT_EQ(E_ABORT, m_manager.MoveTrack(1));
    EXPECT_EQ(E_ABORT, m_manager.SetTrack(0));
    EXPECT_EQ(L"<item selected=\"-1\" />", m_manager.GetCurrentItemXml());
}

// The same chain over the stand-in framework, which really plays the tone files made here.
class PlaylistsOverTheFramework : public PlaylistsManagerTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first: it also makes the service refuse to open, so the albums
        // made here come from the media collection alone.
        PlaylistsManagerTest::SetUp();
        ::SetEnvironmentVariableW(L"KAVCS_STANDIN_RENDERER", L"null");
    }
    // A manager over the stand-in framework with an album of n files, of which those in `present` are tone files.
    std::unique_ptr<TestManager> ToneAlbum(int n, const std::vector<int>& present)
    {
        m_script.media.clear();
        for (int i = 1; i <= n; ++i) {
            const std::wstring name = L"s" + std::to_wstring(i);
            // The path depends only on the number, so a file left by an earlier case has to go
            // first. Otherwise s3.wav from "the third plays" would open in "four fail".
            const std::wstring path = dir / (name + L".wav");
            ::DeleteFileW(path.c_str());
            if (std::find(present.begin(), present.end(), i) != present.end()) {
                EXPECT_TRUE(mt::WriteToneWav(path, 2, 16, 44100, 0.5, 440.0));
            }
            // The song is listed whether or not its file exists: a missing file must be in the
            // album to be skipped.
            m_script.media.push_back(Song(name, path, L"Song " + name, L"a1", L"Alb", L"Band"));
        }
        auto real = std::make_unique<TestManager>();
        // Init sets up the framework itself, where the fixture's manager was given the scripted
        // one. The checks are EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(S_OK, real->Init(&module));
        real->SetMediaCoreFactory(
            [this](IWMPCore** core) { return mediacollection::CreateCore(m_script, m_log, core); });
        EXPECT_TRUE(real->BuildLibrary());
        return real;
    }
};

TEST_F(PlaylistsOverTheFramework, MissingFilesAreSkippedUntilOnePlaysOrFourHaveFailed)
{
    struct Case {
        const char* name;
        std::vector<int> present;
        int position;
    };
    // With only file 3 present, two failures lead to position 2. With only file 5 present, files 1
    // to 4 use up the four tries and the fifth is not reached.
    const Case cases[] = {{"the third plays", {3}, 2}, {"four fail", {5}, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TestManager> real = ToneAlbum(5, c.present);
        ASSERT_TRUE(real->SetMode(kModeAlbum, false));
        EXPECT_EQ(c.position, real->CurrentPlaylist()->Position());
        if (c.position >= 0) {
            EXPECT_EQ(real->CurrentPlaylist()->GetTrackAt(c.position), real->Selection());
            ASSERT_EQ(S_OK, real->Play());
            const std::wstring item = real->GetCurrentItemXml();
            EXPECT_EQ(0u, item.find(L"<item selected=\"2\" title=\"Song s3\" album=\"Alb\" artist=\"Band\" "
                                    L"status=\"Play\""))
                << item;
            (void)real->Stop();
        } else {
            // After four failures nothing is selected and the position is -1, yet the mode was
            // accepted and its playlist exists.
            EXPECT_EQ(0, real->Selection());
            EXPECT_EQ(L"<item selected=\"-1\" />", real->GetCurrentItemXml());
        }
    }
}

TEST_F(PlaylistsOverTheFramework, ATrackStartedByTheFrameworkCountsTowardsTheGroup)
{
    std::unique_ptr<TestManager> real = ToneAlbum(1, {1});
    // The test itself never calls Play or OnTrackPlayed: passing true starts the track, and the
    // count has to come from the framework's start event.
    ASSERT_TRUE(real->SetMode(kModeAlbum, true));
    // The start event comes from the framework's thread; the album of one is then played through.
    EXPECT_TRUE(ts::WaitUntil([&] { return !real->ContinuePlaying(); }, 20000));
    // The false answer that ended the wait also set the count back to 0, so the group may be
    // played again.
    EXPECT_TRUE(real->ContinuePlaying());
}

} // namespace
