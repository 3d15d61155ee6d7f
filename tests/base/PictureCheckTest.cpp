// The look at a picture's headers before the decoder: small pictures of each format made here, whole and with
// the damage that decoders trust (a GIF with no colour table, tables and chunks past the end, sizes of 0).
// Portable: built for Windows and natively with the sanitizers.
#include "tests/support/PictureFixtures.h"

#include "base/PictureCheck.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using picture::Verdict;
using namespace picturefixtures;

// Passes the string's length along with its bytes, so zero bytes inside a picture count as data
// and do not end it.
picture::Verdict Check(const std::string& bytes, picture::Header& header)
{
    return picture::CheckPicture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), header);
}

// Width and height are reported without a sign: the bitmap made with a height of -4 must give 4.
// The icon must give 32 by 32, the size asked for its second picture, not the 16 of its first.
TEST(PictureCheckTest, SoundPicturesPassWithTheirSize)
{
    struct Case {
        const char* name;
        std::string bytes;
        picture::Format format;
        std::uint32_t width;
        std::uint32_t height;
    };
    const Case cases[] = {
        {"a GIF with a global table", Gif(true, false), picture::Format::kGif, 3, 2},
        {"a GIF with only a local table", Gif(false, true), picture::Format::kGif, 3, 2},
        {"a GIF whose image follows extensions", GifWithExtension(), picture::Format::kGif, 3, 2},
        {"a PNG in colour", Png(6, 8, false), picture::Format::kPng, 5, 4},
        {"a palette PNG with its palette", Png(3, 8, true), picture::Format::kPng, 5, 4},
        {"a bitmap of 24 bits", Bmp(24, 5, 4), picture::Format::kBmp, 5, 4},
        {"a bottom-up palette bitmap", Bmp(8, 5, -4), picture::Format::kBmp, 5, 4},
        {"an icon with a bitmap and a PNG", Ico({IcoBitmap(16, 8), PngIcon(32)}), picture::Format::kIco, 32, 32},
        {"a JPEG's headers", Jpeg(7, 9, 3), picture::Format::kJpeg, 7, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picture::Header header;
        // A verdict other than sound ends the whole test here, since the header's fields would
        // then mean nothing. The trace names the row that failed.
        ASSERT_EQ(Verdict::kSound, Check(c.bytes, header));
        EXPECT_EQ(c.format, header.format);
        EXPECT_EQ(c.width, header.width);
        EXPECT_EQ(c.height, header.height);
    }
}

// Bytes between a segment and the next marker are skipped by the decoders, as fill bytes and a stuffed zero are.
TEST(PictureCheckTest, AJpegWithBytesBeforeItsNextMarkerPasses)
{
    // The added case has three kinds of stray bytes: 07 is plain data, FF 00 is a stuffed zero and
    // no marker, and FF FF is fill before the next marker. The length 5 is given because the
    // literal contains a zero.
    std::vector<picturefixtures::StrayJpegBytes> cases = StrayBytesAfterSegments();
    cases.push_back({"fill bytes and a stuffed zero before a marker", JpegSegment(0xFE, "x"),
                     std::string("\x07\xFF\x00\xFF\xFF", 5)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picture::Header header;
        // The insertion changes nothing in the picture's own segments, so the size must still come
        // out as 7 by 9.
        EXPECT_EQ(Verdict::kSound, Check(InsertAfterFirstSegment(Jpeg(7, 9, 3), c.segment + c.stray), header));
        EXPECT_EQ(picture::Format::kJpeg, header.format);
        EXPECT_EQ(7u, header.width);
        EXPECT_EQ(9u, header.height);
    }
}

// The damage is written at fixed offsets into the fixtures' bytes. A change to a fixture's layout
// moves these fields, and a row may then be refused for another reason than its name says, or
// pass.
TEST(PictureCheckTest, DamagedHeadersAreRefused)
{
    const std::string gif = Gif(true, false);
    const std::string png = Png(6, 8, false);
    const std::string bmp = Bmp(8, 5, 4);
    const std::string jpeg = Jpeg(7, 9, 3);
    // The width is the two bytes after the six-byte signature. Only it becomes 0, so one empty
    // dimension must be enough for a refusal.
    std::string zeroScreen = gif;
    zeroScreen[6] = zeroScreen[7] = 0;
    // Without a global table the image header starts at 13, after the signature and the screen
    // header, and its flags are at offset 9. In 0x87 the top bit announces a local table and the
    // low bits, 7, give 2^(7+1) = 256 colours. That is 768 bytes, more than the file has left.
    std::string bigLocal = Gif(false, true);
    bigLocal[13 + 9] = '\x87';
    // The depth follows the 8-byte signature, the chunk's length and type, and the width and
    // height: 8 + 8 + 8 = 24. PNG allows depths of 1, 2, 4, 8 and 16.
    std::string pngDepth = png;
    pngDepth[24] = 3;
    // The header chunk takes 25 bytes after the signature, so 33 is the highest byte of the next
    // chunk's length. With 0x40 there the length is at least 0x40000000.
    std::string pngLong = png;
    pngLong[33] = '\x40';
    // The count of used colours is at offset 32 of the info header, behind the 14-byte file
    // header, with its low byte first. The two bytes make 0x0101 = 257, one more than 8 bits can
    // index.
    std::string bmpColours = bmp;
    bmpColours[14 + 32] = '\x01';
    bmpColours[14 + 33] = '\x01';
    std::string bmpPlanes = bmp;
    bmpPlanes[14 + 12] = 2;
    // The icon's first entry follows a 6-byte header, and its byte count starts at offset 8.
    // Setting the highest byte leaves the picture's start alone and moves its end far past the
    // file.
    std::string icoPast = Ico({IcoBitmap(16, 8)});
    icoPast[6 + 8 + 3] = '\x7F';
    // The frame comes right after the two start bytes. Its marker and length take four more, and
    // the precision, height and width another five, which leads to the component count.
    std::string jpegComponents = jpeg;
    jpegComponents[2 + 4 + 5] = 0;
    // The byte after the first component's id holds two sampling factors, here 5 across and 1
    // down. JPEG allows 1 to 4.
    std::string jpegSampling = jpeg;
    jpegSampling[2 + 4 + 7] = 0x51;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cuts follow the same layouts. 13 + 6 + 6 keeps the GIF's two-colour table and six of the
    // ten bytes of its image header. 33 ends the PNG just after its header chunk. 2 + 2 + 17 ends
    // the JPEG just after its frame, whose length is 8 + 3 * 3 = 17 for three components.
    const Case cases[] = {
        {"a GIF with no colour table at all", Gif(false, false)},
        {"a GIF with no colour table after an extension", GifWithExtension(false)},
        {"a GIF cut inside its global table", gif.substr(0, 16)},
        {"a GIF cut inside its image header", gif.substr(0, 13 + 6 + 6)},
        {"a GIF whose local table runs past the end", bigLocal},
        {"a GIF of no pixels", zeroScreen},
        {"a GIF that ends before its first image", gif.substr(0, 13 + 6) + ";"},
        {"a PNG cut inside its header chunk", png.substr(0, 20)},
        {"a PNG of an impossible depth", pngDepth},
        {"a PNG whose chunk runs past the end", pngLong},
        {"a palette PNG without its palette", Png(3, 8, false)},
        {"a PNG without image data", png.substr(0, 33)},
        {"a bitmap claiming more colours than its depth holds", bmpColours},
        {"a bitmap cut inside its colour table", bmp.substr(0, 14 + 40 + 100)},
        {"a bitmap cut inside its pixels", bmp.substr(0, bmp.size() - 3)},
        {"a bitmap of two planes", bmpPlanes},
        {"a bitmap of no width", Bmp(24, 0, 4)},
        {"an icon whose picture lies past the end", icoPast},
        {"an icon holding a damaged PNG", Ico({Png(3, 8, false)})},
        {"an icon of no pictures", std::string("\0\0\1\0\0\0", 6)},
        {"a JPEG frame of no components", jpegComponents},
        {"a JPEG frame of impossible sampling", jpegSampling},
        {"a JPEG cut before its scan", jpeg.substr(0, 2 + 2 + 17)},
        {"a JPEG whose scan comes before its frame", std::string("\xFF\xD8\xFF\xDA\0\x08\1\1\0\0\x3F\0", 12)},
        {"a JPEG frame of no height", Jpeg(7, 0, 1)},
        {"a JPEG whose bytes after its frame run to the end", jpeg.substr(0, 2 + 2 + 17) + std::string(9, '\x01')},
        {"a JPEG that ends in a stuffed zero", jpeg.substr(0, 2 + 2 + 17) + std::string("\x01\xFF\x00", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picture::Header header;
        EXPECT_EQ(Verdict::kDamaged, Check(c.bytes, header));
        // A refused picture must not leave a width behind that a caller could take for a real one.
        EXPECT_EQ(0u, header.width);
    }
}

// Empty input, the start of a TIFF and a piece of HTML must be told apart from damage: kUnknown
// means that no known format was recognised.
TEST(PictureCheckTest, OtherFilesAreLeftToTheCaller)
{
    for (const std::string& bytes : {std::string(), std::string("II*\0\x08\0\0\0", 8), std::string("<html>")}) {
        picture::Header header;
        EXPECT_EQ(Verdict::kUnknown, Check(bytes, header));
        EXPECT_EQ(picture::Format::kUnknown, header.format);
    }
    picture::Header header;
    // The pointer counts as well as the length: null with a claimed 10 bytes must be answered
    // without reading.
    EXPECT_EQ(Verdict::kUnknown, picture::CheckPicture(nullptr, 10, header));
}

} // namespace
