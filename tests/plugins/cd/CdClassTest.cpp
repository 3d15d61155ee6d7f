// The CD plug-in's class object, drive object without a loaded disc, and binary property, through their
// interfaces as the framework loads them: from KavCsCd.KAVCS beside the test program.
#include "CdTestSupport.h"

#include "plugins/cd/CdClass.h"

#include <dbt.h>

#include <atomic>

using namespace ts;

namespace {

using cdtest::PluginClass;

// Exercises the CD plug-in's objects through their interfaces and compares results, properties and
// events with expected values, often listed in a table of rows. The fixture's tests work on a
// virtual drive whose disc, a folder in a temporary directory, holds one track. Device events are
// delivered by posted messages, so those tests send a change, pump the thread's messages and then
// read the recorder. A drive check answers on another thread, so its test waits for a flag that
// the callback sets last.
constexpr wchar_t kDriveLetter = L'R';

// The folder is declared before the drive because the drive's path is built from it, and members
// are destroyed in reverse order, so the drive goes before the folder it is mapped to.
struct Fixture : ::testing::Test {
    TempDir dir;
    VirtualCdDrive drive{kDriveLetter, dir / L"disc"};
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on a
        // mapped drive with exactly one added track.
        ASSERT_TRUE(drive.Mapped());
        ASSERT_TRUE(drive.AddTrack(1.0));
    }
};

// Builds the broadcast header Windows sends for a volume. Drive numbers count from A = 0, so R is
// 17 and its mask 1 << 17, or 0x20000. The header is a local that is gone once this returns, while
// the events are delivered later by the message pump, so the class has to take what it needs
// during the call.
void SendVolumeChange(IKavCsDeviceClass* devices, WPARAM event, int drive, WORD flags)
{
    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << drive;
    volume.dbcv_flags = flags;
    EXPECT_EQ(S_OK, devices->OnDeviceChange(WM_DEVICECHANGE, static_cast<ULONG>(event), &volume));
}

// Carries the message into the window enumeration and brings back the number of successful posts.
struct ThreadPost {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int posted;
};

BOOL CALLBACK PostToWindow(HWND window, LPARAM param)
{
    auto* p = reinterpret_cast<ThreadPost*>(param);
    p->posted += ::PostMessageW(window, p->message, p->wParam, p->lParam) ? 1 : 0;
    // TRUE continues the enumeration, so the remaining windows get the message too, even after a
    // failed post.
    return TRUE;
}

// Posts `message` to every window of this thread, as a program that found them would; false when none.
bool PostToThreadWindows(UINT message, WPARAM wParam, LPARAM lParam)
{
    ThreadPost post{message, wParam, lParam, 0};
    ::EnumThreadWindows(::GetCurrentThreadId(), PostToWindow, reinterpret_cast<LPARAM>(&post));
    return post.posted > 0;
}

} // namespace

TEST(CdClass, AnswersItsIdentityAndFileTypes)
{
    fw::ComPtr<IKavCsClass> cls = PluginClass();
    ASSERT_TRUE(cls);
    EXPECT_EQ(L"{3A1CC567-D82A-4666-B10B-85315480BD1C}", cdtest::StringProperty(cls.Get(), kavcs::kPropOwnerClass));
    EXPECT_EQ(1, cdtest::NumberProperty(cls.Get(), kavcs::kPropCategory));
    EXPECT_EQ(1, cdtest::NumberProperty(cls.Get(), kavcs::kPropMediaKind));
    fw::ScopedVariant other;
    // A property the class does not have is a failure, not an empty value.
    EXPECT_EQ(E_FAIL, cls->GetProperty(kavcs::kPropPath, other.Put()));

    fw::ComPtr<cdplugin::IKavCsCdFormats> formats;
    ASSERT_EQ(S_OK, cls.As(cdplugin::kIidCdFormats, formats));
    struct Row {
        const wchar_t* encoderTypes;
        std::vector<ULONG> types;
    } rows[] = {{L"", {0x01080100}}, {L"0x01090100:.wma", {0x01080100, 0x01090100}}};
    // The variable is set before OpenClass, so it is in place when the class opens, and it stays
    // set until after CloseClass. The list starts with the plug-in's own type, and the one named
    // in the variable follows it.
    for (const Row& row : rows) {
        ScopedEnv env(L"ZELENCODER_TYPES", row.encoderTypes);
        ASSERT_EQ(S_OK, cls->OpenClass(0));
        LONG count = 0;
        ULONG* types = nullptr;
        BSTR* names = nullptr;
        ASSERT_EQ(S_OK, formats->GetAvailableDstFileTypes(&count, &types, &names));
        ASSERT_EQ(row.types.size(), size_t(count)) << row.encoderTypes;
        // The caller owns both arrays and the strings in the second. The strings are freed first,
        // because that array holds the pointers to them.
        for (LONG i = 0; i < count; ++i) {
            EXPECT_EQ(row.types[i], types[i]);
            ::SysFreeString(names[i]);
        }
        ::CoTaskMemFree(types);
        ::CoTaskMemFree(names);
        EXPECT_EQ(S_OK, cls->CloseClass());
    }
    LONG count = 0;
    LONG* rates = nullptr;
    ASSERT_EQ(S_OK, formats->GetAvailableDstBitRates(0x01080100, &count, &rates));
    ASSERT_EQ(1, count);
    // 44100 samples a second x 16 bits x 2 channels = 1411200 bits a second, the rate of CD audio.
    EXPECT_EQ(1411200, rates[0]);
    ::CoTaskMemFree(rates);
    // This is the type that just the second row listed; a type outside the current list is an
    // invalid argument, not an empty list of rates.
    EXPECT_EQ(E_INVALIDARG, formats->GetAvailableDstBitRates(0x01090100, &count, &rates));
}

TEST_F(Fixture, ObjectsComeForCdSourcesAndOwnDeviceNames)
{
    fw::ComPtr<IKavCsClass> cls = PluginClass();
    ASSERT_TRUE(cls);
    static_assert(kDriveLetter == L'R', "the device names below name the fixture's drive");
    // The drive letter is accepted in either case. The class's own name without a letter, with or
    // without the trailing space, is a malformed argument, while a name with another class's
    // identifier gives E_FAIL.
    struct Row {
        const wchar_t* deviceName; // null: a CD source without a drive
        HRESULT result;
        // It also serves as the flag for a loaded disc and as the first index past the last track
        // in the checks below.
        LONG tracks; // of the drive the object selected
    } rows[] = {
        {nullptr, S_OK, 0},
        {L"{3A1CC567-D82A-4666-B10B-85315480BD1C} R", S_OK, 1},
        {L"{3A1CC567-D82A-4666-B10B-85315480BD1C} r", S_OK, 1},
        {L"{60250375-85D9-44BC-9E30-90CF4915F923} E", E_FAIL, 0},
        {L"{3A1CC567-D82A-4666-B10B-85315480BD1C}", E_INVALIDARG, 0},
        {L"{3A1CC567-D82A-4666-B10B-85315480BD1C} ", E_INVALIDARG, 0},
        {L"", E_FAIL, 0},
    };
    for (const Row& row : rows) {
        fw::ComPtr<IKavCsMedia> source = row.deviceName ? cdtest::Descriptor() : cdtest::CdSource(-1);
        // For the empty name the property is left unset, so the last row stands for a descriptor
        // that names no device at all.
        if (row.deviceName && *row.deviceName) {
            ASSERT_EQ(S_OK, kavcs::PutString(source.Get(), kavcs::kPropDeviceName, row.deviceName));
        }
        fw::ComPtr<IKavCsObject> object;
        EXPECT_EQ(row.result, cls->GetObject(&IID_IKavCsMedia, source.Get(), &IID_IKavCsObject, object.PutVoid()))
            << (row.deviceName ? row.deviceName : L"no drive");
        EXPECT_EQ(row.result == S_OK, static_cast<bool>(object));
        if (object) {
            fw::ComPtr<IKavCsContainer> tracks;
            ASSERT_EQ(S_OK, object.As(IID_IKavCsContainer, tracks));
            LONG count = -1;
            EXPECT_EQ(S_OK, tracks->GetItemCount(&count));
            EXPECT_EQ(row.tracks, count) << (row.deviceName ? row.deviceName : L"no drive");
            fw::ComPtr<IKavCsItem> item;
            // Items count from 0, so the count itself is the first bad index: 1 for the virtual
            // disc, 0 without a drive.
            EXPECT_EQ(E_FAIL, tracks->GetItem(row.tracks, &IID_IKavCsItem, item.PutVoid()));
            fw::ComPtr<IKavCsItem> disc;
            ASSERT_EQ(S_OK, object.As(IID_IKavCsItem, disc));
            // Starts as a failure, so that S_OK below must come from the call. The title is
            // present but empty, also without a disc.
            HRESULT hr = E_FAIL;
            EXPECT_EQ(L"", cdtest::StringProperty(disc.Get(), kavcs::kPropTitle, &hr));
            EXPECT_EQ(S_OK, hr);
            // Without a drive no disc: the fallback format; the virtual disc is an audio CD.
            EXPECT_EQ(row.tracks ? 2 : 1, cdtest::NumberProperty(disc.Get(), kavcs::kPropDiscFormat));
        }
    }
    fw::ComPtr<IKavCsObject> none;
    EXPECT_EQ(E_INVALIDARG, cls->GetObject(&IID_IKavCsMedia, nullptr, &IID_IKavCsObject, none.PutVoid()));
}

TEST(CdClass, ConvertersAreChosenBySourceAndDestination)
{
    fw::ComPtr<IKavCsClass> cls = PluginClass();
    ASSERT_TRUE(cls);
    ASSERT_EQ(S_OK, cls->OpenClass(0));
    fw::ComPtr<IKavCsMedia> file = cdtest::Descriptor();
    ASSERT_EQ(S_OK, kavcs::PutLong(file.Get(), kavcs::kPropMediaKind, kavcs::kKindFile));
    // Made as a CD source with nothing but its owner replaced, so the refusal in its row comes
    // from the owner and not from the kind of source.
    fw::ComPtr<IKavCsMedia> foreign = cdtest::CdSource(0);
    ASSERT_EQ(S_OK, kavcs::PutString(foreign.Get(), kavcs::kPropOwnerClass, L"{60250375-85D9-44BC-9E30-90CF4915F923}"));
    fw::ComPtr<IKavCsMedia> wma = cdtest::Descriptor();
    ASSERT_EQ(S_OK, kavcs::PutLong(wma.Get(), kavcs::kPropMediaKind, kavcs::kKindFile));
    ASSERT_EQ(S_OK, kavcs::PutLong(wma.Get(), kavcs::kPropFileType, kavcs::kFileWma));
    ASSERT_EQ(S_OK, kavcs::PutLong(wma.Get(), kavcs::kPropCodec, kavcs::kCodecCdAudio));
    fw::ComPtr<IKavCsMedia> sound = cdtest::SoundDevice();
    fw::ComPtr<IKavCsMedia> cd = cdtest::CdSource(0);
    fw::ComPtr<IKavCsMedia> odd = cdtest::Descriptor();
    ASSERT_EQ(S_OK, kavcs::PutLong(odd.Get(), kavcs::kPropMediaKind, 7));
    // Each row gives a refusal, and the code tells its cause. With a CD source the odd destination
    // gives E_FAIL, so E_INVALIDARG for the same destination without a source shows that the
    // missing source is judged first.
    struct Row {
        const char* name;
        IKavCsMedia* source;
        IKavCsMedia* destination;
        HRESULT result;
    } rows[] = {
        {"file source", file.Get(), sound.Get(), E_FAIL},
        {"another class's source", foreign.Get(), sound.Get(), KAVCS_E_UNSUPPORTED},
        {"unlisted file type", cd.Get(), wma.Get(), KAVCS_E_UNSUPPORTED},
        {"other destination", cd.Get(), odd.Get(), E_FAIL},
        {"no source", nullptr, odd.Get(), E_INVALIDARG},
    };
    for (const Row& row : rows) {
        fw::ComPtr<IKavCsConverter> converter;
        EXPECT_EQ(row.result, cls->GetConverter(&IID_IKavCsMedia, row.source, &IID_IKavCsMedia, row.destination,
                                                &IID_IKavCsConverter, converter.PutVoid()))
            << row.name;
        // A refusal must also leave the output pointer null.
        EXPECT_FALSE(converter) << row.name;
    }
}

TEST_F(Fixture, DrivesAreListedAsDevices)
{
    fw::ComPtr<IKavCsClass> cls = PluginClass();
    fw::ComPtr<IKavCsDeviceClass> devices;
    ASSERT_EQ(S_OK, cls.As(IID_IKavCsDeviceClass, devices));
    fw::ComPtr<IKavCsMediaList> list;
    // A CD source with drive -1 names no particular drive, so it asks for the whole list.
    fw::ComPtr<IKavCsMedia> filter = cdtest::CdSource(-1);
    ASSERT_EQ(S_OK, devices->EnumDevices(&IID_IKavCsMedia, filter.Get(), &IID_IKavCsMediaList, list.PutVoid()));
    ASSERT_TRUE(list);
    LONG count = 0;
    ASSERT_EQ(S_OK, list->GetItemCount(&count));
    bool found = false;
    // The machine may have CD drives of its own, so the test looks for the fixture's drive and
    // assumes neither its index nor the length of the list.
    for (LONG i = 0; i < count; ++i) {
        fw::ScopedVariant drive;
        ASSERT_EQ(S_OK, list->GetItemProperty(i, kavcs::kPropDrive, drive.Put()));
        // this-> is needed because the local variant hides the fixture's drive.
        if (drive.Get().lVal != this->drive.Drive()) {
            continue;
        }
        found = true;
        fw::ScopedVariant name;
        ASSERT_EQ(S_OK, list->GetItemProperty(i, kavcs::kPropDeviceName, name.Put()));
        // The same form that GetObject accepts as a device name: the class identifier, a space and
        // the letter.
        EXPECT_EQ(std::wstring(cdplugin::kClassString) + L" R", cdtest::StringOf(name.Get()));
        fw::ScopedVariant title;
        ASSERT_EQ(S_OK, list->GetItemProperty(i, kavcs::kPropTitle, title.Put()));
        // Just the type is checked, since the text of the title is not fixed here.
        EXPECT_EQ(VT_BSTR, title.Get().vt);
    }
    EXPECT_TRUE(found);

    // A filter of another kind gives no list at all.
    fw::ComPtr<IKavCsMedia> files = cdtest::Descriptor();
    ASSERT_EQ(S_OK, kavcs::PutLong(files.Get(), kavcs::kPropMediaKind, kavcs::kKindFile));
    fw::ComPtr<IKavCsMediaList> none;
    // The result is S_OK although there is no list, so a caller has to test the pointer as well as
    // the result.
    EXPECT_EQ(S_OK, devices->EnumDevices(&IID_IKavCsMedia, files.Get(), &IID_IKavCsMediaList, none.PutVoid()));
    EXPECT_FALSE(none);
}

TEST_F(Fixture, VolumeBroadcastsBecomeDeviceEvents)
{
    fw::ComPtr<IKavCsClass> cls = PluginClass();
    fw::ComPtr<IKavCsDeviceClass> devices;
    ASSERT_EQ(S_OK, cls.As(IID_IKavCsDeviceClass, devices));
    ts::DeviceEventRecorder recorder;
    ASSERT_EQ(S_OK, devices->SetDeviceCallback(&IID_IKavCsDeviceCallback, &recorder));
    const int r = drive.Drive();
    // C: is a fixed drive here: its arrival is no CD drive's.
    struct Row {
        const char* name;
        WPARAM event;
        int drive;
        // DBTF_MEDIA says that the disc changed; 0 means that the drive itself came or went.
        WORD flags;
        // The expected events in their order. A drive that arrives with a disc gives two, the
        // drive first. Arrivals are reported for CD drives alone but removals for other volumes
        // too, so drive 2 gives nothing when it arrives and kDeviceRemoved when it goes.
        std::vector<LONG> events;
    } rows[] = {
        {"disc into an existing drive", DBT_DEVICEARRIVAL, r, DBTF_MEDIA, {kavcs::kDiscInserted}},
        {"drive with a disc plugged in", DBT_DEVICEARRIVAL, r, 0, {kavcs::kDeviceAdded, kavcs::kDiscInserted}},
        {"a fixed drive plugged in", DBT_DEVICEARRIVAL, 2, 0, {}},
        {"drive unplugged", DBT_DEVICEREMOVECOMPLETE, r, 0, {kavcs::kDeviceRemoved}},
        {"disc taken out", DBT_DEVICEREMOVECOMPLETE, r, DBTF_MEDIA, {kavcs::kDiscRemoved}},
        {"any volume removed", DBT_DEVICEREMOVECOMPLETE, 2, 0, {kavcs::kDeviceRemoved}},
        {"another broadcast", DBT_DEVICEQUERYREMOVE, r, 0, {}},
    };
    for (const Row& row : rows) {
        // Without this, the events of the previous row would be counted again.
        recorder.Clear();
        SendVolumeChange(devices.Get(), row.event, row.drive, row.flags);
        // Nothing can be read from the recorder until the posted messages have been dispatched.
        ASSERT_TRUE(PumpPosted());
        const std::vector<ts::DeviceEvent> recorded = recorder.Events();
        ASSERT_EQ(row.events.size(), recorded.size()) << row.name;
        for (size_t i = 0; i < row.events.size(); ++i) {
            EXPECT_EQ(row.events[i], recorded[i].event) << row.name;
            EXPECT_EQ(row.drive, recorded[i].drive) << row.name;
            // The letter comes from the number: 2 gives C and 17 gives R.
            EXPECT_EQ(std::wstring(cdplugin::kClassString) + L" " + wchar_t(L'A' + row.drive), recorded[i].name)
                << row.name;
        }
    }
    // Eject: the arrival of the empty drive is only the drive's.
    ASSERT_TRUE(drive.Eject());
    // Cleared after the eject, so that the one event counted below comes from the arrival sent
    // here. The same call with the disc inserted gave two events in the table.
    recorder.Clear();
    SendVolumeChange(devices.Get(), DBT_DEVICEARRIVAL, r, 0);
    ASSERT_TRUE(PumpPosted());
    ASSERT_EQ(1u, recorder.Events().size());
    EXPECT_EQ(kavcs::kDeviceAdded, recorder.Events()[0].event);
    ASSERT_TRUE(drive.Insert());

    // Another program posts the class's own message with values of its choosing, a header of its own heap
    // among them: each is ignored (neither read nor freed), and the class goes on.
    const UINT message = ::RegisterWindowMessageW(L"NorvaneKavCsCdClassDeviceChange");
    // A well-formed header that names the fixture's drive and a disc change. Had the class acted
    // on it, a kDiscInserted would be recorded, so an empty recorder shows that it was ignored.
    // The test keeps ownership and frees it after the loop.
    auto* forged = static_cast<DEV_BROADCAST_VOLUME*>(::CoTaskMemAlloc(sizeof(DEV_BROADCAST_VOLUME)));
    ASSERT_NE(nullptr, forged);
    *forged = DEV_BROADCAST_VOLUME{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << r, DBTF_MEDIA};
    for (LPARAM junk : {LPARAM(1), LPARAM(0x7FFF0000), LPARAM(-1), reinterpret_cast<LPARAM>(forged)}) {
        recorder.Clear();
        // Fails when no window took the message; otherwise the empty recorder would prove nothing.
        ASSERT_TRUE(PostToThreadWindows(message, DBT_DEVICEARRIVAL, junk));
        ASSERT_TRUE(PumpPosted());
        EXPECT_TRUE(recorder.Events().empty()) << junk;
    }
    ::CoTaskMemFree(forged);
    recorder.Clear();
    // A genuine change must still give its event after the ignored ones.
    SendVolumeChange(devices.Get(), DBT_DEVICEARRIVAL, r, DBTF_MEDIA);
    ASSERT_TRUE(PumpPosted());
    ASSERT_EQ(1u, recorder.Events().size());
    EXPECT_EQ(kavcs::kDiscInserted, recorder.Events()[0].event);
    // The recorder is a local declared after the class pointers and so destroyed before them; the
    // callback is withdrawn while it still exists.
    EXPECT_EQ(S_OK, devices->SetDeviceCallback(&IID_IKavCsDeviceCallback, nullptr));
}

TEST_F(Fixture, TheDriveCheckSinkGoesBackWhenTheObjectResetsOrGoes)
{
    ScopedEnv log(L"ZELCDSRC_LOG", dir / L"source.log");
    fw::ComPtr<IKavCsClass> cls = PluginClass();
    ASSERT_TRUE(cls);
    // The first round deselects the drive and keeps the object; the second drops the test's
    // reference to it.
    for (bool release : {false, true}) {
        fw::ComPtr<IKavCsCdObject> cd = cdtest::DriveObject(cls.Get(), drive.Drive());
        ASSERT_TRUE(cd);
        // Even without a callback function the call registers the sink, as the log line below
        // shows.
        ASSERT_EQ(S_OK, cd->SetCheckDriveCallbackFunction(nullptr, nullptr));
        // Must hold before the second half of the round: the first round ends with "set-notify
        // cleared", and that old line would otherwise satisfy the last check of the second round.
        ASSERT_EQ(L"set-notify set", ReadLogLines(dir / L"source.log").back());
        if (release) {
            cd.Reset();
        } else {
            ASSERT_EQ(S_OK, cd->SelectDrive(-1));
        }
        EXPECT_EQ(L"set-notify cleared", ReadLogLines(dir / L"source.log").back()) << (release ? "release" : "reset");
    }
}

// The client of a drive check, as its callback sees it: the callback resets or releases the drive object.
struct CheckClient {
    // The reference that the callback gives up or uses to deselect the drive.
    fw::ComPtr<IKavCsCdObject> cd;
    bool release = false;
    std::atomic<bool> go{false}; // the test has let go of its own reference
    // 99 differs from the expected 0, so a callback that never stored its result shows up.
    std::atomic<LONG> result{99};
    std::atomic<bool> done{false};

    static void __stdcall Callback(void* cookie, LONG result)
    {
        auto* client = static_cast<CheckClient*>(cookie);
        // Holds the callback until the test has dropped its own reference, so that the Reset below
        // gives up the last one the test and its client hold, from inside the callback. The limit
        // keeps a failure from hanging the test.
        EXPECT_TRUE(WaitUntil([&] { return client->go.load(); }, 10000));
        client->result = result;
        if (client->release) {
            client->cd.Reset();
        } else {
            EXPECT_EQ(S_OK, client->cd->SelectDrive(-1));
        }
        // Set last: once the test sees it, the client may go out of scope, so nothing here may
        // touch the client afterwards.
        client->done = true;
    }
};

TEST_F(Fixture, ACheckCallbackMayResetOrReleaseTheDriveObject)
{
    // The stand-in's check ends at once, on a thread of the filter's, with the success status.
    ASSERT_TRUE(drive.WriteScript("check-notify 15\n"));
    fw::ComPtr<IKavCsClass> cls = PluginClass();
    ASSERT_TRUE(cls);
    for (bool release : {false, true}) {
        CheckClient client;
        client.release = release;
        client.cd = cdtest::DriveObject(cls.Get(), drive.Drive());
        ASSERT_TRUE(client.cd);
        // The interface takes both the function and its cookie as LONG pointers, so each is cast
        // here and the callback casts the cookie back.
        ASSERT_EQ(S_OK, client.cd->SetCheckDriveCallbackFunction(reinterpret_cast<LONG*>(&CheckClient::Callback),
                                                                 reinterpret_cast<LONG*>(&client)));
        fw::ComPtr<IKavCsCdObject> cd = client.cd; // the callback's own once it has begun
        ASSERT_EQ(S_OK, cd->StartCheckDrive(-1, 1));
        cd.Reset();
        // Follows the Reset above: in the other order the callback could run while the test still
        // held a reference, and its release would not be the last.
        client.go = true;
        // The client lives in this round's scope and the callback runs on another thread, so the
        // round must not end before done is set.
        ASSERT_TRUE(WaitUntil([&] { return client.done.load(); }, 10000)) << (release ? "release" : "reset");
        EXPECT_EQ(0, client.result.load());
    }
}

TEST_F(Fixture, DriveObjectAnswersWithoutTheWriterComponents)
{
    fw::ComPtr<IKavCsClass> cls = PluginClass();
    // No drive is selected; the methods ending in At take the drive number themselves.
    fw::ComPtr<IKavCsCdObject> cd = cdtest::DriveObject(cls.Get(), -1);
    ASSERT_TRUE(cd);
    ULONG drives = 0;
    ASSERT_EQ(S_OK, cd->GetDrives(&drives));
    // One bit for each drive letter, with A as bit 0.
    EXPECT_TRUE(drives & (1u << drive.Drive()));
    EXPECT_FALSE(drives & (1u << 2)); // C: is fixed
    ULONG type = 0;
    ULONG media = 0;
    EXPECT_EQ(S_OK, cd->GetDriveTypeAt(SHORT(drive.Drive()), &type, &media));
    EXPECT_EQ(2u, type);
    EXPECT_EQ(2u, media);
    // state starts at 9, so the 0 expected below must have been written by the call.
    ULONG major = 0, minor = 0, state = 9;
    EXPECT_EQ(S_OK, cd->GetMediaFormatAt(SHORT(drive.Drive()), &major, &minor, &state));
    EXPECT_EQ(2u, major);
    EXPECT_EQ(33u, minor);
    EXPECT_EQ(0u, state);
    ULONG medium = 0;
    EXPECT_EQ(S_OK, cd->GetMediaTypeAt(SHORT(drive.Drive()), &medium));
    EXPECT_EQ(2u, medium);
    // No CD-TEXT component either: no texts, and no failure.
    BSTR title = nullptr, artist = nullptr;
    // Success with null strings is the answer when there are no texts, so a caller has to check
    // the pointers and not just the result.
    EXPECT_EQ(S_OK, cd->GetMediaInfoAt(SHORT(drive.Drive()), &major, &minor, &state, &title, &artist));
    EXPECT_EQ(2u, major);
    EXPECT_EQ(nullptr, title);
    EXPECT_EQ(nullptr, artist);
    LONG inserted = 0;
    EXPECT_EQ(S_OK, cd->IsMediaInsertedAt(SHORT(drive.Drive()), &inserted));
    EXPECT_EQ(1, inserted);
    ASSERT_TRUE(drive.Eject());
    // The same object reports 0 after the eject, so the answer follows the drive and is not
    // remembered from the call before.
    EXPECT_EQ(S_OK, cd->IsMediaInsertedAt(SHORT(drive.Drive()), &inserted));
    EXPECT_EQ(0, inserted);
    ASSERT_TRUE(drive.Insert());
    // Module-wide settings and their bounds.
    struct Row {
        ULONG quality;
        HRESULT result;
    } qualities[] = {{0, S_OK}, {9, S_OK}, {10, E_INVALIDARG}};
    // Qualities 0 to 9 are accepted. The order matters for the check after the loop: 9 is the last
    // value taken before 10 is refused.
    for (const Row& row : qualities) {
        EXPECT_EQ(row.result, cd->SetRecQuality(row.quality)) << row.quality;
    }
    ULONG quality = 0;
    EXPECT_EQ(S_OK, cd->GetRecQuality(&quality));
    // A refused quality is not stored, unlike the refused mode below.
    EXPECT_EQ(9u, quality);
    EXPECT_EQ(E_INVALIDARG, cd->SetRecMode(2));
    ULONG mode = 0;
    EXPECT_EQ(S_OK, cd->GetRecMode(&mode));
    EXPECT_EQ(2u, mode); // the object's copy keeps the refused value
    // Drives run from 0 for A to 25 for Z, so 26 is the first number out of range. The mode
    // variable is just a place for the output.
    EXPECT_EQ(E_INVALIDARG, cd->IsDriveChecked(26, reinterpret_cast<LONG*>(&mode)));
    EXPECT_EQ(E_INVALIDARG, cd->GetDriveType(nullptr));
    EXPECT_EQ(S_OK, cd->EjectDrive()); // no MCI device for it: still S_OK
}

TEST(CdBinaryProperty, HoldsAPathAndReadsItsFile)
{
    TempDir dir;
    const std::wstring picture = dir / L"JACKET01.00J";
    // The length 10 is 2 marker bytes, the 6 letters of "jacket" and 2 marker bytes.
    ASSERT_TRUE(WriteFileBytes(picture, std::string("\xFF\xD8jacket\xFF\xD9", 10)));
    fw::ComPtr<IKavCsBinaryProperty> property;
    ASSERT_EQ(S_OK,
              CreateInstanceFromModuleFolder(nullptr, cdplugin::kFileName, cdplugin::kClsidBinaryProperty, nullptr,
                                             CLSCTX_INPROC_SERVER, IID_IKavCsBinaryProperty, property.PutVoid()));
    // The type is answered before any file has been named.
    EXPECT_EQ(L"image/jpeg", cdtest::StringProperty(property.Get(), kavcs::kPropFileType));
    HRESULT hr = S_OK;
    cdtest::StringProperty(property.Get(), kavcs::kPropPath, &hr);
    // S_FALSE means that no path is set yet. It counts as success for SUCCEEDED, so callers have
    // to compare with S_OK before they use the value.
    EXPECT_EQ(S_FALSE, hr);
    LONG size = -1;
    BYTE* data = nullptr;
    // Again S_FALSE while no file is named; a named file that cannot be used gives E_FAIL further
    // down.
    EXPECT_EQ(S_FALSE, property->GetData(&size, &data));
    EXPECT_EQ(E_INVALIDARG, property->GetData(nullptr, &data));

    fw::ScopedBstr name(picture.c_str());
    ASSERT_EQ(S_OK, property->ReadFromFile(name.Get()));
    EXPECT_EQ(picture, cdtest::StringProperty(property.Get(), kavcs::kPropPath));
    // The buffer belongs to the caller, who frees it with CoTaskMemFree.
    ASSERT_EQ(S_OK, property->GetData(&size, &data));
    EXPECT_EQ(std::string("\xFF\xD8jacket\xFF\xD9", 10), std::string(reinterpret_cast<char*>(data), size));
    ::CoTaskMemFree(data);
    const std::wstring copy = dir / L"cover.jpg";
    // The target already exists with other content, so the write has to replace it.
    ASSERT_TRUE(WriteFileBytes(copy, "old"));
    fw::ScopedBstr target(copy.c_str());
    EXPECT_EQ(S_OK, property->WriteToFile(target.Get()));
    EXPECT_EQ(std::string("\xFF\xD8jacket\xFF\xD9", 10), ReadFileOr(copy));
    // 260 is MAX_PATH, which includes the terminating null, so a name of 260 characters is one too
    // long. Both directions refuse it as an argument.
    fw::ScopedBstr longName(std::wstring(260, L'a').c_str());
    EXPECT_EQ(E_INVALIDARG, property->WriteToFile(longName.Get()));
    EXPECT_EQ(E_INVALIDARG, property->ReadFromFile(longName.Get()));
    fw::ScopedBstr missingFolder((dir / L"none\\cover.jpg").c_str());
    // The folder in the path does not exist, and writing does not create it.
    EXPECT_EQ(E_FAIL, property->WriteToFile(missingFolder.Get()));
    // An empty or vanished file is no picture.
    ASSERT_TRUE(WriteFileBytes(picture, ""));
    // The same property returned ten bytes earlier, so GetData goes back to the file on each call
    // and keeps no copy from ReadFromFile.
    EXPECT_EQ(E_FAIL, property->GetData(&size, &data));
    ::DeleteFileW(picture.c_str());
    EXPECT_EQ(E_FAIL, property->GetData(&size, &data));
    // The content comes from a file alone; handing over bytes directly is not supported.
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, property->PutData(1, data));
}
