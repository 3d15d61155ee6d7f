// The memory-writer filter as it is registered, in real graphs: file source, WAVE parser, the filter.
#include "tests/support/TestSupport.h"
#include "components/memorywriter/ZelMemoryWriterIfaces.h"
#include "framework/Handles.h"
#include "framework/Result.h"

#include <dshow.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <list>
#include <string>
#include <vector>

namespace {

using fw::ComPtr;

constexpr CLSID kClsidWaveParser = {0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};
// A plain PCM file has 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header
// before its samples.
constexpr size_t kWavHeader = 44;
// Milliseconds allowed for something that ought to happen soon. A passing test waits no longer
// than the event takes, so the bound can be generous.
constexpr DWORD kBound = 15000;

// Gives an empty pointer when the enumeration fails or no pin has the wanted direction. It does
// not look at whether a pin is connected already.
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

// A filter of its own, paused, whose pin is fed as a graph's streaming thread feeds it: samples of a chosen
// size from a memory allocator, on a thread of their own. Readers run on further threads. At the end SetStop(1)
// and Stop let go whatever still waits, so that a hang fails the test rather than holding it.
struct FedFilter {
    // A failed ASSERT leaves this method alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. The calling thread must have COM initialised, which the fixture's m_com sees
    // to. Paused, the filter accepts samples without a graph or a clock.
    void Start()
    {
        ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_ZelMemoryWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                           filter.PutVoid()));
        ASSERT_EQ(S_OK, filter.As(IID_IZelMemoryWriter, control));
        ASSERT_EQ(S_OK, filter.As(IID_IKavCsMemorySource, source));
        ASSERT_EQ(S_OK, filter->FindPin(L"Input", pin.Put()));
        ASSERT_EQ(S_OK, pin.As(IID_IMemInputPin, input));
        ASSERT_EQ(S_OK, filter->Pause());
    }

    // Feeds `bytes` in samples of at most `sampleSize`, then the end of stream when `end`.
    void Feed(const std::string& bytes, LONG sampleSize, bool end)
    {
        // The bytes and sizes are captured by value because Feed returns while the thread still
        // runs. `this` is captured as a pointer, so the object must outlive the thread, and the
        // destructor waits for that. A failing call ends the feed and its code arrives through the
        // future.
        fed = std::async(std::launch::async, [this, bytes, sampleSize, end]() -> HRESULT {
            // Declared first so that it is destroyed last, after the allocator has been released
            // on this thread.
            fw::ScopedCoInit com(COINIT_MULTITHREADED);
            ComPtr<IMemAllocator> allocator;
            RETURN_IF_FAILED(::CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                                allocator.PutVoid()));
            // Two buffers of sampleSize bytes, alignment 1, no prefix. With so few, GetBuffer
            // waits once the filter holds on to both.
            ALLOCATOR_PROPERTIES wanted = {2, sampleSize, 1, 0}, actual = {};
            RETURN_IF_FAILED(allocator->SetProperties(&wanted, &actual));
            RETURN_IF_FAILED(allocator->Commit());
            for (size_t at = 0; at < bytes.size();) {
                // Released at the end of each round, which hands the buffer back to the allocator
                // for a later GetBuffer.
                ComPtr<IMediaSample> sample;
                BYTE* data = nullptr;
                RETURN_IF_FAILED(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0));
                RETURN_IF_FAILED(sample->GetPointer(&data));
                const size_t n = std::min(bytes.size() - at, static_cast<size_t>(sampleSize));
                std::memcpy(data, bytes.data() + at, n);
                // The last sample may be shorter than its buffer, and without the actual length
                // the filter would take the stale bytes behind the data too.
                RETURN_IF_FAILED(sample->SetActualDataLength(static_cast<long>(n)));
                // Blocks while the ring has no room, so the feed moves at the pace of the readers.
                RETURN_IF_FAILED(input->Receive(sample.Get()));
                at += n;
            }
            // Without the end of stream the filter must expect more data, and a reader asking for
            // more than has come keeps waiting. The tests on waiting readers rely on this.
            return end ? pin->EndOfStream() : S_OK;
        });
    }

    // A reader on a thread of its own: reads of `length` until one brings nothing or `count` reads are done,
    // into a block of its own through ReadBuffered, or through ReadChunk, whose copies let readers share.
    std::future<std::vector<std::string>>& Reader(LONG length, bool ownBlock, size_t count = SIZE_MAX)
    {
        readers.push_back(std::async(std::launch::async, [this, length, ownBlock, count] {
            std::vector<std::string> reads;
            std::vector<BYTE> block(static_cast<size_t>(length));
            if (ownBlock) {
                EXPECT_EQ(S_OK, control->SetReadBuffer(block.data()));
            } else {
                // The chunk size is set on the filter and not for one reader, so readers that run
                // together have to use the same length.
                EXPECT_EQ(S_OK, source->SetChunkSize(length));
            }
            while (reads.size() < count) {
                if (ownBlock) {
                    ULONG read = 0;
                    // S_OK with 0 bytes means that nothing more will come, so both results end the
                    // loop.
                    if (control->ReadBuffered(length, &read) != S_OK || read == 0) {
                        break;
                    }
                    reads.emplace_back(reinterpret_cast<const char*>(block.data()), read);
                    continue;
                }
                LONG hasData = 0, size = 0;
                BYTE* data = nullptr;
                if (source->ReadChunk(&hasData, &size, &data) != S_OK || !hasData) {
                    break;
                }
                // The chunk is task memory that now belongs to the reader: it is copied into the
                // string before it is freed.
                reads.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
                ::CoTaskMemFree(data);
            }
            return reads;
        }));
        return readers.back();
    }

    // Start may have failed halfway, so each pointer is checked. The filter is stopped before the
    // threads are waited for, because a blocked feed or reader could not end otherwise. A future
    // whose result was already taken by get() is no longer valid and must not be waited on.
    ~FedFilter()
    {
        if (control) {
            control->SetStop(1);
        }
        if (filter) {
            filter->Stop();
        }
        if (fed.valid()) {
            fed.wait();
        }
        for (auto& reader : readers) {
            if (reader.valid()) {
                reader.wait();
            }
        }
    }

    ComPtr<IBaseFilter> filter;
    ComPtr<IZelMemoryWriter> control;
    ComPtr<IKavCsMemorySource> source;
    ComPtr<IPin> pin;
    ComPtr<IMemInputPin> input;
    // The futures stand after the interface pointers, so they are destroyed before the pointers
    // that their threads use.
    std::future<HRESULT> fed;
    std::list<std::future<std::vector<std::string>>> readers; // a list: a reader keeps its place
};

// Bytes whose order shows in any run of them: each is the one before plus 1, modulo a prime.
std::string Numbered(size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        // 251 does not divide the usual block sizes. 4096 leaves 80 over, so a lost or repeated
        // block of 4096 shows as a jump of 80 in the values.
        bytes[i] = static_cast<char>(i % 251);
    }
    return bytes;
}

// Looks within one run alone, because a reader that shares the stream cannot know where its run
// begins. Empty and single-byte runs pass. The casts are needed where char is signed: values from
// 128 to 250 would read as negative. After 250 comes 0, as 251 % 251 is 0.
bool InOrder(const std::string& run)
{
    for (size_t i = 1; i < run.size(); ++i) {
        if (static_cast<unsigned char>(run[i]) != (static_cast<unsigned char>(run[i - 1]) + 1) % 251) {
            return false;
        }
    }
    return true;
}

class MemoryWriterTest : public ::testing::Test {
protected:
    // COM was initialised when m_com was constructed. A failure can be asserted here but not in a
    // constructor.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }

    // Writes a tone of `seconds` and builds file source -> WAVE parser -> memory writer. A ring size is
    // given in the parser's samples (its buffers' size, known once connected).
    void BuildGraph(double seconds, double ringSamples = 0)
    {
        // Two channels of 16 bits at 44100 Hz make 176400 bytes a second, so 2 seconds are 352800
        // data bytes. What follows the header is kept as the expected output.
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
        // The pointers returned by FirstPin live until the end of the whole statement, so the raw
        // pointers taken from them stay valid during the call.
        ASSERT_EQ(S_OK, m_graph->ConnectDirect(FirstPin(source.Get(), PINDIR_OUTPUT).Get(),
                                               FirstPin(parser.Get(), PINDIR_INPUT).Get(), nullptr));
        ComPtr<IPin> input;
        ASSERT_EQ(S_OK, m_writer->FindPin(L"Input", input.Put()));
        ASSERT_EQ(S_OK, m_graph->ConnectDirect(FirstPin(parser.Get(), PINDIR_OUTPUT).Get(), input.Get(), nullptr));
        ComPtr<IMemInputPin> memInput;
        ComPtr<IMemAllocator> allocator;
        ALLOCATOR_PROPERTIES properties = {};
        ASSERT_EQ(S_OK, input.As(IID_IMemInputPin, memInput));
        // The allocator is settled when the pins connect, so its buffer size can be asked for from
        // here on and no earlier.
        ASSERT_EQ(S_OK, memInput->GetAllocator(allocator.Put()));
        ASSERT_EQ(S_OK, allocator->GetProperties(&properties));
        m_sampleSize = properties.cbBuffer;
        ASSERT_GT(m_sampleSize, 0);
        if (ringSamples > 0) {
            // This has to come after the connection, as the size is counted in samples: 2.5 with
            // buffers of 4096 bytes gives 10240. With ringSamples at 0 the filter keeps its own
            // default.
            ASSERT_EQ(S_OK, m_control->SetBufferSize(static_cast<LONG>(m_sampleSize * ringSamples)));
        }
        ASSERT_EQ(S_OK, m_graph.As(IID_IMediaControl, m_media));
        ASSERT_EQ(S_OK, m_graph.As(IID_IMediaEvent, m_events));
    }

    // EC_COMPLETE within `ms`.
    bool Completes(DWORD ms)
    {
        long code = 0;
        // A timeout gives E_ABORT, and a stream broken off by an error gives a different event
        // code. Both come out as false.
        return m_events->WaitForCompletion(static_cast<long>(ms), &code) == S_OK && code == EC_COMPLETE;
    }

    // Reads with ReadBuffered into the caller's block until a read brings nothing.
    std::string ReadAll(LONG chunk, DWORD pauseMs)
    {
        std::vector<BYTE> block(static_cast<size_t>(chunk));
        // The filter is told once where to put the data. After that ReadBuffered reports just the
        // number of bytes it placed there.
        EXPECT_EQ(S_OK, m_control->SetReadBuffer(block.data()));
        std::string all;
        for (;;) {
            ULONG read = 0;
            if (m_control->ReadBuffered(chunk, &read) != S_OK || read == 0) {
                return all;
            }
            all.append(reinterpret_cast<const char*>(block.data()), read);
            // The pause makes the reader slower than the file source, so that the ring fills up
            // and the writer has to wait.
            if (pauseMs) {
                ::Sleep(pauseMs);
            }
        }
    }

    void TearDown() override
    {
        // Stopping ends the streaming thread before the pointers are released. The pointer is
        // empty when BuildGraph failed early or when a test has let its graph go already.
        if (m_media) {
            m_media->Stop();
        }
    }

    // The first member is destroyed last, so COM stays initialised until every interface pointer
    // below has been released. The temporary directory likewise outlives the graph, which reads a
    // file in it.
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
    // The first class id is DirectShow's filter category. Its Instance key is where the filter
    // mapper looks for the filters it can offer.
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
    // The earlier query has overwritten `bytes` with the length of the name, so it is set again to
    // the size of this buffer.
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
        // COM asks that IUnknown, reached through whichever interface of an object, be one and the
        // same pointer. Interfaces served by a helper object inside the filter, such as a seeking
        // pass-through, must therefore hand IUnknown requests on to the filter.
        ASSERT_EQ(S_OK, writer->QueryInterface(*row.iid, answer.PutVoid())) << row.name;
        ASSERT_EQ(S_OK, answer->QueryInterface(IID_IUnknown, identity.PutVoid())) << row.name;
        ComPtr<IUnknown> filterIdentity;
        ASSERT_EQ(S_OK, writer->QueryInterface(IID_IUnknown, filterIdentity.PutVoid()));
        EXPECT_EQ(filterIdentity.Get(), identity.Get()) << row.name;
    }
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(S_OK, writer.As(IID_IAMFilterMiscFlags, flags));
    // With this flag the graph manager counts the filter among the renderers, whose EC_COMPLETE it
    // gathers before it reports the end of the graph.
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
    // In units of 100 ns, so 2 seconds are 2 * 10,000,000.
    EXPECT_EQ(20000000, duration);
    ComPtr<IMediaPosition> position;
    ASSERT_EQ(S_OK, m_writer.As(IID_IMediaPosition, position));
    REFTIME seconds = 0;
    ASSERT_EQ(S_OK, position->get_Duration(&seconds));
    EXPECT_DOUBLE_EQ(2.0, seconds);

    ComPtr<IKavCsMemorySource> source;
    ASSERT_EQ(S_OK, m_writer.As(IID_IKavCsMemorySource, source));
    ASSERT_EQ(S_OK, source->SetChunkSize(4096));
    // An auto-reset event keeps its signal until a wait consumes it. The check with a timeout of 0
    // after the loop therefore finds a signal set at some time during the run.
    fw::UniqueHandle dataEvent(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    ASSERT_EQ(S_OK, source->SetDataEvent(dataEvent.get()));
    ASSERT_EQ(S_OK, m_media->Run());
    std::string all;
    for (;;) {
        // Starting from -1 shows that the filter writes both values itself, also for the closing
        // call that brings no data.
        LONG hasData = -1, size = -1;
        BYTE* data = nullptr;
        ASSERT_EQ(S_OK, source->ReadChunk(&hasData, &size, &data));
        if (!hasData) {
            EXPECT_EQ(0, size);
            EXPECT_EQ(nullptr, data);
            break;
        }
        // The 352800 bytes come as 86 chunks of 4096 and a last one of 544, so the size may fall
        // below the chunk size but not exceed it.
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
    // The data must be more than five samples, twice what the ring holds, or the writer might
    // hardly have to wait.
    ASSERT_LT(m_sampleSize * 5, static_cast<LONG>(m_data.size())) << m_sampleSize;
    ASSERT_EQ(S_OK, m_media->Run());
    // Three such reads take slightly more than a sample: for 4096 bytes, 3 * 1366 is 4098. The
    // edges of the reads thus drift against those of the samples.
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
    // The value 2 wakes the writer, which finds the ring as full as before and waits again. The
    // graph therefore does not complete, and the first bytes are still there to be read.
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
    // The ring still held most of the first sample when SetStop(1) came, yet a read started after
    // it brings nothing.
    ASSERT_EQ(S_OK, m_control->ReadBuffered(100, &read));
    EXPECT_EQ(0u, read);
}

TEST_F(MemoryWriterTest, GraphStopEndsAWriterWaitingForRoomAndAReaderWaitingForData)
{
    BuildGraph(2.0, 1);
    ASSERT_EQ(S_OK, m_media->Run());
    ::Sleep(300);
    // Stop waits for the streaming thread, which is itself waiting inside the filter for room. It
    // runs on a thread of its own so that the test can put a bound on it.
    auto stop = std::async(std::launch::async, [&] { return m_media->Stop(); });
    ASSERT_EQ(std::future_status::ready, stop.wait_for(std::chrono::milliseconds(kBound)));
    EXPECT_TRUE(SUCCEEDED(stop.get()));

    // A reader that waits on a paused filter is let go by its Stop.
    FedFilter lone;
    ASSERT_NO_FATAL_FAILURE(lone.Start());
    auto& reader = lone.Reader(4096, false, 1);
    // The timeout is the wanted answer: it shows that the reader is really waiting before Stop is
    // tried on it.
    EXPECT_EQ(std::future_status::timeout, reader.wait_for(std::chrono::milliseconds(200)));
    ASSERT_EQ(S_OK, lone.filter->Stop());
    ASSERT_EQ(std::future_status::ready, reader.wait_for(std::chrono::milliseconds(kBound)));
    // The ring was empty, so the reader is released without a chunk and its list of reads stays
    // empty.
    EXPECT_TRUE(reader.get().empty());
}

// A reader asking for more than has come waits for as long as a source stalls (a paused graph, a drive
// retrying): a short read tells it the stream has ended. Only a stall longer than any of those lets it go, with
// what is there.
TEST_F(MemoryWriterTest, AReaderWaitsThroughAStalledSourceUntilALongBound)
{
    FedFilter fed;
    ASSERT_NO_FATAL_FAILURE(fed.Start());
    fed.Feed(Numbered(100), 100, false);
    // The feed is finished before the reader starts, so all 100 bytes are in the ring and the
    // reader waits for the 3996 that do not come.
    ASSERT_EQ(std::future_status::ready, fed.fed.wait_for(std::chrono::milliseconds(kBound)));
    ASSERT_EQ(S_OK, fed.fed.get());
    auto& reader = fed.Reader(4096, false, 1);
    // Together with the next wait this places the filter's own bound between 35 and 75 seconds.
    // The test takes that long to run, and a bound moved out of this range fails it.
    ASSERT_EQ(std::future_status::timeout, reader.wait_for(std::chrono::seconds(35)));
    ASSERT_EQ(std::future_status::ready, reader.wait_for(std::chrono::seconds(40)));
    const std::vector<std::string> reads = reader.get();
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(Numbered(100), reads[0]);
}

// A reader that waits for more is let go, with what is there, by whatever ends or breaks the stream, also when
// the stream starts again at once.
TEST_F(MemoryWriterTest, AWaitingReaderIsLetGoByTheEndAStopOrAFlush)
{
    // `act` is what ends the wait and `left` is how many bytes the reader must come back with.
    // Just the flush throws away what is in the ring, hence its 0. In the row that starts again at
    // once the filter is already paused when the reader wakes, so the reader cannot go by the
    // present state alone.
    struct Row {
        const char* name;
        void (*act)(FedFilter&);
        size_t left;
    } const rows[] = {
        {"end of stream", [](FedFilter& f) { EXPECT_EQ(S_OK, f.pin->EndOfStream()); }, 100},
        {"stop", [](FedFilter& f) { EXPECT_EQ(S_OK, f.filter->Stop()); }, 100},
        {"stop and a new start at once",
         [](FedFilter& f) {
             EXPECT_EQ(S_OK, f.filter->Stop());
             EXPECT_EQ(S_OK, f.filter->Pause());
         },
         100},
        {"flush",
         [](FedFilter& f) {
             EXPECT_EQ(S_OK, f.pin->BeginFlush());
             EXPECT_EQ(S_OK, f.pin->EndFlush());
         },
         0},
        {"SetStop(1)", [](FedFilter& f) { EXPECT_EQ(S_OK, f.control->SetStop(1)); }, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has a filter of its own, because a stop flag or an ended stream would carry
        // over into the next row.
        FedFilter fed;
        ASSERT_NO_FATAL_FAILURE(fed.Start());
        fed.Feed(Numbered(100), 100, false);
        ASSERT_EQ(std::future_status::ready, fed.fed.wait_for(std::chrono::milliseconds(kBound)));
        ASSERT_EQ(S_OK, fed.fed.get());
        auto& reader = fed.Reader(4096, false, 1);
        // Makes sure that the reader is inside its wait, or the action could come first and the
        // row would test something else.
        ASSERT_EQ(std::future_status::timeout, reader.wait_for(std::chrono::milliseconds(300)));
        row.act(fed);
        ASSERT_EQ(std::future_status::ready, reader.wait_for(std::chrono::milliseconds(kBound)));
        const std::vector<std::string> reads = reader.get();
        // A reader that got nothing has no entry at all, which is counted as 0 bytes.
        EXPECT_EQ(row.left, reads.empty() ? 0 : reads[0].size());
    }
}

// Samples of 4096 bytes never fit twice in a ring of 4099: the ring takes what fits of the next one, so a reader
// asking for 4097 gets 4097 each time, and two readers waiting while the ring is made that small share the
// stream, each read whole but the last.
TEST_F(MemoryWriterTest, ReadsOfNearlyTheWholeRingComeWholeFromSamplesThatDoNotFitTwice)
{
    const std::string stream = Numbered(4096 * 40);
    // Called on the spot. A failed ASSERT leaves just this lambda, so the second half is still
    // tried, and its filter is gone before the next one is made.
    [&] {
        SCOPED_TRACE("one reader with a block of 4097 bytes");
        FedFilter fed;
        ASSERT_NO_FATAL_FAILURE(fed.Start());
        // After one sample 3 bytes are free. If the ring waited for room for a whole sample, it
        // would stay at 4096 bytes and a reader asking for 4097 would wait for good. Taking 3
        // bytes of the next sample fills it to 4099, and the read leaves 2.
        ASSERT_EQ(S_OK, fed.control->SetBufferSize(4099));
        fed.Feed(stream, 4096, true);
        auto& reader = fed.Reader(4097, true);
        ASSERT_EQ(std::future_status::ready, reader.wait_for(std::chrono::milliseconds(kBound)));
        const std::vector<std::string> reads = reader.get();
        std::string all;
        for (size_t i = 0; i < reads.size(); ++i) {
            // The stream has 163840 bytes: 39 reads of 4097 make 159783, and the last one brings
            // the remaining 4057.
            EXPECT_EQ(i + 1 < reads.size() ? 4097u : stream.size() % 4097, reads[i].size()) << i;
            all += reads[i];
        }
        EXPECT_TRUE(stream == all) << all.size();
    }();
    [&] {
        SCOPED_TRACE("two readers across a resize");
        FedFilter fed;
        ASSERT_NO_FATAL_FAILURE(fed.Start());
        auto& first = fed.Reader(4097, false);
        auto& second = fed.Reader(4097, false);
        ::Sleep(200); // both wait on the first ring
        // The readers began to wait on the old ring and must go on with the new one. Nothing has
        // been fed yet, so the change loses no data.
        ASSERT_EQ(S_OK, fed.control->SetBufferSize(4099));
        fed.Feed(stream, 4096, true);
        ASSERT_EQ(std::future_status::ready, first.wait_for(std::chrono::milliseconds(kBound)));
        ASSERT_EQ(std::future_status::ready, second.wait_for(std::chrono::milliseconds(kBound)));
        size_t total = 0, shortReads = 0;
        for (auto* reader : {&first, &second}) {
            for (const std::string& read : reader->get()) {
                // Which reader gets which part depends on the threads, so the order is checked
                // within each read and the amount over both readers.
                EXPECT_TRUE(InOrder(read));
                total += read.size();
                shortReads += read.size() < 4097 ? 1 : 0;
            }
        }
        EXPECT_EQ(stream.size(), total);
        // A short read is the sign of the end, so at most one may occur, for the 4057 bytes left
        // over.
        EXPECT_LE(shortReads, 1u);
    }();
}

// A ring smaller than one sample takes each sample in pieces as the reader makes room: every byte arrives.
TEST_F(MemoryWriterTest, ARingSmallerThanASampleStillDeliversEveryByte)
{
    struct Case {
        LONG ring;
        // A hundredth of a second is 1764 bytes, which keeps the rings of 1 and 3 bytes quick,
        // since each refill needs a turn of the writer and of the reader.
        double seconds;
    } cases[] = {{1, 0.01}, {3, 0.01}, {4099, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ring);
        BuildGraph(c.seconds);
        ASSERT_GT(m_sampleSize, c.ring);
        ASSERT_EQ(S_OK, m_control->SetBufferSize(c.ring));
        ASSERT_EQ(S_OK, m_media->Run());
        // Reads of 64 bytes ask for more than the two smallest rings can hold, so the filter has
        // to gather a read over several refills.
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
    // The seek has to get past the writer blocked in the filter. On a thread of its own it can be
    // bounded, so that a hang is reported at this point.
    auto seek = std::async(std::launch::async, [&] {
        LONGLONG start = 0;
        return seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    });
    ASSERT_EQ(std::future_status::ready, seek.wait_for(std::chrono::milliseconds(kBound)));
    EXPECT_EQ(S_OK, seek.get());
    // What was kept before the seek is gone; the stream comes again from its start.
    std::string all = ReadAll(m_sampleSize, 0);
    // Had the first sample survived the flush it would come twice, and the size would be too large
    // by that sample.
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
    // Takes 17540 of the 17640 bytes and leaves exactly 100 in the filter.
    ASSERT_EQ(S_OK, m_control->ReadBuffered(static_cast<LONG>(m_data.size() - 100), &read));
    ASSERT_EQ(m_data.size() - 100, read);
    // The graph completes although 100 bytes are unread: the end is reported when the stream has
    // ended, without waiting for the reader.
    ASSERT_TRUE(Completes(kBound));
    DWORD start = ::GetTickCount();
    ASSERT_EQ(S_OK, m_control->ReadBuffered(4096, &read));
    EXPECT_EQ(100u, read);
    EXPECT_EQ(m_data.substr(m_data.size() - 100), std::string(reinterpret_cast<const char*>(block.data()), 100));
    ASSERT_EQ(S_OK, m_control->ReadBuffered(4096, &read));
    EXPECT_EQ(0u, read);
    // Covers both reads after the end: the short one and the empty one must return without the
    // long wait meant for a stalled source. The unsigned difference stays right when the tick
    // count wraps.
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
    // A value other than null shows that GetCurFile clears the pointer itself when no name has
    // been set.
    LPOLESTR current = reinterpret_cast<LPOLESTR>(1);
    ASSERT_EQ(S_OK, sink->GetCurFile(&current, nullptr));
    EXPECT_EQ(nullptr, current);

    std::wstring valid = m_dir / L"out.pcm";
    ASSERT_TRUE(ts::WriteFileBytes(valid, "old content"));
    // Filled up to 261 characters, one more than MAX_PATH: the directory, one backslash and as
    // many letters as are missing.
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
    // The file held "old content" before, so an empty one shows that setting the name truncates an
    // existing file.
    EXPECT_EQ("", ts::ReadFileOr(valid, "missing"));
    AM_MEDIA_TYPE type;
    // The filling makes sure that a null pbFormat afterwards was written by the filter and was not
    // there by chance.
    std::memset(&type, 0xAB, sizeof(type));
    ASSERT_EQ(S_OK, sink->GetCurFile(&current, &type));
    ASSERT_NE(nullptr, current);
    // Two refused names came after the valid one, and neither has replaced it. The string is task
    // memory that the caller frees.
    EXPECT_EQ(valid, current);
    ::CoTaskMemFree(current);
    EXPECT_EQ(nullptr, type.pbFormat);
    EXPECT_EQ(E_POINTER, sink->GetCurFile(nullptr, nullptr));
}

} // namespace
