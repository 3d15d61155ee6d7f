/*
 * Finds the settings dialog by window class and ignores hidden ones.
 */
#include "SettingsDialog.h"

namespace ts {

HWND FindSettingsDialog(const wchar_t* title)
{
    HWND hwnd = ::FindWindowW(L"OrvelSetting0505301612", title);
    return hwnd && ::IsWindowVisible(hwnd) ? hwnd : nullptr;
}

} // namespace ts
