#pragma once
// The staged settings program's dialog as the tests and their drivers find it. No test framework: the
// screenshot driver links it too.
#include <windows.h>

namespace ts {

// The settings dialog while it is shown, else none; with a title, only when it bears that title.
HWND FindSettingsDialog(const wchar_t* title = nullptr);

} // namespace ts
