// The CD ripper on a virtual disc: the stand-in CD source and writer filters with Wine's WAVE parser between
// them write one wave file per track.
#include "CdTestSupport.h"

#include "plugins/cd/CdOutputPaths.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

using namespace ts;

namespace {

constexpr wchar_t kDriveLetter = L'U';

struct Ripper : ::testing::Test {
    TempDir dir;
    VirtualCdDrive drive{kDriveLetter, dir / L"disc"};
    ScopedEnv writerLog{L"ZELCDWRITER_LOG", dir / L"writer.log"};
    ScopedEnv encoderLog{L"ZELENCODER_LOG", dir / L"encoder.log"};
    ts::EventRecorder events;
    fw::ComPtr<IKavCsClass> cls;

    void SetUp() override
    {
        ASSERT_TRUE(drive.Mapped());
        // Seven short tracks of whole hundredths of a second, so that every start is a whole millisecond.
        for (int i = 0; i < 7; ++i) {
            ASSERT_TRUE(drive.AddTrack(0.3 + 0.1 * i));
        }
        cls = cdtest::PluginClass();
        ASSERT_TRUE(cls);
        ASSERT_EQ(S_OK, cls->OpenClass(0));
    }

    fw::ComPtr<IKavCsMedia> TrackList(const std::vector<LONG>& indexes)
    {
        fw::ComPtr<IKavCsMedia> source;
        EXPECT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, L"KavCs.dll", CLSID_KavCsDeviceMedia, nullptr,
                                                       CLSCTX_INPROC_SERVER, IID_IKavCsMedia, source.PutVoid()));
        EXPECT_EQ(S_OK, kavcs::PutLong(source.Get(), kavcs::kPropMediaKind, kavcs::kKindCd));
        EXPECT_EQ(S_OK, kavcs::PutLong(source.Get(), kavcs::kPropDrive, drive.Drive()));
        fw::ComPtr<IKavCsMediaList> list;
        EXPECT_EQ(S_OK, source.As(IID_IKavCsMediaList, list));
        EXPECT_EQ(S_OK, list->SetItemCount(static_cast<LONG>(indexes.size())));
        for (size_t i = 0; i < indexes.size(); ++i) {
            EXPECT_EQ(S_OK, kavcs::PutItemLong(list.Get(), LONG(i), kavcs::kPropTrackNumber, indexes[i]));
            VARIANT key;
            ::VariantInit(&key);
            fw::ScopedBstr text((L"key" + std::to_wstring(indexes[i])).c_str());
            key.vt = VT_BSTR;
            key.bstrVal = text.Get();
            EXPECT_EQ(S_OK, list->PutItemProperty(LONG(i), kavcs::kPropKey, key));
        }
        return source;
    }
    fw::ComPtr<IKavCsMedia> Destination(const std::wstring& folder, size_t count, LONG type = kavcs::kFileWav)
    {
        fw::ComPtr<IKavCsMedia> destination;
        EXPECT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, L"KavCs.dll", CLSID_KavCsDeviceMedia, nullptr,
                                                       CLSCTX_INPROC_SERVER, IID_IKavCsMedia, destination.PutVoid()));
        EXPECT_EQ(S_OK, kavcs::PutLong(destination.Get(), kavcs::kPropMediaKind, kavcs::kKindFile));
        EXPECT_EQ(S_OK, kavcs::PutLong(destination.Get(), kavcs::kPropFileType, type));
        EXPECT_EQ(S_OK, kavcs::PutLong(destination.Get(), kavcs::kPropCodec, kavcs::kCodecCdAudio));
        fw::ComPtr<IKavCsMediaList> list;
        EXPECT_EQ(S_OK, destination.As(IID_IKavCsMediaList, list));
        EXPECT_EQ(S_OK, list->SetItemCount(static_cast<LONG>(count)));
        for (size_t i = 0; i < count; ++i) {
            VARIANT path;
            ::VariantInit(&path);
            fw::ScopedBstr text((folder + L"\\Song" + std::to_wstring(i) + L".wav").c_str());
            path.vt = VT_BSTR;
            path.bstrVal = text.Get();
            EXPECT_EQ(S_OK, list->PutItemProperty(LONG(i), kavcs::kPropPath, path));
        }
        return destination;
    }
    fw::ComPtr<IKavCsConverter> Converter(const std::vector<LONG>& indexes, const std::wstring& folder)
    {
        fw::ComPtr<IKavCsConverter> converter;
        EXPECT_EQ(S_OK, cls->GetConverter(&IID_IKavCsMedia, TrackList(indexes).Get(), &IID_IKavCsMedia,
                                          Destination(folder, indexes.size()).Get(), &IID_IKavCsConverter,
                                          converter.PutVoid()));
        if (converter) {
            EXPECT_EQ(S_OK, converter->SetConverterCallback(&IID_IKavCsConverterCallback, &events));
            EXPECT_EQ(S_OK, converter->OpenConverter(0));
        }
        return converter;
    }
    // The PCM bytes of track n (1-based) as the disc holds them.
    std::string TrackPcm(int n)
    {
        std::string bytes;
        wchar_t name[32];
        std::swprintf(name, 32, L"\\VDISC\\TRACK%02d.WAV", n);
        EXPECT_TRUE(ReadFileBytes(drive.Folder() + name, &bytes));
        return bytes.size() > 44 ? bytes.substr(44) : std::string();
    }
    std::vector<std::wstring> WriterLog() { return ReadLogLines(dir / L"writer.log"); }
};

size_t CountPrefix(const std::vector<std::wstring>& lines, const std::wstring& prefix)
{
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::wstring& l) { return l.compare(0, prefix.size(), prefix) == 0; }));
}

} // namespace

TEST_F(Ripper, RipsRunsOfTracksIntoNumberedWaveFiles)
{
    const std::wstring out = dir / L"Rip\\Album"; // made by the ripper, level by level
    fw::ComPtr<IKavCsConverter> converter = Converter({1, 2, 3, 6}, out);
    ASSERT_TRUE(converter);
    fw::ComPtr<IKavCsPlayer> player;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, player->Seek(0));
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, player->SetTimeFormat(16));
    ASSERT_EQ(S_OK, player->Play());
    LONGLONG progress = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            LONG state = 0;
            LONG format = 0;
            if (SUCCEEDED(player->GetState(&state)) && state == kavcs::kStateRipping &&
                SUCCEEDED(player->GetTimeFormat(&format))) {
                const HRESULT hr = player->SetTimeFormat(kavcs::kTimeMilliseconds);
                if (hr == S_OK) {
                    // The rip ended between the two calls: a stopped ripper takes the format.
                    EXPECT_TRUE(SUCCEEDED(player->GetState(&state)) && state == kavcs::kStateStopped);
                    EXPECT_EQ(S_OK, player->SetTimeFormat(format));
                } else {
                    EXPECT_EQ(KAVCS_E_NOT_STOPPED, hr);
                }
            }
            return events.Has(kavcs::kEventOrderEnded);
        },
        30000));
    ASSERT_EQ(S_OK, player->GetPosition(&progress));
    EXPECT_EQ(100, progress);

    // Two runs: tracks 2 to 4, then track 7.
    const auto log = WriterLog();

    EXPECT_EQ(2u, CountPrefix(log, L"run "));
    EXPECT_EQ(1u, CountPrefix(log, L"run 3"));
    EXPECT_EQ(1u, CountPrefix(log, L"run 1"));
    EXPECT_EQ(0u, CountPrefix(ReadLogLines(dir / L"encoder.log"), L"settings"));
    const struct {
        const wchar_t* file;
        int track;
    } files[] = {{L"02-Song0.wav", 2}, {L"03-Song1.wav", 3}, {L"04-Song2.wav", 4}, {L"07-Song3.wav", 7}};
    for (const auto& f : files) {
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(out + L"\\" + f.file, &bytes)) << f.file;
        ASSERT_GT(bytes.size(), 44u);
        const std::string expected = TrackPcm(f.track);
        const std::string got = bytes.substr(44);
        size_t differs = 0;
        while (differs < got.size() && differs < expected.size() && got[differs] == expected[differs]) {
            ++differs;
        }
        EXPECT_EQ(expected.size(), got.size()) << f.file;
        EXPECT_EQ(expected.size(), differs) << f.file << " differs from byte " << differs;
    }
    // Every item announced (256 with its length; the first of a run once more as the run starts) and reported
    // written (8 with its path), then the end.
    std::vector<std::wstring> written;
    std::set<std::wstring> announced;
    size_t started = 0;
    for (const ts::ConverterEvent& e : events.Events()) {
        if (e.event == kavcs::kEventItemEnded) {
            written.push_back(e.path);
        } else if (e.event == kavcs::kEventItemStarted) {
            ++started;
            announced.insert(e.path);
            EXPECT_GT(e.length, 0);
        }
        EXPECT_NE(kavcs::kEventStateChange, e.event);
    }
    EXPECT_EQ(5u, started);
    EXPECT_EQ(4u, announced.size());
    ASSERT_EQ(4u, written.size());
    EXPECT_EQ(out + L"\\07-Song3.wav", written[3]);
    EXPECT_EQ(kavcs::kEventOrderEnded, events.Events().back().event);
    converter->CloseConverter();
}

TEST_F(Ripper, AFailedRipLeavesNoFileReportedAsDone)
{
    struct Row {
        const char* name;
        const wchar_t* failAfter;  // the writer's disk runs full after so many bytes
        const wchar_t* paceMs;     // the writer holds each sample so long: the file is still open at the abort
        const char* script;        // the source's notification while the graph runs
        const wchar_t* abortAfter; // the graph hears of an error abort after so many bytes, the ripper does not
        HRESULT code;
    } rows[] = {
        {"disk full", L"60000", L"", "", L"", HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
        {"reader stopped", L"", L"100", "source-notify 357520 203 0 0\n", L"", KAVCS_E_READER_STOPPED},
        {"disc pulled", L"", L"100", "source-notify 357520 104 0 0\n", L"", KAVCS_E_READ_FAILED},
        {"error abort", L"", L"", "", L"60000", HRESULT_FROM_WIN32(ERROR_IO_DEVICE)},
    };
    for (const Row& row : rows) {
        events.Clear();
        ScopedEnv fail(L"ZELCDWRITER_FAIL_AFTER", row.failAfter);
        ScopedEnv pace(L"ZELCDWRITER_PACE_MS", row.paceMs);
        ScopedEnv abort(L"ZELCDWRITER_ABORT_AFTER", row.abortAfter);
        ScopedEnv openOnStart(L"ZELCDWRITER_OPEN_ON_START", L"1");
        ASSERT_TRUE(drive.WriteScript(row.script));
        const std::wstring out = dir / (L"Fail" + std::to_wstring(row.code & 0xFFFF));
        const std::wstring file = out + L"\\05-Song0.wav";
        ASSERT_TRUE(MakeDirs(out));
        // A listener that acts on the end event must already find the failed file gone.
        auto presentAtEnd = std::make_shared<std::atomic<int>>(-1);
        events.SetOnEvent([this, file, presentAtEnd] {
            const auto now = events.Events();
            if (!now.empty() && now.back().event == kavcs::kEventOrderEnded) {
                *presentAtEnd = Exists(file) ? 1 : 0;
            }
        });
        fw::ComPtr<IKavCsConverter> converter = Converter({4}, out);
        ASSERT_TRUE(converter) << row.name;
        fw::ComPtr<IKavCsPlayer> player;
        ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
        ASSERT_EQ(S_OK, player->Play());
        // The hook runs after the event is recorded: wait for its finding, not for the event.
        ASSERT_TRUE(PumpUntil([&] { return presentAtEnd->load() >= 0; }, 30000)) << row.name;
        events.SetOnEvent(nullptr);
        const auto all = events.Events();
        auto failure = std::find_if(all.begin(), all.end(),
                                    [](const ts::ConverterEvent& e) { return e.event == kavcs::kEventStateChange; });
        ASSERT_NE(all.end(), failure) << row.name;
        EXPECT_EQ(row.code, failure->data) << row.name;
        EXPECT_EQ(0, std::count_if(all.begin(), all.end(),
                                   [](const ts::ConverterEvent& e) { return e.event == kavcs::kEventItemEnded; }))
            << row.name;
        EXPECT_EQ(0, presentAtEnd->load()) << row.name;
        EXPECT_FALSE(Exists(file)) << row.name;
        converter->CloseConverter();
        EXPECT_FALSE(Exists(file)) << row.name << ": after the close";
    }
    ASSERT_TRUE(drive.WriteScript(""));
}

TEST_F(Ripper, AStopEndsTheWholeRipAndDeletesOnlyTheFileItWasWriting)
{
    // Paced so that each stop lands while the rip goes on: at once (before or while the graph is built), in
    // the first of two runs, and between the runs. Older rips of the same tracks lie in the folder; only the
    // file this rip was writing at the stop goes. A second Play meanwhile is refused.
    ScopedEnv openOnStart(L"ZELCDWRITER_OPEN_ON_START", L"1");
    enum class When { AtOnce, InTheFirstRun, BetweenTheRuns };
    const wchar_t* const files[] = {L"02-Song0.wav", L"03-Song1.wav", L"07-Song2.wav"}; // runs: 2 and 3, then 7
    const std::string older = "an older rip";
    struct Row {
        const char* name;
        When when;
        // Per file: kept as the older rip left it, written whole by this rip, or gone.
        const char* outcome;
        const wchar_t* paceMs; // the writer holds each sample so long before it writes it
    } rows[] = {
        {"at once", When::AtOnce, "ooo", L"30"},
        {"in the first run", When::InTheFirstRun, "-oo", L"300"},
        {"between the runs", When::BetweenTheRuns, "wwo", L"30"},
    };
    for (const Row& row : rows) {
        events.Clear();
        ScopedEnv pace(L"ZELCDWRITER_PACE_MS", row.paceMs);
        const std::wstring out = dir / (L"Stop" + std::to_wstring(int(row.when)));
        ASSERT_TRUE(MakeDirs(out));
        for (const wchar_t* file : files) {
            ASSERT_TRUE(WriteFileBytes(out + L"\\" + file, older));
        }
        ::DeleteFileW((dir / L"writer.log").c_str());
        // Between the runs: the stop comes while the listener of the first run's last file still holds the
        // writer's thread, so that the second run cannot have started.
        auto stopNow = std::make_shared<std::atomic<bool>>(false);
        if (row.when == When::BetweenTheRuns) {
            events.SetOnEvent([this, stopNow, last = out + L"\\03-Song1.wav"] {
                const auto now = events.Events();
                if (!now.empty() && now.back().event == kavcs::kEventItemEnded && now.back().path == last) {
                    *stopNow = true;
                    ::Sleep(300);
                }
            });
        }
        fw::ComPtr<IKavCsConverter> converter = Converter({1, 2, 6}, out);
        ASSERT_TRUE(converter) << row.name;
        fw::ComPtr<IKavCsPlayer> player;
        ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
        ASSERT_EQ(S_OK, player->Play());
        EXPECT_EQ(KAVCS_E_NOT_STOPPED, player->Play()) << row.name;
        if (row.when == When::InTheFirstRun) {
            // The writer has opened the first file over the older one (it holds it open, unshared) and holds
            // its first sample yet.
            ASSERT_TRUE(PumpUntil(
                [&] {
                    WIN32_FILE_ATTRIBUTE_DATA data = {};
                    return events.Has(kavcs::kEventItemStarted) &&
                           ::GetFileAttributesExW((out + L"\\" + files[0]).c_str(), GetFileExInfoStandard, &data) &&
                           data.nFileSizeLow != older.size();
                },
                30000))
                << row.name;
        } else if (row.when == When::BetweenTheRuns) {
            ASSERT_TRUE(PumpUntil([&] { return stopNow->load(); }, 30000)) << row.name;
        }
        EXPECT_EQ(S_OK, player->Stop()) << row.name;
        ASSERT_TRUE(PumpUntil([&] { return events.Has(kavcs::kEventOrderEnded); }, 30000)) << row.name;
        events.SetOnEvent(nullptr);
        EXPECT_LE(CountPrefix(WriterLog(), L"run "), 1u) << row.name << ": no run after the stop";
        for (size_t i = 0; i < 3; ++i) {
            const std::wstring path = out + L"\\" + files[i];
            std::string bytes;
            const bool present = ReadFileBytes(path, &bytes);
            switch (row.outcome[i]) {
            case 'o':
                EXPECT_EQ(older, bytes) << row.name << " " << Utf8(files[i]) << ": the older rip is kept";
                break;
            case 'w':
                EXPECT_TRUE(present && bytes.size() > 44 && bytes.substr(44) == TrackPcm(i == 0 ? 2 : 3))
                    << row.name << " " << Utf8(files[i]) << ": written whole before the stop";
                break;
            default:
                EXPECT_FALSE(present) << row.name << " " << Utf8(files[i]) << ": the stopped rip's own file";
                break;
            }
        }
        for (const ts::ConverterEvent& e : events.Events()) {
            EXPECT_NE(kavcs::kEventStateChange, e.event) << row.name << ": a stop is no failure";
        }
        EXPECT_EQ(kavcs::kEventOrderEnded, events.Events().back().event) << row.name;
        EXPECT_EQ(S_OK, converter->CloseConverter());
    }
}

TEST_F(Ripper, ANewListAfterAStopLeavesTheEndingRipAsItWas)
{
    // Stop returns before the worker has ended the rip. A new source and destination given at once must not
    // change what that rip reports at its end or which file it deletes: they are refused until it has ended.
    ScopedEnv pace(L"ZELCDWRITER_PACE_MS", L"30");
    ScopedEnv openOnStart(L"ZELCDWRITER_OPEN_ON_START", L"1");
    const std::wstring out = dir / L"First";
    const std::wstring next = dir / L"Next";
    ASSERT_TRUE(MakeDirs(next));
    const std::wstring other = next + L"\\02-Song0.wav";
    ASSERT_TRUE(WriteFileBytes(other, std::string("a file of the next list")));
    fw::ComPtr<IKavCsMedia> source = TrackList({1, 2, 6});
    ASSERT_EQ(S_OK, kavcs::PutString(source.Get(), kavcs::kPropKey, L"first"));
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, cls->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, Destination(out, 3).Get(),
                                      &IID_IKavCsConverter, converter.PutVoid()));
    ASSERT_EQ(S_OK, converter->SetConverterCallback(&IID_IKavCsConverterCallback, &events));
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    fw::ComPtr<IKavCsPlayer> player;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
    ASSERT_EQ(S_OK, player->Play());
    ASSERT_TRUE(
        PumpUntil([&] { return events.Has(kavcs::kEventItemStarted) && Exists(out + L"\\02-Song0.wav"); }, 30000));
    fw::ComPtr<IKavCsMedia> nextSource = TrackList({1, 2, 6});
    ASSERT_EQ(S_OK, kavcs::PutString(nextSource.Get(), kavcs::kPropKey, L"next"));
    fw::ComPtr<IKavCsMedia> nextDestination = Destination(next, 3);
    ASSERT_EQ(S_OK, player->Stop());
    EXPECT_EQ(KAVCS_E_NOT_STOPPED, converter->SetConverterSource(&IID_IKavCsMedia, nextSource.Get()));
    EXPECT_EQ(KAVCS_E_NOT_STOPPED, converter->SetConverterDestination(&IID_IKavCsMedia, nextDestination.Get()));
    ASSERT_TRUE(PumpUntil([&] { return events.Has(kavcs::kEventOrderEnded); }, 30000));
    const ts::ConverterEvent end = events.Events().back();
    EXPECT_EQ(kavcs::kEventOrderEnded, end.event);
    EXPECT_EQ(L"first", end.key);
    EXPECT_FALSE(Exists(out + L"\\02-Song0.wav")) << "the stopped rip's own file";
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(other, &bytes) && bytes == "a file of the next list");
    // Once the rip has ended, the new lists are taken.
    EXPECT_TRUE(
        PumpUntil([&] { return converter->SetConverterSource(&IID_IKavCsMedia, nextSource.Get()) == S_OK; }, 10000));
    EXPECT_EQ(S_OK, converter->SetConverterDestination(&IID_IKavCsMedia, nextDestination.Get()));
    EXPECT_EQ(S_OK, converter->CloseConverter());
}

TEST_F(Ripper, RefusesWhatItCannotRip)
{
    // A drive that is not a CD drive: the worker ends at once with the end event only.
    fw::ComPtr<IKavCsMedia> fixed = TrackList({0});
    ASSERT_EQ(S_OK, kavcs::PutLong(fixed.Get(), kavcs::kPropDrive, 2));
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, cls->GetConverter(&IID_IKavCsMedia, fixed.Get(), &IID_IKavCsMedia, Destination(dir.Path(), 1).Get(),
                                      &IID_IKavCsConverter, converter.PutVoid()));
    ASSERT_EQ(S_OK, converter->SetConverterCallback(&IID_IKavCsConverterCallback, &events));
    fw::ComPtr<IKavCsPlayer> player;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
    ASSERT_EQ(S_OK, player->Play());
    ::Sleep(500);
    EXPECT_TRUE(events.Events().empty());
    // An unlisted type.
    fw::ComPtr<IKavCsConverter> wma;
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, cls->GetConverter(&IID_IKavCsMedia, TrackList({0}).Get(), &IID_IKavCsMedia,
                                                     Destination(dir.Path(), 1, kavcs::kFileWma).Get(),
                                                     &IID_IKavCsConverter, wma.PutVoid()));
    EXPECT_EQ(L"D:\\Rip\\10-Track.wav", cdplugin::NumberedPath(L"D:\\Rip\\Track.wav", 9));
}
