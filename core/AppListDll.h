#pragma once
// The outside application-list library (HKLM "Software\Norvane Corporation\Ombrix" value RegDLLPath),
// told when the board's window opens, comes to the front and goes away. Every call passes the window and
// the constant 48; a call whose export is missing does nothing and gives 0.
#include "framework/Handles.h"

#include <string>

class CAppListDll {
public:
    static constexpr DWORD kListKind = 48;

    // Loads the library named by RegDLLPath; without the value or the library nothing is loaded.
    CAppListDll();
    // Loads the library at the path (empty: nothing).
    explicit CAppListDll(const std::wstring& path);
    CAppListDll(const CAppListDll&) = delete;
    CAppListDll& operator=(const CAppListDll&) = delete;

    bool IsLoaded() const { return static_cast<bool>(m_module); }
    int RegisterAppList(HWND window) const { return Call(m_register, window); }
    int UnregisterAppList(HWND window) const { return Call(m_unregister, window); }
    int InFrontAppList(HWND window) const { return Call(m_inFront, window); }

    static std::wstring RegisteredPath();

private:
    using AppListFn = int(WINAPI*)(HWND window, DWORD kind);
    void Load(const std::wstring& path);
    static int Call(AppListFn function, HWND window) { return function ? function(window, kListKind) : 0; }

    AppListFn m_register = nullptr;
    AppListFn m_unregister = nullptr;
    AppListFn m_inFront = nullptr;
    fw::UniqueModule m_module;
};
