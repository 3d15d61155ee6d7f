/*
 * Shows a picture file in a preview control from a cached bitmap. SetPicture stores the path and
 * redraws an existing cache; Paint builds the cache when there is none or the size has changed,
 * then copies it to the window. Both reach the file through RenderCache and Render, so a repaint
 * at an unchanged size does not decode it again. The last painted size is shared by the previews
 * of the process.
 */
#include "ImageControl.h"

#include "ConfWindowInf.h"
#include "ControlClass.h"
#include "GdiScope.h"
#include "base/FileUtil.h"
#include "base/ImageResize.h"
#include "framework/Handles.h"
#include "framework/Trace.h"

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <stdexcept>

namespace {

// The size of the client area last painted, for every preview of the process.
SIZE g_lastPainted = {};

} // namespace

// A dialog template that names this class can create the control only once the class is
// registered, so a failure throws instead of leaving an unusable object.
CImageControl::CImageControl()
{
    if (!RegisterControlClass(L"ImageControlClass", ::LoadCursorW(nullptr, IDC_ARROW))) {
        fw::Trace(L"image control", L"the window class cannot be registered");
        throw std::runtime_error("ImageControlClass");
    }
}

CImageControl::~CImageControl() = default;

// Takes the full width first and switches to the full height when the result is too tall, then
// centres. In a 100 x 100 area, a 400 x 200 picture gets 100 x 50 at (0, 25), and a 200 x 400 one
// gets 50 x 100 at (25, 0). The picture's sizes must not be 0, which Render checks before the
// call.
CImageControl::Placement CImageControl::Fit(float pictureWidth, float pictureHeight, float w, float h)
{
    float height = w / pictureWidth * pictureHeight;
    float width = w;
    if (height > h) {
        height = h;
        width = h / pictureHeight * pictureWidth;
    }
    return Placement{(w - width) * 0.5f, (h - height) * 0.5f, width, height};
}

void CImageControl::Render(HDC dc, const RECT& rect, const std::wstring& path, bool keepAspect)
{
    if (path.empty() || !FileExists(path)) {
        return;
    }
    if (!PictureFileDecodable(path)) {
        fw::Trace(L"image control", L"the picture is damaged or cannot be read: " + path);
        return;
    }
    // GDI+ must already be started here. The bitmap keeps the file locked until Render returns;
    // after that only the cache is needed.
    Gdiplus::Bitmap picture(path.c_str());
    if (picture.GetLastStatus() != Gdiplus::Ok || picture.GetWidth() == 0 || picture.GetHeight() == 0) {
        fw::Trace(L"image control", L"the picture does not load: " + path);
        return;
    }
    const float w = float(rect.right - rect.left);
    const float h = float(rect.bottom - rect.top);
    Gdiplus::Graphics graphics(dc);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    if (keepAspect) {
        HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
        ::FillRect(dc, &rect, black);
        const Placement at = Fit(float(picture.GetWidth()), float(picture.GetHeight()), w, h);
        graphics.DrawImage(&picture,
                           Gdiplus::RectF(float(rect.left) + at.x, float(rect.top) + at.y, at.width, at.height));
    } else {
        graphics.DrawImage(&picture, Gdiplus::RectF(float(rect.left), float(rect.top), w, h));
    }
}

void CImageControl::RenderCache()
{
    CWindowDc screen(m_hWnd);
    fw::UniqueMemoryDc dc(::CreateCompatibleDC(screen.get()));
    CSelectScope cache(dc.get(), m_cache.get());
    RECT r = {0, 0, m_cacheSize.cx, m_cacheSize.cy};
    // KeepAspect is read here, so a change to it shows only when the cache is rendered again.
    Render(dc.get(), r, m_path, KeepAspect != 0);
}

void CImageControl::SetPicture(const std::wstring& path)
{
    m_path = path;
    // Without a cache there is nothing to redraw yet: the first Paint builds it from m_path.
    if (m_cache && m_hWnd) {
        RenderCache();
    }
    if (m_hWnd) {
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

void CImageControl::Paint(HDC target)
{
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    // The cache is reused only if the client area matches both its own size and the size last
    // painted by any preview, so previews of different sizes painted in turn render anew.
    const bool fits = m_cache && client.right == g_lastPainted.cx && client.bottom == g_lastPainted.cy &&
                      client.right == m_cacheSize.cx && client.bottom == m_cacheSize.cy;
    if (!fits) {
        // Made from the window's device context, because a new memory device context would give a
        // monochrome bitmap.
        m_cache.reset(::CreateCompatibleBitmap(target, client.right, client.bottom));
        m_cacheSize = {client.right, client.bottom};
        {
            // A new cache starts in the page's colour until a picture is drawn on it.
            fw::UniqueMemoryDc dc(::CreateCompatibleDC(target));
            CSelectScope cache(dc.get(), m_cache.get());
            ::FillRect(dc.get(), &client, PageBackgroundBrush());
        }
        // Must follow the block above: a bitmap can be selected into only one device context at a
        // time, and RenderCache selects the cache into its own.
        RenderCache();
    }
    {
        fw::UniqueMemoryDc dc(::CreateCompatibleDC(target));
        CSelectScope cache(dc.get(), m_cache.get());
        ::BitBlt(target, 0, 0, client.right, client.bottom, dc.get(), 0, 0, SRCCOPY);
    }
    g_lastPainted = {client.right, client.bottom};
}

BOOL CImageControl::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        Paint(dc);
        ::EndPaint(m_hWnd, &ps);
        *result = 0;
        return TRUE;
    }
    // Paint copies the cache over the whole client area, so nothing needs erasing first.
    case WM_ERASEBKGND:
        *result = 1;
        return TRUE;
    case WM_SETCURSOR:
        // The cursor stays as it is.
        *result = TRUE;
        return TRUE;
    default:
        return FALSE;
    }
}
