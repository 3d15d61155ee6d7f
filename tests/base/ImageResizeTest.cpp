// The JPEG resize on pictures the test makes with GDI+: the size rules, the target's fate on every path,
// and pictures that cannot be decoded.
#include "tests/support/TestSupport.h"

#include "base/ImageResize.h"
#include "tests/support/PictureFixtures.h"

#include <gtest/gtest.h>

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Holds GDI+ open for as long as the object lives. GDI+ objects may only be used between startup
// and shutdown, so the session must outlive each Bitmap, Graphics and brush made under it.
class GdiplusSession {
public:
    GdiplusSession()
    {
        Gdiplus::GdiplusStartupInput input;
        // The constructor reports no failure itself; callers must ask Ok() before they touch GDI+.
        m_ok = Gdiplus::GdiplusStartup(&m_token, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession()
    {
        // The token is only valid after a successful startup, so a failed one leaves nothing to
        // shut down.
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

// What Inspect learned about a picture file. The defaults describe a file that could not be
// decoded: not loaded, 0 x 0, not a JPEG.
struct Picture {
    bool loaded = false;
    UINT width = 0;
    UINT height = 0;
    bool jpeg = false;
    Gdiplus::Color centre;
};

// Decodes the file with GDI+ itself, independently of the code under test. The local Bitmap, which
// keeps its file open while it lives, is gone on return, so a caller may delete or replace the
// file straight afterwards.
Picture Inspect(const std::wstring& path)
{
    Picture picture;
    std::string bytes = ts::ReadFileOr(path);
    Gdiplus::Bitmap bitmap(path.c_str());
    // A Bitmap constructor cannot return an error; a missing or undecodable file shows up only in
    // the status.
    if (bitmap.GetLastStatus() != Gdiplus::Ok) {
        return picture;
    }
    picture.loaded = true;
    picture.width = bitmap.GetWidth();
    picture.height = bitmap.GetHeight();
    GUID format = {};
    bitmap.GetRawFormat(&format);
    // Two witnesses must agree: the decoder's format and the three leading bytes of the file. The
    // file name plays no part, which lets SizeRules check a JPEG that is named .png.
    picture.jpeg = format == Gdiplus::ImageFormatJPEG && bytes.size() > 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
    // Integer halves stay inside the picture even for the smallest one: 1 x 1 samples pixel (0,
    // 0).
    bitmap.GetPixel(static_cast<INT>(picture.width / 2), static_cast<INT>(picture.height / 2), &picture.centre);
    return picture;
}

// The quantisation tables of a JPEG file; quality 100 makes every entry 1.
std::vector<int> QuantisationEntries(const std::string& jpeg)
{
    std::vector<int> entries;
    // The first two bytes are the start-of-image marker, which has no length field, so the walk
    // over the segments begins behind it.
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
        unsigned marker = static_cast<unsigned char>(jpeg[pos + 1]);
        // The length is big-endian and counts its own two bytes but not the marker, hence the step
        // of 2 + length to the next segment. A length of 67 moves pos on by 69.
        size_t length = (static_cast<unsigned char>(jpeg[pos + 2]) << 8) | static_cast<unsigned char>(jpeg[pos + 3]);
        // Start of scan: compressed data follows that is not laid out in segments, and the tables
        // that matter have been seen by then.
        if (marker == 0xDA) {
            break;
        }
        if (marker == 0xDB) {
            size_t at = pos + 4;
            // One segment may hold several tables, each led by a byte of its own. With length 67
            // there is one 8-bit table: 1 + 64 bytes from pos + 4 up to pos + 69, where the loop
            // ends.
            while (at < pos + 2 + length) {
                // The high half of the leading byte gives the entry size: zero means one byte per
                // entry, otherwise two bytes, high byte first.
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

// A picture of the given format whose pixel (x, y) is argb(x, y).
std::unique_ptr<Gdiplus::Bitmap> PatternBitmap(UINT width, UINT height, Gdiplus::PixelFormat format,
                                               const std::function<UINT32(UINT, UINT)>& argb)
{
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(width), static_cast<INT>(height), format);
    Gdiplus::Rect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    Gdiplus::BitmapData data;
    // The lock always asks for 32-bit ARGB, whatever the bitmap's own format, so one UINT32 per
    // pixel serves the 24-bit and palette cases too. A failed lock gives a null pointer, which
    // callers must check.
    if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
        return nullptr;
    }
    for (UINT y = 0; y < height; ++y) {
        // Stride is signed and counts bytes, so the row offset is computed in ptrdiff_t on a byte
        // pointer before the cast to pixels.
        auto* row = reinterpret_cast<UINT32*>(static_cast<BYTE*>(data.Scan0) + ptrdiff_t(y) * data.Stride);
        for (UINT x = 0; x < width; ++x) {
            row[x] = argb(x, y);
        }
    }
    // For a bitmap of another format GDI+ converts the buffer and stores it at this point; without
    // the unlock the pattern would not reach the bitmap.
    bitmap->UnlockBits(&data);
    return bitmap;
}

// The pixels of a 32-bit ARGB bitmap, row after row.
std::vector<UINT32> Pixels(Gdiplus::Bitmap& bitmap)
{
    const UINT width = bitmap.GetWidth();
    const UINT height = bitmap.GetHeight();
    std::vector<UINT32> pixels;
    Gdiplus::Rect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    Gdiplus::BitmapData data;
    // A failed lock gives an empty list, so callers compare the size before they rely on the
    // contents.
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
        return pixels;
    }
    for (UINT y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const UINT32*>(static_cast<const BYTE*>(data.Scan0) + ptrdiff_t(y) * data.Stride);
        // Rows are copied one at a time because Stride need not equal width * 4; the result has no
        // padding, and pixel (x, y) is at y * width + x.
        pixels.insert(pixels.end(), row, row + width);
    }
    bitmap.UnlockBits(&data);
    return pixels;
}

// Returns one byte of an ARGB pixel: shift 0 is blue, 8 green, 16 red and 24 alpha. The result is
// a signed int so that two channels can be subtracted without wrapping round.
int Channel(UINT32 pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

class ImageResizeTest : public testing::Test {
protected:
    // One GDI+ session serves all tests of the suite. It is ended explicitly in TearDownTestSuite,
    // not left to the destruction of statics at process exit.
    static void SetUpTestSuite() { s_gdiplus = std::make_unique<GdiplusSession>(); }
    static void TearDownTestSuite() { s_gdiplus.reset(); }
    // A fatal failure in SetUp keeps the test body from running, so no test uses GDI+ after a
    // failed startup.
    void SetUp() override { ASSERT_TRUE(s_gdiplus->Ok()); }

    // A picture of one colour with a band of another across its top, saved with the named encoder.
    std::wstring MakePicture(const std::wstring& path, UINT width, UINT height, const wchar_t* mime,
                             Gdiplus::Color color = Gdiplus::Color(255, 200, 40, 40))
    {
        Gdiplus::Bitmap bitmap(static_cast<INT>(width), static_cast<INT>(height), PixelFormat24bppRGB);
        {
            // The inner scope destroys the Graphics and its brush before Save, so drawing is
            // finished and the bitmap is no longer in use by them.
            Gdiplus::Graphics graphics(&bitmap);
            graphics.Clear(color);
            Gdiplus::SolidBrush band(Gdiplus::Color(255, 20, 20, 220));
            // The band takes the top eighth, rounded down, so the centre pixel that the tests
            // sample keeps the main colour. Pictures lower than 8 pixels get no band.
            graphics.FillRectangle(&band, 0, 0, static_cast<INT>(width), static_cast<INT>(height / 8));
        }
        CLSID encoder;
        // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void and
        // this one returns the path.
        EXPECT_GE(GetEncoderClsid(mime, &encoder), 0) << ts::Utf8(mime);
        EXPECT_EQ(bitmap.Save(path.c_str(), &encoder, nullptr), Gdiplus::Ok) << ts::Utf8(path);
        return path;
    }

    static std::unique_ptr<GdiplusSession> s_gdiplus;
    // gtest builds a new fixture object for each test, so this member is made anew as well. Tests
    // that list the folder count on finding only the files they put there.
    ts::TempDir m_dir;
};
std::unique_ptr<GdiplusSession> ImageResizeTest::s_gdiplus;

TEST_F(ImageResizeTest, SizeRules)
{
    struct Case {
        const char* name;
        UINT width;
        UINT height;
        // Null selects the hand-made GIF instead of an encoder; width and height then only
        // describe it.
        const wchar_t* mime;
        // 0 stands for the default of 1280, and then a picture no wider than that gets no copy and
        // the result is 0. With an explicit bound a narrower picture is still re-encoded, at its
        // own size.
        UINT bound;
        int result;
        UINT newWidth;
        UINT newHeight;
    };
    // The height is scaled by newWidth / width and truncated: 2001 * 1280 / 3000 = 853.76 gives
    // 853, and 200 * 256 / 300 = 170.67 gives 170. Rounding to nearest would break both cases.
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
        {"a square stays square at 256", 500, 500, L"image/bmp", 256, 1, 256, 256},
        {"a square stays square at 64", 220, 220, L"image/bmp", 64, 1, 64, 64},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source has no extension, so its format can only be told from its contents.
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
        // Result 0 must also mean that no target was created; there is then nothing to inspect.
        if (c.result == 0) {
            EXPECT_FALSE(ts::Exists(target));
            continue;
        }
        Picture copy = Inspect(target);
        // Fatal, because the checks below would only repeat the same failure on default values.
        ASSERT_TRUE(copy.loaded);
        EXPECT_TRUE(copy.jpeg) << "a JPEG whatever the name";
        EXPECT_EQ(copy.width, c.newWidth);
        EXPECT_EQ(copy.height, c.newHeight);
        // The picture is drawn, not just sized: the centre keeps the source's colour.
        EXPECT_NEAR(copy.centre.GetR(), 200, 24);
        // The margin of 24 leaves room for JPEG loss, yet is far too narrow for the blue band or
        // an undrawn black or white picture to pass.
        EXPECT_NEAR(copy.centre.GetG(), 40, 24);
        EXPECT_NEAR(copy.centre.GetB(), 40, 24);
        ::DeleteFileW(target.c_str());
    }
    // Both deletions above must have worked for the folder to be empty, so this also fails if the
    // resize still holds a source or target open on Windows.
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
        // The structure has room for exactly one parameter, which is all that is needed here.
        Gdiplus::EncoderParameters parameters;
        parameters.Count = 1;
        parameters.Parameter[0].Guid = Gdiplus::EncoderQuality;
        parameters.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
        parameters.Parameter[0].NumberOfValues = 1;
        // Only the address is stored, so quality has to stay alive until Save has returned.
        parameters.Parameter[0].Value = &quality;
        std::wstring path = m_dir / L"probe.jpg";
        ASSERT_EQ(probe.Save(path.c_str(), &jpeg, &parameters), Gdiplus::Ok);
        std::vector<int> entries = QuantisationEntries(ts::ReadFileOr(path));
        // all_of is also true for an empty list, so a probe without any table found does not skip
        // the test; the check for an empty list further down then catches that case.
        if (!std::all_of(entries.begin(), entries.end(), [](int v) { return v == 1; })) {
            GTEST_SKIP() << "this GDI+ does not apply the JPEG quality";
        }
    }
    // 1400 is wider than the default bound of 1280. A picture within the bound would give result 0
    // and no file to examine.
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
    // The name says JPEG but the contents are plain text, so only decoding can reject it.
    ASSERT_TRUE(ts::WriteFileBytes(junk, "not a picture at all"));
    std::wstring target = m_dir / L"target.jpg";
    std::wstring folder = m_dir / L"folder.jpg";
    ASSERT_TRUE(ts::MakeDirs(folder));

    struct Case {
        const char* name;
        std::wstring source;
        std::wstring target;
        // Only the value 1 permits replacement; the case with 2 makes sure that the flag is not
        // taken as "anything but zero".
        int overwrite;
        bool readOnly;
        int result;
        // True expects a fresh 256 x 170 JPEG; false expects the file at target to hold its old
        // bytes still.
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
        // Each case starts from the same old target. The attributes are reset first because a
        // read-only file left by an earlier case would make this write fail.
        ASSERT_TRUE(ts::WriteFileBytes(target, "old"));
        if (c.readOnly) {
            ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
        }
        // At bound 256 the 2000 x 1 source comes to 1 * 256 / 2000 = 0 rows, which is how the
        // failed save is brought about after a successful decode.
        EXPECT_EQ(ResizeImageFile(c.source, c.target, c.overwrite, 256), c.result);
        if (c.replaced) {
            Picture copy = Inspect(c.target);
            EXPECT_TRUE(copy.jpeg);
            EXPECT_EQ(copy.width, 256u);
            EXPECT_EQ(copy.height, 170u);
            // The read-only mark of the old file must not carry over to the new one.
            EXPECT_EQ(::GetFileAttributesW(c.target.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
        } else {
            // Looks at target rather than c.target: in the folder case c.target is a directory,
            // whose survival is shown by the listing below.
            EXPECT_EQ(ts::ReadFileOr(target), "old");
            EXPECT_EQ(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY,
                      c.readOnly ? DWORD(FILE_ATTRIBUTE_READONLY) : 0u);
        }
        // The listing must match name for name, so a temporary file left by a failed path is
        // noticed in the very case that made it.
        EXPECT_EQ(FolderEntries(m_dir.Path()),
                  (std::vector<std::wstring>{L"folder.jpg", L"junk.jpg", L"narrow.bmp", L"source.bmp", L"target.jpg"}))
            << "no temporary file left behind";
    }
}

// Photos as some editors save them, with bytes between a segment and the next marker: the decoder shows them,
// so they get their copy.
TEST_F(ImageResizeTest, APhotoWithBytesBeforeAMarkerIsCopied)
{
    // The photo is read into memory once; each case writes its own altered version and leaves the
    // original as it is.
    const std::string photo = ts::ReadFileOr(MakePicture(m_dir / L"photo.jpg", 300, 200, L"image/jpeg"));
    int index = 0;
    for (const auto& c : picturefixtures::StrayBytesAfterSegments()) {
        SCOPED_TRACE(c.name);
        const std::wstring source = m_dir / (L"stray" + std::to_wstring(index) + L".jpg");
        const std::wstring target = m_dir / (L"copy" + std::to_wstring(index++) + L".jpg");
        ASSERT_TRUE(ts::WriteFileBytes(source, picturefixtures::InsertAfterFirstSegment(photo, c.segment + c.stray)));
        // Establishes the premise first: if the decoder could not show the altered file, a missing
        // copy would say nothing about the resize.
        const Picture shown = Inspect(source);
        ASSERT_TRUE(shown.loaded) << "the decoder itself shows it";
        EXPECT_EQ(shown.width, 300u);
        // A failed resize yields a default Picture, so the checks below fail with "no copy" and
        // the loop goes on to the remaining cases.
        const Picture copy = ResizeImageFile(source, target, 1, 256) == 1 ? Inspect(target) : Picture();
        EXPECT_TRUE(copy.loaded) << "no copy";
        EXPECT_EQ(copy.width, 256u);
        EXPECT_EQ(copy.height, 170u);
        EXPECT_NEAR(copy.centre.GetR(), 200, 24);
        EXPECT_NEAR(copy.centre.GetG(), 40, 24);
        EXPECT_NEAR(copy.centre.GetB(), 40, 24);
    }
}

TEST_F(ImageResizeTest, CorruptPicturesFailWithoutWriting)
{
    const std::string png = "\x89PNG\r\n\x1a\n";
    // The explicit lengths, 8 and 13, are needed because the literals contain zero bytes; built
    // from a bare literal the strings would end at the first one.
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
        // Wine's decoder ends the process on this one: refused before it.
        {"a GIF without any colour table", picturefixtures::Gif(false, false)},
        {"a palette PNG without its palette", picturefixtures::Png(3, 8, false)},
        {"a bitmap cut inside its pixels", picturefixtures::Bmp(24, 50, 40).substr(0, 3000)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring source = m_dir / (L"corrupt" + std::to_wstring(index) + L".jpg");
        std::wstring target = m_dir / (L"copy" + std::to_wstring(index++) + L".jpg");
        ASSERT_TRUE(ts::WriteFileBytes(source, c.bytes));
        // Both ways of choosing the size are tried. SizeRules shows that bound 0 also gives 0 for
        // a sound picture up to 1280 wide, so for small pictures it is the call with 256 that
        // proves the refusal.
        EXPECT_EQ(ResizeImageFile(source, target, 1, 0), 0);
        EXPECT_EQ(ResizeImageFile(source, target, 1, 256), 0);
        EXPECT_FALSE(ts::Exists(target));
    }
}

// The whole string must match, including case: a prefix such as image/jpe, another spelling such
// as image/JPEG and the empty string are all not found.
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
            // The result is an index, so 0 is a success; only -1 means not found.
            EXPECT_GE(index, 0);
            EXPECT_NE(clsid, CLSID{});
        } else {
            EXPECT_EQ(index, -1);
        }
    }
    // The index checks do not tell which encoder was handed back. Two types that must yield
    // different CLSIDs show that the output follows the name.
    CLSID jpeg;
    CLSID png;
    ASSERT_GE(GetEncoderClsid(L"image/jpeg", &jpeg), 0);
    ASSERT_GE(GetEncoderClsid(L"image/png", &png), 0);
    EXPECT_NE(jpeg, png);
}

} // namespace

// The copy is reduced by the average of the area under each of its pixels: detail finer than the copy's pixels
// becomes its average instead of aliasing into a pattern (plain bilinear sampling turns a one-pixel checker
// into stripes of black and white), colours keep their value exactly, and a transparent pixel's colour never
// shows. Opaque, alpha and palette pictures alike.
TEST_F(ImageResizeTest, TheCopyIsTheAverageOfThePicture)
{
    // Black and white in equal parts, so an area average lies near the middle grey 0x80, whatever
    // the reduction.
    const auto checker = [](UINT x, UINT y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u; };
    // Left of column 152 a transparent green, right of it an opaque red; the copy's column 32 covers 2 columns of
    // the one and 2.69 of the other.
    const auto halfClear = [](UINT x, UINT) { return x < 152 ? 0x0000FF00u : 0xFFC82828u; };
    struct Case {
        const char* name;
        UINT width;
        UINT height;
        Gdiplus::PixelFormat format;
        std::function<UINT32(UINT, UINT)> argb;
        UINT targetWidth;
        UINT targetHeight;
        // Every pixel of the copy must be within `within` of this one, channel by channel; alpha 0 is all zero.
        std::function<UINT32(UINT)> expected;
        // Pictures of one colour allow no deviation at all. The checker needs some, because an
        // area that is not a whole, even number of pixels holds a little more of one colour than
        // of the other.
        int within;
    };
    // In the transparent case one copy pixel spans 300 / 64 = 4.6875 columns, so column 32 covers
    // 150 to 154.6875: 2 clear and 2.6875 red. Its alpha is 255 * 2.6875 / 4.6875 = 146, or 0x92,
    // while the red keeps its full value because the clear green has no weight.
    const Case cases[] = {
        {"a one-pixel checker at a photograph's reduction", 4000, 30, PixelFormat24bppRGB, checker, 1280, 9,
         [](UINT) { return 0xFF808080u; }, 10},
        {"a one-pixel checker with alpha", 300, 200, PixelFormat32bppARGB, checker, 64, 42,
         [](UINT) { return 0xFF808080u; }, 16},
        {"one colour at an odd reduction", 1001, 777, PixelFormat24bppRGB, [](UINT, UINT) { return 0xFFC82828u; }, 256,
         198, [](UINT) { return 0xFFC82828u; }, 0},
        {"a palette picture of one colour", 333, 250, PixelFormat8bppIndexed, [](UINT, UINT) { return 0xFF000000u; },
         128, 96, [](UINT) { return 0xFF000000u; }, 0},
        {"not reduced: the same pixels", 200, 150, PixelFormat24bppRGB, [](UINT, UINT) { return 0xFF1E5A96u; }, 200,
         150, [](UINT) { return 0xFF1E5A96u; }, 0},
        {"a transparent colour weighs nothing", 300, 20, PixelFormat32bppARGB, halfClear, 64, 4,
         [](UINT x) { return x < 32   ? 0u
                             : x > 32 ? 0xFFC82828u
                                      : 0x92C82828u; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Gdiplus::Bitmap> source = PatternBitmap(c.width, c.height, c.format, c.argb);
        ASSERT_TRUE(source);
        Gdiplus::Bitmap copy(static_cast<INT>(c.targetWidth), static_cast<INT>(c.targetHeight), PixelFormat32bppARGB);
        ASSERT_TRUE(ScaleImageDown(*source, copy));
        const std::vector<UINT32> pixels = Pixels(copy);
        // Pixels returns an empty list when its lock fails; without this check the loop would have
        // nothing to compare and the case would pass.
        ASSERT_EQ(size_t(c.targetWidth) * c.targetHeight, pixels.size());
        int worst = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            // The expected colour depends on the column only, so the row is dropped from the
            // index.
            const UINT x = static_cast<UINT>(i % c.targetWidth);
            const UINT32 want = c.expected(x);
            // Four steps cover blue, green, red and alpha. The largest deviation is kept and
            // checked once, since an assertion per channel could print tens of thousands of
            // failures for a single case.
            for (int shift = 0; shift < 32; shift += 8) {
                worst = std::max(worst, std::abs(Channel(pixels[i], shift) - Channel(want, shift)));
            }
        }
        EXPECT_LE(worst, c.within);
    }
    // A larger copy is no reduction.
    std::unique_ptr<Gdiplus::Bitmap> small = PatternBitmap(10, 10, PixelFormat24bppRGB, checker);
    // Only the width grows, from 10 to 20, while the height stays at 10: one larger side is enough
    // for a refusal.
    Gdiplus::Bitmap larger(20, 10, PixelFormat32bppARGB);
    EXPECT_FALSE(ScaleImageDown(*small, larger));
}
