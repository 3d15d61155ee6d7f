// Fuzz target of the portable movie writer, built natively with the address and undefined-behaviour
// sanitizers. Half the inputs drive the byte stream against a plain bit-list model; the other half compose a
// timeline of rectangles (within the format's ranges, as the writer's callers must keep to) and read the
// saved movie back with the independent reader.
#include "SwfReader.h"

#include "modules/feeds/swf/SwfDisplayObject.h"
#include "modules/feeds/swf/SwfStream.h"
#include "modules/feeds/swf/SwfTags.h"
#include "modules/feeds/swf/SwfTimeline.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Aborting is what makes the fuzzer report the input as a crash and save it.
[[noreturn]] void Fault(const char* what)
{
    std::fprintf(stderr, "writer fault: %s\n", what);
    std::abort();
}

// An ordinary function, so unlike assert it stays in force in a build with NDEBUG.
void Check(bool condition, const char* what)
{
    if (!condition) {
        Fault(what);
    }
}

Bytes WriteOut(const std::function<bool(std::FILE*)>& write)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    Check(file != nullptr, "open_memstream");
    bool written = write(file);
    // The buffer and size of open_memstream are valid only after a flush or close, so the stream
    // is closed before they are read. The buffer then belongs to the caller and must be freed.
    std::fclose(file);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    // Checked after the buffer has been copied and freed. The writer's own result is tested here
    // and the content by the caller.
    Check(written, "write reported a short write");
    return bytes;
}

// What a stream must hold: its bits in order, and blocks spliced in before a given complete byte.
struct StreamModel {
    // One element for each bit, in the order written, with the highest bit of a byte first.
    std::vector<bool> bits;
    // Each offset counts the stream's own complete bytes and leaves out earlier inserts.
    // CompleteBytes never shrinks, so the offsets are in ascending order, which Output and Append
    // rely on.
    std::vector<std::pair<std::size_t, Bytes>> inserts;

    // Bits of an unfinished last byte are not counted: 19 bits give 2.
    std::size_t CompleteBytes() const { return bits.size() / 8; }
    // Takes the low n bits, highest first, so Bits(5, 3) adds 1, 0, 1. With n = 0 nothing is
    // added.
    void Bits(std::uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            bits.push_back(((value >> i) & 1) != 0);
        }
    }
    // Pads with zero bits up to the next byte and does nothing on a byte boundary.
    void Align()
    {
        while (bits.size() % 8 != 0) {
            bits.push_back(false);
        }
    }
    Bytes Complete() const
    {
        Bytes out(CompleteBytes());
        for (std::size_t i = 0; i < out.size() * 8; ++i) {
            if (bits[i]) {
                // Bit i goes into byte i / 8, counted from the top. Bit 10, for example, sets mask
                // 0x80 >> 2 = 0x20 in byte 1.
                out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
            }
        }
        return out;
    }
    std::size_t Size() const
    {
        std::size_t size = CompleteBytes();
        for (const auto& insert : inserts) {
            size += insert.second.size();
        }
        return size;
    }
    // Copies the stretch of bytes up to each insert and then the insert. Two inserts at one offset
    // have an empty stretch between them and so keep the order in which they were added.
    Bytes Output() const
    {
        Bytes bytes = Complete();
        Bytes out;
        std::size_t at = 0;
        for (const auto& insert : inserts) {
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(insert.first));
            at = insert.first;
            out.insert(out.end(), insert.second.begin(), insert.second.end());
        }
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
        return out;
    }
    // The other's complete bytes, byte by byte at this stream's bit position, its inserts moved over.
    void Append(StreamModel& other)
    {
        // Only the complete bytes are taken over, so the other stream loses its unfinished bits
        // here unless it was aligned.
        Bytes bytes = other.Complete();
        std::size_t copied = 0;
        for (auto& insert : other.inserts) {
            for (; copied < insert.first; ++copied) {
                Bits(bytes[copied], 8);
            }
            // The offset is rounded down to a complete byte of this stream. If it held 3 bits and
            // two bytes have been copied, it now has 19 bits and the insert goes in front of byte
            // 2.
            inserts.emplace_back(CompleteBytes(), insert.second);
        }
        for (; copied < bytes.size(); ++copied) {
            Bits(bytes[copied], 8);
        }
        // The inserts have moved and must not be counted twice. FillStream checks the same of the
        // real stream after appending.
        other.inserts.clear();
    }
};

// Blocks that inserts point at must outlive the streams.
struct InsertPool {
    // The blocks are held through pointers so that their addresses stay put when the vector grows;
    // the streams keep only an address and a size.
    std::vector<std::unique_ptr<Bytes>> blocks;
    const Bytes& Add(Bytes bytes)
    {
        blocks.push_back(std::make_unique<Bytes>(std::move(bytes)));
        return *blocks.back();
    }
};

// Performs each operation chosen by the input on the real stream and on the model alike, so the
// two may differ only if the writer is wrong. Children are filled by the same function, one level
// deeper.
void FillStream(FuzzedDataProvider& in, SwfStream& stream, StreamModel& model, InsertPool& pool, int nesting)
{
    int steps = in.ConsumeIntegralInRange(0, 48);
    // A provider without data keeps returning the lowest values, so the loop ends there and does
    // not repeat one operation.
    for (int step = 0; step < steps && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: {
            int n = in.ConsumeIntegralInRange(0, 32);
            // The value may have bits set above n; the writer has to ignore them, as the model
            // does.
            std::uint32_t value = in.ConsumeIntegral<std::uint32_t>();
            stream.WriteBits(value, n);
            model.Bits(value, n);
            break;
        }
        case 1:
            stream.Align();
            model.Align();
            break;
        case 2: {
            std::uint32_t value = in.ConsumeIntegral<std::uint32_t>();
            stream.WriteUI8(value);
            // Nothing is aligned first: the byte starts at the present bit position. The two wider
            // writes below behave alike.
            model.Bits(value & 0xFF, 8);
            break;
        }
        case 3: {
            std::uint32_t value = in.ConsumeIntegral<std::uint32_t>();
            stream.WriteUI16(value);
            // Low byte first: 0x1234 goes out as 0x34, 0x12.
            model.Bits(value & 0xFF, 8);
            model.Bits((value >> 8) & 0xFF, 8);
            break;
        }
        case 4: {
            std::uint32_t value = in.ConsumeIntegral<std::uint32_t>();
            stream.WriteUI32(value);
            for (int i = 0; i < 4; ++i) {
                model.Bits((value >> (8 * i)) & 0xFF, 8);
            }
            break;
        }
        case 5: {
            // ConsumeBytes returns fewer bytes than asked for when the input runs short, so the
            // size is taken from the block itself.
            const Bytes& block = pool.Add(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 80)));
            stream.AddInsert(block.data(), block.size());
            model.inserts.emplace_back(model.CompleteBytes(), block);
            break;
        }
        case 6:
        case 7:
            // Children nest three deep at most. At the deepest level these two cases do nothing.
            if (nesting < 3) {
                SwfStream child;
                StreamModel childModel;
                FillStream(in, child, childModel, pool, nesting + 1);
                Check(child.GetSize() == childModel.Size(), "child size");
                if (in.ConsumeBool()) {
                    stream.Append(child);
                    model.Append(childModel);
                } else {
                    int code = in.ConsumeIntegralInRange(0, 1023);
                    // Taken before the header is written, since appending the child moves its
                    // inserts away and so changes its size.
                    std::size_t length = child.GetSize();
                    stream.WriteTagHeader(code, length, &child);
                    // A tag header is a 16-bit word with the code in the upper ten bits and the
                    // length in the lower six. Code 1 with length 5 gives 64 | 5 = 69, written as
                    // 0x45, 0x00.
                    std::uint32_t codeBits = static_cast<std::uint32_t>(code) << 6;
                    // Six bits set to 63 announce a separate 32-bit length, so 63 itself already
                    // needs the long form. Code 2 with length 100 gives 128 | 63 = 0xBF, 0x00,
                    // then 100, 0, 0, 0.
                    if (length >= 63) {
                        std::uint32_t word = codeBits | 63;
                        model.Bits(word & 0xFF, 8);
                        model.Bits(word >> 8, 8);
                        for (int i = 0; i < 4; ++i) {
                            model.Bits((static_cast<std::uint32_t>(length) >> (8 * i)) & 0xFF, 8);
                        }
                    } else {
                        std::uint32_t word = codeBits | static_cast<std::uint32_t>(length);
                        model.Bits(word & 0xFF, 8);
                        model.Bits(word >> 8, 8);
                    }
                    model.Append(childModel);
                }
                // The two sizes agree only when no insert is left in the child, whichever way it
                // was appended.
                Check(child.GetSize() == child.GetByteCount(), "inserts left in an appended stream");
            }
            break;
        }
    }
}

void FuzzStream(FuzzedDataProvider& in)
{
    InsertPool pool;
    SwfStream stream;
    StreamModel model;
    FillStream(in, stream, model, pool, 0);
    Check(stream.GetByteCount() == model.CompleteBytes(), "complete byte count");
    Check(stream.GetSize() == model.Size(), "size with inserts");
    // The stream's own bytes hold no inserts; only the file written in the next check has them
    // spliced in.
    Check(Bytes(stream.GetBytes(), stream.GetBytes() + stream.GetByteCount()) == model.Complete(), "bytes");
    Check(WriteOut([&](std::FILE* f) { return stream.WriteToFile(f); }) == model.Output(), "file output");
}

// What CheckMovie must find in the saved movie, keyed by the character ids that the writer gave
// out.
struct Expected {
    std::map<std::uint32_t, swfread::Rect> shapes;
    // By shape id: the colour table, then the pixels of the bitmap it is filled with.
    std::map<std::uint32_t, Bytes> shapeBitmaps;
};

SwfColor FuzzColor(FuzzedDataProvider& in)
{
    // The language leaves open in which order the four arguments take their bytes. No check
    // depends on it, as CheckMovie compares no colours.
    return SwfColor::Rgba(in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
                          in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>());
}

// The bitmap's data, for the shape that the object defines next.
void FuzzBitmapFill(FuzzedDataProvider& in, SwfShapeObject& object, Bytes& bitmap)
{
    static const int kFormats[] = {swf::kBitmapColorMapped, swf::kBitmap16, swf::kBitmap32};
    int format = in.PickValueInArray(kFormats);
    bool alpha = in.ConsumeBool();
    auto width = static_cast<std::uint16_t>(in.ConsumeIntegralInRange(1, 24));
    auto height = static_cast<std::uint16_t>(in.ConsumeIntegralInRange(1, 24));
    // Only the colour-mapped format has a table; for the other two its size is 0 and a null
    // pointer is passed below.
    std::uint32_t tableSize = format == swf::kBitmapColorMapped ? in.ConsumeIntegralInRange(1, 256) : 0;
    Bytes table = in.ConsumeBytes<std::uint8_t>(tableSize * (alpha ? 4 : 3));
    // Input that runs short gives fewer bytes than asked for. The rest is filled with zeros, so
    // the writer never reads past the end of the table, and the pixels below are treated the same
    // way.
    table.resize(tableSize * (alpha ? 4 : 3));
    int bytesPerPixel = format == swf::kBitmap32 ? 4 : (format == swf::kBitmap16 ? 2 : 1);
    std::size_t pixelBytes = std::size_t(width) * height * static_cast<std::size_t>(bytesPerPixel);
    Bytes pixels = in.ConsumeBytes<std::uint8_t>(pixelBytes);
    pixels.resize(pixelBytes);
    const std::uint8_t* colorTable = table.empty() ? nullptr : table.data();
    // The table and the pixels are locals, so SetBitmapFill has to take what it needs before this
    // function returns.
    object.SetBitmapFill(format, width, height, tableSize, alpha, pixels.data(), colorTable);
    // The table followed by the pixels, in the layout in which CheckMovie compares them with the
    // data read back.
    bitmap = table;
    bitmap.insert(bitmap.end(), pixels.begin(), pixels.end());
}

struct Object {
    std::unique_ptr<SwfRectangle> shape;
    // The corners as passed to the constructor, since that is what the shape's definition must
    // hold.
    swfread::Rect bounds;
    bool notPlaced = false;
    // A removal belongs to the object's last placement, once.
    bool removable = false;
    // Set while a bitmap fill waits for the object's next definition.
    bool bitmapFill = false;
    Bytes bitmap;
};

Object FuzzRectangle(FuzzedDataProvider& in)
{
    constexpr std::int32_t kReach = 1 << 20;
    Object object;
    std::int32_t x1 = in.ConsumeIntegralInRange(-kReach, kReach);
    std::int32_t y1 = in.ConsumeIntegralInRange(-kReach, kReach);
    // A bitmap fill's scale, (x2 - x1 + 1) << 16 over a width of at least 1, is a matrix field of at most
    // 31 bits: below 2^30.
    std::int32_t x2 = x1 + in.ConsumeIntegralInRange(0, 16382);
    // The longest side gives (16382 + 1) << 16 = 1,073,676,288, just below 2^30 = 1,073,741,824. A
    // side of 0 is allowed too and gives a scale of at least 1 << 16 over a width of 1.
    std::int32_t y2 = y1 + in.ConsumeIntegralInRange(0, 16382);
    object.bounds.xMin = x1;
    object.bounds.xMax = x2;
    object.bounds.yMin = y1;
    object.bounds.yMax = y2;
    object.shape = std::make_unique<SwfRectangle>(x1, y1, x2, y2);
    SwfRectangle& rectangle = *object.shape;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        break;
    case 1:
        rectangle.SetSolidFill(FuzzColor(in));
        break;
    case 2: {
        // The records may be none at all, and their ratios come in any order.
        std::vector<SwfGradientRecord> records(in.ConsumeIntegralInRange(0, 8));
        for (auto& record : records) {
            record.ratio = in.ConsumeIntegral<std::uint8_t>();
            record.color = FuzzColor(in);
        }
        // Stays null in half the cases by the input's choice, so a gradient without a matrix is
        // tried as well.
        std::unique_ptr<SwfMatrix> matrix;
        if (in.ConsumeBool()) {
            bool hasScale = in.ConsumeBool();
            std::int32_t scaleX = in.ConsumeIntegralInRange(-kReach, kReach);
            std::int32_t scaleY = in.ConsumeIntegralInRange(-kReach, kReach);
            bool hasRotate = in.ConsumeBool();
            std::int32_t skew0 = in.ConsumeIntegralInRange(-kReach, kReach);
            std::int32_t skew1 = in.ConsumeIntegralInRange(-kReach, kReach);
            std::int32_t translateX = in.ConsumeIntegralInRange(-kReach, kReach);
            std::int32_t translateY = in.ConsumeIntegralInRange(-kReach, kReach);
            matrix =
                std::make_unique<SwfMatrix>(hasScale, scaleX, scaleY, hasRotate, skew0, skew1, translateX, translateY);
        }
        rectangle.SetGradientFill(in.ConsumeBool(), std::move(matrix), std::move(records));
        break;
    }
    default:
        FuzzBitmapFill(in, rectangle, object.bitmap);
        // The pixels reach the movie only when the shape is defined, so the flag lets the timeline
        // note them under the right id at that time.
        object.bitmapFill = true;
        break;
    }
    if (in.ConsumeBool()) {
        std::uint16_t width = in.ConsumeIntegral<std::uint16_t>();
        rectangle.SetLine(width, FuzzColor(in));
    }
    // The expected bounds are left alone here and for the line above, so neither may change the
    // bounds in the shape's definition.
    if (in.ConsumeBool()) {
        std::int32_t translateX = in.ConsumeIntegralInRange(-kReach, kReach);
        std::int32_t translateY = in.ConsumeIntegralInRange(-kReach, kReach);
        std::int32_t rotation = in.ConsumeIntegralInRange(-(720 << 16), 720 << 16);
        std::int32_t scaleX = in.ConsumeIntegralInRange(-(64 << 16), 64 << 16);
        std::int32_t scaleY = in.ConsumeIntegralInRange(-(64 << 16), 64 << 16);
        rectangle.SetTransform(translateX, translateY, rotation, scaleX, scaleY);
    }
    // Two objects may get the same layer, yet the writer must still place them at different
    // depths.
    rectangle.SetLayer(in.ConsumeIntegral<std::uint16_t>());
    object.notPlaced = in.ConsumeIntegralInRange(0, 7) == 0;
    rectangle.SetNotPlaced(object.notPlaced);
    return object;
}

// Reads the movie back tag by tag and holds it against what the timeline was given. A movie that
// cannot be parsed throws SwfReadError, which the entry point turns into an abort.
void CheckMovie(const Bytes& file, int width, int height, int rate, int frames, const Expected& expected)
{
    swfread::Movie movie = swfread::ReadMovie(file);
    const swfread::Header& h = movie.header;
    Check(h.signature == "FWS" && h.version == 4, "signature");
    // Fifteen signed bits hold at most 16383, the largest stage size that FuzzTimeline picks.
    Check(h.frameSize.bits == 15 && h.frameSize.xMin == 0 && h.frameSize.xMax == width && h.frameSize.yMin == 0 &&
              h.frameSize.yMax == height,
          "frame size");
    Check(h.rateFraction == 0 && h.rate == static_cast<std::uint32_t>(rate), "frame rate");
    Check(h.frameCount == static_cast<std::uint32_t>(frames), "frame count");

    // Shared by bitmaps and shapes, as both draw their ids from the same numbering.
    std::set<std::uint32_t> defined;
    std::map<std::uint32_t, Bytes> bitmaps;
    std::set<std::pair<std::uint32_t, std::uint32_t>> placed;
    std::set<std::uint32_t> depths;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> removed;
    int showFrames = 0;
    for (const swfread::Tag& tag : movie.tags) {
        switch (tag.code) {
        case 0:
            break;
        case 1:
            Check(tag.body.empty(), "ShowFrame body");
            ++showFrames;
            break;
        case 5:
            Check(tag.body.size() == 4, "RemoveObject size");
            // Two 16-bit values, low byte first: the character id and the depth. They are compared
            // after the loop, against the placements of the whole movie.
            removed.emplace_back(tag.body[0] | (tag.body[1] << 8u), tag.body[2] | (tag.body[3] << 8u));
            break;
        case 9:
            Check(tag.body.size() == 3, "SetBackgroundColor size");
            break;
        case 12:
            // The stop script is the only one the fuzzer adds, so each action tag must consist of
            // its single stop action.
            Check(swfread::ReadDoAction(tag) == Bytes{0x07}, "DoAction");
            break;
        case 20:
        case 36: {
            swfread::Bitmap bitmap = swfread::ReadDefineBitsLossless(tag);
            Check(defined.insert(bitmap.id).second, "bitmap id defined twice");
            bitmaps[bitmap.id] = bitmap.data;
            break;
        }
        case 32: {
            swfread::Shape shape = swfread::ReadDefineShape3(tag);
            auto rect = expected.shapes.find(shape.id);
            Check(rect != expected.shapes.end() && rect->second.xMin == shape.bounds.xMin &&
                      rect->second.xMax == shape.bounds.xMax && rect->second.yMin == shape.bounds.yMin &&
                      rect->second.yMax == shape.bounds.yMax,
                  "shape bounds");
            auto filled = expected.shapeBitmaps.find(shape.id);
            for (const auto& fill : shape.fills) {
                // Fills that carry the id 65535 are passed over; any other id must name a bitmap
                // that came earlier in the file.
                if (fill.type == 0x41 && fill.bitmapId != 65535) {
                    auto bitmap = bitmaps.find(fill.bitmapId);
                    Check(bitmap != bitmaps.end(), "fill of a bitmap not defined before");
                    Check(filled != expected.shapeBitmaps.end() && filled->second == bitmap->second, "bitmap data");
                }
            }
            // The steps of an outline must add up to zero, which means the pen is back where it
            // started. The sums have 64 bits, so the additions cannot overflow.
            std::int64_t x = 0;
            std::int64_t y = 0;
            for (const auto& record : shape.records) {
                x += record.dx;
                y += record.dy;
            }
            Check(x == 0 && y == 0, "outline not closed");
            Check(shape.records.back().kind == swfread::ShapeRecord::End, "shape end");
            Check(defined.insert(shape.id).second, "shape id defined twice");
            break;
        }
        case 26: {
            swfread::Place place = swfread::ReadPlaceObject2(tag);
            // Each placement must bring in a character afresh and not change one already on the
            // stage.
            Check(place.hasCharacter && !place.move, "placement flags");
            Check(expected.shapes.count(place.characterId) == 1, "placement of a character never defined");
            // A depth is used once in the whole movie, even if the object there has been removed
            // in the meantime.
            Check(depths.insert(place.depth).second, "two placements at one depth");
            placed.insert({place.characterId, place.depth});
            break;
        }
        // Any tag the timeline has no reason to write counts as a fault.
        default:
            Fault("unexpected tag");
        }
    }
    Check(showFrames == frames, "ShowFrame count");
    // The set holds n different depths, so finding every number from 0 to n - 1 leaves no room for
    // another.
    for (std::uint32_t depth = 0; depth < depths.size(); ++depth) {
        Check(depths.count(depth) == 1, "depths are not 0 to n - 1");
    }
    for (const auto& removal : removed) {
        Check(placed.count(removal) == 1, "removal of no placement");
    }
}

void FuzzTimeline(FuzzedDataProvider& in)
{
    SwfTimeline timeline;
    int width = in.ConsumeIntegralInRange(0, 16383);
    int height = in.ConsumeIntegralInRange(0, 16383);
    int rate = in.ConsumeIntegralInRange(0, 255);
    timeline.SetStageSize(width, height);
    timeline.SetFrameRate(rate);

    Expected expected;
    std::vector<Object> objects;
    // The highest frame index asked for, plus one. Asking for frame 5 and then for frame 2 leaves
    // it at 6, and the frames between must exist even if they stay empty.
    int frames = 0;
    auto frame = [&]() -> SwfFrame& {
        int index = in.ConsumeIntegralInRange(0, 15);
        frames = std::max(frames, index + 1);
        return timeline.GetFrame(index);
    };
    // The list must not be empty, as size() - 1 would wrap round; each caller tests that first.
    auto pick = [&]() -> Object& { return objects[in.ConsumeIntegralInRange<std::size_t>(0, objects.size() - 1)]; };
    int steps = in.ConsumeIntegralInRange(0, 40);
    for (int step = 0; step < steps && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
            if (objects.size() < 8) {
                objects.push_back(FuzzRectangle(in));
            }
            break;
        case 1:
            if (!objects.empty()) {
                Object& object = pick();
                // Asked before AddObject, because adding is what defines the shape and gives it
                // its id.
                bool wasDefined = object.shape->IsDefined();
                frame().AddObject(*object.shape);
                if (!wasDefined) {
                    const auto id = static_cast<std::uint32_t>(object.shape->GetCharacterId());
                    expected.shapes[id] = object.bounds;
                    if (object.bitmapFill) {
                        expected.shapeBitmaps[id] = object.bitmap;
                        // The fill now belongs to this id, and a later one needs a new definition
                        // to be seen.
                        object.bitmapFill = false;
                    }
                }
                // An object that is not placed is only defined, so there is nothing to remove
                // later.
                if (!object.notPlaced) {
                    object.removable = true;
                }
            }
            break;
        case 2:
            if (!objects.empty()) {
                Object& object = pick();
                if (object.removable) {
                    // The frame is picked without regard to where the object was placed, so a
                    // removal can come earlier in the file than its placement. This is why
                    // CheckMovie leaves the order open.
                    object.shape->RemoveFromFrame(frame(), timeline);
                    object.removable = false;
                }
            }
            break;
        case 3:
            frame().AddActions(SwfStopScript());
            break;
        case 4:
            frame().SetBackgroundColor(in.ConsumeIntegral<std::uint32_t>());
            break;
        default:
            if (!objects.empty()) {
                Object& object = pick();
                // Overwrites data that may never have been used: of several fills set before a
                // definition, only the last one counts.
                FuzzBitmapFill(in, *object.shape, object.bitmap);
                object.bitmapFill = true;
            }
            break;
        }
    }
    // With no frame touched both are 0, and an empty movie is saved and read back as well.
    Check(timeline.GetFrameCount() == frames, "frame count before saving");
    Bytes file = WriteOut([&](std::FILE* f) { return timeline.Save(f); });
    // Saving must leave the timeline ready for another movie: without frames, and with ids that
    // begin at 1 again.
    Check(timeline.GetFrameCount() == 0, "timeline emptied");
    Check(timeline.NextCharacterId() == 1, "character ids start over after a movie");
    CheckMovie(file, width, height, rate, frames, expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    try {
        // The first choice the input makes decides which of the two halves it drives.
        if (in.ConsumeBool()) {
            FuzzStream(in);
        } else {
            FuzzTimeline(in);
        }
    } catch (const swfread::SwfReadError& error) {
        // The reader's message tells what could not be parsed; the abort then makes the fuzzer
        // keep the input, as Fault does.
        std::fprintf(stderr, "unreadable movie: %s\n", error.what());
        std::abort();
    }
    return 0;
}
