// The movie writer below the image conversion: bit fields, records, tags and the timeline's bookkeeping,
// checked against the independent reader.
#include "SwfReader.h"
#include "tests/support/TestSupport.h"

#include "modules/feeds/swf/SwfDisplayObject.h"
#include "modules/feeds/swf/SwfMovie.h"
#include "modules/feeds/swf/SwfStream.h"
#include "modules/feeds/swf/SwfTags.h"
#include "modules/feeds/swf/SwfTimeline.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two digits make one byte, so "ac0010" becomes AC 00 10. The loop tests p[0] before p[1], which
// keeps it inside the string, and a single digit left over at the end is dropped. A character that
// is no hex digit can make std::stoi throw, which fails the test.
Bytes Hex(const char* hex)
{
    Bytes out;
    for (const char* p = hex; p[0] && p[1]; p += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return out;
}

// Compares only what the stream holds in its own byte buffer. Bits of an unfinished byte are not
// in GetByteCount until Align, and blocks added with AddInsert need WrittenBytes instead.
Bytes StreamBytes(const SwfStream& stream)
{
    return Bytes(stream.GetBytes(), stream.GetBytes() + stream.GetByteCount());
}

// A failed read is reported but does not stop the test; the caller then compares against whatever
// was read, normally nothing.
Bytes ReadBytes(const std::wstring& path)
{
    std::string raw;
    EXPECT_TRUE(ts::ReadFileBytes(path, &raw));
    return Bytes(raw.begin(), raw.end());
}

// Through the writer's own file output, inserts spliced in.
Bytes WrittenBytes(const SwfStream& stream)
{
    ts::TempDir dir;
    std::wstring path = dir / L"stream.bin";
    std::FILE* file = ::_wfopen(path.c_str(), L"wb");
    EXPECT_NE(file, nullptr);
    EXPECT_TRUE(stream.WriteToFile(file));
    // Closing comes before reading back, because the C runtime may still hold the last bytes in
    // its buffer. The temporary directory has to live until ReadBytes has returned.
    std::fclose(file);
    return ReadBytes(path);
}

// The timeline is taken by non-const reference because saving uses it up: afterwards it has no
// frames and counts character ids from 1 again. A test must therefore read what it needs from the
// timeline before calling this.
Bytes SavedBytes(SwfTimeline& timeline)
{
    ts::TempDir dir;
    std::string path = ts::Utf8(dir / L"movie.swf");
    EXPECT_TRUE(timeline.Save(path.c_str()));
    return ReadBytes(ts::Wide(path));
}

// One record alone, its header's length checked against what follows it.
swfread::Tag RecordOf(const SwfStream& stream)
{
    // Goes through the file output, not StreamBytes, so that a body holding inserts is complete
    // when its length is checked.
    Bytes bytes = WrittenBytes(stream);
    swfread::Tag tag;
    // Google Test's ASSERT macros need a function returning void, so this reports the failure and
    // returns an empty tag by hand.
    if (bytes.size() < 2) {
        ADD_FAILURE() << "no record header";
        return tag;
    }
    // The header is one little-endian 16-bit word with the tag code in the upper ten bits and the
    // length in the lower six. Bytes 49 02 give 0x0249, which is code 9 and length 9.
    std::uint32_t word = bytes[0] | (bytes[1] << 8);
    tag.code = static_cast<int>(word >> 6);
    std::size_t length = word & 63;
    std::size_t start = 2;
    // A length of 63 is the mark of the long form, and the true length follows in four bytes. If
    // those bytes are not there, the length stays 63 and the check below fails, since fewer than
    // six bytes cannot hold it.
    if (length == 63 && bytes.size() >= 6) {
        tag.longHeader = true;
        // The top byte is widened before the shift, as shifting an int by 24 could run into its
        // sign bit.
        length = bytes[2] | (bytes[3] << 8) | (bytes[4] << 16) | (std::size_t(bytes[5]) << 24);
        start = 6;
    }
    EXPECT_EQ(start + length, bytes.size()) << "record length";
    tag.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    return tag;
}

// Builds the expected zlib stream with the same library at level 9, so a bitmap's compressed bytes
// can be compared one for one and not just its unpacked data.
Bytes Compressed(const Bytes& data)
{
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    // compressBound gave the worst case; compress2 has since put the real length into the
    // variable, and the unused rest is cut off.
    out.resize(length);
    return out;
}

TEST(SwfStreamTest, BitFieldsPackMostSignificantBitFirst)
{
    struct Case {
        const char* name;
        std::function<void(SwfStream&)> write;
        // Whole bytes present before Align. A partly filled byte is left out, so 5 bits alone give
        // 0 and 20 bits give 2.
        std::size_t completeBeforeAlign;
        const char* bytes;
    };
    const Case cases[] = {
        {"5 bits then 15 bits leave four bits of a third byte",
         [](SwfStream& s) {
             // 10101 followed by 100000000000001 reads as 10101100 00000000 0001. Two bytes are
             // complete, and Align fills the last four bits with zeros to give 10.
             s.WriteBits(0x15, 5);
             s.WriteBits(0x4001, 15);
         },
         2, "ac0010"},
        {"a negative value keeps the low bits of its two's complement",
         [](SwfStream& s) { s.WriteBits(static_cast<std::uint32_t>(-3), 5); }, 0, "e8"},
        {"only the low n bits are written", [](SwfStream& s) { s.WriteBits(0xFFFFFFF0u, 6); }, 0, "c0"},
        {"zero bits write nothing",
         [](SwfStream& s) {
             // A write of no bits must not touch the position either: were a byte begun here, the
             // 5A after it would no longer come out as a single byte.
             s.WriteBits(0xFFFFFFFFu, 0);
             s.WriteUI8(0x5A);
         },
         1, "5a"},
        {"32 bits at once", [](SwfStream& s) { s.WriteBits(0x80000001u, 32); }, 4, "80000001"},
        {"integers are little-endian",
         [](SwfStream& s) {
             s.WriteUI16(0x1234);
             s.WriteUI32(0xA1B2C3D4u);
         },
         6, "3412d4c3b2a1"},
        {"a byte after 3 bits straddles two bytes",
         [](SwfStream& s) {
             // 101 and then eight ones give 10111111 111, so BF is complete and the remaining
             // three bits become E0. WriteUI8 thus does not align first; a caller who wants a byte
             // boundary has to call Align.
             s.WriteBits(0x5, 3);
             s.WriteUI8(0xFF);
         },
         1, "bfe0"},
        {"align on a byte boundary adds nothing", [](SwfStream& s) { s.WriteUI8(1); }, 1, "01"},
        {"a full byte of bits completes it", [](SwfStream& s) { s.WriteBits(0xA5, 8); }, 1, "a5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwfStream stream;
        c.write(stream);
        // Must be read before Align, which would turn the partial byte into a counted one.
        EXPECT_EQ(stream.GetByteCount(), c.completeBeforeAlign);
        stream.Align();
        EXPECT_EQ(StreamBytes(stream), Hex(c.bytes));
    }
}

// An insert is a block remembered by its position in the stream and merged only on output. The
// test follows three of them, at the start, in the middle and at the end of a body, as that body
// is appended to another stream.
TEST(SwfStreamTest, InsertsTravelWithAppendAndAreSplicedOnOutput)
{
    const std::uint8_t head[] = {'H'};
    const std::uint8_t middle[] = {'a', 'b', 'c'};
    const std::uint8_t tail[] = {'d', 'e'};
    SwfStream body;
    // Added before anything is written, so its position is 0 and the block must come out ahead of
    // the body's first byte.
    body.AddInsert(head, sizeof(head));
    body.WriteUI8(1);
    body.AddInsert(middle, sizeof(middle));
    body.WriteUI8(2);
    body.WriteUI8(3);
    body.AddInsert(tail, sizeof(tail));
    // GetSize counts the inserts (1 + 3 + 2 bytes) along with the three bytes written, because a
    // record header has to announce the full length.
    EXPECT_EQ(body.GetSize(), 3u + 6u);

    SwfStream outer;
    // A byte in front makes the positions differ: the inserts sat at 0, 1 and 3 in the body, and
    // have to move by this byte and the two-byte header, to 3, 4 and 6.
    outer.WriteUI8(0xEE);
    // The size is worked out as an argument, before the call moves the inserts away. Asked for
    // afterwards, it would be 3 instead of 9.
    outer.WriteTagHeader(9, body.GetSize(), &body);
    EXPECT_EQ(body.GetSize(), 3u) << "the inserts leave the appended stream";
    EXPECT_EQ(outer.GetSize(), 1u + 2u + 9u);
    // 0xEE, the record header, then the body with its blocks spliced in where they were added.
    EXPECT_EQ(WrittenBytes(outer), Hex("ee4902480161626302036465"));
}

// Code 9 shifted left by six is 0x0240. Length 62 makes it 0x027E, while 63 cannot be a short
// length because it marks the long form. So from 63 on the word stays 0x027F and the length
// follows in four bytes, as 2C 01 00 00 for 300.
TEST(SwfStreamTest, TagHeaderUsesTheLongFormFrom63Bytes)
{
    struct Case {
        std::size_t length;
        const char* header;
    };
    const Case cases[] = {{0, "4002"}, {62, "7e02"}, {63, "7f023f000000"}, {64, "7f0240000000"}, {300, "7f022c010000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SwfStream body;
        for (std::size_t i = 0; i < c.length; ++i) {
            body.WriteUI8(0x33);
        }
        SwfStream stream;
        stream.WriteTagHeader(9, body.GetSize(), &body);
        Bytes expected = Hex(c.header);
        expected.insert(expected.end(), c.length, 0x33);
        // The body has no inserts, so the stream's own buffer already is the whole record.
        EXPECT_EQ(StreamBytes(stream), expected);
    }
}

// The second argument is added to the number of significant bits, which leaves room for a sign
// bit: 16 needs five bits, or six as a signed field. Zero has no significant bits, so without an
// extra one the field has width 0.
TEST(SwfGeometryTest, CountBitsAddsTheSignificantBits)
{
    const struct {
        std::uint32_t value;
        int extra;
        int bits;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1},  {2, 0, 2},        {3, 0, 2},
                 {4, 0, 3}, {7, 1, 4}, {16, 1, 6}, {0xA0000, 1, 21}, {0x80000000u, 0, 32}};
    for (const auto& c : cases) {
        EXPECT_EQ(CountBits(c.value, c.extra), c.bits) << c.value << " + " << c.extra;
    }
}

// The size adds up as 8 bytes of signature, version and file length, 9 of stage rectangle, 2 each
// for frame rate and frame count, and 2 for the End tag. The rectangle takes 5 + 4 * 15 = 65 bits,
// as 11000 needs 14 bits and a sign, and is padded to 9 bytes.
TEST(SwfWriterTest, EmptyMovieIs23Bytes)
{
    // Header with the default stage 11000 x 8000, 12 frames a second, no frames; then the End tag.
    const Bytes expected = Hex("46575304170000007800055f00000fa000000c00000000");
    ts::TempDir dir;
    std::string path = ts::Utf8(dir / L"empty.swf");
    EXPECT_TRUE(SwfMovie().Save(path.c_str(), 11000, 8000, 12));
    EXPECT_EQ(ReadBytes(ts::Wide(path)), expected);

    SwfTimeline timeline;
    // A timeline nobody configured must give the same bytes, which ties its default stage and
    // frame rate to the values passed above.
    EXPECT_EQ(SavedBytes(timeline), expected);
}

TEST(SwfWriterTest, BitmapTagsCarryTheirFormatAndLevel9Data)
{
    struct Case {
        const char* name;
        int format;
        bool alpha;
        // Number of table entries, 0 for formats without a table. The record stores it minus one,
        // so that 256 entries still fit in a byte.
        std::uint32_t tableSize;
        int tableEntryBytes;
        int pixelBytes;
        int code;
        // The value expected in the size field; -1 is what the reader reports when the record has
        // no such field.
        int sizeByte;
    };
    const Case cases[] = {
        {"colour-mapped writes the table size minus one", swf::kBitmapColorMapped, false, 4, 3, 1, 20, 3},
        {"colour-mapped with alpha has 4-byte entries", swf::kBitmapColorMapped, true, 256, 4, 1, 36, 255},
        {"16-bit has no table size", swf::kBitmap16, false, 0, 0, 2, 20, -1},
        {"32-bit with alpha has no table size", swf::kBitmap32, true, 0, 0, 4, 36, -1},
    };
    const std::uint16_t width = 7; // odd: rows are not padded
    const std::uint16_t height = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes table(c.tableSize * static_cast<std::uint32_t>(c.tableEntryBytes));
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Table and pixels follow different patterns, so a swapped order or a shifted start
            // shows up in the comparison.
            table[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        Bytes pixels(std::size_t(width) * height * static_cast<std::size_t>(c.pixelBytes));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<std::uint8_t>(i * 13 + 5);
        }
        SwfDefineBitsLossless tag(c.format, width, height, c.tableSize, table.empty() ? nullptr : table.data(),
                                  pixels.data(), c.alpha);
        // No timeline takes part here, so the id is set by hand. Its two bytes differ, which would
        // reveal a wrong byte order.
        tag.SetCharacterId(0x0201);
        SwfStream stream;
        tag.Write(stream);
        swfread::Tag record = RecordOf(stream);
        EXPECT_EQ(record.code, c.code);
        swfread::Bitmap bitmap = swfread::ReadDefineBitsLossless(record);
        EXPECT_EQ(bitmap.id, 0x0201u);
        EXPECT_EQ(bitmap.format, static_cast<std::uint32_t>(c.format));
        EXPECT_EQ(bitmap.width, width);
        EXPECT_EQ(bitmap.height, height);
        EXPECT_EQ(bitmap.colorTableSizeMinusOne, c.sizeByte);
        // Table and pixels form one run of data, table first, and are compressed together, not
        // each on its own.
        Bytes data = table;
        data.insert(data.end(), pixels.begin(), pixels.end());
        EXPECT_EQ(bitmap.data, data);
        EXPECT_EQ(bitmap.zlibData, Compressed(data));
    }
}

// A count byte of 255 announces a 16-bit count, so 255 itself already needs the longer form. The
// three counts lie just below that limit, on it and well past it.
TEST(SwfWriterTest, FillStyleCountUsesTheExtendedFormFrom255)
{
    for (std::size_t count : {254u, 255u, 300u}) {
        SCOPED_TRACE(count);
        SwfDefineShape shape(1, SwfRect(0, 10, 0, 10));
        for (std::size_t i = 0; i < count; ++i) {
            shape.Shape().AddFillStyle(std::make_unique<SwfSolidFill>(SwfColor::Rgba(1, 2, 3, 4)));
        }
        // Called when all styles are in and before the first record is added. The records refer to
        // styles by index, in fields whose width depends on the number of styles.
        shape.Shape().FinishStyles();
        auto end = std::make_unique<SwfEndShapeRecord>();
        shape.Shape().AddRecord(std::move(end));
        SwfStream stream;
        shape.Write(stream);
        swfread::Shape read = swfread::ReadDefineShape3(RecordOf(stream));
        EXPECT_EQ(read.extendedFillCount, count >= 255);
        EXPECT_EQ(read.fills.size(), count);
        // Index 0 stands for no style, so the highest index equals the count: 254 and 255 fit in 8
        // bits, 300 takes 9.
        EXPECT_EQ(read.fillBits, CountBits(static_cast<std::uint32_t>(count), 0));
        EXPECT_FALSE(read.extendedLineCount);
    }
}

// Depths are given out over the whole timeline and not frame by frame. Sorted by layer, then
// character id, then placement, the four placements are character 2, 3, 3 and 1, which get depths
// 0 to 3. In file order that reads 1 at 3, 2 at 0, 3 at 1 and 3 at 2.
TEST(SwfWriterTest, DepthsFollowLayersAndRemovalsTakeTheirPlacementsDepth)
{
    // Character ids are taken when the objects are defined: top 1, other 2, lower 3, hidden 4.
    SwfRectangle top(0, 0, 100, 50);
    SwfRectangle lower(10, 10, 20, 20);
    SwfRectangle other(30, 30, 40, 40);
    SwfRectangle hidden(0, 0, 5, 5);
    top.SetLayer(3);
    lower.SetLayer(1);
    other.SetLayer(1);
    hidden.SetNotPlaced(true);

    SwfTimeline timeline;
    timeline.GetFrame(0).AddObject(top);
    timeline.GetFrame(0).AddObject(other);
    timeline.GetFrame(0).AddObject(lower);
    // A hidden object is still defined and takes an id, but no placement follows: frame 1 holds
    // just its shape and the end of the frame.
    timeline.GetFrame(1).AddObject(hidden);
    timeline.GetFrame(2).AddObject(lower); // placed again, defined once
    // The removal goes into a later frame than the placement. It needs the depth that placement
    // was given, which depends on the other placements too.
    other.RemoveFromFrame(timeline.GetFrame(3), timeline);
    EXPECT_EQ(timeline.GetFrameCount(), 4);
    Bytes file = SavedBytes(timeline);
    // Saving empties the timeline, so its frames cannot be written a second time.
    EXPECT_EQ(timeline.GetFrameCount(), 0);

    swfread::Movie movie = swfread::ReadMovie(file);
    EXPECT_EQ(movie.header.frameCount, 4u);
    std::vector<int> codes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places; // character, depth
    std::vector<std::uint32_t> shapes;
    Bytes removal;
    for (const swfread::Tag& tag : movie.tags) {
        codes.push_back(tag.code);
        if (tag.code == swf::kTagPlaceObject2) {
            swfread::Place place = swfread::ReadPlaceObject2(tag);
            EXPECT_TRUE(place.hasCharacter);
            EXPECT_FALSE(place.move);
            EXPECT_FALSE(place.hasMatrix);
            places.emplace_back(place.characterId, place.depth);
        } else if (tag.code == swf::kTagDefineShape3) {
            shapes.push_back(swfread::ReadDefineShape3(tag).id);
        } else if (tag.code == swf::kTagRemoveObject) {
            removal = tag.body;
        }
    }
    // Frame by frame: three definitions each followed by its placement, one definition alone, one
    // placement alone, one removal. Code 1 closes each frame and 0 ends the movie. In frame 2 no
    // 32 comes before the 26, since the shape is already defined.
    EXPECT_EQ(codes, (std::vector<int>{32, 26, 32, 26, 32, 26, 1, 32, 1, 26, 1, 5, 1, 0}));
    EXPECT_EQ(shapes, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    // Layer 1 before layer 3; within layer 1 by character id, then by placement.
    using P = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(places, (std::vector<P>{{1, 3}, {2, 0}, {3, 1}, {3, 2}}));
    EXPECT_EQ(removal, Hex("02000000")) << "character 2 at the depth of its placement";
}

TEST(SwfWriterTest, EachTimelineCountsItsOwnCharacterIds)
{
    const std::uint8_t pixel[4] = {255, 1, 2, 3};
    // An object with a bitmap takes two ids, the bitmap's first, because the shape's fill has to
    // name a bitmap that is defined already.
    SwfRectangle filled(0, 0, 10, 10, swf::kBitmap32, 1, 1, 0, true, pixel, nullptr);
    SwfRectangle plain(0, 0, 5, 5);
    SwfRectangle later(0, 0, 7, 7);
    SwfTimeline first;
    SwfTimeline second;
    first.GetFrame(0).AddObject(filled); // bitmap 1, shape 2
    second.GetFrame(0).AddObject(plain);
    first.GetFrame(0).AddObject(later);
    // Ids are fixed by AddObject, not by saving, so they can be checked before anything is
    // written.
    EXPECT_EQ(filled.GetCharacterId(), 2);
    EXPECT_EQ(plain.GetCharacterId(), 1);
    EXPECT_EQ(later.GetCharacterId(), 3);

    swfread::Movie movie = swfread::ReadMovie(SavedBytes(first));
    // The first object gives bitmap, shape and placement at 0 to 2, and the next shape sits at 3.
    // Without enough tags the indexing below would run past the end, hence the ASSERT.
    ASSERT_GE(movie.tags.size(), 5u);
    EXPECT_EQ(swfread::ReadDefineBitsLossless(movie.tags[0]).id, 1u);
    swfread::Shape shape = swfread::ReadDefineShape3(movie.tags[1]);
    EXPECT_EQ(shape.id, 2u);
    ASSERT_EQ(shape.fills.size(), 2u);
    EXPECT_EQ(shape.fills[1].bitmapId, 1u);
    EXPECT_EQ(swfread::ReadDefineShape3(movie.tags[3]).id, 3u);

    // A saved timeline starts its next movie at 1 again; the other one counts on.
    SwfRectangle again(0, 0, 3, 3);
    SwfRectangle more(0, 0, 4, 4);
    first.GetFrame(0).AddObject(again);
    second.GetFrame(0).AddObject(more);
    EXPECT_EQ(again.GetCharacterId(), 1);
    EXPECT_EQ(more.GetCharacterId(), 2);
}

// The four numbers are the left, top, right and bottom edges, not a position and a size: the
// bounds read back as -5 to 16 and -3 to 16.
TEST(SwfWriterTest, DefaultRectangleHasWhiteFillAndBlackLine)
{
    SwfRectangle rectangle(-5, -3, 16, 16);
    SwfTimeline timeline;
    timeline.GetFrame(0).AddObject(rectangle);
    swfread::Movie movie = swfread::ReadMovie(SavedBytes(timeline));
    ASSERT_GE(movie.tags.size(), 1u);
    swfread::Shape shape = swfread::ReadDefineShape3(movie.tags[0]);
    // The widest value, 16, needs five bits and a sign bit, and all four fields share that width.
    EXPECT_EQ(shape.bounds.bits, 6);
    EXPECT_EQ(std::vector<std::int32_t>({shape.bounds.xMin, shape.bounds.xMax, shape.bounds.yMin, shape.bounds.yMax}),
              std::vector<std::int32_t>({-5, 16, -3, 16}));
    ASSERT_EQ(shape.fills.size(), 1u);
    EXPECT_EQ(shape.fills[0].type, 0x00u);
    // No channel can exceed 255, so the sum reaches 4 * 255 only if all four are at their maximum.
    EXPECT_EQ(shape.fills[0].color.r + shape.fills[0].color.g + shape.fills[0].color.b + shape.fills[0].color.a,
              4u * 255u);
    ASSERT_EQ(shape.lines.size(), 1u);
    // Lengths are in twips, 20 to a pixel, so the line is one pixel wide.
    EXPECT_EQ(shape.lines[0].width, 20u);
    EXPECT_EQ(shape.lines[0].color.r + shape.lines[0].color.g + shape.lines[0].color.b, 0u);
    EXPECT_EQ(shape.lines[0].color.a, 255u);
    EXPECT_EQ(shape.fillBits, 1);
    EXPECT_EQ(shape.lineBits, 1);
    // One record that moves and selects the styles, four edges, and the end record.
    ASSERT_EQ(shape.records.size(), 6u);
    const swfread::ShapeRecord& start = shape.records[0];
    EXPECT_TRUE(start.moveTo && start.fillStyle1Flag && start.lineStyleFlag && !start.fillStyle0Flag);
    EXPECT_EQ(start.moveX, -5);
    EXPECT_EQ(start.moveY, -3);
    EXPECT_EQ(start.fillStyle1, 1u);
    EXPECT_EQ(start.lineStyle, 1u);
    // The edges are one unit longer than the difference of the bounds, 22 for 21 and 20 for 19.
    // Opposite edges cancel out, which closes the outline at its starting point.
    EXPECT_EQ(shape.records[1].dx, 22);
    EXPECT_EQ(shape.records[2].dy, 20);
    EXPECT_EQ(shape.records[3].dx, -22);
    EXPECT_EQ(shape.records[4].dy, -20);
}

TEST(SwfWriterTest, TransformTurnsAboutTheCentre)
{
    struct Case {
        const char* name;
        // Translation is in stage units. Rotation is in degrees and the scales are factors, both
        // as 16.16 fixed point, so 0x10000 is a scale of 1.
        std::int32_t translateX, translateY, rotation, scaleX, scaleY;
        swfread::Matrix expected;
    };
    auto matrix = [](std::int32_t sx, std::int32_t sy, std::int32_t r0, std::int32_t r1, std::int32_t tx,
                     std::int32_t ty) {
        swfread::Matrix m;
        m.scaleX = sx;
        m.scaleY = sy;
        m.skew0 = r0;
        m.skew1 = r1;
        m.translateX = tx;
        m.translateY = ty;
        return m;
    };
    // The quarter turn takes the centre (50, 25) to (-25, 50). Bringing it back needs a shift of
    // (75, -25), and the requested 100 to the right makes that (175, -25). Doubling the size
    // leaves the translation at 0, so the scale works from the origin and not from the centre.
    const Case cases[] = {
        {"a quarter turn", 100, 0, 90 << 16, 0x10000, 0x10000, matrix(0, 0, 0x10000, -0x10000, 175, -25)},
        {"twice the size", 0, 0, 0, 0x20000, 0x20000, matrix(0x20000, 0x20000, 0, 0, 0, 0)},
        {"moved only", -7, 9, 0, 0x10000, 0x10000, matrix(0x10000, 0x10000, 0, 0, -7, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwfRectangle rectangle(0, 0, 100, 50);
        rectangle.SetTransform(c.translateX, c.translateY, c.rotation, c.scaleX, c.scaleY);
        SwfTimeline timeline;
        timeline.GetFrame(0).AddObject(rectangle);
        swfread::Movie movie = swfread::ReadMovie(SavedBytes(timeline));
        ASSERT_GE(movie.tags.size(), 2u);
        swfread::Place place = swfread::ReadPlaceObject2(movie.tags[1]);
        ASSERT_TRUE(place.hasMatrix);
        // Both parts are written even when the object is only moved, so a set transform gives a
        // full matrix with a scale of 1 and no skew.
        EXPECT_TRUE(place.matrix.hasScale);
        EXPECT_TRUE(place.matrix.hasRotate);
        EXPECT_EQ(place.matrix.scaleX, c.expected.scaleX);
        EXPECT_EQ(place.matrix.scaleY, c.expected.scaleY);
        EXPECT_EQ(place.matrix.skew0, c.expected.skew0);
        EXPECT_EQ(place.matrix.skew1, c.expected.skew1);
        EXPECT_EQ(place.matrix.translateX, c.expected.translateX);
        EXPECT_EQ(place.matrix.translateY, c.expected.translateY);
    }
}

} // namespace
