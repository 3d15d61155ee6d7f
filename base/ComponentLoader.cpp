#include "ComponentLoader.h"

#include "framework/Trace.h"

#include <cwchar>
#include <cwctype>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kTraceContext = L"loader";

struct LoadedModules {
    std::mutex lock;
    std::set<HMODULE> modules; // one load reference each
};

LoadedModules& Loaded()
{
    static LoadedModules loaded;
    return loaded;
}

// Traces "<what> <name>: <kind> 0x<code>"; a line that cannot be built is dropped.
void TraceFailure(const wchar_t* what, const wchar_t* name, const wchar_t* kind, unsigned long code) noexcept
{
    try {
        wchar_t number[16];
        ::swprintf(number, 16, L"0x%08lX", code);
        fw::Trace(kTraceContext, std::wstring(what) + L" " + name + L": " + kind + L" " + number);
    } catch (...) {
    }
}

bool IsFileNameOnly(const wchar_t* name)
{
    if (!name || !*name || std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) {
        return false;
    }
    return std::wcspbrk(name, L"\\/:") == nullptr;
}

bool IsFullPath(const wchar_t* path)
{
    if (!path) {
        return false;
    }
    bool drive = std::iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    bool share = path[0] == L'\\' && path[1] == L'\\';
    return drive || share;
}

// An 8-bit name in the thread's ANSI code page as wide text; false when it does not convert.
bool WideOf(LPCSTR text, std::wstring& wide)
{
    if (!text) {
        return false;
    }
    int n = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0) {
        return false;
    }
    wide.assign(size_t(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, &wide[0], n);
    wide.resize(size_t(n - 1));
    return true;
}

HRESULT CreateFromModule(HMODULE module, REFCLSID clsid, IUnknown* pOuter, REFIID riid, void** ppv)
{
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) {
        return E_FAIL;
    }
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        return hr;
    }
    if (!factory) {
        return E_UNEXPECTED;
    }
    hr = factory->CreateInstance(pOuter, riid, ppv);
    factory->Release();
    if (FAILED(hr)) {
        *ppv = nullptr;
    }
    return hr;
}

} // namespace

HRESULT CreateInstanceFromDll(LPCWSTR path, REFCLSID clsid, IUnknown* pOuter, DWORD clsContext, REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!IsFullPath(path)) {
        return E_INVALIDARG;
    }
    // The DLL's own dependencies are looked for in its folder first.
    HMODULE module = ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        TraceFailure(L"cannot load", path, L"error", ::GetLastError());
        return E_FAIL;
    }
    // Each call creates on a load reference of its own, and only a call that succeeded hands one to the
    // set: so a failing call never unloads a module that another thread is creating from, nor one that an
    // earlier call kept.
    HRESULT hr = CreateFromModule(module, clsid, pOuter, riid, ppv);
    bool kept = false;
    if (SUCCEEDED(hr)) {
        try {
            LoadedModules& loaded = Loaded();
            std::lock_guard<std::mutex> guard(loaded.lock);
            kept = loaded.modules.insert(module).second;
        } catch (...) {
            // An object of the module exists: leaving the module loaded for good is the safe side.
            kept = true;
        }
    } else {
        TraceFailure(L"no object from", path, L"hr", static_cast<unsigned long>(hr));
    }
    if (!kept) {
        ::FreeLibrary(module);
    }
    return hr;
}

std::wstring PathBesideModule(HMODULE hModule, LPCWSTR fileName)
{
    if (!IsFileNameOnly(fileName)) {
        return std::wstring();
    }
    std::vector<wchar_t> buffer(32768);
    DWORD length = ::GetModuleFileNameW(hModule, buffer.data(), static_cast<DWORD>(buffer.size()));
    DWORD error = ::GetLastError();
    std::wstring path(buffer.data(), length);
    size_t folderEnd = path.find_last_of(L'\\');
    if (length == 0 || length >= buffer.size() || folderEnd == std::wstring::npos) {
        TraceFailure(L"no folder of the calling module for", fileName, L"error", error);
        return std::wstring();
    }
    path.erase(folderEnd + 1);
    return path + fileName;
}

HRESULT CreateInstanceFromModuleFolder(HMODULE hModule, LPCWSTR fileName, REFCLSID clsid, IUnknown* pOuter,
                                       DWORD clsContext, REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!IsFileNameOnly(fileName)) {
        return E_INVALIDARG;
    }
    try {
        const std::wstring path = PathBesideModule(hModule, fileName);
        if (path.empty()) {
            return E_FAIL;
        }
        return CreateInstanceFromDll(path.c_str(), clsid, pOuter, clsContext, riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void FreeLoadedModules()
{
    std::set<HMODULE> modules;
    {
        LoadedModules& loaded = Loaded();
        std::lock_guard<std::mutex> guard(loaded.lock);
        modules.swap(loaded.modules);
    }
    for (HMODULE module : modules) {
        ::FreeLibrary(module);
    }
}

namespace {
// The 8-bit forms: the name converted, then the wide form's checks and work.
template <typename Wide> HRESULT WithWideName(LPCSTR name, void** ppv, Wide&& wide)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    try {
        std::wstring converted;
        if (!WideOf(name, converted)) {
            return E_INVALIDARG;
        }
        return wide(converted.c_str());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
} // namespace

HRESULT CreateInstanceFromModuleFolderA(HMODULE hModule, LPCSTR fileName, REFCLSID clsid, IUnknown* pOuter,
                                        DWORD clsContext, REFIID riid, void** ppv)
{
    return WithWideName(fileName, ppv, [&](LPCWSTR name) {
        return CreateInstanceFromModuleFolder(hModule, name, clsid, pOuter, clsContext, riid, ppv);
    });
}

HRESULT CreateInstanceFromDllA(LPCSTR path, REFCLSID clsid, IUnknown* pOuter, DWORD clsContext, REFIID riid, void** ppv)
{
    return WithWideName(
        path, ppv, [&](LPCWSTR name) { return CreateInstanceFromDll(name, clsid, pOuter, clsContext, riid, ppv); });
}
