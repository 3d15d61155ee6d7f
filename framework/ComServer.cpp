/*
 * Serves a DLL's COM classes from one class table: it finds and runs class factories, writes and
 * removes the registry keys, and answers IDispatch from the embedded type library. A class request
 * goes from ComGetClassObject to a CClassFactory bound to one table entry, whose create function
 * makes the object. Objects, factories and LockServer calls share one module count, which
 * ComCanUnloadNow reads. Registration writes the keys class by class, then the server-wide ones.
 * The dispatch helpers all go through ModuleTypeInfo and its locked cache.
 */
#include "ComServer.h"

#include "Handles.h"
#include "Result.h"

#include <oleauto.h>
#include <shlwapi.h>

#include <cstring>

#include <map>
#include <mutex>
#include <string>

namespace fw {
namespace {

// Changed only by interlocked calls, since objects may be created and released on several threads
// at once.
LONG g_moduleLocks = 0;

// Makes objects of one class. It keeps a pointer to the table entry, not a copy, so the entry
// array must outlive every factory; being a ComObject, a factory holds the module count itself.
class CClassFactory : public ComObject<CClassFactory, IClassFactory> {
public:
    explicit CClassFactory(const ComClassEntry* entry) : m_entry(entry) {}
    static const QiEntry kQiTable[];

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        if (outer) {
            // An aggregated object is asked for its own IUnknown only.
            if (!m_entry->createAggregated || !::IsEqualIID(iid, IID_IUnknown)) {
                return CLASS_E_NOAGGREGATION;
            }
            return m_entry->createAggregated(outer, out);
        }
        return m_entry->create(iid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock) {
            ComModuleAddRef();
        } else {
            ComModuleRelease();
        }
        return S_OK;
    }

private:
    const ComClassEntry* m_entry;
};

const QiEntry CClassFactory::kQiTable[] = {FW_QI_ENTRY(CClassFactory, IClassFactory, IID_IClassFactory), FW_QI_END};

std::wstring GuidText(REFGUID guid)
{
    // A GUID in braces takes 38 characters, so with its terminator it needs 39 of the 40.
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

// Creates the key if it is missing, then writes one string value. A null name means the key's
// default value; a null value creates the key and writes nothing, which is how an absent
// description or appName passes through.
LSTATUS SetKeyValue(HKEY root, const std::wstring& path, const wchar_t* name, const wchar_t* value)
{
    UniqueHkey key;
    LSTATUS status = ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                       key.put(), nullptr);
    if (status != ERROR_SUCCESS || !value) {
        return status;
    }
    // The size is in bytes and counts the terminator: "Both" gives (4 + 1) * 2 = 10.
    DWORD bytes = static_cast<DWORD>((::lstrlenW(value) + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
}

LSTATUS DeleteTree(HKEY root, const std::wstring& path)
{
    // SHDeleteKeyW deletes the key with all below it, as Vista's RegDeleteTreeW does, and XP has it.
    LSTATUS status = ::SHDeleteKeyW(root, path.c_str());
    // A key that is already gone counts as deleted, so unregistering twice, or after a partial
    // registration, succeeds.
    return (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) ? ERROR_SUCCESS : status;
}

// Undoes a class whose registration failed halfway. Results are ignored because the caller reports
// the error that led here.
void UnregisterEntry(const ComClassEntry& entry)
{
    DeleteTree(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidText(*entry.clsid));
    if (entry.progId) {
        DeleteTree(HKEY_CLASSES_ROOT, entry.progId);
    }
    if (entry.versionIndependentProgId) {
        DeleteTree(HKEY_CLASSES_ROOT, entry.versionIndependentProgId);
    }
}

// Returns a pointer into `path` just past its last separator: "C:\Kit\thing.dll" gives
// "thing.dll", and a path without separators comes back whole. Nothing is allocated, so the result
// lives as long as `path`.
const wchar_t* FileNameOf(const wchar_t* path)
{
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c; ++c) {
        if (*c == L'\\' || *c == L'/') {
            name = c + 1;
        }
    }
    return name;
}

// Adds the optional keys of a class once RegisterEntry has made its CLSID key. Each write runs
// only while `status` is still ERROR_SUCCESS, so the first failure is the one returned.
LSTATUS RegisterServerExtras(const ComClassEntry& entry, const ComServerInfo& server)
{
    const std::wstring clsidText = GuidText(*entry.clsid);
    const std::wstring clsidKey = L"CLSID\\" + clsidText;
    // With neither text given this stays null, and SetKeyValue then leaves the default value
    // unset.
    const wchar_t* description = entry.description ? entry.description : entry.progId;
    LSTATUS status = ERROR_SUCCESS;
    if (entry.versionIndependentProgId) {
        const std::wstring key = entry.versionIndependentProgId;
        status = SetKeyValue(HKEY_CLASSES_ROOT, clsidKey + L"\\VersionIndependentProgID", nullptr, key.c_str());
        if (status == ERROR_SUCCESS) {
            status = SetKeyValue(HKEY_CLASSES_ROOT, key, nullptr, description);
        }
        if (status == ERROR_SUCCESS) {
            status = SetKeyValue(HKEY_CLASSES_ROOT, key + L"\\CLSID", nullptr, clsidText.c_str());
        }
        if (status == ERROR_SUCCESS && entry.progId) {
            status = SetKeyValue(HKEY_CLASSES_ROOT, key + L"\\CurVer", nullptr, entry.progId);
        }
    }
    if (status == ERROR_SUCCESS && server.appId) {
        status = SetKeyValue(HKEY_CLASSES_ROOT, clsidKey, L"AppID", GuidText(*server.appId).c_str());
    }
    if (status == ERROR_SUCCESS && server.typeLibrary) {
        status =
            SetKeyValue(HKEY_CLASSES_ROOT, clsidKey + L"\\TypeLib", nullptr, GuidText(*server.typeLibrary).c_str());
    }
    return status;
}

HRESULT RegisterAppId(const ComServerInfo& server, const wchar_t* modulePath)
{
    if (!server.appId) {
        return S_OK;
    }
    const std::wstring appIdText = GuidText(*server.appId);
    LSTATUS status = SetKeyValue(HKEY_CLASSES_ROOT, L"AppID\\" + appIdText, nullptr, server.appName);
    if (status == ERROR_SUCCESS) {
        // The second key is named after the module's file name and points back to the AppID, so
        // renaming the DLL after registration leaves the old name in the registry.
        status = SetKeyValue(HKEY_CLASSES_ROOT, std::wstring(L"AppID\\") + FileNameOf(modulePath), L"AppID",
                             appIdText.c_str());
    }
    RETURN_IF_FAILED(HRESULT_FROM_WIN32(status));
    return S_OK;
}

HRESULT RegisterTypeLibrary(const ComServerInfo& server, const wchar_t* modulePath)
{
    if (!server.typeLibrary) {
        return S_OK;
    }
    ComPtr<ITypeLib> library;
    // REGKIND_NONE loads the library without registering it, which leaves registration to the
    // explicit call below, where the path is given.
    RETURN_IF_FAILED(::LoadTypeLibEx(modulePath, REGKIND_NONE, library.Put()));
    RETURN_IF_FAILED(::RegisterTypeLib(library.Get(), const_cast<LPOLESTR>(modulePath), nullptr));
    return S_OK;
}

// `modulePath` may be null when the module's path could not be had; then only the AppID key named
// by GUID is removed, as the other steps need the path.
void UnregisterServerExtras(const ComServerInfo& server, const wchar_t* modulePath)
{
    if (server.appId) {
        DeleteTree(HKEY_CLASSES_ROOT, L"AppID\\" + GuidText(*server.appId));
        if (modulePath) {
            DeleteTree(HKEY_CLASSES_ROOT, std::wstring(L"AppID\\") + FileNameOf(modulePath));
        }
    }
    if (server.typeLibrary && modulePath) {
        ComPtr<ITypeLib> library;
        // UnRegisterTypeLib wants version, locale and system kind besides the GUID. They are read
        // from the library itself, so they match what registration used, and must be handed back
        // with ReleaseTLibAttr.
        TLIBATTR* attributes = nullptr;
        if (SUCCEEDED(::LoadTypeLibEx(modulePath, REGKIND_NONE, library.Put())) &&
            SUCCEEDED(library->GetLibAttr(&attributes))) {
            ::UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                                attributes->syskind);
            library->ReleaseTLibAttr(attributes);
        }
    }
}

// Writes the keys COM needs to find the class, then the ProgID keys if there is one. It stops
// writing at the first failure but removes nothing; the caller cleans up with UnregisterEntry.
LSTATUS RegisterEntry(const ComClassEntry& entry, const wchar_t* modulePath)
{
    const std::wstring clsidText = GuidText(*entry.clsid);
    const std::wstring clsidKey = L"CLSID\\" + clsidText;
    const wchar_t* description = entry.description ? entry.description : entry.progId;
    LSTATUS status = SetKeyValue(HKEY_CLASSES_ROOT, clsidKey, nullptr, description);
    if (status == ERROR_SUCCESS) {
        status = SetKeyValue(HKEY_CLASSES_ROOT, clsidKey + L"\\InprocServer32", nullptr, modulePath);
    }
    if (status == ERROR_SUCCESS && entry.threadingModel) {
        status =
            SetKeyValue(HKEY_CLASSES_ROOT, clsidKey + L"\\InprocServer32", L"ThreadingModel", entry.threadingModel);
    }
    if (entry.progId) {
        if (status == ERROR_SUCCESS) {
            status = SetKeyValue(HKEY_CLASSES_ROOT, clsidKey + L"\\ProgID", nullptr, entry.progId);
        }
        if (status == ERROR_SUCCESS) {
            status = SetKeyValue(HKEY_CLASSES_ROOT, entry.progId, nullptr, description);
        }
        if (status == ERROR_SUCCESS) {
            status =
                SetKeyValue(HKEY_CLASSES_ROOT, std::wstring(entry.progId) + L"\\CLSID", nullptr, clsidText.c_str());
        }
    }
    return status;
}

// Carries on to the next class after a failure, so one locked key does not keep the others
// registered. With several failures the last one is returned, and each is logged.
HRESULT UnregisterAll(const ComClassTable& table)
{
    HRESULT result = S_OK;
    for (size_t i = 0; i < table.count; ++i) {
        const ComClassEntry& entry = table.entries[i];
        LSTATUS status = DeleteTree(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidText(*entry.clsid));
        if (status == ERROR_SUCCESS && entry.progId) {
            status = DeleteTree(HKEY_CLASSES_ROOT, entry.progId);
        }
        if (status == ERROR_SUCCESS && entry.versionIndependentProgId) {
            status = DeleteTree(HKEY_CLASSES_ROOT, entry.versionIndependentProgId);
        }
        if (status != ERROR_SUCCESS) {
            fw::LogFailure(__FILE__, __LINE__, HRESULT_FROM_WIN32(status));
            result = HRESULT_FROM_WIN32(status);
        }
    }
    return result;
}

} // namespace

void ComModuleAddRef()
{
    ::InterlockedIncrement(&g_moduleLocks);
}

void ComModuleRelease()
{
    ::InterlockedDecrement(&g_moduleLocks);
}

LONG ComModuleLockCount()
{
    // Exchanging 0 for 0 changes nothing and returns the current value, which makes this an atomic
    // read.
    return ::InterlockedCompareExchange(&g_moduleLocks, 0, 0);
}

HMODULE ComModuleHandle()
{
    // The kit is linked statically, so the module holding this function is the server itself.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ComModuleHandle), &module);
    // The lookup leaves the module's reference count alone, so callers must not free this handle.
    return module;
}

HRESULT QiSearch(void* self, const QiEntry* table, REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!table || !table[0].iid) {
        return E_NOINTERFACE;
    }
    void* found = nullptr;
    if (::IsEqualIID(iid, IID_IUnknown)) {
        // IUnknown is answered from the first entry whichever interface was asked, so an object
        // gives the same pointer each time, as COM identity requires. Reordering a table changes
        // that pointer.
        found = table[0].cast(self);
    } else {
        for (const QiEntry* e = table; e->iid; ++e) {
            if (::IsEqualIID(iid, *e->iid)) {
                found = e->cast(self);
                break;
            }
        }
    }
    if (!found) {
        return E_NOINTERFACE;
    }
    // The cast results are interface pointers, so each starts with the IUnknown methods. Counting
    // through the found interface sends the reference to the outer object when a ComObject is
    // aggregated.
    static_cast<IUnknown*>(found)->AddRef();
    *out = found;
    return S_OK;
}

HRESULT ComGetClassObject(const ComClassTable& table, REFCLSID clsid, REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    for (size_t i = 0; i < table.count; ++i) {
        if (::IsEqualCLSID(clsid, *table.entries[i].clsid)) {
            // The entry's address is handed to the factory's constructor, and `iid` is asked of
            // the factory, not of the class it makes.
            return CreateComInstance<CClassFactory>(iid, out, &table.entries[i]);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComCanUnloadNow(const ComClassTable& table)
{
    if (ComModuleLockCount() != 0) {
        return S_FALSE;
    }
    // Reached only at a count of 0. COM may ask again later without unloading, so the hook can run
    // more than once.
    if (table.server.beforeUnload) {
        table.server.beforeUnload();
    }
    return S_OK;
}

HRESULT ComRegisterServer(const ComClassTable& table)
{
    // The key paths are built as std::wstring, which may throw; the guard turns that into an
    // HRESULT before it can leave the export.
    return ComGuard([&]() -> HRESULT {
        wchar_t path[MAX_PATH] = {};
        DWORD length = ::GetModuleFileNameW(ComModuleHandle(), path, MAX_PATH);
        // GetModuleFileNameW returns the full buffer size when it cuts a path, so 260 means
        // truncated and 259 is the longest length accepted. A cut path must not reach
        // InprocServer32.
        RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), length == 0 || length >= MAX_PATH);
        for (size_t i = 0; i < table.count; ++i) {
            LSTATUS status = RegisterEntry(table.entries[i], path);
            if (status == ERROR_SUCCESS) {
                status = RegisterServerExtras(table.entries[i], table.server);
            }
            if (status != ERROR_SUCCESS) {
                // Takes back whatever keys of this class were written before the failure, since
                // the macro below leaves the function.
                UnregisterEntry(table.entries[i]);
                RETURN_IF_FAILED(HRESULT_FROM_WIN32(status));
            }
        }
        HRESULT hr = RegisterAppId(table.server, path);
        if (SUCCEEDED(hr)) {
            hr = RegisterTypeLibrary(table.server, path);
        }
        // A failure at this stage takes back all classes too, as their keys may already name the
        // AppID and type library.
        if (FAILED(hr)) {
            UnregisterAll(table);
            UnregisterServerExtras(table.server, path);
        }
        return hr;
    });
}

HRESULT ComUnregisterServer(const ComClassTable& table)
{
    return ComGuard([&]() -> HRESULT {
        wchar_t path[MAX_PATH] = {};
        DWORD length = ::GetModuleFileNameW(ComModuleHandle(), path, MAX_PATH);
        // An unusable path does not stop unregistration, because the class keys are found by CLSID
        // and ProgID alone.
        UnregisterServerExtras(table.server, length > 0 && length < MAX_PATH ? path : nullptr);
        return UnregisterAll(table);
    });
}

namespace {

// Type information by interface, each entry holding a reference. GUID has no operator<, so the map
// orders keys by their bytes; the order means nothing beyond being consistent.
struct TypeInfoCache {
    std::mutex lock;
    std::map<GUID, ComPtr<ITypeInfo>, bool (*)(const GUID&, const GUID&)> infos{
        [](const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }};
};

TypeInfoCache& TypeInfos()
{
    static TypeInfoCache cache;
    return cache;
}

} // namespace

HRESULT ModuleTypeInfo(REFIID iid, ITypeInfo** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return ComGuard([&]() -> HRESULT {
        TypeInfoCache& cache = TypeInfos();
        // Held through the load as well, so two threads asking for the same new interface do not
        // both load the library.
        std::lock_guard<std::mutex> guard(cache.lock);
        auto found = cache.infos.find(iid);
        if (found == cache.infos.end()) {
            wchar_t path[MAX_PATH] = {};
            DWORD length = ::GetModuleFileNameW(ComModuleHandle(), path, MAX_PATH);
            RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), length == 0 || length >= MAX_PATH);
            ComPtr<ITypeLib> library;
            RETURN_IF_FAILED(::LoadTypeLibEx(path, REGKIND_NONE, library.Put()));
            ComPtr<ITypeInfo> info;
            RETURN_IF_FAILED(library->GetTypeInfoOfGuid(iid, info.Put()));
            // Only a success is stored; after a failure the next call tries the load again.
            found = cache.infos.emplace(iid, info).first;
        }
        *out = found->second.Get();
        (*out)->AddRef();
        return S_OK;
    });
}

HRESULT DispatchGetTypeInfo(REFIID iid, UINT index, ITypeInfo** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    // Matches the count of 1 that FW_DUAL_DISPATCH reports: index 0 is the only type information
    // there is.
    if (index != 0) {
        return DISP_E_BADINDEX;
    }
    return ModuleTypeInfo(iid, out);
}

HRESULT DispatchGetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids)
{
    ComPtr<ITypeInfo> info;
    RETURN_IF_FAILED(ModuleTypeInfo(iid, info.Put()));
    return info->GetIDsOfNames(names, count, ids);
}

// `self` must point to the very interface `iid` describes, because the type information calls
// through its vtable. FW_DUAL_DISPATCH ensures this by casting to Iface first.
HRESULT DispatchInvoke(REFIID iid, void* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, UINT* argError)
{
    ComPtr<ITypeInfo> info;
    RETURN_IF_FAILED(ModuleTypeInfo(iid, info.Put()));
    return info->Invoke(self, id, flags, params, result, exception, argError);
}

} // namespace fw
