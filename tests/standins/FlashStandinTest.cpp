// The Flash control stand-in: its COM server straight from the staged file, its dispatch surface, and
// the control hosted in a dialog item through the framework's ActiveX host, as the board hosts it.
#include "tests/support/PictureFixtures.h"
#include "tests/support/TestSupport.h"

#include "framework/AxHost.h"
#include "framework/ComServer.h"
#include "framework/Dialog.h"
#include "framework/Handles.h"
#include "framework/LogLine.h"
#include "framework/WinApp.h"
#include "standins/flash/FlashStandinIds.h"

#include <gtest/gtest.h>

#include <olectl.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

namespace {

// The host dialog's template and the item in it that holds the control: HostDialog creates the
// one, CAxControl::Attach looks up the other, so both numbers must agree with the test program's
// dialog resource.
constexpr UINT kHostDialog = 300;
constexpr int kFlashItem = 1046;
// {6E0F7C52-3B1D-4C8A-9B27-51D0A4E3F918}: a class no server of ours serves.
constexpr CLSID kOtherClsid = {0x6E0F7C52, 0x3B1D, 0x4C8A, {0x9B, 0x27, 0x51, 0xD0, 0xA4, 0xE3, 0xF9, 0x18}};

using ts::ScopedEnv;

// Runs this thread's messages until `done` holds or the bound passes.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    // The result tells the two outcomes apart, so tests use it both ways: EXPECT_TRUE waits for
    // something to happen, EXPECT_FALSE proves that it did not happen during the whole bound.
    return ts::PumpUntil(done, timeoutMs);
}

// The path in the system folder where staging puts the control. Loading from here tests the very
// file the registration points at.
std::wstring StagedServerPath()
{
    return ts::KnownFolder(CSIDL_SYSTEM) + L"\\FlashStandin.ocx";
}

std::wstring RegString(HKEY root, const std::wstring& path, const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    // The size is in bytes and leaves out the last character, which stays zero from the
    // initialisation and ends the string in any case.
    DWORD bytes = sizeof(value) - sizeof(wchar_t);
    if (::RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) {
        return L"<none>";
    }
    return value;
}

// Tells whether the key can be opened for reading, so a key this process has no right to read
// counts as absent too.
bool KeyExists(HKEY root, const std::wstring& path)
{
    fw::UniqueHkey key;
    return ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The server loaded from its staged file, without the registry.
class StandinServer {
public:
    // Loads the library and looks up its four exports. If the load or a lookup fails, the pointers
    // concerned stay null and only Loaded() shows it, so a test has to assert Loaded() before it
    // calls through any of them.
    StandinServer() : m_module(::LoadLibraryW(StagedServerPath().c_str()))
    {
        if (m_module) {
            // GetProcAddress returns a generic function pointer; the step through void* is the
            // usual way to give it the export's real signature.
            getClassObject = reinterpret_cast<decltype(getClassObject)>(
                reinterpret_cast<void*>(::GetProcAddress(m_module.get(), "DllGetClassObject")));
            canUnloadNow = reinterpret_cast<decltype(canUnloadNow)>(
                reinterpret_cast<void*>(::GetProcAddress(m_module.get(), "DllCanUnloadNow")));
            registerServer = reinterpret_cast<decltype(registerServer)>(
                reinterpret_cast<void*>(::GetProcAddress(m_module.get(), "DllRegisterServer")));
            unregisterServer = reinterpret_cast<decltype(unregisterServer)>(
                reinterpret_cast<void*>(::GetProcAddress(m_module.get(), "DllUnregisterServer")));
        }
    }
    // All four exports are required: a library with only some of them would let a test call
    // through a null pointer.
    bool Loaded() const { return getClassObject && canUnloadNow && registerServer && unregisterServer; }
    // The path as the loader reports it for the loaded module. The registration test compares the
    // registered path with it.
    std::wstring Path() const
    {
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(m_module.get(), path, MAX_PATH);
        return path;
    }

    // The signatures must match the exports exactly, calling convention included, since nothing
    // checks them after the cast.
    HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;
    HRESULT(STDAPICALLTYPE* registerServer)() = nullptr;
    HRESULT(STDAPICALLTYPE* unregisterServer)() = nullptr;

private:
    // Owns the library's handle. Code and objects of the server are usable only while it is
    // loaded, so COM pointers into it must be declared after the StandinServer: locals go in
    // reverse order, and the pointers then release first even when an ASSERT leaves the test
    // early.
    fw::UniqueModule m_module;
};

// Follows the server's life through DllCanUnloadNow: S_OK while nothing is held, S_FALSE as long
// as a factory, an object or a lock is, and S_OK again at the end. Each check counts on exactly
// the references held at that point, so the order of the steps is part of the test.
TEST(FlashStandinServer, ClassObjectsInterfacesAndReferenceCounts)
{
    fw::ScopedCoInit com;
    StandinServer server;
    ASSERT_TRUE(server.Loaded()) << "staged server missing: " << ts::Utf8(StagedServerPath());

    fw::ComPtr<IClassFactory> factory;
    // An unknown class is refused and the out pointer stays empty.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, server.getClassObject(kOtherClsid, IID_IClassFactory, factory.PutVoid()));
    EXPECT_FALSE(factory);
    EXPECT_EQ(E_POINTER, server.getClassObject(flash::kClsidFlashControl, IID_IClassFactory, nullptr));
    // The two refused calls must not have left a count behind, or the server could never unload
    // again.
    EXPECT_EQ(S_OK, server.canUnloadNow());

    ASSERT_EQ(S_OK, server.getClassObject(flash::kClsidFlashControl, IID_IClassFactory, factory.PutVoid()));
    // The factory is the only thing held here, so it alone has to keep the server in memory.
    EXPECT_EQ(S_FALSE, server.canUnloadNow()) << "a live class factory must keep the server loaded";
    fw::ComPtr<IUnknown> object;
    // Any non-null outer object asks for aggregation; the factory serves as one only because it is
    // at hand.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(factory.Get(), IID_IUnknown, object.PutVoid()));
    // The control is no class factory, so creation fails at the interface query. Whatever was
    // built for it has to be gone again, which the reference and unload checks further down would
    // otherwise show.
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, object.PutVoid()));
    EXPECT_FALSE(object);
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, object.PutVoid()));
    // A lock counts apart from object references. It is taken here and given back only after the
    // object is gone, so that the test can see it hold the server by itself.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory.Reset();
    EXPECT_EQ(S_FALSE, server.canUnloadNow());

    // Base interfaces stand in the table beside the derived ones, such as IOleWindow beside
    // IOleInPlaceObject, because QueryInterface compares identifiers: answering for the derived
    // interface does not answer for its base.
    const std::pair<const IID*, const char*> interfaces[] = {
        {&IID_IDispatch, "IDispatch"},
        {&IID_IOleObject, "IOleObject"},
        {&IID_IOleInPlaceObject, "IOleInPlaceObject"},
        {&IID_IOleWindow, "IOleWindow"},
        {&IID_IOleControl, "IOleControl"},
        {&IID_IPersistStreamInit, "IPersistStreamInit"},
        {&IID_IPersist, "IPersist"},
        {&IID_IViewObject2, "IViewObject2"},
        {&IID_IViewObject, "IViewObject"},
        {&IID_IConnectionPointContainer, "IConnectionPointContainer"},
        {&IID_IProvideClassInfo2, "IProvideClassInfo2"},
        {&IID_IProvideClassInfo, "IProvideClassInfo"},
    };
    for (const auto& [iid, name] : interfaces) {
        fw::ComPtr<IUnknown> itf;
        ASSERT_EQ(S_OK, object->QueryInterface(*iid, itf.PutVoid())) << name;
        // COM's identity rule: asked for IUnknown, every interface of an object must give the same
        // pointer. Clients compare these pointers to learn whether two interfaces belong to one
        // object.
        fw::ComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, itf->QueryInterface(IID_IUnknown, identity.PutVoid())) << name;
        EXPECT_EQ(object.Get(), identity.Get()) << name;
    }
    // Starts as a pointer that is neither null nor valid, so the null check below proves that the
    // failing QueryInterface wrote null itself.
    void* missing = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IClassFactory, &missing));
    EXPECT_EQ(nullptr, missing);

    // The connection point is an object of its own that leads back to the control.
    fw::ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(S_OK, object.As(IID_IConnectionPointContainer, container));
    fw::ComPtr<IConnectionPoint> point;
    // The control offers a connection point for its event interface alone; plain IDispatch finds
    // none.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IDispatch, point.Put()));
    ASSERT_EQ(S_OK, container->FindConnectionPoint(flash::kDiidFlashEvents, point.Put()));
    fw::ComPtr<IConnectionPointContainer> notContainer;
    // The point has an identity of its own: querying it does not reach the container, and
    // GetConnectionPointContainer is the way back.
    EXPECT_EQ(E_NOINTERFACE, point.As(IID_IConnectionPointContainer, notContainer));
    fw::ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(S_OK, point->GetConnectionPointContainer(back.Put()));
    EXPECT_EQ(container.Get(), back.Get());
    // No sink has been advised, so every cookie is unknown.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(12345));
    fw::ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(S_OK, container->EnumConnectionPoints(points.Put()));
    // Room for two while there is one connection point: Next then answers S_FALSE and tells
    // through `fetched` that one entry is filled. These are raw pointers, so listed[0] has to be
    // released by hand or the count checked below would be too high.
    IConnectionPoint* listed[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(S_FALSE, points->Next(2, listed, &fetched));
    ASSERT_EQ(1u, fetched);
    IID listedIid = IID_NULL;
    EXPECT_EQ(S_OK, listed[0]->GetConnectionInterface(&listedIid));
    EXPECT_TRUE(::IsEqualIID(flash::kDiidFlashEvents, listedIid));
    listed[0]->Release();
    fw::ComPtr<IProvideClassInfo2> classInfo;
    ASSERT_EQ(S_OK, object.As(IID_IProvideClassInfo2, classInfo));
    // A host that does not know the control beforehand learns from this identifier which event
    // interface to advise, so it has to name the same one the connection point serves.
    GUID source = GUID_NULL;
    EXPECT_EQ(S_OK, classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source));
    EXPECT_TRUE(::IsEqualGUID(flash::kDiidFlashEvents, source));
    // Whatever was reached through the object may hold a reference to it, so all of it goes before
    // the count is taken.
    points.Reset();
    classInfo.Reset();
    back.Reset();
    point.Reset();
    container.Reset();

    // Every reference handed out above is back: the creation reference is the last one.
    EXPECT_EQ(2u, object->AddRef());
    // AddRef returning 2 and this Release returning 1 measure the count without changing it:
    // exactly one reference is left.
    EXPECT_EQ(1u, object->Release());
    // Detach takes the pointer out of the ComPtr first. Without it the ComPtr would release the
    // object a second time, after the final Release has already destroyed it.
    EXPECT_EQ(0u, object.Detach()->Release());
    EXPECT_EQ(S_FALSE, server.canUnloadNow()) << "the server lock still holds";
    // LockServer is a method of the factory, and the first factory has been released, so a new one
    // is fetched to undo the lock.
    ASSERT_EQ(S_OK, server.getClassObject(flash::kClsidFlashControl, IID_IClassFactory, factory.PutVoid()));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    // Factory, object and lock are all gone, which is the state the test began with.
    EXPECT_EQ(S_OK, server.canUnloadNow());
}

TEST(FlashStandinServer, RegistersInprocServerWithoutProgId)
{
    // The part of the path common to the machine's real registration and the scratch one; the
    // checks put it under different roots.
    const std::wstring clsidKey = L"CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}";
    // Staging registered it where the board's check looks for it.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\" + clsidKey + L"\\InprocServer32"));

    StandinServer server;
    ASSERT_TRUE(server.Loaded());
    // Destruction runs backwards from here: first the redirection of HKCR ends, then the handle to
    // the Classes key closes, then the scratch key goes. The redirection must not outlive the key
    // it points to.
    ts::RegScratch scratch;
    fw::UniqueHkey classes;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, (scratch.Path() + L"\\Classes").c_str(), 0, nullptr,
                                               0, KEY_ALL_ACCESS, nullptr, classes.put(), nullptr));
    // The server writes to HKCR; point HKCR at the scratch key for this process while it does.
    ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_CLASSES_ROOT, classes.get()));
    struct Restore {
        // Passing null ends the redirection. Being in a destructor, this happens also when an
        // ASSERT returns from the middle of the test, so later tests see the real HKCR again.
        ~Restore() { ::RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr); }
    } restore;
    {
        // Writes a key through HKCR and looks for it through the scratch handle. Only if it turns
        // up there do writes to HKCR really land in the scratch key; otherwise the test stops
        // before registerServer and unregisterServer could change the machine's own registration.
        fw::UniqueHkey probe;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CLASSES_ROOT, L"DaytideOverrideProbe", 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, probe.put(), nullptr));
        if (!KeyExists(classes.get(), L"DaytideOverrideProbe")) {
            ::RegDeleteKeyW(HKEY_CLASSES_ROOT, L"DaytideOverrideProbe");
            FAIL() << "HKCR override not in effect; not touching the real registration";
        }
    }

    ASSERT_EQ(S_OK, server.registerServer());
    // A null name reads the default value of InprocServer32, from which COM takes the library to
    // load. It must be the full path of this very module.
    EXPECT_EQ(server.Path(), RegString(classes.get(), clsidKey + L"\\InprocServer32", nullptr));
    // Apartment makes COM create the control directly in a caller's single-threaded apartment, so
    // no proxy stands between it and the window thread.
    EXPECT_EQ(L"Apartment", RegString(classes.get(), clsidKey + L"\\InprocServer32", L"ThreadingModel"));
    // Without a ProgID the control can be created by its class identifier only.
    EXPECT_FALSE(KeyExists(classes.get(), clsidKey + L"\\ProgID"));

    EXPECT_EQ(S_OK, server.unregisterServer());
    // The class key as a whole must be gone, not only its InprocServer32 subkey.
    EXPECT_FALSE(KeyExists(classes.get(), clsidKey));
    // The second call finds nothing to delete, so it shows that unregistering can be repeated.
    EXPECT_EQ(S_OK, server.unregisterServer()) << "keys already gone are no error";
    // The probe key lies beside CLSID in the same root and so serves as the witness that only the
    // class's own keys were removed.
    EXPECT_TRUE(KeyExists(classes.get(), L"DaytideOverrideProbe")) << "nothing else is touched";
}

// Creates the control through COM and thus through the machine's registration, unlike the server
// tests above, which load the file directly.
TEST(FlashStandinDispatch, NamesVersionAndArgumentErrors)
{
    fw::ScopedCoInit com;
    fw::ComPtr<IDispatch> control;
    ASSERT_EQ(S_OK, ::CoCreateInstance(flash::kClsidFlashControl, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                       control.PutVoid()));

    // The two spellings of FlashVersion show that letter case does not matter in a name.
    // GetVariable is a name the control does not serve, and it must be answered as unknown.
    const std::pair<const wchar_t*, DISPID> names[] = {
        {L"Movie", flash::kDispMovie},
        {L"FlashVersion", flash::kDispFlashVersion},
        {L"flashversion", flash::kDispFlashVersion},
        {L"SetVariable", flash::kDispSetVariable},
        {L"TCallLabel", flash::kDispTCallLabel},
        {L"GetVariable", DISPID_UNKNOWN},
    };
    for (const auto& [name, expected] : names) {
        LPOLESTR text = const_cast<LPOLESTR>(name);
        // Starts at 0, which is not DISPID_UNKNOWN (-1), so for the unknown name the check shows
        // that the control filled in the id although the call failed.
        DISPID id = 0;
        HRESULT hr = control->GetIDsOfNames(IID_NULL, &text, 1, LOCALE_USER_DEFAULT, &id);
        EXPECT_EQ(expected == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK, hr) << ts::Utf8(name);
        EXPECT_EQ(expected, id) << ts::Utf8(name);
    }

    struct VersionCase {
        const wchar_t* setting; // null: variable unset
        HRESULT hr;
        LONG version;
    };
    // Unset gives the default 0xA0000. A number may be hexadecimal with either 0x or 0X, or
    // decimal: 524288 is 0x80000. Text that is no number makes the call fail as if the control had
    // no such member.
    const VersionCase versions[] = {
        {nullptr, S_OK, 0xA0000},    {L"0x90000", S_OK, 0x90000},         {L"524288", S_OK, 0x80000},
        {L"0X7000A", S_OK, 0x7000A}, {L"none", DISP_E_MEMBERNOTFOUND, 0}, {L"nine", DISP_E_MEMBERNOTFOUND, 0},
    };
    for (const VersionCase& c : versions) {
        // Sets the variable for one round only. The same control object serves all rounds, so the
        // test also shows that the variable is read at each call and not once at creation.
        ScopedEnv env(L"FLASH_STANDIN_VERSION", c.setting);
        DISPPARAMS none = {};
        fw::ScopedVariant result;
        HRESULT hr = control->Invoke(flash::kDispFlashVersion, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &none,
                                     result.Put(), nullptr, nullptr);
        const char* label = c.setting ? "set" : "unset";
        EXPECT_EQ(c.hr, hr) << label << " " << (c.setting ? ts::Utf8(c.setting) : "");
        // On failure the result carries no meaning, so type and value are looked at only after
        // S_OK.
        if (c.hr == S_OK) {
            EXPECT_EQ(VT_I4, result.Get().vt);
            EXPECT_EQ(c.version, result.Get().lVal) << (c.setting ? ts::Utf8(c.setting) : "unset");
        }
    }

    DISPPARAMS none = {};
    // An id the control does not serve, in contrast to the unknown name above: Invoke gets the
    // number directly, without any name lookup.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              control->Invoke(0x70, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
    // The VARIANT owns the string put into it, and the VariantClear after the call frees it.
    VARIANT one;
    ::VariantInit(&one);
    one.vt = VT_BSTR;
    one.bstrVal = ::SysAllocString(L"_root");
    // One positional argument and no named ones. SetVariable takes two, the variable's path and
    // its value, so the count is refused before anything is set.
    DISPPARAMS single = {&one, nullptr, 1, 0};
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, control->Invoke(flash::kDispSetVariable, IID_NULL, LOCALE_USER_DEFAULT,
                                                    DISPATCH_METHOD, &single, nullptr, nullptr, nullptr));
    ::VariantClear(&one);
}

class HostDialog : public fw::CDialog {
public:
    HostDialog() : CDialog(kHostDialog) {}
};

// The board's situation: the control as item 1046 of a dialog from a template, reached through CAxControl.
class FlashHost : public ::testing::Test {
protected:
    // The order is fixed: COM first, then the ActiveX support, since the dialog's template holds
    // an ActiveX host item that can be created only once its window class is known. Attach and
    // Advise need the created item. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        m_app.EnableActiveXControls();
        ASSERT_TRUE(m_dialog.Create()) << "dialog with the AtlAxWin item not created";
        ASSERT_EQ(S_OK, m_flash.Attach(m_dialog.GetSafeHwnd(), kFlashItem));
        // Counts the copies of the event handler. The fixture holds one reference and the lambda's
        // capture another, so a use count of 1 after detaching proves that the handler was really
        // destroyed.
        m_token = std::make_shared<int>(0);
        auto token = m_token;
        ASSERT_EQ(S_OK, m_flash.Advise([this, token](DISPID id, DISPPARAMS* params) {
            // Other events are dropped. Of an FSCommand, argument 0 is the command and argument 1
            // its text, and m_events keeps the pairs in the order they arrive.
            if (id == flash::kDispFSCommand) {
                m_events.emplace_back(fw::CAxControl::ArgString(params, 0), fw::CAxControl::ArgString(params, 1));
            }
        }));
    }
    void TearDown() override
    {
        // The control is let go while its host window still exists, and only then is the dialog
        // destroyed. For a test that has detached already this is a second Detach, so Detach has
        // to stand being called twice.
        m_flash.Detach();
        m_dialog.DestroyWindow();
    }

    // Stores the script byte for byte, so the test decides on line ends and on a byte-order mark.
    // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::wstring WriteMovie(const wchar_t* name, const std::string& script)
    {
        std::wstring path = m_dir / name;
        EXPECT_TRUE(ts::WriteFileBytes(path, script));
        return path;
    }
    bool WaitForEvents(size_t count)
    {
        // Returns as soon as at least `count` events have come, so it does not notice surplus
        // ones. Tests that care compare the whole list afterwards or pump on for a while. The ten
        // seconds only limit how long a failing test hangs.
        return PumpUntil([&] { return m_events.size() >= count; }, 10000);
    }
    // The program's answer to the movie: the target's inParam, then the label.
    void Reply(const std::wstring& target, const std::wstring& label, const std::wstring& value)
    {
        // The value goes in before the label is called: a condition in the movie looks at the
        // value last set for the label's target. For the target _root.music the variable is
        // _root.music.inParam.
        EXPECT_EQ(S_OK, m_flash.InvokeMethod(flash::kDispSetVariable, {target + L".inParam", value}));
        EXPECT_EQ(S_OK, m_flash.InvokeMethod(flash::kDispTCallLabel, {target, label}));
    }

    // Members are built from top to bottom and SetUp runs after all of them, so the folder, the
    // log path and both variables are in place before the control exists. They are destroyed the
    // other way round: the control goes before COM is closed, and the folder goes last.
    ts::TempDir m_dir;
    std::wstring m_log = m_dir / L"flash.log";
    ScopedEnv m_logEnv{L"FLASH_STANDIN_LOG", m_log.c_str()};
    // A version other than the control's default, so that reading it back proves the setting
    // arrived.
    ScopedEnv m_versionEnv{L"FLASH_STANDIN_VERSION", L"0x90000"};
    fw::ScopedCoInit m_com;
    fw::CWinApp m_app;
    HostDialog m_dialog;
    fw::CAxControl m_flash;
    std::shared_ptr<int> m_token;
    std::vector<std::pair<std::wstring, std::wstring>> m_events;
};

// Takes one movie through the whole path: its steps become events at the host, the host's calls
// and the keys go back to the control, and the log shows all of it in order.
TEST_F(FlashHost, ScriptEventsCallsAndKeysReachHostAndLog)
{
    EXPECT_TRUE(::IsEqualIID(flash::kDiidFlashEvents, m_flash.EventInterface()));
    HWND own = m_flash.ControlWindow();
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(m_flash.HostWindow(), ::GetParent(own));
    // The control follows its item's size.
    ::MoveWindow(m_flash.HostWindow(), 0, 0, 200, 100, TRUE);
    // A client rectangle begins at 0, 0, so right and bottom are its width and height.
    RECT client = {};
    ::GetClientRect(own, &client);
    EXPECT_EQ(200, client.right);
    EXPECT_EQ(100, client.bottom);

    fw::ScopedVariant version;
    ASSERT_EQ(S_OK, m_flash.InvokeMethod(flash::kDispFlashVersion, {}, version.Put()));
    EXPECT_EQ(VT_I4, version.Get().vt);
    EXPECT_EQ(0x90000, version.Get().lVal);

    // A byte-order mark, a comment, CRLF and LF line ends, a line that is no step, empty arguments,
    // and arguments with a tab, a backslash and a non-ASCII character; no line end after the last step.
    const std::wstring movie =
        WriteMovie(L"movie one.swf", "\xEF\xBB\xBF# a comment\r\n"
                                     "\r\n"
                                     "fscommand\t_root\t<arg><msg>getSystemStatus</msg></arg>\r\n"
                                     "wait 30\r\n"
                                     "not a step\n"
                                     "fscommand\t_root.news\t\n"
                                     "fscommand\t_root.clock\t<arg>caf\xC3\xA9\tx\\y</arg>");
    // Putting the property loads the script and returns; its steps run once messages are pumped.
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, movie));
    EXPECT_TRUE(m_events.empty()) << "events come from the message loop, never inside the put";
    ASSERT_TRUE(WaitForEvents(3));
    // Three events from eight lines: the comment, the empty line and the line that is no step are
    // passed over without stopping the script, and the wait only delays. The bytes C3 A9 arrive as
    // the single character U+00E9, and tab and backslash inside an argument come through
    // unchanged.
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"_root", L"<arg><msg>getSystemStatus</msg></arg>"},
        {L"_root.news", L""},
        {L"_root.clock", L"<arg>caf\u00E9\tx\\y</arg>"},
    };
    EXPECT_EQ(expected, m_events);

    // Backslash, carriage return and line feed in the value are the characters the log has to
    // escape to keep one call on one line.
    EXPECT_EQ(S_OK, m_flash.InvokeMethod(flash::kDispSetVariable, {L"_root.inParam", L"<a>\\b\r\n</a>"}));
    EXPECT_EQ(S_OK, m_flash.InvokeMethod(flash::kDispTCallLabel, {L"_root", L"onSettingRestored"}));
    ::PostMessageW(own, WM_KEYDOWN, VK_F5, 1);
    ::PostMessageW(own, WM_KEYUP, VK_F5, 0xC0000001);
    // In the log a backslash is doubled, and tab, CR and LF inside a field are written as \t, \r
    // and \n, so real tabs separate fields only. The events above carry the same texts unescaped.
    // 116 is VK_F5 in decimal.
    const std::vector<std::wstring> lines = {
        L"Movie\t" + fw::EscapeLogField(movie),
        L"FSCommand\t_root\t<arg><msg>getSystemStatus</msg></arg>",
        L"FSCommand\t_root.news\t",
        L"FSCommand\t_root.clock\t<arg>caf\u00E9\\tx\\\\y</arg>",
        L"SetVariable\t_root.inParam\t<a>\\\\b\\r\\n</a>",
        L"TCallLabel\t_root\tonSettingRestored",
        L"Key\tdown\t116",
        L"Key\tup\t116",
    };
    // The keys were posted, so their lines appear only after messages have run. Waiting for the
    // count first and then comparing everything also catches wrong or surplus lines.
    EXPECT_TRUE(PumpUntil([&] { return ts::ReadLogLines(m_log).size() >= lines.size(); }, 5000));
    EXPECT_EQ(lines, ts::ReadLogLines(m_log));

    // The window shows the calls: something other than the background gets drawn.
    HDC screen = ::GetDC(nullptr);
    // The control draws into a memory bitmap on request, so the result does not depend on the
    // window being visible. The bitmap is made from the screen's DC because a new memory DC is
    // monochrome.
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 200, 100);
    // Kept so that it can be selected back: GDI does not delete a bitmap that is still selected
    // into a DC.
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    ::SendMessageW(own, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    // Counts the pixels that are not black. The test asks for more than a few and not for an exact
    // number, since text is drawn differently with other fonts and smoothing.
    int lit = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            lit += ::GetPixel(dc, x, y) != RGB(0, 0, 0) ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 20);
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);

    // Unadvised on detach: the control releases the sink (the only COM object of this program) and the
    // sink lets go of the handler.
    EXPECT_EQ(1, fw::ComModuleLockCount());
    m_flash.Detach();
    EXPECT_EQ(0, fw::ComModuleLockCount());
    // Only the fixture's own reference is left, so the handler captured by the sink is gone.
    EXPECT_EQ(1, m_token.use_count());
}

TEST_F(FlashHost, AnUntilStepHoldsTheScriptUntilTheProgramCallsItsLabel)
{
    // The first command goes out at once, then the script stands at the until step; the last
    // command may follow only after the label onReady.
    const std::wstring movie = WriteMovie(L"until.swf", "fscommand\tfirst\t\nuntil onReady\nfscommand\tafter\tready\n");
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, movie));
    ASSERT_TRUE(WaitForEvents(1));
    // A label of another name, and time, do not release it.
    EXPECT_EQ(S_OK, m_flash.InvokeMethod(flash::kDispTCallLabel, {L"_root", L"onOther"}));
    // Half a second of running messages without a second event: neither the other label nor the
    // passing of time moves the script on.
    EXPECT_FALSE(PumpUntil([&] { return m_events.size() > 1; }, 500));
    // The step names a label without a target, so the call counts although it goes to _root.music.
    EXPECT_EQ(S_OK, m_flash.InvokeMethod(flash::kDispTCallLabel, {L"_root.music", L"onReady"}));
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(std::make_pair(std::wstring(L"after"), std::wstring(L"ready")), m_events.back());
}

// The movie reacts to the program's labels as the real one does: blocks run after the call (never inside it),
// a condition on the value set just before the label picks the block, and the commands carry the user's news
// sites and world clocks read at the time they are sent.
TEST_F(FlashHost, MovieReactsToLabelsWithTheUsersChannelsAndClocks)
{
    ASSERT_TRUE(ts::MakeDirs(m_dir / L"RSS\\Cache"));
    ASSERT_TRUE(ts::MakeDirs(m_dir / L"Clock"));
    // Rewrites the user's list of sites, so that the test can change it while the movie runs. The
    // garbage element holds an address that must not turn up as a channel. A failed ASSERT in here
    // leaves the lambda, not the test.
    auto writeSites = [&](const std::string& outlines) {
        ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"RSS\\Cache\\channels.opml",
                                       "<opml version=\"1.0\"><head><title>t</title></head><body>" + outlines +
                                           "<garbage>old.xml</garbage></body></opml>"));
    };
    // The ampersand is escaped in the file and has to be escaped in the command as well, since the
    // command's text is XML too.
    writeSites("<outline text=\"a\" xmlUrl=\"http://127.0.0.1/a?x=1&amp;y=2\"/>");
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"Clock\\data.xml",
                                   "<conf_data><main><mode>digital</mode><clock><display>Local time</display>"
                                   "<name>Local time</name></clock><clock><locale>Tokyo Standard Time</locale>"
                                   "<display>Tokyo</display><name>Tokyo</name><daylightsaving>false</daylightsaving>"
                                   "</clock></main></conf_data>"));
    // Tabs between a step's fields, as the movie format has them.
    std::string script = R"(fscommand _root.news <arg>{channels}</arg>
on onMusicStatusChanged status=Play
fscommand _root.spectrum start
end
on onMusicStatusChanged status=Stop
fscommand _root.spectrum stop
end
on onSettingChanged
fscommand _root.clock <arg>{clocks}</arg>
wait 10
fscommand _root.news <arg>{channels}</arg>
end
)";
    // The script above is written with spaces to stay readable. In "fscommand _root.spectrum
    // start" the first space lies nine characters in and becomes a tab; the search from the same
    // position then finds the space before the argument. With its space replaced, a step no longer
    // matches, so the loop moves on to the next one and ends.
    for (size_t at = 0; (at = script.find("fscommand ", at)) != std::string::npos;) {
        script[at + 9] = '\t';
        script[script.find(' ', at)] = '\t';
    }
    const std::wstring movie = WriteMovie(L"main.swf", script);
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, movie));
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(L"<arg><channel><link>http://127.0.0.1/a?x=1&amp;y=2</link></channel></arg>", m_events[0].second);
    // The steps of an "on" block are not part of the script's straight run; they wait for their
    // label.
    EXPECT_FALSE(PumpUntil([&] { return m_events.size() > 1; }, 300)) << "a block ran without its label";

    // Answers as the program does and at once calls a label no block is for. That second call
    // comes before any message runs, so it shows that a block already due is neither lost nor
    // given another label's value.
    auto call = [&](const std::wstring& target, const std::wstring& label, const std::wstring& value) {
        Reply(target, label, value);
        EXPECT_EQ(S_OK, m_flash.InvokeMethod(flash::kDispTCallLabel, {L"_root.other", L"onNothing"}));
    };
    call(L"_root.music", L"onMusicStatusChanged", L"<item title=\"t\" status=\"Play\" />");
    // The call has returned and no message has run since, so the count must still be that of the
    // first step.
    EXPECT_EQ(1u, m_events.size()) << "a block ran inside the program's call";
    ASSERT_TRUE(WaitForEvents(2));
    // No block has the condition Pause, so this reply adds no event. The Stop reply follows
    // without messages in between, and the third event must be the one for Stop.
    call(L"_root.music", L"onMusicStatusChanged", L"<item title=\"t\" status=\"Pause\" />");
    call(L"_root.music", L"onMusicStatusChanged", L"<item title=\"t\" status=\"Stop\" />");
    ASSERT_TRUE(WaitForEvents(3));
    // The player repeats its status every second: the block ran when it came true, not at every repeat.
    call(L"_root.music", L"onMusicStatusChanged", L"<item title=\"t\" status=\"Stop\" />");
    // The value counts only for the label it was set for.
    EXPECT_EQ(S_OK, m_flash.InvokeMethod(flash::kDispSetVariable, {L"_root.x.inParam", L"<item status=\"Play\" />"}));
    // The Play value was set for _root.x while the label goes to _root.music. If it were used all
    // the same, a second "start" would show in the list compared below.
    EXPECT_EQ(S_OK, m_flash.InvokeMethod(flash::kDispTCallLabel, {L"_root.music", L"onMusicStatusChanged"}));

    // Changed before the label is called: the block fills in {channels} when it sends the command,
    // so both sites must be in it.
    writeSites(
        "<outline text=\"a\" xmlUrl=\"http://127.0.0.1/a\"/><outline text=\"b\" xmlUrl=\"http://127.0.0.1/b\"/>");
    call(L"_root", L"onSettingChanged", L"<arg><module>RSS</module></arg>");
    // The settings label brings two events, the clocks and, after the block's own wait, the
    // channels.
    ASSERT_TRUE(WaitForEvents(5));
    EXPECT_FALSE(PumpUntil([&] { return m_events.size() > 5; }, 300));
    // The repeated Stop, the Pause and the value for another target have left no trace. Only Tokyo
    // is listed as a clock, because the first clock in the file has no locale and is the local
    // time.
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"_root.news", L"<arg><channel><link>http://127.0.0.1/a?x=1&amp;y=2</link></channel></arg>"},
        {L"_root.spectrum", L"start"},
        {L"_root.spectrum", L"stop"},
        {L"_root.clock",
         L"<arg><time><locale>Tokyo Standard Time</locale><daylightsaving>false</daylightsaving></time></arg>"},
        {L"_root.news", L"<arg><channel><link>http://127.0.0.1/a</link></channel><channel><link>http://127.0.0.1/b"
                        L"</link></channel></arg>"},
    };
    EXPECT_EQ(expected, m_events);
}

// The first script would send its command after 150 ms, well within the 600 ms the second one
// waits, so had it survived, "first" would stand among the events.
TEST_F(FlashHost, NewMovieStopsThePreviousScriptAndMissingMovieIsLogged)
{
    const std::wstring first = WriteMovie(L"first.swf", "wait 150\nfscommand\tfirst\tlate\n");
    const std::wstring second =
        WriteMovie(L"second.swf", "fscommand\tsecond\tstart\nwait 600\nfscommand\tsecond\tend\n");
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, first));
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, second));
    // The first script would have fired between these two.
    ASSERT_TRUE(WaitForEvents(2));
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {{L"second", L"start"}, {L"second", L"end"}};
    EXPECT_EQ(expected, m_events);

    fw::ScopedVariant current;
    // The property gives back the path put last, as a string variant.
    ASSERT_EQ(S_OK, m_flash.GetProperty(flash::kDispMovie, current.Put()));
    ASSERT_EQ(VT_BSTR, current.Get().vt);
    EXPECT_EQ(second, current.Get().bstrVal);

    const std::wstring absent = m_dir / L"absent.swf";
    // Putting a path without a file still succeeds; the log entry is what tells of it.
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, absent));
    // Read without pumping messages, so the line has to be written during the put itself.
    std::vector<std::wstring> lines = ts::ReadLogLines(m_log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(L"Movie\t" + fw::EscapeLogField(absent) + L"\tmissing", lines.back());
}

} // namespace

namespace {

std::string Le16(unsigned v)
{
    // Low byte first, as both the SWF and the BMP format want it: 0x1234 becomes the bytes 34 12.
    // Higher bits are cut off.
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
}

std::string Le32(unsigned long v)
{
    // The low half goes first and each half is low byte first, so 0x12345678 becomes 78 56 34 12.
    return Le16(v & 0xFFFF) + Le16((v >> 16) & 0xFFFF);
}

// The board's icon movie: one 32-bit lossless bitmap of 2 x 2 pixels.
std::string IconMovie()
{
    std::string pixels;
    for (int i = 0; i < 4; ++i) {
        // Four bytes for each pixel: an unused one, then red, green and blue.
        pixels += std::string{'\0', char(0xE0), char(0x40), char(0x20)};
    }
    // compressBound gives the largest size the packed data can take. compress2 puts the real size
    // into `length`, and the resize below cuts off the rest, which would otherwise be counted in
    // the tag's length.
    uLongf length = compressBound(static_cast<uLong>(pixels.size()));
    std::string packed(length, '\0');
    ::compress2(reinterpret_cast<Bytef*>(&packed[0]), &length, reinterpret_cast<const Bytef*>(pixels.data()),
                static_cast<uLong>(pixels.size()), 9);
    packed.resize(length);
    // The tag's content: the bitmap's id, the format for 32-bit pixels, width and height, then the
    // packed pixels.
    std::string body = Le16(1) + std::string(1, '\x05') + Le16(2) + Le16(2) + packed;
    // A tag header holds the tag's code above the lowest six bits and its length in them. All six
    // set (0x3F) means that the length follows as 32 bits. The zero after the body is the tag that
    // ends the movie.
    std::string tags = Le16((20 << 6) | 0x3F) + Le32(static_cast<unsigned long>(body.size())) + body + Le16(0);
    // The movie's header: an empty frame rectangle in a single byte, the frame rate as 8.8 fixed
    // point (12 << 8 is 12 frames a second) and one frame.
    std::string rest = std::string(1, '\0') + Le16(12 << 8) + Le16(1) + tags;
    // The length field counts the whole file, so the eight bytes of signature, version and length
    // itself are added to the rest.
    return "FWS" + std::string(1, '\x04') + Le32(static_cast<unsigned long>(8 + rest.size())) + rest;
}

// A 4 x 4 picture of one colour, as a bottom-up 24-bit BMP.
std::string Picture(COLORREF colour = RGB(0xF0, 0xA0, 0x30))
{
    // Blue, green, red is the byte order of a BMP. A row has 4 x 3 = 12 bytes, already a multiple
    // of four, so no padding is needed. With one colour throughout, the order of the rows does not
    // show.
    std::string rows;
    for (int i = 0; i < 16; ++i) {
        rows += std::string{char(GetBValue(colour)), char(GetGValue(colour)), char(GetRValue(colour))};
    }
    // The 40-byte info header: 4 x 4 pixels, one plane, 24 bits, uncompressed. A positive height
    // means that the rows run from bottom to top.
    std::string info = Le32(40) + Le32(4) + Le32(4) + Le16(1) + Le16(24) + Le32(0) +
                       Le32(static_cast<unsigned long>(rows.size())) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    // The file header has 14 bytes, so the pixels begin at 14 + 40 = 54 and the whole file has 54
    // + 48 = 102 bytes.
    return "BM" + Le32(static_cast<unsigned long>(14 + info.size() + rows.size())) + Le32(0) + Le32(54) + info + rows;
}

} // namespace

// A movie that asks for the board gets one drawn from the program's replies and the files they name; the
// stand-in's record says what it drew, and a reply naming a file outside the movie's folder is not followed.
TEST_F(FlashHost, BoardMovieDrawsTheRepliesAndRecordsWhatItDrew)
{
    // CreateDirectory makes one level only, so RSS has to come before RSS\Cache.
    for (const wchar_t* folder : {L"RSS", L"RSS\\Cache", L"Calendar", L"Photo"}) {
        ASSERT_TRUE(::CreateDirectoryW((m_dir / folder).c_str(), nullptr));
    }
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"RSS\\Cache\\1.xml",
                                   "<cachedata><title>Harbour</title><item><title>Ferry on time</title></item>"
                                   "<item><title>Market moves</title></item></cachedata>"));
    // The channel's icon lies beside its feed under the same base name. The "icon" field in the
    // record shows that it was read.
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"RSS\\Cache\\1.swf", IconMovie()));
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"Calendar\\holiday_jpn.xml",
                                   "<holiday><year num=\"2027\"><month num=\"1\"><day num=\"1\">New Year</day>"
                                   "<day num=\"11\">Coming of Age Day</day></month></year></holiday>"));
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"Calendar\\plan_2027.xml",
                                   "<plan><month num=\"1\"><day num=\"12\">Tea</day></month></plan>"));
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"Calendar\\memo.xml", "<memo><data>Water</data><data>Call</data></memo>"));
    std::wstring picture = m_dir / L"Photo\\one.bmp";
    // The picture's single colour is looked for in the drawing below.
    ASSERT_TRUE(ts::WriteFileBytes(picture, Picture()));
    std::string pictureUtf8(picture.begin(), picture.end());
    // A folder's pictures, as the board listed them in the folder's element.
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"Photo\\data.xml",
                                   "<conf_data><main><contents><folder path=\"x\"><file src=\"\">" + pictureUtf8 +
                                       "</file></folder></contents></main></conf_data>"));
    // Every clock of the clock settings, analog and in 12-hour time; a zone the program did not know. A world
    // clock past midnight shows its own day.
    ASSERT_TRUE(::CreateDirectoryW((m_dir / L"Clock").c_str(), nullptr));
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"Clock\\data.xml",
                                   "<conf_data><main><mode>analog</mode><ampm>true</ampm><seconds>true</seconds>"
                                   "<clock><display>Local time</display><name>Home</name></clock>"
                                   "<clock><locale>Tokyo Standard Time</locale><display>Tokyo</display>"
                                   "<name>Tokyo</name><daylightsaving>false</daylightsaving></clock>"
                                   "<clock><locale>Nowhere</locale><display>Nowhere</display><name>Nowhere</name>"
                                   "<daylightsaving>false</daylightsaving></clock></main></conf_data>"));
    std::wstring record = m_dir / L"board.txt";
    // Names the file in which the control records what it drew. It is set before the movie is
    // loaded and taken back when the test ends.
    ScopedEnv recordEnv(L"FLASH_STANDIN_BOARD", record.c_str());
    // "view board" switches from the plain call log to the drawn board. The two commands ask for
    // the holidays and a plan, as a program would see them.
    std::wstring movie = WriteMovie(L"main.swf", "view board\n"
                                                 "fscommand\t_root.calendar\t<arg><msg>updateHoliday</msg>"
                                                 "<locale>jpn</locale></arg>\n"
                                                 "fscommand\t_root.calendar\t<arg><msg>updatePlan</msg><year>2027"
                                                 "</year><month>1</month><day>12</day><plan>Tea</plan></arg>\n");
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, movie));
    // Both questions are out before the replies come, so the board meets them in the order of real
    // use.
    ASSERT_TRUE(WaitForEvents(2));

    // The time elements follow the order of the clocks in the settings file: local, Tokyo,
    // Nowhere. All zeros stand for the zone that is not known, which the record shows as --:--.
    Reply(L"_root.clock", L"onSetTime",
          L"<arg><time><year>2027</year><month>1</month><week>1</week><day>11</day><hour>9</hour><minute>30</minute>"
          L"<second>0</second></time><time><year>2027</year><month>1</month><week>2</week><day>12</day><hour>1"
          L"</hour><minute>30</minute><second>0</second></time><time><year>0</year><month>0</month><week>0</week>"
          L"<day>0</day><hour>0</hour><minute>0</minute><second>0</second></time></arg>");
    Reply(L"_root.news", L"onRefreshRSS",
          L"<arg><channel><link>http://127.0.0.1/a</link><cache>RSS/Cache/1.xml</cache><status>OK</status>"
          L"</channel></arg>");
    // The path climbs out of the movie's folder. The record below must go on counting one channel.
    Reply(L"_root.news", L"onRefreshRSS",
          L"<arg><channel><link>http://127.0.0.1/b</link><cache>../../flash.log</cache><status>OK</status>"
          L"</channel></arg>");
    // The calendar replies carry no dates, plans or memo lines themselves; those come from the
    // files written above.
    Reply(L"_root.calendar", L"holidayUpdated", L"success");
    Reply(L"_root.calendar", L"planUpdated", L"");
    Reply(L"_root.calendar", L"memoUpdated", L"");
    Reply(L"_root.photo", L"pictureFilesResized", L"");
    Reply(L"_root.music", L"onMusicStatusChanged",
          L"<item selected=\"0\" title=\"Song\" album=\"Album\" artist=\"Band\" status=\"Play\" position=\"0\" "
          L"duration=\"60000\" />");
    // Two sound channels with four levels each, which the record counts as four bands.
    Reply(L"_root.spectrum", L"onPump",
          L"<arg><channel><freq>0.9</freq><freq>0.5</freq><freq>0.2</freq><freq>0.1</freq></channel>"
          L"<channel><freq>0.7</freq><freq>0.5</freq><freq>0.2</freq><freq>0.1</freq></channel></arg>");

    // Drawn at the window's size: a board of many colours, not the call log's black and grey.
    HDC screen = ::GetDC(nullptr);
    fw::UniqueMemoryDc dc(::CreateCompatibleDC(screen));
    fw::UniqueGdi<HBITMAP> bitmap(::CreateCompatibleBitmap(screen, 640, 400));
    ::ReleaseDC(nullptr, screen);
    // Selected back before the bitmap is destroyed. The bitmap is declared after the DC and
    // therefore goes first.
    HGDIOBJ old = ::SelectObject(dc.get(), bitmap.get());
    ::SendMessageW(m_flash.ControlWindow(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
    std::set<COLORREF> colours;
    // Every second pixel in both directions is enough to collect the colours and takes a quarter
    // of the slow GetPixel calls.
    for (int y = 0; y < 400; y += 2) {
        for (int x = 0; x < 640; x += 2) {
            colours.insert(::GetPixel(dc.get(), x, y));
        }
    }
    ::SelectObject(dc.get(), old);
    EXPECT_GT(colours.size(), 8u);
    // A picture of one colour keeps that exact colour inside however it is scaled, so one matching
    // pixel proves that it was drawn.
    EXPECT_TRUE(colours.count(RGB(0xF0, 0xA0, 0x30))) << "the slideshow's picture is not on the board";

    std::string text;
    // The record is written while the board draws, so it is read only after the print above.
    ASSERT_TRUE(ts::ReadFileBytes(record, &text));
    // Compared as a whole, so the order of the lines counts as well. The local clock shows its
    // date in full, Tokyo only its own day, the twelfth. The news line has the first headline
    // alone. No calendar settings exist here, so the week starts on Sunday.
    EXPECT_EQ("clock\t2027-01-11 09:30\tanalog\t12-hour\n"
              "clock\tTokyo\t01:30\tTue 12\n"
              "clock\tNowhere\t--:--\n"
              "news\t1 channels\tHarbour\tFerry on time\ticon\n"
              "calendar\t2 holidays\t1 plans\t2 memo lines\tweek from Sunday\n"
              "picture\t" +
                  pictureUtf8 +
                  "\n"
                  "music\tAlbum\tSong\tPlay\n"
                  "spectrum\t4 bands\n",
              text);
}

namespace {

// The control's drawing at its window's size, as it prints itself.
struct Print {
    // The pixels lie row by row from the top, so the one at x, y is at y * width + x.
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;
};

// Asks the control to draw itself into a bitmap and copies that out. Drawing also brings the
// board's record up to date, so some callers print for that effect alone and drop the result.
Print PrintBoard(HWND control)
{
    Print print;
    RECT client = {};
    ::GetClientRect(control, &client);
    print.width = client.right;
    print.height = client.bottom;
    HDC screen = ::GetDC(nullptr);
    fw::UniqueMemoryDc dc(::CreateCompatibleDC(screen));
    fw::UniqueGdi<HBITMAP> bitmap(::CreateCompatibleBitmap(screen, print.width, print.height));
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc.get(), bitmap.get());
    ::SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
    // Rows outside, columns inside: Part relies on this order when it works out an index.
    for (int y = 0; y < print.height; ++y) {
        for (int x = 0; x < print.width; ++x) {
            print.pixels.push_back(::GetPixel(dc.get(), x, y));
        }
    }
    ::SelectObject(dc.get(), old);
    return print;
}

// The pixels of a part of the board, given in its 1280 x 800 layout.
std::vector<COLORREF> Part(const Print& print, int left, int top, int width, int height)
{
    // The smaller ratio makes the whole layout fit without distortion. In a 640 x 400 window it is
    // 0.5, so the news panel at 20, 110 with 610 x 360 becomes the pixels from 10 to 314 across
    // and from 55 to 234 down.
    const double scale = std::min(print.width / 1280.0, print.height / 800.0);
    // Where the window's shape differs from the layout's, the spare space is halved on both sides:
    // at 1280 x 1000 the scale is 1 and the layout begins 100 pixels down.
    const double x0 = (print.width - 1280 * scale) / 2, y0 = (print.height - 800 * scale) / 2;
    std::vector<COLORREF> part;
    // The limits are cut at the window's edge, so a part that reaches beyond it yields fewer
    // pixels and never an index outside the print. Two parts can be compared sensibly only if they
    // come from windows of the same size.
    for (int y = int(y0 + top * scale); y < int(y0 + (top + height) * scale) && y < print.height; ++y) {
        for (int x = int(x0 + left * scale); x < int(x0 + (left + width) * scale) && x < print.width; ++x) {
            part.push_back(print.pixels[size_t(y) * size_t(print.width) + size_t(x)]);
        }
    }
    return part;
}

std::vector<COLORREF> NewsPanel(const Print& print)
{
    return Part(print, 20, 110, 610, 360);
}

std::vector<COLORREF> PicturePanel(const Print& print)
{
    return Part(print, 650, 110, 610, 360);
}

} // namespace

// The channels and the pictures come round in turn: a channel or picture shown again looks as it did the first
// time, the next one does not, and a channel whose feed changed shows the change.
TEST_F(FlashHost, BoardPanelsShownAgainLookAsTheyFirstDidUntilTheirContentChanges)
{
    for (const wchar_t* folder : {L"RSS", L"RSS\\Cache", L"Photo"}) {
        ASSERT_TRUE(::CreateDirectoryW((m_dir / folder).c_str(), nullptr));
    }
    ASSERT_TRUE(
        ts::WriteFileBytes(m_dir / L"RSS\\Cache\\1.xml",
                           "<cachedata><title>Harbour</title><item><title>Ferry on time</title></item></cachedata>"));
    ASSERT_TRUE(
        ts::WriteFileBytes(m_dir / L"RSS\\Cache\\2.xml",
                           "<cachedata><title>Garden</title><item><title>Roses out</title></item></cachedata>"));
    std::wstring one = m_dir / L"Photo\\one.bmp", two = m_dir / L"Photo\\two.bmp";
    ASSERT_TRUE(ts::WriteFileBytes(one, Picture()));
    // A second colour, so that the two pictures cannot look alike in the panel.
    ASSERT_TRUE(ts::WriteFileBytes(two, Picture(RGB(0x20, 0xC0, 0x60))));
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"Photo\\data.xml", "<conf_data><main><contents><file>" + ts::Utf8(one) +
                                                                   "</file><file>" + ts::Utf8(two) +
                                                                   "</file></contents></main></conf_data>"));
    std::wstring record = m_dir / L"board.txt";
    ScopedEnv recordEnv(L"FLASH_STANDIN_BOARD", record.c_str());
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, WriteMovie(L"main.swf", "view board\n")));
    const std::wstring channels = L"<arg><channel><link>http://127.0.0.1/a</link><cache>RSS/Cache/1.xml</cache>"
                                  L"<status>OK</status></channel><channel><link>http://127.0.0.1/b</link>"
                                  L"<cache>RSS/Cache/2.xml</cache><status>OK</status></channel></arg>";
    Reply(L"_root.news", L"onRefreshRSS", channels);
    Reply(L"_root.photo", L"pictureFilesResized", L"");

    // Printed until the record names what is looked for: the record is written as the board is drawn.
    Print print;
    // Each round prints and then reads the record, so when it succeeds, `print` holds the same
    // drawing the record describes. The tabs around the title and the line end after the picture
    // make the search match whole fields. The long bound leaves the board time to change its
    // panels by itself.
    auto printUntil = [&](const std::string& news, const std::string& picture) {
        return PumpUntil(
            [&] {
                print = PrintBoard(m_flash.ControlWindow());
                std::string text = ts::ReadFileOr(record);
                return text.find("\t" + news + "\t") != std::string::npos &&
                       text.find(picture + "\n") != std::string::npos;
            },
            30000);
    };
    ASSERT_TRUE(printUntil("Harbour", "one.bmp"));
    // Both panels are kept from the first showing, to be compared once the round comes back to
    // them.
    const std::vector<COLORREF> harbour = NewsPanel(print), first = PicturePanel(print);
    ASSERT_TRUE(printUntil("Garden", "two.bmp"));
    // The vectors are compared inside EXPECT_TRUE so that a failure does not print lists of
    // pixels.
    EXPECT_TRUE(harbour != NewsPanel(print));
    EXPECT_TRUE(first != PicturePanel(print));
    const std::vector<COLORREF> garden = NewsPanel(print);
    // The round has come back to its start: the panels must match the first drawing pixel for
    // pixel.
    ASSERT_TRUE(printUntil("Harbour", "one.bmp"));
    EXPECT_TRUE(harbour == NewsPanel(print));
    EXPECT_TRUE(first == PicturePanel(print));

    // Title and file name stay the same and only the headline differs, so a drawing kept under
    // either of them would be out of date now.
    ASSERT_TRUE(
        ts::WriteFileBytes(m_dir / L"RSS\\Cache\\1.xml",
                           "<cachedata><title>Harbour</title><item><title>Ferry late</title></item></cachedata>"));
    Reply(L"_root.news", L"onRefreshRSS", channels);
    // Any picture will do here, since only the news panel is looked at.
    ASSERT_TRUE(printUntil("Harbour", ".bmp"));
    EXPECT_TRUE(harbour != NewsPanel(print)) << "the channel's first drawing was shown after its feed changed";
    EXPECT_TRUE(garden != NewsPanel(print));
}

// A damaged picture in the user's folder is not decoded: the decoder ends the process on this one.
TEST_F(FlashHost, BoardLeavesADamagedPictureOut)
{
    ASSERT_TRUE(::CreateDirectoryW((m_dir / L"Photo").c_str(), nullptr));
    const std::wstring damaged = m_dir / L"Photo\\damaged.gif";
    ASSERT_TRUE(ts::WriteFileBytes(damaged, picturefixtures::Gif(false, false)));
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"Photo\\data.xml", "<conf_data><main><contents><file>" + ts::Utf8(damaged) +
                                                                   "</file></contents></main></conf_data>"));
    std::wstring record = m_dir / L"board.txt";
    ScopedEnv recordEnv(L"FLASH_STANDIN_BOARD", record.c_str());
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, WriteMovie(L"main.swf", "view board\n")));
    Reply(L"_root.photo", L"pictureFilesResized", L"");
    EXPECT_TRUE(PumpUntil(
        [&] {
            // Printed for its effect on the record. The control runs inside this process, so
            // decoding the file would end the test program itself; getting as far as the record's
            // line for it is the proof.
            PrintBoard(m_flash.ControlWindow());
            return ts::ReadFileOr(record).find("damaged.gif\n") != std::string::npos;
        },
        30000))
        << ts::ReadFileOr(record);
}

// The spectrum's levels come many times a second and only its bars are drawn again: the music panel then
// looks as a whole drawing of the board shows it.
TEST_F(FlashHost, SpectrumBarsDrawnAloneLookAsTheWholeBoardDrawsThem)
{
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, WriteMovie(L"main.swf", "view board\n")));
    // The song is paused, so from one print to the next only the levels and replies sent by the
    // test change the music panel.
    Reply(L"_root.music", L"onMusicStatusChanged",
          L"<item selected=\"0\" title=\"Song\" album=\"Album\" artist=\"Band\" status=\"Pause\" position=\"5000\" "
          L"duration=\"60000\" />");
    auto musicPanel = [&] { return Part(PrintBoard(m_flash.ControlWindow()), 650, 490, 610, 290); };
    // Sends the same four levels for both sound channels and returns the music panel as printed
    // right afterwards.
    auto pump = [&](const std::wstring& levels) {
        Reply(L"_root.spectrum", L"onPump",
              L"<arg><channel>" + levels + L"</channel><channel>" + levels + L"</channel></arg>");
        return musicPanel();
    };
    const std::vector<COLORREF> rising = pump(L"<freq>0.1</freq><freq>0.3</freq><freq>0.6</freq><freq>1.0</freq>");
    const std::vector<COLORREF> falling = pump(L"<freq>1.0</freq><freq>0.6</freq><freq>0.3</freq><freq>0.0</freq>");
    // Makes sure that new levels do change the picture; without this the comparison below would
    // also hold for bars that never moved.
    EXPECT_TRUE(rising != falling);
    // A reply that changes the board as a whole draws it all again.
    Reply(L"_root.calendar", L"memoUpdated", L"");
    EXPECT_TRUE(falling == musicPanel());
}

// A 12-hour clock with seconds tells evening from morning only by its suffix: at 22:58:58, the widest time of
// the evening, the board must not read as at 10:58:58.
TEST_F(FlashHost, TwelveHourTimeWithSecondsShowsItsSuffix)
{
    ASSERT_TRUE(::CreateDirectoryW((m_dir / L"Clock").c_str(), nullptr));
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"Clock\\data.xml",
                                   "<conf_data><main><mode>digital</mode><ampm>true</ampm><seconds>true</seconds>"
                                   "<clock><display>Local time</display><name>Local time</name></clock></main>"
                                   "</conf_data>"));
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, WriteMovie(L"main.swf", "view board\n")));
    // At the layout's own size, as the board's screen shows it.
    ASSERT_TRUE(::MoveWindow(m_flash.ControlWindow(), 0, 0, 1280, 800, FALSE));
    // Only the hour differs between two calls, so minute, second and date cannot be the cause of a
    // difference in the pixels.
    auto timeAt = [&](int hour) {
        Reply(L"_root.clock", L"onSetTime",
              L"<arg><time><year>2027</year><month>1</month><week>1</week><day>11</day><hour>" + std::to_wstring(hour) +
                  L"</hour><minute>58</minute><second>58</second></time></arg>");
        // The time's place, left of the date.
        return Part(PrintBoard(m_flash.ControlWindow()), 0, 0, 320, 105);
    };
    // Hours 22 and 10 both read 10:58:58 on a 12-hour clock, so if the two prints differ, it is
    // the suffix that shows.
    const std::vector<COLORREF> evening = timeAt(22), morning = timeAt(10);
    EXPECT_TRUE(evening != morning) << "10:58:58 PM reads as 10:58:58 AM";
}

namespace {

// The movie's news part as the demo movie has it: the sites of the user's list, asked again at a settings change.
constexpr char kNewsMovie[] = "view board\n"
                              "fscommand\t_root.news\t<arg><msg>getRSS</msg>{channels}</arg>\n"
                              "on onSettingChanged\n"
                              "fscommand\t_root.news\t<arg><msg>getRSS</msg>{channels}</arg>\n"
                              "end\n";

// Builds the user's list with one outline for each link, in the order given. That order is what
// the board has to follow.
std::string Sites(const std::vector<std::string>& links)
{
    std::string outlines;
    for (const std::string& link : links) {
        outlines += "<outline type=\"rss\" text=\"t\" xmlUrl=\"http://127.0.0.1/" + link + "\"/>";
    }
    return "<opml version=\"1.0\"><head><title>t</title></head><body>" + outlines + "</body></opml>";
}

// A reply for a single channel. The link is spelt as Sites writes it, so that the board can match
// the answer to the site it belongs to.
std::wstring Refreshed(const std::wstring& link, const std::wstring& cache, const std::wstring& status)
{
    return L"<arg><channel><link>http://127.0.0.1/" + link + L"</link><cache>" + cache +
           L"</cache><cachesize>-1</cachesize><status>" + status + L"</status></channel></arg>";
}

// The news line of the board's record: the channel shown and its first headline.
std::string NewsLine(const std::string& record)
{
    // An empty result means that the record has no news line yet, as before the first drawing. The
    // line end is left out, so lines can be compared as they stand.
    size_t at = record.find("news\t");
    return at == std::string::npos ? std::string() : record.substr(at, record.find('\n', at) - at);
}

// Pixels of the holiday red (or its blend with the panel, as small text is drawn).
size_t RedPixels(const std::vector<COLORREF>& pixels)
{
    // Red has to lead green by more than 40 and blue by more than 30. Greys have three equal parts
    // and never count, while a pale blend such as 200, 100, 100 does. The sums are made in int, so
    // adding to a byte cannot wrap.
    return size_t(std::count_if(pixels.begin(), pixels.end(), [](COLORREF c) {
        return GetRValue(c) > GetGValue(c) + 40 && GetRValue(c) > GetBValue(c) + 30;
    }));
}

} // namespace

// A site added second in the list shows second: the board takes the channels in the order the movie asked for
// them, also those it showed before the settings change.
TEST_F(FlashHost, BoardShowsTheChannelsInTheOrderOfTheSitesList)
{
    ASSERT_TRUE(ts::MakeDirs(m_dir / L"RSS\\Cache"));
    // The file numbers differ on purpose from the order of the final list: Tides has the highest
    // number but is to be shown second.
    for (const auto& feed :
         {std::make_pair("1", "Harbour"), std::make_pair("2", "Garden"), std::make_pair("3", "Tides")}) {
        ASSERT_TRUE(ts::WriteFileBytes(m_dir / (L"RSS\\Cache\\" + ts::Wide(feed.first) + L".xml"),
                                       std::string("<cachedata><title>") + feed.second + "</title><item><title>" +
                                           feed.second + " headline</title></item></cachedata>"));
    }
    const std::wstring opml = m_dir / L"RSS\\Cache\\channels.opml";
    ASSERT_TRUE(ts::WriteFileBytes(opml, Sites({"a", "b"})));
    std::wstring record = m_dir / L"board.txt";
    ScopedEnv recordEnv(L"FLASH_STANDIN_BOARD", record.c_str());
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, WriteMovie(L"main.swf", kNewsMovie)));
    // The movie has now asked for a and b, in that order, before any answer arrives.
    ASSERT_TRUE(WaitForEvents(1));
    // Each channel is answered by a reply of its own, so the board has to put them together.
    Reply(L"_root.news", L"onRefreshRSS", Refreshed(L"a", L"RSS/Cache/1.xml", L"OK"));
    Reply(L"_root.news", L"onRefreshRSS", Refreshed(L"b", L"RSS/Cache/2.xml", L"OK"));

    // The settings program put a third site second; the program answers in the list's order.
    ASSERT_TRUE(ts::WriteFileBytes(opml, Sites({"a", "c", "b"})));
    Reply(L"_root", L"onSettingChanged", L"<arg><module>RSS</module></arg>");
    // The settings label makes the movie ask again, this time with the new list. The answers wait
    // until that question is out.
    ASSERT_TRUE(WaitForEvents(2));
    Reply(L"_root.news", L"onRefreshRSS", Refreshed(L"a", L"RSS/Cache/1.xml", L"OK"));
    Reply(L"_root.news", L"onRefreshRSS", Refreshed(L"c", L"RSS/Cache/3.xml", L"OK"));
    Reply(L"_root.news", L"onRefreshRSS", Refreshed(L"b", L"RSS/Cache/2.xml", L"OK"));

    // The channels as they come round, each once, from the first one on.
    std::vector<std::string> shown;
    PumpUntil(
        [&] {
            PrintBoard(m_flash.ControlWindow());
            std::string line = NewsLine(ts::ReadFileOr(record));
            // A line is taken only when all three channels are there, when it differs from the one
            // taken last and, for the first, when it is Harbour's. Seeing Garden, Harbour,
            // Harbour, Tides, Garden thus collects Harbour, Tides, Garden, whatever channel the
            // board was at when the third one arrived.
            if (line.find("news\t3 channels\t") == 0 && (shown.empty() || shown.back() != line) &&
                (!shown.empty() || line.find("\tHarbour\t") != std::string::npos)) {
                shown.push_back(line);
            }
            return shown.size() >= 3;
        },
        30000);
    const std::vector<std::string> expected = {"news\t3 channels\tHarbour\tHarbour headline",
                                               "news\t3 channels\tTides\tTides headline",
                                               "news\t3 channels\tGarden\tGarden headline"};
    // The result of the pumping was dropped because this comparison fails as well when too few
    // lines came, and then shows which ones did.
    EXPECT_EQ(expected, shown);
}

// A channel whose feed could not be fetched is on the board with what went wrong, and with the headlines it had.
TEST_F(FlashHost, BoardShowsAChannelThatCouldNotBeFetched)
{
    ASSERT_TRUE(ts::MakeDirs(m_dir / L"RSS\\Cache"));
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"RSS\\Cache\\channels.opml", Sites({"a"})));
    std::wstring record = m_dir / L"board.txt";
    ScopedEnv recordEnv(L"FLASH_STANDIN_BOARD", record.c_str());
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, WriteMovie(L"main.swf", kNewsMovie)));
    ASSERT_TRUE(WaitForEvents(1));
    // The panel after the question and before any answer; every case below has to look different
    // from it.
    const std::vector<COLORREF> waiting = NewsPanel(PrintBoard(m_flash.ControlWindow()));
    struct Case {
        const wchar_t* cache;
        const wchar_t* status;
        const char* line;
    };
    // The cases run one after the other on the same board, and the last one relies on the
    // headlines the third has brought. Without a cache the link takes the title's place and the
    // headline stays empty; the status is added only when it is not OK.
    const Case cases[] = {
        {L"", L"Failed", "news\t1 channels\thttp://127.0.0.1/a\t\tFailed"},
        {L"", L"Disconnected", "news\t1 channels\thttp://127.0.0.1/a\t\tDisconnected"},
        {L"RSS/Cache/1.xml", L"OK", "news\t1 channels\tHarbour\tFerry on time"},
        // A later failure: the program names the cache it has, and the board keeps its headlines.
        {L"RSS/Cache/1.xml", L"Failed", "news\t1 channels\tHarbour\tFerry on time\tFailed"},
    };
    for (const Case& c : cases) {
        // The first two cases name no cache, so no feed file exists while they run.
        if (*c.cache) {
            ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"RSS\\Cache\\1.xml",
                                           "<cachedata><title>Harbour</title><item><title>Ferry on time</title>"
                                           "</item></cachedata>"));
        }
        Reply(L"_root.news", L"onRefreshRSS", Refreshed(L"a", c.cache, c.status));
        Print print;
        EXPECT_TRUE(PumpUntil(
            [&] {
                print = PrintBoard(m_flash.ControlWindow());
                // Compared as a whole line, so a status left over from the case before would be
                // noticed.
                return NewsLine(ts::ReadFileOr(record)) == c.line;
            },
            10000))
            << c.line << "\nrecord:\n"
            << ts::ReadFileOr(record);
        EXPECT_TRUE(waiting != NewsPanel(print)) << c.line << ": the panel still waits for the channels";
    }
}

// The month starts its weeks on the day of the calendar settings, and again after the settings change.
TEST_F(FlashHost, BoardCalendarWeekStartsOnTheDayOfTheCalendarSettings)
{
    ASSERT_TRUE(ts::MakeDirs(m_dir / L"Calendar"));
    // Writes the calendar settings with the given start of the week. The board sees the change
    // only when it reads the file again.
    auto setStart = [&](const char* day) {
        ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"Calendar\\data.xml",
                                       std::string("<conf_data><setting><calendar>") + day +
                                           "</calendar><holiday><display>true</display></holiday></setting>"
                                           "</conf_data>"));
    };
    // Written before the movie is loaded, so the first drawing already uses it.
    setStart("mon");
    std::wstring record = m_dir / L"board.txt";
    ScopedEnv recordEnv(L"FLASH_STANDIN_BOARD", record.c_str());
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, WriteMovie(L"main.swf", "view board\n")));
    // Monday 11 January 2027: the month starts on a Friday.
    Reply(L"_root.clock", L"onSetTime",
          L"<arg><time><year>2027</year><month>1</month><week>1</week><day>11</day><hour>9</hour><minute>30</minute>"
          L"<second>0</second></time></arg>");
    Reply(L"_root.calendar", L"memoUpdated", L"");
    // The grid's first and last columns (the Sundays and their heading are in red).
    auto columns = [&] {
        // Both columns come from one print. Each is 40 wide, and six columns to the right of the
        // first at 36 the seventh begins at 36 + 6 * 40 = 276. The print also renews the record
        // that the checks read afterwards.
        Print print = PrintBoard(m_flash.ControlWindow());
        return std::make_pair(RedPixels(Part(print, 36, 530, 40, 220)), RedPixels(Part(print, 276, 530, 40, 220)));
    };
    // With weeks from Monday the Sundays stand in the last column. No holiday file is written in
    // this test, so Sundays are the only cause of red in the grid.
    auto monday = columns();
    EXPECT_EQ(0u, monday.first) << "red in the first column: the week starts on Sunday";
    EXPECT_GT(monday.second, 0u) << "no Sundays in the last column";
    EXPECT_NE(std::string::npos, ts::ReadFileOr(record).find("\tweek from Monday\n")) << ts::ReadFileOr(record);

    // A stored day in other letter case is no day the page knows: the week starts on Sunday.
    setStart("Mon");
    // The label tells the board that the settings have changed, upon which the file is to be read
    // anew without loading the movie again.
    Reply(L"_root", L"onSettingChanged", L"<arg><module>Calendar</module></arg>");
    // The two columns have changed roles: the Sundays are first now and the Saturdays, which are
    // not red, come last.
    auto sunday = columns();
    EXPECT_GT(sunday.first, 0u) << "no Sundays in the first column";
    EXPECT_EQ(0u, sunday.second) << "red in the last column: the week does not start on Sunday";
    EXPECT_NE(std::string::npos, ts::ReadFileOr(record).find("\tweek from Sunday\n")) << ts::ReadFileOr(record);
}
