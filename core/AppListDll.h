#pragma once
// The outside application-list library (contracts/applist), loaded by the path the installation registered.
// Every call passes the window and the list kind; a call whose export is missing does nothing and gives 0.
#include "contracts/applist/AppList.h"
#include "framework/Handles.h"

#include <string>

class CAppListDll {
public:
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
    void Load(const std::wstring& path);
    static int Call(applist::EntryFn function, HWND window)
    {
        return function ? function(window, applist::kListKind) : 0;
    }

    applist::EntryFn m_register = nullptr;
    applist::EntryFn m_unregister = nullptr;
    applist::EntryFn m_inFront = nullptr;
    fw::UniqueModule m_module;
};
