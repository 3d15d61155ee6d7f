#pragma once
// Names of the kernel objects by which the suite's programs know of each other.

// Held by the running board (its single instance); other programs only test whether it exists.
inline constexpr wchar_t kBoardInstanceEvent[] = L"Local\\Orvel Instance0505090";
// Held by the screen-saver launcher while the board runs as the screen saver.
inline constexpr wchar_t kScreenSaverEvent[] = L"Local\\Orvel ScreenSaver0504200";
