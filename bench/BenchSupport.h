#pragma once
// Timing and a test picture for the benchmarks run by hand.
#include "base/ImageResize.h"

#include <windows.h>

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline double NowMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Median of the runs; small jobs repeat until a run lasts long enough to time.
inline double MedianMs(const std::function<void()>& job, int runs)
{
    int repeat = 1;
    for (;;) {
        double start = NowMs();
        for (int i = 0; i < repeat; ++i) {
            job();
        }
        if (NowMs() - start >= 20.0 || repeat >= (1 << 16)) {
            break;
        }
        repeat *= 2;
    }
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        double start = NowMs();
        for (int i = 0; i < repeat; ++i) {
            job();
        }
        times.push_back((NowMs() - start) / repeat);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Medians of two jobs timed in turns, each round's first job alternating, so that whatever else the machine
// does weighs on both alike: {median of a, median of b}.
inline std::pair<double, double> InterleavedMedians(const std::function<void()>& a, const std::function<void()>& b,
                                                    int rounds)
{
    std::vector<double> first, second;
    auto time = [](const std::function<void()>& job) {
        double start = NowMs();
        job();
        return NowMs() - start;
    };
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            first.push_back(time(a));
            second.push_back(time(b));
        } else {
            second.push_back(time(b));
            first.push_back(time(a));
        }
    }
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    return {first[first.size() / 2], second[second.size() / 2]};
}

// A JPEG with gradients and noise from a fixed seed, so that it neither compresses nor decodes trivially.
// Needs GDI+ started.
inline bool MakeJpeg(const std::wstring& path, UINT width, UINT height)
{
    Gdiplus::Bitmap bitmap(static_cast<INT>(width), static_cast<INT>(height), PixelFormat24bppRGB);
    Gdiplus::Rect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    Gdiplus::BitmapData data;
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat24bppRGB, &data) != Gdiplus::Ok) {
        return false;
    }
    unsigned seed = 777;
    for (UINT y = 0; y < height; ++y) {
        BYTE* row = static_cast<BYTE*>(data.Scan0) + ptrdiff_t(y) * data.Stride;
        for (UINT x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            row[x * 3] = static_cast<BYTE>(x * 255 / width);
            row[x * 3 + 1] = static_cast<BYTE>(y * 255 / height);
            row[x * 3 + 2] = static_cast<BYTE>(seed >> 24);
        }
    }
    bitmap.UnlockBits(&data);
    CLSID jpeg;
    return GetEncoderClsid(L"image/jpeg", &jpeg) >= 0 && bitmap.Save(path.c_str(), &jpeg, nullptr) == Gdiplus::Ok;
}

} // namespace bench
