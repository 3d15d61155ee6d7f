// The stand-in's file player on WAV files that the test writes: a real DirectShow graph to the Null
// Renderer, its states, positions and converter events.
#include "tests/support/EventRecorder.h"
#include "tests/support/TestSupport.h"

#include "framework/Handles.h"
#include "base/ComponentLoader.h"
#include "contracts/kavcs/KavCs.h"
#include "standins/kavcs/KavCsStandin.h"

#include <gtest/gtest.h>

#include <dshow.h>
#include <psapi.h>
#include <qedit.h>
#include <tlhelp32.h>

#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Plays short generated WAV files through real DirectShow graphs and checks states, positions,
// events, samples and resources. The fixture opens a manager for each test and picks the Null
// Renderer, so most tests need no sound device. OpenPlayer joins a file descriptor and a sound
// device descriptor into a converter, registers the recorder and opens it; the test then asks that
// converter for its player, graph or volume interface. Events arrive while the test runs on, so
// tests wait for a count, within the bound below, before they look at them.
constexpr DWORD kEventBoundMs = 20000;
constexpr CLSID kClsidSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr IID kIidSampleGrabber = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
constexpr IID kIidSampleGrabberCB = {0x0579154A, 0x2B53, 0x4994, {0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85}};

// Counts the bytes that pass the grabber.
class ByteCounter : public ISampleGrabberCB {
public:
    // Hands out the pointer without counting, because the object is a local of the test and is not
    // deleted through Release.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, kIidSampleGrabberCB)) {
            *out = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts: the lifetime is that of the enclosing scope, so a test must take the callback
    // off the grabber before the counter goes away.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample* sample) override
    {
        // Counts the valid data of the sample, not the size of its buffer, which may be larger for
        // the last one.
        bytes += sample->GetActualDataLength();
        return S_OK;
    }
    // Not used here: the tests pass 0 to SetCallback, which selects SampleCB.
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return S_OK; }
    // Atomic because samples arrive on a streaming thread while the test reads the total from its
    // own.
    std::atomic<long> bytes{0};
};

using ts::ScopedEnv;

using ts::EventRecorder;

// Fixture with COM, the Null Renderer setting, a temporary folder, an open manager and an event
// recorder. Converters are locals of the test bodies, so they are gone before these members are
// destroyed.
class KavCsPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked first, so that a failed COM start is not reported as a failure to create the
        // manager.
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        ASSERT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, L"KavCs.dll", CLSID_KavCsManager, nullptr,
                                                       CLSCTX_INPROC_SERVER, IID_IKavCsManager, m_manager.PutVoid()));
        ASSERT_EQ(S_OK, m_manager->OpenManager(0, 4, 0, 0));
    }

    // Makes a descriptor of the given kind. The path is left out when empty, as for the sound
    // device, which has none.
    fw::ComPtr<IKavCsMedia> Descriptor(LONG kind, const std::wstring& path = {})
    {
        fw::ComPtr<IKavCsMedia> media;
        EXPECT_EQ(S_OK, m_manager->CreateMedia(kavcs::kDescriptorPlain, &IID_IKavCsMedia, media.PutVoid()));
        VARIANT v;
        v.vt = VT_I4;
        v.lVal = kind;
        EXPECT_EQ(S_OK, media->PutProperty(kavcs::kPropMediaKind, v));
        if (!path.empty()) {
            fw::ScopedBstr text(path.c_str());
            v.vt = VT_BSTR;
            v.bstrVal = text.Get();
            EXPECT_EQ(S_OK, media->PutProperty(kavcs::kPropPath, v));
        }
        return media;
    }

    // A converter for the file to the sound device, with the recorder as its callback.
    HRESULT OpenPlayer(const std::wstring& path, fw::ComPtr<IKavCsConverter>* converter)
    {
        fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, path);
        fw::ComPtr<IKavCsMedia> destination = Descriptor(kavcs::kKindSoundDevice);
        HRESULT hr = m_manager->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, destination.Get(),
                                             &IID_IKavCsConverter, converter->PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
        // The callback is set before the open, so no event can be sent ahead of it.
        hr = (*converter)->SetConverterCallback(&IID_IKavCsConverterCallback, &m_recorder);
        if (FAILED(hr)) {
            return hr;
        }
        // When the open fails the caller still holds the converter and has to release or reset it.
        return (*converter)->OpenConverter(0);
    }

    // Writes a tone at 44100 frames a second in two channels and returns its path.
    std::wstring WriteWav(const wchar_t* name, double seconds)
    {
        std::wstring path = m_dir / name;
        EXPECT_TRUE(ts::WriteFileBytes(path, ts::ToneWavBytes(44100, 2, seconds)));
        return path;
    }

    fw::ScopedCoInit m_com;
    // A member and not a line in SetUp, so that the setting is in place before the manager is
    // created.
    ScopedEnv m_renderer{kavcs_standin::kRendererVariable, L"null"};
    ts::TempDir m_dir;
    fw::ComPtr<IKavCsManager> m_manager;
    EventRecorder m_recorder;
};

// The start value of -1 keeps a call that writes nothing from passing as a real state.
LONG State(IKavCsPlayer* player)
{
    LONG state = -1;
    EXPECT_EQ(S_OK, player->GetState(&state));
    return state;
}

// Positions, like durations and seek targets, are in milliseconds.
LONGLONG Position(IKavCsPlayer* player)
{
    LONGLONG position = -1;
    EXPECT_EQ(S_OK, player->GetPosition(&position));
    return position;
}

// Runs one file to its end, then starts it again. The second start serves as a marker: its event
// must be the third, so any extra event from the first run would take its place.
TEST_F(KavCsPlayerTest, PlaysToTheEndWithOneTrackEndAndNoListEnd)
{
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, OpenPlayer(WriteWav(L"tone.wav", 1.5), &converter));
    fw::ComPtr<IKavCsPlayer> player;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, player->GetDuration(&duration));
    // 1.5 seconds are 1500 ms; the margin of 2 allows for rounding.
    EXPECT_NEAR(1500, duration, 2);
    EXPECT_EQ(kavcs::kStateStopped, State(player.Get()));

    ASSERT_EQ(S_OK, player->Play());
    // The two events are the start and the end of the item.
    ASSERT_TRUE(m_recorder.WaitForCount(2, kEventBoundMs));
    EXPECT_EQ(kavcs::kStateStopped, State(player.Get()));
    // The end of the item rewinds the player, which is why it can be played again without a seek.
    EXPECT_EQ(0, Position(player.Get()));
    // Playing again starts a new track: its event comes behind anything the first run sent.
    ASSERT_EQ(S_OK, player->Play());
    ASSERT_TRUE(m_recorder.WaitForCount(3, kEventBoundMs));
    // Copied as soon as the third event is there. The second run lasts 1.5 seconds, so its own end
    // is not yet in the list.
    std::vector<ts::ConverterEvent> events = m_recorder.Events();
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(kavcs::kEventStateChange, events[0].event);
    EXPECT_EQ(kavcs::kStatePlaying, events[0].state);
    EXPECT_EQ(kavcs::kEventItemEnded, events[1].event);
    EXPECT_EQ(kavcs::kStateStopped, events[1].state);
    EXPECT_EQ(0, events[1].data);
    EXPECT_FALSE(events[1].hasKey);
    EXPECT_EQ(kavcs::kEventStateChange, events[2].event);
    EXPECT_EQ(S_OK, converter->CloseConverter());
}

// Walks one 4 second file through play, pause, seek, resume, stop and close, checking state and
// position after the steps.
TEST_F(KavCsPlayerTest, PauseSeekAndStopMoveStateAndPosition)
{
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, OpenPlayer(WriteWav(L"long.wav", 4.0), &converter));
    fw::ComPtr<IKavCsPlayer> player;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
    // S_FALSE is a success code: pausing an idle player does nothing and is not an error.
    EXPECT_EQ(S_FALSE, player->Pause(1)); // nothing plays yet

    ASSERT_EQ(S_OK, player->Play());
    EXPECT_EQ(kavcs::kStatePlaying, State(player.Get()));
    // Waits for 300 ms of real progress, so that the pause acts on a graph that is running.
    ASSERT_TRUE(ts::WaitUntil([&] { return Position(player.Get()) >= 300; }, kEventBoundMs));
    ASSERT_EQ(S_OK, player->Pause(1));
    EXPECT_EQ(kavcs::kStatePaused, State(player.Get()));

    ASSERT_EQ(S_OK, player->Seek(2500));
    // The new position is reported exactly and at once, though the player stays paused.
    EXPECT_EQ(2500, Position(player.Get()));
    EXPECT_EQ(kavcs::kStatePaused, State(player.Get()));
    // The file lasts 4000 ms, so 4001 is the first target past its end.
    EXPECT_EQ(E_INVALIDARG, player->Seek(4001));
    EXPECT_EQ(E_INVALIDARG, player->Seek(-1));

    ASSERT_EQ(S_OK, player->Pause(0));
    EXPECT_EQ(kavcs::kStatePlaying, State(player.Get()));
    // 200 ms beyond the seek target of 2500: playback went on from there and not from where it was
    // paused.
    ASSERT_TRUE(ts::WaitUntil([&] { return Position(player.Get()) >= 2700; }, kEventBoundMs));
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, player->GetDuration(&duration));
    EXPECT_LE(Position(player.Get()), duration);

    ASSERT_EQ(S_OK, player->Stop());
    EXPECT_EQ(kavcs::kStateStopped, State(player.Get()));
    EXPECT_EQ(0, Position(player.Get()));
    EXPECT_EQ(S_OK, converter->CloseConverter());
    // A closed converter refuses to play, even though the caller still holds its player interface.
    EXPECT_EQ(E_FAIL, player->Play());
    // One start only: pause, resume and seek send no state change.
    std::vector<ts::ConverterEvent> events = m_recorder.Events();
    // Stop and close send nothing either, as the count of one covers them too.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(kavcs::kEventStateChange, events[0].event);
}

// Inserts a filter into the opened graph before it plays and compares the bytes it sees with the
// length of the sound.
TEST_F(KavCsPlayerTest, AGrabberSplicedInFrontOfTheRendererSeesEverySample)
{
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, OpenPlayer(WriteWav(L"grab.wav", 1.0), &converter));
    fw::ComPtr<IKavCsPlayerGraph> graph;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayerGraph, graph));
    fw::ComPtr<ISampleGrabber> grabber;
    // A pin name that does not exist is refused, and the graph must stay usable, since the next
    // call inserts into the same one.
    EXPECT_EQ(VFW_E_NOT_FOUND, graph->InsertFilter(&kClsidSampleGrabber, L"Grabber", L"no such pin", L"Out",
                                                   &kIidSampleGrabber, grabber.PutVoid()));
    ASSERT_EQ(S_OK, graph->InsertFilter(&kClsidSampleGrabber, L"Grabber", nullptr, nullptr, &kIidSampleGrabber,
                                        grabber.PutVoid()));
    ByteCounter counter;
    // 0 asks for SampleCB, the method that counts.
    ASSERT_EQ(S_OK, grabber->SetCallback(&counter, 0));
    fw::ComPtr<IKavCsPlayer> player;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
    ASSERT_EQ(S_OK, player->Play());
    // The item end is the second event; by then the whole sound must have passed the grabber.
    ASSERT_TRUE(m_recorder.WaitForCount(2, kEventBoundMs));
    EXPECT_EQ(kavcs::kEventItemEnded, m_recorder.Events()[1].event);
    // One second is 44100 frames of two channels with two bytes each: 176400 bytes.
    EXPECT_EQ(44100 * 4, counter.bytes.load());
    // The counter is destroyed before the converter and its graph, so it is detached first.
    grabber->SetCallback(nullptr, 0);
    EXPECT_EQ(S_OK, converter->CloseConverter());
}

// Threads of this process that Wine's DirectSound runs while a sound device is open (its mixer).
int SoundMixerThreads()
{
    using Describe = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time. If the function is absent the expectation fails and the loop below
    // does not run.
    const auto describe =
        reinterpret_cast<Describe>(::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "GetThreadDescription"));
    EXPECT_NE(nullptr, describe);
    fw::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry = {};
    // Thread32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    int mixers = 0;
    for (BOOL more = describe && ::Thread32First(snapshot.get(), &entry); more;
         more = ::Thread32Next(snapshot.get(), &entry)) {
        // The snapshot holds the threads of the whole system, so those of other processes are
        // passed over.
        if (entry.th32OwnerProcessID != ::GetCurrentProcessId()) {
            continue;
        }
        fw::UniqueHandle thread(::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
        PWSTR name = nullptr;
        // A thread may end between the snapshot and this point; it then gives no handle and is not
        // counted.
        if (thread && SUCCEEDED(describe(thread.get(), &name)) && name) {
            // rfind with start 0 can match only at the beginning, which makes this a prefix test.
            mixers += std::wstring(name).rfind(L"wine_dsound", 0) == 0 ? 1 : 0;
            ::LocalFree(name);
        }
    }
    return mixers;
}

// What a board costs while nothing plays: a player opened but not playing, ended or stopped holds no sound
// device, so that Wine's mixer does not run beside it; it takes the device when it plays, with its volume.
TEST_F(KavCsPlayerTest, TheSoundDeviceIsHeldOnlyWhilePlaying)
{
    // Replaces the fixture's Null Renderer for this test. The manager is already open, so the
    // setting must be read later than that.
    ScopedEnv sound{kavcs_standin::kRendererVariable, L"sound"};
    // The later counts mean something only if no mixer runs at the start.
    ASSERT_EQ(0, SoundMixerThreads());
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, OpenPlayer(WriteWav(L"device.wav", 1.0), &converter));
    fw::ComPtr<IKavCsPlayer> player;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
    fw::ComPtr<IKavCsPlayerGraph> graph;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayerGraph, graph));
    fw::ComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(S_OK, graph->InsertFilter(&kClsidSampleGrabber, L"Grabber", nullptr, nullptr, &kIidSampleGrabber,
                                        grabber.PutVoid()));
    ByteCounter counter;
    ASSERT_EQ(S_OK, grabber->SetCallback(&counter, 0));
    fw::ComPtr<IKavCsAudioControl> audio;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsAudioControl, audio));
    // Hundredths of a decibel, so -600 is 6 dB down. It is set while there is no device and must
    // be kept until one is opened.
    ASSERT_EQ(S_OK, audio->SetVolume(-600));
    EXPECT_EQ(0, SoundMixerThreads()) << "opened";

    ASSERT_EQ(S_OK, player->Play());
    // Checked without waiting: the device is open by the time Play returns.
    EXPECT_EQ(1, SoundMixerThreads()) << "playing";
    fw::ComPtr<IBasicAudio> renderer;
    ASSERT_EQ(S_OK, graph->FindAudioFilter(&IID_IBasicAudio, renderer.PutVoid()));
    LONG volume = 0;
    EXPECT_EQ(S_OK, renderer->get_Volume(&volume));
    EXPECT_EQ(-600, volume);
    // Gives up the test's own reference, which could otherwise keep the renderer and its device
    // alive past the end of the item.
    renderer.Reset();
    ASSERT_TRUE(m_recorder.WaitForCount(2, kEventBoundMs));
    EXPECT_EQ(kavcs::kEventItemEnded, m_recorder.Events()[1].event);
    EXPECT_EQ(44100 * 4, counter.bytes.load()) << "every sample passed the grabber to the device";
    // The mixer thread may end a little after the event, hence the wait.
    EXPECT_TRUE(ts::WaitUntil([] { return SoundMixerThreads() == 0; }, kEventBoundMs)) << "ended";

    ASSERT_EQ(S_OK, player->Play());
    ASSERT_TRUE(ts::WaitUntil([&] { return Position(player.Get()) >= 200; }, kEventBoundMs));
    ASSERT_EQ(S_OK, player->Pause(1));
    // Pausing keeps the device, unlike ending and stopping.
    EXPECT_EQ(1, SoundMixerThreads()) << "paused: resumed at once";
    ASSERT_EQ(S_OK, player->Stop());
    EXPECT_EQ(0, Position(player.Get()));
    EXPECT_TRUE(ts::WaitUntil([] { return SoundMixerThreads() == 0; }, kEventBoundMs)) << "stopped";
    grabber->SetCallback(nullptr, 0);
    EXPECT_EQ(S_OK, converter->CloseConverter());
}

TEST_F(KavCsPlayerTest, MissingFileFailsTheOpen)
{
    fw::ComPtr<IKavCsConverter> converter;
    EXPECT_EQ(KAVCS_E_FILE_MISSING, OpenPlayer(m_dir / L"gone.wav", &converter));
    // The first converter was handed out although its open failed, so it is released before the
    // variable is used again.
    converter.Reset();
    EXPECT_EQ(KAVCS_E_FILE_MISSING, OpenPlayer(m_dir / L"gone.mp3", &converter));
}

// Device names never reach a graph, and files that exist but do not play leave nothing behind once closed (a
// custom list of 20,000 such entries once grew the board by 650 MB): the process's own committed memory.
TEST_F(KavCsPlayerTest, FailedOpensLeaveNothingBehind)
{
    const std::wstring text = m_dir / L"notes.mp3";
    ASSERT_TRUE(ts::WriteFileBytes(text, "[section]\r\nkey=value\r\n"));
    const std::wstring noise = m_dir / L"noise.wav";
    ASSERT_TRUE(ts::WriteFileBytes(noise, "RIFF and junk of no format"));
    // Windows can take these reserved names as devices even behind a folder and with an extension,
    // so they must be answered as missing files.
    for (const std::wstring& device : {m_dir / L"CON.wav", m_dir / L"nul.wav", m_dir / L"com1.mp3"}) {
        fw::ComPtr<IKavCsConverter> converter;
        EXPECT_EQ(KAVCS_E_FILE_MISSING, OpenPlayer(device, &converter)) << ts::Utf8(device);
    }
    const auto committed = [] {
        PROCESS_MEMORY_COUNTERS_EX counters = {};
        counters.cb = sizeof counters;
        ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters);
        return counters.PrivateUsage;
    };
    const auto openAll = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            for (const std::wstring& path : {text, noise}) {
                fw::ComPtr<IKavCsConverter> converter;
                // Only an opened converter is closed; one that failed to open is just released at
                // the end of the block.
                if (SUCCEEDED(OpenPlayer(path, &converter))) {
                    converter->CloseConverter();
                }
            }
        }
    };
    openAll(20); // what the first opens load once
    const SIZE_T before = committed();
    openAll(200);
    // SIZE_T is unsigned, so memory that shrank is counted as 0 and does not wrap to a huge
    // number.
    const SIZE_T grown = committed() > before ? committed() - before : 0;
    // 200 rounds of two files are 400 opens, and 6 MB allow each about 15 KB. The loss described
    // above was about 32 KB an entry, which would come to some 13 MB here.
    EXPECT_LT(grown, SIZE_T(6) << 20) << "400 opens kept " << grown << " bytes";
}

} // namespace
