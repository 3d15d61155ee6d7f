// A helper of tools/screenshot-settings.sh: selects a page of the open settings dialog as a click in its page
// list does, or prints how many pages the list holds.
//   SelectSettingsPage.exe count | <index>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fwprintf(stderr, L"usage: SelectSettingsPage.exe count | <index>\n");
        return 2;
    }
    HWND dialog = ::FindWindowW(L"OrvelSetting0505301612", nullptr);
    HWND list = dialog ? ::GetDlgItem(dialog, 1001) : nullptr;
    if (!list) {
        std::fwprintf(stderr, L"no settings dialog\n");
        return 1;
    }
    if (std::wcscmp(argv[1], L"count") == 0) {
        std::wprintf(L"%d\n", int(::SendMessageW(list, LB_GETCOUNT, 0, 0)));
        return 0;
    }
    if (!std::iswdigit(argv[1][0])) {
        return 2;
    }
    const int index = std::wcstol(argv[1], nullptr, 10);
    if (::SendMessageW(list, LB_SETCURSEL, WPARAM(index), 0) == LB_ERR) {
        return 1;
    }
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, LBN_SELCHANGE), LPARAM(list));
    return 0;
}
