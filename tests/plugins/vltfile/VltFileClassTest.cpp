// The protected-audio plug-in's class object and handler tables, through its interfaces: the export, the
// class properties, the settings file's rules (which handler class serves a path, handler DLLs beside the
// plug-in, announced classes), the content manager's start and the old-handler probe.
#include "VltTestSupport.h"

#include "contracts/vaultune/Vaultune.h"
#include "framework/Handles.h"

namespace {

using namespace vlttest;

class VltFileClassTest : public ::testing::Test {
protected:
    // Declared first, so COM is initialised before the other member and shut down after it.
    fw::ScopedCoInit m_com{COINIT_APARTMENTTHREADED};
    Scratch m_scratch;

    // The handler class that a new class object's GetObject makes for the path, as the stand-in logged it
    // ("{clsid}\tmodule"), or the failure.
    std::wstring HandlerFor(const std::wstring& path, HRESULT* result = nullptr)
    {
        // A new object for each call, so that the settings file in place at this moment is the one
        // that counts.
        fw::ComPtr<IKavCsClass> object;
        HRESULT hr = CreateClass(object);
        // A GoogleTest ASSERT works only in functions that return void, so this is an EXPECT and
        // the early return below does the stopping.
        EXPECT_EQ(S_OK, hr);
        if (FAILED(hr)) {
            return L"no class";
        }
        // Cleared after the class object exists, so that the create lines read below come from
        // GetObject and not from the start or an earlier case.
        m_scratch.ClearLog();
        fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, path);
        fw::ComPtr<IKavCsItem> item;
        hr = object->GetObject(&IID_IKavCsMedia, source.Get(), &IID_IKavCsItem, item.PutVoid());
        // Stored before the failure check, so that a caller also gets the code of a refused path.
        if (result) {
            *result = hr;
        }
        auto created = m_scratch.LoggedStarting(L"create\t");
        // A refusal has to come before a handler is made: a create line together with a failed
        // call is an error too.
        if (FAILED(hr)) {
            EXPECT_TRUE(created.empty());
            return L"failed";
        }
        EXPECT_EQ(1u, created.size());
        // "create\t" is 7 characters, so the rest is "{clsid}\tmodule", the same form as kVlt and
        // kVla.
        return created.empty() ? L"none" : created[0].substr(7);
    }
};

// Expected results in the form HandlerFor returns, with the module that serves when no [Plugin]
// entry names another DLL.
const std::wstring kVlt = ClsidText(CLSID_VltHandlerClass) + L"\tVltStandin.dll";
const std::wstring kVla = ClsidText(CLSID_VlaHandlerClass) + L"\tVltStandin.dll";

TEST_F(VltFileClassTest, ClassInfoWritesOnlyTheOutputsItIsGiven)
{
    using GetInfo = HRESULT(STDAPICALLTYPE*)(void*, GUID*, ULONG*, ULONG*);
    // The export is called straight from the loaded DLL; no class object and no settings file are
    // needed for it.
    fw::UniqueModule module(::LoadLibraryW((TestFolder() + kPluginFile).c_str()));
    ASSERT_TRUE(module);
    // The step through void* avoids compiler warnings about casting between unrelated function
    // types.
    auto info = reinterpret_cast<GetInfo>(reinterpret_cast<void*>(::GetProcAddress(module.get(), "KavCsGetClassInfo")));
    ASSERT_NE(nullptr, info);
    GUID clsid = GUID_NULL;
    ULONG category = 0;
    ULONG kind = 0;
    EXPECT_EQ(S_OK, info(nullptr, &clsid, &category, &kind));
    EXPECT_TRUE(::IsEqualGUID(vltfile::kClsidVltFileClass, clsid));
    EXPECT_EQ(1u, category);
    EXPECT_EQ(2u, kind);
    // Reset so that the values checked next must come from the second call, not from the first.
    category = kind = 0;
    // A missing output makes the call fail, but the outputs that were passed are still filled in.
    // The call further down checks the same the other way round, with the class id alone.
    EXPECT_EQ(E_POINTER, info(nullptr, nullptr, &category, &kind));
    EXPECT_EQ(1u, category);
    EXPECT_EQ(2u, kind);
    clsid = GUID_NULL;
    EXPECT_EQ(E_POINTER, info(nullptr, &clsid, nullptr, nullptr));
    EXPECT_TRUE(::IsEqualGUID(vltfile::kClsidVltFileClass, clsid));
}

// An object that holds the class aggregated and shows its interfaces as its own; it lives on the stack.
class Outer : public IUnknown {
public:
    // IUnknown is answered by the outer object itself, because COM identity demands one IUnknown
    // for the whole aggregate. Other interfaces come from the inner object.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (::IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // No AddRef here: the interface handed out by the inner object already counts on the outer
        // one, which the test sees as refs going from 1 to 2.
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
    // Nothing is deleted at zero, since the object belongs to the stack frame of the test.
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
    // The inner object's own IUnknown, whose count is separate from refs. The test releases it by
    // hand.
    IUnknown* inner = nullptr;
    // Starts at 1 for the stack frame, so 1 means that no interface is held.
    LONG refs = 1;
};

TEST_F(VltFileClassTest, TheFactoryMakesTheClassAggregatedOrNot)
{
    SettingsFile settings;
    // Declared before the COM pointers and so freed after them; a Release into an unloaded DLL
    // would crash.
    fw::UniqueModule module(::LoadLibraryW((TestFolder() + kPluginFile).c_str()));
    ASSERT_TRUE(module);
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
        reinterpret_cast<void*>(::GetProcAddress(module.get(), "DllGetClassObject")));
    // Serves at the end to tell whether the module still has a living object.
    auto canUnloadNow = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(::GetProcAddress(module.get(), "DllCanUnloadNow")));
    ASSERT_TRUE(getClassObject && canUnloadNow);
    fw::ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, getClassObject(vltfile::kClsidVltFileClass, IID_IClassFactory, factory.PutVoid()));
    fw::ComPtr<IKavCsClass> plain;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IKavCsClass, plain.PutVoid()));
    // Let go at once, since a living plain object would keep DllCanUnloadNow from answering S_OK
    // at the end.
    plain.Reset();

    Outer outer;
    fw::ComPtr<IKavCsClass> refused;
    // Aggregated, an object is asked for its own IUnknown only.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IKavCsClass, refused.PutVoid()));
    // The raw pointer goes straight into the outer object, whose QueryInterface needs it from the
    // next call on.
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
    ASSERT_NE(nullptr, outer.inner);
    IKavCsClass* cls = nullptr;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IKavCsClass, reinterpret_cast<void**>(&cls)));
    EXPECT_EQ(2, outer.refs); // the interface counts for the outer object
    IUnknown* identity = nullptr;
    // Asking an inner interface for IUnknown has to lead back to the outer object. The reference
    // taken here is the third, and the two Release calls bring refs from 3 back to 1.
    ASSERT_EQ(S_OK, cls->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
    identity->Release();
    VARIANT category;
    ::VariantInit(&category);
    ASSERT_EQ(S_OK, cls->GetProperty(kavcs::kPropCategory, &category));
    EXPECT_EQ(1, category.lVal);
    cls->Release();
    EXPECT_EQ(1, outer.refs);
    // Released first, so that the S_FALSE below is due to the aggregated object and not to the
    // factory.
    factory.Reset();
    EXPECT_EQ(S_FALSE, canUnloadNow());
    outer.inner->Release(); // the object's own count: it goes
    EXPECT_EQ(S_OK, canUnloadNow());
}

TEST_F(VltFileClassTest, ClassPropertiesAndTheOperationsItDoesNotOffer)
{
    SettingsFile settings;
    fw::ComPtr<IKavCsClass> object;
    ASSERT_EQ(S_OK, CreateClass(object));
    EXPECT_EQ(S_OK, object->OpenClass(0));
    VARIANT value;
    value.vt = VT_BSTR; // cleared first
    ASSERT_EQ(S_OK, object->GetProperty(kavcs::kPropMediaKind, &value));
    EXPECT_EQ(VT_I4, value.vt);
    EXPECT_EQ(2, value.lVal);
    ASSERT_EQ(S_OK, object->GetProperty(kavcs::kPropCategory, &value));
    EXPECT_EQ(1, value.lVal);
    // The previous call left a VT_I4 in the variant; VT_EMPTY afterwards shows that a failing call
    // resets its output.
    EXPECT_EQ(E_FAIL, object->GetProperty(kavcs::kPropOwnerClass, &value));
    EXPECT_EQ(VT_EMPTY, value.vt);
    EXPECT_EQ(E_POINTER, object->GetProperty(kavcs::kPropCategory, nullptr));
    // Set to a non-null address so that the nulling by GetReader can be seen.
    void* out = &value;
    EXPECT_EQ(E_FAIL, object->GetReader(&IID_IKavCsMedia, nullptr, &IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, object->GetWriter(&IID_IKavCsMedia, nullptr, &IID_IUnknown, &out));
    EXPECT_EQ(E_POINTER, object->GetObject(&IID_IKavCsMedia, nullptr, &IID_IKavCsItem, &out));
    EXPECT_EQ(S_OK, object->CloseClass());
    // Settings are read at creation: the start got load mode 2.
    EXPECT_TRUE(m_scratch.Logged(L"start\t2"));
}

// Which class serves a path under the settings file's rules.
TEST_F(VltFileClassTest, SettingsRulesChooseTheHandlerClass)
{
    // The classes of kVlt and kVla as narrow text for the settings file.
    const std::string vlt = "{EEDF4A23-3CA7-4E04-A3E0-0E3065100CCF}";
    const std::string vla = "{5081AA38-1446-4FA6-91E0-4D63C710B409}";
    struct Case {
        const char* name;
        std::string ini;
        std::wstring path;
        std::wstring expected; // "failed" for no handler
    };
    // The cases together give the precedence. A matching prefix wins over the extension, so x.vlt
    // on the share gets the other class. The built-in map wins over [ExtMap], so ".vla" mapped to
    // the first class still gives kVla, and the same entry gives kVlt once IgnoreDefaultMap=1 is
    // set. Extensions and [ExtMap] keys match in either case, prefixes only in the exact one.
    const Case cases[] = {
        {"no settings: extension lower-cased", "", L"C:\\Music\\A.VLA", kVla},
        {"no settings: .kre", "", L"C:\\Music\\a.kre", kVlt},
        {"no settings: unknown extension", "", L"C:\\Music\\a.wav", L"failed"},
        {"a dot in a folder is no extension", "", L"C:\\Music.vlt\\track", L"failed"},
        {"no default map", "[Settings]\r\nIgnoreDefaultMap=1\r\n", L"C:\\Music\\a.vlt", L"failed"},
        {"the default map keeps its entry", "[ExtMap]\r\n.vla=" + vlt + "\r\n", L"C:\\a.vla", kVla},
        {"an own map without the default, key lower-cased",
         "[Settings]\r\nIgnoreDefaultMap=1\r\n[ExtMap]\r\n.VLA=" + vlt + "\r\n", L"C:\\a.Vla", kVlt},
        {"a value that is no class is skipped", "[Settings]\r\nIgnoreDefaultMap=1\r\n[ExtMap]\r\n.vla=nonsense\r\n",
         L"C:\\a.vla", L"failed"},
        {"unknown keys change nothing", "[Settings]\r\nColour=blue\r\nNoLoadX=1\r\n[Other]\r\nx=1\r\n", L"C:\\a.vlt",
         kVlt},
        {"a prefix whatever the extension", "[RightTruncationMap]\r\n\\\\server\\share\\=" + vla + "\r\n",
         L"\\\\server\\share\\x.vlt", kVla},
        {"a prefix in another case does not match", "[RightTruncationMap]\r\n\\\\server\\share\\=" + vla + "\r\n",
         L"\\\\Server\\share\\x.vlt", kVlt},
        {"a prefix serves paths without extension", "[RightTruncationMap]\r\nD:\\Store\\=" + vlt + "\r\n",
         L"D:\\Store\\item", kVlt},
    };
    for (const Case& c : cases) {
        // Has to stand before HandlerFor, whose new class object reads it.
        SettingsFile settings(c.ini);
        EXPECT_EQ(c.expected, HandlerFor(c.path)) << c.name;
    }
}

// A section whose key names pass 65536 characters is ignored whole; one just below it is read.
TEST_F(VltFileClassTest, ASectionOverItsLimitIsIgnoredWhole)
{
    const std::string vlt = "{EEDF4A23-3CA7-4E04-A3E0-0E3065100CCF}";
    auto section = [&](size_t keys) {
        // Without IgnoreDefaultMap the built-in map would serve ".vlt" and hide the outcome. The
        // ".vlt" key comes first, so a reader that merely cut the section at the limit would still
        // find it; a failure proves that the whole section was dropped.
        std::string text = "[Settings]\r\nIgnoreDefaultMap=1\r\n[ExtMap]\r\n.vlt=" + vlt + "\r\n";
        for (size_t i = 0; i < keys; ++i) {
            char key[32];
            std::snprintf(key, sizeof(key), ".x%07zu", i); // 9 characters and the terminator
            text += std::string(key) + "=" + vlt + "\r\n";
        }
        return text;
    };
    {
        // 6600 keys of 10 characters and the 5 of ".vlt" with its terminator make 66005, over
        // 65536.
        SettingsFile settings(section(6600)); // about 66000 characters of names
        EXPECT_EQ(L"failed", HandlerFor(L"C:\\a.vlt"));
    }
    {
        // 3000 keys make 30005 characters, so the ".vlt" entry is read.
        SettingsFile settings(section(3000));
        EXPECT_EQ(kVlt, HandlerFor(L"C:\\a.vlt"));
    }
}

// [Plugin]: a class with a DLL is made from that file beside the plug-in, never from a path; a class
// without one is announced to the content manager.
TEST_F(VltFileClassTest, PluginEntriesLoadHandlersBesideThePlugInOnly)
{
    const std::string vlt = "{EEDF4A23-3CA7-4E04-A3E0-0E3065100CCF}";
    const std::string vla = "{5081AA38-1446-4FA6-91E0-4D63C710B409}";
    struct Case {
        const char* name;
        std::string value;
        std::wstring expected;
        HRESULT hr;
    };
    // The built-in map finds the class for ".vlt"; the entry decides only which DLL makes it. A
    // value with a folder or a drive is refused with E_INVALIDARG even where it leads to the very
    // Handler.dll of the first case. A plain name that can't be loaded or is no COM server gives
    // E_FAIL.
    const Case cases[] = {
        {"a file name beside the plug-in", "Handler.dll", ClsidText(CLSID_VltHandlerClass) + L"\tHandler.dll", S_OK},
        {"a missing file", "Missing.dll", L"failed", E_FAIL},
        {"a relative path", "..\\vltfile\\Handler.dll", L"failed", E_INVALIDARG},
        {"a full path", ts::Utf8(TestFolder()) + "Handler.dll", L"failed", E_INVALIDARG},
        {"a drive", "C:Handler.dll", L"failed", E_INVALIDARG},
        {"a file that is no COM server", "KavCsVltFile.ini", L"failed", E_FAIL},
    };
    for (const Case& c : cases) {
        SettingsFile settings("[Plugin]\r\n" + vlt + "=" + c.value + "\r\n");
        HRESULT hr = S_OK;
        EXPECT_EQ(c.expected, HandlerFor(L"C:\\a.vlt", &hr)) << c.name;
        EXPECT_EQ(c.hr, hr) << c.name;
    }
    // "7x" is no clean number but still counts as set: the start is logged with 1, where the
    // settings of the properties test give 2.
    SettingsFile settings("[Settings]\r\nNoLoad=7x\r\n[Plugin]\r\n" + vla + "=\r\nnot-a-class=Handler.dll\r\n");
    // The loop above made class objects too, and their entries would spoil the count of
    // announcements.
    m_scratch.ClearLog();
    fw::ComPtr<IKavCsClass> object;
    ASSERT_EQ(S_OK, CreateClass(object));
    EXPECT_TRUE(m_scratch.Logged(L"start\t1"));
    EXPECT_TRUE(m_scratch.Logged(L"announce\t" + ClsidText(CLSID_VlaHandlerClass)));
    // The key that is no class is passed over, so the single announcement is that of the class
    // with the empty value.
    EXPECT_EQ(1u, m_scratch.LoggedStarting(L"announce\t").size());
}

TEST_F(VltFileClassTest, AContentManagerThatDoesNotStartFailsTheCreation)
{
    SettingsFile settings;
    // Set before CreateClass, because the class object starts the content manager while it is
    // being made.
    ts::ScopedEnv refuse(vs::kRefuseVariable, L"start");
    fw::ComPtr<IKavCsClass> object;
    EXPECT_EQ(E_FAIL, CreateClass(object));
    EXPECT_FALSE(object);
}

TEST_F(VltFileClassTest, ConvertersOnlyToTheSoundDeviceAndForThisClass)
{
    SettingsFile settings;
    fw::ComPtr<IKavCsClass> object;
    ASSERT_EQ(S_OK, CreateClass(object));
    const std::wstring file = WriteFile(m_scratch / L"a.vlt");
    struct Case {
        const char* name;
        LONG destinationKind;
        std::wstring owner; // 11121 of the source, none when empty
        HRESULT hr;
    };
    // The owner is compared as a class id: none at all or this class is accepted, while another
    // class and text that can't be read as a class are both refused.
    const Case cases[] = {
        {"a file destination", kavcs::kKindFile, L"", KAVCS_E_UNSUPPORTED},
        {"another class's source", kavcs::kKindSoundDevice, L"{3A1CC567-D82A-4666-B10B-85315480BD1C}",
         KAVCS_E_UNSUPPORTED},
        {"an owner that is no class", kavcs::kKindSoundDevice, L"nonsense", KAVCS_E_UNSUPPORTED},
        {"this class's source", kavcs::kKindSoundDevice, ClsidText(vltfile::kClsidVltFileClass), S_OK},
        {"a source without owner", kavcs::kKindSoundDevice, L"", S_OK},
    };
    for (const Case& c : cases) {
        fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, file);
        // Without an owner the property is left off the descriptor, not stored as empty text.
        if (!c.owner.empty()) {
            PutText(source.Get(), kavcs::kPropOwnerClass, c.owner);
        }
        fw::ComPtr<IKavCsMedia> destination = Descriptor(c.destinationKind);
        fw::ComPtr<IKavCsConverter> converter;
        EXPECT_EQ(c.hr, object->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, destination.Get(),
                                             &IID_IKavCsConverter, converter.PutVoid()))
            << c.name;
        EXPECT_EQ(SUCCEEDED(c.hr), static_cast<bool>(converter)) << c.name;
    }
    // A descriptor of kind 0 without a path serves as both ends; the test asks for a failure but
    // not for a certain code.
    fw::ComPtr<IKavCsMedia> destination = Descriptor(0);
    void* out = nullptr;
    EXPECT_NE(S_OK, object->GetConverter(&IID_IKavCsMedia, destination.Get(), &IID_IKavCsMedia, destination.Get(),
                                         &IID_IKavCsConverter, &out));
    EXPECT_EQ(E_POINTER,
              object->GetConverter(&IID_IKavCsMedia, nullptr, &IID_IKavCsMedia, nullptr, &IID_IKavCsConverter, &out));
}

// A ".vla" handler whose version is 3 or less is old: its player gets no extension.
TEST_F(VltFileClassTest, OldHandlersAreFoundByTheirVersion)
{
    SettingsFile settings;
    const std::wstring file = WriteFile(m_scratch / L"a.vla");
    struct Case {
        const wchar_t* version;
        bool open; // the player offers IKavCsPlayerOpen
    };
    // The part before the first dot is compared as a number: 3.9.1 counts as 3 and is old, 10.2
    // counts as 10 and is new, though as text "10.2" would sort before "3". A handler with version
    // "none" is treated as new.
    const Case cases[] = {{L"3.9.1", false}, {L"3", false},   {L"2.0", false},
                          {L"4.0", true},    {L"10.2", true}, {L"none", true}};
    for (const Case& c : cases) {
        // Declared first in the loop body, so the variable stays set until the converter and the
        // class object of this round are gone.
        ts::ScopedEnv version(vs::kVersionVariable, c.version);
        fw::ComPtr<IKavCsClass> object;
        ASSERT_EQ(S_OK, CreateClass(object));
        fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, file);
        fw::ComPtr<IKavCsMedia> destination = Descriptor(kavcs::kKindSoundDevice);
        fw::ComPtr<IKavCsConverter> converter;
        ASSERT_EQ(S_OK, object->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, destination.Get(),
                                             &IID_IKavCsConverter, converter.PutVoid()))
            << c.version;
        fw::ComPtr<IKavCsPlayerOpen> open;
        // GetConverter succeeds for old handlers too; the missing interface is the only sign
        // checked here.
        EXPECT_EQ(c.open, SUCCEEDED(converter.As(IID_IKavCsPlayerOpen, open))) << c.version;
    }
}

} // namespace
