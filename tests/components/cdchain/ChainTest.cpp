// The CD chain through the COM interfaces of its three servers, registered in one folder with the engine
// stand-in: burns, read-back of CD-TEXT, abort, error mapping, bad input, threads and the trace log.
#include "ChainFixture.h"

#include "tests/support/TestSupport.h"
#include "tests/support/WineDrives.h"
#include "components/CdResults.h"
#include "contracts/primosdk/PrimoSdk.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace cdchain;

namespace {

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ChainEnvironment());

// The value is above the largest positive LONG, hence the cast: the interface takes the code page
// as a signed LONG.
constexpr LONG kLatin = LONG(0xFF000000);
constexpr const char* kSettingsKey = "Software\\Norvane Corporation\\Cadenzo\\CDR";

// The value lives in HKEY_LOCAL_MACHINE and outlasts the objects that read it, so the tests that
// set one to 1 write 0 again afterwards.
void SetSetting(const char* name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                               &key, nullptr));
    ::RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    ::RegCloseKey(key);
}

// Returns void because ASSERT macros return from the function they stand in. A failure here ends
// this helper, not the test that called it.
template <typename T> void Create(const CLSID& clsid, const IID& iid, Com<T>& out)
{
    ASSERT_EQ(S_OK, ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out.Out()));
}

// The low byte of a unit id is the drive letter, so for 'R' it is 0x52. Nothing is assumed about
// the upper bits, which is why tests get ids from here and do not build them from the letter.
DWORD UnitOf(ICDWriterXk* facade, char letter)
{
    DWORD id = 0;
    EXPECT_EQ(S_OK, facade->GetUnitId(DWORD(letter), &id));
    EXPECT_EQ(DWORD(BYTE(letter)), id & 0xFF);
    return id;
}

// Any VARIANT that is not an array of BSTR gives an empty vector, so a wrong type shows up as a
// failed comparison in the test.
std::vector<std::wstring> Strings(const VARIANT& v)
{
    std::vector<std::wstring> out;
    if (v.vt != (VT_ARRAY | VT_BSTR)) {
        return out;
    }
    // These starting bounds describe an empty range: if the bound queries fail, the loop makes no
    // pass.
    LONG low = 0, high = -1;
    ::SafeArrayGetLBound(v.parray, 1, &low);
    ::SafeArrayGetUBound(v.parray, 1, &high);
    for (LONG i = low; i <= high; ++i) {
        // SafeArrayGetElement hands out a copy of the BSTR, which belongs to this function and is
        // freed after it has been put in the vector. A null BSTR stands for an empty string.
        BSTR s = nullptr;
        ::SafeArrayGetElement(v.parray, &i, &s);
        out.push_back(s ? s : L"");
        ::SysFreeString(s);
    }
    return out;
}

// A folder path on the disc of `components` levels: "\\a\\a\\...\\".
std::string Deep(int components)
{
    // Each level adds two characters to the leading backslash, so Deep(10000) is 20001 characters
    // long.
    std::string path = "\\";
    for (int i = 0; i < components; ++i) {
        path += "a\\";
    }
    return path;
}

// An audio flow of two tracks with titles and performers, written on the unit.
void BurnAudio(ICDWriterXk* facade, DWORD id)
{
    // The paths are kept in named strings because AddAudio takes a pointer to non-const
    // characters, which a literal or c_str() would not give.
    std::string one = MakeWave("cdchain-one.wav", 0.5);
    std::string two = MakeWave("cdchain-two.wav", 0.25);
    ASSERT_EQ(S_OK, facade->NewAudio());
    ASSERT_EQ(S_OK, facade->AddAudio(&one[0], 150, 0));
    ASSERT_EQ(S_OK, facade->AddAudio(&two[0], 150, 0));
    // The first line belongs to the disc and the others to the tracks in order, so two tracks need
    // three lines. The size passed with each text includes the terminator.
    char titles[] = "Harbour Lights\nMorning Ferry\nEvening Tide";
    char performers[] = "The Quay Band\nAnna Quay\nBen Quay";
    ASSERT_EQ(S_OK, facade->SetCdText(kLatin, 0, LONG(sizeof titles), titles));
    ASSERT_EQ(S_OK, facade->SetCdText(kLatin, 1, LONG(sizeof performers), performers));
    // This starts the write and returns before it is finished. The caller has to poll the running
    // status to bring it to an end, or abort it.
    ASSERT_EQ(S_OK, facade->WriteAudio(id, 1, 0, TRUE));
}

} // namespace

TEST_F(ChainTest, AJapaneseThreadAtTheStartAddsTheJapaneseCdTextCodePage)
{
    // Kept to be put back after each row, since the tests that follow run on this same thread.
    const LCID locale = ::GetThreadLocale();
    struct Row {
        LANGID language;
        HRESULT japanese;
    } rows[] = {{MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), S_OK},
                {MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), S_FALSE}};
    // Each row's facade is released at the end of the inner block. The next row's object is
    // therefore the first one again, and the service starts with the other locale.
    for (const Row& row : rows) {
        ASSERT_TRUE(::SetThreadLocale(MAKELCID(row.language, SORT_DEFAULT)));
        {
            // The first object starts the writer service, which reads the thread's locale.
            Com<ICDWriterXk> facade;
            Create(CLSID_CDWriterXk, IID_ICDWriterXk, facade);
            // "Not supported" is S_FALSE, which SUCCEEDED() would accept, so the exact code is
            // compared. The Latin code page has to be there under both locales.
            EXPECT_EQ(row.japanese, facade->IsSupportedCDTextCodePage(LONG(0xFF000080))) << row.language;
            EXPECT_EQ(S_OK, facade->IsSupportedCDTextCodePage(kLatin)) << row.language;
        }
        ::SetThreadLocale(locale);
    }
}

TEST_F(ChainTest, EachServerIsRegisteredFromTheChainFolderWithItsTypeLibrary)
{
    struct Row {
        const CLSID* clsid;
        const wchar_t* file;
        const wchar_t* progId;
    };
    const Row rows[] = {
        {&CLSID_PrimoCdrDataWriterXk, L"PrimoWriterXk.dll", L"PrimoWriterXk.PrimoCdrDataWriterXk"},
        {&CLSID_CDWriterXk, L"NorvaneCDWriterXk.dll", L"NorvaneCDWriterXk.CDWriterXk"},
        {&CLSID_NorvaneCDTextXk, L"NorvaneCDDetectXk.dll", L"NorvaneCDDetectXk.NorvaneCDText"},
        {&CLSID_NorvaneCDInfoXk, L"NorvaneCDDetectXk.dll", L"NorvaneCDDetectXk.NorvaneCDInfo"},
    };
    for (const Row& row : rows) {
        // A GUID in braces takes 38 characters and its terminator, so 40 are enough.
        wchar_t clsid[40] = {};
        ::StringFromGUID2(*row.clsid, clsid, 40);
        wchar_t path[MAX_PATH] = {};
        // RegQueryValueW wants the buffer size in bytes, not in characters.
        LONG size = sizeof path;
        ASSERT_EQ(ERROR_SUCCESS,
                  ::RegQueryValueW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32").c_str(),
                                   path, &size));
        // The comparison ignores case, as Windows does for paths. The full path counts: a server
        // registered from another folder would be tested in place of the one built here.
        EXPECT_EQ(0, ::lstrcmpiW((ChainFolder() + row.file).c_str(), path)) << ts::Utf8(path);
        CLSID fromProgId = {};
        // The way back, from the readable name to the same class. The target starts zeroed, so a
        // failed lookup cannot match by chance.
        EXPECT_EQ(S_OK, ::CLSIDFromProgID(row.progId, &fromProgId)) << ts::Utf8(row.progId);
        EXPECT_TRUE(::IsEqualCLSID(*row.clsid, fromProgId));
    }
    for (const GUID* library : {&LIBID_PrimoWriterXkLib, &LIBID_NorvaneCDWriterXkLib, &LIBID_NorvaneCDDetectXkLib}) {
        ITypeLib* typeLib = nullptr;
        // Version 1.0 with the neutral language 0. A library that loads comes with a reference,
        // which has to be released.
        EXPECT_EQ(S_OK, ::LoadRegTypeLib(*library, 1, 0, 0, &typeLib));
        if (typeLib) {
            typeLib->Release();
        }
    }
}

TEST_F(ChainTest, AnAudioDiscBurnedWithTitlesReadsBackThroughCdText)
{
    {
        // The facade lives in this inner block and is released before the reading server opens the
        // same drive. What is read back then comes from the disc and not from state of the writing
        // object.
        Com<ICDWriterXk> facade;
        Create(CLSID_CDWriterXk, IID_ICDWriterXk, facade);
        DWORD id = UnitOf(facade.p, 'R');
        BOOL blank = FALSE;
        ASSERT_EQ(S_OK, facade->IsDiscBlank(id, &blank));
        EXPECT_TRUE(blank);
        ASSERT_EQ(S_OK, facade->LockAndBlock(id, TRUE));
        // The lock is not counted per call: the second request is refused with its own code, and
        // the single unlock after the burn is enough to free the drive.
        EXPECT_EQ(cdres::kCdwAlreadyLocked, facade->LockAndBlock(id, TRUE));
        BurnAudio(facade.p, id);
        DWORD current = 0, total = 0;
        int running = 0;
        EXPECT_EQ(cdres::kCdwCompleted, PollUntilDone(facade.p, id, &current, &total, &running));
        // At least one poll has to find the write still going, otherwise the checks of the final
        // sector counts would say nothing about progress.
        EXPECT_GT(running, 0);
        EXPECT_GT(total, 0u);
        EXPECT_EQ(total, current) << "the write ends at 100 %";
        ASSERT_EQ(S_OK, facade->LockAndBlock(id, FALSE));
        std::string log = script.Log();
        // The engine gets CR LF after each line, the last one included, although the input had
        // bare LF and no final break. The third text was never set and is passed as three empty
        // lines, to match the line count of the other two.
        EXPECT_NE(std::string::npos,
                  log.find("PrimoSDK_AddCDText [Harbour Lights\r\nMorning Ferry\r\nEvening Tide\r\n] "
                           "[The Quay Band\r\nAnna Quay\r\nBen Quay\r\n] [\r\n\r\n\r\n]"))
            << log;
        EXPECT_NE(std::string::npos, log.find("PrimoSDK_WriteAudio 0x000100A0")) << "write, closed, BURN-Proof";
    }

    Com<INorvaneCDText> text;
    Create(CLSID_NorvaneCDTextXk, IID_INorvaneCDText, text);
    ASSERT_EQ(S_OK, text->Open('R'));
    ASSERT_EQ(S_OK, text->ReadCDTextInfo());
    LONG charsets = 0;
    EXPECT_EQ(S_OK, text->QueryChrSet(&charsets));
    // BurnAudio sets its texts for one code page, so one character set is found on the disc.
    EXPECT_EQ(1, charsets);
    VARIANT titles;
    ::VariantInit(&titles);
    ASSERT_EQ(S_OK, text->GetTitle(&titles));
    EXPECT_EQ((std::vector<std::wstring>{L"Harbour Lights", L"Morning Ferry", L"Evening Tide"}), Strings(titles));
    ::VariantClear(&titles);

    // The same through IDispatch, by name.
    Com<IDispatch> dispatch;
    ASSERT_EQ(S_OK, text->QueryInterface(IID_IDispatch, dispatch.Out()));
    LPOLESTR name = const_cast<LPOLESTR>(L"GetArtist");
    DISPID dispid = 0;
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &dispid));
    // Clients may have this number built in instead of asking by name, so it must not change when
    // members are added to the interface.
    EXPECT_EQ(7, dispid);
    // GetArtist takes no input through IDispatch. Its out parameter comes back as the result
    // VARIANT, which the test then has to clear.
    DISPPARAMS none = {};
    VARIANT artists;
    ::VariantInit(&artists);
    ASSERT_EQ(S_OK, dispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &artists, nullptr,
                                     nullptr));
    EXPECT_EQ((std::vector<std::wstring>{L"The Quay Band", L"Anna Quay", L"Ben Quay"}), Strings(artists));
    ::VariantClear(&artists);
    EXPECT_EQ(S_OK, text->Close());
    // A second Close is reported, not silently accepted.
    EXPECT_EQ(cdres::kCddNotOpen, text->Close());

    Com<INorvaneCDInfo> info;
    Create(CLSID_NorvaneCDInfoXk, IID_INorvaneCDInfo, info);
    // Preset to a value that shows whether a field was written. Before Open the call succeeds but
    // leaves the fields alone, so S_OK by itself does not mean there is data.
    LONG v[6] = {-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(S_OK, info->GetDiscInfo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
    EXPECT_EQ(-1, v[0]) << "nothing written before Open";
    ASSERT_EQ(S_OK, info->Open('R'));
    EXPECT_EQ(S_OK, info->GetDiscInfo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
    EXPECT_EQ(LONG(primosdk::kSilver), v[0]);
    EXPECT_EQ(161, v[1]);
    // The two wave files added by BurnAudio.
    EXPECT_EQ(2, v[3]);
}

TEST_F(ChainTest, ACdTextHeaderWithoutRoomForItsOwnFieldsReadsAsNoCdText)
{
    {
        Com<ICDWriterXk> facade;
        Create(CLSID_CDWriterXk, IID_ICDWriterXk, facade);
        DWORD id = UnitOf(facade.p, 'R');
        // The burn puts real CD-TEXT on the disc first, so the answer "no CD-TEXT" below can only
        // come from the scripted reply.
        BurnAudio(facade.p, id);
        DWORD current = 0, total = 0;
        ASSERT_EQ(cdres::kCdwCompleted, PollUntilDone(facade.p, id, &current, &total));
    }
    // A drive that answers with a data length of 0 or 1: shorter than the header it sits in.
    const std::vector<BYTE> replies[] = {{0x00, 0x00, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x00}};
    for (const std::vector<BYTE>& reply : replies) {
        script.SetCdText('R', reply.data(), DWORD(reply.size()));
        // A new object for each reply, so no text read for the previous one can be kept.
        Com<INorvaneCDText> text;
        Create(CLSID_NorvaneCDTextXk, IID_INorvaneCDText, text);
        ASSERT_EQ(S_OK, text->Open('R'));
        // The cast prints the length as a number; a BYTE would go to the stream as a control
        // character.
        EXPECT_EQ(cdres::kCddSNoCdText, text->ReadCDTextInfo()) << int(reply[1]);
        EXPECT_EQ(S_OK, text->Close());
    }
}

TEST_F(ChainTest, ADataDiscFromAFolderTreeReachesTheEngineInOrder)
{
    ts::TempDir tree;
    ts::MakeDirs(tree / L"A\\B");
    ts::WriteFileBytes(tree / L"A\\f.txt", std::string(5000, 'f'));
    ts::WriteFileBytes(tree / L"A\\B\\g.txt", std::string(3000, 'g'));
    std::string f = ts::Utf8(tree / L"A\\f.txt");
    std::string g = ts::Utf8(tree / L"A\\B\\g.txt");

    Com<ICDWriterXk> facade;
    Create(CLSID_CDWriterXk, IID_ICDWriterXk, facade);
    DWORD id = UnitOf(facade.p, 'S');
    BOOL blank = FALSE;
    ASSERT_EQ(S_OK, facade->IsDiscBlank(id, &blank));
    ASSERT_TRUE(blank);
    ASSERT_EQ(S_OK, facade->NewDataImage());
    char folderA[] = "\\A";
    char fileF[] = "\\A\\f.txt";
    char fileG[] = "\\A\\B\\g.txt";
    // Only \A is added as a folder. \A\B is never named by itself and has to come from the path of
    // g.txt, which the log check below proves.
    ASSERT_EQ(S_OK, facade->AddFolder(folderA));
    ASSERT_EQ(S_OK, facade->AddFile(fileF, &f[0]));
    ASSERT_EQ(S_OK, facade->AddFile(fileG, &g[0]));
    // Cleared after the tree has been put together, so the engine calls found below were made by
    // WriteDataImage. Until then the tree is held on this side of the engine.
    script.ClearLog();
    char volume[] = "HOLIDAY";
    DWORD size = 0;
    ASSERT_EQ(S_OK, facade->WriteDataImage(id, volume, FALSE, TRUE, 1, 0, &size));
    EXPECT_GT(size, 0u);
    std::string log = script.Log();
    EXPECT_NE(std::string::npos, log.find("PrimoSDK_NewImage S [HOLIDAY] 0 0x00015200 0")) << log;
    // The line break in the search text pins the end of the path: without it a longer path that
    // starts the same way would match too.
    size_t a = log.find("PrimoSDK_AddFolder \\A\\\n");
    size_t fAt = log.find("PrimoSDK_AddFile \\A\\f.txt " + f);
    size_t b = log.find("PrimoSDK_AddFolder \\A\\B\\\n");
    size_t gAt = log.find("PrimoSDK_AddFile \\A\\B\\g.txt " + g);
    // Asserting the last position is enough. A missing entry gives npos, the largest size_t, so
    // the "less than" chain below fails for whichever of the other three is absent.
    ASSERT_NE(std::string::npos, gAt) << log;
    EXPECT_TRUE(a < fAt && fAt < b && b < gAt) << log;
    DWORD current = 0, total = 0;
    EXPECT_EQ(cdres::kCdwCompleted, PollUntilDone(facade.p, id, &current, &total));
    EXPECT_EQ(S_OK, facade->IsDiscBlank(id, &blank));
    EXPECT_FALSE(blank);
    DWORD tracks = 0;
    // The out parameters that are not wanted may be null; only the track count is asked for.
    EXPECT_EQ(S_OK, facade->GetDiscInfo(id, nullptr, nullptr, nullptr, &tracks, nullptr, nullptr));
    EXPECT_EQ(1u, tracks);
}

TEST_F(ChainTest, BadImagePathsAndFilesGetTheirCodesAndATooLargeTreeFails)
{
    ts::TempDir tree;
    ts::WriteFileBytes(tree / L"f.txt", std::string(300000, 'f'));
    std::string source = ts::Utf8(tree / L"f.txt");
    std::string missing = ts::Utf8(tree / L"missing.txt");

    Com<ICDWriterXk> facade;
    Create(CLSID_CDWriterXk, IID_ICDWriterXk, facade);
    DWORD id = UnitOf(facade.p, 'S');
    ASSERT_EQ(S_OK, facade->NewDataImage());
    // These two entries are what later rows collide with: \A\B is then a folder and \A\f.txt a
    // file.
    std::string folderB = "\\A\\B\\", fileF = "\\A\\f.txt";
    ASSERT_EQ(S_OK, facade->AddFolder(&folderB[0]));
    ASSERT_EQ(S_OK, facade->AddFile(&fileF[0], &source[0]));
    struct Row {
        // Chooses between AddFile and AddFolder; `src` is used only for a file.
        bool file;
        // The limit rows meet at MAX_PATH, 260 with the terminator: a backslash and 258 letters
        // make 259 characters and pass, while one letter more makes 260 and is refused.
        std::string path;
        std::string src;
        HRESULT expected;
    };
    // The rows also fix the order of the checks. "A\\x.txt" has no leading backslash and gives
    // E_FAIL even with a missing source, so the path is looked at first; with a proper path the
    // same source gives kCdwBadFile. A file named like the folder \A\B and a folder named like the
    // file \A\f.txt get different codes.
    const Row rows[] = {
        {true, "A\\x.txt", source, E_FAIL},
        {true, "A\\x.txt", missing, E_FAIL},
        {true, "\\A\\x.txt", missing, cdres::kCdwBadFile},
        {true, "\\A\\..\\x.txt", source, cdres::kCdwImagePath},
        {true, "\\A\\CON", source, cdres::kCdwImagePath},
        {true, "\\A\\B", source, cdres::kCdwImageFile},
        {false, "\\A\\..\\", "", cdres::kCdwImagePath},
        {false, "\\A\\f.txt\\", "", cdres::kCdwImagePath},
        {false, "A", "", E_FAIL},
        // Paths on the disc hold less than MAX_PATH characters; a deeper one is refused whole.
        {false, "\\" + std::string(258, 'n'), "", S_OK},
        {false, "\\" + std::string(259, 'n'), "", E_INVALIDARG},
        {false, Deep(10000), "", E_INVALIDARG},
        {true, Deep(10000) + "f.txt", source, E_INVALIDARG},
    };
    for (const Row& row : rows) {
        // The interface takes non-const pointers and the rows are const, so each call works on
        // copies.
        std::string path = row.path, src = row.src;
        HRESULT hr = row.file ? facade->AddFile(&path[0], &src[0]) : facade->AddFolder(&path[0]);
        // Cut to 80 characters, so that a failure does not print a path of 20000.
        EXPECT_EQ(row.expected, hr) << row.path.substr(0, 80) << " " << row.src.substr(0, 80);
    }
    // A tree larger than the disc: the write fails, and nothing stays locked.
    script.SetDisc('S', primosdk::kBlank, 177, 0, 0, 50);
    // The disc now has 50 free sectors, which is 102400 bytes, against a file of 300000 bytes that
    // needs 147 sectors.
    char volume[] = "TOOLARGE";
    DWORD size = 0;
    EXPECT_EQ(E_FAIL, facade->WriteDataImage(id, volume, FALSE, TRUE, 1, 0, &size));
    // The failure comes at the write itself: the engine has already been asked to write the image,
    // so there is a drive lock to give back.
    EXPECT_NE(std::string::npos, script.Log().find("PrimoSDK_WriteImage")) << script.Log();
    EXPECT_EQ(S_OK, facade->LockAndBlock(id, TRUE)) << "the failed write left the drive locked";
    EXPECT_EQ(S_OK, facade->LockAndBlock(id, FALSE));
    EXPECT_EQ(S_OK, facade->CloseDataImage(id));
}

TEST_F(ChainTest, TracksAndDiscImagesGoToAndFromFilesThroughTheEngine)
{
    ts::TempDir folder;
    const std::string wave = ts::Utf8(folder / L"track.wav");
    const std::string image = ts::Utf8(folder / L"disc.img");
    Com<ICDWriterXk> facade;
    Create(CLSID_CDWriterXk, IID_ICDWriterXk, facade);
    Com<IPrimoCdrDataWriterXk> writer;
    Create(CLSID_PrimoCdrDataWriterXk, IID_IPrimoCdrDataWriterXk, writer);
    script.SetDisc('R', primosdk::kSilver, 161, 0, 1000, 0);
    script.AddTrack('R', 1, 0, 150, 0, 600);
    ASSERT_EQ(S_OK, writer->UpdateUnitInfos(0, FALSE, FALSE));
    // The id comes from the facade but is used with the writer as well. Both interfaces accept it
    // because it names the same unit in either.
    const DWORD id = UnitOf(facade.p, 'R');
    DWORD current = 0, total = 0;

    // A track into a wave file, its size in sectors; track 0 is refused before the engine.
    std::string path = wave;
    DWORD size = 0;
    EXPECT_EQ(E_INVALIDARG, writer->ExtractAudioTrack(id, 0, &path[0], &size));
    script.ClearLog();
    ASSERT_EQ(S_OK, writer->ExtractAudioTrack(id, 1, &path[0], &size));
    // The length given to the scripted track above, in sectors.
    EXPECT_EQ(600u, size);
    EXPECT_NE(std::string::npos, script.Log().find("PrimoSDK_ExtractAudioTrack R 1 " + wave)) << script.Log();
    // The writer started this operation and the facade sees it through. The running state belongs
    // to the unit and not to the object that began it. The operation is polled to its end before
    // the next one starts on R.
    EXPECT_EQ(cdres::kCdwCompleted, PollUntilDone(facade.p, id, &current, &total));

    // The disc into an image file, with its pregaps.
    path = image;
    ASSERT_EQ(S_OK, writer->ReadImage(id, &path[0]));
    EXPECT_NE(std::string::npos, script.Log().find("PrimoSDK_ReadGI R " + image + " 0x00020000")) << script.Log();
    EXPECT_EQ(cdres::kCdwCompleted, PollUntilDone(facade.p, id, &current, &total));

    // An image file onto a blank disc: 1 writes, with BURN-Proof as the drive has it; only 1 and 2 are flags.
    ts::WriteFileBytes(folder / L"disc.img", std::string(2048 * 20, 'd'));
    script.SetDisc('R', primosdk::kBlank, 177, 0, 0, 359847);
    ASSERT_EQ(S_OK, writer->UpdateUnitInfos(0, FALSE, FALSE));
    // 3 would be both flags together and is refused before anything is written; the same call with
    // 1 then succeeds.
    EXPECT_EQ(E_INVALIDARG, writer->WriteImageXk(id, &path[0], 3, 4));
    ASSERT_EQ(S_OK, writer->WriteImageXk(id, &path[0], 1, 4));
    // The last argument, 4, reaches the engine unchanged.
    EXPECT_NE(std::string::npos, script.Log().find("PrimoSDK_WriteGI R " + image + " 0x000000A0 4")) << script.Log();
    EXPECT_EQ(cdres::kCdwCompleted, PollUntilDone(facade.p, id, &current, &total));
}

TEST_F(ChainTest, AbortAndARemovedDiscEndTheWriteWithoutSuccess)
{
    Com<ICDWriterXk> facade;
    Create(CLSID_CDWriterXk, IID_ICDWriterXk, facade);
    Com<IPrimoCdrDataWriterXk> writer;
    Create(CLSID_PrimoCdrDataWriterXk, IID_IPrimoCdrDataWriterXk, writer);
    DWORD id = UnitOf(facade.p, 'R');
    // With these steps the first poll of the letter interface reports preparing and the second one
    // running, which the checks below rely on. The forecast test sets 0, 0 and gets running at
    // once.
    script.SetWriteStep(1, 1);
    BurnAudio(facade.p, id);

    // The first poll finds the engine still preparing: nothing is written out.
    ULONG current = 7, total = 7;
    EXPECT_EQ(cdres::kCdrPreparing, writer->GetRunningStatus('R', &current, &total));
    EXPECT_EQ(7u, current);
    EXPECT_EQ(cdres::kCdrRunning, writer->GetRunningStatus('R', &current, &total));
    EXPECT_GT(total, 0u);
    // This interface counts in bytes while the facade counts in sectors; at 2048 bytes a sector
    // the two describe the same progress.
    EXPECT_EQ(0u, total % 2048) << "bytes of whole sectors";
    EXPECT_LE(current, total);

    EXPECT_EQ(S_OK, facade->Abort(id));
    EXPECT_NE(std::string::npos, script.Log().find("write aborted")) << script.Log();
    // The reason is kept after the flow has ended, so it can still be asked for when nothing is
    // running any more.
    EXPECT_EQ(cdres::kCdwAborted, writer->GetLastRunningError(id));
    std::string more = MakeWave("cdchain-more.wav", 0.1);
    // Adding a track needs an open flow. BurnAudio works again below because it begins with
    // NewAudio.
    EXPECT_EQ(E_FAIL, facade->AddAudio(&more[0], 150, 0)) << "the aborted flow is closed";

    // The disc taken out while the engine writes.
    BurnAudio(facade.p, id);
    DWORD cur = 0, tot = 0;
    // The facade calls the first poll of this burn running, where the letter interface called it
    // preparing.
    EXPECT_EQ(cdres::kCdwRunning, facade->GetRunningStatus(id, &cur, &tot));
    script.RemoveDisc('R');
    // The removal is noticed by the next poll, which ends the write, and the same code is kept for
    // GetLastRunningError.
    EXPECT_EQ(cdres::kCdwWriteFailed, facade->GetRunningStatus(id, &cur, &tot));
    EXPECT_EQ(cdres::kCdwWriteFailed, writer->GetLastRunningError(id));
}

TEST_F(ChainTest, TheForecastLearnsOnlyFromABurnThatCompletedOnItsOwnDrive)
{
    // The learned figures go to a scratch key, so runs recorded on this machine earlier cannot
    // count here.
    ts::RegScratch scratch;
    Com<ICDWriterXk> facade;
    Create(CLSID_CDWriterXk, IID_ICDWriterXk, facade);
    Com<IPrimoCdrDataWriterXk> writer;
    Create(CLSID_PrimoCdrDataWriterXk, IID_IPrimoCdrDataWriterXk, writer);
    BSTR key = ::SysAllocString(scratch.Path().c_str());
    ASSERT_EQ(S_OK, writer->SetUnitDataRegistryKey(key));
    ::SysFreeString(key);
    const DWORD r = UnitOf(facade.p, 'R'), s = UnitOf(facade.p, 'S');
    // The runs learned for drive R, read from what the forecast keeps for it.
    auto learnedRuns = [&] {
        // The key is named after the drive's description without its firmware revision, with the
        // blanks written as "_".
        const std::wstring driveKey = scratch.Path() + L"\\NORVSIM_CDRW-TEXT_";
        HKEY k = nullptr;
        // No key yet means that nothing has been learned, which counts as 0 runs.
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, driveKey.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) {
            return 0.0;
        }
        double runs = 0.0;
        BYTE bytes[112] = {};
        DWORD index = 0, nameSize = 0, size = sizeof bytes;
        wchar_t name[16];
        // RegEnumValueW overwrites both sizes with the lengths it found, so they are set again
        // before each call; otherwise a short value would leave too little room for the next. Any
        // error ends the loop, the normal one being that no values are left.
        for (; nameSize = 16, size = sizeof bytes,
               ::RegEnumValueW(k, index, name, &nameSize, nullptr, nullptr, bytes, &size) == ERROR_SUCCESS;
             ++index) {
            double value = 0.0;
            // The run count is a double at byte 64 of the record. It is copied out because a BYTE
            // array need not be aligned for reading a double in place.
            std::memcpy(&value, bytes + 64, sizeof value);
            runs += value;
        }
        ::RegCloseKey(k);
        return runs;
    };
    script.SetWriteStep(0, 0);

    // A burn that fails when the disc goes away; then polls of R, now idle, and of the idle S.
    BurnAudio(facade.p, r);
    DWORD cur = 0, tot = 0;
    EXPECT_EQ(cdres::kCdwRunning, facade->GetRunningStatus(r, &cur, &tot));
    script.RemoveDisc('R');
    EXPECT_EQ(cdres::kCdwWriteFailed, facade->GetRunningStatus(r, &cur, &tot));
    // The failure is reported once, and from then on R is idle and answers kCdwCompleted, just as
    // S does without having written. A forecast that counted each "completed" answer would learn
    // from both polls.
    EXPECT_EQ(cdres::kCdwCompleted, facade->GetRunningStatus(r, &cur, &tot));
    EXPECT_EQ(cdres::kCdwCompleted, facade->GetRunningStatus(s, &cur, &tot));
    EXPECT_EQ(0.0, learnedRuns()) << "nothing is learned from a failed write";

    // A burn that completes while another program polls the idle drive S between its own polls.
    script.AddDrive('R', "NORVSIM CDRW-TEXT 1.00", primosdk::kCdRw, 1, primosdk::kCapBurnProof | primosdk::kCapCdText);
    BurnAudio(facade.p, r);
    HRESULT hr = cdres::kCdwRunning;
    for (int poll = 0; poll < 200 && hr == cdres::kCdwRunning; ++poll) {
        // S is polled first in each pass, so its "completed" arrives while the burn on R is not
        // yet known to be over. Crediting that answer to R's burn would make the sum 1.0 too
        // early.
        EXPECT_EQ(cdres::kCdwCompleted, facade->GetRunningStatus(s, &cur, &tot));
        EXPECT_EQ(0.0, learnedRuns()) << "a poll of another drive ends no run";
        hr = facade->GetRunningStatus(r, &cur, &tot);
    }
    EXPECT_EQ(cdres::kCdwCompleted, hr);
    // One completed burn counts once, whatever the number of polls it took.
    EXPECT_EQ(1.0, learnedRuns());
}

TEST_F(ChainTest, EngineFailuresMapToEachInterfacesCodes)
{
    Com<ICDWriterXk> facade;
    Create(CLSID_CDWriterXk, IID_ICDWriterXk, facade);
    Com<IPrimoCdrDataWriterXk> writer;
    Create(CLSID_PrimoCdrDataWriterXk, IID_IPrimoCdrDataWriterXk, writer);
    DWORD id = UnitOf(facade.p, 'R');
    DWORD c = 0, s = 0, a = 0, q = 0;
    ULONG uc = 0, us = 0, ua = 0, uq = 0;
    // Each engine failure is sent through both ways of naming a drive: by unit id and by letter.
    // The two report the same failure with different codes.
    struct Row {
        const char* entry;
        DWORD result;
        std::function<HRESULT()> unitKey;
        HRESULT unitKeyExpected;
        std::function<HRESULT()> letter;
        HRESULT letterExpected;
    };
    // By unit id the engine's code is kept in the low part of 0x81000000: 13 gives 0x8100000D, and
    // 1025, which is 0x401, gives 0x81000401. By letter it is translated to a fixed set of codes,
    // and there 1025 counts as success.
    const Row rows[] = {
        {"PrimoSDK_EraseMedium", 13, [&] { return writer->EraseMedium(id, FALSE); }, HRESULT(0x8100000D),
         [&] { return writer->FormatMedium('R', e_lCdrFormat_Quick); }, cdres::kCdrUnitError},
        {"PrimoSDK_MoveMedium", 9, [&] { return writer->MoveMedium(id, TRUE); }, HRESULT(0x81000009),
         [&] { return writer->EjectMedium('R'); }, cdres::kCdrInvalidMedium},
        {"PrimoSDK_UnitStatus", 31, [&] { return writer->GetUnitStatus(id, &c, &s, &a, &q); }, HRESULT(0x8100001F),
         [&] { return writer->GetDriveStatus('R', &uc, &us, &ua, &uq); }, cdres::kCdrWriteError},
        {"PrimoSDK_UnitStatus", 12, [&] { return writer->GetUnitStatus(id, &c, &s, &a, &q); }, HRESULT(0x8100000C),
         [&] { return writer->GetDriveStatus('R', &uc, &us, &ua, &uq); }, cdres::kCdrScsiError},
        {"PrimoSDK_UnitStatus", 1025, [&] { return writer->GetUnitStatus(id, &c, &s, &a, &q); }, HRESULT(0x81000401),
         [&] { return writer->GetDriveStatus('R', &uc, &us, &ua, &uq); }, S_OK},
    };
    for (const Row& row : rows) {
        // The last argument limits the scripted result to one call. It is therefore set again
        // before the letter call, which would otherwise see a normal engine.
        script.SetResult(row.entry, row.result, 1);
        EXPECT_EQ(row.unitKeyExpected, row.unitKey()) << row.entry << " " << row.result;
        script.SetResult(row.entry, row.result, 1);
        EXPECT_EQ(row.letterExpected, row.letter()) << row.entry << " " << row.result;
    }
    // The facade's own status codes.
    struct StatusRow {
        DWORD result;
        HRESULT expected;
    };
    // The facade groups codes its own way: 31 and 13 are device errors, 12 is a failed write.
    for (const StatusRow& row : {StatusRow{31, cdres::kCdwDeviceError}, StatusRow{13, cdres::kCdwDeviceError},
                                 StatusRow{12, cdres::kCdwWriteFailed}}) {
        script.SetResult("PrimoSDK_UnitStatus", row.result, 1);
        EXPECT_EQ(row.expected, facade->GetUnitStatus(id, &c, &s, &a, &q)) << row.result;
    }
    // The scripted result is used up, so the same call is back to normal and the error has not
    // stuck to the unit.
    EXPECT_EQ(cdres::kCdwCompleted, facade->GetUnitStatus(id, &c, &s, &a, &q));

    // What a write's running status ends with.
    for (const StatusRow& row : {StatusRow{18, cdres::kCdwFileError}, StatusRow{31, cdres::kCdwWriteFailed},
                                 StatusRow{24, cdres::kCdwAborted}}) {
        // Each row ends its write, so the next one needs a new burn.
        BurnAudio(facade.p, id);
        script.SetResult("PrimoSDK_RunningStatus", row.result, 1);
        DWORD cur = 0, tot = 0;
        EXPECT_EQ(row.expected, writer->GetRunningStatusXk(id, &cur, &tot)) << row.result;
    }

    // An image that is to load the written data, when the query of the disc's last track fails.
    BurnAudio(facade.p, id);
    DWORD cur = 0, tot = 0;
    ASSERT_EQ(cdres::kCdwCompleted, PollUntilDone(facade.p, id, &cur, &tot));
    ASSERT_EQ(S_OK, writer->UpdateUnitInfos(0, FALSE, FALSE));
    // Set only after the unit data has been refreshed, so that the refresh cannot use up the one
    // failing answer.
    script.SetResult("PrimoSDK_TrackInfo", 12, 1);
    script.ClearLog();
    BSTR temp = ::SysAllocString(L"C:\\windows\\temp");
    EXPECT_EQ(cdres::kCdrScsiError,
              writer->CreateImage('R', nullptr, TRUE, e_lCdrWritingFormat_Joliet, e_lCdrWritingMode_Mode1,
                                  e_lCdrWritingType_TAO, e_lCdrWritingTemp_None, temp, FALSE));
    ::SysFreeString(temp);
    // The failed query has to end CreateImage before the engine is given an image, so there is
    // none to close afterwards.
    EXPECT_EQ(std::string::npos, script.Log().find("PrimoSDK_NewImage")) << script.Log();
}

TEST_F(ChainTest, PointersAndDriveKeysAreCheckedFirst)
{
    Com<ICDWriterXk> facade;
    Create(CLSID_CDWriterXk, IID_ICDWriterXk, facade);
    Com<IPrimoCdrDataWriterXk> writer;
    Create(CLSID_PrimoCdrDataWriterXk, IID_IPrimoCdrDataWriterXk, writer);
    Com<INorvaneCDText> text;
    Create(CLSID_NorvaneCDTextXk, IID_INorvaneCDText, text);
    DWORD id = UnitOf(facade.p, 'R');
    // Far longer than a path may be. The code is the one for a null pointer, not E_INVALIDARG.
    std::string huge(65536, 'a');
    BYTE command[12] = {0x43};
    BYTE* drives = nullptr;
    DWORD out = 0;
    // The rows share their objects and run in order. Open('z') has to come before the rows that
    // read texts: it accepts the letter without looking for a drive, so GetTitle finds nothing
    // read, and only ReadCDTextInfo fails for want of a unit.
    struct Row {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    // The bad letters lie just outside the valid ranges: '[' follows 'Z', '{' follows 'z', and
    // 0x40 is the character before 'A'. For 'Q', a valid letter without a CD drive, the interfaces
    // differ: the writer answers S_FALSE and the facade S_OK.
    const Row rows[] = {
        {"count", [&] { return facade->GetCDRomDriveCount(nullptr); }, E_POINTER},
        {"unit id out", [&] { return facade->GetUnitId('R', nullptr); }, E_POINTER},
        {"null path", [&] { return facade->AddAudio(nullptr, 0, 0); }, E_POINTER},
        {"long path", [&] { return facade->AddAudio(&huge[0], 0, 0); }, E_POINTER},
        {"empty command",
         [&] { return facade->DoCommand(id, 0, command, 0, nullptr, 1, 1000, nullptr, nullptr, nullptr); }, E_POINTER},
        {"drive list", [&] { return writer->GetDriveList(nullptr, &drives); }, E_POINTER},
        {"charsets", [&] { return text->QueryChrSet(nullptr); }, E_POINTER},
        {"letter after Z", [&] { return facade->GetUnitId('[', &out); }, E_INVALIDARG},
        {"letter after z", [&] { return writer->GetUnitId('{', &out); }, E_INVALIDARG},
        {"letter of no CD drive", [&] { return writer->GetUnitId('Q', &out); }, S_FALSE},
        {"facade: no CD drive", [&] { return facade->GetUnitId('Q', &out); }, S_OK},
        {"track 0", [&] { return writer->GetTrackInfo(0x999, 0, nullptr, nullptr, nullptr, nullptr, nullptr); },
         E_INVALIDARG},
        {"unknown unit",
         [&] {
             BOOL blank = FALSE;
             return facade->IsDiscBlank('Q', &blank);
         },
         E_INVALIDARG},
        {"before @", [&] { return text->Open(0x40); }, cdres::kCddBadDrive},
        {"lower case", [&] { return text->Open('z'); }, S_OK},
        {"texts unread",
         [&] {
             VARIANT v;
             ::VariantInit(&v);
             return text->GetTitle(&v);
         },
         cdres::kCddNoCdText},
        {"no text unit", [&] { return text->ReadCDTextInfo(); }, E_FAIL},
        {"write flags", [&] { return facade->WriteAudio(id, 3, 0, FALSE); }, E_INVALIDARG},
        {"a folder the code page has no form for",
         [&] {
             // The engine takes 8-bit paths and U+2603 has no form in the code page. The folder is
             // refused, because a substitute character would put another name on the disc.
             BSTR folder = ::SysAllocString(L"\\A\x2603");
             // The result is held so that the BSTR can be freed before the return; the caller of
             // AddFolder still owns it.
             HRESULT hr = writer->AddFolder('R', folder);
             ::SysFreeString(folder);
             return hr;
         },
         E_INVALIDARG},
        {"image format",
         [&] {
             BSTR temp = ::SysAllocString(L"C:\\windows\\temp");
             HRESULT hr =
                 writer->CreateImage('R', nullptr, FALSE, e_lCdrWritingFormat_ISO9660Level2, e_lCdrWritingMode_Mode1,
                                     e_lCdrWritingType_TAO, e_lCdrWritingTemp_None, temp, FALSE);
             ::SysFreeString(temp);
             return hr;
         },
         cdres::kCdrUnsupported},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.expected, row.call()) << row.name;
    }
    // No row produced a unit id. For 'Q' the facade returns S_OK, so a caller has to test the id
    // for 0 and not just the result.
    EXPECT_EQ(0u, out);
}

TEST_F(ChainTest, TwoThreadsWritingAtOnceTakeTheEngineOneAtATime)
{
    // Starts as a failure, so a thread that cannot create its object fails the test. Atomic
    // because the workers write both values; they are read here after the joins.
    std::atomic<HRESULT> burnResult{E_FAIL};
    std::atomic<int> badResults{0};
    std::thread burner([&] {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            // The inner block releases the facade before CoUninitialize, as COM requires. Each
            // thread initializes COM for itself and has its own object.
            Com<ICDWriterXk> facade;
            if (SUCCEEDED(::CoCreateInstance(CLSID_CDWriterXk, nullptr, CLSCTX_INPROC_SERVER, IID_ICDWriterXk,
                                             facade.Out()))) {
                DWORD id = 0;
                facade->GetUnitId('R', &id);
                BurnAudio(facade.p, id);
                DWORD cur = 0, tot = 0;
                burnResult = PollUntilDone(facade.p, id, &cur, &tot);
            }
        }
        ::CoUninitialize();
    });
    std::thread locker([&] {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            Com<ICDWriterXk> facade;
            if (SUCCEEDED(::CoCreateInstance(CLSID_CDWriterXk, nullptr, CLSCTX_INPROC_SERVER, IID_ICDWriterXk,
                                             facade.Out()))) {
                DWORD id = 0;
                facade->GetUnitId('S', &id);
                // Twenty rounds of lock, two queries and unlock on S, meant to overlap with the
                // burn on R.
                for (int i = 0; i < 20; ++i) {
                    BOOL exists = FALSE;
                    DWORD free = 0;
                    // The conditions run from left to right and stop at the first failure, so
                    // `exists` and `free` are looked at only after the call that fills them. A bad
                    // round counts once, however many steps were left.
                    if (facade->LockAndBlock3(id, 1) != S_OK || facade->IsDiscExist(id, &exists) != S_OK || !exists ||
                        facade->GetFreeSectors(id, &free) != S_OK || free == 0 ||
                        facade->LockAndBlock3(id, 0) != S_OK) {
                        ++badResults;
                    }
                }
            }
        }
        ::CoUninitialize();
    });
    burner.join();
    locker.join();
    EXPECT_EQ(cdres::kCdwCompleted, burnResult.load());
    EXPECT_EQ(0, badResults.load());
    // The threads share no object, so a lock held per object would not be enough: the calls have
    // to be serialized for the whole process. 1 means the engine was called and never twice at the
    // same time.
    EXPECT_EQ(1, script.MostCallsAtOnce());
}

TEST_F(ChainTest, LockingForWritingTakesTheSameHostsDrivesAndHoldsOffTheScreenSaver)
{
    // Set before the writer is created, so the object finds the value from its start.
    SetSetting("LockSameHost", 1);
    ::SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
    {
        Com<IPrimoCdrDataWriterXk> writer;
        Create(CLSID_PrimoCdrDataWriterXk, IID_IPrimoCdrDataWriterXk, writer);
        writer->UpdateUnitInfos(0, FALSE, FALSE);
        // Only R is named. S sits on the same host adapter and gets a lock of level 3 along with
        // it.
        ASSERT_EQ(S_OK, writer->LockUnit('R', TRUE));
        EXPECT_EQ(1u, script.LockCount('S', 3));
        // Preset to the opposite of what is expected, so a query that fails cannot pass the check.
        BOOL active = TRUE;
        ::SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
        EXPECT_FALSE(active);
        // Unlocking R has to give back S and the screen saver as well, since the caller never
        // locked either of them itself.
        EXPECT_EQ(S_OK, writer->UnlockUnit('R', FALSE));
        EXPECT_EQ(0u, script.LockCount('S', 3));
        ::SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
        EXPECT_TRUE(active);
    }
    // The setting outlasts this test; left at 1, later locks for writing would take the other
    // drive too.
    SetSetting("LockSameHost", 0);
}

TEST_F(ChainTest, AWriteLockThatFailsLeavesEveryDriveOfTheHostAsItWas)
{
    // A third drive on the same host adapter, for a failure after one sibling was already locked.
    ts::ScopedWineCdDrive driveT('T', CDCHAIN_DRIVE_FOLDER);
    ASSERT_TRUE(driveT.Defined());
    // Registered in the script as well as with the system, and on host adapter 1 like R and S,
    // which makes it part of the same group.
    script.AddDrive('T', "NORVSIM CDRW-THIRD 1.00", primosdk::kCdRw, 1, primosdk::kCapBurnProof);
    SetSetting("LockSameHost", 1);
    ::SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
    {
        Com<IPrimoCdrDataWriterXk> writer;
        Create(CLSID_PrimoCdrDataWriterXk, IID_IPrimoCdrDataWriterXk, writer);
        writer->UpdateUnitInfos(0, FALSE, FALSE);
        struct Row {
            const char* name;
            // The drive that is made to refuse the lock while LockUnit runs.
            char heldByAnother;
            bool callerHoldsS; // another caller of this process has a plain lock on S
        };
        // Holding T makes the lock fail after other drives were taken, so those have to be undone.
        // Holding R makes it fail on the drive that was asked for. With a plain lock already on S,
        // the undo must remove just what this attempt added: simply unlocking S would take away
        // the other caller's lock.
        const Row rows[] = {
            {"the last drive of the host is held", 'T', false},
            {"the drive itself is held", 'R', false},
            {"the last drive is held, S already locked by another caller", 'T', true},
            {"the drive is held, S already locked by another caller", 'R', true},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            if (row.callerHoldsS) {
                ASSERT_EQ(S_OK, writer->LockUnit('S', FALSE));
            }
            script.HoldDrive(row.heldByAnother, TRUE);
            EXPECT_EQ(E_FAIL, writer->LockUnit('R', TRUE));
            // Released before the counts are read, so they show what the failed attempt left and
            // not the hold.
            script.HoldDrive(row.heldByAnother, FALSE);
            for (char letter : {'R', 'S', 'T'}) {
                for (int level = 1; level <= 3; ++level) {
                    // The conditions joined by && are the test of the conditional operator. 1 is
                    // expected just for S at level 1, where a plain lock counts, and only in the
                    // rows in which the other caller holds it.
                    const DWORD before = letter == 'S' && level == 1 && row.callerHoldsS ? 1 : 0;
                    EXPECT_EQ(before, script.LockCount(letter, level)) << letter << " level " << level;
                }
            }
            // Both flags start as the opposite of the wanted answer.
            BOOL locked = TRUE;
            EXPECT_EQ(S_OK, writer->IsUnitLocked('R', &locked));
            EXPECT_FALSE(locked);
            BOOL active = FALSE;
            ::SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
            EXPECT_TRUE(active) << "the screen saver is given back";
            if (row.callerHoldsS) {
                // The other caller's lock still works as usual, and one unlock brings it to 0, so
                // the failed attempt left no extra count on it.
                EXPECT_EQ(S_OK, writer->UnlockUnit('S', FALSE));
                EXPECT_EQ(0u, script.LockCount('S', 1));
            }
        }
        // Nothing is left half-locked: the next lock for writing takes the whole host and gives it back.
        ASSERT_EQ(S_OK, writer->LockUnit('R', TRUE));
        EXPECT_EQ(1u, script.LockCount('S', 3));
        EXPECT_EQ(1u, script.LockCount('T', 3));
        EXPECT_EQ(S_OK, writer->UnlockUnit('R', FALSE));
        for (char letter : {'R', 'S', 'T'}) {
            EXPECT_EQ(0u, script.LockCount(letter, 1)) << letter;
        }
    }
    SetSetting("LockSameHost", 0);
}

TEST_F(ChainTest, TheTraceLogHoldsOneRecordPerEngineCallWhileDebugIsOn)
{
    // The log lies in the folder of the servers. It is deleted before the run, so the counts below
    // cover this run alone.
    const std::wstring logPath = ChainFolder() + L"PrimoWriterXk.log";
    ::DeleteFileW(logPath.c_str());
    SetSetting("Debug", 1);
    {
        Com<ICDWriterXk> facade;
        Create(CLSID_CDWriterXk, IID_ICDWriterXk, facade);
        DWORD id = UnitOf(facade.p, 'R');
        BOOL exists = FALSE;
        EXPECT_EQ(S_OK, facade->IsDiscExist(id, &exists));
    }
    // The facade has gone with its block, so its calls are complete in the log before the file is
    // read.
    SetSetting("Debug", 0);
    std::string log = ts::ReadFileOr(logPath);
    EXPECT_NE(std::string::npos,
              log.find("] PrimoSDK_Init (Enter) || Return=1028 (PRIMOSDK_CDDVDVERSION), *pdwRelease=1.1.512 || "
                       "PrimoSDK_Init (Exit) ["))
        << log.substr(0, 2000);
    EXPECT_NE(std::string::npos, log.find("PrimoSDK_UnitInfo (Enter) || dwHandle=0x")) << log.substr(0, 2000);
    size_t enters = 0, exits = 0, blankLines = 0;
    // Each search starts one character after the last match, and npos ends the loop.
    for (size_t at = log.find("(Enter)"); at != std::string::npos; at = log.find("(Enter)", at + 1)) {
        ++enters;
    }
    for (size_t at = log.find("(Exit)"); at != std::string::npos; at = log.find("(Exit)", at + 1)) {
        ++exits;
    }
    // A record closes with "]" and its line break, and a second line break makes the blank line.
    for (size_t at = log.find("]\r\n\r\n"); at != std::string::npos; at = log.find("]\r\n\r\n", at + 1)) {
        ++blankLines;
    }
    // Without a lower limit, an empty log with 0 enters and 0 exits would pass the comparisons
    // below.
    EXPECT_GT(enters, 5u);
    EXPECT_EQ(enters, exits);
    EXPECT_EQ(enters, blankLines) << "each record ends in a blank line";

    ::DeleteFileW(logPath.c_str());
    {
        // Almost the same use as before, now with the setting at 0 and the old log gone, so a file
        // found here would be new.
        Com<ICDWriterXk> facade;
        Create(CLSID_CDWriterXk, IID_ICDWriterXk, facade);
        UnitOf(facade.p, 'R');
    }
    EXPECT_FALSE(ts::Exists(logPath)) << "no log with Debug 0";
}

TEST_F(ChainTest, TheLetterInterfaceDescribesDrivesAndTheirMedia)
{
    struct Row {
        const char* description;
        const wchar_t* vendor;
        const wchar_t* product;
        const wchar_t* firmware;
    };
    // The first blank ends the vendor, the last four characters are the firmware, and the product
    // is what lies between, with its trailing blank kept: "CDRW-PLAIN 2.10" gives "CDRW-PLAIN ".
    // In the third row the ":" and "/" of the vendor are replaced and "DRIVE1.0A" splits into
    // "DRIVE" and "1.0A".
    const Row rows[] = {
        {"NORVSIM CDRW-PLAIN 2.10", L"NORVSIM", L"CDRW-PLAIN ", L"2.10"},
        {"AB", L"AB", L"AB", L""},                              // short: nothing cut, no blank: both the whole text
        {"ACME:X/Y DRIVE1.0A", L"ACME_X_Y", L"DRIVE", L"1.0A"}, // file-name signs become "_"
    };
    for (const Row& row : rows) {
        // Adding S again replaces its description and adds no drive, so the list below still has
        // two. The writer is new in each row, so it cannot answer from the description before.
        script.AddDrive('S', row.description, primosdk::kCdRw, 1, primosdk::kCapBurnProof);
        Com<IPrimoCdrDataWriterXk> writer;
        Create(CLSID_PrimoCdrDataWriterXk, IID_IPrimoCdrDataWriterXk, writer);
        ULONG count = 0;
        // The list is allocated by the server and passes to the caller, who frees it with
        // CoTaskMemFree. The three BSTRs of GetDriveInfo pass over in the same way.
        BYTE* letters = nullptr;
        ASSERT_EQ(S_OK, writer->GetDriveList(&count, &letters));
        ASSERT_EQ(2u, count);
        EXPECT_EQ('R', letters[0]);
        EXPECT_EQ('S', letters[1]);
        ::CoTaskMemFree(letters);
        ECdrDriveType type = e_lCdrDrive_Unknown;
        BSTR vendor = nullptr, product = nullptr, firmware = nullptr;
        LONG mediums = 0, capabilities = 0;
        ASSERT_EQ(S_OK, writer->GetDriveInfo('S', &type, &vendor, &product, &firmware, &mediums, &capabilities));
        EXPECT_EQ(e_lCdrDrive_CDRW, type);
        EXPECT_STREQ(row.vendor, vendor) << row.description;
        EXPECT_STREQ(row.product, product) << row.description;
        EXPECT_STREQ(row.firmware, firmware) << row.description;
        EXPECT_EQ(LONG(e_lCdrMedium_CDROM | e_lCdrMedium_CDR | e_lCdrMedium_CDRW), mediums);
        EXPECT_EQ(1 | 8 | 16, capabilities) << "BURN-Proof, and the tray stays shut after test and write";
        ::SysFreeString(vendor);
        ::SysFreeString(product);
        ::SysFreeString(firmware);
    }
    Com<IPrimoCdrDataWriterXk> writer;
    Create(CLSID_PrimoCdrDataWriterXk, IID_IPrimoCdrDataWriterXk, writer);
    writer->UpdateUnitInfos(0, FALSE, FALSE);
    // The presets differ from the expected values, such as 9 sessions against 0, so a field that
    // is not written fails its check.
    ECdrMediumFormat format = e_lCdrMediumFormat_Other;
    ECdrMediumType physical = e_lCdrMedium_Unknown;
    BOOL writable = FALSE, formatable = TRUE;
    ULONG sessions = 9, used = 9, free = 0;
    ASSERT_EQ(S_OK, writer->GetMediumInfo('R', &format, &physical, &writable, &formatable, &sessions, &used, &free));
    EXPECT_EQ(e_lCdrMediumFormat_BlankDisc, format);
    // The drive can write CD-RW, but the answer describes the disc in it: a blank CD-R, which is
    // writable but cannot be formatted.
    EXPECT_EQ(e_lCdrMedium_CDR, physical);
    EXPECT_TRUE(writable);
    EXPECT_FALSE(formatable);
    EXPECT_EQ(0u, sessions);
    EXPECT_EQ(0u, used);
    // Free space is in bytes here: 359847 sectors of 2048 make 736966656, which fits a ULONG.
    EXPECT_EQ(359847u * 2048u, free);
    LONG low = 0, high = 0;
    ASSERT_EQ(S_OK, writer->GetMediumSpeedX100('R', &low, &high));
    // Speeds are given times 100, so these are 4x and 16x.
    EXPECT_EQ(400, low);
    EXPECT_EQ(1600, high);
}
