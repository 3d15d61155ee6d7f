// The CD drive object with the CD writer components beside the plug-in, as the board has them: the drive type,
// the medium, the disc format and the CD-TEXT come through the data writer and the disc-information component
// from the recording-engine stand-in's virtual drive and disc; the tracks from the virtual disc that the CD
// source stand-in plays.
#include "tests/plugins/cd/CdInfoImages.h"
#include "tests/plugins/cd/CdTestSupport.h"
#include "tests/support/TraceReader.h"

#include "NorvaneCDWriterXk.h"
#include "contracts/primosdk/PrimoSdk.h"
#include "standins/primosdk/PrimoSdkScript.h"

#include <dbt.h>

#include <functional>

using namespace ts;

namespace {

constexpr wchar_t kDriveLetter = L'R';
constexpr char kEngineLetter = 'R';
constexpr double kTrackSeconds[] = {1.0, 0.5};
constexpr LONG kLatin = LONG(0xFF000000);
constexpr HRESULT kWriteCompleted = 0x00042001;
constexpr HRESULT kWriteRunning = 0x00042002;

// The engine stand-in beside the test program, loaded before the data writer so that the writer uses this
// module, and its script; null when it cannot be bound.
primostandin::Script* Engine()
{
    static primostandin::Script script{};
    static bool bound = [] {
        HMODULE module = ::LoadLibraryW(cdtest::BesideProgram(L"PrimoSDK.dll").c_str());
        return module && script.Bind(module);
    }();
    return bound ? &script : nullptr;
}

std::string Bytes(const cdimages::Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

struct CdDrive : ::testing::Test {
    fw::ScopedCoInit com; // a single-threaded apartment, as the board's music player runs in
    TempDir dir;
    VirtualCdDrive drive{kDriveLetter, dir / L"disc"};
    primostandin::Script* engine = nullptr;

    // A CD-RW writer with CD Text on R:, a blank CD-R in it; the virtual disc's two tracks.
    void SetUp() override
    {
        ASSERT_TRUE(drive.Mapped());
        for (double seconds : kTrackSeconds) {
            ASSERT_TRUE(drive.AddTrack(seconds));
        }
        engine = Engine();
        ASSERT_TRUE(engine) << "the engine stand-in beside the test";
        ResetEngine();
    }
    void ResetEngine()
    {
        engine->Reset();
        engine->AddDrive(kEngineLetter, "NORVSIM CDRW-TEXT 1.00", primosdk::kCdRw, 1,
                         primosdk::kCapBurnProof | primosdk::kCapCdText);
    }

    // The engine's disc made as the stand-in makes it: the virtual disc's own tracks burned with CD-TEXT.
    void BurnWithCdText(const char* titles, const char* performers)
    {
        fw::ComPtr<ICDWriterXk> facade;
        ASSERT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, L"NorvaneCDWriterXk.dll", CLSID_CDWriterXk, nullptr,
                                                       CLSCTX_INPROC_SERVER, IID_ICDWriterXk, facade.PutVoid()));
        DWORD unit = 0;
        ASSERT_EQ(S_OK, facade->GetUnitId(DWORD(kEngineLetter), &unit));
        ASSERT_EQ(S_OK, facade->NewAudio());
        for (size_t i = 1; i <= std::size(kTrackSeconds); ++i) {
            wchar_t name[32];
            std::swprintf(name, 32, L"\\VDISC\\TRACK%02u.WAV", unsigned(i));
            std::string path = Utf8(drive.Folder() + name);
            ASSERT_EQ(S_OK, facade->AddAudio(&path[0], 150, 0));
        }
        std::string t(titles), p(performers);
        ASSERT_EQ(S_OK, facade->SetCdText(kLatin, 0, LONG(t.size() + 1), &t[0]));
        ASSERT_EQ(S_OK, facade->SetCdText(kLatin, 1, LONG(p.size() + 1), &p[0]));
        ASSERT_EQ(S_OK, facade->WriteAudio(unit, 1, 0, TRUE));
        HRESULT hr = kWriteRunning;
        for (int poll = 0; poll < 200 && hr == kWriteRunning; ++poll) {
            DWORD current = 0, total = 0;
            hr = facade->GetRunningStatus(unit, &current, &total);
        }
        ASSERT_EQ(kWriteCompleted, hr);
    }

    // The drive object for the virtual drive, as the framework gets it from the class.
    HRESULT Open(IKavCsClass* cls, fw::ComPtr<IKavCsObject>& object)
    {
        return cls->GetObject(&IID_IKavCsMedia, cdtest::CdSource(drive.Drive()).Get(), &IID_IKavCsObject,
                              object.PutVoid());
    }

    // The class, the loaded drive object and its disc item.
    fw::ComPtr<IKavCsClass> cls;
    fw::ComPtr<IKavCsObject> object;
    fw::ComPtr<IKavCsItem> disc;
    void Load()
    {
        cls = cdtest::PluginClass();
        ASSERT_TRUE(cls);
        ASSERT_EQ(S_OK, Open(cls.Get(), object));
        ASSERT_EQ(S_OK, object.As(IID_IKavCsItem, disc));
    }
};

bool IsRootPresentNow(const VirtualCdDrive& drive)
{
    return ::GetFileAttributesW(drive.Root().c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct TrackTexts {
    const wchar_t* title;
    const wchar_t* artist;
    const wchar_t* album;
};

void ExpectTracks(IKavCsObject* object, const std::vector<TrackTexts>& expected)
{
    fw::ComPtr<IKavCsContainer> tracks;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IKavCsContainer, tracks.PutVoid()));
    LONG count = 0;
    ASSERT_EQ(S_OK, tracks->GetItemCount(&count));
    ASSERT_EQ(LONG(expected.size()), count);
    for (LONG i = 0; i < count; ++i) {
        fw::ComPtr<IKavCsItem> track;
        ASSERT_EQ(S_OK, tracks->GetItem(i, &IID_IKavCsItem, track.PutVoid()));
        EXPECT_EQ(expected[size_t(i)].title, cdtest::StringProperty(track.Get(), kavcs::kPropTitle)) << i;
        EXPECT_EQ(expected[size_t(i)].artist, cdtest::StringProperty(track.Get(), kavcs::kPropArtist)) << i;
        EXPECT_EQ(expected[size_t(i)].album, cdtest::StringProperty(track.Get(), kavcs::kPropAlbum)) << i;
    }
}

struct MediaInfo {
    HRESULT result = E_FAIL;
    ULONG major = 0, minor = 0, state = 0;
    std::wstring title, artist;
};

MediaInfo MediaInfoAt(IKavCsCdObject* cd, int drive)
{
    MediaInfo info;
    BSTR title = nullptr, artist = nullptr;
    info.result = cd->GetMediaInfoAt(SHORT(drive), &info.major, &info.minor, &info.state, &title, &artist);
    info.title = title ? title : L"";
    info.artist = artist ? artist : L"";
    ::SysFreeString(title);
    ::SysFreeString(artist);
    return info;
}

} // namespace

TEST_F(CdDrive, ADiscWithCdTextShowsItsTitlesThroughTheTracks)
{
    BurnWithCdText("Harbour Lights\nMorning Ferry\nEvening Tide", "The Quay Band\nAnna Quay\nBen Quay");
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(L"Harbour Lights", cdtest::StringProperty(disc.Get(), kavcs::kPropTitle));
    EXPECT_EQ(L"The Quay Band", cdtest::StringProperty(disc.Get(), kavcs::kPropArtist));
    ExpectTracks(object.Get(), {{L"Morning Ferry", L"Anna Quay", L"Harbour Lights"},
                                {L"Evening Tide", L"Ben Quay", L"Harbour Lights"}});
    // An audio disc (161) with CD-TEXT reports major format 5; the Latin block's flag is the one set.
    EXPECT_EQ(5, cdtest::NumberProperty(disc.Get(), kavcs::kPropDiscFormat));
    EXPECT_EQ(33, cdtest::NumberProperty(disc.Get(), kavcs::kPropDiscSubFormat));
    EXPECT_EQ(1, cdtest::NumberProperty(disc.Get(), kavcs::kPropTextCharsets));

    fw::ComPtr<IKavCsCdObject> cd;
    ASSERT_EQ(S_OK, object.As(IID_IKavCsCdObject, cd));
    MediaInfo info = MediaInfoAt(cd.Get(), drive.Drive());
    EXPECT_EQ(S_OK, info.result);
    EXPECT_EQ(5u, info.major);
    EXPECT_EQ(33u, info.minor);
    EXPECT_EQ(L"Harbour Lights", info.title);
    EXPECT_EQ(L"The Quay Band", info.artist);
    // The burn and the reading went through the engine.
    const std::string log = engine->Log();
    EXPECT_NE(std::string::npos, log.find("PrimoSDK_WriteAudio")) << log;
}

TEST_F(CdDrive, DriveMediumAndFormatComeFromTheWriterComponents)
{
    using primosdk::kCompliantGold;
    using primosdk::kSilver;
    struct Row {
        const char* name;
        std::function<void()> disc;
        int drive;
        ULONG type, supported, medium, major, minor, state;
        LONG inserted;
        HRESULT infoResult; // of GetMediaInfoAt
    } rows[] = {
        {"a CD-R with data on a CD-RW writer",
         [&] {
             engine->SetDisc(kEngineLetter, kCompliantGold, 211, 0, 1000, 300000);
             engine->AddTrack(kEngineLetter, 1, 1, 150, 0, 1000);
         },
         drive.Drive(), 4, 14, 4, 1, 19, 1, 1, S_OK},
        {"a pressed audio disc without CD-TEXT",
         [&] {
             engine->SetDisc(kEngineLetter, kSilver, 161, 0, 1000, 0);
             engine->AddTrack(kEngineLetter, 1, 0, 150, 0, 600);
             engine->AddTrack(kEngineLetter, 1, 0, 150, 750, 250);
         },
         drive.Drive(), 4, 14, 2, 2, 33, 0, 1, S_OK},
        // The writer cannot read a medium that is not there (a CD-ROM assumed); the disc information is empty.
        {"no medium",
         [&] {
             engine->RemoveDisc(kEngineLetter);
             ASSERT_TRUE(drive.Eject());
         },
         drive.Drive(), 4, 14, 2, 1, ULONG(-1), ULONG(-1), 0, S_OK},
        // No unit of the writer answers for a fixed drive: a plain CD-ROM drive assumed. The disc-information
        // component opens it as unit 0 and has no disc information; its CD-TEXT read fails, twice.
        {"a drive that is no CD drive", [] {}, 2, 2, 2, 2, 1, ULONG(-1), ULONG(-1), 1, E_FAIL},
    };
    // The trace file named for this test program (its CMakeLists); each fallback leaves its line there.
    const std::wstring trace = _wgetenv(L"DAYTIDE_TRACE") ? _wgetenv(L"DAYTIDE_TRACE") : L"";
    ASSERT_FALSE(trace.empty());
    ::DeleteFileW(trace.c_str());
    for (const Row& row : rows) {
        ResetEngine();
        row.disc();
        fw::ComPtr<IKavCsClass> cls = cdtest::PluginClass();
        ASSERT_TRUE(cls);
        fw::ComPtr<IKavCsObject> object;
        ASSERT_EQ(S_OK,
                  cls->GetObject(&IID_IKavCsMedia, cdtest::CdSource(-1).Get(), &IID_IKavCsObject, object.PutVoid()));
        fw::ComPtr<IKavCsCdObject> cd;
        ASSERT_EQ(S_OK, object.As(IID_IKavCsCdObject, cd));
        const SHORT at = SHORT(row.drive);
        ULONG type = 0, supported = 0, medium = 0, major = 0, minor = 0, state = 0;
        LONG inserted = -1;
        EXPECT_EQ(S_OK, cd->GetDriveTypeAt(at, &type, &supported)) << row.name;
        EXPECT_EQ(S_OK, cd->GetMediaTypeAt(at, &medium)) << row.name;
        EXPECT_EQ(S_OK, cd->GetMediaFormatAt(at, &major, &minor, &state)) << row.name;
        EXPECT_EQ(S_OK, cd->IsMediaInsertedAt(at, &inserted)) << row.name;
        EXPECT_EQ(row.type, type) << row.name;
        EXPECT_EQ(row.supported, supported) << row.name;
        EXPECT_EQ(row.medium, medium) << row.name;
        EXPECT_EQ(row.major, major) << row.name;
        EXPECT_EQ(row.minor, minor) << row.name;
        EXPECT_EQ(row.state, state) << row.name;
        EXPECT_EQ(row.inserted, inserted) << row.name;
        MediaInfo info = MediaInfoAt(cd.Get(), row.drive);
        EXPECT_EQ(row.infoResult, info.result) << row.name;
        EXPECT_EQ(row.major, info.major) << row.name;
        EXPECT_EQ(L"", info.title) << row.name;

        // The drive object loaded with a disc keeps the same answers as its properties.
        if (inserted == 1 && row.drive == drive.Drive()) {
            fw::ComPtr<IKavCsObject> loaded;
            ASSERT_EQ(S_OK, Open(cls.Get(), loaded)) << row.name;
            fw::ComPtr<IKavCsItem> disc;
            ASSERT_EQ(S_OK, loaded.As(IID_IKavCsItem, disc));
            EXPECT_EQ(LONG(row.type), cdtest::NumberProperty(disc.Get(), kavcs::kPropDriveType)) << row.name;
            EXPECT_EQ(LONG(row.supported), cdtest::NumberProperty(disc.Get(), kavcs::kPropSupportedMedia)) << row.name;
            EXPECT_EQ(LONG(row.medium), cdtest::NumberProperty(disc.Get(), kavcs::kPropMediumType)) << row.name;
            EXPECT_EQ(LONG(row.major), cdtest::NumberProperty(disc.Get(), kavcs::kPropDiscFormat)) << row.name;
            EXPECT_EQ(LONG(row.state), cdtest::NumberProperty(disc.Get(), kavcs::kPropDiscState)) << row.name;
            ExpectTracks(loaded.Get(), {{L"", L"", L""}, {L"", L"", L""}});
        }
        if (!IsRootPresentNow(drive)) {
            ASSERT_TRUE(drive.Insert()) << row.name;
        }
    }
    auto traced = [&](const std::wstring& part) {
        for (const std::wstring& text : TraceTexts(trace, L"cd drive")) {
            if (text.find(part) != std::wstring::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(traced(L"the drive type (a plain CD-ROM drive assumed) of C:"));
    EXPECT_TRUE(traced(L"the medium type (a CD-ROM assumed) of C:"));
    EXPECT_TRUE(traced(L"the medium type (a CD-ROM assumed) of R:")) << "no medium";
    EXPECT_FALSE(traced(L"the drive type (a plain CD-ROM drive assumed) of R:")) << "R: always answered";
}

TEST_F(CdDrive, AnEnhancedCdsFilesAreReadThroughTheDrive)
{
    engine->SetDisc(kEngineLetter, primosdk::kSilver, 164, 0, 1000, 0);
    engine->AddTrack(kEngineLetter, 1, 0, 150, 0, 600);
    engine->AddTrack(kEngineLetter, 1, 0, 150, 750, 250);
    using cdimages::Item;
    ASSERT_TRUE(drive.WriteDataFile(L"CDPLUS\\INFO.CDP", Bytes(cdimages::InfoFile({"fr", "en", "ja"}))));
    ASSERT_TRUE(drive.WriteDataFile(L"CDPLUS\\SUB_INFO.en", Bytes(cdimages::SubInfoFile({{1, "00"},
                                                                                         {2, "Tide Tables"},
                                                                                         {6, "Harbour Songs"},
                                                                                         {8, "The Quay Band"},
                                                                                         {1, "01"},
                                                                                         {6, "Morning Ferry"},
                                                                                         {8, "Anna Quay"},
                                                                                         {1, "02"},
                                                                                         {6, "Evening Tide"}}))));
    ASSERT_TRUE(drive.WriteDataFile(L"PICTURES\\JACKET01.00J", std::string("\xFF\xD8jacket\xFF\xD9", 10)));

    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(4, cdtest::NumberProperty(disc.Get(), kavcs::kPropDiscFormat));
    EXPECT_EQ(36, cdtest::NumberProperty(disc.Get(), kavcs::kPropDiscSubFormat));
    EXPECT_EQ(L"Harbour Songs", cdtest::StringProperty(disc.Get(), kavcs::kPropTitle));
    EXPECT_EQ(L"The Quay Band", cdtest::StringProperty(disc.Get(), kavcs::kPropArtist));
    EXPECT_EQ(std::wstring(drive.Root()) + L"PICTURES\\JACKET01.00J",
              cdtest::StringProperty(disc.Get(), kavcs::kPropJacketPath));
    ExpectTracks(object.Get(), {{L"Morning Ferry", L"Anna Quay", L""}, {L"Evening Tide", L"", L""}});

    fw::ComPtr<IKavCsCdObject> cd;
    ASSERT_EQ(S_OK, object.As(IID_IKavCsCdObject, cd));
    MediaInfo info = MediaInfoAt(cd.Get(), drive.Drive());
    EXPECT_EQ(S_OK, info.result);
    EXPECT_EQ(4u, info.major);
    EXPECT_EQ(L"Harbour Songs", info.title);
    EXPECT_EQ(L"The Quay Band", info.artist);

    // Without its sub-information file the Enhanced CD does not load; its media information has no texts.
    ASSERT_TRUE(::DeleteFileW((drive.Folder() + L"\\CDPLUS\\SUB_INFO.en").c_str()));
    fw::ComPtr<IKavCsObject> broken;
    EXPECT_EQ(KAVCS_E_CD_INFO, Open(cls.Get(), broken));
    EXPECT_FALSE(broken);
    info = MediaInfoAt(cd.Get(), drive.Drive());
    EXPECT_EQ(S_OK, info.result);
    EXPECT_EQ(4u, info.major);
    EXPECT_EQ(L"", info.title);
}

TEST_F(CdDrive, DeviceChangesBringTheWritersDriveInformationUpToDate)
{
    engine->SetDisc(kEngineLetter, primosdk::kSilver, 161, 0, 1000, 0);
    engine->AddTrack(kEngineLetter, 1, 0, 150, 0, 600);
    engine->AddTrack(kEngineLetter, 1, 0, 150, 750, 250);
    ASSERT_NO_FATAL_FAILURE(Load());
    fw::ComPtr<IKavCsCdObject> cd;
    ASSERT_EQ(S_OK, object.As(IID_IKavCsCdObject, cd));
    fw::ComPtr<IKavCsDeviceClass> devices;
    ASSERT_EQ(S_OK, cls.As(IID_IKavCsDeviceClass, devices));
    auto broadcast = [&](WPARAM event) {
        DEV_BROADCAST_VOLUME volume = {};
        volume.dbcv_size = sizeof(volume);
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        volume.dbcv_unitmask = 1u << drive.Drive();
        volume.dbcv_flags = DBTF_MEDIA;
        EXPECT_EQ(S_OK, devices->OnDeviceChange(WM_DEVICECHANGE, static_cast<ULONG>(event), &volume));
        EXPECT_TRUE(PumpPosted());
    };
    auto medium = [&] {
        ULONG value = 0;
        EXPECT_EQ(S_OK, cd->GetMediaTypeAt(SHORT(drive.Drive()), &value));
        return value;
    };
    EXPECT_EQ(2u, medium()); // a pressed CD

    // The pressed CD comes out and a CD-R with data goes in; the class has the facade refresh its drives at
    // each volume broadcast.
    engine->RemoveDisc(kEngineLetter);
    ASSERT_TRUE(drive.Eject());
    broadcast(DBT_DEVICEREMOVECOMPLETE);
    engine->SetDisc(kEngineLetter, primosdk::kCompliantGold, 211, 0, 1000, 300000);
    engine->AddTrack(kEngineLetter, 1, 1, 150, 0, 1000);
    ASSERT_TRUE(drive.Insert());
    broadcast(DBT_DEVICEARRIVAL);
    EXPECT_EQ(4u, medium());
}

TEST_F(CdDrive, AnUnscriptedDriveHoldingAVirtualDiscReportsItsPressedAudioDisc)
{
    engine->Reset(); // no drive scripted: the engine finds R: as the system reports it, the virtual disc in it
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(4, cdtest::NumberProperty(disc.Get(), kavcs::kPropDriveType));
    EXPECT_EQ(2, cdtest::NumberProperty(disc.Get(), kavcs::kPropMediumType));
    EXPECT_EQ(2, cdtest::NumberProperty(disc.Get(), kavcs::kPropDiscFormat));
    EXPECT_EQ(33, cdtest::NumberProperty(disc.Get(), kavcs::kPropDiscSubFormat));
    EXPECT_EQ(0, cdtest::NumberProperty(disc.Get(), kavcs::kPropDiscState));
    // The virtual disc carries no titles: no CD-TEXT.
    EXPECT_EQ(L"", cdtest::StringProperty(disc.Get(), kavcs::kPropTitle));
    ExpectTracks(object.Get(), {{L"", L"", L""}, {L"", L"", L""}});

    // The engine's disc has the WAVE files' tracks, in whole audio sectors, each after a pregap of 150.
    fw::ComPtr<ICDWriterXk> facade;
    ASSERT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, L"NorvaneCDWriterXk.dll", CLSID_CDWriterXk, nullptr,
                                                   CLSCTX_INPROC_SERVER, IID_ICDWriterXk, facade.PutVoid()));
    DWORD unit = 0;
    ASSERT_EQ(S_OK, facade->GetUnitId(DWORD(kEngineLetter), &unit));
    DWORD medium = 0, format = 0, tracks = 0, used = 0, free = 1;
    BOOL erasable = TRUE;
    ASSERT_EQ(S_OK, facade->GetDiscInfo(unit, &medium, &format, &erasable, &tracks, &used, &free));
    EXPECT_EQ(1u, medium); // the writer's own values: a pressed disc, a CD format
    EXPECT_EQ(1u, format);
    EXPECT_FALSE(erasable);
    EXPECT_EQ(2u, tracks);
    EXPECT_EQ(75u + 150 + 38 + 150, used); // 1 s and 0.5 s (37.5 sectors, rounded up)
    EXPECT_EQ(0u, free);
    const DWORD expected[][5] = {{1, 0, 150, 0, 75}, {1, 0, 150, 225, 38}};
    for (DWORD t = 1; t <= 2; ++t) {
        DWORD got[5] = {};
        ASSERT_EQ(S_OK, facade->GetTrackInfo(unit, t, &got[0], &got[1], &got[2], &got[3], &got[4])) << t;
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(expected[t - 1][k], got[k]) << t << " " << k;
        }
    }

    fw::ComPtr<IKavCsCdObject> cd;
    ASSERT_EQ(S_OK, object.As(IID_IKavCsCdObject, cd));
    MediaInfo info = MediaInfoAt(cd.Get(), drive.Drive());
    EXPECT_EQ(S_OK, info.result);
    EXPECT_EQ(2u, info.major);
    EXPECT_EQ(L"", info.title);
}
