// Stand-in for the media platform's status service: a local COM server with the status class (its status
// arrays and its connection point for IKavRsStatusEventCallback), the request class, and a control class
// through which a test sets the status, fires notifications and names the call log.
//   KavRs.exe /RegServer | /UnregServer   writes or removes the classes and both type libraries
//   KavRs.exe -Embedding                  started by COM
// The call log goes to the file that SetLogFile named, else to the one KAVRS_STANDIN_LOG names. The server
// ends when its last object is released, when nobody asked for one within 30 s, or when every process that
// holds one of its objects has ended: a client that a test kills releases nothing, and COM does not tell
// the server. It serves from the multithreaded apartment, where a call can name the process that made it.
#include "KavRsLib.h"
#include "KavRsStandin.h"

#include "standins/common/StandinLog.h"
#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "framework/LogLine.h"

#include <shlwapi.h>
#include <ocidl.h>
#include <olectl.h>
#include <rpc.h>
#include <rpcdcep.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr DWORD kFirstClientBoundMs = 30000;
constexpr UINT kLivenessCheckMs = 100;

// Calls arrive on any thread of the apartment: the log path, the status, the sinks and the clients are
// changed under this lock, and no call leaves the process while it is held.
std::mutex g_lock;
std::wstring g_logPath;

void Log(const std::vector<std::wstring>& fields)
{
    std::lock_guard<std::mutex> guard(g_lock);
    standin::AppendLogLineTo(g_logPath.empty() ? standin::EnvValue(L"KAVRS_STANDIN_LOG") : g_logPath,
                             fw::JoinLogFields(fields));
}

// The process that started this one: the owner of what a call that names no process asks for.
DWORD g_parentProcess = 0;

// The processes that hold objects (or a lock) of the server, each with its count. A process is opened at
// its first call, while it lives, so that its end is seen even when its id is given to another.
class CClients {
public:
    // The process making the current call.
    static DWORD Caller()
    {
        unsigned long pid = 0;
        return ::I_RpcBindingInqLocalClientPID(nullptr, &pid) == RPC_S_OK && pid != 0 ? DWORD(pid) : g_parentProcess;
    }
    void Hold(DWORD pid)
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Client& client = m_clients[pid];
        if (client.holds++ == 0) {
            client.process.reset(::OpenProcess(SYNCHRONIZE, FALSE, pid));
        }
    }
    void Let(DWORD pid)
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = m_clients.find(pid);
        if (it != m_clients.end() && --it->second.holds <= 0) {
            m_clients.erase(it);
        }
    }
    // Something is held, and every process that holds it has ended (one that could not be opened counts as
    // ended: it was gone by the time it was seen).
    bool OnlyEndedHolders()
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (const auto& entry : m_clients) {
            const fw::UniqueHandle& process = entry.second.process;
            if (process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
                return false;
            }
        }
        return !m_clients.empty();
    }

private:
    struct Client {
        fw::UniqueHandle process;
        LONG holds = 0;
    };
    std::map<DWORD, Client> m_clients;
};
CClients g_clients;

// The process for which the current thread is making an object.
thread_local DWORD t_creatingFor = 0;

// An object of the server, held for the process that asked for it.
class CHeldForClient {
public:
    CHeldForClient() : m_client(t_creatingFor ? t_creatingFor : g_parentProcess) { g_clients.Hold(m_client); }
    ~CHeldForClient() { g_clients.Let(m_client); }
    CHeldForClient(const CHeldForClient&) = delete;
    CHeldForClient& operator=(const CHeldForClient&) = delete;

private:
    DWORD m_client;
};

std::wstring Number(long long value)
{
    return std::to_wstring(value);
}

std::wstring HrText(HRESULT hr)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Elements of a one-dimensional array; 0 for none.
LONG Count(SAFEARRAY* array)
{
    LONG low = 0, high = -1;
    if (!array || ::SafeArrayGetLBound(array, 1, &low) != S_OK || ::SafeArrayGetUBound(array, 1, &high) != S_OK) {
        return 0;
    }
    return high - low + 1;
}

SAFEARRAY* ArrayOf(const VARIANT& v)
{
    if ((v.vt & VT_ARRAY) == 0) {
        return nullptr;
    }
    return (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
}

// An owned copy of a SAFEARRAY.
class ArrayCopy {
public:
    ArrayCopy() = default;
    ~ArrayCopy() { Reset(nullptr); }
    ArrayCopy(const ArrayCopy&) = delete;
    ArrayCopy& operator=(const ArrayCopy&) = delete;
    HRESULT Assign(SAFEARRAY* source)
    {
        SAFEARRAY* copy = nullptr;
        if (source) {
            HRESULT hr = ::SafeArrayCopy(source, &copy);
            if (FAILED(hr)) {
                return hr;
            }
        }
        Reset(copy);
        return S_OK;
    }
    // A copy for an out parameter: the kept array, or an empty vector of `type` when none is kept.
    HRESULT CopyOut(VARTYPE type, SAFEARRAY** out) const
    {
        *out = nullptr;
        if (m_array) {
            return ::SafeArrayCopy(m_array, out);
        }
        *out = ::SafeArrayCreateVector(type, 0, 0);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    SAFEARRAY* Get() const { return m_array; }

private:
    void Reset(SAFEARRAY* array)
    {
        if (m_array) {
            ::SafeArrayDestroy(m_array);
        }
        m_array = array;
    }
    SAFEARRAY* m_array = nullptr;
};

struct StatusArrays {
    ArrayCopy categories, eventIds, values;
};
StatusArrays g_status;

// Every advised sink of every status object, in the order of their advice.
struct Sink {
    DWORD cookie;
    const void* owner;
    fw::ComPtr<IKavRsStatusEventCallback> callback;
};
std::vector<Sink> g_sinks;
DWORD g_nextCookie = 1;
std::atomic<bool> g_everCreated{false};

class CStatusService
    : public fw::ComObject<CStatusService, IKavRsStatusService, IConnectionPointContainer, IConnectionPoint>,
      private CHeldForClient {
public:
    static const fw::QiEntry kQiTable[];

    CStatusService() { Log({L"Create", L"status"}); }
    ~CStatusService() override
    {
        // Released after the lock: a release may call out of the process.
        std::vector<Sink> gone;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            for (auto it = g_sinks.begin(); it != g_sinks.end();) {
                if (it->owner == this) {
                    gone.push_back(std::move(*it));
                    it = g_sinks.erase(it);
                } else {
                    ++it;
                }
            }
        }
        gone.clear();
        Log({L"Destroy", L"status"});
    }

    STDMETHODIMP GetServiceVersion(LONG* version) override
    {
        if (!version) {
            return E_POINTER;
        }
        *version = 1;
        return S_OK;
    }
    STDMETHODIMP GetStatus(SAFEARRAY** categories, SAFEARRAY** eventIds, SAFEARRAY** values) override
    {
        if (!categories || !eventIds || !values) {
            return E_POINTER;
        }
        *categories = *eventIds = *values = nullptr;
        return fw::ComGuard([&]() -> HRESULT {
            HRESULT hr;
            {
                std::lock_guard<std::mutex> guard(g_lock);
                hr = g_status.categories.CopyOut(VT_I4, categories);
                if (SUCCEEDED(hr)) {
                    hr = g_status.eventIds.CopyOut(VT_I4, eventIds);
                }
                if (SUCCEEDED(hr)) {
                    hr = g_status.values.CopyOut(VT_VARIANT, values);
                }
            }
            Log({L"GetStatus", Number(Count(*categories)), Number(Count(*eventIds)), Number(Count(*values)),
                 HrText(hr)});
            if (FAILED(hr)) {
                for (SAFEARRAY** out : {categories, eventIds, values}) {
                    if (*out) {
                        ::SafeArrayDestroy(*out);
                        *out = nullptr;
                    }
                }
            }
            return hr;
        });
    }

    // IConnectionPointContainer: the one point is this object's IConnectionPoint.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override
    {
        if (out) {
            *out = nullptr;
        }
        return E_NOTIMPL;
    }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        if (!::IsEqualIID(iid, IID_IKavRsStatusEventCallback)) {
            return CONNECT_E_NOCONNECTION;
        }
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }

    // IConnectionPoint
    STDMETHODIMP GetConnectionInterface(IID* iid) override
    {
        if (!iid) {
            return E_POINTER;
        }
        *iid = IID_IKavRsStatusEventCallback;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override
    {
        if (!out) {
            return E_POINTER;
        }
        *out = static_cast<IConnectionPointContainer*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!cookie) {
            return E_POINTER;
        }
        *cookie = 0;
        if (!sink) {
            return E_POINTER;
        }
        return fw::ComGuard([&]() -> HRESULT {
            fw::ComPtr<IKavRsStatusEventCallback> callback;
            HRESULT hr = sink->QueryInterface(IID_IKavRsStatusEventCallback, callback.PutVoid());
            if (FAILED(hr)) {
                Log({L"Advise", L"0", HrText(hr)});
                return CONNECT_E_CANNOTCONNECT;
            }
            {
                std::lock_guard<std::mutex> guard(g_lock);
                g_sinks.push_back({g_nextCookie, this, callback});
                *cookie = g_nextCookie++;
            }
            Log({L"Advise", Number(*cookie), HrText(S_OK)});
            return S_OK;
        });
    }
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        // Released after the lock: the release may call back into this process.
        fw::ComPtr<IKavRsStatusEventCallback> callback;
        bool found = false;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            for (auto it = g_sinks.begin(); it != g_sinks.end(); ++it) {
                if (it->cookie == cookie && it->owner == this) {
                    callback = std::move(it->callback);
                    g_sinks.erase(it);
                    found = true;
                    break;
                }
            }
        }
        callback.Reset();
        if (found) {
            Log({L"Unadvise", Number(cookie)});
            return S_OK;
        }
        Log({L"Unadvise", Number(cookie), HrText(CONNECT_E_NOCONNECTION)});
        return CONNECT_E_NOCONNECTION;
    }
    STDMETHODIMP EnumConnections(IEnumConnections** out) override
    {
        if (out) {
            *out = nullptr;
        }
        return E_NOTIMPL;
    }
};

const fw::QiEntry CStatusService::kQiTable[] = {
    FW_QI_ENTRY(CStatusService, IKavRsStatusService, IID_IKavRsStatusService),
    FW_QI_ENTRY(CStatusService, IConnectionPointContainer, IID_IConnectionPointContainer),
    FW_QI_ENTRY(CStatusService, IConnectionPoint, IID_IConnectionPoint), FW_QI_END};

class CStatusRequest : public fw::ComObject<CStatusRequest, IKavRsStatusRequest>, private CHeldForClient {
public:
    static const fw::QiEntry kQiTable[];

    STDMETHODIMP SendRequest(LONG category, LONG eventId, VARIANT value, LONG kind) override
    {
        Log({L"SendRequest", Number(category), Number(eventId), Number(value.vt), Number(kind)});
        return S_OK;
    }
};

const fw::QiEntry CStatusRequest::kQiTable[] = {
    FW_QI_ENTRY(CStatusRequest, IKavRsStatusRequest, IID_IKavRsStatusRequest), FW_QI_END};

class CStandinControl : public fw::ComObject<CStandinControl, IKavRsStandinControl>, private CHeldForClient {
public:
    static const fw::QiEntry kQiTable[];

    STDMETHODIMP SetLogFile(BSTR path) override
    {
        return fw::ComGuard([&]() -> HRESULT {
            std::lock_guard<std::mutex> guard(g_lock);
            g_logPath = path ? path : L"";
            return S_OK;
        });
    }
    STDMETHODIMP SetStatus(VARIANT categories, VARIANT eventIds, VARIANT values) override
    {
        HRESULT hr;
        std::vector<std::wstring> line;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            hr = g_status.categories.Assign(ArrayOf(categories));
            if (SUCCEEDED(hr)) {
                hr = g_status.eventIds.Assign(ArrayOf(eventIds));
            }
            if (SUCCEEDED(hr)) {
                hr = g_status.values.Assign(ArrayOf(values));
            }
            line = {L"SetStatus", Number(Count(g_status.categories.Get())), Number(Count(g_status.eventIds.Get())),
                    Number(Count(g_status.values.Get()))};
        }
        Log(line);
        return hr;
    }
    STDMETHODIMP Fire(VARIANT categories, VARIANT eventIds, VARIANT values, LONG* delivered) override
    {
        if (!delivered) {
            return E_POINTER;
        }
        *delivered = 0;
        return fw::ComGuard([&]() -> HRESULT {
            // A sink may unadvise while it is called: the calls go to a copy of the list.
            std::vector<fw::ComPtr<IKavRsStatusEventCallback>> callbacks;
            {
                std::lock_guard<std::mutex> guard(g_lock);
                for (const Sink& sink : g_sinks) {
                    callbacks.push_back(sink.callback);
                }
            }
            for (auto& callback : callbacks) {
                HRESULT hr = callback->OnStatusEvent(ArrayOf(categories), ArrayOf(eventIds), ArrayOf(values));
                if (SUCCEEDED(hr)) {
                    ++*delivered;
                }
            }
            Log({L"Fire", Number(Count(ArrayOf(categories))), Number(Count(ArrayOf(eventIds))),
                 Number(Count(ArrayOf(values))), Number(*delivered), Number(LONG(callbacks.size()))});
            return S_OK;
        });
    }
    STDMETHODIMP GetSinkCount(LONG* count) override
    {
        if (!count) {
            return E_POINTER;
        }
        std::lock_guard<std::mutex> guard(g_lock);
        *count = LONG(g_sinks.size());
        return S_OK;
    }
};

const fw::QiEntry CStandinControl::kQiTable[] = {
    FW_QI_ENTRY(CStandinControl, IKavRsStandinControl, IID_IKavRsStandinControl), FW_QI_END};

// A class object registered for the process's life: not counted among the live objects.
class CFactory : public IClassFactory {
public:
    explicit CFactory(fw::ComCreateFn create) : m_create(create) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out) {
            return E_POINTER;
        }
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        if (outer) {
            return CLASS_E_NOAGGREGATION;
        }
        // The server counts as busy while the object is made, so that it does not end before it exists.
        fw::ComModuleAddRef();
        t_creatingFor = CClients::Caller();
        const HRESULT hr = m_create(iid, out);
        t_creatingFor = 0;
        g_everCreated = true;
        fw::ComModuleRelease();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock) {
            fw::ComModuleAddRef();
            g_clients.Hold(CClients::Caller());
        } else {
            g_clients.Let(CClients::Caller());
            fw::ComModuleRelease();
        }
        return S_OK;
    }

private:
    fw::ComCreateFn m_create;
};

CFactory g_statusFactory(fw::CreateComInstance<CStatusService>);
CFactory g_requestFactory(fw::CreateComInstance<CStatusRequest>);
CFactory g_controlFactory(fw::CreateComInstance<CStandinControl>);

struct ClassEntry {
    const CLSID* clsid;
    const wchar_t* name;
    CFactory* factory;
};
const ClassEntry kClasses[] = {
    {&CLSID_KavRsStatusService, L"KavRs status service", &g_statusFactory},
    {&CLSID_KavRsStatusRequest, L"KavRs status request", &g_requestFactory},
    {&CLSID_KavRsStandinControl, L"KavRs stand-in control", &g_controlFactory},
};

std::wstring GuidText(REFGUID guid)
{
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring ModulePath()
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
}

bool SetDefaultValue(const std::wstring& keyPath, const std::wstring& value)
{
    fw::UniqueHkey key;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                          nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    DWORD bytes = DWORD((value.size() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) ==
           ERROR_SUCCESS;
}

bool RegisterTypeLibrary(const std::wstring& path)
{
    // Registered with the path as given: Wine's REGKIND_REGISTER drops a resource number ("\\2").
    fw::ComPtr<ITypeLib> library;
    return SUCCEEDED(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Put())) &&
           SUCCEEDED(::RegisterTypeLib(library.Get(), const_cast<LPOLESTR>(path.c_str()), nullptr));
}

bool Register()
{
    const std::wstring path = ModulePath();
    if (path.empty()) {
        return false;
    }
    // COM appends " -Embedding" to the command line: the path is quoted for the spaces in it.
    for (const ClassEntry& entry : kClasses) {
        const std::wstring key = L"CLSID\\" + GuidText(*entry.clsid);
        if (!SetDefaultValue(key, entry.name) || !SetDefaultValue(key + L"\\LocalServer32", L"\"" + path + L"\"")) {
            return false;
        }
    }
    // The interfaces' proxies come from the type libraries (the oleautomation marshaller).
    return RegisterTypeLibrary(path) && RegisterTypeLibrary(path + L"\\2");
}

bool Unregister()
{
    for (const ClassEntry& entry : kClasses) {
        LSTATUS status = ::SHDeleteKeyW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(*entry.clsid)).c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            return false;
        }
    }
    ::UnRegisterTypeLib(LIBID_KavRsLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
    ::UnRegisterTypeLib(LIBID_KavRsStandinLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
    return true;
}

DWORD ParentProcessId()
{
    fw::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return 0;
    }
    PROCESSENTRY32W entry = {sizeof(entry)};
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self) {
            return entry.th32ParentProcessID;
        }
    }
    return 0;
}

bool HasSwitch(const wchar_t* commandLine, const wchar_t* name)
{
    std::wstring line = commandLine ? commandLine : L"";
    for (wchar_t& c : line) {
        c = wchar_t(::towlower(c));
    }
    std::wstring wanted = name;
    for (wchar_t& c : wanted) {
        c = wchar_t(::towlower(c));
    }
    return line.find(L"/" + wanted) != std::wstring::npos || line.find(L"-" + wanted) != std::wstring::npos;
}

// Serves COM until the process has no more reason to live.
void Serve()
{
    g_parentProcess = ParentProcessId();
    std::vector<DWORD> cookies;
    for (const ClassEntry& entry : kClasses) {
        DWORD cookie = 0;
        HRESULT hr =
            ::CoRegisterClassObject(*entry.clsid, entry.factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        if (SUCCEEDED(hr)) {
            cookies.push_back(cookie);
        } else {
            Log({L"CoRegisterClassObject", GuidText(*entry.clsid), HrText(hr)});
        }
    }
    Log({L"Started"});
    const DWORD started = ::GetTickCount();
    ::SetTimer(nullptr, 0, kLivenessCheckMs, nullptr);
    const wchar_t* reason = L"quit";
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr) {
            const bool idle = fw::ComModuleLockCount() == 0;
            if (idle && (g_everCreated || ::GetTickCount() - started > kFirstClientBoundMs)) {
                reason = g_everCreated ? L"last object released" : L"no client";
                break;
            }
            if (!idle && g_clients.OnlyEndedHolders()) {
                reason = L"every client ended";
                break;
            }
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    for (DWORD cookie : cookies) {
        ::CoRevokeClassObject(cookie);
    }
    std::vector<Sink> sinks;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        sinks.swap(g_sinks);
    }
    sinks.clear();
    Log({L"Ended", reason});
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int)
{
    if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        return 1;
    }
    int result = 0;
    if (HasSwitch(commandLine, L"regserver")) {
        result = Register() ? 0 : 1;
    } else if (HasSwitch(commandLine, L"unregserver")) {
        result = Unregister() ? 0 : 1;
    } else {
        Serve();
    }
    ::CoUninitialize();
    return result;
}
