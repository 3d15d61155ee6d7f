#pragma once
// The language resource library of the user-interface language, held as the framework's resource
// handle so that every later string, dialog and icon comes from it.
#include <windows.h>

#include "framework/Handles.h"

class CResourceDll {
public:
    CResourceDll() = default;
    ~CResourceDll();
    CResourceDll(const CResourceDll&) = delete;
    CResourceDll& operator=(const CResourceDll&) = delete;

    // Loads the library of GetUILanguage() from the program's folder; false (and nothing held) when it
    // cannot be loaded.
    bool Load();
    // Frees the library when one is held and gives the resource handle back to the executable.
    void Free();

    HMODULE Handle() const { return m_module.get(); }

private:
    fw::UniqueModule m_module;
};
