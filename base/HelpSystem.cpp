/*
 * Opens topics of a compiled help file through HTML Help, whose session cookie is held by one
 * shared object. The cookie gates both showing a topic and the final uninitialise call.
 * GetHelpFilePath only builds a path; until a caller hands one to SetFile, topic requests are
 * refused.
 */
#include "base/HelpSystem.h"

#include "base/FileUtil.h"
#include "base/PlatformCalls.h"
#include "base/RegistryUtil.h"

#include "contracts/plv/Plv.h"

#include <htmlhelp.h>

namespace {

// Lets the help window's common controls take the themed look, where UxTheme.dll offers the switch.
void AllowThemedHelpWindow(HMODULE& uxTheme)
{
    wchar_t path[MAX_PATH] = {};
    UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
    // The appended name is 12 characters, so n may be at most 247: 247 + 12 plus the terminator
    // fills the 260 exactly.
    if (n == 0 || n >= MAX_PATH - 12) {
        return;
    }
    wcscat(path, L"\\UxTheme.dll");
    uxTheme = ::LoadLibraryW(path);
    if (!uxTheme) {
        return;
    }
    using SetPropertiesFn = void(WINAPI*)(DWORD);
    if (auto set = reinterpret_cast<SetPropertiesFn>(::GetProcAddress(uxTheme, "SetThemeAppProperties"))) {
        set(7);
    }
}

} // namespace

CHelpSystem& CHelpSystem::Instance()
{
    static CHelpSystem help;
    return help;
}

CHelpSystem::CHelpSystem()
{
    DWORD_PTR cookie = 0;
    // HTML Help writes the cookie through the pointer; it stays 0 if initialising fails.
    Platform().HtmlHelpCall(nullptr, nullptr, HH_INITIALIZE, reinterpret_cast<DWORD_PTR>(&cookie));
    m_cookie = cookie;
}

CHelpSystem::~CHelpSystem()
{
    if (m_cookie != 0) {
        Platform().HtmlHelpCall(nullptr, nullptr, HH_UNINITIALIZE, m_cookie);
    }
}

bool CHelpSystem::ShowHelpTopic(HWND owner, const std::wstring& topic)
{
    if (m_cookie == 0 || m_file.empty() || !FileExists(m_file)) {
        return false;
    }
    PalvoAPI::EnableLuna(true);
    HMODULE uxTheme = nullptr;
    AllowThemedHelpWindow(uxTheme);
    std::wstring target = m_file + L"::" + topic;
    HWND window = Platform().HtmlHelpCall(owner, target.c_str(), HH_DISPLAY_TOPIC, 0);
    // Set even when the export was not found, so the library is released here, after the help
    // call.
    if (uxTheme) {
        ::FreeLibrary(uxTheme);
    }
    PalvoAPI::EnableLuna(false);
    return window != nullptr;
}

std::wstring GetHelpFilePath()
{
    std::wstring app;
    if (!GetRegString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane Corporation\\Orvel", L"ApplicationPath", app)) {
        return std::wstring();
    }
    // "C:\\A\\b.exe" gives "C:\\A\\Pelday.chm"; a value without a backslash gives the bare file
    // name, a relative path.
    size_t slash = app.rfind(L'\\');
    return (slash == std::wstring::npos ? std::wstring() : app.substr(0, slash + 1)) + L"Pelday.chm";
}
