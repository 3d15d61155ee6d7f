// Puts the open settings dialog in the state a screenshot shows: SettingShot.exe <page index> [add]
// selects the page in the page list and, with "add", opens the add-site dialog of the page shown. A driver
// of tools/screenshot-settings.sh, no part of the product.
#include "tests/support/SettingsDialog.h"

#include <windows.h>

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

HWND g_shown = nullptr;

BOOL CALLBACK FindShownPage(HWND child, LPARAM dialog)
{
    if (::GetParent(child) == HWND(dialog) && ::IsWindowVisible(child) && ::GetDlgItem(child, 1002)) {
        g_shown = child;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        return 2;
    }
    HWND dialog = FindDialog();
    if (!dialog) {
        return 1;
    }
    HWND list = ::GetDlgItem(dialog, 1001);
    const int page = _wtoi(argv[1]);
    ::SendMessageW(list, LB_SETCURSEL, WPARAM(page), 0);
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, LBN_SELCHANGE), LPARAM(list));
    if (argc > 2 && std::wcscmp(argv[2], L"add") == 0) {
        ::EnumChildWindows(dialog, FindShownPage, LPARAM(dialog));
        if (!g_shown) {
            return 1;
        }
        ::PostMessageW(g_shown, WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), LPARAM(::GetDlgItem(g_shown, 1002)));
    }
    return 0;
}
