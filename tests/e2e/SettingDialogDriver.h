#pragma once
// The staged settings program as a user drives it in the whole-program tests beside the board (on X): its
// dialog, its pages and the standard dialogs it opens.
#include "tests/support/E2eFixture.h"
#include "tests/support/SettingsDialog.h"

#include <windows.h>

#include <string>
#include <vector>

// The first windows of a prefix on X pay its one-time costs (the desktop process, the X driver's set-up), which
// a loaded machine stretches: a start is waited for this long.
constexpr DWORD kStartBoundMs = 120000;

// Shows the page that holds all of `ids` (pages share some ids) as a click in the page list does; none when
// no page has them.
HWND ShowSettingsPage(HWND dialog, const std::vector<int>& ids);
// Selects the drop-down list's line with this text and tells the page, as a user's choice does; waits for the
// line while the list is still being filled, false when it never comes.
bool SelectComboText(HWND page, int id, const std::wstring& text);
// A shown top-level window of `process` of the window class whose descendants include one of `childClass`.
HWND FindWindowOfProcessWith(DWORD process, const wchar_t* windowClass, const wchar_t* childClass);
// The first descendant of `window` of this window class.
HWND FindDescendantOfClass(HWND window, const wchar_t* windowClass);
// Selects `folder` in an open folder browser with the browser's own message; the path is put into the
// browser's process, since the message carries a pointer.
bool SelectFolderInBrowser(HWND browser, const std::wstring& folder);

// The board's tests, with the real settings program in place of the stand-in that E2eTest swaps in.
class SettingRoadTest : public E2eTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the settings program and waits for its dialog.
    HWND OpenSettingsDialog();
};
