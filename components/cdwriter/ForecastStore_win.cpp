#include "ForecastStore_win.h"

#include "framework/Handles.h"

#include <windows.h>

bool CRegistryForecastStore::Load(const std::wstring& subKey, const std::wstring& valueName,
                                  std::vector<std::uint8_t>& bytes)
{
    std::uint8_t buffer[ForecastRecord::kBytes];
    DWORD size = sizeof(buffer);
    // A longer value, or one of another type, is not used.
    if (::RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), valueName.c_str(), RRF_RT_REG_BINARY, nullptr, buffer,
                       &size) != ERROR_SUCCESS) {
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
