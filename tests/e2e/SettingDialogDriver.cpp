/*
 * Drives the settings dialog from another process with window messages. Callers first get the
 * dialog, then a page from it, and pass that page on to pick a list entry. The window searches
 * share one pattern: a struct goes through the enumeration's LPARAM, and the callback stores its
 * match there and returns FALSE to stop. The fixture puts the real settings program in place
 * before a test and ends its copies around each one.
 */
#include "SettingDialogDriver.h"

#include "framework/Handles.h"

#include <shlobj.h>

#include <algorithm>

namespace {

struct PageFind {
    const std::vector<int>* ids;
    HWND found;
};

BOOL CALLBACK FindPageWith(HWND child, LPARAM param)
{
    auto* find = reinterpret_cast<PageFind*>(param);
    // GetDlgItem sees direct children only, so the match is the window that itself holds the ids,
    // not one further up. An empty list would match the first child.
    if (std::all_of(find->ids->begin(), find->ids->end(), [&](int id) { return ::GetDlgItem(child, id) != nullptr; })) {
        find->found = child;
        return FALSE;
    }
    return TRUE;
}

// Serves both callbacks below; HasChildOfClass reads only childClass, so the other criteria may
// stay empty for it.
struct WindowFind {
    DWORD process;
    const wchar_t* windowClass;
    const wchar_t* childClass;
    HWND found;
};

BOOL CALLBACK HasChildOfClass(HWND child, LPARAM param)
{
    auto* find = reinterpret_cast<WindowFind*>(param);
    wchar_t name[64] = {};
    ::GetClassNameW(child, name, 64);
    if (::lstrcmpiW(name, find->childClass) == 0) {
        find->found = child;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindTopLevel(HWND window, LPARAM param)
{
    auto* find = reinterpret_cast<WindowFind*>(param);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    if (process != find->process || !::IsWindowVisible(window) || ::lstrcmpiW(name, find->windowClass) != 0) {
        return TRUE;
    }
    // The nested search fills a WindowFind of its own, so this one's result stays null until the
    // window itself qualifies.
    if (FindDescendantOfClass(window, find->childClass)) {
        find->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND ShowSettingsPage(HWND dialog, const std::vector<int>& ids)
{
    PageFind find = {&ids, nullptr};
    ::EnumChildWindows(dialog, FindPageWith, reinterpret_cast<LPARAM>(&find));
    HWND list = ::GetDlgItem(dialog, 1001);
    const int count = int(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    // A page already visible gets no click, and without a match the selection stays untouched. A
    // page behind entry 3 takes clicks on 0, 1, 2 and 3.
    for (int i = 0; find.found && i < count && !::IsWindowVisible(find.found); ++i) {
        ::SendMessageW(list, LB_SETCURSEL, WPARAM(i), 0);
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, LBN_SELCHANGE), LPARAM(list));
    }
    return find.found && ::IsWindowVisible(find.found) ? find.found : nullptr;
}

// CB_SETCURSEL sends no CBN_SELCHANGE by itself, so the page must be told separately.
bool SelectComboText(HWND page, int id, const std::wstring& text)
{
    HWND combo = ::GetDlgItem(page, id);
    // Pages fill some lists from a worker after they show: wait for the entry rather than pick nothing.
    LRESULT at = CB_ERR;
    if (!ts::WaitUntil(
            [&] {
                at = ::SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text.c_str()));
                return at != CB_ERR;
            },
            30000)) {
        return false;
    }
    ::SendMessageW(combo, CB_SETCURSEL, WPARAM(at), 0);
    ::SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(combo));
    return true;
}

HWND FindWindowOfProcessWith(DWORD process, const wchar_t* windowClass, const wchar_t* childClass)
{
    WindowFind find = {process, windowClass, childClass, nullptr};
    ::EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

HWND FindDescendantOfClass(HWND window, const wchar_t* windowClass)
{
    WindowFind find = {0, nullptr, windowClass, nullptr};
    ::EnumChildWindows(window, HasChildOfClass, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

bool SelectFolderInBrowser(HWND browser, const std::wstring& folder)
{
    DWORD pid = 0;
    ::GetWindowThreadProcessId(browser, &pid);
    fw::UniqueHandle process(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid));
    if (!process) {
        return false;
    }
    // Counts the terminating null, which the browser needs to find the end: 5 characters take 12
    // bytes.
    const SIZE_T bytes = (folder.size() + 1) * sizeof(wchar_t);
    void* remote = ::VirtualAllocEx(process.get(), nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!remote) {
        return false;
    }
    const bool written = ::WriteProcessMemory(process.get(), remote, folder.c_str(), bytes, nullptr) != FALSE;
    if (written) {
        ::SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, LPARAM(remote));
    }
    ::VirtualFreeEx(process.get(), remote, 0, MEM_RELEASE);
    // True means the path was copied, not that the browser selected it. SendMessageW returns after
    // the browser has handled the message, so the memory can be freed by then.
    return written;
}

void SettingRoadTest::SetUp()
{
    E2eTest::SetUp();
    if (m_settingSwapped) {
        const std::wstring program = ts::StagedPath(L"PeldaySetting.exe");
        ::MoveFileExW((program + L".real").c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING);
        m_settingSwapped = false;
    }
    ts::EndProcessesNamed(L"PeldaySetting.exe");
}

void SettingRoadTest::TearDown()
{
    ts::EndProcessesNamed(L"PeldaySetting.exe");
    E2eTest::TearDown();
}

HWND SettingRoadTest::OpenSettingsDialog()
{
    if (!Start(L"", ts::StagedPath(L"PeldaySetting.exe"))) {
        return nullptr;
    }
    HWND dialog = nullptr;
    // On a timeout the dialog stays null, which is what the caller gets.
    ts::WaitUntil([&] { return (dialog = ts::FindSettingsDialog()) != nullptr; }, kStartBoundMs);
    return dialog;
}
