#pragma once
// Stand-in for the outside UI control library: the themed-look switch and the message box.
// Scripted for tests through the environment:
//   PLV_STANDIN_LOG     file that receives one UTF-8 line per call
//   PLV_STANDIN_ANSWER  button id that PalvoMessageBox returns without showing a box
//   PLV_STANDIN_LUNA    initial themed-look state, 1 (default) or 0
#include <windows.h>

#ifdef PLV_BUILD
#define PLV_API __declspec(dllexport)
#else
#define PLV_API __declspec(dllimport)
#endif

namespace PalvoAPI {
// Switches the themed look on or off; returns the previous state.
PLV_API bool EnableLuna(bool on);
} // namespace PalvoAPI

// Shows a message box; returns the pressed button's id as the system box does.
PLV_API int PalvoMessageBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner);
