#pragma once
// The settings windows paint off-screen and copy the result in one block, so that nothing flickers.
#include <windows.h>

#include <functional>

// Answers WM_PAINT of the window: `draw` paints the whole client rectangle into a memory bitmap, which is
// then copied to the window.
void PaintBuffered(HWND window, const std::function<void(HDC dc, const RECT& client)>& draw);
// The same into a given target device context.
void DrawBuffered(HDC target, const RECT& client, const std::function<void(HDC dc, const RECT& client)>& draw);
