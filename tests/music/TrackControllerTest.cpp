// The track controller over a scripted framework (files open when they exist) and over the stand-in one for
// the album art: the skips after a failed open, the id ranges, SongID, the attributes and the worker.
#include "music/TrackController.h"

#include "MusicChainSupport.h"
#include "tests/support/MusicTestSupport.h"
#include "base/DataFolders.h"
#include "base/RegistryUtil.h"
#include "framework/Worker.h"
#include "plugins/kit/MediaProperties.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <thread>

namespace mt {

// Tells the type of the stored value apart as well as its content, so a track key "2" gives "sz:2"
// and a disc index 2 gives "dword:2". The DWORD read is tried only when the string read fails, and
// an empty result means that neither succeeded.
std::wstring StoredSongId()
{
    std::wstring text;
    if (GetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", text)) {
        return L"sz:" + text;
    }
    DWORD n = 0;
    if (GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", n)) {
        return L"dword:" + std::to_wstring(n);
    }
    return std::wstring();
}

} // namespace mt

namespace {

// The moves of the layer above, scripted: each AdvanceTrack selects the next id of `next` (0 when none left).
class ScriptedController : public CTrackController {
public:
    // Logs the call before selecting, so nested skips appear in the order they happen. SelectTrack
    // calls back in here when a track fails to open, which makes a run of failures a recursion.
    // With `next` empty it selects id 0, which fails without asking for another advance and so
    // ends the chain.
    HRESULT AdvanceTrack() override
    {
        calls.push_back(L"advance");
        int id = 0;
        if (!next.empty()) {
            id = next.front();
            next.pop_front();
        }
        return SelectTrack(id);
    }
    // Moves nothing; the tests just count how often the controller gives up after a run of skips.
    void ResetPosition() override { calls.push_back(L"reset"); }

    // Consumed from the front, and a chain that ends early leaves the rest in place. A test that
    // starts a new chain therefore assigns the whole queue again.
    std::deque<int> next;
    std::vector<std::wstring> calls;
};

// The chain fixture is a base class, so its module, manager and folder are built before the
// controller and outlive it.
class TrackControllerTest : public testing::Test, protected mt::ChainFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        ASSERT_EQ(S_OK, m_controller.InitWithManager(&module, manager.Get()));
    }
    // Library tracks 1..n named t1..; those in `present` exist.
    void Library(int n, const std::vector<int>& present)
    {
        // Starts the numbering afresh: the reset list holds a placeholder at 0, so the track
        // appended in round i gets the id i.
        m_controller.ResetTrackList();
        for (int i = 1; i <= n; ++i) {
            CTrackItem item;
            item.key = L"key" + std::to_wstring(i);
            const std::wstring name = L"t" + std::to_wstring(i) + L".wav";
            item.path = dir / name;
            // The folder is shared by all cases of a test, so an absent track has to be deleted:
            // t3.wav from the case where the third opens would otherwise still open in the next
            // one.
            if (std::find(present.begin(), present.end(), i) != present.end()) {
                File(name);
            } else {
                ::DeleteFileW(item.path.c_str());
            }
            item.title = L"T" + std::to_wstring(i);
            m_controller.Tracks().Append(std::move(item));
        }
    }
    size_t Count(const std::wstring& call) const
    {
        return size_t(std::count(m_controller.calls.begin(), m_controller.calls.end(), call));
    }

    // Declared before the controller and so destroyed after it, which keeps COM initialised on
    // this thread while the controller lets go of its players.
    fw::ScopedCoInit m_com;
    ScriptedController m_controller;
};

// The start track is not counted as a skip. With nothing present, 1 fails, then 2, 3 and 4 are
// tried by three advances; the failure of 4 resets the position instead of taking 5. If 4 exists,
// the same three advances end in success with no reset.
TEST_F(TrackControllerTest, AFailingLibraryTrackIsSkippedAtMostThreeTimesInARow)
{
    struct Case {
        const char* name;
        std::vector<int> present;
        std::deque<int> next;
        int start;
        size_t advances;
        size_t resets;
        int selection;
        const wchar_t* songId;
    };
    const Case cases[] = {
        {"four failing tracks", {}, {2, 3, 4, 5}, 1, 3, 1, 0, L""},
        {"the third opens", {3}, {2, 3, 4}, 1, 2, 0, 3, L"sz:key3"},
        {"the first opens", {1}, {2}, 1, 0, 0, 1, L"sz:key1"},
        {"the fourth opens after three skips", {4}, {2, 3, 4, 5}, 1, 3, 0, 4, L"sz:key4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the key stored by the previous case could satisfy the check on SongID, or
        // break the case that expects none.
        mt::MusicKeyScratch::Clear();
        Library(5, c.present);
        m_controller.calls.clear();
        m_controller.next = c.next;
        const HRESULT hr = m_controller.SelectTrack(c.start);
        // The result is that of the last track tried, not of the one asked for: SelectTrack(1)
        // succeeds when 1 is missing but 3 opens.
        EXPECT_EQ(c.selection != 0, SUCCEEDED(hr));
        EXPECT_EQ(c.advances, Count(L"advance"));
        EXPECT_EQ(c.resets, Count(L"reset"));
        EXPECT_EQ(c.selection, m_controller.Selection());
        EXPECT_EQ(c.songId, mt::StoredSongId());
    }
}

TEST_F(TrackControllerTest, AnOpenedTrackStartsTheSkipCountAgain)
{
    Library(9, {2});
    m_controller.next = {2};
    ASSERT_EQ(S_OK, m_controller.SelectTrack(1));
    EXPECT_EQ(1u, Count(L"advance"));
    // Had the first skip still counted, the chain below would stop after two more.
    m_controller.calls.clear();
    // One id more than the limit allows: 3 fails, then 4, 5 and 6 are tried, and 7 stays in the
    // queue. This shows that the limit ended the chain and not an empty queue.
    m_controller.next = {4, 5, 6, 7};
    EXPECT_TRUE(FAILED(m_controller.SelectTrack(3)));
    EXPECT_EQ(3u, Count(L"advance"));
    EXPECT_EQ(1u, Count(L"reset"));
    EXPECT_EQ(0, m_controller.Selection());
}

TEST_F(TrackControllerTest, IdsOutsideTheListSelectNothingAndCloseThePlayer)
{
    Library(3, {1, 2, 3});
    const int size = m_controller.Tracks().Size(); // 4: the placeholder and three tracks
    for (int id : {0, size, size + 5}) {
        SCOPED_TRACE(id);
        // A good track is opened before each bad id, so there is a selection and a player for the
        // bad id to clear.
        ASSERT_EQ(S_OK, m_controller.SelectTrack(2));
        ASSERT_FALSE(m_controller.GetStatusAttributes().empty());
        EXPECT_TRUE(FAILED(m_controller.SelectTrack(id)));
        EXPECT_EQ(0, m_controller.Selection());
        EXPECT_TRUE(m_controller.GetStatusAttributes().empty()); // no player any more
        // An id out of range is refused outright: it is not treated as a track that failed to
        // open, so there is neither a skip nor a reset.
        EXPECT_TRUE(m_controller.calls.empty());
    }
    ASSERT_EQ(S_OK, m_controller.SelectTrack(size - 1));
    EXPECT_EQ(size - 1, m_controller.Selection());
}

TEST_F(TrackControllerTest, SongIdIsTheKeyOfALibraryTrackAndTheIndexOfACdTrack)
{
    // The scripted framework's players all offer track control: an open one stands for the inserted disc.
    manager->script.cd = true;
    Library(2, {1, 2});
    ASSERT_EQ(S_OK, m_controller.SelectTrack(2));
    EXPECT_EQ(L"sz:key2", mt::StoredSongId());
    // Disc tracks count down from -1 while the stored index and the player's own count start at 0:
    // -3 is the third track, index 2.
    ASSERT_EQ(S_OK, m_controller.SelectTrack(-3));
    EXPECT_EQ(-3, m_controller.Selection());
    EXPECT_EQ(L"dword:2", mt::StoredSongId());
    EXPECT_EQ(L"Select 2", LastPlayer().calls.back());
    // Going back to a library track must replace the number by a string, since StoredSongId would
    // report a leftover DWORD if no string could be read.
    ASSERT_EQ(S_OK, m_controller.SelectTrack(1));
    EXPECT_EQ(L"sz:key1", mt::StoredSongId());

    // A CD track that cannot be had clears the selection at once, with no skip.
    manager->script.cd = false;
    ASSERT_EQ(S_OK, m_controller.SelectTrack(2)); // a file player: no track control
    m_controller.calls.clear();
    ASSERT_EQ(S_OK, m_controller.PlayFile(L"INVALID_PATH"));
    EXPECT_TRUE(FAILED(m_controller.SelectTrack(-1)));
    EXPECT_EQ(0, m_controller.Selection());
    EXPECT_TRUE(m_controller.calls.empty());
    // The failed disc selection leaves the value of the last track that did open.
    EXPECT_EQ(L"sz:key2", mt::StoredSongId());
}

TEST_F(TrackControllerTest, CustomItemsOpenByIndexAndAMissingOneMovesOn)
{
    Library(1, {1});
    const std::wstring a = File(L"a.wav");
    ASSERT_EQ(S_OK, m_controller.SelectTrack(1));
    // Item i has the id -1000 - i, so these are -1000, -1001 (the missing file) and -1002. The
    // same path may stand in the list twice.
    ASSERT_EQ(S_OK, m_controller.SetCustomItems({a, dir / L"missing.wav", a}));
    EXPECT_EQ(3, m_controller.CustomItemCount());
    // Replacing the items stops what played.
    EXPECT_EQ(0, m_controller.Selection());
    EXPECT_TRUE(m_controller.GetStatusAttributes().empty());

    ASSERT_EQ(S_OK, m_controller.SelectTrack(-1002));
    EXPECT_EQ(-1002, m_controller.Selection());
    m_controller.next = {-1002};
    ASSERT_EQ(S_OK, m_controller.SelectTrack(-1001));
    EXPECT_EQ(-1002, m_controller.Selection());
    EXPECT_EQ(1u, Count(L"advance"));
    // Beyond the items, and no next one that opens: nothing is selected.
    m_controller.calls.clear();
    // With three items, -1003 is the first id past the end. Unlike a library id out of range it
    // does ask for the next track; the queue is empty by now, so that one advance selects 0 and
    // fails.
    EXPECT_TRUE(FAILED(m_controller.SelectTrack(-1003)));
    EXPECT_EQ(0, m_controller.Selection());
    EXPECT_EQ(1u, Count(L"advance"));
    EXPECT_EQ(L"sz:key1", mt::StoredSongId()); // custom items store nothing
}

// Ids from -1 to -999 are disc tracks and carry their number; -1000 is already the first custom
// item and has none. Nothing is selected here, so the texts come from the lists and not from an
// open player.
TEST_F(TrackControllerTest, AttributesOfEachIdRange)
{
    m_controller.ResetTrackList();
    CTrackItem plain;
    plain.key = L"k1";
    plain.path = L"C:\\a.wav";
    // The title is held already escaped and must come out unchanged; a second escaping would give
    // "&amp;amp;". The jacket below is a plain path, and its ampersand is escaped when the text is
    // built.
    plain.title = L"A &amp; B";
    plain.album = L"Al";
    plain.artist = L"Ar";
    CTrackItem covered = plain;
    covered.jacket = L"C:\\Art & Co\\c.jpg";
    m_controller.Tracks().Append(plain);
    m_controller.Tracks().Append(covered);
    ASSERT_EQ(S_OK, m_controller.SetCustomItems({L"C:\\x.wav"}));
    struct Case {
        int id;
        const wchar_t* xml;
    };
    const Case cases[] = {
        {0, L""},
        {-5, L" title=\"\" track=\"5\" album=\"\" artist=\"\""},
        {-999, L" title=\"\" track=\"999\" album=\"\" artist=\"\""},
        {1, L" title=\"A &amp; B\" album=\"Al\" artist=\"Ar\""},
        {2, L" title=\"A &amp; B\" album=\"Al\" artist=\"Ar\" jacket=\"C:\\Art &amp; Co\\c.jpg\""},
        {-1000, L" title=\"\" album=\"\" artist=\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.xml, m_controller.GetTrackAttributesXml(c.id));
    }
}

TEST_F(TrackControllerTest, TheCurrentTrackTextNeedsAPlayerAndOtherwiseClearsTheSelection)
{
    Library(1, {1});
    EXPECT_EQ(L"", m_controller.GetCurrentTrackXml());
    ASSERT_EQ(S_OK, m_controller.SelectTrack(1));
    const std::wstring text = m_controller.GetCurrentTrackXml();
    // Compares just the beginning: the status follows the track's attributes, and its value
    // depends on what the player is doing at that moment.
    EXPECT_EQ(0u, text.find(L" title=\"T1\" album=\"\" artist=\"\" status=\"")) << text;
    m_controller.ClosePlayer();
    EXPECT_EQ(L"", m_controller.GetCurrentTrackXml());
    EXPECT_EQ(0, m_controller.Selection());
}

TEST_F(TrackControllerTest, StopPlaybackClearsTheSelectionOnlyWhenItClosedACdPlayer)
{
    Library(1, {1});
    ASSERT_EQ(S_OK, m_controller.SelectTrack(1));
    // The return value matches the selection left behind: still 1 for a file, 0 once a disc player
    // was closed.
    EXPECT_EQ(1, m_controller.StopPlayback());
    EXPECT_EQ(1, m_controller.Selection());
    manager->script.cd = true;
    // The player of track 1 was opened before the script offered a disc. PlayFile opens a new one
    // with track control, which the id -2 needs.
    ASSERT_EQ(S_OK, m_controller.PlayFile(L"INVALID_PATH"));
    ASSERT_EQ(S_OK, m_controller.SelectTrack(-2));
    EXPECT_EQ(0, m_controller.StopPlayback());
    EXPECT_EQ(0, m_controller.Selection());
    EXPECT_TRUE(m_controller.IsCdListStale());
}

class AlbumArtTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        ASSERT_TRUE(m_gdiplus.Ok());
        testhooks::SetAppDataFolder(m_appData.Path());
        ::SetEnvironmentVariableW(L"KAVCS_STANDIN_RENDERER", L"null");
        ASSERT_EQ(S_OK, m_controller.Init(&m_chain.module));
    }
    // The redirection is shared by the process. TearDown runs before the members are destroyed, so
    // it ends while the temporary folder still exists.
    void TearDown() override { testhooks::SetAppDataFolder(std::wstring()); }

    fw::ScopedCoInit m_com;
    mt::GdiplusSession m_gdiplus;
    ts::TempDir m_appData;
    mt::ChainFixture m_chain;
    ScriptedController m_controller;
};

// A track's cover is the picture beside it with the same base name, song1.jpg for song1.wav. The
// pictures are 300 pixels wide and the cached copies 256, so the width shows that the file was
// scaled and not just copied.
TEST_F(AlbumArtTest, TheWorkerWritesEachCoverIntoTheCacheUnderItsEscapedKey)
{
    struct Case {
        const wchar_t* key;
        bool picture;
        const wchar_t* cacheName; // "" : the jacket stays as it was
    };
    const Case cases[] = {
        {L"plain", true, L"plain.jpg"},
        {L"a/b:c?", true, L"a&sl;b&cln;c&quest;.jpg"},
        {L"no picture", false, L""},
        {L"CON", true, L""}, // a device name would not be a file in the cache
    };
    m_controller.ResetTrackList();
    int index = 0;
    for (const Case& c : cases) {
        const std::wstring track = m_chain.dir / (L"song" + std::to_wstring(++index) + L".wav");
        ASSERT_TRUE(mt::WriteToneWav(track, 2, 16, 44100, 0.1, 0));
        if (c.picture) {
            ASSERT_FALSE(mt::MakePng(m_chain.dir / (L"song" + std::to_wstring(index) + L".jpg"), 300, 300).empty());
        }
        CTrackItem item;
        item.key = c.key;
        item.path = track;
        // A jacket set beforehand makes "left alone" visible: a track without a picture, or with
        // an unusable key, must keep this path instead of being emptied.
        item.jacket = L"C:\\before.jpg";
        m_controller.Tracks().Append(std::move(item));
    }
    ASSERT_TRUE(m_controller.StartAlbumArtWorker());
    ASSERT_TRUE(ts::WaitUntil([&] { return !m_controller.IsAlbumArtWorkerRunning(); }, 60000));
    // Stopping has to succeed for a worker that already ended by itself, too.
    ASSERT_TRUE(m_controller.StopAlbumArtWorker());
    const std::wstring cache = GetModuleDataFolder(false, L"Music\\Cache");
    ASSERT_FALSE(cache.empty());
    index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::wstring jacket = m_controller.Tracks().Jacket(++index);
        if (*c.cacheName) {
            EXPECT_EQ(cache + L"\\" + c.cacheName, jacket);
            EXPECT_EQ(256, mt::JpegWidth(jacket));
        } else {
            EXPECT_EQ(L"C:\\before.jpg", jacket);
        }
    }
}

TEST_F(AlbumArtTest, AStoppedWorkerEndsBeforeTheNextTrackAndCanStartAgain)
{
    m_controller.ResetTrackList();
    // Forty large covers keep the first run busy long enough for the second start below to meet a
    // worker that is still running.
    for (int i = 1; i <= 40; ++i) {
        const std::wstring track = m_chain.dir / (L"s" + std::to_wstring(i) + L".wav");
        ASSERT_TRUE(mt::WriteToneWav(track, 1, 16, 8000, 0.05, 0));
        ASSERT_FALSE(mt::MakePng(m_chain.dir / (L"s" + std::to_wstring(i) + L".jpg"), 600, 600).empty());
        CTrackItem item;
        item.key = L"k" + std::to_wstring(i);
        item.path = track;
        m_controller.Tracks().Append(std::move(item));
    }
    ASSERT_TRUE(m_controller.StartAlbumArtWorker());
    EXPECT_FALSE(m_controller.StartAlbumArtWorker()) << "one worker at a time";
    ASSERT_TRUE(m_controller.StopAlbumArtWorker());
    EXPECT_FALSE(m_controller.IsAlbumArtWorkerRunning());
    // A second run goes through the whole list.
    ASSERT_TRUE(m_controller.StartAlbumArtWorker());
    ASSERT_TRUE(ts::WaitUntil([&] { return !m_controller.IsAlbumArtWorkerRunning(); }, 60000));
    for (int i = 1; i <= 40; ++i) {
        // The items were appended without a jacket, so a path here was put there by the worker.
        EXPECT_FALSE(m_controller.Tracks().Jacket(i).empty()) << i;
    }
}

// A save that hangs holds the worker past teardown's wait: the controller still goes within that bound, and
// the worker, left to end alone, finishes the save it was in on its own copy and starts no other.
TEST_F(AlbumArtTest, TeardownLeavesAWorkerHungInASaveToEndAlone)
{
    fake::Manager& framework = *m_chain.manager.Get();
    framework.file.Attach(new fake::FileObject);
    framework.file->pictureId = kavcs::kPropPicture;
    framework.file->pictureBytes = mt::MakePng(m_chain.dir / L"cover.png", 64, 64);
    ASSERT_FALSE(framework.file->pictureBytes.empty());
    // Both events are manual-reset and start unset. The first reports that a write has begun, the
    // second holds it there; once set, it stays set and would let later writes through as well.
    fw::UniqueHandle entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    fw::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    framework.file->writeEntered = entered.get();
    framework.file->writeRelease = release.get();

    // Held by pointer so that it can be destroyed in the middle of the test, on another thread,
    // while this one watches the time.
    auto controller = std::make_unique<ScriptedController>();
    ASSERT_EQ(S_OK, controller->InitWithManager(&m_chain.module, &framework));
    controller->ResetTrackList();
    for (int i = 1; i <= 3; ++i) {
        CTrackItem item;
        item.key = L"k" + std::to_wstring(i);
        item.path = m_chain.dir / (L"t" + std::to_wstring(i) + L".wav");
        controller->Tracks().Append(std::move(item));
    }
    // Taken before the start, so the wait at the end looks for this worker's exit whatever else is
    // running.
    const int before = fw::LiveWorkerCount();
    ASSERT_TRUE(controller->StartAlbumArtWorker());
    // Teardown must not begin before the worker is inside the save; a worker stopped earlier would
    // end in time and the hang would not be tested.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(entered.get(), 30000));

    fw::testhooks::SetWorkerStopWait(200);
    fw::UniqueHandle gone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread teardown([&] {
        // The new thread needs its own COM initialisation, and being a local declared first it
        // lasts until the controller is gone.
        fw::ScopedCoInit com;
        controller.reset();
        ::SetEvent(gone.get());
    });
    // Were the wait unbounded, the teardown would sit in it until the hang ends.
    const DWORD teardownWait = ::WaitForSingleObject(gone.get(), 20000);
    fw::testhooks::SetWorkerStopWait(0);
    ::SetEvent(release.get());
    // Joined after the save is released, so even a teardown that waits for the worker can finish.
    // It also comes before the next check that can leave the test, because destroying a thread
    // that is still joinable ends the process.
    teardown.join();
    EXPECT_EQ(WAIT_OBJECT_0, teardownWait);

    // The cache file and the list of paths are final only once the worker has gone.
    ASSERT_TRUE(ts::WaitUntil([&] { return fw::LiveWorkerCount() == before; }, 30000)) << fw::LiveWorkerCount();
    const std::wstring cache = GetModuleDataFolder(false, L"Music\\Cache");
    EXPECT_TRUE(ts::Exists(cache + L"\\k1.jpg"));
    std::lock_guard<std::mutex> guard(framework.objectLock);
    // Three tracks were queued but just the first was opened: the stop request is honoured as soon
    // as the hung save returns.
    EXPECT_EQ(std::vector<std::wstring>{m_chain.dir / L"t1.wav"}, framework.objectPaths);
}

} // namespace
