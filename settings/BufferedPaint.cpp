/*
 * Lets a callback draw into a memory bitmap and copies the finished picture to the target.
 * PaintBuffered wraps this in BeginPaint and EndPaint.
 */
#include "BufferedPaint.h"

#include "GdiScope.h"
#include "framework/Handles.h"

void DrawBuffered(HDC target, const RECT& client, const std::function<void(HDC dc, const RECT& client)>& draw)
{
    fw::UniqueMemoryDc dc(::CreateCompatibleDC(target));
    // Compatible with the target, not with the memory DC, whose initial bitmap is monochrome.
    fw::UniqueGdi<HBITMAP> bitmap(::CreateCompatibleBitmap(target, client.right, client.bottom));
    CSelectScope selected(dc.get(), bitmap.get());
    draw(dc.get(), client);
    ::BitBlt(target, 0, 0, client.right, client.bottom, dc.get(), 0, 0, SRCCOPY);
}

void PaintBuffered(HWND window, const std::function<void(HDC dc, const RECT& client)>& draw)
{
    PAINTSTRUCT ps;
    HDC target = ::BeginPaint(window, &ps);
    RECT client = {};
    ::GetClientRect(window, &client);
    DrawBuffered(target, client, draw);
    ::EndPaint(window, &ps);
}
