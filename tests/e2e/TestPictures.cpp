#include "TestPictures.h"

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <cwchar>
#include <vector>

namespace {

bool Encoder(const wchar_t* mime, CLSID& clsid)
{
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) {
        return false;
    }
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) {
        return false;
    }
    for (UINT i = 0; i < count; ++i) {
        if (std::wcscmp(codecs[i].MimeType, mime) == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

} // namespace

bool WriteTestPicture(const std::wstring& path, UINT width, UINT height, const wchar_t* mime)
{
    Gdiplus::Bitmap bitmap(static_cast<INT>(width), static_cast<INT>(height), PixelFormat24bppRGB);
    {
        Gdiplus::Graphics graphics(&bitmap);
        graphics.Clear(Gdiplus::Color(255, 200, 40, 40));
        Gdiplus::SolidBrush band(Gdiplus::Color(255, 20, 20, 220));
        graphics.FillRectangle(&band, 0, 0, static_cast<INT>(width), static_cast<INT>(height / 8));
    }
    CLSID clsid{};
    return Encoder(mime, clsid) && bitmap.Save(path.c_str(), &clsid, nullptr) == Gdiplus::Ok;
}
