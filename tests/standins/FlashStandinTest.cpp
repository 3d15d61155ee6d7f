// The Flash control stand-in: its COM server straight from the staged file, its dispatch surface, and
// the control hosted in a dialog item through the framework's ActiveX host, as the board hosts it.
#include "TestSupport.h"

#include "framework/AxHost.h"
#include "framework/ComServer.h"
#include "framework/Dialog.h"
#include "framework/Handles.h"
#include "framework/LogLine.h"
#include "framework/WinApp.h"
#include "standins/flash/FlashStandinIds.h"

#include <gtest/gtest.h>

#include <olectl.h>

#include <memory>
#include <utility>

namespace {

constexpr UINT kHostDialog = 300;
constexpr int kFlashItem = 1046;
// {6E0F7C52-3B1D-4C8A-9B27-51D0A4E3F918}: a class no server of ours serves.
constexpr CLSID kOtherClsid = {0x6E0F7C52, 0x3B1D, 0x4C8A, {0x9B, 0x27, 0x51, 0xD0, 0xA4, 0xE3, 0xF9, 0x18}};

// Sets a variable of this process for one test, then removes it.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const wchar_t* value) : m_name(name) { ::SetEnvironmentVariableW(name, value); }
    ~ScopedEnv() { ::SetEnvironmentVariableW(m_name, nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const wchar_t* m_name;
};

// Runs this thread's messages until `done` holds or the bound passes.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    return ts::PumpUntil(done, timeoutMs);
}

std::wstring StagedServerPath()
{
    return ts::KnownFolder(CSIDL_SYSTEM) + L"\\FlashStandin.ocx";
}

std::wstring RegString(HKEY root, const std::wstring& path, const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    DWORD bytes = sizeof(value) - sizeof(wchar_t);
    if (::RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) {
        return L"<none>";
    }
    return value;
}

bool KeyExists(HKEY root, const std::wstring& path)
{
    fw::UniqueHkey key;
    return ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The server loaded from its staged file, without the registry.
class StandinServer {
public:
    StandinServer() : m_module(::LoadLibraryW(StagedServerPath().c_str()))
    {
        if (m_module) {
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
    bool Loaded() const { return getClassObject && canUnloadNow && registerServer && unregisterServer; }
    std::wstring Path() const
    {
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(m_module.get(), path, MAX_PATH);
        return path;
    }

    HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;
    HRESULT(STDAPICALLTYPE* registerServer)() = nullptr;
    HRESULT(STDAPICALLTYPE* unregisterServer)() = nullptr;

private:
    fw::UniqueModule m_module;
};

TEST(FlashStandinServer, ClassObjectsInterfacesAndReferenceCounts)
{
    fw::ScopedCoInit com;
    StandinServer server;
    ASSERT_TRUE(server.Loaded()) << "staged server missing: " << ts::Utf8(StagedServerPath());

    fw::ComPtr<IClassFactory> factory;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, server.getClassObject(kOtherClsid, IID_IClassFactory, factory.PutVoid()));
    EXPECT_FALSE(factory);
    EXPECT_EQ(E_POINTER, server.getClassObject(flash::kClsidFlashControl, IID_IClassFactory, nullptr));
    EXPECT_EQ(S_OK, server.canUnloadNow());

    ASSERT_EQ(S_OK, server.getClassObject(flash::kClsidFlashControl, IID_IClassFactory, factory.PutVoid()));
    EXPECT_EQ(S_FALSE, server.canUnloadNow()) << "a live class factory must keep the server loaded";
    fw::ComPtr<IUnknown> object;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(factory.Get(), IID_IUnknown, object.PutVoid()));
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, object.PutVoid()));
    EXPECT_FALSE(object);
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, object.PutVoid()));
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory.Reset();
    EXPECT_EQ(S_FALSE, server.canUnloadNow());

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
        fw::ComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, itf->QueryInterface(IID_IUnknown, identity.PutVoid())) << name;
        EXPECT_EQ(object.Get(), identity.Get()) << name;
    }
    void* missing = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IClassFactory, &missing));
    EXPECT_EQ(nullptr, missing);

    // The connection point is an object of its own that leads back to the control.
    fw::ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(S_OK, object.As(IID_IConnectionPointContainer, container));
    fw::ComPtr<IConnectionPoint> point;
    EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IDispatch, point.Put()));
    ASSERT_EQ(S_OK, container->FindConnectionPoint(flash::kDiidFlashEvents, point.Put()));
    fw::ComPtr<IConnectionPointContainer> notContainer;
    EXPECT_EQ(E_NOINTERFACE, point.As(IID_IConnectionPointContainer, notContainer));
    fw::ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(S_OK, point->GetConnectionPointContainer(back.Put()));
    EXPECT_EQ(container.Get(), back.Get());
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(12345));
    fw::ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(S_OK, container->EnumConnectionPoints(points.Put()));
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
    GUID source = GUID_NULL;
    EXPECT_EQ(S_OK, classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source));
    EXPECT_TRUE(::IsEqualGUID(flash::kDiidFlashEvents, source));
    points.Reset();
    classInfo.Reset();
    back.Reset();
    point.Reset();
    container.Reset();

    // Every reference handed out above is back: the creation reference is the last one.
    EXPECT_EQ(2u, object->AddRef());
    EXPECT_EQ(1u, object->Release());
    EXPECT_EQ(0u, object.Detach()->Release());
    EXPECT_EQ(S_FALSE, server.canUnloadNow()) << "the server lock still holds";
    ASSERT_EQ(S_OK, server.getClassObject(flash::kClsidFlashControl, IID_IClassFactory, factory.PutVoid()));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_EQ(S_OK, server.canUnloadNow());
}

TEST(FlashStandinServer, RegistersInprocServerWithoutProgId)
{
    const std::wstring clsidKey = L"CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}";
    // Staging registered it where the board's check looks for it.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\" + clsidKey + L"\\InprocServer32"));

    StandinServer server;
    ASSERT_TRUE(server.Loaded());
    ts::RegScratch scratch;
    fw::UniqueHkey classes;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, (scratch.Path() + L"\\Classes").c_str(), 0, nullptr,
                                               0, KEY_ALL_ACCESS, nullptr, classes.put(), nullptr));
    // The server writes to HKCR; point HKCR at the scratch key for this process while it does.
    ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_CLASSES_ROOT, classes.get()));
    struct Restore {
        ~Restore() { ::RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr); }
    } restore;
    {
        fw::UniqueHkey probe;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CLASSES_ROOT, L"DaytideOverrideProbe", 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, probe.put(), nullptr));
        if (!KeyExists(classes.get(), L"DaytideOverrideProbe")) {
            ::RegDeleteKeyW(HKEY_CLASSES_ROOT, L"DaytideOverrideProbe");
            FAIL() << "HKCR override not in effect; not touching the real registration";
        }
    }

    ASSERT_EQ(S_OK, server.registerServer());
    EXPECT_EQ(server.Path(), RegString(classes.get(), clsidKey + L"\\InprocServer32", nullptr));
    EXPECT_EQ(L"Apartment", RegString(classes.get(), clsidKey + L"\\InprocServer32", L"ThreadingModel"));
    EXPECT_FALSE(KeyExists(classes.get(), clsidKey + L"\\ProgID"));

    EXPECT_EQ(S_OK, server.unregisterServer());
    EXPECT_FALSE(KeyExists(classes.get(), clsidKey));
    EXPECT_EQ(S_OK, server.unregisterServer()) << "keys already gone are no error";
    EXPECT_TRUE(KeyExists(classes.get(), L"DaytideOverrideProbe")) << "nothing else is touched";
}

TEST(FlashStandinDispatch, NamesVersionAndArgumentErrors)
{
    fw::ScopedCoInit com;
    fw::ComPtr<IDispatch> control;
    ASSERT_EQ(S_OK, ::CoCreateInstance(flash::kClsidFlashControl, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                       control.PutVoid()));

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
    const VersionCase versions[] = {
        {nullptr, S_OK, 0xA0000},    {L"0x90000", S_OK, 0x90000},         {L"524288", S_OK, 0x80000},
        {L"0X7000A", S_OK, 0x7000A}, {L"none", DISP_E_MEMBERNOTFOUND, 0}, {L"nine", DISP_E_MEMBERNOTFOUND, 0},
    };
    for (const VersionCase& c : versions) {
        ScopedEnv env(L"FLASH_STANDIN_VERSION", c.setting);
        DISPPARAMS none = {};
        fw::ScopedVariant result;
        HRESULT hr = control->Invoke(flash::kDispFlashVersion, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &none,
                                     result.Put(), nullptr, nullptr);
        const char* label = c.setting ? "set" : "unset";
        EXPECT_EQ(c.hr, hr) << label << " " << (c.setting ? ts::Utf8(c.setting) : "");
        if (c.hr == S_OK) {
            EXPECT_EQ(VT_I4, result.Get().vt);
            EXPECT_EQ(c.version, result.Get().lVal) << (c.setting ? ts::Utf8(c.setting) : "unset");
        }
    }

    DISPPARAMS none = {};
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              control->Invoke(0x70, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
    VARIANT one;
    ::VariantInit(&one);
    one.vt = VT_BSTR;
    one.bstrVal = ::SysAllocString(L"_root");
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
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        m_app.EnableActiveXControls();
        ASSERT_TRUE(m_dialog.Create()) << "dialog with the AtlAxWin item not created";
        ASSERT_EQ(S_OK, m_flash.Attach(m_dialog.GetSafeHwnd(), kFlashItem));
        m_token = std::make_shared<int>(0);
        auto token = m_token;
        ASSERT_EQ(S_OK, m_flash.Advise([this, token](DISPID id, DISPPARAMS* params) {
            if (id == flash::kDispFSCommand) {
                m_events.emplace_back(fw::CAxControl::ArgString(params, 0), fw::CAxControl::ArgString(params, 1));
            }
        }));
    }
    void TearDown() override
    {
        m_flash.Detach();
        m_dialog.DestroyWindow();
    }

    std::wstring WriteMovie(const wchar_t* name, const std::string& script)
    {
        std::wstring path = m_dir / name;
        EXPECT_TRUE(ts::WriteFileBytes(path, script));
        return path;
    }
    bool WaitForEvents(size_t count)
    {
        return PumpUntil([&] { return m_events.size() >= count; }, 10000);
    }

    ts::TempDir m_dir;
    std::wstring m_log = m_dir / L"flash.log";
    ScopedEnv m_logEnv{L"FLASH_STANDIN_LOG", m_log.c_str()};
    ScopedEnv m_versionEnv{L"FLASH_STANDIN_VERSION", L"0x90000"};
    fw::ScopedCoInit m_com;
    fw::CWinApp m_app;
    HostDialog m_dialog;
    fw::CAxControl m_flash;
    std::shared_ptr<int> m_token;
    std::vector<std::pair<std::wstring, std::wstring>> m_events;
};

TEST_F(FlashHost, ScriptEventsCallsAndKeysReachHostAndLog)
{
    EXPECT_TRUE(::IsEqualIID(flash::kDiidFlashEvents, m_flash.EventInterface()));
    HWND own = m_flash.ControlWindow();
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(m_flash.HostWindow(), ::GetParent(own));
    // The control follows its item's size.
    ::MoveWindow(m_flash.HostWindow(), 0, 0, 200, 100, TRUE);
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
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, movie));
    EXPECT_TRUE(m_events.empty()) << "events come from the message loop, never inside the put";
    ASSERT_TRUE(WaitForEvents(3));
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"_root", L"<arg><msg>getSystemStatus</msg></arg>"},
        {L"_root.news", L""},
        {L"_root.clock", L"<arg>caf\u00E9\tx\\y</arg>"},
    };
    EXPECT_EQ(expected, m_events);

    EXPECT_EQ(S_OK, m_flash.InvokeMethod(flash::kDispSetVariable, {L"_root.inParam", L"<a>\\b\r\n</a>"}));
    EXPECT_EQ(S_OK, m_flash.InvokeMethod(flash::kDispTCallLabel, {L"_root", L"onSettingRestored"}));
    ::PostMessageW(own, WM_KEYDOWN, VK_F5, 1);
    ::PostMessageW(own, WM_KEYUP, VK_F5, 0xC0000001);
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
    EXPECT_TRUE(PumpUntil([&] { return ts::ReadLogLines(m_log).size() >= lines.size(); }, 5000));
    EXPECT_EQ(lines, ts::ReadLogLines(m_log));

    // The window shows the calls: something other than the background gets drawn.
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 200, 100);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    ::SendMessageW(own, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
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
    EXPECT_EQ(1, m_token.use_count());
}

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
    ASSERT_EQ(S_OK, m_flash.GetProperty(flash::kDispMovie, current.Put()));
    ASSERT_EQ(VT_BSTR, current.Get().vt);
    EXPECT_EQ(second, current.Get().bstrVal);

    const std::wstring absent = m_dir / L"absent.swf";
    ASSERT_EQ(S_OK, m_flash.PutProperty(flash::kDispMovie, absent));
    std::vector<std::wstring> lines = ts::ReadLogLines(m_log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(L"Movie\t" + fw::EscapeLogField(absent) + L"\tmissing", lines.back());
}

} // namespace
