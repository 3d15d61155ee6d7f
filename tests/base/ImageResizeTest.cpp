// The JPEG resize on pictures the test makes with GDI+: the size rules, the target's fate on every path,
// and pictures that cannot be decoded.
#include "tests/support/TestSupport.h"

#include "base/ImageResize.h"

#include <gtest/gtest.h>

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

class GdiplusSession {
public:
    GdiplusSession()
    {
        Gdiplus::GdiplusStartupInput input;
        m_ok = Gdiplus::GdiplusStartup(&m_token, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession()
    {
        if (m_ok) {
            Gdiplus::GdiplusShutdown(m_token);
        }
    }
    bool Ok() const { return m_ok; }

private:
    ULONG_PTR m_token = 0;
    bool m_ok = false;
};

using ts::FolderEntries;

struct Picture {
    bool loaded = false;
    UINT width = 0;
    UINT height = 0;
    bool jpeg = false;
    Gdiplus::Color centre;
};

Picture Inspect(const std::wstring& path)
{
    Picture picture;
    std::string bytes = ts::ReadFileOr(path);
    Gdiplus::Bitmap bitmap(path.c_str());
    if (bitmap.GetLastStatus() != Gdiplus::Ok) {
        return picture;
    }
    picture.loaded = true;
    picture.width = bitmap.GetWidth();
    picture.height = bitmap.GetHeight();
    GUID format = {};
    bitmap.GetRawFormat(&format);
    picture.jpeg = format == Gdiplus::ImageFormatJPEG && bytes.size() > 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
    bitmap.GetPixel(static_cast<INT>(picture.width / 2), static_cast<INT>(picture.height / 2), &picture.centre);
    return picture;
}

// The quantisation tables of a JPEG file; quality 100 makes every entry 1.
std::vector<int> QuantisationEntries(const std::string& jpeg)
{
    std::vector<int> entries;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
        unsigned marker = static_cast<unsigned char>(jpeg[pos + 1]);
        size_t length = (static_cast<unsigned char>(jpeg[pos + 2]) << 8) | static_cast<unsigned char>(jpeg[pos + 3]);
        if (marker == 0xDA) {
            break;
        }
        if (marker == 0xDB) {
            size_t at = pos + 4;
            while (at < pos + 2 + length) {
                bool wide = (static_cast<unsigned char>(jpeg[at]) >> 4) != 0;
                ++at;
                for (int i = 0; i < 64; ++i, at += wide ? 2 : 1) {
                    entries.push_back(wide ? (static_cast<unsigned char>(jpeg[at]) << 8) |
                                                 static_cast<unsigned char>(jpeg[at + 1])
                                           : static_cast<unsigned char>(jpeg[at]));
                }
            }
        }
        pos += 2 + length;
    }
    return entries;
}

// Pixels of a fixed seed in the given format, with an alpha ramp when the format has alpha.
std::unique_ptr<Gdiplus::Bitmap> NoisyBitmap(UINT width, UINT height, Gdiplus::PixelFormat format)
{
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(width), static_cast<INT>(height), format);
    Gdiplus::Rect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    Gdiplus::BitmapData data;
    if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
        return nullptr;
    }
    unsigned seed = 4242;
    const bool alpha = Gdiplus::IsAlphaPixelFormat(format) != FALSE;
    for (UINT y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<UINT32*>(static_cast<BYTE*>(data.Scan0) + ptrdiff_t(y) * data.Stride);
        for (UINT x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const UINT32 a = alpha ? (x * 255 / width) : 255;
            row[x] = a << 24 | ((x * 255 / width + (seed >> 27)) & 0xFF) << 16 | ((y * 255 / height) & 0xFF) << 8 |
                     (seed >> 24);
        }
    }
    bitmap->UnlockBits(&data);
    return bitmap;
}

struct PixelDifference {
    int largest = 0;
    double differingShare = 0;
};

PixelDifference Compare(Gdiplus::Bitmap& a, Gdiplus::Bitmap& b)
{
    PixelDifference d;
    const INT width = static_cast<INT>(a.GetWidth());
    const INT height = static_cast<INT>(a.GetHeight());
    Gdiplus::Rect all(0, 0, width, height);
    Gdiplus::BitmapData da, db;
    if (a.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &da) != Gdiplus::Ok) {
        d.largest = 256;
        return d;
    }
    if (b.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &db) != Gdiplus::Ok) {
        a.UnlockBits(&da);
        d.largest = 256;
        return d;
    }
    size_t differing = 0;
    for (INT y = 0; y < height; ++y) {
        const BYTE* ra = static_cast<const BYTE*>(da.Scan0) + ptrdiff_t(y) * da.Stride;
        const BYTE* rb = static_cast<const BYTE*>(db.Scan0) + ptrdiff_t(y) * db.Stride;
        for (INT i = 0; i < width * 4; ++i) {
            const int diff = std::abs(int(ra[i]) - int(rb[i]));
            differing += diff != 0;
            d.largest = std::max(d.largest, diff);
        }
    }
    a.UnlockBits(&da);
    b.UnlockBits(&db);
    d.differingShare = double(differing) / (double(width) * height * 4);
    return d;
}

class ImageResizeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_gdiplus = std::make_unique<GdiplusSession>(); }
    static void TearDownTestSuite() { s_gdiplus.reset(); }
    void SetUp() override { ASSERT_TRUE(s_gdiplus->Ok()); }

    // A picture of one colour with a band of another across its top, saved with the named encoder.
    std::wstring MakePicture(const std::wstring& path, UINT width, UINT height, const wchar_t* mime,
                             Gdiplus::Color color = Gdiplus::Color(255, 200, 40, 40))
    {
        Gdiplus::Bitmap bitmap(static_cast<INT>(width), static_cast<INT>(height), PixelFormat24bppRGB);
        {
            Gdiplus::Graphics graphics(&bitmap);
            graphics.Clear(color);
            Gdiplus::SolidBrush band(Gdiplus::Color(255, 20, 20, 220));
            graphics.FillRectangle(&band, 0, 0, static_cast<INT>(width), static_cast<INT>(height / 8));
        }
        CLSID encoder;
        EXPECT_GE(GetEncoderClsid(mime, &encoder), 0) << ts::Utf8(mime);
        EXPECT_EQ(bitmap.Save(path.c_str(), &encoder, nullptr), Gdiplus::Ok) << ts::Utf8(path);
        return path;
    }

    static std::unique_ptr<GdiplusSession> s_gdiplus;
    ts::TempDir m_dir;
};
std::unique_ptr<GdiplusSession> ImageResizeTest::s_gdiplus;

TEST_F(ImageResizeTest, SizeRules)
{
    struct Case {
        const char* name;
        UINT width;
        UINT height;
        const wchar_t* mime;
        UINT bound;
        int result;
        UINT newWidth;
        UINT newHeight;
    };
    const Case cases[] = {
        {"1280 wide with the default bound: no copy", 1280, 720, L"image/bmp", 0, 0, 0, 0},
        {"1281 wide: 1280 wide", 1281, 721, L"image/bmp", 0, 1, 1280, 720},
        {"2560 x 1920 halves", 2560, 1920, L"image/jpeg", 0, 1, 1280, 960},
        {"3000 x 2001 truncates the height", 3000, 2001, L"image/bmp", 0, 1, 1280, 853},
        {"narrower than the bound: own width, re-encoded", 200, 150, L"image/bmp", 256, 1, 200, 150},
        {"wider than the bound", 300, 200, L"image/bmp", 256, 1, 256, 170},
        {"as wide as the bound", 256, 100, L"image/bmp", 256, 1, 256, 100},
        {"a PNG source", 200, 100, L"image/png", 256, 1, 200, 100},
        {"a GIF source", 1, 1, nullptr, 256, 1, 1, 1},
        {"a bound above 1280 is kept", 2000, 1000, L"image/png", 1500, 1, 1500, 750},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring source = m_dir / (L"source" + std::to_wstring(index));
        if (c.mime) {
            MakePicture(source, c.width, c.height, c.mime);
        } else {
            // Wine's GIF encoder writes files its decoder refuses: a one-pixel GIF made by hand, its only
            // colour the test colour.
            ASSERT_TRUE(ts::WriteFileBytes(source, std::string("GIF89a\x01\0\x01\0\x80\0\0"
                                                               "\xC8\x28\x28\0\0\0"
                                                               ",\0\0\0\0\x01\0\x01\0\0"
                                                               "\x02\x02\x44\x01\0;",
                                                               35)));
        }
        std::wstring target = m_dir / (L"copy" + std::to_wstring(index++) + L".png");
        EXPECT_EQ(ResizeImageFile(source, target, 1, c.bound), c.result);
        ::DeleteFileW(source.c_str());
        if (c.result == 0) {
            EXPECT_FALSE(ts::Exists(target));
            continue;
        }
        Picture copy = Inspect(target);
        ASSERT_TRUE(copy.loaded);
        EXPECT_TRUE(copy.jpeg) << "a JPEG whatever the name";
        EXPECT_EQ(copy.width, c.newWidth);
        EXPECT_EQ(copy.height, c.newHeight);
        // The picture is drawn, not just sized: the centre keeps the source's colour.
        EXPECT_NEAR(copy.centre.GetR(), 200, 24);
        EXPECT_NEAR(copy.centre.GetG(), 40, 24);
        EXPECT_NEAR(copy.centre.GetB(), 40, 24);
        ::DeleteFileW(target.c_str());
    }
    EXPECT_TRUE(FolderEntries(m_dir.Path()).empty()) << "no temporary file left behind";
}

TEST_F(ImageResizeTest, CopyIsWrittenAtQuality100)
{
    {
        // Wine 8's JPEG encoder ignores the quality parameter; there is nothing to observe then.
        Gdiplus::Bitmap probe(16, 16, PixelFormat24bppRGB);
        CLSID jpeg;
        ASSERT_GE(GetEncoderClsid(L"image/jpeg", &jpeg), 0);
        ULONG quality = 100;
        Gdiplus::EncoderParameters parameters;
        parameters.Count = 1;
        parameters.Parameter[0].Guid = Gdiplus::EncoderQuality;
        parameters.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
        parameters.Parameter[0].NumberOfValues = 1;
        parameters.Parameter[0].Value = &quality;
        std::wstring path = m_dir / L"probe.jpg";
        ASSERT_EQ(probe.Save(path.c_str(), &jpeg, &parameters), Gdiplus::Ok);
        std::vector<int> entries = QuantisationEntries(ts::ReadFileOr(path));
        if (!std::all_of(entries.begin(), entries.end(), [](int v) { return v == 1; })) {
            GTEST_SKIP() << "this GDI+ does not apply the JPEG quality";
        }
    }
    std::wstring source = MakePicture(m_dir / L"source.bmp", 1400, 200, L"image/bmp");
    std::wstring target = m_dir / L"copy.jpg";
    ASSERT_EQ(ResizeImageFile(source, target, 1, 0), 1);
    std::vector<int> entries = QuantisationEntries(ts::ReadFileOr(target));
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](int v) { return v == 1; }));
}

TEST_F(ImageResizeTest, TargetIsReplacedOnlyWhenAllowedAndWritten)
{
    std::wstring source = MakePicture(m_dir / L"source.bmp", 300, 200, L"image/bmp");
    std::wstring narrow = MakePicture(m_dir / L"narrow.bmp", 2000, 1, L"image/bmp"); // 1280 x 0: nothing to save
    std::wstring junk = m_dir / L"junk.jpg";
    ASSERT_TRUE(ts::WriteFileBytes(junk, "not a picture at all"));
    std::wstring target = m_dir / L"target.jpg";
    std::wstring folder = m_dir / L"folder.jpg";
    ASSERT_TRUE(ts::MakeDirs(folder));

    struct Case {
        const char* name;
        std::wstring source;
        std::wstring target;
        int overwrite;
        bool readOnly;
        int result;
        bool replaced;
    };
    const Case cases[] = {
        {"overwrite 0 keeps the target", source, target, 0, false, 0, false},
        {"overwrite 2 keeps the target", source, target, 2, false, 0, false},
        {"a missing source keeps the target", m_dir / L"missing.bmp", target, 1, false, 0, false},
        {"an undecodable source keeps the target", junk, target, 1, false, 0, false},
        {"a failed save keeps the old target", narrow, target, 1, false, 0, false},
        {"a read-only target is replaced", source, target, 1, true, 1, true},
        {"overwrite 1 replaces the target", source, target, 1, false, 1, true},
        {"a folder in the way is not replaced", source, folder, 1, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(ts::WriteFileBytes(target, "old"));
        if (c.readOnly) {
            ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
        }
        EXPECT_EQ(ResizeImageFile(c.source, c.target, c.overwrite, 256), c.result);
        if (c.replaced) {
            Picture copy = Inspect(c.target);
            EXPECT_TRUE(copy.jpeg);
            EXPECT_EQ(copy.width, 256u);
            EXPECT_EQ(copy.height, 170u);
            EXPECT_EQ(::GetFileAttributesW(c.target.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
        } else {
            EXPECT_EQ(ts::ReadFileOr(target), "old");
            EXPECT_EQ(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY,
                      c.readOnly ? DWORD(FILE_ATTRIBUTE_READONLY) : 0u);
        }
        EXPECT_EQ(FolderEntries(m_dir.Path()),
                  (std::vector<std::wstring>{L"folder.jpg", L"junk.jpg", L"narrow.bmp", L"source.bmp", L"target.jpg"}))
            << "no temporary file left behind";
    }
}

TEST_F(ImageResizeTest, CorruptPicturesFailWithoutWriting)
{
    const std::string png = "\x89PNG\r\n\x1a\n";
    const std::string ihdr = std::string("\0\0\0\x0dIHDR", 8) + std::string("\0\0\x10\0\0\0\x10\0\x08\x06\0\0\0", 13);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"text", "<html><body>Not Found</body></html>"},
        {"a PNG signature and nothing else", png},
        {"a PNG cut after its header", png + ihdr + "\x12\x34\x56\x78"},
        {"a PNG header with a bad checksum and junk", png + ihdr + std::string(4, '\xEE') + std::string(64, 'x')},
        {"a JPEG start and junk", "\xFF\xD8\xFF\xE0" + std::string(100, '\x5A')},
        {"a bitmap header only", std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring source = m_dir / (L"corrupt" + std::to_wstring(index) + L".jpg");
        std::wstring target = m_dir / (L"copy" + std::to_wstring(index++) + L".jpg");
        ASSERT_TRUE(ts::WriteFileBytes(source, c.bytes));
        EXPECT_EQ(ResizeImageFile(source, target, 1, 0), 0);
        EXPECT_EQ(ResizeImageFile(source, target, 1, 256), 0);
        EXPECT_FALSE(ts::Exists(target));
    }
}

TEST_F(ImageResizeTest, EncoderLookupIsExact)
{
    struct Case {
        const wchar_t* mime;
        bool found;
    };
    const Case cases[] = {{L"image/jpeg", true}, {L"image/png", true}, {L"image/JPEG", false},
                          {L"image/jpe", false}, {L"", false},         {L"image/none", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ts::Utf8(c.mime));
        CLSID clsid;
        std::memset(&clsid, 0xAB, sizeof(clsid));
        int index = GetEncoderClsid(c.mime, &clsid);
        if (c.found) {
            EXPECT_GE(index, 0);
            EXPECT_NE(clsid, CLSID{});
        } else {
            EXPECT_EQ(index, -1);
        }
    }
    CLSID jpeg;
    CLSID png;
    ASSERT_GE(GetEncoderClsid(L"image/jpeg", &jpeg), 0);
    ASSERT_GE(GetEncoderClsid(L"image/png", &png), 0);
    EXPECT_NE(jpeg, png);
}

} // namespace

// The copy is scaled by the board's own pass over the pixels: the same picture as GDI+'s default drawing
// (which the copies were once made with), for opaque pictures, pictures with alpha and palette pictures.
TEST_F(ImageResizeTest, TheScalingGivesTheLibrarysPicture)
{
    struct Case {
        const char* name;
        UINT width;
        UINT height;
        Gdiplus::PixelFormat format;
        UINT targetWidth;
    };
    const Case cases[] = {
        {"a photograph's size and format", 3000, 2001, PixelFormat24bppRGB, 1280},
        {"a picture with alpha", 700, 300, PixelFormat32bppARGB, 256},
        {"a palette picture", 333, 250, PixelFormat8bppIndexed, 128},
        {"not enlarged, same size", 200, 150, PixelFormat24bppRGB, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Gdiplus::Bitmap> source = NoisyBitmap(c.width, c.height, c.format);
        ASSERT_TRUE(source);
        const INT targetHeight = static_cast<INT>(double(c.targetWidth) / c.width * c.height);
        Gdiplus::Bitmap drawn(static_cast<INT>(c.targetWidth), targetHeight, PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(&drawn);
            ASSERT_EQ(Gdiplus::Ok,
                      graphics.DrawImage(source.get(), 0, 0, static_cast<INT>(c.targetWidth), targetHeight));
        }
        Gdiplus::Bitmap scaled(static_cast<INT>(c.targetWidth), targetHeight, PixelFormat32bppARGB);
        ASSERT_TRUE(ScaleImageBilinear(*source, scaled));
        const PixelDifference d = Compare(drawn, scaled);
        EXPECT_LE(d.largest, 2);
        EXPECT_LT(d.differingShare, 0.001);
    }
}
