// The memory-writer filter as it is registered, in real graphs: file source, WAVE parser, the filter.
#include "tests/support/TestSupport.h"
#include "components/memorywriter/ZelMemoryWriterIfaces.h"
#include "framework/Handles.h"

#include <dshow.h>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace {

using fw::ComPtr;

constexpr CLSID kClsidWaveParser = {0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};
constexpr size_t kWavHeader = 44;
constexpr DWORD kBound = 15000;

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    if (FAILED(filter->EnumPins(pins.Put()))) {
        return {};
    }
    while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) {
            return pin;
        }
    }
    return {};
}

// A filter of its own, paused, and a reader on another thread that asks it for 4096 bytes.
struct WaitingReader {
    void Start()
    {
        ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_ZelMemoryWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                           filter.PutVoid()));
        ASSERT_EQ(S_OK, filter.As(IID_IZelMemoryWriter, control));
        ASSERT_EQ(S_OK, filter->Pause());
        read = std::async(std::launch::async, [this] {
            ULONG count = 99;
            control->ReadBuffered(4096, &count);
            return count;
        });
    }
    ComPtr<IBaseFilter> filter;
    ComPtr<IZelMemoryWriter> control;
    std::future<ULONG> read;
};

class MemoryWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }

    // Writes a tone of `seconds` and builds file source -> WAVE parser -> memory writer. A ring size is
    // given in the parser's samples (its buffers' size, known once connected).
    void BuildGraph(double seconds, double ringSamples = 0)
    {
        std::string wav = ts::ToneWavBytes(44100, 2, seconds);
        m_data = wav.substr(kWavHeader);
        std::wstring path = m_dir / L"tone.wav";
        ASSERT_TRUE(ts::WriteFileBytes(path, wav));

        ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                           m_graph.PutVoid()));
        ComPtr<IBaseFilter> source, parser;
        ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                           source.PutVoid()));
        ComPtr<IFileSourceFilter> load;
        ASSERT_EQ(S_OK, source.As(IID_IFileSourceFilter, load));
        ASSERT_EQ(S_OK, load->Load(path.c_str(), nullptr));
        ASSERT_EQ(S_OK, ::CoCreateInstance(kClsidWaveParser, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                           parser.PutVoid()));
        ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_ZelMemoryWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                           m_writer.PutVoid()));
        ASSERT_EQ(S_OK, m_writer.As(IID_IZelMemoryWriter, m_control));
        ASSERT_EQ(S_OK, m_graph->AddFilter(source.Get(), L"source"));
        ASSERT_EQ(S_OK, m_graph->AddFilter(parser.Get(), L"parser"));
        ASSERT_EQ(S_OK, m_graph->AddFilter(m_writer.Get(), L"writer"));
        ASSERT_EQ(S_OK, m_graph->ConnectDirect(FirstPin(source.Get(), PINDIR_OUTPUT).Get(),
                                               FirstPin(parser.Get(), PINDIR_INPUT).Get(), nullptr));
        ComPtr<IPin> input;
        ASSERT_EQ(S_OK, m_writer->FindPin(L"Input", input.Put()));
        ASSERT_EQ(S_OK, m_graph->ConnectDirect(FirstPin(parser.Get(), PINDIR_OUTPUT).Get(), input.Get(), nullptr));
        ComPtr<IMemInputPin> memInput;
        ComPtr<IMemAllocator> allocator;
        ALLOCATOR_PROPERTIES properties = {};
        ASSERT_EQ(S_OK, input.As(IID_IMemInputPin, memInput));
        ASSERT_EQ(S_OK, memInput->GetAllocator(allocator.Put()));
        ASSERT_EQ(S_OK, allocator->GetProperties(&properties));
        m_sampleSize = properties.cbBuffer;
        ASSERT_GT(m_sampleSize, 0);
        if (ringSamples > 0) {
            ASSERT_EQ(S_OK, m_control->SetBufferSize(static_cast<LONG>(m_sampleSize * ringSamples)));
        }
        ASSERT_EQ(S_OK, m_graph.As(IID_IMediaControl, m_media));
        ASSERT_EQ(S_OK, m_graph.As(IID_IMediaEvent, m_events));
    }

    // EC_COMPLETE within `ms`.
    bool Completes(DWORD ms)
    {
        long code = 0;
        return m_events->WaitForCompletion(static_cast<long>(ms), &code) == S_OK && code == EC_COMPLETE;
    }

    // Reads with ReadBuffered into the caller's block until a read brings nothing.
    std::string ReadAll(LONG chunk, DWORD pauseMs)
    {
        std::vector<BYTE> block(static_cast<size_t>(chunk));
        EXPECT_EQ(S_OK, m_control->SetReadBuffer(block.data()));
        std::string all;
        for (;;) {
            ULONG read = 0;
            if (m_control->ReadBuffered(chunk, &read) != S_OK || read == 0) {
                return all;
            }
            all.append(reinterpret_cast<const char*>(block.data()), read);
            if (pauseMs) {
                ::Sleep(pauseMs);
            }
        }
    }

    void TearDown() override
    {
        if (m_media) {
            m_media->Stop();
        }
    }

    fw::ScopedCoInit m_com{COINIT_MULTITHREADED};
    ts::TempDir m_dir;
    std::string m_data;
    LONG m_sampleSize = 0;
    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IBaseFilter> m_writer;
    ComPtr<IZelMemoryWriter> m_control;
    ComPtr<IMediaControl> m_media;
    ComPtr<IMediaEvent> m_events;
};

TEST_F(MemoryWriterTest, RegisteredAsAFilterWithItsSetupData)
{
    fw::UniqueHkey key;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CLASSES_ROOT,
                                             L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
                                             L"{D674A79B-ACBD-4A1E-9DA0-7F193E71F261}",
                                             0, KEY_READ, key.put()));
    wchar_t name[128] = {};
    DWORD bytes = sizeof(name);
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegQueryValueExW(key.get(), L"FriendlyName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &bytes));
    EXPECT_STREQ(L"Norvane Zel Memory Writer", name);
    DWORD merit = 0;
    BYTE data[512] = {};
    bytes = sizeof(data);
    ASSERT_EQ(ERROR_SUCCESS, ::RegQueryValueExW(key.get(), L"FilterData", nullptr, nullptr, data, &bytes));
    std::memcpy(&merit, data + 4, 4); // version, then merit
    EXPECT_EQ(static_cast<DWORD>(MERIT_NORMAL), merit);

    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_ZelMemoryWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                       writer.PutVoid()));
    CLSID clsid = {};
    ASSERT_EQ(S_OK, writer->GetClassID(&clsid));
    EXPECT_TRUE(::IsEqualCLSID(CLSID_ZelMemoryWriter, clsid));
    struct {
        const IID* iid;
        const char* name;
    } const interfaces[] = {{&IID_IMediaFilter, "IMediaFilter"},
                            {&IID_IFileSinkFilter, "IFileSinkFilter"},
                            {&IID_IZelMemoryWriter, "IZelMemoryWriter"},
                            {&IID_IZelFilterCheck, "IZelFilterCheck"},
                            {&IID_IKavCsMemorySource, "IKavCsMemorySource"},
                            {&IID_IAMFilterMiscFlags, "IAMFilterMiscFlags"},
                            {&IID_IMediaSeeking, "IMediaSeeking"},
                            {&IID_IMediaPosition, "IMediaPosition"}};
    for (const auto& row : interfaces) {
        ComPtr<IUnknown> answer, identity;
        ASSERT_EQ(S_OK, writer->QueryInterface(*row.iid, answer.PutVoid())) << row.name;
        ASSERT_EQ(S_OK, answer->QueryInterface(IID_IUnknown, identity.PutVoid())) << row.name;
        ComPtr<IUnknown> filterIdentity;
        ASSERT_EQ(S_OK, writer->QueryInterface(IID_IUnknown, filterIdentity.PutVoid()));
        EXPECT_EQ(filterIdentity.Get(), identity.Get()) << row.name;
    }
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(S_OK, writer.As(IID_IAMFilterMiscFlags, flags));
    EXPECT_EQ(static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER), flags->GetMiscFlags());

    ComPtr<IKavCsMemorySource> source;
    ASSERT_EQ(S_OK, writer.As(IID_IKavCsMemorySource, source));
    EXPECT_EQ(static_cast<HRESULT>(0x80040400), source->Unsupported());
    ComPtr<IZelFilterCheck> check;
    ASSERT_EQ(S_OK, writer.As(IID_IZelFilterCheck, check));
    // The answers are our own computation (FNV-1a over the challenge's bytes and the class id), worked out by
    // hand here: a changed hash, byte order or class id fails.
    ULONG first = 0, second = 0;
    ASSERT_EQ(S_OK, check->AnswerChallenge(0x12345678, &first));
    ASSERT_EQ(S_OK, check->AnswerChallenge(0, &second));
    EXPECT_EQ(0xFB7FF809u, first);
    EXPECT_EQ(0x9FB1FF79u, second);
    EXPECT_EQ(E_POINTER, check->AnswerChallenge(1, nullptr));
}

TEST_F(MemoryWriterTest, DeliversExactlyTheFilesDataBytesInChunks)
{
    BuildGraph(2.0);
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(S_OK, m_graph.As(IID_IMediaSeeking, seeking));
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, seeking->GetDuration(&duration)); // through the filter's pass-through to the parser
    EXPECT_EQ(20000000, duration);
    ComPtr<IMediaPosition> position;
    ASSERT_EQ(S_OK, m_writer.As(IID_IMediaPosition, position));
    REFTIME seconds = 0;
    ASSERT_EQ(S_OK, position->get_Duration(&seconds));
    EXPECT_DOUBLE_EQ(2.0, seconds);

    ComPtr<IKavCsMemorySource> source;
    ASSERT_EQ(S_OK, m_writer.As(IID_IKavCsMemorySource, source));
    ASSERT_EQ(S_OK, source->SetChunkSize(4096));
    fw::UniqueHandle dataEvent(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    ASSERT_EQ(S_OK, source->SetDataEvent(dataEvent.get()));
    ASSERT_EQ(S_OK, m_media->Run());
    std::string all;
    for (;;) {
        LONG hasData = -1, size = -1;
        BYTE* data = nullptr;
        ASSERT_EQ(S_OK, source->ReadChunk(&hasData, &size, &data));
        if (!hasData) {
            EXPECT_EQ(0, size);
            EXPECT_EQ(nullptr, data);
            break;
        }
        ASSERT_LE(size, 4096);
        all.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        ::CoTaskMemFree(data);
    }
    EXPECT_EQ(m_data.size(), all.size());
    EXPECT_TRUE(m_data == all);
    EXPECT_TRUE(Completes(kBound));
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(dataEvent.get(), 0));
    LONG dummy = 0;
    BYTE* data = nullptr;
    EXPECT_EQ(E_INVALIDARG, source->ReadChunk(nullptr, &dummy, &data));
}

TEST_F(MemoryWriterTest, ASlowReaderOnASmallRingStillGetsEveryByteInOrder)
{
    BuildGraph(6.0, 2.5); // the ring wraps inside samples, and the graph waits for room
    ASSERT_LT(m_sampleSize * 5, static_cast<LONG>(m_data.size())) << m_sampleSize;
    ASSERT_EQ(S_OK, m_media->Run());
    std::string all = ReadAll(m_sampleSize / 3 + 1, 1);
    EXPECT_EQ(m_data.size(), all.size());
    EXPECT_TRUE(m_data == all);
    EXPECT_TRUE(Completes(kBound));
}

TEST_F(MemoryWriterTest, StopFlagOneDropsWhileOtherValuesOnlyWakeTheWriter)
{
    BuildGraph(2.0, 1);
    ASSERT_EQ(S_OK, m_media->Run());
    ::Sleep(300); // the ring holds one sample, the graph's writer waits for room
    ASSERT_EQ(S_OK, m_control->SetStop(2));
    EXPECT_FALSE(Completes(300));
    std::vector<BYTE> block(100);
    ASSERT_EQ(S_OK, m_control->SetReadBuffer(block.data()));
    ULONG read = 0;
    ASSERT_EQ(S_OK, m_control->ReadBuffered(100, &read));
    ASSERT_EQ(100u, read);
    EXPECT_EQ(m_data.substr(0, 100), std::string(reinterpret_cast<const char*>(block.data()), 100));

    ASSERT_EQ(S_OK, m_control->SetStop(1));
    EXPECT_TRUE(Completes(kBound)); // the rest is dropped
    ASSERT_EQ(S_OK, m_control->ReadBuffered(100, &read));
    EXPECT_EQ(0u, read);
}

TEST_F(MemoryWriterTest, GraphStopEndsAWriterWaitingForRoomAndAReaderWaitingForData)
{
    BuildGraph(2.0, 1);
    ASSERT_EQ(S_OK, m_media->Run());
    ::Sleep(300);
    auto stop = std::async(std::launch::async, [&] { return m_media->Stop(); });
    ASSERT_EQ(std::future_status::ready, stop.wait_for(std::chrono::milliseconds(kBound)));
    EXPECT_TRUE(SUCCEEDED(stop.get()));

    // A reader that waits on a paused filter is let go by its Stop.
    WaitingReader lone;
    ASSERT_NO_FATAL_FAILURE(lone.Start());
    EXPECT_EQ(std::future_status::timeout, lone.read.wait_for(std::chrono::milliseconds(200)));
    ASSERT_EQ(S_OK, lone.filter->Stop());
    ASSERT_EQ(std::future_status::ready, lone.read.wait_for(std::chrono::milliseconds(kBound)));
    EXPECT_EQ(0u, lone.read.get());
}

// A reader asking for more than has come waits for as long as the source stalls (a paused graph, a drive
// retrying): a short read would tell it the stream had ended. SetStop(1) lets it go.
TEST_F(MemoryWriterTest, AReaderWaitsThroughAStalledSourceUntilTheStreamEnds)
{
    WaitingReader lone;
    ASSERT_NO_FATAL_FAILURE(lone.Start());
    EXPECT_EQ(std::future_status::timeout, lone.read.wait_for(std::chrono::seconds(35)));
    ASSERT_EQ(S_OK, lone.control->SetStop(1));
    ASSERT_EQ(std::future_status::ready, lone.read.wait_for(std::chrono::milliseconds(kBound)));
    EXPECT_EQ(0u, lone.read.get());
    EXPECT_EQ(S_OK, lone.filter->Stop());
}

// A ring smaller than one sample takes each sample in pieces as the reader makes room: every byte arrives.
TEST_F(MemoryWriterTest, ARingSmallerThanASampleStillDeliversEveryByte)
{
    struct Case {
        LONG ring;
        double seconds;
    } cases[] = {{1, 0.01}, {3, 0.01}, {4099, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ring);
        BuildGraph(c.seconds);
        ASSERT_GT(m_sampleSize, c.ring);
        ASSERT_EQ(S_OK, m_control->SetBufferSize(c.ring));
        ASSERT_EQ(S_OK, m_media->Run());
        const std::string all = ReadAll(64, 0);
        EXPECT_EQ(m_data.size(), all.size());
        EXPECT_TRUE(m_data == all);
        EXPECT_TRUE(Completes(kBound));
        // The next graph writes its tone over this one's file.
        m_media->Stop();
        m_events.Reset();
        m_media.Reset();
        m_control.Reset();
        m_writer.Reset();
        m_graph.Reset();
    }
}

TEST_F(MemoryWriterTest, ASeekFlushesTheRingAndLetsTheWaitingWriterGo)
{
    BuildGraph(2.0, 1);
    ASSERT_EQ(S_OK, m_media->Run());
    ::Sleep(300); // the ring holds the first sample, the writer waits with the second
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(S_OK, m_graph.As(IID_IMediaSeeking, seeking));
    auto seek = std::async(std::launch::async, [&] {
        LONGLONG start = 0;
        return seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    });
    ASSERT_EQ(std::future_status::ready, seek.wait_for(std::chrono::milliseconds(kBound)));
    EXPECT_EQ(S_OK, seek.get());
    // What was kept before the seek is gone; the stream comes again from its start.
    std::string all = ReadAll(m_sampleSize, 0);
    EXPECT_EQ(m_data.size(), all.size());
    EXPECT_TRUE(m_data == all);
    EXPECT_TRUE(Completes(kBound));
}

TEST_F(MemoryWriterTest, AfterTheEndOfStreamWhatIsLeftComesAtOnce)
{
    BuildGraph(0.1); // 17640 data bytes
    ASSERT_EQ(S_OK, m_media->Run());
    std::vector<BYTE> block(m_data.size());
    ASSERT_EQ(S_OK, m_control->SetReadBuffer(block.data()));
    ULONG read = 0;
    ASSERT_EQ(S_OK, m_control->ReadBuffered(static_cast<LONG>(m_data.size() - 100), &read));
    ASSERT_EQ(m_data.size() - 100, read);
    ASSERT_TRUE(Completes(kBound));
    DWORD start = ::GetTickCount();
    ASSERT_EQ(S_OK, m_control->ReadBuffered(4096, &read));
    EXPECT_EQ(100u, read);
    EXPECT_EQ(m_data.substr(m_data.size() - 100), std::string(reinterpret_cast<const char*>(block.data()), 100));
    ASSERT_EQ(S_OK, m_control->ReadBuffered(4096, &read));
    EXPECT_EQ(0u, read);
    EXPECT_LT(::GetTickCount() - start, 1000u);
    EXPECT_EQ(E_POINTER, m_control->ReadBuffered(4096, nullptr));
    EXPECT_EQ(S_FALSE, m_control->SetReadBuffer(nullptr));
}

TEST_F(MemoryWriterTest, SetFileNameCreatesAnEmptyFileOrRefusesTheName)
{
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_ZelMemoryWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                       writer.PutVoid()));
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, writer.As(IID_IFileSinkFilter, sink));
    LPOLESTR current = reinterpret_cast<LPOLESTR>(1);
    ASSERT_EQ(S_OK, sink->GetCurFile(&current, nullptr));
    EXPECT_EQ(nullptr, current);

    std::wstring valid = m_dir / L"out.pcm";
    ASSERT_TRUE(ts::WriteFileBytes(valid, "old content"));
    std::wstring tooLong = m_dir.Path() + L"\\" + std::wstring(261 - m_dir.Path().size() - 1, L'a');
    ASSERT_EQ(261u, tooLong.size());
    struct {
        const wchar_t* name;
        HRESULT expected;
        bool fileAfter;
    } const rows[] = {{valid.c_str(), S_OK, true}, {tooLong.c_str(), 206, false}, {nullptr, E_POINTER, false}};
    for (const auto& row : rows) {
        AM_MEDIA_TYPE type = {};
        EXPECT_EQ(row.expected, sink->SetFileName(row.name, &type)) << (row.name ? ts::Utf8(row.name) : "null");
        if (row.name) {
            EXPECT_EQ(row.fileAfter, ts::Exists(row.name));
        }
    }
    EXPECT_EQ("", ts::ReadFileOr(valid, "missing"));
    AM_MEDIA_TYPE type;
    std::memset(&type, 0xAB, sizeof(type));
    ASSERT_EQ(S_OK, sink->GetCurFile(&current, &type));
    ASSERT_NE(nullptr, current);
    EXPECT_EQ(valid, current);
    ::CoTaskMemFree(current);
    EXPECT_EQ(nullptr, type.pbFormat);
    EXPECT_EQ(E_POINTER, sink->GetCurFile(nullptr, nullptr));
}

} // namespace
