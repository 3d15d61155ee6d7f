#include "ImageResize.h"

#include "base/FileUtil.h"
#include "framework/Handles.h"

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr UINT kDefaultBound = 1280;
constexpr ULONG kJpegQuality = 100;
const GUID kEncoderQuality = {0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};

// Where a target column (or row) samples the source, as GDI+'s bilinear scaling does it.
struct Tap {
    UINT low = 0;
    UINT high = 0;
    // The high neighbour's share, in 255ths.
    UINT weight = 0;
};

std::vector<Tap> Taps(UINT from, UINT to)
{
    std::vector<Tap> taps(to);
    const float step = static_cast<float>(from) / static_cast<float>(to);
    for (UINT i = 0; i < to; ++i) {
        const float at = static_cast<float>(i) * step;
        taps[i].low = static_cast<UINT>(at);
        taps[i].high = static_cast<UINT>(std::ceil(at));
        taps[i].weight = static_cast<UINT>((at - static_cast<float>(taps[i].low)) * 255.0f + 0.5f);
    }
    return taps;
}

// Two pixels blended by their alpha, as the library blends them; a transparent result is all zero.
inline UINT32 Blend(UINT32 start, UINT32 end, UINT weight)
{
    const UINT startAlpha = (start >> 24) * (weight ^ 0xFF);
    const UINT endAlpha = (end >> 24) * weight;
    const UINT alpha = startAlpha + endAlpha;
    if (alpha < 0xFF) {
        return 0;
    }
    UINT32 out = static_cast<UINT32>(alpha / 0xFF) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const UINT channel = (((start >> shift) & 0xFF) * startAlpha + ((end >> shift) & 0xFF) * endAlpha) / alpha;
        out |= static_cast<UINT32>(channel) << shift;
    }
    return out;
}

// The same blend for two opaque channels (the alphas cancel).
inline UINT Mix(UINT start, UINT end, UINT weight)
{
    return (start * (255 - weight) + end * weight) / 255;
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

bool ScaleImageBilinear(Gdiplus::Bitmap& source, Gdiplus::Bitmap& target)
{
    const UINT width = source.GetWidth();
    const UINT height = source.GetHeight();
    const UINT targetWidth = target.GetWidth();
    const UINT targetHeight = target.GetHeight();
    if (width == 0 || height == 0 || targetWidth == 0 || targetHeight == 0) {
        return false;
    }
    const std::vector<Tap> columns = Taps(width, targetWidth);
    const std::vector<Tap> rows = Taps(height, targetHeight);
    // A tap beyond the last pixel (only when enlarging) meets transparent black, as the library's does.
    const bool inside = columns.back().high < width && rows.back().high < height;
    // A JPEG decodes to 24 bits a pixel: read as it is, it needs no conversion, and every pixel is opaque.
    const bool opaque = inside && source.GetPixelFormat() == PixelFormat24bppRGB;
    LockedBits in(source, Gdiplus::ImageLockModeRead, opaque ? PixelFormat24bppRGB : PixelFormat32bppARGB);
    LockedBits out(target, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB);
    if (!in.Locked() || !out.Locked()) {
        return false;
    }
    if (opaque) {
        for (UINT y = 0; y < targetHeight; ++y) {
            const Tap& row = rows[y];
            const BYTE* top = in.Row(row.low);
            const BYTE* bottom = in.Row(row.high);
            UINT32* to = reinterpret_cast<UINT32*>(out.Row(y));
            for (UINT x = 0; x < targetWidth; ++x) {
                const Tap& column = columns[x];
                const BYTE* tl = top + column.low * 3;
                const BYTE* tr = top + column.high * 3;
                const BYTE* bl = bottom + column.low * 3;
                const BYTE* br = bottom + column.high * 3;
                UINT32 pixel = 0xFF000000u;
                for (int c = 0; c < 3; ++c) {
                    const UINT upper = Mix(tl[c], tr[c], column.weight);
                    const UINT lower = Mix(bl[c], br[c], column.weight);
                    pixel |= static_cast<UINT32>(Mix(upper, lower, row.weight)) << (8 * c);
                }
                to[x] = pixel;
            }
        }
        return true;
    }
    auto pixel = [&](UINT x, UINT y) -> UINT32 {
        return x < width && y < height ? reinterpret_cast<const UINT32*>(in.Row(y))[x] : 0;
    };
    for (UINT y = 0; y < targetHeight; ++y) {
        const Tap& row = rows[y];
        UINT32* to = reinterpret_cast<UINT32*>(out.Row(y));
        for (UINT x = 0; x < targetWidth; ++x) {
            const Tap& column = columns[x];
            UINT32 value = pixel(column.low, row.low);
            if (column.low != column.high || row.low != row.high) {
                const UINT32 upper = Blend(value, pixel(column.high, row.low), column.weight);
                const UINT32 lower = Blend(pixel(column.low, row.high), pixel(column.high, row.high), column.weight);
                value = Blend(upper, lower, row.weight);
            }
            // Drawn over the new bitmap's transparent black, a transparent pixel leaves it as it is.
            to[x] = (value >> 24) == 0 ? 0 : value;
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
        // Truncated, not rounded; the height is not bounded.
        double exactHeight = static_cast<double>(newWidth) / static_cast<double>(width) * static_cast<double>(height);
        INT newHeight = static_cast<INT>(exactHeight);

        Gdiplus::Bitmap copy(static_cast<INT>(newWidth), newHeight, PixelFormat32bppARGB);
        if (copy.GetLastStatus() != Gdiplus::Ok) {
            return kUnavailable;
        }
        // The library's own drawing, which gives the same picture, stays for what cannot be read as bits.
        if (!ScaleImageBilinear(picture, copy)) {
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
