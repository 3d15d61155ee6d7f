#include "ImageToSwf.h"

#include "base/FileUtil.h"
#include "base/PictureCheck.h"
#include "framework/Handles.h"
#include "modules/feeds/swf/SwfDisplayObject.h"
#include "modules/feeds/swf/SwfMovie.h"
#include "modules/feeds/swf/SwfTags.h"
#include "modules/feeds/swf/SwfTimeline.h"

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>
#include <shlwapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

constexpr int kIconFrameRate = 12;
// The icon's pixel counts become the stage size.
static_assert(kMaxSwfIconSide <= swf::kMaxStageSize, "stage size fields are 15 bits");

class BitsLock {
public:
    BitsLock(Gdiplus::Bitmap& bitmap, UINT width, UINT height) : m_bitmap(bitmap)
    {
        Gdiplus::Rect rect(0, 0, static_cast<INT>(width), static_cast<INT>(height));
        m_locked = bitmap.LockBits(&rect, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &m_data) == Gdiplus::Ok;
    }
    ~BitsLock() { Unlock(); }
    BitsLock(const BitsLock&) = delete;
    BitsLock& operator=(const BitsLock&) = delete;

    bool Locked() const { return m_locked; }
    const Gdiplus::BitmapData& Data() const { return m_data; }
    // A failed unlock stays recorded on the bitmap; there is nothing else to do about it.
    void Unlock()
    {
        if (m_locked) {
            m_bitmap.UnlockBits(&m_data);
            m_locked = false;
        }
    }

private:
    Gdiplus::Bitmap& m_bitmap;
    Gdiplus::BitmapData m_data = {};
    bool m_locked = false;
};

// A picture file larger than this is no icon.
constexpr DWORD kMaxPictureBytes = 16 * 1024 * 1024;

// The picture file's bytes; false when it cannot be read or is too large or too small to be a picture.
bool ReadPicture(const std::wstring& source, std::string& b)
{
    fw::UniqueHandle file(::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxPictureBytes || size.QuadPart < 10) {
        return false;
    }
    b.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return ::ReadFile(file.get(), &b[0], static_cast<DWORD>(b.size()), &read, nullptr) && read == b.size();
}

// Whether the file is a picture whose headers add up and every picture in it is within the icon limit, by its
// headers alone: GDI+ decodes the whole picture before anyone can look at its size (a header that announces
// 60,000 x 60,000 keeps it and its worker busy for as long as it takes), and it trusts headers that lie (a GIF
// without a colour table ends the process). Formats the check does not read are refused.
bool HeadersFitAnIcon(const std::string& b)
{
    picture::Header header;
    return picture::CheckPicture(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), header) ==
               picture::Verdict::kSound &&
           header.width <= kMaxSwfIconSide && header.height <= kMaxSwfIconSide;
}

// The movie goes to a file beside the destination and replaces it only once it is completely written, so a
// full disk never leaves a cut-short movie. The path stays wide: an ANSI form cannot name every folder.
void SaveBeside(SwfTimeline& timeline, const std::wstring& destination)
{
    (void)ReplaceFileSafely(destination, L"~pd", [&timeline](const std::wstring& temp) {
        std::FILE* file = ::_wfopen(temp.c_str(), L"wb");
        bool written = timeline.Save(file);
        if (file) {
            written = std::fclose(file) == 0 && written;
        }
        return written;
    });
}

} // namespace

int ConvertImageToSwf(const std::wstring& source, const std::wstring& destination, int overwrite)
{
    if (::GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return 0;
    }
    if (overwrite != 1 && ::GetFileAttributesW(destination.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return 0;
    }
    std::string bytes;
    if (!ReadPicture(source, bytes) || !HeadersFitAnIcon(bytes)) {
        return 0;
    }
    // Decoded from the bytes already read: GDI+ opening the file by name costs about 1 ms more under Wine.
    fw::ComPtr<IStream> stream;
    stream.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    if (!stream) {
        return 0;
    }
    Gdiplus::Bitmap bitmap(stream.Get(), FALSE);
    if (bitmap.GetLastStatus() != Gdiplus::Ok) {
        return 0;
    }
    return ConvertBitmapToSwf(&bitmap, destination);
}

int ConvertBitmapToSwf(Gdiplus::Bitmap* image, const std::wstring& destination)
{
    if (!image) {
        return 0;
    }
    UINT width = image->GetWidth();
    UINT height = image->GetHeight();
    if (width == 0 || height == 0 || width > kMaxSwfIconSide || height > kMaxSwfIconSide) {
        return 0;
    }
    try {
        BitsLock lock(*image, width, height);
        if (!lock.Locked()) {
            return 0;
        }
        // Rows are read through the signed stride: a bottom-up bitmap has its first row last in memory.
        const Gdiplus::BitmapData& data = lock.Data();
        const size_t rowBytes = size_t(width) * 4;
        std::vector<BYTE> pixels(rowBytes * height);
        for (UINT y = 0; y < height; ++y) {
            const BYTE* row = static_cast<const BYTE*>(data.Scan0) + ptrdiff_t(y) * data.Stride;
            BYTE* out = pixels.data() + y * rowBytes;
            // GDI+ gives blue, green, red, alpha; the movie wants alpha, red, green, blue, unpremultiplied.
            for (UINT x = 0; x < width; ++x, row += 4, out += 4) {
                out[0] = row[3];
                out[1] = row[2];
                out[2] = row[1];
                out[3] = row[0];
            }
        }
        lock.Unlock();

        SwfRectangle rectangle(0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                               swf::kBitmap32, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                               true, pixels.data(), nullptr);
        std::vector<BYTE>().swap(pixels);

        SwfTimeline timeline;
        timeline.SetFrameRate(kIconFrameRate);
        timeline.GetFrame(0).AddObject(rectangle);
        timeline.GetFrame(1).AddActions(SwfStopScript());
        timeline.SetStageSize(static_cast<int>(width), static_cast<int>(height));
        timeline.GetFrame(0).SetBackgroundColor(0);
        SaveBeside(timeline, destination);
        return 1;
    } catch (const std::exception&) {
        // Out of memory while composing: nothing has been written.
        return 0;
    }
}
