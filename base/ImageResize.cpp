#include "ImageResize.h"

#include "base/FileUtil.h"
#include "base/PictureCheck.h"
#include "framework/Handles.h"

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr UINT kDefaultBound = 1280;
constexpr ULONG kJpegQuality = 100;
const GUID kEncoderQuality = {0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};

// Where each target column (or row) takes its source pixels from: target i covers the source's span
// [i * from / to, (i + 1) * from / to), and each source pixel it touches counts by its share of that span, in
// 4096ths that sum to 4096. Computed in integers, so the spans tile the source exactly.
struct Spans {
    std::vector<UINT> first;
    // Into weights: target i's weights are [start[i], start[i + 1]).
    std::vector<UINT> start;
    std::vector<UINT> weights;
};

constexpr UINT kWeightBits = 12;
constexpr UINT kWeightOne = 1u << kWeightBits;

Spans MakeSpans(UINT from, UINT to)
{
    Spans spans;
    spans.first.resize(to);
    spans.start.resize(to + 1);
    // Positions in 1/to of a source pixel; a share is rounded at its ends, so the shares of a span add up.
    auto rounded = [&](ULONGLONG at, ULONGLONG begin) {
        return static_cast<UINT>(((at - begin) * kWeightOne + from / 2) / from);
    };
    for (UINT i = 0; i < to; ++i) {
        const ULONGLONG begin = ULONGLONG(i) * from;
        const ULONGLONG end = begin + from;
        const UINT first = static_cast<UINT>(begin / to);
        const UINT last = static_cast<UINT>((end - 1) / to);
        spans.first[i] = first;
        spans.start[i] = static_cast<UINT>(spans.weights.size());
        for (UINT p = first; p <= last; ++p) {
            const ULONGLONG low = std::max<ULONGLONG>(begin, ULONGLONG(p) * to);
            const ULONGLONG high = std::min<ULONGLONG>(end, ULONGLONG(p + 1) * to);
            spans.weights.push_back(rounded(high, begin) - rounded(low, begin));
        }
    }
    spans.start[to] = static_cast<UINT>(spans.weights.size());
    return spans;
}

class LockedBits {
public:
    LockedBits(Gdiplus::Bitmap& bitmap, UINT mode, Gdiplus::PixelFormat format) : m_bitmap(bitmap)
    {
        Gdiplus::Rect all(0, 0, static_cast<INT>(bitmap.GetWidth()), static_cast<INT>(bitmap.GetHeight()));
        m_locked = bitmap.LockBits(&all, mode, format, &m_data) == Gdiplus::Ok;
    }
    ~LockedBits()
    {
        if (m_locked) {
            m_bitmap.UnlockBits(&m_data);
        }
    }
    LockedBits(const LockedBits&) = delete;
    LockedBits& operator=(const LockedBits&) = delete;
    bool Locked() const { return m_locked; }
    BYTE* Row(UINT y) const { return static_cast<BYTE*>(m_data.Scan0) + static_cast<ptrdiff_t>(y) * m_data.Stride; }

private:
    Gdiplus::Bitmap& m_bitmap;
    Gdiplus::BitmapData m_data = {};
    bool m_locked = false;
};

} // namespace

// Read through a view of the file, since some headers point into it.
picture::Verdict CheckPictureFile(HANDLE file)
{
    picture::Header header;
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file, &size) || size.QuadPart == 0) {
        return picture::CheckPicture(nullptr, 0, header);
    }
    // A file that leaves no address space for a view of it leaves none for its decoded picture either: it is
    // taken as one that cannot be decoded.
    if (static_cast<ULONGLONG>(size.QuadPart) > SIZE_MAX) {
        return picture::Verdict::kDamaged;
    }
    fw::UniqueHandle mapping(::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    fw::UniqueView view(mapping ? ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr);
    if (!view) {
        return picture::Verdict::kDamaged;
    }
    return picture::CheckPicture(static_cast<const std::uint8_t*>(view.get()), static_cast<size_t>(size.QuadPart),
                                 header);
}

bool PictureFileDecodable(const std::wstring& path)
{
    fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && CheckPictureFile(file.get()) != picture::Verdict::kDamaged;
}

bool ScaleImageDown(Gdiplus::Bitmap& source, Gdiplus::Bitmap& target)
{
    const UINT width = source.GetWidth();
    const UINT height = source.GetHeight();
    const UINT targetWidth = target.GetWidth();
    const UINT targetHeight = target.GetHeight();
    if (width == 0 || height == 0 || targetWidth == 0 || targetHeight == 0 || targetWidth > width ||
        targetHeight > height) {
        return false;
    }
    // A JPEG decodes to 24 bits a pixel: read as it is, it needs no conversion, and every pixel is opaque.
    const bool opaque = source.GetPixelFormat() == PixelFormat24bppRGB;
    const UINT channels = opaque ? 3 : 4;
    LockedBits in(source, Gdiplus::ImageLockModeRead, opaque ? PixelFormat24bppRGB : PixelFormat32bppARGB);
    LockedBits out(target, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB);
    if (!in.Locked() || !out.Locked()) {
        return false;
    }
    const Spans columns = MakeSpans(width, targetWidth);
    const Spans rows = MakeSpans(height, targetHeight);
    // Channels on a 16-bit scale: opaque ones as value x 256; with alpha, colours premultiplied (value x
    // alpha) and alpha x 255, so that a transparent pixel's colour weighs nothing.
    std::vector<UINT32> line(size_t(width) * channels);
    for (UINT y = 0; y < targetHeight; ++y) {
        std::fill(line.begin(), line.end(), 0u);
        for (UINT k = rows.start[y]; k < rows.start[y + 1]; ++k) {
            const BYTE* from = in.Row(rows.first[y] + (k - rows.start[y]));
            const UINT32 weight = rows.weights[k];
            if (opaque) {
                for (size_t i = 0; i < line.size(); ++i) {
                    line[i] += (UINT32(from[i]) << 8) * weight;
                }
                continue;
            }
            for (size_t i = 0; i < line.size(); i += 4) {
                const UINT32 alpha = from[i + 3];
                line[i] += from[i] * alpha * weight;
                line[i + 1] += from[i + 1] * alpha * weight;
                line[i + 2] += from[i + 2] * alpha * weight;
                line[i + 3] += alpha * 255 * weight;
            }
        }
        for (UINT32& value : line) {
            value = (value + kWeightOne / 2) >> kWeightBits;
        }
        UINT32* to = reinterpret_cast<UINT32*>(out.Row(y));
        for (UINT x = 0; x < targetWidth; ++x) {
            UINT32 sum[4] = {};
            const UINT32* at = line.data() + size_t(columns.first[x]) * channels;
            for (UINT k = columns.start[x]; k < columns.start[x + 1]; ++k, at += channels) {
                const UINT32 weight = columns.weights[k];
                for (UINT c = 0; c < channels; ++c) {
                    sum[c] += at[c] * weight;
                }
            }
            for (UINT c = 0; c < channels; ++c) {
                sum[c] = (sum[c] + kWeightOne / 2) >> kWeightBits;
            }
            if (opaque) {
                to[x] = 0xFF000000u | ((sum[2] + 128) >> 8) << 16 | ((sum[1] + 128) >> 8) << 8 | ((sum[0] + 128) >> 8);
                continue;
            }
            const UINT32 alpha = sum[3];
            UINT32 pixel = 0;
            // Drawn over the new bitmap's transparent black, a transparent pixel leaves it as it is.
            if ((alpha + 127) / 255 != 0) {
                pixel = ((alpha + 127) / 255) << 24;
                for (UINT c = 0; c < 3; ++c) {
                    pixel |= std::min<UINT32>(255, (sum[c] * 255 + alpha / 2) / alpha) << (8 * c);
                }
            }
            to[x] = pixel;
        }
    }
    return true;
}

int GetEncoderClsid(const std::wstring& mimeType, CLSID* clsid)
{
    if (clsid) {
        *clsid = CLSID{};
    }
    UINT count = 0;
    UINT size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) {
        return -1;
    }
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
    if (!buffer) {
        return -1;
    }
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.get());
    if (Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok) {
        return -1;
    }
    for (UINT i = 0; i < count; ++i) {
        if (encoders[i].MimeType && mimeType == encoders[i].MimeType) {
            if (clsid) {
                *clsid = encoders[i].Clsid;
            }
            return static_cast<int>(i);
        }
    }
    return -1;
}

int ResizeImageFile(const std::wstring& source, const std::wstring& target, int overwrite, UINT bound)
{
    return ResizeImageFileOutcome(source, target, overwrite, bound) == ResizeOutcome::kWritten ? 1 : 0;
}

ResizeOutcome ResizeImageFileOutcome(const std::wstring& source, const std::wstring& target, int overwrite, UINT bound)
{
    constexpr ResizeOutcome kUnavailable = ResizeOutcome::kUnavailable;
    if (::GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return kUnavailable;
    }
    if (overwrite != 1 && ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return kUnavailable;
    }
    // GDI+ gives the same status for a file it cannot open and one it cannot decode: a file held open by
    // another program is told apart here.
    {
        fw::UniqueHandle file(::CreateFileW(source.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return kUnavailable;
        }
        if (CheckPictureFile(file.get()) == picture::Verdict::kDamaged) {
            return ResizeOutcome::kUndecodable;
        }
    }
    try {
        Gdiplus::Bitmap picture(source.c_str());
        if (picture.GetLastStatus() != Gdiplus::Ok) {
            return picture.GetLastStatus() == Gdiplus::OutOfMemory ? ResizeOutcome::kTooLarge
                                                                   : ResizeOutcome::kUndecodable;
        }
        UINT width = picture.GetWidth();
        UINT height = picture.GetHeight();
        if (width == 0 || height == 0) {
            return ResizeOutcome::kUndecodable;
        }
        UINT newWidth = 0;
        if (bound == 0) {
            if (width <= kDefaultBound) {
                return ResizeOutcome::kNotNeeded;
            }
            newWidth = kDefaultBound;
        } else {
            newWidth = width < bound ? width : bound;
        }
        // Truncated, not rounded, and exact: in floating point a square picture's copy can come out a row short
        // (500 x 500 at 256 gives 255.99...). The height is not bounded; the copy is never taller than the picture.
        const INT newHeight = static_cast<INT>(ULONGLONG(newWidth) * height / width);

        Gdiplus::Bitmap copy(static_cast<INT>(newWidth), newHeight, PixelFormat32bppARGB);
        if (copy.GetLastStatus() != Gdiplus::Ok) {
            return kUnavailable;
        }
        // The library's own drawing (plain bilinear, which aliases at strong reductions) stays for what cannot
        // be read as bits.
        if (!ScaleImageDown(picture, copy)) {
            Gdiplus::Graphics graphics(&copy);
            Gdiplus::Status drawn = copy.GetLastStatus();
            if (drawn == Gdiplus::Ok) {
                drawn = graphics.GetLastStatus();
            }
            if (drawn == Gdiplus::Ok) {
                drawn = graphics.DrawImage(&picture, 0, 0, static_cast<INT>(newWidth), newHeight);
            }
            // A tall picture's copy may not fit (under Wine the graphics of a 1280 x 100,000 copy do not);
            // a copy that was not drawn is never saved as if it were the picture.
            if (drawn != Gdiplus::Ok) {
                return drawn == Gdiplus::OutOfMemory ? ResizeOutcome::kTooLarge : kUnavailable;
            }
        }

        CLSID jpeg;
        if (GetEncoderClsid(L"image/jpeg", &jpeg) < 0) {
            return kUnavailable;
        }
        Gdiplus::EncoderParameters parameters;
        ULONG quality = kJpegQuality;
        parameters.Count = 1;
        parameters.Parameter[0].Guid = kEncoderQuality;
        parameters.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
        parameters.Parameter[0].NumberOfValues = 1;
        parameters.Parameter[0].Value = &quality;

        // The copy is finished beside the target first, so a failed save never costs the old target.
        return ReplaceFileSafely(
                   target, L"~pd",
                   [&](const std::wstring& temp) { return copy.Save(temp.c_str(), &jpeg, &parameters) == Gdiplus::Ok; })
                   ? ResizeOutcome::kWritten
                   : kUnavailable;
    } catch (const std::bad_alloc&) {
        return ResizeOutcome::kTooLarge;
    } catch (const std::exception&) {
        return kUnavailable;
    }
}
