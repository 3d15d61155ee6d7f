// The protected-audio player through IKavCsConverter and IKavCsPlayer, with the stand-in handlers' players:
// the source description and acceptance, playing to the end with the framework's events, the re-routing
// to the framework's renderer, the event window, the extended open and the open failures.
#include "VltTestSupport.h"

#include "KavCsVltFile.h"
#include "contracts/vaultune/Vaultune.h"
#include "framework/Handles.h"

#include <dshow.h>

namespace {

using namespace vlttest;

// Upper limit for the wait in PlayToTheEnd. The file played there reports about 500 as its
// duration, so a good run ends long before it and only a lost end event uses it up.
constexpr DWORD kBoundMs = 20000;

// Callback for EnumThreadWindows. The LPARAM carries the address of the caller's HWND, which is
// written only on a match, so the caller has to start it at null to tell "not found" apart.
BOOL CALLBACK FindPlayerWindow(HWND candidate, LPARAM found)
{
    wchar_t name[64] = {};
    ::GetClassNameW(candidate, name, 64);
    // The compare is exact. GetClassNameW cuts a name to the buffer, here 63 characters and the
    // terminator, which leaves room for the 32 characters looked for.
    if (std::wstring(name) == L"KavCsVltFileConverterForPlayback") {
        *reinterpret_cast<HWND*>(found) = candidate;
        // FALSE ends the enumeration at the first match, so a later window cannot replace it.
        return FALSE;
    }
    return TRUE;
}

// Shared ground of the player tests: a source descriptor goes through the plug-in's class object
// to get a converter, and the same object is then asked for its player, graph and open interfaces.
// Tests open the converter themselves, because the way of opening is what differs between them.
class VltPlayerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps gtest from running the test body, so the tests use m_class
    // without checking it.
    void SetUp() override { ASSERT_EQ(S_OK, CreateClass(m_class)); }

    // The default key is the one PlayToTheEnd and the event test expect back in every event. A
    // test that passes another key cannot use PlayToTheEnd as it stands.
    fw::ComPtr<IKavCsMedia> Source(const std::wstring& path, const std::wstring& key = L"key-1")
    {
        return Descriptor(kavcs::kKindFile, path, key);
    }
    // Returns the result instead of asserting it, since some tests expect the refusal. Without a
    // destination it uses a sound device descriptor on which no device name was put.
    HRESULT Converter(IKavCsMedia* source, fw::ComPtr<IKavCsConverter>& converter, IKavCsMedia* destination = nullptr)
    {
        // Made even when a destination is given. It is a local so that the raw pointer passed
        // below stays valid for the whole call.
        fw::ComPtr<IKavCsMedia> sound = Descriptor(kavcs::kKindSoundDevice);
        return m_class->GetConverter(&IID_IKavCsMedia, source, &IID_IKavCsMedia,
                                     destination ? destination : sound.Get(), &IID_IKavCsConverter,
                                     converter.PutVoid());
    }
    // Plays the opened converter until the end of the file reached the callback.
    void PlayToTheEnd(IKavCsConverter* converter, EventRecorder& events)
    {
        // The callback is set before Play so that the first state change is recorded too. A failed
        // ASSERT in this helper leaves only the helper, and the calling test goes on with its next
        // line.
        ASSERT_EQ(S_OK, converter->SetConverterCallback(&IID_IKavCsConverterCallback, &events));
        fw::ComPtr<IKavCsPlayer> player;
        ASSERT_EQ(S_OK, converter->QueryInterface(IID_IKavCsPlayer, player.PutVoid()));
        ASSERT_EQ(S_OK, player->Play());
        LONG state = 0;
        EXPECT_EQ(S_OK, player->GetState(&state));
        EXPECT_EQ(kavcs::kStatePlaying, state);
        LONGLONG duration = 0;
        EXPECT_EQ(S_OK, player->GetDuration(&duration));
        // Accepts 480 to 520, because the duration need not come out at exactly half a second.
        EXPECT_NEAR(500, duration, 20);
        // Events come in as messages to a window of this thread, so the wait has to pump messages;
        // a plain sleep would never see the end.
        ASSERT_TRUE(ts::PumpUntil([&] { return events.Has(kavcs::kEventItemEnded); }, kBoundMs));
        const std::vector<ts::ConverterEvent> recorded = events.Events();
        // Exactly two events, in this order. A repeated state change or a second end event fails
        // here, before the elements are read by index.
        ASSERT_EQ(2u, recorded.size());
        EXPECT_EQ(kavcs::kEventStateChange, recorded[0].event);
        EXPECT_EQ(kavcs::kEventItemEnded, recorded[1].event);
        for (const auto& event : recorded) {
            EXPECT_EQ(L"key-1", event.key);
            EXPECT_EQ(0, event.state);
            EXPECT_EQ(VT_I4, event.dataType);
            EXPECT_EQ(0, event.data);
        }
        // Nobody called Stop: reaching the end must by itself bring the player from playing to
        // stopped.
        EXPECT_EQ(S_OK, player->GetState(&state));
        EXPECT_EQ(kavcs::kStateStopped, state);
    }

    // Members are destroyed in reverse order, so COM, declared first, is shut down last, after
    // m_class has released its object. Keep it above every COM pointer.
    fw::ScopedCoInit m_com{COINIT_APARTMENTTHREADED};
    SettingsFile m_settings;
    Scratch m_scratch;
    fw::ComPtr<IKavCsClass> m_class;
};

TEST_F(VltPlayerTest, TheSourceDescribesItselfAndItsFormatDecidesAcceptance)
{
    // Stays set until the end of the test, so the case after the loop runs under it as well.
    ts::ScopedEnv described(vs::kSourceVariable, L"1");
    const std::wstring file = WriteFile(m_scratch / L"described.vlt");
    struct Case {
        const char* name;
        LONG format; // 0: none
        bool details;
        HRESULT hr;
        std::wstring description;
    };
    // Only 257 adds the fmt part; 272 with the same details gives the rest without it. A source
    // without any format is accepted, while 258 is refused. Each detail shows up only if its
    // property was put, so 262 alone describes itself with an empty text.
    const Case cases[] = {
        {"protected audio", 257, true, S_OK, L"&fmt=audio/x-vaultune&time=00:03:25.120&size=3345216&freq=44100&ch=2"},
        {"format 262", 262, false, S_OK, L""},
        {"format 272 with details", 272, true, S_OK, L"&time=00:03:25.120&size=3345216&freq=44100&ch=2"},
        {"no format", 0, false, S_OK, L""},
        {"format 258", 258, false, E_FAIL, L""},
    };
    for (const Case& c : cases) {
        fw::ComPtr<IKavCsMedia> source = Source(file);
        // For 0 the property is not put at all, which tests a missing format and not a format of
        // value 0.
        if (c.format) {
            PutLong(source.Get(), kavcs::kPropFileType, c.format);
        }
        if (c.details) {
            // 205120 milliseconds are 3 minutes (180000) and 25120 more, hence 00:03:25.120 in the
            // expected text.
            PutLongLong(source.Get(), kavcs::kPropDuration, 205120);
            PutLongLong(source.Get(), kavcs::kPropSize, 3345216);
            PutLong(source.Get(), kavcs::kPropSamplingRate, 44100);
            PutLong(source.Get(), kavcs::kPropChannels, 2);
        }
        // This text has to arrive as the last field of the source-open line checked below.
        PutText(source.Get(), 599, L"second");
        fw::ComPtr<IKavCsConverter> converter;
        // The format is judged when the converter is asked for, not at the open, so a refused case
        // has no converter to go on with.
        ASSERT_EQ(c.hr, Converter(source.Get(), converter)) << c.name;
        if (FAILED(c.hr)) {
            continue;
        }
        // All cases use the same file, so without clearing, a source-open line of an earlier case
        // could satisfy this one.
        m_scratch.ClearLog();
        EXPECT_EQ(S_OK, converter->OpenConverter(0)) << c.name;
        EXPECT_TRUE(m_scratch.Logged(L"description\t" + c.description)) << c.name;
        EXPECT_TRUE(m_scratch.Logged(L"source-open\t" + file + L"\tsecond")) << c.name;
        EXPECT_EQ(S_OK, converter->CloseConverter());
    }
    // A second text given as a number is taken as its digits.
    fw::ComPtr<IKavCsMedia> source = Source(file);
    // Put as a LONG where the loop put a text; the log must show the digits 77.
    PutLong(source.Get(), 599, 77);
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, Converter(source.Get(), converter));
    m_scratch.ClearLog();
    EXPECT_EQ(S_OK, converter->OpenConverter(0));
    EXPECT_TRUE(m_scratch.Logged(L"source-open\t" + file + L"\t77"));
    EXPECT_EQ(S_OK, converter->CloseConverter());
}

TEST_F(VltPlayerTest, PlaysToTheEndWithTheFrameworksEvents)
{
    const std::wstring file = WriteFile(m_scratch / L"song.vlt");
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, Converter(Source(file).Get(), converter));
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    // The fields are the open mode, the path and the result. A plain OpenConverter(0) opens with
    // mode 0, unlike the two modes of OpenForPlay.
    EXPECT_TRUE(m_scratch.Logged(L"player-open\t0\t" + file + L"\t0x00000000"));
    EventRecorder events;
    PlayToTheEnd(converter.Get(), events);
    // The handler's own renderer played: nothing was re-routed.
    fw::ComPtr<IKavCsPlayerGraph> graph;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayerGraph, graph));
    fw::ComPtr<IBaseFilter> renderer;
    // Any failure code will do; what counts is that no filter of this name is in the graph.
    EXPECT_TRUE(FAILED(graph->FindFilter(L"AudioRenderer", &IID_IBaseFilter, renderer.PutVoid())));
    EXPECT_EQ(S_OK, converter->CloseConverter());
    EXPECT_TRUE(m_scratch.Logged(L"player-close"));
}

TEST_F(VltPlayerTest, ANamedDeviceGetsTheFrameworksRenderer)
{
    const std::wstring file = WriteFile(m_scratch / L"routed.vlt");
    fw::ComPtr<IKavCsManager> manager;
    ASSERT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, L"KavCs.dll", CLSID_KavCsManager, nullptr,
                                                   CLSCTX_INPROC_SERVER, IID_IKavCsManager, manager.PutVoid()));
    ASSERT_EQ(S_OK, manager->OpenManager(0, 4, 0, 0));
    fw::ComPtr<IKavCsMedia> device = Descriptor(kavcs::kKindSoundDevice);
    // The name is what sets this device apart from the default destination of Converter, with
    // which the previous test finds no AudioRenderer.
    PutText(device.Get(), kavcs::kPropDeviceName, L"{00000000-0000-0000-0000-000000000000} A");
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, Converter(Source(file).Get(), converter, device.Get()));
    // Without the framework there is no renderer to route to.
    EXPECT_EQ(E_FAIL, converter->OpenConverter(0));
    // The same converter is used again: a failed open must leave it able to open once it has the
    // manager.
    ASSERT_EQ(S_OK, converter->SetConverterCsManager(&IID_IKavCsManager, manager.Get()));
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    // Re-routing shows in the log as a disconnect that succeeded, next to the new filter found in
    // the graph below.
    EXPECT_TRUE(m_scratch.Logged(L"disconnect\t0x00000000"));
    fw::ComPtr<IKavCsPlayerGraph> graph;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayerGraph, graph));
    fw::ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(S_OK, graph->FindFilter(L"AudioRenderer", &IID_IBaseFilter, renderer.PutVoid()));
    fw::ComPtr<IBaseFilter> audio;
    ASSERT_EQ(S_OK, graph->FindAudioFilter(&IID_IBaseFilter, audio.PutVoid()));
    // Both lookups ask for the same interface, so equal pointers mean that the audio filter in use
    // is the framework's renderer and not a second one beside it.
    EXPECT_EQ(renderer.Get(), audio.Get());
    EventRecorder events;
    // Routing must not change what the callback sees: the same two events and the same final state
    // are checked.
    PlayToTheEnd(converter.Get(), events);
    EXPECT_EQ(S_OK, converter->CloseConverter());
}

// The handler player's events reach the callback through the player's window: those with a row only.
TEST_F(VltPlayerTest, HandlerEventsAreTranslatedOrDropped)
{
    const std::wstring file = WriteFile(m_scratch / L"events.vlt");
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, Converter(Source(file).Get(), converter));
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    EventRecorder events;
    ASSERT_EQ(S_OK, converter->SetConverterCallback(&IID_IKavCsConverterCallback, &events));
    // Starts at null because FindPlayerWindow writes nothing when no window matches. The window is
    // looked for after the open and on this thread only.
    HWND window = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), FindPlayerWindow, reinterpret_cast<LPARAM>(&window));
    ASSERT_NE(nullptr, window);
    // Windows gives the same number to everyone who registers the same string, so the test gets
    // the player's message number from the shared text alone.
    const UINT message = ::RegisterWindowMessageW(vltfile::kPlayerEventMessage);
    struct Case {
        WPARAM handler;
        LONG framework; // 0: dropped
    };
    // 12 arrives as 10, 19 as 6, 20 as 7, and 9 keeps its number. 2 and 0 have no row and must not
    // reach the callback at all.
    const Case cases[] = {{12, 10}, {2, 0}, {19, 6}, {20, 7}, {9, 9}, {0, 0}};
    for (const Case& c : cases) {
        events.Clear();
        // Posting only queues the message. Nothing reaches the callback until the queue is pumped
        // on the next line, so the order of the two matters.
        ASSERT_TRUE(::PostMessageW(window, message, c.handler, 0));
        ASSERT_TRUE(ts::PumpPosted());
        if (c.framework == 0) {
            EXPECT_TRUE(events.Events().empty()) << c.handler;
            continue;
        }
        // Has to be an ASSERT, since the next lines read the first element. It also catches an
        // event that is delivered twice.
        ASSERT_EQ(1u, events.Count()) << c.handler;
        EXPECT_EQ(c.framework, events.Events()[0].event);
        EXPECT_EQ(L"key-1", events.Events()[0].key);
    }
    EXPECT_EQ(S_OK, converter->CloseConverter());
}

TEST_F(VltPlayerTest, TimeFormatsAndAPlayerWithoutHandler)
{
    const std::wstring file = WriteFile(m_scratch / L"formats.vlt");
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, Converter(Source(file).Get(), converter));
    fw::ComPtr<IKavCsPlayer> player;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
    // The converter has not been opened here: the time format can be set and read before any open.
    EXPECT_EQ(S_OK, player->SetTimeFormat(kavcs::kTimeMilliseconds));
    // A refused format must not replace the one set before, which the GetTimeFormat check below
    // shows.
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, player->SetTimeFormat(1));
    LONG format = 0;
    EXPECT_EQ(S_OK, player->GetTimeFormat(&format));
    EXPECT_EQ(kavcs::kTimeMilliseconds, format);
    EXPECT_EQ(E_POINTER, player->GetTimeFormat(nullptr));

    // Made by the class factory, the player has no handler: every command fails.
    fw::ComPtr<IKavCsPlayer> bare;
    ASSERT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, kPluginFile, vltfile::kClsidVltFilePlayer, nullptr,
                                                   CLSCTX_INPROC_SERVER, IID_IKavCsPlayer, bare.PutVoid()));
    EXPECT_EQ(E_FAIL, bare->Play());
    EXPECT_EQ(E_FAIL, bare->GetTimeFormat(&format));
    EXPECT_EQ(E_FAIL, bare->GetState(&format));
    fw::ComPtr<IKavCsPlayerGraph> graph;
    // Without a handler the object does not offer the graph interface, though it still answers for
    // IKavCsConverter, whose open and close then fail.
    EXPECT_EQ(E_NOINTERFACE, bare.As(IID_IKavCsPlayerGraph, graph));
    fw::ComPtr<IKavCsConverter> bareConverter;
    ASSERT_EQ(S_OK, bare.As(IID_IKavCsConverter, bareConverter));
    EXPECT_EQ(E_FAIL, bareConverter->OpenConverter(0));
    EXPECT_EQ(E_FAIL, bareConverter->CloseConverter());

    // The inert converter answers and plays nothing.
    fw::ComPtr<IKavCsPlayer> inert;
    ASSERT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, kPluginFile, vltfile::kClsidVltFileConverter, nullptr,
                                                   CLSCTX_INPROC_SERVER, IID_IKavCsPlayer, inert.PutVoid()));
    // Takes the very format 1 that the real player refused above, so a success from this object
    // says nothing about support.
    EXPECT_EQ(S_OK, inert->SetTimeFormat(1));
    EXPECT_EQ(E_FAIL, inert->Play());
}

// The extended open hands the handler the value decoded from 221, the size and 11197.
TEST_F(VltPlayerTest, TheExtendedOpenPassesTheDecodedValue)
{
    const std::wstring file = WriteFile(m_scratch / L"value.vlt");
    // 40 hex digits are 20 bytes, the fixed length of the decoded value. Expected texts are built
    // by putting the decoded digits in front and cutting as many zeros.
    const std::wstring zeros(40, L'0');
    struct Case {
        const wchar_t* hex;
        std::wstring bytes;
        LONG extended; // 0: 11197 not given
    };
    // Shorter values are filled up with zeros and logged in upper case. An odd number of digits
    // ("0A1") gives zeros only. Decoding stops at the first pair that is not hex, so "FFzz11"
    // keeps FF and drops the 11. The last text has 24 bytes, of which the first 20 are kept.
    const Case cases[] = {
        {L"0A1b", L"0A1B" + zeros.substr(4), 7},
        {L"0A1", zeros, 0},
        {L"FFzz11", L"FF" + zeros.substr(2), 0},
        {L"000102030405060708090A0B0C0D0E0F1011121314151617", L"000102030405060708090A0B0C0D0E0F10111213", 0},
    };
    for (const Case& c : cases) {
        fw::ComPtr<IKavCsMedia> source = Source(file);
        // Goes together with 221 here. Sources without the two log a player-open line instead of
        // player-value.
        PutLong(source.Get(), 11196, 1);
        PutText(source.Get(), 221, c.hex);
        // Does not fit in 32 bits on purpose: the log shows 16, the low half 0x00000010 of
        // 0x100000010.
        PutLongLong(source.Get(), kavcs::kPropSize, 0x100000010LL);
        if (c.extended) {
            PutLong(source.Get(), 11197, c.extended);
        }
        fw::ComPtr<IKavCsConverter> converter;
        ASSERT_EQ(S_OK, Converter(source.Get(), converter));
        m_scratch.ClearLog();
        ASSERT_EQ(S_OK, converter->OpenConverter(0)) << c.hex;
        // Where 11197 was not put, the handler gets 5000 in its place.
        EXPECT_TRUE(m_scratch.Logged(L"player-value\t" + c.bytes + L"\t16\t" +
                                     std::to_wstring(c.extended ? c.extended : 5000) + L"\t0"))
            << c.hex;
        EXPECT_EQ(S_OK, converter->CloseConverter());
    }
    // A value given as a number is taken as its digits.
    {
        fw::ComPtr<IKavCsMedia> source = Source(file);
        PutLong(source.Get(), 11196, 1);
        PutLong(source.Get(), 221, 1234);
        fw::ComPtr<IKavCsConverter> numbers;
        ASSERT_EQ(S_OK, Converter(source.Get(), numbers));
        m_scratch.ClearLog();
        ASSERT_EQ(S_OK, numbers->OpenConverter(0));
        // The digits 1234 are read as hex, giving the two bytes 12 and 34. No size was put on this
        // source, so 0 is logged for it.
        EXPECT_TRUE(m_scratch.Logged(L"player-value\t1234" + zeros.substr(4) + L"\t0\t5000\t0"));
        EXPECT_EQ(S_OK, numbers->CloseConverter());
    }
    // The player's own open interface decodes its argument the same way.
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, Converter(Source(file).Get(), converter));
    fw::ComPtr<IKavCsVltFileOpen> open;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsVltFileOpen, open));
    fw::ScopedBstr hex(L"ff");
    m_scratch.ClearLog();
    // Called on a converter that was not opened before. The three numbers must come out in the
    // order they went in, with 9 in the place of the size.
    ASSERT_EQ(S_OK, open->OpenWithValue(hex.Get(), 9, 1, 2));
    EXPECT_TRUE(m_scratch.Logged(L"player-value\tFF" + zeros.substr(2) + L"\t9\t1\t2"));
    fw::ComPtr<IKavCsPlayerOpen> playerOpen;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayerOpen, playerOpen));
    EXPECT_EQ(S_OK, playerOpen->SetPlayerValue(3));
    EXPECT_TRUE(m_scratch.Logged(L"player-set-value\t3"));
}

// The framework's open for playing chooses the handler's open mode by its flag; a second call opens again
// and leaves the rest as it was.
TEST_F(VltPlayerTest, OpenForPlayOpensByItsFlagAndThePlayerPlays)
{
    const std::wstring file = WriteFile(m_scratch / L"forplay.vlt");
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, Converter(Source(file).Get(), converter));
    fw::ComPtr<IKavCsPlayerOpen> open;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayerOpen, open));
    m_scratch.ClearLog();
    // Flag 1 opens with mode 3 and flag 0 with mode 1. The flags are given in this order so that
    // the second open must really use its own flag.
    ASSERT_EQ(S_OK, open->OpenForPlay(1));
    ASSERT_EQ(S_OK, open->OpenForPlay(0));
    const auto opens = m_scratch.LoggedStarting(L"player-open\t");
    ASSERT_EQ(2u, opens.size());
    EXPECT_EQ(L"player-open\t3\t" + file + L"\t0x00000000", opens[0]);
    EXPECT_EQ(L"player-open\t1\t" + file + L"\t0x00000000", opens[1]);
    EventRecorder events;
    // No OpenConverter was called, so OpenForPlay alone must make the player ready. The exact
    // event count also shows that opening twice does not double the events.
    PlayToTheEnd(converter.Get(), events);
    EXPECT_EQ(S_OK, converter->CloseConverter());
}

TEST_F(VltPlayerTest, OpenFailuresCarryTheFrameworksCodes)
{
    vs::FileContent refused;
    // The status travels in the file's content, so the file exists and can be found, and the
    // refusal comes from the handler.
    refused.playStatus = 0x9003;
    const std::wstring present = WriteFile(m_scratch / L"refused.vlt", refused);
    struct Case {
        const char* name;
        std::wstring path;
        HRESULT hr;
    };
    const Case cases[] = {
        {"a missing file", m_scratch / L"missing.vlt", KAVCS_E_FILE_MISSING},
        {"a present file that the handler refuses", present, KAVCS_E_READ_REFUSED},
        {"a folder", m_scratch / L"", KAVCS_E_FILE_MISSING},
    };
    for (const Case& c : cases) {
        std::wstring path = c.path;
        // Only the folder case ends in a backslash. It gets a name and a real directory there, so
        // the path exists but is no file, and still counts as missing.
        if (path.back() == L'\\') {
            path += L"folder.vlt";
            ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
        }
        fw::ComPtr<IKavCsConverter> converter;
        // Getting the converter succeeds even for a missing file; the failure shows only at the
        // open.
        ASSERT_EQ(S_OK, Converter(Source(path).Get(), converter)) << c.name;
        EXPECT_EQ(c.hr, converter->OpenConverter(0)) << c.name;
    }
    // Set only after the loop, whose cases need a player. With it, the request for the converter
    // itself fails, although the file is there.
    ts::ScopedEnv refuse(vs::kRefuseVariable, L"player");
    fw::ComPtr<IKavCsConverter> converter;
    EXPECT_EQ(E_FAIL, Converter(Source(present).Get(), converter));
}

} // namespace
