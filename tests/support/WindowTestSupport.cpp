/*
 * Saves and restores registry state around a test, names the places of staged programs, and waits
 * for launch log lines. The guards do their clean-up in their destructors, so they must outlive
 * the code that changes the registry. An empty value name stands for the key's default value,
 * which the API takes as a null name.
 */
#include "WindowTestSupport.h"

#include <shlwapi.h>

namespace wt {

RegValueGuard::RegValueGuard(HKEY root, std::wstring key, std::wstring name)
    : m_root(root), m_key(std::move(key)), m_name(std::move(name))
{
    DWORD size = 0;
    const wchar_t* value = m_name.empty() ? nullptr : m_name.c_str();
    // The first call asks only for the size. RRF_NOEXPAND keeps a REG_EXPAND_SZ value as stored,
    // so its variables are not written back expanded.
    if (::RegGetValueW(m_root, m_key.c_str(), value, RRF_RT_ANY | RRF_NOEXPAND, &m_type, nullptr, &size) ==
        ERROR_SUCCESS) {
        m_data.resize(size);
        // Set only when the data was read too; otherwise the destructor deletes the value.
        m_existed = ::RegGetValueW(m_root, m_key.c_str(), value, RRF_RT_ANY | RRF_NOEXPAND, &m_type,
                                   m_data.empty() ? nullptr : m_data.data(), &size) == ERROR_SUCCESS;
    }
}

RegValueGuard::~RegValueGuard()
{
    const wchar_t* value = m_name.empty() ? nullptr : m_name.c_str();
    if (m_existed) {
        ::SHSetValueW(m_root, m_key.c_str(), value, m_type, m_data.data(), DWORD(m_data.size()));
    } else {
        ::SHDeleteValueW(m_root, m_key.c_str(), value);
    }
}

RegKeyGuard::~RegKeyGuard()
{
    ::SHDeleteKeyW(m_root, m_key.c_str());
}

void SetString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value, DWORD type)
{
    ::SHSetValueW(root, key.c_str(), name.empty() ? nullptr : name.c_str(), type, value.c_str(),
                  DWORD((value.size() + 1) * sizeof(wchar_t)));
}

void SetDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value)
{
    ::SHSetValueW(root, key.c_str(), name.c_str(), REG_DWORD, &value, sizeof(value));
}

std::wstring TestBrowserExe()
{
    return ts::KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Daytide Test Browser\\TestBrowser.exe";
}

std::wstring QuorrexFolder()
{
    return ts::KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Norvane Corporation\\Brovenex";
}

std::wstring AppListDll()
{
    return ts::KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Norvane Corporation\\Ombrix\\OmbrixAppList.dll";
}

std::vector<std::wstring> WaitForLaunches(const std::wstring& log, size_t count, DWORD timeoutMs)
{
    // A timeout is not reported: the caller gets the lines there are and must check their number.
    ts::WaitUntil([&] { return ts::ReadLogLines(log).size() >= count; }, timeoutMs);
    return ts::ReadLogLines(log);
}

} // namespace wt
