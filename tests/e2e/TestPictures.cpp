/*
 * Draws a two-coloured bitmap in memory and saves it with the GDI+ encoder found for the MIME
 * type.
 */
#include "TestPictures.h"

#include "base/ImageResize.h"

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

bool WriteTestPicture(const std::wstring& path, UINT width, UINT height, const wchar_t* mime)
{
    Gdiplus::Bitmap bitmap(static_cast<INT>(width), static_cast<INT>(height), PixelFormat24bppRGB);
    {
        // Lives only in this block, so drawing has finished before the bitmap is saved.
        Gdiplus::Graphics graphics(&bitmap);
        graphics.Clear(Gdiplus::Color(255, 200, 40, 40));
        Gdiplus::SolidBrush band(Gdiplus::Color(255, 20, 20, 220));
        graphics.FillRectangle(&band, 0, 0, static_cast<INT>(width), static_cast<INT>(height / 8));
    }
    CLSID clsid{};
    return GetEncoderClsid(mime, &clsid) >= 0 && bitmap.Save(path.c_str(), &clsid, nullptr) == Gdiplus::Ok;
}
