// The music player's rules and the module's command handling: the SetTrack debounce, the previous-track step,
// the volume cases and their echo, the listener guard, the dispatch of the movie's commands, the queue that
// waits for the library (drained newest first) and the wake-up music held until the library is ready.
#include "framework/Worker.h"
#include "music/MusicModule.h"
#include "music/MusicPlayer.h"
#include "music/MusicRegistry.h"

#include "TextCount.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "base/RegistryUtil.h"

#include <gtest/gtest.h>

#include <shlwapi.h>
#include <algorithm>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr WPARAM kSentinel = 0xABE0FFFF;
constexpr wchar_t kTimerKey[] = L"Software\\Norvane Corporation\\Orvel\\Timer";

TEST(SetTrackDebounce, RepeatsOfTheSameIndexWithinTheIntervalAreDropped)
{
    struct Row {
        int index;
        DWORD now;
        bool accepted;
    };
    // Built at 1000; the last carried-out call starts as index 0 at that time.
    const Row rows[] = {
        {0, 1000 + 1500, false}, // the same index, exactly the interval: not more than 1500 ms
        {4, 1100, true},         // another index at once
        {4, 1600, false},        // the same index half a second later
        {4, 2600, false},        // 1500 ms after the last carried-out call, not more
        {5, 2700, true},         // the next index right after
        {5, 4201, true},         // the same index after more than 1500 ms
        {5, 4300, false},
    };
    CSetTrackDebounce debounce(1000);
    for (const Row& row : rows) {
        EXPECT_EQ(row.accepted, debounce.Accept(row.index, row.now)) << "index " << row.index << " at " << row.now;
    }
}

TEST(SetTrackDebounce, TheClockWrapIsOneShortStep)
{
    CSetTrackDebounce debounce(0xFFFFFF00u);
    EXPECT_TRUE(debounce.Accept(7, 0xFFFFFF80u));
    // 0x180 ms later across the wrap: still within the interval.
    EXPECT_FALSE(debounce.Accept(7, 0x100u));
    EXPECT_TRUE(debounce.Accept(7, 0x100u + 1501));
}

TEST(PreviousTrackStep, ThreeSecondRule)
{
    struct Row {
        std::int64_t position; // 100-ns units
        bool playing;
        int step;
    };
    const Row rows[] = {
        {0, true, -1},         {29000000, true, -1},  {30000000, true, -1}, {30000001, true, 0},    {31000000, true, 0},
        {31000000, false, -1}, {29000000, false, -1}, {-1, true, -1},       {600000000, false, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.step, PreviousTrackStep(row.position, row.playing))
            << row.position << (row.playing ? " playing" : " paused");
    }
}

// The volume source the tests hand the player: state shared with the test, which outlives the player's copy.
struct VolumeState {
    int volume = 50;
    bool mute = false;
    bool initOk = true;
    std::vector<std::wstring> calls;
};

class FakeVolume : public IVolumeControl {
public:
    explicit FakeVolume(std::shared_ptr<VolumeState> state) : m_state(std::move(state)) {}
    bool Init() override { return m_state->initOk; }
    void End() override { m_state->calls.push_back(L"End"); }
    bool GetVolume(int& volume) override
    {
        volume = m_state->volume;
        return true;
    }
    bool SetVolume(int volume) override
    {
        m_state->calls.push_back(L"SetVolume " + std::to_wstring(volume));
        if (volume < 0 || volume > 100) {
            return false;
        }
        m_state->volume = volume;
        return true;
    }
    bool GetMute(bool& mute) override
    {
        mute = m_state->mute;
        return true;
    }
    bool SetMute(bool mute) override
    {
        m_state->calls.push_back(mute ? L"SetMute 1" : L"SetMute 0");
        m_state->mute = mute;
        return true;
    }

private:
    std::shared_ptr<VolumeState> m_state;
};

// Registry values the module writes, put back as they were at the end.
class RegistryValuesKeeper {
public:
    RegistryValuesKeeper(const wchar_t* key, std::vector<std::wstring> names) : m_key(key)
    {
        for (auto& name : names) {
            Saved saved{name};
            DWORD size = 0;
            if (::RegGetValueW(HKEY_CURRENT_USER, m_key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &saved.type, nullptr,
                               &size) == ERROR_SUCCESS) {
                saved.data.resize(size);
                saved.had = ::RegGetValueW(HKEY_CURRENT_USER, m_key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                                           &saved.type, saved.data.data(), &size) == ERROR_SUCCESS;
            }
            m_saved.push_back(std::move(saved));
        }
    }
    ~RegistryValuesKeeper()
    {
        for (const Saved& saved : m_saved) {
            if (saved.had) {
                ::SHSetValueW(HKEY_CURRENT_USER, m_key, saved.name.c_str(), saved.type, saved.data.data(),
                              static_cast<DWORD>(saved.data.size()));
            } else {
                DeleteRegValue(HKEY_CURRENT_USER, m_key, saved.name);
            }
        }
    }
    RegistryValuesKeeper(const RegistryValuesKeeper&) = delete;
    RegistryValuesKeeper& operator=(const RegistryValuesKeeper&) = delete;

private:
    struct Saved {
        std::wstring name;
        DWORD type = 0;
        std::vector<BYTE> data;
        bool had = false;
    };
    const wchar_t* m_key;
    std::vector<Saved> m_saved;
};

// A module with its player as the board makes it, posting to a recording window; the volume is a fake.
class MusicModuleTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }

    void Init()
    {
        m_module.SetPlayerSetup([this](CMusicPlayer& player) {
            player.SetVolumeControlFactory(
                [this] { return std::unique_ptr<IVolumeControl>(new FakeVolume(m_volume)); });
            player.SetRefreshRest(0);
        });
        ASSERT_EQ(S_OK, m_module.Init());
        ASSERT_NE(nullptr, m_module.Player());
    }

    // Init and wait for the library, as the main window does on WP_MUSIC_READY.
    void InitReady()
    {
        Init();
        ASSERT_TRUE(m_recorder.WaitFor(WP_MUSIC_READY, 60000));
        m_module.ProcessQueuedCommands();
    }

    HRESULT Dispatch(const std::wstring& target, const std::wstring& xml)
    {
        return m_module.DispatchCommand(CFlashCall(target, std::wstring(), xml));
    }
    void Post(const std::wstring& target, const std::wstring& xml)
    {
        EXPECT_EQ(E_ABORT, m_module.PostCommand(CFlashCall(target, std::wstring(), xml)));
    }

    // The movie calls posted since the last look, once everything posted before has arrived.
    std::vector<ts::RecordingHost::Call> NewCalls()
    {
        const LPARAM mark = ++m_sentinels;
        ::PostMessageW(m_recorder.Window(), g_commonMessage, kSentinel, mark);
        EXPECT_TRUE(ts::WaitUntil(
            [&] {
                const auto all = m_recorder.Messages();
                return !all.empty() && all.back() == std::make_pair(kSentinel, mark);
            },
            10000));
        std::vector<ts::RecordingHost::Call> calls;
        const auto all = m_recorder.Messages();
        for (size_t i = m_seen; i < all.size(); ++i) {
            if (all[i].first == WP_MUSIC_NOTIFY) {
                if (std::unique_ptr<CFlashCall> call = CPostedFlashCalls::Take(all[i].second)) {
                    calls.push_back({call->m_target, call->m_name, call->m_xml});
                }
            }
        }
        m_seen = all.size();
        return calls;
    }
    static std::vector<std::wstring> Labels(const std::vector<ts::RecordingHost::Call>& calls)
    {
        std::vector<std::wstring> labels;
        for (const auto& call : calls) {
            labels.push_back(call.target + L" " + call.label);
        }
        return labels;
    }

    fw::ScopedCoInit m_com;
    RegistryValuesKeeper m_music{kMusicRegKey, {L"Status", L"Mode", L"SongID", L"PlaylistID"}};
    RegistryValuesKeeper m_timer{kTimerKey, {L"SongID", L"PlaylistID", L"SetVolume", L"Volume"}};
    ts::CommonMessageRecorder m_recorder;
    ts::RecordingHost m_host{m_recorder.Window()};
    std::shared_ptr<VolumeState> m_volume = std::make_shared<VolumeState>();
    CMusicModule m_module{m_host};
    size_t m_seen = 0;
    LPARAM m_sentinels = 0;
};

TEST_F(MusicModuleTest, WithoutAPlayerCommandsAbortAndForwardersDoNothing)
{
    EXPECT_EQ(E_ABORT, Dispatch(L"_root.music", L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>"));
    EXPECT_EQ(E_ABORT, m_module.VolumeUp());
    EXPECT_EQ(E_FAIL, m_module.NotifyStatus());
    EXPECT_EQ(E_NOTIMPL, m_module.StartWakeupMusic());
    EXPECT_EQ(1, m_module.Detach());
    EXPECT_TRUE(NewCalls().empty());
}

TEST_F(MusicModuleTest, GuardedOperationsAbortSilentlyUntilSomebodyListens)
{
    InitReady();
    CMusicPlayer& player = *m_module.Player();
    struct Row {
        const char* name;
        std::function<HRESULT()> call;
    };
    const Row rows[] = {
        {"Play", [&] { return player.Play(); }},
        {"PlayPause", [&] { return player.PlayPause(); }},
        {"Pause", [&] { return player.Pause(); }},
        {"Stop", [&] { return player.Stop(true); }},
        {"Seek", [&] { return player.Seek(1000); }},
        {"FastForward", [&] { return player.FastForward(); }},
        {"Rewind", [&] { return player.Rewind(); }},
        {"NextTrack", [&] { return player.NextTrack(); }},
        {"PreviousTrack", [&] { return player.PreviousTrack(); }},
        {"ChangeMode", [&] { return player.ChangeMode(L"Album"); }},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(E_ABORT, row.call()) << row.name;
    }
    EXPECT_EQ(S_OK, Dispatch(L"_root.music", L"<arg><msg>controlMusicPlayer</msg><command>PlayPause</command></arg>"));
    // The first call the movie gets is the status of its own registration: nothing went out before.
    EXPECT_EQ(S_OK, Dispatch(L"_root.status", L"<arg><msg>registerForMusicStatusChanged</msg></arg>"));
    EXPECT_EQ(std::vector<std::wstring>{L"_root.status onMusicStatusChanged"}, Labels(NewCalls()));
    (void)player.PlayPause();
    EXPECT_EQ(std::vector<std::wstring>{L"_root.status onMusicStatusChanged"}, Labels(NewCalls()));
}

TEST_F(MusicModuleTest, DispatchReadsEachCommandsArguments)
{
    InitReady();
    struct Row {
        const wchar_t* xml;
        HRESULT result;
        std::vector<std::wstring> replies;
    };
    const Row rows[] = {
        {L"not a document", S_OK, {}},
        {L"<arg><command>PlayPause</command></arg>", E_INVALIDARG, {}},
        {L"<arg><msg>getMusicPlaylist</msg><head>0</head></arg>", E_INVALIDARG, {}},
        {L"<arg><msg>getMusicPlaylist</msg><length>3</length></arg>", E_INVALIDARG, {}},
        {L"<arg><msg>shuffleMusicPlaylist</msg><head>2</head></arg>", E_INVALIDARG, {}},
        {L"<arg><msg>getMusicPlaylist</msg><head>0</head><length>5</length></arg>",
         S_OK,
         {L"_root.m setMusicPlaylist"}},
        {L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>", S_OK, {L"_root.m setMusicAllPlaylist"}},
        // Neither volume nor mute: the current volume goes to the playlist listeners.
        {L"<arg><msg>setVolume</msg></arg>", S_OK, {L"_root.m onSetVolume"}},
        {L"<arg><msg>GetMusicPlaylist</msg><head>0</head><length>5</length></arg>", S_OK, {}},
        {L"<arg><msg>controlMusicPlayer</msg><command>Seek</command></arg>", S_OK, {}},
        {L"<arg><msg>unregisterForMusicPlaylistChanged</msg></arg>", S_OK, {}},
        {L"<arg><msg>setVolume</msg></arg>", S_OK, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.result, Dispatch(L"_root.m", row.xml)) << ts::Utf8(row.xml);
        EXPECT_EQ(row.replies, Labels(NewCalls())) << ts::Utf8(row.xml);
    }
}

TEST_F(MusicModuleTest, SetVolumeArgumentsAndTheVolumeKeys)
{
    InitReady();
    ASSERT_TRUE(m_module.Player()->HasVolumeControl());
    struct Row {
        const char* name;
        int volume;
        bool mute;
        std::function<void()> action;
        int expectedVolume;
        bool expectedMute;
        // Whether the mixer's next change notification reaches the movie.
        bool echoed;
    };
    auto set = [this](const wchar_t* args) {
        return [this, args] {
            EXPECT_EQ(S_OK, Dispatch(L"_root.m", std::wstring(L"<arg><msg>setVolume</msg>") + args + L"</arg>"));
        };
    };
    const Row rows[] = {
        {"volume 150", 50, false, set(L"<volume>150</volume>"), 100, false, true},
        {"volume -3 muted", 50, true, set(L"<volume>-3</volume>"), 0, true, true},
        {"volume 40 muted unmutes", 50, true, set(L"<volume>40</volume>"), 40, false, false},
        {"mute TRUE only", 50, false, set(L"<mute>TRUE</mute>"), 50, true, true},
        {"both, both change", 50, false, set(L"<volume>70</volume><mute>true</mute>"), 70, true, false},
        {"both, volume unchanged", 50, false, set(L"<volume>50</volume><mute>true</mute>"), 50, true, true},
        {"both, volume clamped", 50, true, set(L"<volume>150</volume><mute>false</mute>"), 100, false, false},
        {"up at 98", 98, false, [this] { (void)m_module.VolumeUp(); }, 100, false, true},
        {"up at 50 muted", 50, true, [this] { (void)m_module.VolumeUp(); }, 55, false, false},
        {"down at 3", 3, false, [this] { (void)m_module.VolumeDown(); }, 0, false, true},
        {"down at 60", 60, false, [this] { (void)m_module.VolumeDown(); }, 55, false, true},
        {"mute key", 60, false, [this] { (void)m_module.ToggleMute(); }, 60, true, true},
    };
    ASSERT_EQ(S_OK, Dispatch(L"_root.m", L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>"));
    for (const Row& row : rows) {
        m_volume->volume = row.volume;
        m_volume->mute = row.mute;
        // A change of our own before the row would leave its flag behind: the mixer's report takes it.
        (void)m_module.OnVolumeChanged();
        NewCalls();
        row.action();
        EXPECT_EQ(row.expectedVolume, m_volume->volume) << row.name;
        EXPECT_EQ(row.expectedMute, m_volume->mute) << row.name;
        (void)m_module.OnVolumeChanged();
        (void)m_module.OnVolumeChanged();
        const std::wstring state = L"<arg><volume>" + std::to_wstring(row.expectedVolume) + L"</volume><mute>" +
                                   (row.expectedMute ? L"true" : L"false") + L"</mute></arg>";
        const auto calls = NewCalls();
        ASSERT_EQ(row.echoed ? 2u : 1u, calls.size()) << row.name;
        EXPECT_EQ(L"onSetVolume", calls.back().label) << row.name;
        EXPECT_EQ(state, calls.back().xml) << row.name;
    }
}

TEST_F(MusicModuleTest, TheMoviesVolumeQuestionIsAnsweredAfterAChangeOfOurOwn)
{
    InitReady();
    ASSERT_EQ(S_OK, Dispatch(L"_root.m", L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>"));
    m_volume->mute = true;
    // Unmutes: the mixer's echo of that is to be dropped. Without a mixer (Wine) no echo comes, and the
    // movie's own question must not be taken for it.
    ASSERT_EQ(S_OK, m_module.VolumeUp());
    NewCalls();
    ASSERT_EQ(S_OK, Dispatch(L"_root.m", L"<arg><msg>setVolume</msg></arg>"));
    const auto calls = NewCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(L"<arg><volume>55</volume><mute>false</mute></arg>", calls[0].xml);
    // The echo, when a mixer sends it, is still dropped once.
    (void)m_module.OnVolumeChanged();
    (void)m_module.OnVolumeChanged();
    EXPECT_EQ(1u, NewCalls().size());
}

TEST_F(MusicModuleTest, WithoutAVolumeSourceTheVolumeKeysDoNothing)
{
    m_volume->initOk = false;
    InitReady();
    EXPECT_FALSE(m_module.Player()->HasVolumeControl());
    EXPECT_EQ(E_ABORT, m_module.VolumeUp());
    EXPECT_EQ(E_ABORT, m_module.ToggleMute());
    EXPECT_EQ(E_FAIL, m_module.Player()->SetVolumeLevel(20));
    EXPECT_EQ(std::vector<std::wstring>{L"End"}, m_volume->calls);
}

TEST_F(MusicModuleTest, CommandsWaitForTheLibraryAndRunNewestFirst)
{
    // An import in progress holds the library back.
    fw::UniqueHandle importer(::CreateMutexW(nullptr, TRUE, CMusicPlayer::kImporterMutex));
    ASSERT_TRUE(importer);
    Init();
    ASSERT_TRUE(m_module.IsStartupRunning());
    for (const wchar_t* target : {L"_root.a", L"_root.b", L"_root.c"}) {
        Post(target, L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>");
    }
    EXPECT_EQ(3u, m_module.QueuedCount());
    ::ReleaseMutex(importer.get());
    ASSERT_TRUE(m_recorder.WaitFor(WP_MUSIC_READY, 60000));
    // Between the thread's end and the drain a command runs at once.
    ASSERT_TRUE(ts::WaitUntil([&] { return !m_module.IsStartupRunning(); }, 10000));
    Post(L"_root.d", L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>");
    EXPECT_EQ((std::vector<std::wstring>{L"_root.d setMusicAllPlaylist"}), Labels(NewCalls()));
    EXPECT_EQ(3u, m_module.QueuedCount());
    m_module.ProcessQueuedCommands();
    EXPECT_EQ((std::vector<std::wstring>{L"_root.c setMusicAllPlaylist", L"_root.b setMusicAllPlaylist",
                                         L"_root.a setMusicAllPlaylist"}),
              Labels(NewCalls()));
    EXPECT_EQ(0u, m_module.QueuedCount());
}

// The main window's WP_MUSIC_REFRESH while the start-up thread still builds the library: the rebuild waits for
// the library to be ready rather than change the track list beside the build.
TEST_F(MusicModuleTest, ARefreshDuringTheLibraryLoadWaitsForTheLibrary)
{
    fw::UniqueHandle importer(::CreateMutexW(nullptr, TRUE, CMusicPlayer::kImporterMutex));
    ASSERT_TRUE(importer);
    Init();
    ASSERT_TRUE(m_module.IsStartupRunning());
    Post(L"_root.s", L"<arg><msg>registerForMusicStatusChanged</msg></arg>");
    EXPECT_EQ(S_FALSE, m_module.RefreshPlaylists());
    EXPECT_TRUE(NewCalls().empty());
    ::ReleaseMutex(importer.get());
    ASSERT_TRUE(m_recorder.WaitFor(WP_MUSIC_READY, 60000));
    m_module.ProcessQueuedCommands();
    // The refresh ran after the queued registration, so its listener got the playlists.
    const std::vector<std::wstring> labels = Labels(NewCalls());
    EXPECT_EQ(1, std::count(labels.begin(), labels.end(), L"_root.s setMusicAllPlaylist")) << labels.size();
}

TEST_F(MusicModuleTest, WakeupMusicWaitsUntilTheLibraryIsReady)
{
    SetRegString(HKEY_CURRENT_USER, kTimerKey, L"SongID", L"song-7");
    DeleteRegValue(HKEY_CURRENT_USER, kTimerKey, L"PlaylistID");
    SetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"PlaylistID", L"old-list");
    SetRegDword(HKEY_CURRENT_USER, kTimerKey, L"SetVolume", 1);
    SetRegDword(HKEY_CURRENT_USER, kTimerKey, L"Volume", 35);
    m_volume->mute = true;
    fw::UniqueHandle importer(::CreateMutexW(nullptr, TRUE, CMusicPlayer::kImporterMutex));
    ASSERT_TRUE(importer);
    Init();
    Post(L"_root.m", L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>");
    // Held: the stored values are the wake-up's at once, the music waits.
    EXPECT_EQ(S_FALSE, m_module.StartWakeupMusic());
    std::wstring song, playlist;
    DWORD mode = 99, status = 0;
    EXPECT_TRUE(GetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", song));
    EXPECT_EQ(L"song-7", song);
    EXPECT_FALSE(GetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"PlaylistID", playlist));
    EXPECT_TRUE(GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Mode", mode));
    EXPECT_EQ(3u, mode);
    EXPECT_TRUE(GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Status", status));
    EXPECT_EQ(1u, status);
    EXPECT_EQ(50, m_volume->volume);

    ::ReleaseMutex(importer.get());
    ASSERT_TRUE(m_recorder.WaitFor(WP_MUSIC_READY, 60000));
    m_module.ProcessQueuedCommands();
    // The queued registration first, then the wake-up's restore telling the mode, with the alarm's volume.
    EXPECT_EQ((std::vector<std::wstring>{L"_root.m setMusicAllPlaylist", L"_root.m onChangeMusicMode"}),
              Labels(NewCalls()));
    EXPECT_EQ(35, m_volume->volume);
    EXPECT_FALSE(m_volume->mute);
}

TEST_F(MusicModuleTest, WakeupWithoutASongIsAllShuffle)
{
    DeleteRegValue(HKEY_CURRENT_USER, kTimerKey, L"SongID");
    SetRegString(HKEY_CURRENT_USER, kTimerKey, L"PlaylistID", L"list");
    SetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", L"old-song");
    SetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"PlaylistID", L"old-list");
    DeleteRegValue(HKEY_CURRENT_USER, kTimerKey, L"SetVolume");
    InitReady();
    ASSERT_EQ(S_OK, Dispatch(L"_root.m", L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>"));
    NewCalls();
    (void)m_module.StartWakeupMusic();
    std::wstring value;
    DWORD mode = 99;
    EXPECT_FALSE(GetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", value));
    EXPECT_FALSE(GetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"PlaylistID", value));
    EXPECT_TRUE(GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Mode", mode));
    EXPECT_EQ(0u, mode);
    EXPECT_EQ(std::vector<std::wstring>{L"_root.m onChangeMusicMode"}, Labels(NewCalls()));
    EXPECT_EQ(50, m_volume->volume);
}

TEST_F(MusicModuleTest, TerminateEndsAnImporterWaitAndLeavesThePausedStatus)
{
    fw::UniqueHandle importer(::CreateMutexW(nullptr, TRUE, CMusicPlayer::kImporterMutex));
    ASSERT_TRUE(importer);
    Init();
    Post(L"_root.a", L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>");
    Post(L"_root.b", L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>");
    WriteMusicStatus(kMusicStatusPlaying);
    // The importer never lets go: the wait is ended by Terminate, not by its bound.
    m_module.Terminate();
    EXPECT_FALSE(m_module.IsStartupRunning());
    EXPECT_EQ(nullptr, m_module.Player());
    DWORD status = 0;
    EXPECT_TRUE(GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Status", status));
    EXPECT_EQ(3u, status);
    // The queued commands were dropped with the player.
    EXPECT_TRUE(NewCalls().empty());
    EXPECT_EQ(E_ABORT, m_module.PlayPause());
}

// A service that stays busy at start-up: Terminate ends the start-up thread's wait for it at once instead of
// leaving the thread behind in its tries.
TEST_F(MusicModuleTest, TerminateEndsTheStartupWaitForABusyService)
{
    ts::TempDir dir;
    const std::wstring library = dir / L"library.txt";
    const std::wstring log = dir / L"service.log";
    ASSERT_TRUE(ts::WriteFileBytes(library, "busy\t1000000\n"));
    ts::ScopedEnv file(L"MUSICLIBRARY_STANDIN_FILE", library);
    ts::ScopedEnv serviceLog(L"MUSICLIBRARY_STANDIN_LOG", log);
    const int before = fw::LiveWorkerCount();
    // A worker that outlives this stop wait is left behind; the busy wait must end well within it.
    fw::testhooks::SetWorkerStopWait(3000);
    Init();
    ASSERT_TRUE(ts::WaitUntil([&] { return ts::ReadFileOr(log).find("Open\tbusy") != std::string::npos; }, 30000));
    m_module.Terminate();
    fw::testhooks::SetWorkerStopWait(0);
    EXPECT_FALSE(m_module.IsStartupRunning());
    EXPECT_TRUE(ts::WaitUntil([&] { return fw::LiveWorkerCount() == before; }, 2000)) << fw::LiveWorkerCount();
}

TEST_F(MusicModuleTest, AfterARefreshEveryStatusListenerIsAPlaylistListener)
{
    InitReady();
    ASSERT_EQ(S_OK, Dispatch(L"_root.s", L"<arg><msg>registerForMusicStatusChanged</msg></arg>"));
    NewCalls();
    ASSERT_EQ(S_OK, Dispatch(L"_root.s", L"<arg><msg>setVolume</msg></arg>"));
    EXPECT_TRUE(NewCalls().empty());
    m_module.RequestRefresh();
    ASSERT_EQ(S_OK, Dispatch(L"_root.s", L"<arg><msg>refreshPlaylist</msg></arg>"));
    EXPECT_FALSE(m_module.IsRefreshRequested());
    EXPECT_EQ(std::vector<std::wstring>{L"_root.s setMusicAllPlaylist"}, Labels(NewCalls()));
    ASSERT_EQ(S_OK, Dispatch(L"_root.s", L"<arg><msg>setVolume</msg></arg>"));
    EXPECT_EQ(std::vector<std::wstring>{L"_root.s onSetVolume"}, Labels(NewCalls()));
}

TEST_F(MusicModuleTest, ListenersAreOnePerTargetAndBounded)
{
    InitReady();
    ASSERT_EQ(S_OK, Dispatch(L"_root.status", L"<arg><msg>registerForMusicStatusChanged</msg></arg>"));
    // A target that registers again is one listener; a flood of targets keeps only the latest ones.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(S_OK, Dispatch(L"_root.s", L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>"));
    }
    const size_t flood = CMusicPlayer::kMaxListeners + 100;
    for (size_t i = 0; i < flood; ++i) {
        ASSERT_EQ(S_OK,
                  Dispatch(L"_root.t" + std::to_wstring(i), L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>"));
    }
    NewCalls();
    ASSERT_EQ(S_OK, Dispatch(L"_root.s", L"<arg><msg>changeMusicMode</msg><mode>Album</mode></arg>"));
    std::vector<std::wstring> told;
    for (const std::wstring& label : Labels(NewCalls())) {
        if (label.find(L" onChangeMusicMode") != std::wstring::npos) {
            told.push_back(label.substr(0, label.find(L' ')));
        }
    }
    EXPECT_EQ(CMusicPlayer::kMaxListeners, told.size());
    EXPECT_EQ(told.end(), std::find(told.begin(), told.end(), L"_root.s")) << "the oldest went";
    EXPECT_NE(told.end(), std::find(told.begin(), told.end(), L"_root.t" + std::to_wstring(flood - 1)));
}

TEST_F(MusicModuleTest, TheRestAfterARefreshDoesNotHoldTheUserInterfaceThread)
{
    InitReady();
    // A rest of ten minutes: a refresh that slept through it would not return.
    m_module.Player()->SetRefreshRest(10 * 60 * 1000);
    ASSERT_EQ(S_OK, Dispatch(L"_root.s", L"<arg><msg>registerForMusicStatusChanged</msg></arg>"));
    NewCalls();
    (void)m_module.Player()->Refresh();
    EXPECT_EQ(S_FALSE, m_module.Player()->Refresh()) << "a second refresh within the rest rebuilt";
    const std::vector<std::wstring> labels = Labels(NewCalls());
    EXPECT_EQ(2, std::count(labels.begin(), labels.end(), L"_root.s setMusicAllPlaylist"));
}

// A refresh that finds the music-library service busy asks it once and returns; its tries come back through
// the main window as WP_MUSIC_REFRESH, each asking once more. A service that opens within the tries is read;
// one that stays busy is given up, the playlists left as they were.
TEST_F(MusicModuleTest, ARefreshOfABusyServiceAsksOnceAndTriesAgainThroughTheWindow)
{
    ts::TempDir dir;
    const std::wstring library = dir / L"library.txt";
    const std::wstring log = dir / L"service.log";
    const std::string tracks = "folder\tC:\\M\n"
                               "track\tC:\\M\t-1=k1\t224=C:\\M\\a.wav\t-3=One\t216=Alb\t214=Band\n"
                               "track\tC:\\M\t-1=k2\t224=C:\\M\\b.wav\t-3=Two\t216=Alb\t214=Band\n";
    ASSERT_TRUE(ts::WriteFileBytes(library, ""));
    ts::ScopedEnv file(L"MUSICLIBRARY_STANDIN_FILE", library);
    ts::ScopedEnv serviceLog(L"MUSICLIBRARY_STANDIN_LOG", log);
    InitReady();
    CMusicPlayer& player = *m_module.Player();
    CLibraryLoadOptions options = player.Manager().LibraryLoadOptions();
    options.busyTries = 6;
    options.busyDelayMs = 10;
    player.Manager().SetLibraryLoadOptions(options);
    const int empty = player.Manager().Tracks().Size();
    auto retries = [&] {
        const auto all = m_recorder.Messages();
        return static_cast<size_t>(std::count_if(
            all.begin(), all.end(), [](const std::pair<WPARAM, LPARAM>& m) { return m.first == WP_MUSIC_REFRESH; }));
    };
    struct Row {
        int busy;
        int tracks;
        size_t retries;
    };
    const Row rows[] = {{3, empty + 2, 3}, {1000000, empty + 2, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.busy);
        ASSERT_TRUE(ts::WriteFileBytes(library, "busy\t" + std::to_string(row.busy) + "\n" + tracks));
        const size_t retriesBefore = retries();
        const size_t opensBefore = mt::CountOf(ts::ReadFileOr(log), "Open\t");
        // The main window's part: answer each retry as it arrives, as WP_MUSIC_REFRESH is answered, until the
        // service is read or given up.
        (void)m_module.RefreshPlaylists();
        size_t answered = 0;
        while (player.Manager().LibraryServiceBusy()) {
            ASSERT_TRUE(ts::WaitUntil([&] { return retries() > retriesBefore + answered; }, 30000, 5))
                << "no retry came after " << answered;
            ++answered;
            (void)m_module.RefreshPlaylists();
            ASSERT_LE(answered, row.retries);
        }
        EXPECT_EQ(row.retries, answered);
        // One ask per refresh: no try waited on the user-interface thread.
        EXPECT_EQ(answered + 1, mt::CountOf(ts::ReadFileOr(log), "Open\t") - opensBefore);
        EXPECT_EQ(row.tracks, player.Manager().Tracks().Size());
    }
}

TEST_F(MusicModuleTest, AutoplayIsReadFromTheMusicSettingsAndPlaysOnce)
{
    struct Row {
        const char* document;
        bool autoplay;
    };
    const Row rows[] = {
        {"<conf_data><main><autoplay>true</autoplay></main></conf_data>", true},
        {"<conf_data><main><autoplay>True</autoplay></main></conf_data>", false},
        {"<conf_data><main><autoplay>yes</autoplay></main></conf_data>", false},
        {"<conf_data><autoplay>true</autoplay></conf_data>", false},
        {"<conf_data><main><autoplay>true</autoplay>", false},
        {nullptr, false},
    };
    for (const Row& row : rows) {
        ts::TempDir data;
        testhooks::SetAppDataFolder(data.Path());
        const std::wstring folder = GetModuleDataFolder(true, L"Music");
        ASSERT_FALSE(folder.empty());
        if (row.document) {
            ASSERT_TRUE(ts::WriteFileBytes(folder + L"\\data.xml", row.document));
        }
        CMusicModule module(m_host);
        ASSERT_EQ(S_OK, module.Init());
        testhooks::SetAppDataFolder(std::wstring());
        EXPECT_EQ(row.autoplay, module.Autoplay()) << (row.document ? row.document : "no file");
        ASSERT_TRUE(ts::WaitUntil([&] { return !module.IsStartupRunning(); }, 60000));
        module.ProcessQueuedCommands();
        // The first registration takes the setting; later ones find it spent.
        EXPECT_EQ(S_OK, module.DispatchCommand(
                            CFlashCall(L"_root.s", L"", L"<arg><msg>registerForMusicStatusChanged</msg></arg>")));
        EXPECT_FALSE(module.Autoplay());
    }
    NewCalls();
}

TEST_F(MusicModuleTest, DetachParksThePlayer)
{
    InitReady();
    EXPECT_EQ(0, m_module.Detach());
    EXPECT_EQ(nullptr, m_module.Player());
    EXPECT_EQ(E_ABORT, Dispatch(L"_root.m", L"<arg><msg>registerForMusicPlaylistChanged</msg></arg>"));
    EXPECT_EQ(1, m_module.Detach());
}

} // namespace
