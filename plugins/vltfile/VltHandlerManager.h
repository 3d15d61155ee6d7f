#pragma once
// CVltHandlerManager: which outside handler class serves a path, read once from KavCsVltFile.ini beside the
// plug-in, and the handler instances made from it. Copies share the content manager and the cached
// handlers. No lock: the maps are written only by Start, the cache on the first player of each class.
#include "contracts/vaultune/Vaultune.h"
#include "framework/Handles.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vltfile {

struct ClsidLess {
    bool operator()(const CLSID& a, const CLSID& b) const { return std::memcmp(&a, &b, sizeof(CLSID)) < 0; }
};

// The key and value pairs of one section of a profile file, in file order; empty when the section is
// missing or longer than 65536 characters.
std::vector<std::pair<std::wstring, std::wstring>> ReadProfileSection(const std::wstring& file, const wchar_t* section);
// One value, at most 255 characters; "" when missing.
std::wstring ReadProfileValue(const std::wstring& file, const wchar_t* section, const wchar_t* key);
// The settings file of a module: its path from the last "." replaced by ".ini"; empty when none.
std::wstring SettingsFileOf(HMODULE module);
// Leading decimal digits as _wtoi reads them; 0 when none.
LONG LeadingNumber(const std::wstring& text);

class CVltHandlerManager {
public:
    CVltHandlerManager() = default;
    CVltHandlerManager(const CVltHandlerManager&) = default;
    CVltHandlerManager& operator=(const CVltHandlerManager&) = default;

    // Creates the content manager, reads the settings file and starts the content manager.
    [[nodiscard]] HRESULT Start();
    [[nodiscard]] HRESULT FindHandlerClass(LPCWSTR path, const CLSID** ppClsid) const;
    // A new instance every call.
    [[nodiscard]] HRESULT CreateHandler(const CLSID* clsid, const IID* riid, void** ppv) const;
    [[nodiscard]] HRESULT OpenFileHandler(LPCWSTR path, const IID* riid, void** ppv) const;
    [[nodiscard]] HRESULT GetSharedHandler(const CLSID* clsid, const IID* riid, void** ppv);
    [[nodiscard]] HRESULT GetPlaybackHandler(LPCWSTR path, const IID* riid, void** ppv, BOOL* pOldHandler);
    BOOL IsReadOnlyFile(LPCWSTR path) const;

    LONG LoadMode() const { return m_loadMode; }

private:
    void ReadSettings(const std::wstring& file);
    void ReadPlugins(const std::wstring& file);

    std::map<std::wstring, CLSID> m_extensions; // lower case, with the dot
    std::map<std::wstring, CLSID> m_prefixes;   // as written, compared with case
    fw::ComPtr<IVltContentManager> m_content;
    LONG m_loadMode = 2;
    std::map<CLSID, std::wstring, ClsidLess> m_dlls;                       // classes made from a DLL beside us
    std::map<CLSID, fw::ComPtr<IVltFileHandler>, ClsidLess> m_sharedCache; // one entry per DLL class
};

// True when the handler's version text marks an old handler: its number before the first "." is 3 or less.
bool IsOldHandlerVersion(const wchar_t* version);

} // namespace vltfile
