#pragma once
// Site icons as small movies: the picture as one bitmap-filled rectangle that stops on its second frame.
#include <windows.h>

#include <string>

namespace Gdiplus {
class Bitmap;
}

// Larger icons are refused: the format's frame size stops at 16383, and no site icon comes near this.
constexpr UINT kMaxSwfIconSide = 1024;

// Decodes source with GDI+ and writes the movie to destination. An existing destination is replaced only
// when overwrite is exactly 1. 1 when the movie was composed and its save attempted; 0 when nothing was
// written (missing source, destination kept, undecodable picture, icon too large).
int ConvertImageToSwf(const std::wstring& source, const std::wstring& destination, int overwrite);
// The same for a picture GDI+ has decoded already. Its pixels are read, not changed.
int ConvertBitmapToSwf(Gdiplus::Bitmap* image, const std::wstring& destination);
