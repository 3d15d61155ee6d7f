// The WMA plug-in as the installation has it and as the stand-in framework finds it: registered with its
// ProgIDs, AppID and type library, loaded from beside KavCs.dll and routed to for ".wma" and ".asf" files.
#include "tests/support/AsfFixture.h"
#include "tests/support/TestSupport.h"
#include "WmaTestSupport.h"
#include "tests/support/wmpfake/WmpFake.h"

#include "standins/kavcs/KavCsStandin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ts::ScopedEnv;
using wmatest::Descriptor;

// Gives the GUID in braces, the form in which the registry holds it as key name and as value. That
// is 38 characters and the terminator, which fit the 40 of the buffer.
std::wstring GuidText(const GUID& guid)
{
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

// The default (or named) value of a key of HKCR; "<missing>" when there is none.
std::wstring ClassesValue(const std::wstring& key, const wchar_t* name = nullptr)
{
    wchar_t value[512] = {};
    // RegGetValueW takes the size in bytes, not characters. It also fails for a value that is not
    // REG_SZ or does not fit, so these read as "<missing>" too.
    DWORD bytes = sizeof(value);
    if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    return value;
}

// Nothing is registered here: the test reads what HKCR already holds, so the staged plug-in must
// have been registered before the program runs.
TEST(WmaFileRegistration, StagedPluginIsRegisteredWithItsNamesAppIdAndTypeLibrary)
{
    fw::ScopedCoInit com;
    const std::wstring classKey = L"CLSID\\" + GuidText(wmafile::kClsidWmaFileClass);
    const std::wstring converterKey = L"CLSID\\" + GuidText(wmafile::kClsidWmaFileConverter);
    const std::wstring appId = GuidText(wmafile::kAppIdWmaFile);
    const std::wstring staged = ts::StagedPath(wmafile::kFileName);
    // A null `name` stands for the key's default value, as RegGetValueW takes it.
    struct Case {
        std::wstring key;
        const wchar_t* name;
        std::wstring expected;
    };
    const Case cases[] = {
        {classKey + L"\\InprocServer32", nullptr, staged},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Both"},
        {classKey + L"\\ProgID", nullptr, wmafile::kClassProgId},
        {classKey + L"\\VersionIndependentProgID", nullptr, wmafile::kClassProgIdIndependent},
        {classKey, L"AppID", appId},
        {classKey + L"\\TypeLib", nullptr, GuidText(wmafile::kLibidWmaFile)},
        {converterKey + L"\\InprocServer32", L"ThreadingModel", L"Both"},
        {converterKey + L"\\ProgID", nullptr, wmafile::kConverterProgId},
        {converterKey + L"\\VersionIndependentProgID", nullptr, wmafile::kConverterProgIdIndependent},
        {std::wstring(wmafile::kClassProgId) + L"\\CLSID", nullptr, GuidText(wmafile::kClsidWmaFileClass)},
        {std::wstring(wmafile::kClassProgIdIndependent) + L"\\CurVer", nullptr, wmafile::kClassProgId},
        {std::wstring(wmafile::kConverterProgIdIndependent) + L"\\CLSID", nullptr,
         GuidText(wmafile::kClsidWmaFileConverter)},
        {std::wstring(wmafile::kConverterProgIdIndependent) + L"\\CurVer", nullptr, wmafile::kConverterProgId},
        {L"AppID\\" + std::wstring(wmafile::kFileName), L"AppID", appId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ts::Utf8(c.key));
        // Compared without regard to case, since file paths and the hex digits of a GUID mean the
        // same in either case.
        EXPECT_EQ(0, _wcsicmp(c.expected.c_str(), ClassesValue(c.key, c.name).c_str()))
            << ts::Utf8(ClassesValue(c.key, c.name));
    }
    // The AppID key needs a default value, but its text is left open.
    EXPECT_NE(L"<missing>", ClassesValue(L"AppID\\" + appId));

    // The registered type library describes the contract's interfaces and the two classes.
    fw::ComPtr<ITypeLib> library;
    // Goes through the registry to the library and loads it, so this fails if the registered path
    // or the version 1.0 is wrong, even when the keys are there.
    ASSERT_EQ(S_OK, ::LoadRegTypeLib(wmafile::kLibidWmaFile, 1, 0, LOCALE_NEUTRAL, library.Put()));
    for (const GUID* id : {&IID_IKavCsClass, &IID_IKavCsConverter, &IID_IKavCsPlayer, &wmafile::kClsidWmaFileClass,
                           &wmafile::kClsidWmaFileConverter}) {
        fw::ComPtr<ITypeInfo> info;
        EXPECT_EQ(S_OK, library->GetTypeInfoOfGuid(*id, info.Put())) << ts::Utf8(GuidText(*id));
    }
}

// Creates both classes through COM's own lookup in the registry, where the routing tests below
// leave finding the plug-in to the framework. The class's CLSID is looked up from its
// version-independent ProgID first; the converter is created from its CLSID.
TEST(WmaFileRegistration, ClassesCreateThroughTheirProgIds)
{
    fw::ScopedCoInit com;
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(S_OK, ::CLSIDFromProgID(wmafile::kClassProgIdIndependent, &clsid));
    EXPECT_TRUE(::IsEqualCLSID(clsid, wmafile::kClsidWmaFileClass));
    fw::ComPtr<IKavCsClass> object;
    EXPECT_EQ(S_OK, ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKavCsClass, object.PutVoid()));
    fw::ComPtr<IKavCsPlayer> player;
    EXPECT_EQ(S_OK, ::CoCreateInstance(wmafile::kClsidWmaFileConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IKavCsPlayer,
                                       player.PutVoid()));
}

// Takes the registration away and puts it back, in that order, because the other tests of this
// program read it. The checks on the removed keys are EXPECTs, not ASSERTs, so that a key left
// behind does not end the test before DllRegisterServer has run.
TEST(WmaFileRegistration, UnregisterRemovesEveryKeyAndRegisterPutsThemBack)
{
    fw::ScopedCoInit com;
    // The module must stay loaded as long as the two function pointers are called; the owner frees
    // it when the test ends.
    fw::UniqueModule staged(::LoadLibraryW(ts::StagedPath(wmafile::kFileName).c_str()));
    ASSERT_TRUE(staged);
    using ServerFn = HRESULT(STDAPICALLTYPE*)();
    // The step through void* keeps compilers from warning about a cast between unlike function
    // types.
    auto unregister =
        reinterpret_cast<ServerFn>(reinterpret_cast<void*>(::GetProcAddress(staged.get(), "DllUnregisterServer")));
    auto reg = reinterpret_cast<ServerFn>(reinterpret_cast<void*>(::GetProcAddress(staged.get(), "DllRegisterServer")));
    ASSERT_TRUE(unregister && reg);
    const std::wstring keys[] = {
        L"CLSID\\" + GuidText(wmafile::kClsidWmaFileClass),
        L"CLSID\\" + GuidText(wmafile::kClsidWmaFileConverter),
        wmafile::kClassProgId,
        wmafile::kClassProgIdIndependent,
        wmafile::kConverterProgId,
        wmafile::kConverterProgIdIndependent,
        L"AppID\\" + GuidText(wmafile::kAppIdWmaFile),
        L"AppID\\" + std::wstring(wmafile::kFileName),
        L"TypeLib\\" + GuidText(wmafile::kLibidWmaFile) + L"\\1.0",
    };
    // A key that cannot be opened for reading counts as absent, whatever the reason. The handle
    // closes itself at the end of the call.
    auto present = [](const std::wstring& key) {
        fw::UniqueHkey opened;
        return ::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
    };
    ASSERT_EQ(S_OK, unregister());
    for (const std::wstring& key : keys) {
        EXPECT_FALSE(present(key)) << ts::Utf8(key) << " left behind";
    }
    ASSERT_EQ(S_OK, reg());
    for (const std::wstring& key : keys) {
        EXPECT_TRUE(present(key)) << ts::Utf8(key) << " not registered again";
    }
}

// Sets up a framework manager whose log, like the fake control's, goes to a folder of the test's
// own. The order of the members matters: the folder comes before the two variables that name files
// in it, and the manager comes last, so it is released while the variables, the folder and COM are
// still there.
class WmaFileRoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, L"KavCs.dll", CLSID_KavCsManager, nullptr,
                                                       CLSCTX_INPROC_SERVER, IID_IKavCsManager, m_manager.PutVoid()));
        // The manager is opened here for all tests of the fixture, and by then the framework has
        // logged the plug-ins it found, which the first test relies on.
        ASSERT_EQ(S_OK, m_manager->OpenManager(0, 4, 0, 0));
    }

    // Reads the file anew on each call, so callers can compare its length before and after a step.
    std::vector<std::wstring> FrameworkLog() const { return ts::ReadLogLines(m_dir / L"kavcs.log"); }
    // The whole line must match, with its tabs and every field, not just a part of it.
    bool Logged(const std::vector<std::wstring>& lines, const std::wstring& line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    ScopedEnv m_log{kavcs_standin::kLogVariable, m_dir / L"kavcs.log"};
    ScopedEnv m_controlLog{wmpfake::kLogVariable, m_dir / L"wmp.log"};
    fw::ComPtr<IKavCsManager> m_manager;
};

// Does nothing beyond SetUp, since finding the plug-in is part of opening the manager. The 1 and 2
// at the end of the line are the same numbers that the plug-in's class information gives as
// category and kind.
TEST_F(WmaFileRoutingTest, ThePluginBesideTheFrameworkIsFound)
{
    EXPECT_TRUE(Logged(FrameworkLog(), L"plugin\t" + std::wstring(wmafile::kFileName) + L"\t" +
                                           GuidText(wmafile::kClsidWmaFileClass) + L"\t1\t2"));
}

TEST_F(WmaFileRoutingTest, WmaAndAsfFilesGoToThePluginOthersToTheFramework)
{
    const std::wstring plugin = GuidText(wmafile::kClsidWmaFileClass);
    const std::wstring builtIn = GuidText(kavcs_standin::kClsidFileClass);
    struct Case {
        const wchar_t* file;
        std::wstring converterBy;
    };
    // "b.ASF" shows that the extension's case does not matter, and "e.wmv" that a related
    // extension is still left to the framework's own class.
    const Case cases[] = {
        {L"a.wma", plugin}, {L"b.ASF", plugin}, {L"c.wav", builtIn}, {L"d.mp3", builtIn}, {L"e.wmv", builtIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ts::Utf8(c.file));
        const std::wstring path = m_dir / c.file;
        // One letter is no sound container, so the route cannot depend on what the file holds; the
        // plug-in checks that when the converter is opened.
        ASSERT_TRUE(ts::WriteFileBytes(path, "x"));
        fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, path);
        fw::ComPtr<IKavCsMedia> destination = Descriptor(kavcs::kKindSoundDevice);
        // Lines up to the mark are dropped below, so a route logged in an earlier round cannot
        // satisfy this one. With 5 lines before the call, the search begins at the sixth.
        size_t mark = FrameworkLog().size();
        fw::ComPtr<IKavCsConverter> converter;
        ASSERT_EQ(S_OK, m_manager->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, destination.Get(),
                                                &IID_IKavCsConverter, converter.PutVoid()));
        std::vector<std::wstring> lines = FrameworkLog();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(mark));
        // A request for a converter is logged as route 9, with the CLSID of the class that got it;
        // the request for an object further down is logged as route 8.
        EXPECT_TRUE(Logged(lines, L"route\t9\t" + c.converterBy));
    }
}

// Follows one file the whole way: the manager routes the request, the plug-in's converter opens,
// and Play reaches the fake control with the file's path. OpenConverter must come before Play,
// which fails without an open control.
TEST_F(WmaFileRoutingTest, TheRoutedConverterPlaysThroughTheControl)
{
    const std::wstring path = m_dir / L"song.wma";
    // A whole ASF file is needed here, unlike in the routing test, because OpenConverter refuses a
    // file whose container does not add up.
    ASSERT_TRUE(ts::WriteFileBytes(path, asffixture::Build(asffixture::Spec())));
    fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, path);
    fw::ComPtr<IKavCsMedia> destination = Descriptor(kavcs::kKindSoundDevice);
    fw::ComPtr<IKavCsPlayer> player;
    ASSERT_EQ(S_OK, m_manager->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, destination.Get(),
                                            &IID_IKavCsPlayer, player.PutVoid()));
    fw::ComPtr<IKavCsConverter> converter;
    // The player and the converter are two interfaces of one object, so opening the one makes the
    // other ready to play.
    ASSERT_EQ(S_OK, player.As(IID_IKavCsConverter, converter));
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    ASSERT_EQ(S_OK, player->Play());
    std::vector<std::wstring> lines = ts::ReadLogLines(m_dir / L"wmp.log");
    EXPECT_TRUE(Logged(lines, L"put_URL\t" + path));
    EXPECT_TRUE(Logged(lines, L"play"));
    EXPECT_EQ(S_OK, converter->CloseConverter());
}

// The extension alone does not decide the route. For the same kind of file whose converter comes
// from the plug-in, the media object comes from the framework's own file class, in keeping with
// the plug-in class, which answers GetObject with KAVCS_E_UNSUPPORTED.
TEST_F(WmaFileRoutingTest, ObjectsForWmaFilesComeFromTheFramework)
{
    const std::wstring path = m_dir / L"song.wma";
    ASSERT_TRUE(ts::WriteFileBytes(path, "x"));
    fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, path);
    size_t mark = FrameworkLog().size();
    fw::ComPtr<IKavCsObject> object;
    ASSERT_EQ(S_OK, m_manager->GetMediaObject(&IID_IKavCsMedia, source.Get(), &IID_IKavCsObject, object.PutVoid()));
    std::vector<std::wstring> lines = FrameworkLog();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(mark));
    EXPECT_TRUE(Logged(lines, L"route\t8\t" + GuidText(kavcs_standin::kClsidFileClass)));
}

} // namespace
