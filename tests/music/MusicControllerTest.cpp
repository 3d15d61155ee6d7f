// The music controller over a scripted framework: what each operation asks of the player, the status it
// records, the messages it posts, the grabber it inserts and the album art it writes.
#include "music/KavCsMusicController.h"

#include "FakeFramework.h"
#include "tests/support/MusicTestSupport.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "music/MusicModule.h"
#include "music/MusicRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// The tests run the music controller against a scripted framework, so no sound device or real
// player is needed. A test hands the fake manager to the controller, and PlayFile then makes the
// manager add a fake player that behaves as its script says. The tests change the manager's script
// before a player is made, or the player's own script afterwards, and read back the calls, the
// stored status and the window messages. The picture tests use the manager's file object in the
// same way to follow album art from a property to a JPEG file.
extern "C" const CLSID CLSID_SampleGrabber;

namespace {

// A sentinel code: once it has arrived, everything posted before it has too.
constexpr WPARAM kSentinel = 0xABE0FFFF;

// Controllers are not members here: each test makes its own, so that it is gone before the module,
// the manager and COM that it depends on.
class MusicController : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        m_manager.Attach(new fake::Manager);
        // The tests read a status of 0 as "nothing was written", so each one has to start from an
        // empty status.
        mt::MusicStatusKeeper::Clear();
    }

    HRESULT Init(CKavCsMusicController& controller) { return controller.InitWithManager(&m_module, m_manager.Get()); }

    // Valid only after a PlayFile has made a player, since back() on an empty list is undefined.
    // When a file is opened twice, this is the second player.
    fake::Player& LastPlayer() { return *m_manager->players.back().Get(); }

    // The codes and lParams posted so far.
    std::vector<std::pair<WPARAM, LPARAM>> Posted()
    {
        // A new mark for each call keeps a sentinel of an earlier call from ending this wait too
        // soon.
        const LPARAM mark = ++m_sentinels;
        ::PostMessageW(m_recorder.Window(), g_commonMessage, kSentinel, mark);
        // Messages posted to one window arrive in order, so once this sentinel is last, earlier
        // posts have been recorded. The wait ends after 10 seconds at most.
        EXPECT_TRUE(ts::WaitUntil(
            [&] {
                const auto all = m_recorder.Messages();
                return !all.empty() && all.back() == std::make_pair(kSentinel, mark);
            },
            10000));
        std::vector<std::pair<WPARAM, LPARAM>> posted;
        // The recorder is not emptied, so the result holds everything since the test began. A test
        // interested in one operation compares the count before and after it.
        for (const auto& m : m_recorder.Messages()) {
            if (m.first != kSentinel) {
                posted.push_back(m);
            }
        }
        return posted;
    }

    // The order of these members matters: the host takes the recorder's window and the module
    // takes the host, so each must exist before the next. COM comes first and so is shut down
    // last.
    fw::ScopedCoInit m_com;
    LPARAM m_sentinels = 0;
    mt::MusicStatusKeeper m_status;
    ts::CommonMessageRecorder m_recorder;
    ts::RecordingHost m_host{m_recorder.Window()};
    CMusicModule m_module{m_host};
    fw::ComPtr<fake::Manager> m_manager;
    ts::TempDir m_dir;
};

// Framework threads deliver converter and device events while controllers are torn down: each teardown
// leaves the framework no callback into the controller that went.
TEST_F(MusicController, TeardownWhileEventsArriveLeavesNoCallbackBehind)
{
    const std::wstring file = m_dir / L"a.wav";
    ASSERT_TRUE(ts::WriteFileBytes(file, "RIFF"));
    // Repeating the teardown makes it meet the event thread at different points of a delivery.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto controller = std::make_unique<CKavCsMusicController>();
        ASSERT_EQ(S_OK, Init(*controller));
        ASSERT_EQ(S_OK, controller->PlayFile(file));
        // A reference of the test's own keeps the player alive after the controller has gone, so
        // that its callback slot can still be looked at.
        fw::ComPtr<fake::Player> player(&LastPlayer());
        std::atomic<bool> stop{false};
        std::atomic<int> delivered{0};
        // Plays the part of the framework: it sends converter and device events as fast as it can
        // until told to stop, asking each callback for the matching interface first.
        std::thread framework([&] {
            VARIANT none;
            ::VariantInit(&none);
            while (!stop) {
                const bool converter = player->events.Deliver([&](IUnknown* callback) {
                    fw::ComPtr<IKavCsConverterCallback> events;
                    if (SUCCEEDED(callback->QueryInterface(IID_IKavCsConverterCallback, events.PutVoid()))) {
                        events->OnEvent(nullptr, kavcs::kEventStateChange, kavcs::kStatePlaying, none);
                    }
                });
                const bool device = m_manager->deviceEvents.Deliver([&](IUnknown* callback) {
                    fw::ComPtr<IKavCsDeviceCallback> events;
                    if (SUCCEEDED(callback->QueryInterface(IID_IKavCsDeviceCallback, events.PutVoid()))) {
                        events->OnDeviceEvent(&IID_IKavCsMedia, nullptr, kavcs::kDiscInserted, none);
                    }
                });
                if (converter || device) {
                    ++delivered;
                }
            }
        });
        // More than ten deliveries prove that the thread is running before the teardown starts. A
        // failure is only noted here, because leaving the test with the thread unjoined would end
        // the program.
        EXPECT_TRUE(ts::WaitUntil([&] { return delivered > 10; }, 10000));
        // The thread is still delivering at this point, and stop is set only after the checks, so
        // the teardown happens in the middle of live events.
        controller.reset();
        EXPECT_EQ(nullptr, player->events.Get()) << "the converter still holds the controller that went";
        EXPECT_EQ(nullptr, m_manager->deviceEvents.Get()) << "the manager still holds the controller that went";
        stop = true;
        framework.join();
    }
}

TEST_F(MusicController, InitOpensTheManagerAndRegistersTheDeviceFace)
{
    CKavCsMusicController controller;
    EXPECT_EQ(E_INVALIDARG, controller.Init(nullptr));
    ASSERT_EQ(S_OK, Init(controller));
    EXPECT_EQ(L"0,4,0,0", m_manager->openArguments);
    void* device = nullptr;
    ASSERT_EQ(S_OK, controller.QueryInterface(IID_IKavCsDeviceCallback, &device));
    // The raw pointers are compared because each interface of the controller has its own address.
    // Registering another face would show up here as a different pointer.
    EXPECT_EQ(device, m_manager->deviceCallback);
    // Gives back the reference that QueryInterface added.
    controller.Release();

    struct Face {
        const IID* iid;
        void* expected;
    };
    // COM tells objects apart by their IUnknown pointer, so it has to be the same one at each
    // request; here that is the converter face. The casts yield the address of each base within
    // the controller.
    const Face faces[] = {
        {&IID_IUnknown, static_cast<IKavCsConverterCallback*>(&controller)},
        {&IID_IKavCsConverterCallback, static_cast<IKavCsConverterCallback*>(&controller)},
        {&IID_IKavCsDeviceCallback, static_cast<IKavCsDeviceCallback*>(&controller)},
        {&IID_ISampleGrabberCB, static_cast<ISampleGrabberCB*>(&controller)},
        {&IID_IKavCsPlayer, nullptr},
    };
    for (const Face& face : faces) {
        // Starting from a value that is not null shows that a refused request clears the pointer.
        void* got = reinterpret_cast<void*>(1);
        EXPECT_EQ(face.expected ? S_OK : E_NOINTERFACE, controller.QueryInterface(*face.iid, &got));
        EXPECT_EQ(face.expected, got);
        if (got) {
            controller.Release();
        }
    }
}

TEST_F(MusicController, WithoutFrameworkOrPlayerEveryOperationAnswersItsOwnFailure)
{
    // The first half runs with no manager at all, the second after Init with a manager but no
    // player.
    CKavCsMusicController controller;
    // Starts at 5 so that the 0 below proves that a failed call still sets the count.
    LONG count = 5;
    EXPECT_EQ(E_ABORT, controller.PlayFile(L"C:\\x.wav"));
    EXPECT_EQ(E_ABORT, controller.SaveAlbumArt(L"C:\\x.wav", m_dir / L"art"));
    EXPECT_EQ(E_ABORT, controller.OpenCdPlayer());
    EXPECT_EQ(E_ABORT, controller.GetCdTrackCount(&count));
    EXPECT_EQ(0, count);
    ASSERT_EQ(S_OK, Init(controller));
    EXPECT_EQ(E_ABORT, controller.Play());
    EXPECT_EQ(E_ABORT, controller.Pause(true));
    EXPECT_EQ(E_ABORT, controller.PlayPause());
    // The failure codes differ between operations: Stop answers E_NOTIMPL, the two skips E_FAIL
    // and the others E_ABORT.
    EXPECT_EQ(E_NOTIMPL, controller.Stop());
    EXPECT_EQ(E_ABORT, controller.Seek(10));
    EXPECT_EQ(E_FAIL, controller.Rewind());
    EXPECT_EQ(E_FAIL, controller.FastForward());
    EXPECT_EQ(L"", controller.GetStatusAttributes());
    EXPECT_FALSE(controller.IsPlaying() || controller.IsPaused() || controller.IsStopped());
    EXPECT_EQ(0, controller.GetCurrentPosition());
    // None of the refused operations has touched the stored status.
    EXPECT_EQ(0u, mt::MusicStatusKeeper::Read());
}

TEST_F(MusicController, AMissingFileFailsBeforeTheFrameworkIsAskedButTheMarkerGoesThrough)
{
    CKavCsMusicController controller;
    ASSERT_EQ(S_OK, Init(controller));
    EXPECT_EQ(E_FAIL, controller.PlayFile(m_dir / L"missing.wav"));
    EXPECT_EQ(E_FAIL, controller.PlayFile(m_dir.Path())); // a folder is no file
    // Device names are no files either, whatever the system says of them.
    for (const std::wstring& device :
         {std::wstring(L"CON"), std::wstring(L"NUL"), m_dir / L"con.wma", m_dir / L"aux"}) {
        EXPECT_EQ(E_FAIL, controller.PlayFile(device)) << ts::Utf8(device);
    }
    // The refusals above all happened before the manager was asked for a source.
    EXPECT_TRUE(m_manager->sourcePaths.empty());
    // This name is no existing file either, yet it is passed on. Other tests use it in capitals to
    // get a player without making a file.
    EXPECT_EQ(S_OK, controller.PlayFile(L"invalid_path"));
    ASSERT_EQ(1u, m_manager->sourcePaths.size());
    EXPECT_EQ(L"invalid_path", m_manager->sourcePaths[0]);
    EXPECT_EQ(std::vector<LONG>{kavcs::kKindSoundDevice}, m_manager->destinationKinds);
    EXPECT_TRUE(controller.IsCapturing());
    // The controller has several bases derived from IUnknown, so a direct cast would be ambiguous;
    // going through the converter face picks the one that is registered.
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<IKavCsConverterCallback*>(&controller)), LastPlayer().callback);
}

TEST_F(MusicController, PlayPauseAndStopWriteTheStatusOnlyWhenThePlayerSucceeds)
{
    CKavCsMusicController controller;
    ASSERT_EQ(S_OK, Init(controller));
    const std::wstring file = m_dir / L"a.wav";
    ASSERT_TRUE(mt::WriteToneWav(file, 2, 16, 44100, 0.1, 0));
    ASSERT_EQ(S_OK, controller.PlayFile(file));
    fake::Player& player = LastPlayer();

    EXPECT_EQ(S_OK, controller.Play());
    // The stored status is 1 for playing, 3 for paused and 2 for stopped.
    EXPECT_EQ(1u, mt::MusicStatusKeeper::Read());
    EXPECT_TRUE(controller.IsPlaying());
    EXPECT_EQ(S_OK, controller.Pause(true));
    EXPECT_EQ(3u, mt::MusicStatusKeeper::Read());
    EXPECT_TRUE(controller.IsPaused());
    // PlayPause decides by the state the player reports, so the same call resumes here and pauses
    // two lines further on.
    EXPECT_EQ(S_OK, controller.PlayPause()); // resumes
    EXPECT_EQ(1u, mt::MusicStatusKeeper::Read());
    EXPECT_EQ(S_OK, controller.PlayPause()); // pauses
    EXPECT_EQ(3u, mt::MusicStatusKeeper::Read());

    // Emptied so that a write by one of the refused calls below would be seen.
    mt::MusicStatusKeeper::Clear();
    // S_FALSE passes the SUCCEEDED macro, but the controller treats it as a refusal: it is
    // returned as it is and no status is written.
    player.script.pauseResult = S_FALSE;
    EXPECT_EQ(S_FALSE, controller.Pause(false));
    player.script.playResult = E_FAIL;
    // From a stopped state PlayPause starts playback, so the player's failing play result comes
    // back.
    player.script.state = kavcs::kStateStopped;
    EXPECT_EQ(E_FAIL, controller.PlayPause());
    EXPECT_EQ(0u, mt::MusicStatusKeeper::Read());

    // In this state there is nothing to pause or resume, and the call says so with a code of its
    // own.
    player.script.state = kavcs::kStateRewind;
    EXPECT_EQ(E_UNEXPECTED, controller.PlayPause());

    player.script.state = kavcs::kStatePlaying;
    player.script.stopResult = E_FAIL;
    EXPECT_EQ(E_FAIL, controller.Stop());
    EXPECT_EQ(0u, mt::MusicStatusKeeper::Read());
    EXPECT_TRUE(controller.IsCapturing()); // a refused stop keeps the player
    player.script.stopResult = S_OK;
    // A stop that succeeds writes the status and lets the player go, which is why the next Stop
    // answers as if no file had been opened.
    EXPECT_EQ(S_OK, controller.Stop());
    EXPECT_EQ(2u, mt::MusicStatusKeeper::Read());
    EXPECT_FALSE(controller.IsCapturing());
    EXPECT_EQ(E_NOTIMPL, controller.Stop());
}

TEST_F(MusicController, RewindAndFastForwardSeekWithinTheTrack)
{
    struct Case {
        const char* name;
        bool forward;
        LONGLONG position;
        LONGLONG duration;
        HRESULT seekResult;
        const wchar_t* seek;
        bool trackEnd;
    };
    // A step is 5000 ms. Back from 60000 gives 55000, and back from 3000 or 5000 would reach 0 or
    // less and becomes 1. Forward from 177000 gives 182000, which is cut to the duration of
    // 180000, while 173999 gives 178999 and stays.
    const Case cases[] = {
        {"rewind at 3 s goes to 1 ms, not 0", false, 3000, 180000, S_OK, L"Seek 1", false},
        {"rewind at 5 s too", false, 5000, 180000, S_OK, L"Seek 1", false},
        {"rewind at 1 min", false, 60000, 180000, S_OK, L"Seek 55000", false},
        {"forward at 1 min", true, 60000, 180000, S_OK, L"Seek 65000", false},
        {"forward at 2:57 of 3:00 goes to the end exactly", true, 177000, 180000, S_OK, L"Seek 180000", false},
        {"forward at 2:53: just before the last second", true, 173999, 180000, S_OK, L"Seek 178999", false},
        {"a refused seek to the end is a track end", true, 177000, 180000, E_FAIL, L"Seek 180000", true},
        {"S_FALSE is refused too", true, 176000, 180000, S_FALSE, L"Seek 180000", true},
        {"a refused seek elsewhere is only refused", true, 60000, 180000, E_FAIL, L"Seek 65000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is reset for each row and set before PlayFile, because the new player takes
        // its behaviour from the manager.
        m_manager->script = fake::PlayerScript{};
        m_manager->script.state = kavcs::kStatePlaying;
        m_manager->script.position = c.position;
        m_manager->script.duration = c.duration;
        m_manager->script.seekResult = c.seekResult;
        CKavCsMusicController controller;
        ASSERT_EQ(S_OK, Init(controller));
        ASSERT_EQ(S_OK, controller.PlayFile(L"INVALID_PATH"));
        // Posted returns the whole history, including earlier rows, so only the difference shows
        // what this skip has posted.
        const size_t before = Posted().size();
        const HRESULT hr = c.forward ? controller.FastForward() : controller.Rewind();
        // The player's answer is passed on unchanged, S_FALSE included, even when it is also
        // reported as a track end.
        EXPECT_EQ(c.seekResult, hr);
        ASSERT_FALSE(LastPlayer().calls.empty());
        EXPECT_EQ(c.seek, LastPlayer().calls.back());
        const auto posted = Posted();
        ASSERT_EQ(before + (c.trackEnd ? 1 : 0), posted.size());
        if (c.trackEnd) {
            // A refused seek to the very end posts the same message as a converter event, so the
            // receiver moves on as after a finished track.
            EXPECT_EQ(static_cast<WPARAM>(WP_MUSIC_CONVERTER), posted.back().first);
            EXPECT_EQ(0, posted.back().second);
        }
    }
}

TEST_F(MusicController, SeekSetsTheCaptureClockAndPutsItBackWhenRefused)
{
    m_manager->script.state = kavcs::kStatePlaying;
    m_manager->script.position = 4000;
    CKavCsMusicController controller;
    ASSERT_EQ(S_OK, Init(controller));
    ASSERT_EQ(S_OK, controller.PlayFile(L"INVALID_PATH"));
    EXPECT_EQ(S_OK, controller.Seek(60000));
    // Positions are in milliseconds and the clock in units of 100 ns: 60000 times 10000 is
    // 600000000.
    EXPECT_EQ(600000000, controller.CaptureClock());
    LastPlayer().script.seekResult = E_FAIL;
    // Had the clock kept the refused target, it would read 900000000 afterwards.
    EXPECT_EQ(E_FAIL, controller.Seek(90000));
    EXPECT_EQ(600000000, controller.CaptureClock()); // the position the player kept
    LastPlayer().script.state = kavcs::kStateStopped;
    EXPECT_EQ(E_FAIL, controller.Rewind());
    EXPECT_EQ(E_FAIL, controller.FastForward());
}

TEST_F(MusicController, TheStatusTextNamesTheStateAndCapsThePosition)
{
    struct Case {
        LONG state;
        LONGLONG position;
        LONGLONG duration;
        const wchar_t* text;
    };
    // States 4, 5 and 6 share one text, and a state without a text of its own, such as 0 or 7,
    // reads as Stop. A position of 2500 in a track of 2000 is reported as 2000.
    const Case cases[] = {
        {1, 1500, 180000, L" status=\"Play\" position=\"1500\" duration=\"180000\""},
        {3, 0, 2000, L" status=\"Pause\" position=\"0\" duration=\"2000\""},
        {4, 10, 20, L" status=\"Seek\" position=\"10\" duration=\"20\""},
        {5, 10, 20, L" status=\"Seek\" position=\"10\" duration=\"20\""},
        {6, 2500, 2000, L" status=\"Seek\" position=\"2000\" duration=\"2000\""},
        {2, 99, 100, L" status=\"Stop\" position=\"99\" duration=\"100\""},
        {0, 0, 0, L" status=\"Stop\" position=\"0\" duration=\"0\""},
        {7, 0, 0, L" status=\"Stop\" position=\"0\" duration=\"0\""},
    };
    CKavCsMusicController controller;
    ASSERT_EQ(S_OK, Init(controller));
    ASSERT_EQ(S_OK, controller.PlayFile(L"INVALID_PATH"));
    for (const Case& c : cases) {
        // The script of the open player is changed in place, so each call has to read the state,
        // position and duration anew.
        LastPlayer().script.state = c.state;
        LastPlayer().script.position = c.position;
        LastPlayer().script.duration = c.duration;
        EXPECT_EQ(c.text, controller.GetStatusAttributes()) << c.state;
    }
}

// A buffer as the grabber hands it over: `bytes` of which only the first `actual` hold data, with times and
// optionally a media type of its own.
class Sample : public IMediaSample {
public:
    // A null format makes a sample that carries no media type. The format is copied, so the
    // caller's structure need not outlive the constructor.
    Sample(std::vector<BYTE> bytes, long actual, const WAVEFORMATEX* format)
        : m_bytes(std::move(bytes)), m_actual(actual)
    {
        if (format) {
            m_format = *format;
            m_hasType = true;
        }
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The sample lives on the test's stack, so the reference counts are fixed numbers and Release
    // deletes nothing.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** data) override
    {
        *data = m_bytes.data();
        return S_OK;
    }
    // The size is that of the whole buffer, while GetActualDataLength tells how much of it holds
    // data. The tests set the two apart, even with more data claimed than the buffer has.
    long STDMETHODCALLTYPE GetSize() override { return static_cast<long>(m_bytes.size()); }
    // Each call reports the same span from 0 to 200000, in units of 100 ns, however often the
    // sample is sent.
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override
    {
        *start = 0;
        *end = 200000; // 20 ms
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return E_NOTIMPL; }
    long STDMETHODCALLTYPE GetActualDataLength() override { return m_actual; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(long) override { return E_NOTIMPL; }
    // By the rules of IMediaSample, S_FALSE with a null pointer means that the format has not
    // changed, so the receiver must look elsewhere for it.
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override
    {
        *type = nullptr;
        if (!m_hasType) {
            return S_FALSE;
        }
        // The receiver frees the structure and its format block, so both are allocated separately
        // with the COM allocator.
        auto* t = static_cast<AM_MEDIA_TYPE*>(::CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        *t = AM_MEDIA_TYPE{};
        t->majortype = MEDIATYPE_Audio;
        t->subtype = MEDIASUBTYPE_PCM;
        t->formattype = FORMAT_WaveFormatEx;
        t->cbFormat = sizeof(WAVEFORMATEX);
        t->pbFormat = static_cast<BYTE*>(::CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
        std::memcpy(t->pbFormat, &m_format, sizeof(WAVEFORMATEX));
        *type = t;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

private:
    std::vector<BYTE> m_bytes;
    long m_actual;
    WAVEFORMATEX m_format{};
    bool m_hasType = false;
};

// Stereo 16-bit gives a block of 2 * 16 / 8 = 4 bytes and 44100 * 4 = 176400 bytes a second. Zero
// channels give a block of 0, which is what the division case needs.
WAVEFORMATEX Pcm(WORD tag, WORD channels, WORD bits)
{
    WAVEFORMATEX f{};
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

TEST_F(MusicController, EachBufferAddsTheFramesOfItsDataInTheFormatItCarries)
{
    struct Case {
        const char* name;
        bool hasFormat;
        WAVEFORMATEX format;
        long actual;
        size_t frames;
        int channels;
    };
    // The frames are the data bytes divided by the block size: 400 / 4 = 100 and 40 / 4 = 10. A
    // claimed length of 100000 is first cut to the 1024 bytes of the buffer, which gives 256.
    const Case cases[] = {
        {"stereo 16-bit: a quarter of the bytes per channel", true, Pcm(WAVE_FORMAT_PCM, 2, 16), 400, 100, 2},
        {"mono 8-bit: one frame a byte", true, Pcm(WAVE_FORMAT_PCM, 1, 8), 400, 400, 1},
        {"stereo 8-bit", true, Pcm(WAVE_FORMAT_PCM, 2, 8), 400, 200, 2},
        {"only the data, not the whole buffer", true, Pcm(WAVE_FORMAT_PCM, 2, 16), 40, 10, 2},
        {"a length beyond the buffer is cut to it", true, Pcm(WAVE_FORMAT_PCM, 2, 16), 100000, 256, 2},
        {"float samples are not read", true, Pcm(3, 2, 32), 400, 0, 0},
        {"no channels: nothing, and no division by zero", true, Pcm(WAVE_FORMAT_PCM, 0, 16), 400, 0, 0},
        {"no type on the sample nor a connected one", false, WAVEFORMATEX{}, 400, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No Init is needed: the buffers go straight into SampleCB, and without a grabber there is
        // no connected type to fall back on.
        CKavCsMusicController controller;
        Sample sample(std::vector<BYTE>(1024, 0x40), c.actual, c.hasFormat ? &c.format : nullptr);
        EXPECT_EQ(S_OK, controller.SampleCB(0.0, &sample));
        EXPECT_EQ(c.frames, controller.BufferedSamples());
        EXPECT_EQ(c.channels, controller.Channels());
        // The clock moves by the length of the buffer even for a format whose samples are not
        // read.
        EXPECT_EQ(200000, controller.CaptureClock());
        EXPECT_EQ(S_OK, controller.SampleCB(0.0, &sample));
        EXPECT_EQ(2 * c.frames, controller.BufferedSamples());
        // The sample reports the same times again, so reaching 400000 shows that its length is
        // added rather than its end time copied.
        EXPECT_EQ(400000, controller.CaptureClock());
    }
}

TEST_F(MusicController, FrameworkEventsBecomeCommonMessages)
{
    // OnTrackPlayed is virtual, so a derived class can count the calls without a real track.
    struct Probe : CKavCsMusicController {
        int played = 0;
        void OnTrackPlayed() override { ++played; }
    };
    Probe controller;
    ASSERT_EQ(S_OK, Init(controller));
    VARIANT none;
    ::VariantInit(&none);
    EXPECT_EQ(S_OK, controller.OnEvent(nullptr, 5, kavcs::kStatePlaying, none));
    // Events are sent straight to the controller with no player open. Of the six converter events
    // in this test, two become messages.
    for (LONG event : {8, 9, 6, 10, 256}) {
        EXPECT_EQ(S_OK, controller.OnEvent(nullptr, event, 2, none));
    }
    for (LONG event : {1, 2, 3, 4, 5}) {
        EXPECT_EQ(S_OK, controller.OnDeviceEvent(&IID_IKavCsMedia, nullptr, event, none));
    }
    // Of the five device events, two are posted, the first with 1 and the second with 0. The
    // comparison covers the order as well as the contents.
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {
        {WP_MUSIC_CONVERTER, 0}, {WP_MUSIC_CONVERTER, 0}, {WP_MUSIC_DEVICE, 1}, {WP_MUSIC_DEVICE, 0}};
    EXPECT_EQ(expected, Posted());
    // The six converter events together count as one played track, although Play was not called.
    EXPECT_EQ(1, controller.played);
}

TEST_F(MusicController, TheGrabberIsInsertedThroughThePlayersGraphOrPlaybackGoesOnWithoutIt)
{
    struct Case {
        const char* name;
        bool graph;
        HRESULT insert;
        bool grabber;
        size_t players;
    };
    // Without a graph the one player simply plays on without a grabber. When the insertion fails,
    // that player is given up and a second one is opened, so two are counted.
    const Case cases[] = {
        {"graph and grabber", true, S_OK, true, 1},
        {"no graph", false, S_OK, false, 1},
        {"insertion refused: opened again without", true, E_FAIL, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row so that the number of players below belongs to this row alone.
        m_manager->players.clear();
        m_manager->script = fake::PlayerScript{};
        m_manager->script.graph = c.graph;
        m_manager->script.insertResult = c.insert;
        CKavCsMusicController controller;
        ASSERT_EQ(S_OK, Init(controller));
        // A value other than zero, so that the check for 0 below proves that inserting a grabber
        // resets the clock.
        controller.SetCaptureClock(1234);
        ASSERT_EQ(S_OK, controller.PlayFile(L"INVALID_PATH"));
        EXPECT_EQ(c.grabber, controller.HasGrabber());
        ASSERT_EQ(c.players, m_manager->players.size());
        if (c.graph) {
            fake::Player& first = *m_manager->players[0].Get();
            EXPECT_EQ(CLSID_SampleGrabber, first.insertedClsid);
            EXPECT_EQ(L"Grabber", first.insertedName);
            EXPECT_EQ(L"In", first.insertedInput);
            EXPECT_EQ(L"Out", first.insertedOutput);
            EXPECT_EQ(0, controller.CaptureClock());
        }
        if (c.players == 2) {
            // The player whose graph refused the grabber must be closed before it is given up; the
            // one that replaced it is still open.
            EXPECT_EQ(1, m_manager->players[0]->closes);
            EXPECT_EQ(0, m_manager->players[1]->closes);
        }
        controller.ClosePlayer();
        // This holds even after the rows that ended without a grabber, so one failure does not
        // count against the next file.
        EXPECT_TRUE(controller.HasGrabber()); // the mark goes with the player
    }
}

TEST_F(MusicController, ClosingThePlayerClosesItsConverterAndAFailedCallbackKeepsNoPlayer)
{
    CKavCsMusicController controller;
    ASSERT_EQ(S_OK, Init(controller));
    ASSERT_EQ(S_OK, controller.PlayFile(L"INVALID_PATH"));
    ASSERT_EQ(1u, m_manager->players.size());
    controller.ClosePlayer();
    EXPECT_EQ(1, m_manager->players[0]->closes);

    // A converter that refuses the callback is closed once, and no player of it is left to play.
    m_manager->script.callbackResult = E_FAIL;
    // The converter's own failure code comes back from PlayFile.
    EXPECT_EQ(E_FAIL, controller.PlayFile(L"INVALID_PATH"));
    ASSERT_EQ(2u, m_manager->players.size());
    EXPECT_EQ(1, m_manager->players[1]->closes);
    // Emptied so that any call reaching the refused player from here on would show.
    m_manager->players[1]->calls.clear();
    EXPECT_FALSE(SUCCEEDED(controller.PlayPause()));
    EXPECT_TRUE(m_manager->players[1]->calls.empty());
}

TEST_F(MusicController, ATrackPlayedCountsOnceWhicheverPlayerPlaysIt)
{
    struct Probe : CKavCsMusicController {
        int played = 0;
        void OnTrackPlayed() override { ++played; }
    };
    // Each row is what the player sends, as its own tests record it: (event, state) after the controller's
    // Play from the given state.
    struct Row {
        const char* name;
        bool cd;
        LONG stateAtPlay;
        std::vector<std::pair<LONG, LONG>> events;
        int played;
    };
    const LONG playing = kavcs::kStatePlaying;
    const LONG stopped = kavcs::kStateStopped;
    // A file played to its end counts 1, whether or not its events carry the playing state. A CD
    // that goes on twice counts its first track and two more, so 3, and one that goes on once
    // counts 2. The closing event with the stopped state adds nothing, and neither does resuming
    // from a pause.
    const Row rows[] = {
        {"the framework's file player plays a file to its end", false, stopped, {{5, playing}, {8, stopped}}, 1},
        {"the protected-audio player plays a file to its end", false, stopped, {{5, 0}, {8, 0}}, 1},
        {"the DirectShow CD player goes on twice, then its order ends",
         true,
         stopped,
         {{8, playing}, {8, playing}, {9, stopped}},
         3},
        {"the DirectShow CD player's disc is ejected", true, stopped, {{5, stopped}, {8, stopped}}, 1},
        {"the DirectShow CD player stops on a read error", true, stopped, {{5, stopped}}, 1},
        {"the MCI CD player goes on once, then the disc ends", true, stopped, {{8, playing}, {9, stopped}}, 2},
        {"a CD player resumed from a pause", true, kavcs::kStatePaused, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_manager->script.cd = row.cd;
        // The player is made in the stopped state; the state that the row wants is set on it just
        // before Play.
        m_manager->script.state = stopped;
        Probe controller;
        ASSERT_EQ(S_OK, Init(controller));
        ASSERT_EQ(S_OK, controller.PlayFile(L"INVALID_PATH"));
        // Set back to zero so that only Play and the events after it are counted.
        controller.played = 0;
        LastPlayer().script.state = row.stateAtPlay;
        ASSERT_EQ(S_OK, controller.Play());
        VARIANT none;
        ::VariantInit(&none);
        for (const auto& e : row.events) {
            EXPECT_EQ(S_OK, controller.OnEvent(nullptr, e.first, e.second, none));
        }
        EXPECT_EQ(row.played, controller.played);
        controller.ClosePlayer();
    }
}

// The event thread calls into the controller while the main thread opens and closes players. An
// event that is under way must hold a reference of its own, or it would use a player that has just
// been destroyed.
TEST_F(MusicController, EventsOnTheFrameworksThreadMeetPlayersBeingReplaced)
{
    m_manager->script.cd = true;
    CKavCsMusicController controller;
    ASSERT_EQ(S_OK, Init(controller));
    std::atomic<bool> stop{false};
    std::atomic<int> events{0};
    std::thread framework([&] {
        VARIANT none;
        ::VariantInit(&none);
        while (!stop) {
            controller.OnEvent(nullptr, kavcs::kEventItemEnded, 1, none);
            ++events;
        }
    });
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(S_OK, controller.PlayFile(L"INVALID_PATH"));
        controller.ClosePlayer();
        m_manager->players.clear(); // the last reference goes with the controller's
    }
    // The 300 rounds may be over before the new thread has run at all, so the test waits for some
    // events before it stops the thread.
    while (events < 10) {
        std::this_thread::yield();
    }
    stop = true;
    framework.join();
    EXPECT_GE(events.load(), 10);
}

class PictureCase : public MusicController {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because it creates the manager that the file object is
        // attached to.
        MusicController::SetUp();
        ASSERT_TRUE(m_gdiplus.Ok());
        m_manager->file.Attach(new fake::FileObject);
    }
    mt::GdiplusSession m_gdiplus;
};

TEST_F(PictureCase, ThePictureIsFoundInAnyOfItsPropertiesAndWrittenAsA256WideJpeg)
{
    const std::string png = mt::MakePng(m_dir / L"source.png", 640, 480);
    ASSERT_FALSE(png.empty());
    // The picture is put under one property at a time, so each round shows how far the search has
    // to go.
    for (LONG id : {kavcs::kPropPicture, kavcs::kPropPicture2, kavcs::kPropOutsidePicture}) {
        SCOPED_TRACE(id);
        m_manager->file->pictureId = id;
        m_manager->file->pictureBytes = png;
        m_manager->file->asked.clear();
        // The base has no extension: the writer adds .tmp for the raw picture and .jpg for the
        // result.
        const std::wstring base = m_dir / (L"art" + std::to_wstring(id));
        // A longer picture left from before: the new one must not be written over its start only.
        ASSERT_TRUE(ts::WriteFileBytes(base + L".tmp", std::string(png.size() * 2, 'x')));
        CKavCsMusicController controller;
        ASSERT_EQ(S_OK, Init(controller));
        EXPECT_EQ(S_OK, controller.SaveAlbumArt(L"C:\\music\\a.wav", base));
        EXPECT_EQ(256, mt::JpegWidth(base + L".jpg"));
        EXPECT_FALSE(ts::Exists(base + L".tmp"));
        // The file was empty when the picture was written, so the longer remains from before had
        // been cut off.
        EXPECT_EQ(0, m_manager->file->sizeBeforeWrite);
        EXPECT_EQ(1, m_manager->file->openMode);
        EXPECT_EQ(L"C:\\music\\a.wav", m_manager->objectPaths.back());
        std::vector<LONG> order = {kavcs::kPropPicture, kavcs::kPropPicture2, kavcs::kPropOutsidePicture};
        // The search stops at the first property that has a picture: for kPropPicture2 the list is
        // cut to two entries, and the third property must not have been asked for.
        order.resize(id == kavcs::kPropPicture ? 1 : id == kavcs::kPropPicture2 ? 2 : 3);
        EXPECT_EQ(order, m_manager->file->asked);
    }
}

TEST_F(PictureCase, WithoutAPictureOrWhenWritingFailsNoFileIsLeftAndTheLockIsFree)
{
    CKavCsMusicController controller;
    ASSERT_EQ(S_OK, Init(controller));
    const std::wstring base = m_dir / L"art";
    // The failures run on a thread that stays alive: a mutex it kept would block the next call for good.
    std::atomic<HRESULT> noPicture{S_OK};
    std::atomic<HRESULT> writeFailed{S_OK};
    // Manual-reset events that start unset: once set they stay set, so it does not matter whether
    // the waiting side arrives first.
    fw::UniqueHandle firstDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    fw::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread first([&] {
        // COM is set up for each thread separately, so each one that saves needs its own.
        fw::ScopedCoInit com;
        // No property carries this id, so the search finds nothing and the save ends with
        // KAVCS_E_UNSUPPORTED.
        m_manager->file->pictureId = 0;
        noPicture = controller.SaveAlbumArt(L"C:\\music\\a.wav", base);
        m_manager->file->pictureId = kavcs::kPropPicture;
        m_manager->file->pictureBytes = "not a picture";
        // Now a picture is found but writing it fails, and the save has to return this code and
        // remove its temporary file.
        m_manager->file->writeResult = E_ACCESSDENIED;
        writeFailed = controller.SaveAlbumArt(L"C:\\music\\a.wav", base);
        ::SetEvent(firstDone.get());
        ::WaitForSingleObject(release.get(), 30000);
    });
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(firstDone.get(), 30000));
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, noPicture.load());
    EXPECT_EQ(E_ACCESSDENIED, writeFailed.load());
    EXPECT_FALSE(ts::Exists(base + L".tmp"));
    EXPECT_FALSE(ts::Exists(base + L".jpg"));

    // Bytes that are no picture: the resize fails, and still nothing is left.
    m_manager->file->writeResult = S_OK;
    std::atomic<HRESULT> second{S_OK};
    fw::UniqueHandle secondDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The first thread is still waiting, so a mutex it had kept would not be released by its end.
    // This save must get the lock while that thread lives.
    std::thread other([&] {
        fw::ScopedCoInit com;
        second = controller.SaveAlbumArt(L"C:\\music\\a.wav", base);
        ::SetEvent(secondDone.get());
    });
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(secondDone.get(), 30000));
    ::SetEvent(release.get());
    first.join();
    other.join();
    // The bytes were written this time, so the failure comes from the later step that turns them
    // into a JPEG.
    EXPECT_EQ(E_FAIL, second.load());
    EXPECT_FALSE(ts::Exists(base + L".tmp"));
    EXPECT_FALSE(ts::Exists(base + L".jpg"));
}

// A save that hangs inside the framework keeps the writer's lock: the next save gives up after the writer's
// bound instead of waiting with it, leaves nothing behind, and the one after the hang ends works again.
TEST_F(PictureCase, ASaveBehindAHungOneGivesUpAfterTheBound)
{
    m_manager->file->pictureId = kavcs::kPropPicture;
    m_manager->file->pictureBytes = mt::MakePng(m_dir / L"source.png", 64, 64);
    ASSERT_FALSE(m_manager->file->pictureBytes.empty());
    fw::UniqueHandle entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    fw::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // With these two handles the fake write signals that it has begun and then waits, which holds
    // the first save inside the framework.
    m_manager->file->writeEntered = entered.get();
    m_manager->file->writeRelease = release.get();
    // The second argument is the bound for waiting on the lock, 200 ms here. The writer is used
    // directly so that the test can set it.
    CAlbumArtWriter writer(fw::ComPtr<IKavCsManager>(m_manager.Get()), 200);
    // E_PENDING is not a result expected from a save, so finding it later would mean that the
    // thread never stored one.
    std::atomic<HRESULT> hung{E_PENDING};
    std::thread first([&] {
        fw::ScopedCoInit com;
        hung = writer.Save(L"C:\\music\\a.wav", m_dir / L"hung");
    });
    // Only once the write has begun is it certain that the first save holds the lock; starting the
    // second one earlier could let it go first.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(entered.get(), 30000));

    std::atomic<HRESULT> behind{E_PENDING};
    fw::UniqueHandle behindDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread second([&] {
        fw::ScopedCoInit com;
        behind = writer.Save(L"C:\\music\\b.wav", m_dir / L"behind");
        ::SetEvent(behindDone.get());
    });
    // Well past the bound, far short of the hang.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(behindDone.get(), 15000));
    // The second save gave up waiting for the lock, so it had not yet created any file of its own.
    EXPECT_EQ(E_ABORT, behind.load());
    EXPECT_FALSE(ts::Exists(m_dir / L"behind.tmp"));
    EXPECT_FALSE(ts::Exists(m_dir / L"behind.jpg"));

    ::SetEvent(release.get());
    first.join();
    second.join();
    // The held save was merely slow: once released it finishes normally, untouched by the one that
    // gave up.
    EXPECT_EQ(S_OK, hung.load());
    // Both handles are taken out so that the last save runs straight through.
    m_manager->file->writeEntered = nullptr;
    m_manager->file->writeRelease = nullptr;
    // The same file and target as the save that gave up, now from the test's own thread: the lock
    // is free again and the earlier refusal has left nothing in the way.
    EXPECT_EQ(S_OK, writer.Save(L"C:\\music\\b.wav", m_dir / L"behind"));
    EXPECT_TRUE(ts::Exists(m_dir / L"behind.jpg"));
}

} // namespace
