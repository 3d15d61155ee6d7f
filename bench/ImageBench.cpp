// Benchmark of the picture work, run by hand, not by the test suite:
//   1. ConvertBitmapToSwf for square icons from 16 x 16 to 1024 x 1024 against zlib compress2 (level 9) alone
//      on the same alpha, red, green, blue bytes, so the writer's overhead shows as a ratio;
//   2. ResizeImageFile on a 4000 x 3000 JPEG against decoding that picture alone.
// Times are medians of several runs; only the ratios are meant to be compared between machines.
//
// To run it (build directory B, e.g. build-x):
//   cmake --build B --target image_bench
//   tools/wineprefix.sh start B/wine
//   eval "$(tools/wineprefix.sh env B/wine)"; DISPLAY= /usr/lib/wine/wine B/bench/image_bench.exe
#include "BenchSupport.h"
#include "modules/feeds/ImageToSwf.h"
#include "base/ImageResize.h"

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::MakeJpeg;
using bench::MedianMs;

// Something like an icon: smooth colour, an alpha edge, a little noise from a fixed seed.
std::vector<BYTE> IconPixels(UINT side)
{
    std::vector<BYTE> bgra(size_t(side) * side * 4);
    unsigned seed = 12345;
    for (UINT y = 0; y < side; ++y) {
        for (UINT x = 0; x < side; ++x) {
            seed = seed * 1103515245u + 12345u;
            BYTE* p = &bgra[(size_t(y) * side + x) * 4];
            p[0] = static_cast<BYTE>(x * 255 / side);
            p[1] = static_cast<BYTE>(y * 255 / side);
            p[2] = static_cast<BYTE>(((x + y) * 128 / side + (seed >> 28)) & 0xFF);
            p[3] = (x < side / 8 || y < side / 8) ? 0 : 255;
        }
    }
    return bgra;
}

std::wstring TempFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, path);
    return path;
}

void BenchIcons(const std::wstring& folder)
{
    std::printf("%-11s %14s %14s %8s\n", "icon", "convert (ms)", "compress2 (ms)", "ratio");
    const std::wstring movie = folder + L"image_bench.swf";
    for (UINT side = 16; side <= 1024; side *= 2) {
        std::vector<BYTE> bgra = IconPixels(side);
        Gdiplus::Bitmap bitmap(static_cast<INT>(side), static_cast<INT>(side), static_cast<INT>(side * 4),
                               PixelFormat32bppARGB, bgra.data());
        std::vector<BYTE> argb(bgra.size());
        for (size_t i = 0; i < bgra.size(); i += 4) {
            argb[i] = bgra[i + 3];
            argb[i + 1] = bgra[i + 2];
            argb[i + 2] = bgra[i + 1];
            argb[i + 3] = bgra[i];
        }
        std::vector<Bytef> out(argb.size() / 100 + argb.size() + 12);
        int runs = side >= 512 ? 5 : 9;
        double convert = MedianMs([&] { ConvertBitmapToSwf(&bitmap, movie); }, runs);
        double compress = MedianMs(
            [&] {
                uLongf length = static_cast<uLongf>(out.size());
                compress2(out.data(), &length, argb.data(), static_cast<uLong>(argb.size()), 9);
            },
            runs);
        char name[32];
        std::snprintf(name, sizeof(name), "%u x %u", side, side);
        std::printf("%-11s %14.3f %14.3f %8.2f\n", name, convert, compress, convert / compress);
    }
    ::DeleteFileW(movie.c_str());
}

void BenchResize(const std::wstring& folder)
{
    const std::wstring source = folder + L"image_bench_source.jpg";
    const std::wstring target = folder + L"image_bench_copy.jpg";
    if (!MakeJpeg(source, 4000, 3000)) {
        std::printf("could not make the 4000 x 3000 picture\n");
        return;
    }
    double decode = MedianMs(
        [&] {
            Gdiplus::Bitmap picture(source.c_str());
            // Decoding is deferred until the pixels are asked for.
            Gdiplus::Color pixel;
            picture.GetPixel(0, 0, &pixel);
        },
        3);
    int result = 0;
    double resize = MedianMs([&] { result = ResizeImageFile(source, target, 1, 0); }, 3);
    std::printf("\n%-24s %12s %12s %8s\n", "picture", "decode (ms)", "resize (ms)", "ratio");
    std::printf("%-24s %12.1f %12.1f %8.2f%s\n", "4000 x 3000 to 1280 wide", decode, resize, resize / decode,
                result == 1 ? "" : "  (resize failed)");
    ::DeleteFileW(source.c_str());
    ::DeleteFileW(target.c_str());
}

} // namespace

int wmain()
{
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
        std::printf("GDI+ did not start\n");
        return 1;
    }
    std::wstring folder = TempFolder();
    BenchIcons(folder);
    BenchResize(folder);
    Gdiplus::GdiplusShutdown(token);
    return 0;
}
