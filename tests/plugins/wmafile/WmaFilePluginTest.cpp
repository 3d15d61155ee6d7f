// The WMA plug-in through its COM interfaces, hosting the fake media player control (registered here, in
// this test's own prefix, under the control's CLSID): the class's answers, the converter's calls into the
// control, the state table, the end event and the control's life.
#include "tests/support/AsfFixture.h"
#include "tests/support/TestSupport.h"
#include "WmaTestSupport.h"
#include "tests/support/wmpfake/WmpFake.h"

#include "plugins/wmafile/WmpIds.h"

#include <olectl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using ts::ScopedEnv;
using wmatest::Descriptor;
using wmatest::EventRecorder;

// Gives the program's folder with its last backslash, so a file name can be appended as it is.
// Without a backslash, npos + 1 wraps to 0 and the result is empty.
std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// The fake takes the control's place in this prefix for every test of the program.
class FakeControlRegistration : public ::testing::Environment {
public:
    // Loads the fake from beside the test program and lets it register itself. The module is not
    // freed here: FakeModule looks it up by name later and needs it still loaded. A failed ASSERT
    // here means the tests have no fake to work with.
    void SetUp() override
    {
        HMODULE fake = ::LoadLibraryW((ProgramFolder() + wmpfake::kFileName).c_str());
        ASSERT_NE(nullptr, fake);
        auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void*>(::GetProcAddress(fake, "DllRegisterServer")));
        ASSERT_NE(nullptr, reg);
        ASSERT_EQ(S_OK, reg());
    }
};
// Runs while the program's globals are initialised, before googletest starts the tests. Googletest
// owns the environment and deletes it; the variable is there only to make the call happen.
const auto* const g_registration = ::testing::AddGlobalTestEnvironment(new FakeControlRegistration);

// Gives a handle without a reference of its own, so callers must not free it.
HMODULE FakeModule()
{
    return ::GetModuleHandleW(wmpfake::kFileName);
}

// Makes the fake control raise a play state change with the state in the variant type asked for,
// and returns the fake's answer. The tests expect S_FALSE when no control is left to fire. The
// event runs inside this call, so a callback has been called by the time it returns.
HRESULT FireState(VARTYPE type, LONG value)
{
    auto fire = reinterpret_cast<wmpfake::FireFn>(
        reinterpret_cast<void*>(::GetProcAddress(FakeModule(), wmpfake::kFireExport)));
    if (!fire) {
        return E_FAIL;
    }
    VARIANT state;
    ::VariantInit(&state);
    state.vt = VT_I4;
    state.lVal = value;
    VARIANT typed;
    ::VariantInit(&typed);
    // The state starts as a VT_I4 and is converted, so one helper covers every type a control
    // might pass. A state the type cannot hold, such as -1 as VT_UI1, fails here and nothing is
    // fired.
    HRESULT hr = ::VariantChangeType(&typed, &state, 0, type);
    if (FAILED(hr)) {
        return hr;
    }
    return fire(DISPID_WMPCOREEVENT_PLAYSTATECHANGE, &typed);
}

// Fetches the sink that the plug-in advised on the fake control. The pointer returned holds a
// reference, so a test can keep the sink alive beyond its converter. It is empty if the export is
// missing or no sink is advised.
fw::ComPtr<IDispatch> AdvisedSink()
{
    fw::ComPtr<IUnknown> sink;
    auto get = reinterpret_cast<wmpfake::GetSinkFn>(
        reinterpret_cast<void*>(::GetProcAddress(FakeModule(), wmpfake::kGetSinkExport)));
    fw::ComPtr<IDispatch> dispatch;
    if (get && get(sink.Put()) == S_OK && sink) {
        sink.As(IID_IDispatch, dispatch);
    }
    return dispatch;
}

// Collects the converter's windows for EnumWindows, with the vector passed in lParam. The process
// is compared too, because another program running the plug-in would have windows of the same
// class.
BOOL CALLBACK CollectOwnWindows(HWND window, LPARAM lParam)
{
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    if (pid == ::GetCurrentProcessId() && std::wstring(name) == L"KavCsWmaFileConverter") {
        reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(window);
    }
    // FALSE would end the enumeration at this window.
    return TRUE;
}

// EnumWindows visits top-level windows, so this finds the converter's own window; the host windows
// inside it are counted by HostWindowsOf.
std::vector<HWND> ConverterWindows()
{
    std::vector<HWND> windows;
    ::EnumWindows(CollectOwnWindows, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// Each search starts after the child found last and ends when none follows. Direct children are
// counted, not windows deeper down.
int HostWindowsOf(HWND parent)
{
    int count = 0;
    for (HWND child = ::FindWindowExW(parent, nullptr, wmafile::kHostWindowClass, nullptr); child;
         child = ::FindWindowExW(parent, child, wmafile::kHostWindowClass, nullptr)) {
        ++count;
    }
    return count;
}

// Drives the plug-in's class and its converter against the fake control and reads the control's
// log to see which calls arrived. Members go in reverse order, so the converter, declared last, is
// released while the recorder it calls, the log variable and COM still exist. A test that keeps a
// player of its own holds a further reference to the same converter.
class WmaPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_class = wmatest::PluginClass();
        ASSERT_TRUE(m_class);
        // A sound ASF file: the fake control decodes nothing, but the plug-in checks the container first.
        ASSERT_TRUE(ts::WriteFileBytes(m_file, asffixture::Build(asffixture::Spec())));
    }

    // Asks the class for a converter from the path to the sound device. On failure the check is
    // recorded and an empty pointer returned, so callers test it before use. The descriptors go
    // when this returns; the converter works on its own copy of the source.
    fw::ComPtr<IKavCsConverter> Converter(const std::wstring& path, const std::wstring& key = L"key-1")
    {
        fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, path, key);
        fw::ComPtr<IKavCsMedia> destination = Descriptor(kavcs::kKindSoundDevice);
        fw::ComPtr<IKavCsConverter> converter;
        EXPECT_EQ(S_OK, m_class->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, destination.Get(),
                                              &IID_IKavCsConverter, converter.PutVoid()));
        return converter;
    }

    // A converter on the test's file, opened on the fake scripted with `script`.
    fw::ComPtr<IKavCsPlayer> OpenedPlayer(const std::wstring& script = {}, const std::wstring& key = L"key-1")
    {
        // The script is set only until this function returns, so it applies to the control made by
        // the OpenConverter below. A test that reopens the converter later gets a control without
        // this script.
        ScopedEnv env(wmpfake::kScriptVariable, script);
        m_converter = Converter(m_file, key);
        fw::ComPtr<IKavCsPlayer> player;
        if (m_converter) {
            // The callback is set before the open, so no event of the new control can be missed.
            EXPECT_EQ(S_OK, m_converter->SetConverterCallback(&IID_IKavCsConverterCallback, &m_events));
            EXPECT_EQ(S_OK, m_converter->OpenConverter(0));
            m_converter.As(IID_IKavCsPlayer, player);
        }
        return player;
    }

    std::vector<std::wstring> Log() const { return ts::ReadLogLines(m_dir / L"wmp.log"); }
    // The log lines written since the mark.
    std::vector<std::wstring> LogSince(size_t mark) const
    {
        std::vector<std::wstring> lines = Log();
        // The mark is held to the log's length, so a mark beyond it gives no lines instead of an
        // iterator past the end. Mark 10 in a log of 12 lines gives the last 2.
        return std::vector<std::wstring>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())),
                                         lines.end());
    }
    // Searches the log of the whole test. Where a line may already be there from an earlier step,
    // LogSince is the one to use.
    bool Logged(const std::wstring& line) const
    {
        for (const std::wstring& l : Log()) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }

    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    ScopedEnv m_log{wmpfake::kLogVariable, m_dir / L"wmp.log"};
    std::wstring m_file = m_dir / L"song.wma";
    fw::ComPtr<IKavCsClass> m_class;
    EventRecorder m_events;
    fw::ComPtr<IKavCsConverter> m_converter;
};

TEST_F(WmaPluginTest, ClassInfoNamesTheClassAsAFileClass)
{
    // The handle lookup works because SetUp has already loaded the plug-in. GetProcAddress
    // compares names exactly, so a decorated export would not be found.
    auto getInfo = reinterpret_cast<KavCsGetClassInfoFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(wmafile::kFileName), kavcs::kGetClassInfoExport)));
    ASSERT_NE(nullptr, getInfo) << "KavCsGetClassInfo is not exported undecorated";
    GUID clsid = GUID_NULL;
    ULONG category = 0;
    ULONG kind = 0;
    EXPECT_EQ(S_OK, getInfo(nullptr, &clsid, &category, &kind));
    EXPECT_TRUE(::IsEqualCLSID(clsid, wmafile::kClsidWmaFileClass));
    EXPECT_EQ(1u, category);
    EXPECT_EQ(2u, kind);
    // A missing output is left out, not written through.
    category = kind = 0;
    // Both numbers were set to 0 just before, so the 1 below shows that the category is still
    // written although the call as a whole fails for want of the CLSID's place.
    EXPECT_EQ(E_POINTER, getInfo(nullptr, nullptr, &category, &kind));
    EXPECT_EQ(1u, category);
    // The category and kind may be left out without an error; only the CLSID is required.
    EXPECT_EQ(S_OK, getInfo(nullptr, &clsid, nullptr, nullptr));
}

TEST_F(WmaPluginTest, ClassAnswersItsTwoPropertiesAndNothingElse)
{
    struct Case {
        LONG id;
        HRESULT hr;
        VARTYPE vt;
        LONG value;
    };
    const Case cases[] = {
        {kavcs::kPropCategory, S_OK, VT_I4, 1},
        {kavcs::kPropMediaKind, S_OK, VT_I4, 2},
        {kavcs::kPropOwnerClass, KAVCS_E_UNSUPPORTED, VT_EMPTY, 0},
        {kavcs::kPropTitle, KAVCS_E_UNSUPPORTED, VT_EMPTY, 0},
        {kavcs::kPropPath, KAVCS_E_UNSUPPORTED, VT_EMPTY, 0},
    };
    // The answers are the class's own: 1 and 2 as in its exported information, and
    // KAVCS_E_UNSUPPORTED for the rest.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        VARIANT value;
        std::memset(&value, 0xA5, sizeof(value)); // a caller's garbage: the getter clears it
        EXPECT_EQ(c.hr, m_class->GetProperty(c.id, &value));
        EXPECT_EQ(c.vt, value.vt);
        if (c.vt == VT_I4) {
            EXPECT_EQ(c.value, value.lVal);
        } else {
            const VARIANT zero = {};
            // The whole VARIANT is compared, so the reserved fields and the unused part of the
            // union must be zero as well, not only the type.
            EXPECT_EQ(0, std::memcmp(&zero, &value, sizeof(value)));
        }
    }
    EXPECT_EQ(E_INVALIDARG, m_class->GetProperty(kavcs::kPropCategory, nullptr));
    EXPECT_EQ(S_OK, m_class->OpenClass(0));
    EXPECT_EQ(S_OK, m_class->CloseClass());
}

TEST_F(WmaPluginTest, ClassOffersNoObjectsReadersOrWriters)
{
    fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, m_file);
    // The pointer starts as 1, not null, so that null afterwards proves the method cleared it. A
    // caller that releases whatever it finds there would otherwise follow a stray pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, m_class->GetObject(&IID_IKavCsMedia, source.Get(), &IID_IKavCsObject, &out));
    EXPECT_EQ(nullptr, out);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, m_class->GetReader(&IID_IKavCsMedia, source.Get(), &IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, m_class->GetWriter(&IID_IKavCsMedia, source.Get(), &IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
}

// The class decides by kinds and by the extension after the last dot of the file name, in any
// case. None of these paths is created, so a converter is given without looking for the file;
// OpenConverter does that.
TEST_F(WmaPluginTest, ConverterOnlyForWmaAndAsfFilesToTheSoundDevice)
{
    struct Case {
        const char* name;
        LONG sourceKind; // 0: the source has no 11112
        const wchar_t* path;
        LONG destinationKind;
        HRESULT hr;
    };
    // The two kinds are treated differently: a source without one is accepted, while a destination
    // without one is refused.
    const Case cases[] = {
        {"upper-case .WMA to the sound device", 2, L"C:\\Music\\a.WMA", 3, S_OK},
        {".asf", 2, L"C:\\Music\\b.asf", 3, S_OK},
        {"a source without a kind", 0, L"C:\\Music\\a.wma", 3, S_OK},
        {".mp3", 2, L"C:\\Music\\a.mp3", 3, E_FAIL},
        {"a file destination (a rip)", 2, L"C:\\Music\\a.wma", 2, E_FAIL},
        {"a destination without a kind", 2, L"C:\\Music\\a.wma", 0, E_FAIL},
        {"a CD source", 1, L"C:\\Music\\a.wma", 3, E_FAIL},
        {"no path", 2, L"", 3, E_FAIL},
        {"a path without a dot", 2, L"C:\\Music\\wma", 3, E_FAIL},
        {"the dot in a folder name", 2, L"C:\\Music.wma\\track", 3, E_FAIL},
        {"a longer extension", 2, L"C:\\Music\\a.wmav", 3, E_FAIL},
        {"a second extension", 2, L"C:\\Music\\a.wma.mp3", 3, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fw::ComPtr<IKavCsMedia> source = Descriptor(c.sourceKind, c.path);
        fw::ComPtr<IKavCsMedia> destination = Descriptor(c.destinationKind);
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.hr, m_class->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, destination.Get(),
                                              &IID_IKavCsPlayer, &out));
        // Success and a pointer must go together: a failed call may leave nothing behind, and a
        // successful one must give an object.
        EXPECT_EQ(c.hr == S_OK, out != nullptr);
        if (out) {
            // The raw pointer carries a reference that nothing else would give back.
            static_cast<IKavCsPlayer*>(out)->Release();
        }
    }
}

TEST_F(WmaPluginTest, ConverterRefusesWhatItCannotUse)
{
    fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, m_file);
    fw::ComPtr<IKavCsMedia> destination = Descriptor(kavcs::kKindSoundDevice);
    void* out = reinterpret_cast<void*>(1);
    // A missing source or destination is E_POINTER, while a missing place for the result is
    // E_INVALIDARG.
    EXPECT_EQ(E_POINTER, m_class->GetConverter(&IID_IKavCsMedia, nullptr, &IID_IKavCsMedia, destination.Get(),
                                               &IID_IKavCsConverter, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, m_class->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, nullptr,
                                               &IID_IKavCsConverter, &out));
    EXPECT_EQ(E_INVALIDARG, m_class->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, destination.Get(),
                                                  &IID_IKavCsConverter, nullptr));
    // A path that is not a string.
    VARIANT number;
    ::VariantInit(&number);
    // The number must not be turned into the text "5" and taken as a path.
    number.vt = VT_I4;
    number.lVal = 5;
    fw::ComPtr<IKavCsMedia> numbered = Descriptor(kavcs::kKindFile);
    ASSERT_EQ(S_OK, numbered->PutProperty(kavcs::kPropPath, number));
    EXPECT_EQ(E_FAIL, m_class->GetConverter(&IID_IKavCsMedia, numbered.Get(), &IID_IKavCsMedia, destination.Get(),
                                            &IID_IKavCsConverter, &out));
    // An interface the converter does not have.
    out = reinterpret_cast<void*>(1);
    // Here the source and destination are fine and only the interface is wrong, so this tests the
    // last step of the call: the pointer must be null again.
    EXPECT_EQ(E_NOINTERFACE, m_class->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, destination.Get(),
                                                   &IID_IKavCsTrackControl, &out));
    EXPECT_EQ(nullptr, out);
}

// The three are IKavCsConverter itself, the player and the audio control. The graph interface must
// be refused, so that a caller does not count on it.
TEST_F(WmaPluginTest, ConverterAnswersItsThreeInterfaces)
{
    fw::ComPtr<IKavCsConverter> converter = Converter(m_file);
    ASSERT_TRUE(converter);
    fw::ComPtr<IKavCsPlayer> player;
    fw::ComPtr<IKavCsAudioControl> audio;
    fw::ComPtr<IKavCsPlayerGraph> graph;
    EXPECT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
    EXPECT_EQ(S_OK, converter.As(IID_IKavCsAudioControl, audio));
    EXPECT_EQ(E_NOINTERFACE, converter.As(IID_IKavCsPlayerGraph, graph));
}

// A null manager, source or destination is an error, but a null callback is valid: it takes the
// callback away, which a later test uses to stop the events. An object without the interface
// wanted gives E_NOINTERFACE.
TEST_F(WmaPluginTest, ConverterSettersRefuseWhatTheyCannotUse)
{
    fw::ComPtr<IKavCsConverter> converter = Converter(m_file);
    ASSERT_TRUE(converter);
    fw::ComPtr<IKavCsMedia> notAManager = Descriptor(kavcs::kKindFile);
    EXPECT_EQ(E_FAIL, converter->SetConverterCsManager(&IID_IKavCsManager, nullptr));
    EXPECT_EQ(E_NOINTERFACE, converter->SetConverterCsManager(&IID_IKavCsManager, notAManager.Get()));
    EXPECT_EQ(E_POINTER, converter->SetConverterSource(&IID_IKavCsMedia, nullptr));
    EXPECT_EQ(E_POINTER, converter->SetConverterDestination(&IID_IKavCsMedia, nullptr));
    EXPECT_EQ(E_NOINTERFACE, converter->SetConverterCallback(&IID_IKavCsConverterCallback, notAManager.Get()));
    EXPECT_EQ(S_OK, converter->SetConverterCallback(&IID_IKavCsConverterCallback, nullptr));
}

// The converter is handed out for a missing file, and the failure comes at OpenConverter. It must
// come before a control is made, and Play must fail afterwards as if the converter had not been
// opened.
TEST_F(WmaPluginTest, OpenNeedsTheFileToExist)
{
    fw::ComPtr<IKavCsConverter> converter = Converter(m_dir / L"missing.wma");
    ASSERT_TRUE(converter);
    EXPECT_EQ(KAVCS_E_FILE_MISSING, converter->OpenConverter(0));
    EXPECT_FALSE(Logged(L"create")) << "no control for a missing file";
    fw::ComPtr<IKavCsPlayer> player;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
    EXPECT_EQ(E_FAIL, player->Play());
}

// Each file is refused in OpenConverter, before a control exists: no "create" may be in the log at
// the end. A file that is there but is no container gives KAVCS_E_READ_REFUSED; what is not a file
// gives KAVCS_E_FILE_MISSING.
TEST_F(WmaPluginTest, FilesTheControlCannotOpenAreRefusedBeforeItSeesThem)
{
    const std::string asf = asffixture::Build(asffixture::Spec());
    ASSERT_TRUE(::CreateDirectoryW((m_dir / L"folder.wma").c_str(), nullptr));
    struct Case {
        const wchar_t* name;
        const char* bytes; // null: no file written
        // CON and NUL are device names to Windows even with an extension, and folder.wma is a
        // folder, so all three count as missing though something may answer to the name.
        HRESULT expected;
    } cases[] = {
        {L"empty.wma", "", KAVCS_E_READ_REFUSED},
        {L"random.wma", "\x93\x11\xFE\x7F random bytes of no container", KAVCS_E_READ_REFUSED},
        {L"CON.wma", nullptr, KAVCS_E_FILE_MISSING},
        {L"nul.asf", nullptr, KAVCS_E_FILE_MISSING},
        {L"folder.wma", nullptr, KAVCS_E_FILE_MISSING},
    };
    for (const Case& c : cases) {
        const std::wstring path = m_dir / c.name;
        if (c.bytes) {
            ASSERT_TRUE(ts::WriteFileBytes(path, c.bytes));
        }
        fw::ComPtr<IKavCsConverter> converter = Converter(path);
        ASSERT_TRUE(converter);
        EXPECT_EQ(c.expected, converter->OpenConverter(0)) << ts::Utf8(c.name);
    }
    // The header's GUID followed by junk.
    const std::wstring junk = m_dir / L"junk.wma";
    // The first 16 bytes are a true ASF header GUID, so the check must read past the signature to
    // refuse this file.
    ASSERT_TRUE(ts::WriteFileBytes(junk, asf.substr(0, 16) + std::string(64, '\x5A')));
    fw::ComPtr<IKavCsConverter> converter = Converter(junk);
    ASSERT_TRUE(converter);
    EXPECT_EQ(KAVCS_E_READ_REFUSED, converter->OpenConverter(0));
    EXPECT_FALSE(Logged(L"create")) << "no control for a refused file";
}

// A source swapped after the open is checked as the open checks it: a file the control cannot open never
// reaches it, and the control that was open for the earlier file goes.
TEST_F(WmaPluginTest, ASourceSwappedAfterTheOpenIsCheckedToo)
{
    fw::ComPtr<IKavCsConverter> converter = Converter(m_file);
    ASSERT_TRUE(converter);
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    const std::wstring junk = m_dir / L"junk.wma";
    ASSERT_TRUE(ts::WriteFileBytes(junk, asffixture::Build(asffixture::Spec()).substr(0, 16) + std::string(64, 'Z')));
    // With a control open, the setter itself checks the file and returns the refusal; it does not
    // wait for the next OpenConverter.
    EXPECT_EQ(KAVCS_E_READ_REFUSED,
              converter->SetConverterSource(&IID_IKavCsMedia, Descriptor(kavcs::kKindFile, junk).Get()));
    fw::ComPtr<IKavCsPlayer> player;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
    // The old control is no longer usable, so Play fails and does not play the earlier file on.
    EXPECT_EQ(E_FAIL, player->Play());
    EXPECT_FALSE(Logged(L"put_URL\t" + junk));
    // The control's end may hang on window messages, so the test pumps them, for 10 seconds at
    // most.
    EXPECT_TRUE(ts::PumpUntil([&] { return Logged(L"destroy"); }, 10000)) << "the earlier file's control stayed";
    // A sound file given afterwards opens as ever.
    EXPECT_EQ(S_OK, converter->SetConverterSource(&IID_IKavCsMedia, Descriptor(kavcs::kKindFile, m_file).Get()));
    EXPECT_EQ(S_OK, converter->OpenConverter(0));
}

// Changes the path in the caller's descriptor after the converter was made. If the converter
// shared the descriptor, it would look for missing.wma and the open would fail with
// KAVCS_E_FILE_MISSING.
TEST_F(WmaPluginTest, ConverterPlaysItsOwnCopyOfTheSource)
{
    fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, m_file);
    fw::ComPtr<IKavCsMedia> destination = Descriptor(kavcs::kKindSoundDevice);
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, m_class->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, destination.Get(),
                                          &IID_IKavCsConverter, converter.PutVoid()));
    fw::ScopedBstr elsewhere((m_dir / L"missing.wma").c_str());
    VARIANT path;
    ::VariantInit(&path);
    path.vt = VT_BSTR;
    // The variant borrows the string, which `elsewhere` owns and frees. It must not be cleared
    // here, or the string would be freed twice.
    path.bstrVal = elsewhere.Get();
    ASSERT_EQ(S_OK, source->PutProperty(kavcs::kPropPath, path));
    EXPECT_EQ(S_OK, converter->OpenConverter(0));
}

// The setter takes a source without a path, and that must wipe the earlier path. Were the old one
// kept, the open would succeed and the wrong file would play.
TEST_F(WmaPluginTest, ANewSourceWithoutAPathDoesNotPlayTheOldFile)
{
    fw::ComPtr<IKavCsConverter> converter = Converter(m_file);
    ASSERT_TRUE(converter);
    fw::ComPtr<IKavCsMedia> pathless = Descriptor(kavcs::kKindFile);
    ASSERT_EQ(S_OK, converter->SetConverterSource(&IID_IKavCsMedia, pathless.Get()));
    EXPECT_EQ(KAVCS_E_FILE_MISSING, converter->OpenConverter(0));
}

TEST_F(WmaPluginTest, EveryPlayerMethodNeedsAnOpenControl)
{
    fw::ComPtr<IKavCsConverter> converter = Converter(m_file);
    ASSERT_TRUE(converter);
    fw::ComPtr<IKavCsPlayer> p;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, p));
    ULONG caps = 0;
    double rate = 0;
    LONG a = 0;
    LONG b = 0;
    LONGLONG t = 0;
    // Calls every method afresh each time it runs, so the same list serves before the open and
    // after the close.
    auto all = [&]() {
        return std::vector<std::pair<const char*, HRESULT>>{
            {"GetPlayCaps", p->GetPlayCaps(&caps)},
            {"Play", p->Play()},
            {"Stop", p->Stop()},
            {"Pause", p->Pause(1)},
            {"SetRate", p->SetRate(2.0)},
            {"GetRate", p->GetRate(&rate)},
            {"FastForward", p->FastForward()},
            {"Rewind", p->Rewind()},
            {"StopScan", p->StopScan()},
            {"SetScanRate", p->SetScanRate(1, 1)},
            {"GetScanRate", p->GetScanRate(&a, &b)},
            {"GetDuration", p->GetDuration(&t)},
            {"GetPosition", p->GetPosition(&t)},
            {"Seek", p->Seek(1000)},
            {"GetTimeFormatCaps", p->GetTimeFormatCaps(&caps)},
            {"GetTimeFormat", p->GetTimeFormat(&a)},
            {"SetTimeFormat", p->SetTimeFormat(32)},
            {"GetState", p->GetState(&a)},
        };
    };
    // The open control is checked before anything else: SetScanRate gives E_FAIL here, although on
    // an open control it gives KAVCS_E_UNSUPPORTED.
    for (const auto& call : all()) {
        EXPECT_EQ(E_FAIL, call.second) << call.first << " before OpenConverter";
    }
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    ASSERT_EQ(S_OK, converter->CloseConverter());
    for (const auto& call : all()) {
        EXPECT_EQ(E_FAIL, call.second) << call.first << " after CloseConverter";
    }
}

// A control that offers both connection points is advised on the events interface; one with only
// the dispinterface is advised there. The open must succeed in both cases.
TEST_F(WmaPluginTest, OpenAdvisesTheEventsInterfaceAndFallsBackToTheDispinterface)
{
    struct Case {
        const wchar_t* points;
        const wchar_t* advised;
    };
    const Case cases[] = {{L"points=both", L"advise\tevents\t1"}, {L"points=ocx", L"advise\tocx\t1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ts::Utf8(c.points));
        size_t mark = Log().size();
        ASSERT_TRUE(OpenedPlayer(c.points));
        std::vector<std::wstring> lines = LogSince(mark);
        ASSERT_GE(lines.size(), 2u);
        // The order counts: the control is created first and advised next, with nothing logged
        // between.
        EXPECT_EQ(L"create", lines[0]);
        EXPECT_EQ(c.advised, lines[1]);
        // Without this, the next round would release the old converter after taking its mark, and
        // the lines of its shutdown would come before "create".
        m_converter.Reset();
    }
}

// The open fails after the control has been created, so there is something to clean up.
// CloseConverter must work on this half-opened converter, closing the control and letting it go.
TEST_F(WmaPluginTest, AControlWithoutEventsFailsTheOpenAndIsStillReleased)
{
    ScopedEnv env(wmpfake::kScriptVariable, L"points=none");
    fw::ComPtr<IKavCsConverter> converter = Converter(m_file);
    ASSERT_TRUE(converter);
    EXPECT_EQ(CONNECT_E_NOCONNECTION, converter->OpenConverter(0));
    EXPECT_EQ(S_OK, converter->CloseConverter());
    EXPECT_TRUE(Logged(L"close"));
    EXPECT_TRUE(ts::PumpUntil([&] { return Logged(L"destroy"); }, 10000));
}

// Each call is matched with the exact lines the control logs, so a call too many fails as well as
// one missing. Play sets the URL before it plays, while Pause(0) only plays, as setting the URL
// again would start the file over.
TEST_F(WmaPluginTest, PlayerMethodsCallTheControl)
{
    fw::ComPtr<IKavCsPlayer> p = OpenedPlayer();
    ASSERT_TRUE(p);
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        std::vector<std::wstring> lines;
    };
    const std::wstring url = L"put_URL\t" + m_file;
    // Seek takes milliseconds and the control seconds, and the rest is cut off, not rounded: 61999
    // becomes 61 and 999 becomes 0.
    const Case cases[] = {
        {"Play sets the URL each time", [&] { return p->Play(); }, {url, L"play"}},
        {"Stop", [&] { return p->Stop(); }, {L"stop"}},
        {"Pause", [&] { return p->Pause(1); }, {L"pause"}},
        {"Pause(0) resumes", [&] { return p->Pause(0); }, {L"play"}},
        {"FastForward", [&] { return p->FastForward(); }, {L"fastForward"}},
        {"Rewind", [&] { return p->Rewind(); }, {L"fastReverse"}},
        {"StopScan sets the rate back", [&] { return p->StopScan(); }, {L"put_rate\t1"}},
        {"SetRate", [&] { return p->SetRate(2.5); }, {L"put_rate\t2.5"}},
        {"Seek drops the milliseconds", [&] { return p->Seek(61999); }, {L"put_currentPosition\t61"}},
        {"Seek below a second", [&] { return p->Seek(999); }, {L"put_currentPosition\t0"}},
        {"Seek to a whole second", [&] { return p->Seek(1000); }, {L"put_currentPosition\t1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marked before each call, since the cases share one open control and one log.
        size_t mark = Log().size();
        EXPECT_EQ(S_OK, c.call());
        EXPECT_EQ(c.lines, LogSince(mark));
    }
}

// The fake refuses every call the player methods rest on, and each method must hand the failure on
// instead of reporting success.
TEST_F(WmaPluginTest, AFailingControlCallIsReturned)
{
    fw::ComPtr<IKavCsPlayer> p = OpenedPlayer(L"refuse=put_URL,stop,pause,play,fastForward,fastReverse,put_rate,"
                                              L"get_rate,put_currentPosition,get_currentPosition,currentItem,"
                                              L"get_playState");
    ASSERT_TRUE(p);
    // Play stops at the URL the control refused.
    EXPECT_EQ(E_FAIL, p->Play());
    // Play is in the refused list too, but the log shows it was not even tried after the refused
    // URL.
    EXPECT_FALSE(Logged(L"play"));
    double rate = 0;
    LONGLONG t = 0;
    LONG state = 0;
    const std::pair<const char*, HRESULT> calls[] = {
        {"Stop", p->Stop()},
        {"Pause", p->Pause(1)},
        {"Resume", p->Pause(0)},
        {"FastForward", p->FastForward()},
        {"Rewind", p->Rewind()},
        {"StopScan", p->StopScan()},
        {"SetRate", p->SetRate(2)},
        {"GetRate", p->GetRate(&rate)},
        {"Seek", p->Seek(5000)},
        {"GetPosition", p->GetPosition(&t)},
        {"GetDuration", p->GetDuration(&t)},
        {"GetState", p->GetState(&state)},
    };
    for (const auto& call : calls) {
        EXPECT_EQ(E_FAIL, call.second) << call.first;
    }
}

TEST_F(WmaPluginTest, GettersConvertTheControlsValues)
{
    // The values have more than three decimals to show that they are cut, not rounded: 12.3456 s
    // gives 12345 ms where rounding would give 12346, and 200.9999 s gives 200999, not 201000.
    fw::ComPtr<IKavCsPlayer> p = OpenedPlayer(L"position=12.3456;duration=200.9999;rate=1.5");
    ASSERT_TRUE(p);
    ULONG caps = 0;
    EXPECT_EQ(S_OK, p->GetPlayCaps(&caps));
    EXPECT_EQ(799u, caps);
    LONGLONG t = 0;
    EXPECT_EQ(S_OK, p->GetPosition(&t));
    EXPECT_EQ(12345, t);
    EXPECT_EQ(S_OK, p->GetDuration(&t));
    EXPECT_EQ(200999, t);
    double rate = 0;
    EXPECT_EQ(S_OK, p->GetRate(&rate));
    EXPECT_EQ(1.5, rate);
    EXPECT_EQ(S_OK, p->GetTimeFormatCaps(&caps));
    // The same 32 is the one format that SetTimeFormat takes: milliseconds.
    EXPECT_EQ(32u, caps);
    LONG format = 0;
    EXPECT_EQ(S_OK, p->GetTimeFormat(&format));
    EXPECT_EQ(32, format);
}

TEST_F(WmaPluginTest, NoCurrentMediaHasNoDuration)
{
    fw::ComPtr<IKavCsPlayer> p = OpenedPlayer(L"noitem");
    ASSERT_TRUE(p);
    // Starts at 7 so that the 0 below shows the method clears the result even when it fails.
    LONGLONG t = 7;
    EXPECT_EQ(E_FAIL, p->GetDuration(&t));
    EXPECT_EQ(0, t);
}

// The format must equal 32. 96 and -1 have that bit set among others and are still refused, so a
// test of the bit alone would not do.
TEST_F(WmaPluginTest, OnlyMillisecondsAreATimeFormatAndScanRatesAreNotOffered)
{
    fw::ComPtr<IKavCsPlayer> p = OpenedPlayer();
    ASSERT_TRUE(p);
    EXPECT_EQ(S_OK, p->SetTimeFormat(32));
    for (LONG format : {0, 64, 96, -1}) {
        EXPECT_EQ(KAVCS_E_UNSUPPORTED, p->SetTimeFormat(format)) << format;
    }
    LONG a = 0;
    LONG b = 0;
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, p->SetScanRate(100, 100));
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, p->GetScanRate(&a, &b));
}

// The control is open here, so the null pointer is the reason for each failure and not a missing
// control, which would give E_FAIL.
TEST_F(WmaPluginTest, NullOutPointersAreInvalidArguments)
{
    fw::ComPtr<IKavCsPlayer> p = OpenedPlayer();
    ASSERT_TRUE(p);
    const std::pair<const char*, HRESULT> calls[] = {
        {"GetPlayCaps", p->GetPlayCaps(nullptr)},
        {"GetRate", p->GetRate(nullptr)},
        {"GetDuration", p->GetDuration(nullptr)},
        {"GetPosition", p->GetPosition(nullptr)},
        {"GetTimeFormatCaps", p->GetTimeFormatCaps(nullptr)},
        {"GetTimeFormat", p->GetTimeFormat(nullptr)},
        {"GetState", p->GetState(nullptr)},
    };
    for (const auto& call : calls) {
        EXPECT_EQ(E_INVALIDARG, call.second) << call.first;
    }
}

// Each row is the control's state and the framework's. The control's 1 and 8, stopped and ended,
// both become 2; the passing states 6, 7, 9, 10 and 11 become 9; and numbers outside the control's
// range, here 12 and -1, become 0.
TEST_F(WmaPluginTest, StateFollowsTheControlsPlayState)
{
    fw::ComPtr<IKavCsPlayer> p = OpenedPlayer();
    ASSERT_TRUE(p);
    const std::pair<LONG, LONG> table[] = {{0, 0}, {1, 2}, {2, 3}, {3, 1},  {4, 4},  {5, 5},  {6, 9},
                                           {7, 9}, {8, 2}, {9, 9}, {10, 9}, {11, 9}, {12, 0}, {-1, 0}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.first);
        ASSERT_EQ(S_OK, FireState(VT_I4, row.first));
        // No row expects -5, so a GetState that leaves the value alone cannot pass.
        LONG state = -5;
        EXPECT_EQ(S_OK, p->GetState(&state));
        EXPECT_EQ(row.second, state);
    }
}

// GetState gives 2 for both a stopped and an ended file, so the callback is what tells them apart:
// state 8 raises one event, and state 1 none. The state may come in any of several integer types
// and through either events interface.
TEST_F(WmaPluginTest, OnlyTheEndOfTheFileReachesTheCallback)
{
    struct Case {
        const char* name;
        const wchar_t* points;
        VARTYPE type;
        LONG state;
        bool event;
    };
    const Case cases[] = {
        {"ended, as Windows passes it", L"points=ocx", VT_I4, 8, true},
        {"ended, as Wine passes it", L"points=ocx", VT_UI4, 8, true},
        {"ended, as a short", L"points=ocx", VT_I2, 8, true},
        {"ended, as a byte", L"points=ocx", VT_UI1, 8, true},
        {"ended, through IWMPEvents", L"points=both", VT_I4, 8, true},
        {"stopped by Stop", L"points=ocx", VT_I4, 1, false},
        {"stopped, through IWMPEvents", L"points=both", VT_I4, 1, false},
        {"playing", L"points=ocx", VT_I4, 3, false},
        {"transitioning", L"points=ocx", VT_UI4, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder serves all rounds, so it is emptied to make the count of 1 below hold for
        // this round.
        m_events.Clear();
        ASSERT_TRUE(OpenedPlayer(c.points));
        size_t mark = Log().size();
        ASSERT_EQ(S_OK, FireState(c.type, c.state));
        // The fake logs the sink's answer once the event has been handled.
        EXPECT_EQ(std::vector<std::wstring>{L"fire\t5101\t0x00000000"}, LogSince(mark));
        if (c.event) {
            ASSERT_EQ(1u, m_events.Count());
            const ts::ConverterEvent e = m_events.Events()[0];
            // The key is the one OpenedPlayer put into the source; it tells the receiver which
            // media ended. The state 2 is what GetState gives for the control's 8.
            EXPECT_EQ(L"key-1", e.key);
            EXPECT_EQ(8, e.event);
            EXPECT_EQ(2, e.state);
            EXPECT_EQ(VT_I4, e.dataType);
            EXPECT_EQ(0, e.data);
        } else {
            EXPECT_TRUE(m_events.Events().empty());
        }
        // Ends this control, so the next round fires at the one made with its own connection
        // points.
        m_converter.Reset();
    }
}

TEST_F(WmaPluginTest, TheEndEventCarriesANullKeyForASourceWithoutOne)
{
    ASSERT_TRUE(OpenedPlayer(L"points=ocx", L""));
    ASSERT_EQ(S_OK, FireState(VT_I4, 8));
    ASSERT_EQ(1u, m_events.Count());
    // The flag is checked, as the recorded text alone could not tell a missing key from an empty
    // one.
    EXPECT_FALSE(m_events.Events()[0].hasKey);
}

// Events can end in two ways. Without a callback the sink still answers the control with S_OK but
// tells nobody; after CloseConverter the sink is unadvised and the control itself goes. The
// callback is set again before the close, so the second silence is due to the close alone.
TEST_F(WmaPluginTest, EventsStopWithTheCallbackOrTheControl)
{
    ASSERT_TRUE(OpenedPlayer(L"points=ocx"));
    ASSERT_EQ(S_OK, m_converter->SetConverterCallback(&IID_IKavCsConverterCallback, nullptr));
    ASSERT_EQ(S_OK, FireState(VT_I4, 8));
    EXPECT_TRUE(Logged(L"fire\t5101\t0x00000000"));
    EXPECT_TRUE(m_events.Events().empty());

    ASSERT_EQ(S_OK, m_converter->SetConverterCallback(&IID_IKavCsConverterCallback, &m_events));
    ASSERT_EQ(S_OK, m_converter->CloseConverter());
    EXPECT_TRUE(Logged(L"unadvise\t1"));
    EXPECT_TRUE(Logged(L"close"));
    EXPECT_TRUE(ts::PumpUntil([&] { return Logged(L"destroy"); }, 10000)) << "the control outlived CloseConverter";
    // S_FALSE is the fake's own answer when it has no control, so this also shows that the control
    // was really destroyed.
    EXPECT_EQ(S_FALSE, FireState(VT_I4, 8)) << "no control is left to fire";
    EXPECT_TRUE(m_events.Events().empty());
}

// A receiver may end playback from within the event that reports its end. The converter is then
// closed, or loses its last reference, while the control is still in the middle of firing, so the
// control must be let go after the event has returned.
TEST_F(WmaPluginTest, ACallbackMayCloseOrReleaseTheConverterInsideTheEvent)
{
    struct Case {
        const char* name;
        bool release;
    };
    for (const Case c : {Case{"closes", false}, Case{"releases", true}}) {
        SCOPED_TRACE(c.name);
        fw::ComPtr<IKavCsPlayer> player = OpenedPlayer(L"points=ocx");
        ASSERT_TRUE(player);
        m_events.SetOnEvent([&] {
            if (c.release) {
                // Both references must go: with either one left, the converter would live on and
                // the case would test nothing.
                player.Reset();
                m_converter.Reset();
            } else {
                m_converter->CloseConverter();
            }
        });
        size_t mark = Log().size();
        ASSERT_EQ(S_OK, FireState(VT_I4, 8));
        // The handler refers to `c` and `player`, which end with this round, so it must not stay
        // set.
        m_events.SetOnEvent(nullptr);
        EXPECT_EQ(1u, m_events.Count());
        // The release is put off until after the event, so messages must be pumped before
        // "destroy" can appear.
        EXPECT_TRUE(ts::PumpUntil(
            [&] {
                std::vector<std::wstring> lines = LogSince(mark);
                return std::find(lines.begin(), lines.end(), L"destroy") != lines.end();
            },
            10000))
            << "the control was not released after the event";
        // The fake marks with "while-firing" what reaches it during an event; no such line may be
        // there.
        for (const std::wstring& line : LogSince(mark)) {
            EXPECT_EQ(std::wstring::npos, line.find(L"while-firing")) << ts::Utf8(line);
        }
        // The player still holds the converter in this case, and its methods must answer as for
        // any closed converter.
        if (!c.release) {
            LONG state = 0;
            EXPECT_EQ(E_FAIL, player->GetState(&state));
        }
        m_events.Clear();
        m_converter.Reset();
    }
    EXPECT_TRUE(ts::PumpUntil([] { return ConverterWindows().empty(); }, 10000));
}

TEST_F(WmaPluginTest, ReopeningReplacesTheControlAndItsHostWindow)
{
    ASSERT_TRUE(OpenedPlayer());
    std::vector<HWND> windows = ConverterWindows();
    // The count is for the whole process, so a converter window left over from an earlier test
    // would show here.
    ASSERT_EQ(1u, windows.size());
    EXPECT_EQ(1, HostWindowsOf(windows[0]));
    size_t mark = Log().size();
    ASSERT_EQ(S_OK, m_converter->OpenConverter(0));
    std::vector<std::wstring> lines = LogSince(mark);
    // The earlier control is unadvised, closed and destroyed before the next is created, so two
    // controls are never alive together. A changed order fails the comparison, as does an extra
    // line.
    const std::vector<std::wstring> expected = {L"unadvise\t1", L"close",  L"ole-close",
                                                L"destroy",     L"create", L"advise\tevents\t1"};
    EXPECT_EQ(expected, lines);
    EXPECT_EQ(1, HostWindowsOf(windows[0])) << "the earlier host window stayed";
}

// The player that OpenedPlayer returned is gone after the first line, so m_converter is the last
// reference. No messages are pumped here: outside an event, the window and the control must be
// gone by the time Reset returns.
TEST_F(WmaPluginTest, ReleasingTheConverterEndsItsWindowAndTheControl)
{
    ASSERT_TRUE(OpenedPlayer());
    EXPECT_EQ(1u, ConverterWindows().size());
    m_converter.Reset();
    EXPECT_TRUE(ConverterWindows().empty());
    EXPECT_TRUE(Logged(L"destroy"));
}

// The interface is there, but every call on it is refused, with or without an open control. This
// differs from the player methods, which give E_FAIL until the converter is opened.
TEST_F(WmaPluginTest, VolumeAndBalanceAreNotTheFrameworks)
{
    fw::ComPtr<IKavCsConverter> converter = Converter(m_file);
    ASSERT_TRUE(converter);
    fw::ComPtr<IKavCsAudioControl> audio;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsAudioControl, audio));
    for (bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "opened" : "not opened");
        if (opened) {
            ASSERT_EQ(S_OK, converter->OpenConverter(0));
        }
        LONG value = 0;
        const HRESULT results[] = {audio->SetVolume(0),       audio->GetVolume(&value), audio->SetBalance(0),
                                   audio->GetBalance(&value), audio->Reserved7(0),      audio->Reserved8(0),
                                   audio->Reserved9(0),       audio->Reserved10(0, 0)};
        for (HRESULT hr : results) {
            EXPECT_EQ(KAVCS_E_UNSUPPORTED, hr);
        }
    }
}

// Calls the sink directly, as a control would, with blocks that no correct event has. Each must be
// refused with its own COM error, and none may reach the callback.
TEST_F(WmaPluginTest, SinkRefusesWhatIsNoEvent)
{
    ASSERT_TRUE(OpenedPlayer(L"points=ocx"));
    fw::ComPtr<IDispatch> sink = AdvisedSink();
    ASSERT_TRUE(sink);
    fw::ComPtr<IUnknown> asEvents;
    EXPECT_EQ(S_OK, sink.As(IID_IWMPEvents, asEvents));
    EXPECT_EQ(S_OK, sink.As(IID__WMPOCXEvents, asEvents));
    ITypeInfo* info = nullptr;
    EXPECT_EQ(E_NOTIMPL, sink->GetTypeInfo(0, 0, &info));
    LPOLESTR name = const_cast<LPOLESTR>(L"PlayStateChange");
    DISPID id = 0;
    EXPECT_EQ(E_NOTIMPL, sink->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));

    VARIANT arg;
    ::VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 8;
    DISPID named = 0;
    // The last two fields are the counts of all arguments and of named ones. The state is 8, which
    // would raise the end event if the named argument were let through.
    DISPPARAMS withName = {&arg, &named, 1, 1};
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT text;
    ::VariantInit(&text);
    fw::ScopedBstr word(L"ended");
    text.vt = VT_BSTR;
    text.bstrVal = word.Get();
    // The sink converts numbers of other types, but a word has no number to give, hence the type
    // mismatch.
    DISPPARAMS notANumber = {&text, nullptr, 1, 0};
    struct Case {
        const char* name;
        DISPID id;
        DISPPARAMS* params;
        HRESULT hr;
    };
    const Case cases[] = {
        {"no parameter block", DISPID_WMPCOREEVENT_PLAYSTATECHANGE, nullptr, E_POINTER},
        {"named arguments", DISPID_WMPCOREEVENT_PLAYSTATECHANGE, &withName, DISP_E_NONAMEDARGS},
        {"a missing argument", DISPID_WMPCOREEVENT_PLAYSTATECHANGE, &none, DISP_E_BADPARAMCOUNT},
        {"a state that is no number", DISPID_WMPCOREEVENT_PLAYSTATECHANGE, &notANumber, DISP_E_TYPEMISMATCH},
        {"an undocumented event", 5003, &none, DISP_E_MEMBERNOTFOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.hr, sink->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, c.params, nullptr, nullptr, nullptr));
    }
    EXPECT_TRUE(m_events.Events().empty());
}

TEST_F(WmaPluginTest, ASinkThatOutlivesItsConverterCallsNothing)
{
    ASSERT_TRUE(OpenedPlayer(L"points=ocx"));
    fw::ComPtr<IDispatch> sink = AdvisedSink(); // held as a control may hold it after Unadvise
    ASSERT_TRUE(sink);
    // The converter must go although the sink is still referenced, so the sink may not keep it
    // alive; the window list confirms that it went.
    m_converter.Reset();
    ASSERT_TRUE(ConverterWindows().empty());
    VARIANT ended;
    ::VariantInit(&ended);
    ended.vt = VT_I4;
    ended.lVal = 8;
    DISPPARAMS params = {&ended, nullptr, 1, 0};
    // The same event would raise the callback with a living converter. Here the sink must notice
    // that its converter is gone, answer S_OK and do nothing.
    EXPECT_EQ(S_OK, sink->Invoke(DISPID_WMPCOREEVENT_PLAYSTATECHANGE, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                 nullptr, nullptr));
    EXPECT_TRUE(m_events.Events().empty());
}

// The sink must accept the control's other events with the number and types of arguments they are
// documented with, so that a control does not get an error for them, while passing none on to the
// callback.
TEST_F(WmaPluginTest, SinkTakesTheDocumentedEventsWithTheirArguments)
{
    ASSERT_TRUE(OpenedPlayer(L"points=ocx"));
    fw::ComPtr<IDispatch> sink = AdvisedSink();
    ASSERT_TRUE(sink);
    // Builds each argument from a double and converts it to the type asked for, so value(VT_BOOL,
    // 1) is VARIANT_TRUE and value(VT_I2, 65) a short of 65.
    auto value = [](VARTYPE vt, double number) {
        VARIANT v;
        ::VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = number;
        VARIANT out;
        ::VariantInit(&out);
        ::VariantChangeType(&out, &v, 0, vt);
        return out;
    };
    fw::ScopedBstr word(L"x");
    VARIANT text;
    ::VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = word.Get();
    VARIANT object;
    ::VariantInit(&object);
    object.vt = VT_DISPATCH;
    // Borrows the sink as some object to pass, without a reference of its own; the variant is not
    // cleared, so none is given back either.
    object.pdispVal = sink.Get();
    struct Case {
        DISPID id;
        std::vector<VARIANT> args; // natural order
    };
    const Case cases[] = {
        {DISPID_WMPCOREEVENT_OPENSTATECHANGE, {value(VT_I4, 13)}},
        {DISPID_WMPCOREEVENT_STATUSCHANGE, {}},
        {DISPID_WMPCOREEVENT_POSITIONCHANGE, {value(VT_R8, 1.5), value(VT_R8, 2.5)}},
        {DISPID_WMPCOREEVENT_WARNING, {value(VT_I4, 1), value(VT_I4, 2), text}},
        {DISPID_WMPCOREEVENT_BUFFERING, {value(VT_BOOL, 1)}},
        {DISPID_WMPCOREEVENT_MEDIACHANGE, {object}},
        {DISPID_WMPCOREEVENT_PLAYLISTCOLLECTIONPLAYLISTSETASDELETED, {text, value(VT_BOOL, 0)}},
        {DISPID_WMPCOREEVENT_MEDIACOLLECTIONATTRIBUTESTRINGCHANGED, {text, text, text}},
        {DISPID_WMPCOREEVENT_OPENPLAYLISTSWITCH, {object}},
        {DISPID_WMPOCXEVENT_CLICK, {value(VT_I2, 1), value(VT_I2, 0), value(VT_I4, 10), value(VT_I4, 20)}},
        {DISPID_WMPOCXEVENT_KEYPRESS, {value(VT_I2, 65)}},
        {DISPID_WMPOCXEVENT_MOUSEUP, {value(VT_I2, 1), value(VT_I2, 0), value(VT_I4, 10), value(VT_I4, 20)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // DISPPARAMS holds the arguments last to first. The position change written as 1.5, 2.5 is
        // therefore passed as 2.5, 1.5.
        std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()),
                             0};
        EXPECT_EQ(S_OK, sink->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
    }
    EXPECT_TRUE(m_events.Events().empty());
}

} // namespace
