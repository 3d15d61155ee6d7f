// The stand-in's manager with two small plug-ins beside it: found through KavCsGetClassInfo, routed to by
// 11121, 11122 and 11112, handed the manager, asked for devices, and sent device changes.
#include "TestPlugin.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/TestSupport.h"

#include "framework/Handles.h"
#include "base/ComponentLoader.h"
#include "contracts/kavcs/KavCs.h"
#include "standins/kavcs/KavCsStandin.h"

#include <gtest/gtest.h>

#include <dbt.h>

#include <string>
#include <vector>

namespace {

// Drives the media manager of KavCs.dll while two test plug-ins serve it, and checks which of them
// the manager picks. The fixture names a log file, then creates and opens a fresh manager for each
// test, so plug-in discovery has already been logged when a test body starts. Tests describe a
// source with a property descriptor, hand it to the manager, and ask the returned object who made
// it and which manager it was given. The device test takes a second path: it sends messages to the
// manager's own window and reads back what the device plug-in reported.
std::wstring GuidText(const GUID& guid)
{
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

using ts::ScopedEnv;

// Window callback that matches on process and class name together, since another process may own a
// window of the same class. The result goes out through lParam.
BOOL CALLBACK FindOwnDeviceWindow(HWND window, LPARAM lParam)
{
    wchar_t name[64] = {};
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    ::GetClassNameW(window, name, 64);
    if (pid == ::GetCurrentProcessId() && std::wstring(name) == kavcs_standin::kDeviceWindowClass) {
        *reinterpret_cast<HWND*>(lParam) = window;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

// Returns null when no window matches. EnumWindows visits top-level windows only, so the manager's
// window has to be one. Its return value is ignored because it is FALSE also when the callback
// stops early on a match.
HWND OwnDeviceWindow()
{
    HWND found = nullptr;
    ::EnumWindows(FindOwnDeviceWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

class KavCsManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, L"KavCs.dll", CLSID_KavCsManager, nullptr,
                                                       CLSCTX_INPROC_SERVER, IID_IKavCsManager, m_manager.PutVoid()));
        // Opening is what the log test depends on: it reads the plug-in lines without a further
        // call to the manager.
        ASSERT_EQ(S_OK, m_manager->OpenManager(0, 4, 0, 0));
    }

    // Builds a descriptor with a kind, a path and at most one more text property; id 0 means that
    // there is none.
    fw::ComPtr<IKavCsMedia> Source(LONG kind, const std::wstring& path, LONG id = 0, const std::wstring& text = {})
    {
        fw::ComPtr<IKavCsMedia> media;
        EXPECT_EQ(S_OK, m_manager->CreateMedia(kavcs::kDescriptorPlain, &IID_IKavCsMedia, media.PutVoid()));
        VARIANT v;
        v.vt = VT_I4;
        v.lVal = kind;
        EXPECT_EQ(S_OK, media->PutProperty(kavcs::kPropMediaKind, v));
        // The string is freed when this function returns, so the descriptor must keep its own copy
        // of it.
        fw::ScopedBstr pathText(path.c_str());
        v.vt = VT_BSTR;
        v.bstrVal = pathText.Get();
        EXPECT_EQ(S_OK, media->PutProperty(kavcs::kPropPath, v));
        if (id != 0) {
            fw::ScopedBstr value(text.c_str());
            v.bstrVal = value.Get();
            EXPECT_EQ(S_OK, media->PutProperty(id, v));
        }
        return media;
    }

    // Who made the object for the source: "device", "file", or "built-in" for the stand-in's own class.
    std::wstring MadeBy(IUnknown* object)
    {
        fw::ComPtr<IKavCsItem> item;
        EXPECT_EQ(S_OK, object->QueryInterface(IID_IKavCsItem, item.PutVoid()));
        fw::ScopedVariant value;
        if (FAILED(item->GetProperty(kavcstest::kPropMadeBy, value.Put()))) {
            return L"built-in";
        }
        return value.Get().bstrVal;
    }

    // Tells whether the object was handed the manager of this fixture. An object that has no such
    // property, or was never given a manager, counts as false.
    bool HoldsThisManager(IUnknown* object)
    {
        fw::ComPtr<IKavCsItem> item;
        fw::ScopedVariant value;
        if (FAILED(object->QueryInterface(IID_IKavCsItem, item.PutVoid())) ||
            FAILED(item->GetProperty(kavcstest::kPropManager, value.Put())) || value.Get().vt != VT_UNKNOWN) {
            return false;
        }
        // COM promises one fixed pointer per object only for IUnknown, so both sides are asked for
        // it before the pointers are compared.
        fw::ComPtr<IUnknown> held;
        fw::ComPtr<IUnknown> mine;
        value.Get().punkVal->QueryInterface(IID_IUnknown, held.PutVoid());
        m_manager->QueryInterface(IID_IUnknown, mine.PutVoid());
        return held.Get() == mine.Get();
    }

    // Members are destroyed in reverse order: the manager goes first, and COM is left last. The
    // log variable needs the folder above it and is set before SetUp creates the manager.
    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    ScopedEnv m_log{kavcs_standin::kLogVariable, m_dir / L"kavcs.log"};
    fw::ComPtr<IKavCsManager> m_manager;
};

TEST_F(KavCsManagerTest, PluginsAreFoundThroughTheirClassInfo)
{
    std::vector<std::wstring> lines = ts::ReadLogLines(m_dir / L"kavcs.log");
    auto has = [&](const std::wstring& line) {
        for (const auto& l : lines) {
            if (l == line) {
                return true;
            }
        }
        return false;
    };
    // The two plug-ins report the same category and different kinds, so only the last column
    // differs between the lines.
    EXPECT_TRUE(has(L"plugin\tTestDevice.KAVCS\t" + GuidText(kavcstest::kClsidTestDevice) + L"\t1\t1"));
    EXPECT_TRUE(has(L"plugin\tTestFile.KAVCS\t" + GuidText(kavcstest::kClsidTestFile) + L"\t1\t2"));
}

// Each case names a source and the maker expected for it. Three cases use the same x.wav, so the
// added property alone moves it from the built-in class to a plug-in.
TEST_F(KavCsManagerTest, SourcesGoToTheClassTheirPropertiesName)
{
    struct Case {
        const char* name;
        LONG kind;
        const wchar_t* file;
        LONG id;
        std::wstring text;
        const wchar_t* madeBy;
    };
    const Case cases[] = {
        {"a file the stand-in does not play", kavcs::kKindFile, L"x.tkv", 0, {}, L"file"},
        {"a file the stand-in plays", kavcs::kKindFile, L"x.wav", 0, {}, L"built-in"},
        {"a played file owned by a plug-in", kavcs::kKindFile, L"x.wav", kavcs::kPropOwnerClass,
         GuidText(kavcstest::kClsidTestFile), L"file"},
        {"a CD", kavcs::kKindCd, L"", 0, {}, L"device"},
        {"a device name", kavcs::kKindFile, L"x.wav", kavcs::kPropDeviceName,
         GuidText(kavcstest::kClsidTestDevice) + L" D", L"device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test never writes these files: objects and converters are made from the descriptor
        // alone, before anything is opened.
        fw::ComPtr<IKavCsMedia> source = Source(c.kind, m_dir / c.file, c.id, c.text);
        fw::ComPtr<IKavCsObject> object;
        ASSERT_EQ(S_OK, m_manager->GetMediaObject(&IID_IKavCsMedia, source.Get(), &IID_IKavCsObject, object.PutVoid()));
        EXPECT_EQ(c.madeBy, MadeBy(object.Get()));
        fw::ComPtr<IKavCsMedia> destination = Source(kavcs::kKindSoundDevice, L"");
        fw::ComPtr<IKavCsConverter> converter;
        ASSERT_EQ(S_OK, m_manager->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, destination.Get(),
                                                &IID_IKavCsConverter, converter.PutVoid()));
        // Only the plug-ins' objects answer the property that returns the manager.
        if (std::wstring(c.madeBy) != L"built-in") {
            EXPECT_TRUE(HoldsThisManager(object.Get()));
            EXPECT_TRUE(HoldsThisManager(converter.Get()));
        }
    }
    // A class that nothing serves is not replaced by another.
    fw::ComPtr<IKavCsMedia> unowned =
        Source(kavcs::kKindFile, L"x.wav", kavcs::kPropOwnerClass, L"{6E1F4C53-0B7A-4D8E-9C61-3A2B5D7E8F91}");
    fw::ComPtr<IKavCsObject> none;
    // Without the owner property the same path would get a built-in object, so this shows that the
    // manager does not fall back.
    EXPECT_EQ(KAVCS_E_UNSUPPORTED,
              m_manager->GetMediaObject(&IID_IKavCsMedia, unowned.Get(), &IID_IKavCsObject, none.PutVoid()));
}

TEST_F(KavCsManagerTest, DeviceListsAndDeviceChangesReachTheDeviceClass)
{
    fw::ComPtr<IKavCsMedia> cds = Source(kavcs::kKindCd, L"");
    fw::ComPtr<IKavCsMediaList> devices;
    ASSERT_EQ(S_OK, m_manager->FindMedia(&IID_IKavCsMedia, cds.Get(), &IID_IKavCsMediaList, devices.PutVoid()));
    LONG count = 0;
    ASSERT_EQ(S_OK, devices->GetItemCount(&count));
    // The device plug-in fills its list with exactly one drive.
    ASSERT_EQ(1, count);
    fw::ScopedVariant title;
    ASSERT_EQ(S_OK, devices->GetItemProperty(0, kavcs::kPropTitle, title.Put()));
    EXPECT_EQ(std::wstring(kavcstest::kDriveTitle), title.Get().bstrVal);

    ts::DeviceEventRecorder events;
    ASSERT_EQ(S_OK, m_manager->SetDeviceCallback(&IID_IKavCsDeviceCallback, &events));
    // The manager's own device window, not that of another process on the desktop.
    HWND window = OwnDeviceWindow();
    ASSERT_NE(nullptr, window);
    // SendMessage returns after the window has handled the message, so the codes can be read below
    // without waiting.
    EXPECT_EQ(TRUE, ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0));
    EXPECT_EQ(TRUE, ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0));
    EXPECT_EQ((std::vector<LONG>{kavcs::kDiscInserted, kavcs::kDiscRemoved}), events.Codes());
    // The recorder is a local, so it is withdrawn before it goes out of scope.
    ASSERT_EQ(S_OK, m_manager->SetDeviceCallback(&IID_IKavCsDeviceCallback, nullptr));
}

} // namespace
