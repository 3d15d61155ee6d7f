// Puts the open settings dialog in the state a screenshot shows, as a user's clicks would:
//   SettingShot.exe count                     prints how many pages the page list holds
//   SettingShot.exe <page index> [add|drop]   selects the page; "add" then opens the add-site dialog of the page
//                                             shown, "drop" the page's first drop-down list
// A driver of tools/screenshot-settings.sh and of the screenshot's test, no part of the product.
#include "tests/support/SettingsDialog.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

HWND FindDialog()
{
    for (int i = 0; i < 200; ++i) {
        if (HWND dialog = ts::FindSettingsDialog()) {
            return dialog;
        }
        ::Sleep(100);
    }
    return nullptr;
}

struct Search {
    HWND parent = nullptr;
    HWND found = nullptr;
};

BOOL CALLBACK FindComboBox(HWND child, LPARAM param)
{
    wchar_t name[32] = {};
    ::GetClassNameW(child, name, 32);
    if (::IsWindowVisible(child) && ::lstrcmpiW(name, L"ComboBox") == 0) {
        reinterpret_cast<Search*>(param)->found = child;
        return FALSE;
    }
    return TRUE;
}

// The page shown beside the page list: a dialog child of the dialog.
BOOL CALLBACK FindShownPage(HWND child, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    wchar_t name[16] = {};
    ::GetClassNameW(child, name, 16);
    if (::GetParent(child) == search->parent && ::IsWindowVisible(child) && std::wcscmp(name, L"#32770") == 0) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fwprintf(stderr, L"usage: SettingShot.exe count | <page index> [add|drop]\n");
        return 2;
    }
    HWND dialog = FindDialog();
    if (!dialog) {
        std::fwprintf(stderr, L"no settings dialog\n");
        return 1;
    }
    HWND list = ::GetDlgItem(dialog, 1001);
    if (std::wcscmp(argv[1], L"count") == 0) {
        std::wprintf(L"%d\n", int(::SendMessageW(list, LB_GETCOUNT, 0, 0)));
        return 0;
    }
    if (!std::iswdigit(argv[1][0])) {
        return 2;
    }
    if (::SendMessageW(list, LB_SETCURSEL, WPARAM(_wtoi(argv[1])), 0) == LB_ERR) {
        return 1;
    }
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, LBN_SELCHANGE), LPARAM(list));
    if (argc < 3) {
        return 0;
    }
    Search search;
    search.parent = dialog;
    ::EnumChildWindows(dialog, FindShownPage, LPARAM(&search));
    HWND page = search.found;
    if (!page) {
        return 1;
    }
    if (std::wcscmp(argv[2], L"add") == 0) {
        HWND add = ::GetDlgItem(page, 1002);
        if (!add) {
            return 1;
        }
        ::PostMessageW(page, WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), LPARAM(add));
        return 0;
    }
    if (std::wcscmp(argv[2], L"drop") == 0) {
        search.found = nullptr;
        ::EnumChildWindows(page, FindComboBox, LPARAM(&search));
        if (!search.found) {
            return 1;
        }
        // Posted: the list opens in the dialog's own loop.
        ::PostMessageW(search.found, CB_SHOWDROPDOWN, TRUE, 0);
        return 0;
    }
    return 2;
}
