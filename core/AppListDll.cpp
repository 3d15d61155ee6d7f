#include "core/AppListDll.h"

#include "base/RegistryUtil.h"
#include "base/RegistryKeys.h"

#include <shlwapi.h>

CAppListDll::CAppListDll()
{
    Load(RegisteredPath());
}

CAppListDll::CAppListDll(const std::wstring& path)
{
    Load(path);
}

std::wstring CAppListDll::RegisteredPath()
{
    std::wstring path;
    GetRegString(HKEY_LOCAL_MACHINE, regkey::kOmbrix, L"RegDLLPath", path);
    return path;
}

void CAppListDll::Load(const std::wstring& path)
{
    // An installation names the library by its full path; a bare name would be looked for along the
    // search path.
    if (path.empty() || ::PathIsRelativeW(path.c_str())) {
        return;
    }
    m_module.reset(::LoadLibraryW(path.c_str()));
    if (!m_module) {
        return;
    }
    m_register = reinterpret_cast<applist::EntryFn>(::GetProcAddress(m_module.get(), applist::kRegisterEntry));
    m_unregister = reinterpret_cast<applist::EntryFn>(::GetProcAddress(m_module.get(), applist::kUnregisterEntry));
    m_inFront = reinterpret_cast<applist::EntryFn>(::GetProcAddress(m_module.get(), applist::kInFrontEntry));
}
