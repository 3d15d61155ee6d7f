#pragma once
// Helpers of the main-window tests: registry values put back as they were, the staged stand-ins, and the
// test browser's log.
#include "tests/support/TestSupport.h"

#include <windows.h>

#include <string>
#include <vector>

namespace wt {

// Remembers a registry value (or its absence) and puts it back at the end.
class RegValueGuard {
public:
    RegValueGuard(HKEY root, std::wstring key, std::wstring name);
    ~RegValueGuard();
    RegValueGuard(const RegValueGuard&) = delete;
    RegValueGuard& operator=(const RegValueGuard&) = delete;

private:
    HKEY m_root;
    std::wstring m_key, m_name;
    bool m_existed = false;
    DWORD m_type = 0;
    std::vector<BYTE> m_data;
};

// Deletes a key with everything below it at the end.
class RegKeyGuard {
public:
    RegKeyGuard(HKEY root, std::wstring key) : m_root(root), m_key(std::move(key)) {}
    ~RegKeyGuard();
    RegKeyGuard(const RegKeyGuard&) = delete;
    RegKeyGuard& operator=(const RegKeyGuard&) = delete;

private:
    HKEY m_root;
    std::wstring m_key;
};

void SetString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value,
               DWORD type = REG_SZ);
void SetDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value);

std::wstring TestBrowserExe();
std::wstring QuorrexFolder();
std::wstring AppListDll();

// The command lines the test browser (or the tool) logged: "<file name>\t<command line>".
std::vector<std::wstring> WaitForLaunches(const std::wstring& log, size_t count, DWORD timeoutMs = 10000);

} // namespace wt
