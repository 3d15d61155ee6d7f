#include "ForecastStore_win.h"

#include "framework/Handles.h"

#include <windows.h>

bool CRegistryForecastStore::Load(const std::wstring& subKey, const std::wstring& valueName,
                                  std::vector<std::uint8_t>& bytes)
{
    // Calls that 32-bit Windows XP's advapi32 has (it lacks RegGetValueW).
    fw::UniqueHkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return false;
    }
    std::uint8_t buffer[ForecastRecord::kBytes];
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    // A longer value, or one of another type, is not used.
    if (::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, buffer, &size) != ERROR_SUCCESS ||
        type != REG_BINARY) {
        return false;
    }
    bytes.assign(buffer, buffer + size);
    return true;
}

void CRegistryForecastStore::Save(const std::wstring& subKey, const std::wstring& valueName,
                                  const std::vector<std::uint8_t>& bytes)
{
    fw::UniqueHkey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.put(),
                          nullptr) != ERROR_SUCCESS) {
        return; // the sums stay in memory
    }
    ::RegSetValueExW(key.get(), valueName.c_str(), 0, REG_BINARY, bytes.data(), DWORD(bytes.size()));
}
