/*
 * Registers a fake driver lying beside the test program as winmm's cdaudio driver while a
 * CdAudioDriver lives. Its end deletes the machine-wide value, so lifetimes must not overlap.
 */
#include "CdTestSupport.h"

#include <windows.h>

#include <cwchar>

namespace cdtest {

namespace {

// winmm looks the driver of a device type up here first (then system.ini, then its own default).
constexpr wchar_t kMciKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\MCI";

void SetDriver(const wchar_t* file)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMciKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        ADD_FAILURE() << "MCI32 key";
        return;
    }
    // REG_SZ data is sized in bytes with its terminator: "a.drv" gives (5 + 1) * 2 = 12.
    if (file) {
        ::RegSetValueExW(key, L"cdaudio", 0, REG_SZ, reinterpret_cast<const BYTE*>(file),
                         static_cast<DWORD>((wcslen(file) + 1) * sizeof(wchar_t)));
    } else {
        ::RegDeleteValueW(key, L"cdaudio");
    }
    ::RegCloseKey(key);
}

} // namespace

std::wstring BesideProgram(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // "C:\t\a.exe" keeps "C:\t\"; without a backslash npos + 1 wraps to 0, leaving the bare name.
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

CdAudioDriver::CdAudioDriver()
{
    SetDriver(BesideProgram(L"CdAudioFake.drv").c_str());
}

CdAudioDriver::~CdAudioDriver()
{
    SetDriver(nullptr);
}

} // namespace cdtest
