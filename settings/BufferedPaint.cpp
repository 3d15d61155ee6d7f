#include "BufferedPaint.h"

void DrawBuffered(HDC target, const RECT& client, const std::function<void(HDC dc, const RECT& client)>& draw)
{
    HDC dc = ::CreateCompatibleDC(target);
    HBITMAP bitmap = ::CreateCompatibleBitmap(target, client.right, client.bottom);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    draw(dc, client);
    ::BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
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
