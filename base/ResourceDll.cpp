/*
 * Points the framework's resource handle at the language library while it is held, and back at the
 * executable before it is freed.
 */
#include "ResourceDll.h"

#include "UILanguage.h"
#include "framework/WinApp.h"

CResourceDll::~CResourceDll()
{
    Free();
}

bool CResourceDll::Load()
{
    Free();
    fw::UniqueModule module(::LoadLibraryW(GetLanguageDllPath(GetUILanguage()).c_str()));
    if (!module) {
        return false;
    }
    fw::AfxSetResourceHandle(module.get());
    // The handle was set first because module is empty after the move.
    m_module = std::move(module);
    return true;
}

void CResourceDll::Free()
{
    if (!m_module) {
        return;
    }
    // Resources must never be looked up in a library that is gone.
    if (fw::AfxGetResourceHandle() == m_module.get()) {
        fw::AfxSetResourceHandle(::GetModuleHandleW(nullptr));
    }
    m_module.reset();
}
