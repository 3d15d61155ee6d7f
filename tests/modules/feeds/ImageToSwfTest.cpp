// Site icons converted to movies: the file of a fixed icon byte for byte, picture files as the icon
// servers deliver them, and the cases that must leave nothing written.
#include "SwfReader.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TestSupport.h"

#include "base/ImageResize.h"
#include "modules/feeds/ImageToSwf.h"

#include <gtest/gtest.h>
#include <zlib.h>

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const char* hex)
{
    Bytes out;
    for (const char* p = hex; p[0] && p[1]; p += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return out;
}

// Hex text compares with a readable difference.
std::string ToHex(const Bytes& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

void Append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

void AppendLE(Bytes& to, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

Bytes ReadBytes(const std::wstring& path)
{
    std::string raw;
    if (!ts::ReadFileBytes(path, &raw)) {
        return {};
    }
    return Bytes(raw.begin(), raw.end());
}

Bytes Compressed(const Bytes& data)
{
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    out.resize(length);
    return out;
}

using ts::FolderEntries;

// An icon's pixels as GDI+ holds them: blue, green, red, alpha, top row first.
struct Icon {
    UINT width;
    UINT height;
    Bytes bgra;

    // What the movie must carry: alpha, red, green, blue.
    Bytes Argb() const
    {
        Bytes out(bgra.size());
        for (size_t i = 0; i < bgra.size(); i += 4) {
            out[i] = bgra[i + 3];
            out[i + 1] = bgra[i + 2];
            out[i + 2] = bgra[i + 1];
            out[i + 3] = bgra[i];
        }
        return out;
    }
};

// Colours and alpha vary by position; one pixel is fully transparent with colour bytes of its own.
Icon PatternIcon(UINT width, UINT height)
{
    Icon icon{width, height, Bytes(size_t(width) * height * 4)};
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            std::uint8_t* p = &icon.bgra[(size_t(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 16 + 3);
            p[1] = static_cast<std::uint8_t>(y * 16 + 5);
            p[2] = static_cast<std::uint8_t>((x ^ y) * 8 + 7);
            p[3] = static_cast<std::uint8_t>(255 - (x + y) * 4);
        }
    }
    if (width > 3 && height > 5) {
        std::uint8_t* p = &icon.bgra[(5 * size_t(width) + 3) * 4];
        p[0] = 0x12;
        p[1] = 0x34;
        p[2] = 0x56;
        p[3] = 0;
    }
    return icon;
}

// A bitmap over the icon's own bytes (the icon must outlive it).
std::unique_ptr<Gdiplus::Bitmap> BitmapOf(Icon& icon)
{
    return std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(icon.width), static_cast<INT>(icon.height),
                                             static_cast<INT>(icon.width * 4), PixelFormat32bppARGB, icon.bgra.data());
}

// A 32-bit icon file: directory, one image, its pixels bottom-up and an empty mask.
Bytes IcoFile(const Icon& icon)
{
    const std::string file = ts::IcoFile(icon.width, icon.height, std::string(icon.bgra.begin(), icon.bgra.end()));
    return Bytes(file.begin(), file.end());
}

bool SaveWithEncoder(Gdiplus::Bitmap& bitmap, const std::wstring& path, const wchar_t* mime)
{
    CLSID clsid{};
    return GetEncoderClsid(mime, &clsid) >= 0 && bitmap.Save(path.c_str(), &clsid, nullptr) == Gdiplus::Ok;
}

class ImageToSwfTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&s_token, &input, nullptr), Gdiplus::Ok);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(s_token); }

    static ULONG_PTR s_token;
    ts::TempDir m_dir;
};
ULONG_PTR ImageToSwfTest::s_token = 0;

TEST_F(ImageToSwfTest, FixedIconMatchesTheTableByteForByte)
{
    Icon icon = PatternIcon(16, 16);
    const Bytes argb = icon.Argb();
    const Bytes zlib = Compressed(argb);

    // clang-format off
    Bytes expected = Hex("465753" "04");
    AppendLE(expected, static_cast<std::uint32_t>(97 + zlib.size()), 4);
    Append(expected, Hex("780000020000000800"          // stage (0, 16, 0, 16) in 15-bit fields
                         "000c"                        // 12.0 frames a second
                         "0200"));                     // two frames
    Append(expected, Hex("3f09"));                     // DefineBitsLossless2, long form
    AppendLE(expected, static_cast<std::uint32_t>(7 + zlib.size()), 4);
    Append(expected, Hex("0100" "05" "1000" "1000"));  // bitmap 1, 32-bit, 16 x 16
    Append(expected, zlib);
    Append(expected, Hex("2708" "0200" "30080080"       // DefineShape3 2, bounds in 6-bit fields
                         "02" "41ffff" "d540000a000004" // no bitmap at 10.0 x 10.0
                         "410100" "c9100044000100"      // bitmap 1 at 17/16 x 17/16
                         "00" "20"                      // no line styles; 2 fill bits, 0 line bits
                         "3425a08e8a3a17e8de00"));      // move to (0, 0), four edges of 17, end
    Append(expected, Hex("8506" "02" "0000" "0200"      // PlaceObject2: character 2 at depth 0
                         "4302" "000000"                // black background
                         "4000"                         // ShowFrame
                         "0203" "0700"                  // DoAction: stop
                         "4000" "0000"));               // ShowFrame, End
    // clang-format on

    // The second movie of the process starts at character id 1 again.
    for (const wchar_t* name : {L"first.swf", L"second.swf"}) {
        SCOPED_TRACE(ts::Utf8(name));
        auto bitmap = BitmapOf(icon);
        ASSERT_EQ(ConvertBitmapToSwf(bitmap.get(), m_dir / name), 1);
        Bytes file = ReadBytes(m_dir / name);
        EXPECT_EQ(ToHex(file), ToHex(expected));

        swfread::Movie movie = swfread::ReadMovie(file);
        const swfread::Header& h = movie.header;
        EXPECT_EQ(h.signature, "FWS");
        EXPECT_EQ(h.version, 4u);
        EXPECT_EQ(h.frameSize.bits, 15);
        EXPECT_EQ(std::vector<int>({h.frameSize.xMin, h.frameSize.xMax, h.frameSize.yMin, h.frameSize.yMax}),
                  std::vector<int>({0, 16, 0, 16}));
        EXPECT_EQ(h.rateFraction, 0u);
        EXPECT_EQ(h.rate, 12u);
        EXPECT_EQ(h.frameCount, 2u);
        std::vector<int> codes;
        for (const auto& tag : movie.tags) {
            codes.push_back(tag.code);
        }
        ASSERT_EQ(codes, (std::vector<int>{36, 32, 26, 9, 1, 12, 1, 0}));

        swfread::Bitmap bits = swfread::ReadDefineBitsLossless(movie.tags[0]);
        EXPECT_EQ(bits.id, 1u);
        EXPECT_EQ(bits.format, 5u);
        EXPECT_EQ(bits.width, 16u);
        EXPECT_EQ(bits.height, 16u);
        EXPECT_EQ(bits.colorTableSizeMinusOne, -1);
        EXPECT_EQ(bits.data, argb);
        const std::uint8_t* transparent = &bits.data[(5 * 16 + 3) * 4];
        EXPECT_EQ(Bytes(transparent, transparent + 4), Hex("00563412")) << "colour kept under alpha 0";

        swfread::Shape shape = swfread::ReadDefineShape3(movie.tags[1]);
        EXPECT_EQ(shape.id, 2u);
        EXPECT_EQ(shape.bounds.bits, 6);
        ASSERT_EQ(shape.fills.size(), 2u);
        EXPECT_EQ(shape.fills[0].type, 0x41u);
        EXPECT_EQ(shape.fills[0].bitmapId, 65535u);
        EXPECT_EQ(shape.fills[0].matrix.scaleX, 0xA0000);
        EXPECT_EQ(shape.fills[0].matrix.scaleY, 0xA0000);
        EXPECT_FALSE(shape.fills[0].matrix.hasRotate);
        EXPECT_EQ(shape.fills[1].type, 0x41u);
        EXPECT_EQ(shape.fills[1].bitmapId, 1u);
        EXPECT_EQ(shape.fills[1].matrix.scaleX, 0x11000) << "17/16 in 16.16";
        EXPECT_EQ(shape.fills[1].matrix.scaleY, 0x11000);
        EXPECT_EQ(shape.fills[1].matrix.translateX, 0);
        EXPECT_EQ(shape.fills[1].matrix.translateY, 0);
        EXPECT_TRUE(shape.lines.empty());
        EXPECT_EQ(shape.fillBits, 2);
        EXPECT_EQ(shape.lineBits, 0);
        ASSERT_EQ(shape.records.size(), 6u);
        const swfread::ShapeRecord& start = shape.records[0];
        EXPECT_TRUE(start.moveTo && start.lineStyleFlag && start.fillStyle1Flag && !start.fillStyle0Flag);
        EXPECT_EQ(start.moveX, 0);
        EXPECT_EQ(start.moveY, 0);
        EXPECT_EQ(start.fillStyle1, 2u);
        const std::pair<int, int> edges[] = {{17, 0}, {0, 17}, {-17, 0}, {0, -17}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(shape.records[i + 1].kind, swfread::ShapeRecord::StraightEdge);
            EXPECT_FALSE(shape.records[i + 1].general);
            EXPECT_EQ(std::make_pair(shape.records[i + 1].dx, shape.records[i + 1].dy), edges[i]);
        }
        EXPECT_EQ(shape.records[5].kind, swfread::ShapeRecord::End);

        swfread::Place place = swfread::ReadPlaceObject2(movie.tags[2]);
        EXPECT_TRUE(place.hasCharacter);
        EXPECT_FALSE(place.move || place.hasMatrix || place.hasName || place.hasRatio || place.hasClipDepth);
        EXPECT_EQ(place.depth, 0u);
        EXPECT_EQ(place.characterId, 2u);
        EXPECT_EQ(movie.tags[3].body, Hex("000000"));
        EXPECT_EQ(swfread::ReadDoAction(movie.tags[5]), Hex("07"));
    }
}

TEST_F(ImageToSwfTest, PictureFilesKeepTheirPixels)
{
    Icon icon = PatternIcon(16, 16);
    const std::wstring ico = m_dir / L"favicon.ico";
    ASSERT_TRUE(ts::WriteFileBytes(ico, [&] {
        Bytes b = IcoFile(icon);
        return std::string(b.begin(), b.end());
    }()));
    const std::wstring png = m_dir / L"favicon.png";
    {
        auto bitmap = BitmapOf(icon);
        ASSERT_TRUE(SaveWithEncoder(*bitmap, png, L"image/png"));
    }
    for (const std::wstring& source : {ico, png}) {
        SCOPED_TRACE(ts::Utf8(source));
        const std::wstring destination = m_dir / L"icon.swf";
        ASSERT_EQ(ConvertImageToSwf(source, destination, 1), 1);
        swfread::Movie movie = swfread::ReadMovie(ReadBytes(destination));
        ASSERT_GE(movie.tags.size(), 1u);
        EXPECT_EQ(swfread::ReadDefineBitsLossless(movie.tags[0]).data, icon.Argb());
    }
    EXPECT_TRUE(ts::Exists(ico)) << "the caller deletes the source";
}

TEST_F(ImageToSwfTest, RefusedConversionsWriteNothing)
{
    const std::wstring icon = m_dir / L"icon.png";
    {
        Icon pixels = PatternIcon(4, 4);
        auto bitmap = BitmapOf(pixels);
        ASSERT_TRUE(SaveWithEncoder(*bitmap, icon, L"image/png"));
    }
    const std::wstring text = m_dir / L"not-a-picture.ico";
    ASSERT_TRUE(ts::WriteFileBytes(text, "<html>404 Not Found</html>"));
    // Wine's decoder ends the process on a GIF without any colour table: it is refused before it.
    const std::wstring noTable = m_dir / L"no-table.gif";
    ASSERT_TRUE(ts::WriteFileBytes(noTable, picturefixtures::Gif(false, false)));
    const std::wstring existing = m_dir / L"existing.swf";

    struct Case {
        const char* name;
        std::wstring source;
        std::wstring destination;
        int overwrite;
        int result;
        const char* afterwards; // destination content; null: no file
    };
    const Case cases[] = {
        {"missing source", m_dir / L"missing.ico", m_dir / L"a.swf", 1, 0, nullptr},
        {"undecodable source", text, m_dir / L"b.swf", 1, 0, nullptr},
        {"a GIF without any colour table", noTable, m_dir / L"d.swf", 1, 0, nullptr},
        {"existing destination, overwrite 0", icon, existing, 0, 0, "old"},
        {"existing destination, overwrite 2", icon, existing, 2, 0, "old"},
        {"destination folder missing: attempted, nothing written", icon, m_dir / L"no-folder\\c.swf", 1, 1, nullptr},
        {"destination is a folder: attempted, kept", icon, m_dir / L"folder.swf", 1, 1, ""},
        {"existing destination, overwrite 1", icon, existing, 1, 1, "FWS"},
    };
    ASSERT_TRUE(ts::MakeDirs(m_dir / L"folder.swf"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ts::WriteFileBytes(existing, "old"));
        EXPECT_EQ(ConvertImageToSwf(c.source, c.destination, c.overwrite), c.result);
        if (!c.afterwards) {
            EXPECT_FALSE(ts::Exists(c.destination));
        } else if (*c.afterwards) {
            EXPECT_EQ(ts::ReadFileOr(c.destination).substr(0, 3), c.afterwards);
        }
        EXPECT_EQ(FolderEntries(m_dir.Path()), (std::vector<std::wstring>{L"existing.swf", L"folder.swf", L"icon.png",
                                                                          L"no-table.gif", L"not-a-picture.ico"}))
            << "no temporary file left behind";
    }
}

TEST_F(ImageToSwfTest, IconsBeyondTheLimitAreRefused)
{
    struct Case {
        UINT width;
        UINT height;
        int result;
    };
    const Case cases[] = {{1024, 1024, 1}, {1024, 1, 1},  {1, 1024, 1}, {1025, 1, 0},
                          {1, 1025, 0},    {16384, 1, 0}, {40000, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Gdiplus::Bitmap bitmap(static_cast<INT>(c.width), static_cast<INT>(c.height), PixelFormat32bppARGB);
        ASSERT_EQ(bitmap.GetLastStatus(), Gdiplus::Ok);
        const std::wstring destination = m_dir / L"big.swf";
        ::DeleteFileW(destination.c_str());
        ASSERT_EQ(ConvertBitmapToSwf(&bitmap, destination), c.result);
        if (c.result == 0) {
            EXPECT_FALSE(ts::Exists(destination));
            continue;
        }
        swfread::Movie movie = swfread::ReadMovie(ReadBytes(destination));
        EXPECT_EQ(movie.header.frameSize.xMax, static_cast<int>(c.width));
        EXPECT_EQ(movie.header.frameSize.yMax, static_cast<int>(c.height));
        swfread::Bitmap bits = swfread::ReadDefineBitsLossless(movie.tags[0]);
        EXPECT_EQ(bits.width, c.width);
        EXPECT_EQ(bits.height, c.height);
        EXPECT_EQ(bits.data.size(), size_t(c.width) * c.height * 4);
        swfread::Shape shape = swfread::ReadDefineShape3(movie.tags[1]);
        EXPECT_EQ(shape.fills[1].matrix.scaleX, static_cast<std::int32_t>(((c.width + 1) << 16) / c.width));
        EXPECT_EQ(shape.fills[1].matrix.scaleY, static_cast<std::int32_t>(((c.height + 1) << 16) / c.height));
        EXPECT_EQ(shape.records[1].dx, static_cast<std::int32_t>(c.width + 1));
        EXPECT_EQ(shape.records[2].dy, static_cast<std::int32_t>(c.height + 1));
    }
}

TEST_F(ImageToSwfTest, BottomUpBitmapKeepsItsRowOrderAndPixels)
{
    Icon icon = PatternIcon(4, 6);
    // The same picture stored last row first, addressed through a negative stride.
    Bytes stored(icon.bgra.size());
    const size_t row = 4 * 4;
    for (size_t y = 0; y < 6; ++y) {
        std::copy_n(&icon.bgra[y * row], row, &stored[(5 - y) * row]);
    }
    const Bytes before = stored;
    Gdiplus::Bitmap bitmap(4, 6, -static_cast<INT>(row), PixelFormat32bppARGB, &stored[5 * row]);
    ASSERT_EQ(bitmap.GetLastStatus(), Gdiplus::Ok);
    ASSERT_EQ(ConvertBitmapToSwf(&bitmap, m_dir / L"icon.swf"), 1);
    swfread::Movie movie = swfread::ReadMovie(ReadBytes(m_dir / L"icon.swf"));
    EXPECT_EQ(swfread::ReadDefineBitsLossless(movie.tags[0]).data, icon.Argb());
    EXPECT_EQ(stored, before) << "the caller's picture is not changed";
}

TEST_F(ImageToSwfTest, DestinationNameOutsideTheAnsiCodePage)
{
    Icon icon = PatternIcon(8, 8);
    auto bitmap = BitmapOf(icon);
    const std::wstring destination = m_dir / L"\u0905\u0916\u4E2D.swf";
    ASSERT_EQ(ConvertBitmapToSwf(bitmap.get(), destination), 1);
    swfread::Movie movie = swfread::ReadMovie(ReadBytes(destination));
    EXPECT_EQ(swfread::ReadDefineBitsLossless(movie.tags[0]).data, icon.Argb());
}

// A feed worker abandoned by a stop may still be making its icon while the next worker makes one: each movie
// has ids 1 and 2 of its own, whatever the other thread does meanwhile.
TEST_F(ImageToSwfTest, TwoIconsMadeAtOnceKeepTheirOwnCharacterIds)
{
    constexpr int kRounds = 100;
    struct Worker {
        Icon icon;
        std::wstring path;
        Bytes alone; // the movie made with no other thread about
        std::vector<std::string> faults;
    };
    Worker workers[2] = {{PatternIcon(48, 48), m_dir / L"first.swf", {}, {}},
                         {PatternIcon(40, 32), m_dir / L"second.swf", {}, {}}};
    for (Worker& w : workers) {
        auto bitmap = BitmapOf(w.icon);
        ASSERT_EQ(ConvertBitmapToSwf(bitmap.get(), w.path), 1);
        w.alone = ReadBytes(w.path);
        ASSERT_FALSE(w.alone.empty());
    }

    // Both threads start each round together.
    std::atomic<int> arrived{0};
    auto run = [&](Worker& w) {
        auto bitmap = BitmapOf(w.icon);
        for (int round = 0; round < kRounds; ++round) {
            arrived.fetch_add(1);
            while (arrived.load() < 2 * (round + 1)) {
                std::this_thread::yield();
            }
            if (ConvertBitmapToSwf(bitmap.get(), w.path) != 1) {
                w.faults.push_back("round " + std::to_string(round) + ": not converted");
                continue;
            }
            Bytes file = ReadBytes(w.path);
            if (file == w.alone) {
                continue;
            }
            std::string what = "round " + std::to_string(round) + ": differs from the movie made alone";
            try {
                swfread::Movie movie = swfread::ReadMovie(file);
                swfread::Bitmap bits = swfread::ReadDefineBitsLossless(movie.tags.at(0));
                swfread::Shape shape = swfread::ReadDefineShape3(movie.tags.at(1));
                swfread::Place place = swfread::ReadPlaceObject2(movie.tags.at(2));
                what += "; bitmap " + std::to_string(bits.id) + ", shape " + std::to_string(shape.id) +
                        " filled with " + std::to_string(shape.fills.at(1).bitmapId) + ", placed " +
                        std::to_string(place.characterId);
            } catch (const std::exception& e) {
                what += std::string("; unreadable: ") + e.what();
            }
            w.faults.push_back(what);
        }
    };
    std::thread other([&] { run(workers[1]); });
    run(workers[0]);
    other.join();
    for (const Worker& w : workers) {
        SCOPED_TRACE(ts::Utf8(w.path));
        EXPECT_TRUE(w.faults.empty()) << w.faults.size() << " of " << kRounds << ", first: " << w.faults.front();
        swfread::Movie movie = swfread::ReadMovie(ReadBytes(w.path));
        ASSERT_GE(movie.tags.size(), 3u);
        EXPECT_EQ(swfread::ReadDefineBitsLossless(movie.tags[0]).id, 1u);
        EXPECT_EQ(swfread::ReadDefineBitsLossless(movie.tags[0]).data, w.icon.Argb());
        EXPECT_EQ(swfread::ReadDefineShape3(movie.tags[1]).id, 2u);
        EXPECT_EQ(swfread::ReadPlaceObject2(movie.tags[2]).characterId, 2u);
    }
}

} // namespace
