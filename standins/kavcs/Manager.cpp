/*
 * Loads the plug-in classes found beside the module and picks, for a source descriptor, the class
 * that answers for it. OpenManager fills the plug-in list and starts the device window; until then
 * the object, converter, renderer and device-list requests answer E_UNEXPECTED. GetMediaObject and
 * GetConverter both take an ordered candidate list from Route and ask one class after the other
 * until one delivers. The plug-in list, the open flag and the device callback are shared under
 * m_lock, and methods copy what they need so that plug-in code runs outside that lock.
 */
#include "Manager.h"

#include "FileClass.h"
#include "KavCsLog.h"
#include "KavCsStandin.h"
#include "Media.h"
#include "Renderer.h"

#include "framework/Result.h"
#include "base/ComponentLoader.h"
#include "standins/common/StandinLog.h"

#include <algorithm>
#include <cwctype>

namespace kavcs_standin {

const fw::QiEntry CManager::kQiTable[] = {FW_QI_ENTRY(CManager, IKavCsManager, IID_IKavCsManager), FW_QI_END};

namespace {

std::wstring Lower(std::wstring text)
{
    for (auto& c : text) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return text;
}

std::wstring ModuleFolder()
{
    std::vector<wchar_t> buffer(32768);
    DWORD length = ::GetModuleFileNameW(fw::ComModuleHandle(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // A result equal to the buffer size means a truncated path, and 0 means failure; both give an
    // empty path and so an empty folder.
    std::wstring path(buffer.data(), length < buffer.size() ? length : 0);
    size_t slash = path.find_last_of(L'\\');
    // The trailing backslash is kept because callers append a pattern or a file name directly.
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The plug-in files in the folder, by name; a pattern match is checked again because "*.KAVCS" also matches
// longer extensions through short names.
std::vector<std::wstring> PluginFiles(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    fw::UniqueFind find(::FindFirstFileW((folder + L"*" + kavcs::kPluginExtension).c_str(), &data));
    if (!find) {
        return names;
    }
    const std::wstring extension = Lower(kavcs::kPluginExtension);
    do {
        std::wstring name = data.cFileName;
        // The size test also rejects a file whose whole name is the extension, and keeps the
        // substr offset from wrapping on shorter names. With a six-character extension, "a.kavcs"
        // (7) passes and its last six characters are compared in lower case.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.size() <= extension.size() ||
            Lower(name.substr(name.size() - extension.size())) != extension) {
            continue;
        }
        names.push_back(name);
    } while (::FindNextFileW(find.get(), &data));
    // The search promises no order, and this order decides which plug-in Route offers first. The
    // comparison is by character code, so "B" sorts before "a".
    std::sort(names.begin(), names.end());
    return names;
}

// Fills out only when the class has been created and opened; each earlier failure logs its reason
// and returns false, so one bad file does not stop the others from loading.
bool LoadPlugin(const std::wstring& folder, const std::wstring& name, RoutedClass* out)
{
    const std::wstring path = folder + name;
    // With a full path, this flag makes the loader look for the file's own dependencies in the
    // plug-in's folder instead of the program's.
    fw::UniqueModule module(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module) {
        Log(L"plugin-skipped\t" + name + L"\tload " + HrText(fw::HresultFromLastError()));
        return false;
    }
    auto getInfo = reinterpret_cast<KavCsGetClassInfoFn>(
        reinterpret_cast<void*>(::GetProcAddress(module.get(), kavcs::kGetClassInfoExport)));
    if (!getInfo) {
        Log(L"plugin-skipped\t" + name + L"\tno KavCsGetClassInfo");
        return false;
    }
    GUID clsid = GUID_NULL;
    ULONG category = 0;
    ULONG kind = 0;
    HRESULT hr = getInfo(nullptr, &clsid, &category, &kind);
    if (FAILED(hr)) {
        Log(L"plugin-skipped\t" + name + L"\tKavCsGetClassInfo " + HrText(hr));
        return false;
    }
    fw::ComPtr<IKavCsClass> object;
    hr = CreateInstanceFromDll(path.c_str(), clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKavCsClass, object.PutVoid());
    if (SUCCEEDED(hr)) {
        // Creation and opening share one failure path: a class that refuses to open is skipped
        // like one that could not be created.
        hr = object->OpenClass(0);
    }
    if (FAILED(hr)) {
        Log(L"plugin-skipped\t" + name + L"\tclass " + HrText(hr));
        return false;
    }
    out->clsid = clsid;
    out->kind = static_cast<LONG>(kind);
    out->file = name;
    // The result is not checked: device stays null for a class without this interface, and that
    // null is what the other methods test. The query must come before object is moved from in the
    // next statement.
    object.As(IID_IKavCsDeviceClass, out->device);
    out->object = std::move(object);
    Log(L"plugin\t" + name + L"\t" + GuidText(clsid) + L"\t" + std::to_wstring(category) + L"\t" +
        std::to_wstring(kind));
    return true;
}

bool ParseClsid(const std::wstring& text, CLSID* clsid)
{
    // False means the text names no class, which lets Route go on to its next rule instead of
    // failing.
    return !text.empty() && SUCCEEDED(::CLSIDFromString(text.c_str(), clsid));
}

bool IsPlayedFile(const std::wstring& path)
{
    size_t dot = path.find_last_of(L'.');
    size_t slash = path.find_last_of(L"\\/");
    // A dot before the last separator belongs to a folder name: in "C:\my.music\track" the dot is
    // at 5 and the slash at 11, so the file has no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) {
        return false;
    }
    const std::wstring extension = Lower(path.substr(dot));
    for (const wchar_t* played : kPlayedExtensions) {
        if (extension == played) {
            return true;
        }
    }
    return false;
}

// Takes over the reference the plug-in returned, without an AddRef; the caller's smart pointer
// then releases it on every path that does not detach it.
HRESULT UnknownOf(const GUID* riid, void* object, IUnknown** out)
{
    // Every interface derives from IUnknown, so the pointer answered for any riid is one.
    *out = static_cast<IUnknown*>(object);
    return *out ? S_OK : E_POINTER;
}

} // namespace

CManager::CManager()
{
    m_fileClass.clsid = kClsidFileClass;
    m_fileClass.kind = kavcs::kKindFile;
    // The file class is not registered, so it is created directly rather than through COM. A
    // constructor has no HRESULT to return, hence the exception on failure.
    HRESULT hr = fw::CreateComInstance<CFileClass>(IID_IKavCsClass, m_fileClass.object.PutVoid());
    if (FAILED(hr)) {
        throw std::bad_alloc();
    }
}

CManager::~CManager()
{
    // The device window goes first because it forwards device changes to the classes that are
    // closed below. Each class then loses its callback before it is closed.
    m_devices.reset();
    for (auto& plugin : m_plugins) {
        if (plugin.device) {
            plugin.device->SetDeviceCallback(&IID_IKavCsDeviceCallback, nullptr);
        }
        plugin.object->CloseClass();
    }
}

bool CManager::IsOpen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open;
}

STDMETHODIMP CManager::OpenManager(LONG arg1, LONG arg2, LONG arg3, LONG arg4)
{
    return fw::ComGuard([&]() -> HRESULT {
        Log(L"open\t" + std::to_wstring(arg1) + L"," + std::to_wstring(arg2) + L"," + std::to_wstring(arg3) + L"," +
            std::to_wstring(arg4));
        // m_openLock covers the whole opening, so two callers cannot both load the plug-ins; the
        // second waits and then finds the manager open. m_lock must not be held here, since IsOpen
        // takes it.
        std::lock_guard<std::mutex> openGuard(m_openLock);
        if (IsOpen()) {
            return S_OK;
        }
        std::vector<RoutedClass> plugins;
        const std::wstring folder = ModuleFolder();
        for (const auto& name : PluginFiles(folder)) {
            RoutedClass plugin;
            if (LoadPlugin(folder, name, &plugin)) {
                plugins.push_back(std::move(plugin));
            }
        }
        std::vector<fw::ComPtr<IKavCsDeviceClass>> deviceClasses;
        for (const auto& plugin : plugins) {
            if (plugin.device) {
                deviceClasses.push_back(plugin.device);
            }
        }
        auto devices = std::make_unique<DeviceWindow>();
        // Started before any member changes: if it fails, the manager stays closed and a later
        // call begins again from the folder search.
        RETURN_IF_FAILED(devices->Start(deviceClasses));
        IKavCsDeviceCallback* callback = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_plugins = std::move(plugins);
            m_devices = std::move(devices);
            m_open = true;
            // Read under the same lock that publishes the plug-ins. A callback registered earlier
            // is picked up here, and one registered later finds the plug-ins in SetDeviceCallback,
            // so the new classes are reached either way.
            callback = m_deviceCallback;
        }
        if (callback) {
            for (const auto& deviceClass : deviceClasses) {
                deviceClass->SetDeviceCallback(&IID_IKavCsDeviceCallback, callback);
            }
        }
        return S_OK;
    });
}

// Appends the candidates in the order they should be tried. A class named by CLSID or a playable
// file gives exactly one; a choice by kind may give several.
HRESULT CManager::Route(IKavCsMedia* source, std::vector<RoutedClass>* out) const
{
    std::vector<RoutedClass> all;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The copies hold their own references, so the classes stay alive while they are used
        // without the lock.
        all = m_plugins;
    }
    CLSID wanted;
    std::wstring owner = StringProperty(source, kavcs::kPropOwnerClass);
    std::wstring device = StringProperty(source, kavcs::kPropDeviceName);
    // The owner class wins; the device name is parsed only when the owner is absent or no CLSID.
    // Cutting at the first space turns "{CLSID} D" into "{CLSID}", and a name without a space is
    // taken whole.
    bool byClass = ParseClsid(owner, &wanted) || ParseClsid(device.substr(0, device.find(L' ')), &wanted);
    if (byClass) {
        if (::IsEqualCLSID(wanted, m_fileClass.clsid)) {
            out->push_back(m_fileClass);
            return S_OK;
        }
        for (const auto& plugin : all) {
            if (::IsEqualCLSID(wanted, plugin.clsid)) {
                out->push_back(plugin);
                return S_OK;
            }
        }
        // A class named explicitly but not loaded is an error; there is no fallback to a choice by
        // kind.
        return KAVCS_E_UNSUPPORTED;
    }
    LONG kind = 0;
    std::wstring path = StringProperty(source, kavcs::kPropPath);
    if (!LongProperty(source, kavcs::kPropMediaKind, &kind)) {
        // A descriptor without a kind counts as a file when it has a path; otherwise kind 0 is
        // looked up among the plug-ins.
        kind = path.empty() ? 0 : static_cast<LONG>(kavcs::kKindFile);
    }
    // For "track.mp3" the built-in class is the sole candidate, so a file plug-in is not asked
    // even if the built-in class fails.
    if (kind == kavcs::kKindFile && IsPlayedFile(path)) {
        out->push_back(m_fileClass);
        return S_OK;
    }
    for (const auto& plugin : all) {
        if (plugin.kind == kind) {
            out->push_back(plugin);
        }
    }
    // Comes last as the fallback: a file with another extension and two file plug-ins gives three
    // candidates, the plug-ins in name order and then this class.
    if (kind == kavcs::kKindFile) {
        out->push_back(m_fileClass);
    }
    return out->empty() ? KAVCS_E_UNSUPPORTED : S_OK;
}

STDMETHODIMP CManager::GetMediaObject(const GUID* riidSource, IKavCsMedia* source, const GUID* riidObject, void** ppv)
{
    if (!ppv || !riidObject) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!source) {
        return E_POINTER;
    }
    if (!IsOpen()) {
        return E_UNEXPECTED;
    }
    return fw::ComGuard([&]() -> HRESULT {
        std::vector<RoutedClass> classes;
        RETURN_IF_FAILED(Route(source, &classes));
        // When every candidate fails, the caller gets the last one's error. If a plug-in answers
        // E_FAIL and then the built-in class KAVCS_E_FILE_MISSING, the latter is returned.
        HRESULT hr = KAVCS_E_UNSUPPORTED;
        for (const auto& routed : classes) {
            void* object = nullptr;
            hr = routed.object->GetObject(riidSource ? riidSource : &IID_IKavCsMedia, source, riidObject, &object);
            // Success with a null object counts as a failure, so the next candidate still gets its
            // turn.
            if (FAILED(hr) || !object) {
                hr = FAILED(hr) ? hr : E_UNEXPECTED;
                continue;
            }
            fw::ComPtr<IUnknown> unknown;
            UnknownOf(riidObject, object, unknown.Put());
            fw::ComPtr<IKavCsObject> asObject;
            // An object that does not offer IKavCsObject is still returned, just without the
            // manager.
            if (SUCCEEDED(unknown.As(IID_IKavCsObject, asObject))) {
                asObject->SetObjectCsManager(&IID_IKavCsManager, static_cast<IKavCsManager*>(this));
            }
            Log(L"route\t8\t" + GuidText(routed.clsid));
            *ppv = unknown.Detach();
            return hr;
        }
        return hr;
    });
}

STDMETHODIMP CManager::GetConverter(const GUID* riidSource, IKavCsMedia* source, const GUID* riidDestination,
                                    IKavCsMedia* destination, const GUID* riidConverter, void** ppv)
{
    if (!ppv || !riidConverter) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!source || !destination) {
        return E_POINTER;
    }
    if (!IsOpen()) {
        return E_UNEXPECTED;
    }
    return fw::ComGuard([&]() -> HRESULT {
        std::vector<RoutedClass> classes;
        RETURN_IF_FAILED(Route(source, &classes));
        LONG sourceKind = 0;
        LONG destinationKind = 0;
        // Applies only to a CD source going to a sound device while the variable is "1". The mark
        // is written into the caller's own source, before any class is asked, so that the class
        // can see it when it chooses a converter.
        if (standin::EnvValue(kCdMciVariable) == L"1" && LongProperty(source, kavcs::kPropMediaKind, &sourceKind) &&
            sourceKind == kavcs::kKindCd && LongProperty(destination, kavcs::kPropMediaKind, &destinationKind) &&
            destinationKind == kavcs::kKindSoundDevice) {
            VARIANT mci;
            ::VariantInit(&mci);
            mci.vt = VT_I4;
            mci.lVal = 1;
            RETURN_IF_FAILED(source->PutProperty(kavcs::kPropUseMciPlayer, mci));
            Log(L"cd source for the MCI player");
        }
        HRESULT hr = KAVCS_E_UNSUPPORTED;
        for (const auto& routed : classes) {
            void* converter = nullptr;
            hr = routed.object->GetConverter(riidSource ? riidSource : &IID_IKavCsMedia, source,
                                             riidDestination ? riidDestination : &IID_IKavCsMedia, destination,
                                             riidConverter, &converter);
            // Same rule as in GetMediaObject: a failure or a null converter moves on to the next
            // candidate, and the last error is the one reported.
            if (FAILED(hr) || !converter) {
                hr = FAILED(hr) ? hr : E_UNEXPECTED;
                continue;
            }
            fw::ComPtr<IUnknown> unknown;
            UnknownOf(riidConverter, converter, unknown.Put());
            fw::ComPtr<IKavCsConverter> asConverter;
            if (SUCCEEDED(unknown.As(IID_IKavCsConverter, asConverter))) {
                asConverter->SetConverterCsManager(&IID_IKavCsManager, static_cast<IKavCsManager*>(this));
            }
            Log(L"route\t9\t" + GuidText(routed.clsid));
            *ppv = unknown.Detach();
            return hr;
        }
        return hr;
    });
}

STDMETHODIMP CManager::GetRenderer(const GUID* riidDestination, IKavCsMedia* destination, const GUID* riidFilter,
                                   void** ppFilter)
{
    if (!ppFilter || !riidFilter) {
        return E_POINTER;
    }
    *ppFilter = nullptr;
    if (!IsOpen()) {
        return E_UNEXPECTED;
    }
    return fw::ComGuard([&]() -> HRESULT {
        LONG kind = 0;
        // A missing destination, or one without a kind, is accepted; only a kind that is stated
        // and differs from the sound device is refused.
        if (destination && LongProperty(destination, kavcs::kPropMediaKind, &kind) && kind != kavcs::kKindSoundDevice) {
            return KAVCS_E_UNSUPPORTED;
        }
        fw::ComPtr<IBaseFilter> renderer;
        RETURN_IF_FAILED(CreateRenderer(ChooseRenderer(), renderer.Put()));
        return renderer->QueryInterface(*riidFilter, ppFilter);
    });
}

HRESULT CManager::DeviceList(IKavCsMedia* filter, const GUID* riid, void** ppv) const
{
    LONG kind = 0;
    // Without a descriptor, or with one that has no kind, the devices of all device classes are
    // listed.
    bool anyKind = !filter || !LongProperty(filter, kavcs::kPropMediaKind, &kind);
    std::vector<RoutedClass> all;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        all = m_plugins;
    }
    std::vector<PropertyBag> items;
    for (const auto& plugin : all) {
        if (!plugin.device || (!anyKind && plugin.kind != kind)) {
            continue;
        }
        fw::ComPtr<IKavCsMediaList> devices;
        HRESULT hr = plugin.device->EnumDevices(&IID_IKavCsMedia, filter, &IID_IKavCsMediaList, devices.PutVoid());
        // A class that cannot enumerate is logged and left out, so the others still appear. A list
        // that was delivered but cannot be read, in contrast, fails the whole request below.
        if (FAILED(hr) || !devices) {
            Log(L"devices\t" + GuidText(plugin.clsid) + L"\t" + HrText(hr));
            continue;
        }
        std::vector<PropertyBag> found;
        RETURN_IF_FAILED(ReadListItems(devices.Get(), &found));
        for (auto& item : found) {
            items.push_back(std::move(item));
        }
    }
    // Created even when nothing was found: no devices means an empty list, not an error.
    return fw::CreateComInstance<CMediaList>(*riid, ppv, PropertyBag(), std::move(items));
}

STDMETHODIMP CManager::FindMedia(const GUID* riidSource, IKavCsMedia* source, const GUID* riid, void** ppv)
{
    if (!ppv || !riid) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // Only a request for the list interface enumerates devices. A null source is allowed there,
    // while GetMediaObject rejects it.
    if (!::IsEqualIID(*riid, IID_IKavCsMediaList)) {
        return GetMediaObject(riidSource, source, riid, ppv);
    }
    if (!IsOpen()) {
        return E_UNEXPECTED;
    }
    return fw::ComGuard([&]() -> HRESULT { return DeviceList(source, riid, ppv); });
}

STDMETHODIMP CManager::SetDeviceCallback(const GUID* riid, IUnknown* unknown)
{
    IKavCsDeviceCallback* callback = nullptr;
    if (unknown) {
        HRESULT hr = unknown->QueryInterface(IID_IKavCsDeviceCallback, reinterpret_cast<void**>(&callback));
        if (FAILED(hr)) {
            return hr;
        }
        // The manager keeps the pointer without a reference, so the caller must keep the callback
        // alive until it registers another or clears it with null.
        callback->Release();
    }
    std::vector<RoutedClass> all;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Works before OpenManager too: the plug-in list is then empty, and OpenManager hands the
        // stored pointer to the classes it loads.
        m_deviceCallback = callback;
        all = m_plugins;
    }
    Log(callback ? L"device-callback\tset" : L"device-callback\tcleared");
    for (const auto& plugin : all) {
        if (plugin.device) {
            plugin.device->SetDeviceCallback(&IID_IKavCsDeviceCallback, callback);
        }
    }
    return S_OK;
}

// Needs no open manager, as no plug-in takes part, so a caller can build a descriptor first.
STDMETHODIMP CManager::CreateMedia(LONG kind, const GUID* riid, void** ppv)
{
    if (!riid || !ppv) {
        return E_POINTER;
    }
    return CreateMediaOfKind(kind, *riid, ppv);
}

} // namespace kavcs_standin
