#include "ImageResize.h"

#include "base/FileUtil.h"
#include "framework/Handles.h"

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <memory>
#include <new>

namespace {

constexpr UINT kDefaultBound = 1280;
constexpr ULONG kJpegQuality = 100;
const GUID kEncoderQuality = {0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};

} // namespace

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
        {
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
