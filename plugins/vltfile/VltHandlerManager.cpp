/*
 * Decides which handler class serves a path and makes the handler instances. Start must run first:
 * it creates the content manager and fills the extension, prefix and DLL tables from the settings
 * file, and without the content manager no handler is handed out. A path is resolved to a class by
 * FindHandlerClass, then CreateHandler makes a new instance, or GetSharedHandler returns one kept
 * in the cache or by the content manager. IsReadOnlyFile uses a fresh instance to probe whether a
 * file takes changes.
 */
#include "VltHandlerManager.h"

#include "framework/ComServer.h"
#include "framework/Result.h"
#include "framework/Trace.h"
#include "base/ComponentLoader.h"

#include <cwchar>
#include <cwctype>

namespace vltfile {

namespace {

constexpr wchar_t kTraceContext[] = L"KavCsVltFile";
constexpr DWORD kValueBuffer = 256;
// Section buffers double from 1024 up to 65536 characters; the next step, 131072, exceeds the
// limit and gives the section up.
constexpr DWORD kSectionBuffer = 1024;
constexpr DWORD kSectionLimit = 65536;

struct DefaultEntry {
    const wchar_t* extension;
    const CLSID* clsid;
};
// The extensions must be lower case with their dot, since they enter the map as written and
// lookups use lowered text. Two of them share one class.
const DefaultEntry kDefaultMap[] = {
    {L".vlt", &CLSID_VltHandlerClass}, {L".vla", &CLSID_VlaHandlerClass}, {L".kre", &CLSID_VltHandlerClass}};

std::wstring Lower(std::wstring text)
{
    if (!text.empty()) {
        ::CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    }
    return text;
}

bool ParseClsid(const std::wstring& text, CLSID* clsid)
{
    return !text.empty() && SUCCEEDED(::CLSIDFromString(text.c_str(), clsid));
}

// The extension with its dot as _wsplitpath cuts it: from the last "." of the file name part.
std::wstring ExtensionOf(const wchar_t* path)
{
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p) {
        if (*p == L'\\' || *p == L'/' || *p == L':') {
            name = p + 1;
        }
    }
    const wchar_t* dot = std::wcsrchr(name, L'.');
    return dot ? std::wstring(dot) : std::wstring();
}

// Converts into a variant of its own, so the array stays as it was for the caller to free. Gives 0
// when there is no value or it does not convert.
LONG FirstNumber(const VARIANT* values, LONG count)
{
    if (count < 1 || !values) {
        return 0;
    }
    VARIANT converted;
    ::VariantInit(&converted);
    LONG value = 0;
    if (SUCCEEDED(::VariantChangeType(&converted, const_cast<VARIANT*>(&values[0]), 0, VT_I4))) {
        value = converted.lVal;
    }
    ::VariantClear(&converted);
    return value;
}

// Clears the values before the array that holds them; an array with a count of 0 is still freed.
void FreeValues(VARIANT* values, LONG count)
{
    if (!values) {
        return;
    }
    for (LONG i = 0; i < count; ++i) {
        ::VariantClear(&values[i]);
    }
    ::CoTaskMemFree(values);
}

} // namespace

// A null key makes the profile call return the section's key names, separated by null characters;
// the values are then read one by one through ReadProfileValue and share its length limit.
std::vector<std::pair<std::wstring, std::wstring>> ReadProfileSection(const std::wstring& file, const wchar_t* section)
{
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    std::vector<wchar_t> names;
    for (DWORD size = kSectionBuffer;; size *= 2) {
        if (size > kSectionLimit) {
            fw::Trace(kTraceContext, std::wstring(L"section too long, ignored: ") + section);
            return entries;
        }
        names.assign(size, L'\0');
        DWORD read = ::GetPrivateProfileStringW(section, nullptr, L"", names.data(), size, file.c_str());
        // For a list of names the call returns size - 2 when the buffer was too small, for example
        // 1022 of 1024, so that result means another round with twice the room.
        if (read != size - 2) {
            names.resize(read);
            break;
        }
    }
    // Steps over a name and its terminator: with keys "ab" and "c", at goes from 0 to 3 to 5.
    for (size_t at = 0; at < names.size();) {
        std::wstring key(&names[at]);
        at += key.size() + 1;
        if (key.empty()) {
            break;
        }
        std::wstring value = ReadProfileValue(file, section, key.c_str());
        entries.emplace_back(std::move(key), std::move(value));
    }
    return entries;
}

std::wstring ReadProfileValue(const std::wstring& file, const wchar_t* section, const wchar_t* key)
{
    wchar_t buffer[kValueBuffer] = {};
    DWORD read = ::GetPrivateProfileStringW(section, key, L"", buffer, kValueBuffer, file.c_str());
    // A value that is too long is cut by the call to 255 characters, the buffer less its
    // terminator.
    return std::wstring(buffer, read < kValueBuffer ? read : kValueBuffer - 1);
}

std::wstring SettingsFileOf(HMODULE module)
{
    std::vector<wchar_t> buffer(32768);
    DWORD length = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length equal to the buffer size means the path was cut, and a cut path would name a wrong
    // settings file.
    if (length == 0 || length >= buffer.size()) {
        return {};
    }
    std::wstring path(buffer.data(), length);
    size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos) {
        return {};
    }
    return path.substr(0, dot) + L".ini";
}

// Text after the digits is ignored: "12abc" gives 12. wcstol stops at the limits of LONG for
// numbers too large.
LONG LeadingNumber(const std::wstring& text)
{
    return static_cast<LONG>(std::wcstol(text.c_str(), nullptr, 10));
}

// The number is compared, not the text: "3.9" gives 3 and is old, "10.1" gives 10 and is not. Text
// without digits counts as 0 and so as old, but a null version does not. At most 255 characters
// are looked at.
bool IsOldHandlerVersion(const wchar_t* version)
{
    if (!version) {
        return false;
    }
    std::wstring text(version, std::wcslen(version) < 255 ? std::wcslen(version) : 255);
    text = text.substr(0, text.find(L'.'));
    return LeadingNumber(text) <= 3;
}

// The order is fixed by what the steps need: m_content must be set before ReadPlugins announces
// handlers to it, and ReadSettings must have set m_loadMode before the content manager starts. The
// plug-in section is read even when that start fails, and the failure is still returned.
HRESULT CVltHandlerManager::Start()
{
    fw::ComPtr<IVltContentManager> content;
    HRESULT hr = ::CoCreateInstance(CLSID_VltContentManager, nullptr, CLSCTX_INPROC_SERVER, IID_IVltContentManager,
                                    content.PutVoid());
    if (FAILED(hr)) {
        fw::LogFailure(__FILE__, __LINE__, hr);
        return hr;
    }
    if (!content) {
        return E_NOINTERFACE;
    }
    m_content = content;
    const std::wstring file = SettingsFileOf(fw::ComModuleHandle());
    ReadSettings(file);
    hr = m_content->Start(m_loadMode);
    ReadPlugins(file);
    return hr;
}

void CVltHandlerManager::ReadSettings(const std::wstring& file)
{
    // A missing NoLoad reads as 0 and gives mode 2; a number other than 0 gives mode 1.
    m_loadMode = LeadingNumber(ReadProfileValue(file, L"Settings", L"NoLoad")) != 0 ? 1 : 2;
    // The default map goes in first and emplace does not replace entries, so ExtMap can give
    // ".vlt" another class only when IgnoreDefaultMap is a number other than 0.
    if (LeadingNumber(ReadProfileValue(file, L"Settings", L"IgnoreDefaultMap")) == 0) {
        for (const DefaultEntry& entry : kDefaultMap) {
            m_extensions.emplace(entry.extension, *entry.clsid);
        }
    }
    CLSID clsid;
    // Keys need their leading dot to match what ExtensionOf returns. Lines whose value is not a
    // class id are skipped.
    for (const auto& [key, value] : ReadProfileSection(file, L"ExtMap")) {
        if (ParseClsid(value, &clsid)) {
            m_extensions.emplace(Lower(key), clsid); // an extension already present keeps its class
        }
    }
    for (const auto& [key, value] : ReadProfileSection(file, L"RightTruncationMap")) {
        if (ParseClsid(value, &clsid)) {
            m_prefixes.emplace(key, clsid);
        }
    }
}

// Keys are class ids and values are DLL names. A class without a DLL is announced to the content
// manager and gets no entry here, so later calls create it through COM or ask the content manager
// for it.
void CVltHandlerManager::ReadPlugins(const std::wstring& file)
{
    CLSID clsid;
    for (const auto& [key, value] : ReadProfileSection(file, L"Plugin")) {
        if (!ParseClsid(key, &clsid)) {
            continue;
        }
        if (value.empty()) {
            (void)m_content->AnnounceHandler(&clsid);
            continue;
        }
        m_dlls.emplace(clsid, value);
        // The empty slot marks the class as one GetSharedHandler must cache itself; the handler is
        // made on first use.
        m_sharedCache.emplace(clsid, fw::ComPtr<IVltFileHandler>());
    }
}

// The pointer returned points into this object's maps, so it must not outlive the manager or a
// change to them.
HRESULT CVltHandlerManager::FindHandlerClass(LPCWSTR path, const CLSID** ppClsid) const
{
    if (!ppClsid) {
        return E_POINTER;
    }
    *ppClsid = nullptr;
    if (!path) {
        return E_INVALIDARG;
    }
    // Prefixes win over the extension. The map is sorted, so a shorter prefix is met first: for a
    // path "abcd", "ab" is chosen over "abc".
    for (const auto& [prefix, clsid] : m_prefixes) {
        if (std::wcsncmp(path, prefix.c_str(), prefix.size()) == 0) {
            *ppClsid = &clsid;
            return S_OK;
        }
    }
    auto found = m_extensions.find(Lower(ExtensionOf(path)));
    if (found == m_extensions.end()) {
        return E_FAIL;
    }
    *ppClsid = &found->second;
    return S_OK;
}

// Classes listed with a DLL are made from the plug-in's folder, the others through COM
// registration. The test of m_content makes calls before Start fail.
HRESULT CVltHandlerManager::CreateHandler(const CLSID* clsid, const IID* riid, void** ppv) const
{
    if (!m_content) {
        return E_FAIL;
    }
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!clsid || !riid) {
        return E_POINTER;
    }
    auto dll = m_dlls.find(*clsid);
    if (dll != m_dlls.end()) {
        // A file name only: the loader refuses a path, a drive or "..", and never searches elsewhere.
        return CreateInstanceFromModuleFolder(fw::ComModuleHandle(), dll->second.c_str(), *clsid, nullptr, 1, *riid,
                                              ppv);
    }
    return ::CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, *riid, ppv);
}

// Makes a handler instance for the path but does not open the file; the caller calls Open. A null
// path comes back as E_INVALIDARG from FindHandlerClass.
HRESULT CVltHandlerManager::OpenFileHandler(LPCWSTR path, const IID* riid, void** ppv) const
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    const CLSID* clsid = nullptr;
    HRESULT hr = FindHandlerClass(path, &clsid);
    if (FAILED(hr)) {
        return hr;
    }
    return CreateHandler(clsid, riid, ppv);
}

// Classes without a cache slot are left to the content manager. For the others the first call
// creates the handler and later calls query the same instance. A failed creation leaves the slot
// empty, so the next call tries again.
HRESULT CVltHandlerManager::GetSharedHandler(const CLSID* clsid, const IID* riid, void** ppv)
{
    if (!m_content) {
        return E_FAIL;
    }
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!clsid || !riid) {
        return E_POINTER;
    }
    auto cached = m_sharedCache.find(*clsid);
    if (cached == m_sharedCache.end()) {
        return m_content->GetHandler(clsid, riid, ppv);
    }
    if (!cached->second) {
        fw::ComPtr<IVltFileHandler> handler;
        HRESULT hr = CreateHandler(clsid, &IID_IVltFileHandler, handler.PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
        cached->second = handler;
    }
    return cached->second->QueryInterface(*riid, ppv);
}

// The old-handler flag is optional and is written after the handler has been obtained, so the
// caller must look at the result before reading it. It can become TRUE for CLSID_VlaHandlerClass
// alone; a handler that gives no information counts as not old and is still returned.
HRESULT CVltHandlerManager::GetPlaybackHandler(LPCWSTR path, const IID* riid, void** ppv, BOOL* pOldHandler)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    const CLSID* clsid = nullptr;
    HRESULT hr = FindHandlerClass(path, &clsid);
    if (FAILED(hr)) {
        return hr;
    }
    hr = GetSharedHandler(clsid, riid, ppv);
    if (FAILED(hr)) {
        return hr;
    }
    if (!pOldHandler) {
        return hr;
    }
    *pOldHandler = FALSE;
    if (!::IsEqualCLSID(*clsid, CLSID_VlaHandlerClass) || !*ppv) {
        return hr;
    }
    fw::ComPtr<IVltHandlerInfo> info;
    if (FAILED(static_cast<IUnknown*>(*ppv)->QueryInterface(IID_IVltHandlerInfo, info.PutVoid())) || !info) {
        return hr;
    }
    VltHandlerInfo* block = nullptr;
    // The version is judged before the strings are freed; the four strings and the block belong to
    // this caller.
    if (SUCCEEDED(info->GetInfo(&block)) && block) {
        *pOldHandler = IsOldHandlerVersion(block->version) ? TRUE : FALSE;
        ::SysFreeString(block->name);
        ::SysFreeString(block->version);
        ::SysFreeString(block->vendor);
        ::SysFreeString(block->comment);
        ::CoTaskMemFree(block);
    }
    return hr;
}

// Doubt counts as read-only: without a handler, a successful open or a readable answer the result
// is TRUE. The probe depends on the handler class, and a class with no probe of its own gives
// FALSE without the file being opened.
BOOL CVltHandlerManager::IsReadOnlyFile(LPCWSTR path) const
{
    fw::ComPtr<IVltFileAttributes> attributes;
    const CLSID* clsid = nullptr;
    if (FAILED(OpenFileHandler(path, &IID_IVltFileAttributes, attributes.PutVoid())) || !attributes ||
        FAILED(FindHandlerClass(path, &clsid))) {
        return TRUE;
    }
    fw::ScopedBstr text(path);
    if (!text.Get()) {
        return TRUE;
    }
    if (::IsEqualCLSID(*clsid, CLSID_VltHandlerClass)) {
        if (FAILED(attributes->Open(text.Get(), vaultune::kOpenReadOnly))) {
            return TRUE;
        }
        LONG count = 0;
        VARIANT* values = nullptr;
        HRESULT hr = attributes->GetAttribute(vaultune::kAttrReadOnly, &count, &values);
        (void)attributes->Close();
        // The attribute has to be present and 0 for the file to count as writable; a missing one
        // gives TRUE.
        bool known = SUCCEEDED(hr) && count > 0 && values;
        LONG flag = known ? FirstNumber(values, count) : 0;
        FreeValues(values, count);
        return (!known || flag != 0) ? TRUE : FALSE;
    }
    if (::IsEqualCLSID(*clsid, CLSID_VlaHandlerClass)) {
        // Opened for writing, since this probe makes a real change call; an open that fails
        // already answers the question.
        if (FAILED(attributes->Open(text.Get(), vaultune::kOpenReadWrite))) {
            return TRUE;
        }
        // Writing the title back unchanged shows whether the file takes writes.
        LONG count = 0;
        VARIANT* values = nullptr;
        HRESULT hr = attributes->GetAttribute(vaultune::kAttrTitle, &count, &values);
        if (FAILED(hr)) {
            (void)attributes->Close();
            return TRUE;
        }
        if (count > 0 && values) {
            hr = attributes->SetAttribute(vaultune::kAttrTitle, count, values);
        } else {
            // With no title there is nothing to write back, so an empty string is set and then a
            // count of 0, matching the count that was read. Both calls must succeed for the file
            // to count as writable.
            VARIANT empty;
            ::VariantInit(&empty);
            empty.vt = VT_BSTR;
            empty.bstrVal = ::SysAllocString(L"");
            hr = attributes->SetAttribute(vaultune::kAttrTitle, 1, &empty);
            ::VariantClear(&empty);
            if (SUCCEEDED(hr)) {
                hr = attributes->SetAttribute(vaultune::kAttrTitle, 0, nullptr);
            }
        }
        FreeValues(values, count);
        (void)attributes->Close();
        return FAILED(hr) ? TRUE : FALSE;
    }
    return FALSE;
}

} // namespace vltfile
