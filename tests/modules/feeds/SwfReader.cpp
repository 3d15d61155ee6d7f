/*
 * Parses an uncompressed SWF file into plain structs that keep the raw field values and the bit
 * widths they were stored with. ReadMovie reads the header through a BitReader, then cuts the rest
 * of the file into tags whose bodies are copied out. The record readers each take one such tag,
 * check its code and parse its body with a BitReader of their own. All of them share the bit
 * cursor's rules: bit fields run from the high bit down, byte fields must start on a byte
 * boundary, and any violation ends in a SwfReadError thrown by Fail.
 */
#include "SwfReader.h"

#include <zlib.h>

namespace swfread {

namespace {

// Guards throughout rely on this never returning: the code after a failed check assumes the check
// held.
[[noreturn]] void Fail(const std::string& what)
{
    throw SwfReadError(what);
}

Color ReadColor(BitReader& in, bool alpha)
{
    Color c;
    c.r = in.UI8();
    c.g = in.UI8();
    c.b = in.UI8();
    c.a = alpha ? in.UI8() : 255;
    return c;
}

// DefineShape3 styles carry RGBA colours.
FillStyle ReadFillStyle(BitReader& in)
{
    FillStyle style;
    style.type = in.UI8();
    switch (style.type) {
    case 0x00:
        style.color = ReadColor(in, true);
        break;
    case 0x10:
    case 0x12: {
        style.matrix = ReadMatrix(in);
        std::uint32_t count = in.UI8();
        // A count of zero leaves the gradient empty.
        for (std::uint32_t i = 0; i < count; ++i) {
            // The ratio is read in its own statement because the order in which function arguments
            // are evaluated is unspecified; two reads inside the call could swap ratio and colour.
            std::uint32_t ratio = in.UI8();
            style.gradient.emplace_back(ratio, ReadColor(in, true));
        }
        break;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        style.bitmapId = in.UI16();
        style.matrix = ReadMatrix(in);
        break;
    default:
        Fail("unknown fill style type " + std::to_string(style.type));
    }
    return style;
}

// A count byte of 0xFF is an escape for a 16-bit count after it: the bytes FF 2C 01 give 300. The
// flag records which form was used, since a small count can be written either way.
std::uint32_t ReadStyleCount(BitReader& in, bool& extended)
{
    std::uint32_t count = in.UI8();
    extended = count == 0xFF;
    if (extended) {
        count = in.UI16();
    }
    return count;
}

std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& compressed)
{
    std::vector<std::uint8_t> out;
    z_stream z = {};
    if (inflateInit(&z) != Z_OK) {
        Fail("inflateInit");
    }
    // zlib declares next_in without const by default, but inflate only reads from it.
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    std::uint8_t chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof(chunk);
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is what inflate left unused, so only the filled front part of the chunk is
        // appended.
        out.insert(out.end(), chunk, chunk + (sizeof(chunk) - z.avail_out));
        if (rc == Z_BUF_ERROR && z.avail_in == 0) {
            break;
        }
    }
    // The leftover count is saved and the stream released before the checks, because Fail throws
    // and would otherwise skip inflateEnd.
    std::size_t left = z.avail_in;
    inflateEnd(&z);
    // Z_STREAM_END is the only good outcome; truncated and corrupt input both end up here.
    if (rc != Z_STREAM_END) {
        Fail("zlib stream does not end");
    }
    if (left != 0) {
        Fail("bytes after the zlib stream");
    }
    return out;
}

} // namespace

// Reads n bits, highest first, and moves the cursor past them. A width of 0 returns 0 and consumes
// nothing, which the variable-width fields rely on. The bounds are checked before the first bit is
// taken, so a failed read leaves the cursor where it was.
std::uint32_t BitReader::UB(int n)
{
    if (n < 0 || n > 32) {
        Fail("bit field width " + std::to_string(n));
    }
    if (m_bit + static_cast<std::size_t>(n) > m_size * 8) {
        Fail("field runs past the record");
    }
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i, ++m_bit) {
        v = (v << 1) | ((m_data[m_bit / 8] >> (7 - m_bit % 8)) & 1);
    }
    return static_cast<std::uint32_t>(v);
}

std::int32_t BitReader::SB(int n)
{
    std::uint32_t v = UB(n);
    // Sign-extends when the top bit of the field is set: with n = 5, the bits 11101 read as 29,
    // and OR with 0xFFFFFFE0 gives -3. Widths 0 and 32 are left out because nothing needs
    // extending and shifting by -1 or 32 would be undefined.
    if (n > 0 && n < 32 && (v >> (n - 1)) != 0) {
        v |= ~0u << n;
    }
    return static_cast<std::int32_t>(v);
}

void BitReader::Align()
{
    while (m_bit % 8 != 0) {
        if (UB(1) != 0) {
            Fail("padding bit set");
        }
    }
}

// Does not align by itself: a caller that has read bit fields must reach a byte boundary first,
// through Align or by reading whole multiples of eight bits.
std::uint32_t BitReader::UI8()
{
    if (m_bit % 8 != 0) {
        Fail("byte field not on a byte boundary");
    }
    return UB(8);
}

std::uint32_t BitReader::UI16()
{
    // Low byte first, held in a variable so the two reads cannot be evaluated in the other order.
    std::uint32_t lo = UI8();
    return lo | (UI8() << 8);
}

std::uint32_t BitReader::UI32()
{
    std::uint32_t lo = UI16();
    return lo | (UI16() << 16);
}

void BitReader::ExpectEnd(const char* what) const
{
    if (!AtEnd()) {
        // The position is rounded up, so a partly read byte is not counted as left over.
        Fail(std::string(what) + ": " + std::to_string(m_size - (m_bit + 7) / 8) + " bytes left over");
    }
}

Rect ReadRect(BitReader& in)
{
    Rect r;
    // Five bits give widths of 0 to 31, all within what SB accepts.
    r.bits = static_cast<int>(in.UB(5));
    r.xMin = in.SB(r.bits);
    r.xMax = in.SB(r.bits);
    r.yMin = in.SB(r.bits);
    r.yMax = in.SB(r.bits);
    in.Align();
    return r;
}

// The scale and rotate pairs are optional. When one is absent its values stay 0, not an identity
// scale, so users must look at hasScale and hasRotate first. The result ends byte-aligned, which
// lets callers go on with byte fields.
Matrix ReadMatrix(BitReader& in)
{
    Matrix m;
    m.hasScale = in.UB(1) != 0;
    if (m.hasScale) {
        m.scaleBits = static_cast<int>(in.UB(5));
        m.scaleX = in.SB(m.scaleBits);
        m.scaleY = in.SB(m.scaleBits);
    }
    m.hasRotate = in.UB(1) != 0;
    if (m.hasRotate) {
        m.rotateBits = static_cast<int>(in.UB(5));
        m.skew0 = in.SB(m.rotateBits);
        m.skew1 = in.SB(m.rotateBits);
    }
    m.translateBits = static_cast<int>(in.UB(5));
    m.translateX = in.SB(m.translateBits);
    m.translateY = in.SB(m.translateBits);
    in.Align();
    return m;
}

Movie ReadMovie(const std::vector<std::uint8_t>& file)
{
    Movie movie;
    BitReader in(file.data(), file.size());
    Header& h = movie.header;
    for (int i = 0; i < 3; ++i) {
        h.signature.push_back(static_cast<char>(in.UI8()));
    }
    h.version = in.UI8();
    h.fileLength = in.UI32();
    // The header's length field must equal the real size, so truncated or padded files stop here.
    if (h.fileLength != file.size()) {
        Fail("file length " + std::to_string(h.fileLength) + " for a file of " + std::to_string(file.size()));
    }
    h.frameSize = ReadRect(in);
    h.rateFraction = in.UI8();
    h.rate = in.UI8();
    h.frameCount = in.UI16();

    // The header ends with a 16-bit field, so the cursor is on a byte boundary and the position is
    // exact. From here on the records are walked by index into the file.
    std::size_t pos = in.BytePosition();
    while (true) {
        if (pos + 2 > file.size()) {
            Fail("record header past the end of the file");
        }
        Tag tag;
        tag.offset = pos;
        // The upper 10 bits are the tag code, the lower 6 the body length. Bytes 05 08 form
        // 0x0805, which is tag 32 with a 5-byte body.
        std::uint32_t codeAndLength = file[pos] | (file[pos + 1] << 8);
        pos += 2;
        tag.code = static_cast<int>(codeAndLength >> 6);
        std::uint64_t length = codeAndLength & 63;
        // 63 is not a length but a mark that a 32-bit length follows.
        if (length == 63) {
            if (pos + 4 > file.size()) {
                Fail("long record header past the end of the file");
            }
            tag.longHeader = true;
            // The top byte is widened before the shift; as a promoted int, a value of 0x80 or more
            // would shift into the sign bit.
            length = file[pos] | (file[pos + 1] << 8) | (file[pos + 2] << 16) | (std::uint64_t(file[pos + 3]) << 24);
            pos += 4;
        }
        if (pos + length > file.size()) {
            Fail("record of tag " + std::to_string(tag.code) + " runs past the end of the file");
        }
        tag.body.assign(file.begin() + static_cast<std::ptrdiff_t>(pos),
                        file.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += static_cast<std::size_t>(length);
        bool end = tag.code == 0;
        movie.tags.push_back(std::move(tag));
        if (end) {
            break;
        }
    }
    if (pos != file.size()) {
        Fail("bytes after the End tag");
    }
    // back() is valid because the loop stores the End tag before it leaves.
    if (!movie.tags.back().body.empty()) {
        Fail("End tag with a body");
    }
    return movie;
}

// Accepts only straight edges and the style arrays at the start of the shape. The closing End
// record is kept in the list too.
Shape ReadDefineShape3(const Tag& tag)
{
    if (tag.code != 32) {
        Fail("not a DefineShape3 record");
    }
    BitReader in(tag.body.data(), tag.body.size());
    Shape s;
    s.id = in.UI16();
    s.bounds = ReadRect(in);
    std::uint32_t fills = ReadStyleCount(in, s.extendedFillCount);
    for (std::uint32_t i = 0; i < fills; ++i) {
        s.fills.push_back(ReadFillStyle(in));
    }
    std::uint32_t lines = ReadStyleCount(in, s.extendedLineCount);
    for (std::uint32_t i = 0; i < lines; ++i) {
        LineStyle line;
        line.width = in.UI16();
        line.color = ReadColor(in, true);
        s.lines.push_back(line);
    }
    // These widths apply to the style indexes in all later records. They take one whole byte
    // together, after which records are packed bitwise without alignment.
    s.fillBits = static_cast<int>(in.UB(4));
    s.lineBits = static_cast<int>(in.UB(4));
    while (true) {
        ShapeRecord r;
        bool edge = in.UB(1) != 0;
        if (!edge) {
            r.newStyles = in.UB(1) != 0;
            r.lineStyleFlag = in.UB(1) != 0;
            r.fillStyle1Flag = in.UB(1) != 0;
            r.fillStyle0Flag = in.UB(1) != 0;
            r.moveTo = in.UB(1) != 0;
            // A non-edge record with all five flags clear, six zero bits in all, ends the shape.
            if (!r.newStyles && !r.lineStyleFlag && !r.fillStyle1Flag && !r.fillStyle0Flag && !r.moveTo) {
                r.kind = ShapeRecord::End;
                s.records.push_back(r);
                break;
            }
            // New style arrays are not parsed, so going on would misread what follows.
            if (r.newStyles) {
                Fail("style change with new styles");
            }
            r.kind = ShapeRecord::StyleChange;
            if (r.moveTo) {
                r.moveBits = static_cast<int>(in.UB(5));
                r.moveX = in.SB(r.moveBits);
                r.moveY = in.SB(r.moveBits);
            }
            // The values come in the order move, fill 0, fill 1, line, which is not the order of
            // their flags.
            if (r.fillStyle0Flag) {
                r.fillStyle0 = in.UB(s.fillBits);
            }
            if (r.fillStyle1Flag) {
                r.fillStyle1 = in.UB(s.fillBits);
            }
            if (r.lineStyleFlag) {
                r.lineStyle = in.UB(s.lineBits);
            }
        } else {
            if (in.UB(1) == 0) {
                Fail("curved edge");
            }
            r.kind = ShapeRecord::StraightEdge;
            // The width is stored less two, so 4 bits cover 2 to 17.
            r.numBits = static_cast<int>(in.UB(4)) + 2;
            r.general = in.UB(1) != 0;
            if (r.general) {
                r.dx = in.SB(r.numBits);
                r.dy = in.SB(r.numBits);
            } else {
                // An axis-aligned edge stores one delta; the other keeps its default of 0.
                r.vertical = in.UB(1) != 0;
                (r.vertical ? r.dy : r.dx) = in.SB(r.numBits);
            }
        }
        s.records.push_back(r);
    }
    in.Align();
    in.ExpectEnd("DefineShape3");
    return s;
}

Bitmap ReadDefineBitsLossless(const Tag& tag)
{
    if (tag.code != 20 && tag.code != 36) {
        Fail("not a DefineBitsLossless record");
    }
    BitReader in(tag.body.data(), tag.body.size());
    Bitmap b;
    b.id = in.UI16();
    b.format = in.UI8();
    b.width = in.UI16();
    b.height = in.UI16();
    if (b.format == 3) {
        b.colorTableSizeMinusOne = static_cast<int>(in.UI8());
    }
    // Everything after the fixed fields is the compressed stream, so there is no ExpectEnd here;
    // Inflate rejects trailing bytes instead.
    b.zlibData.assign(tag.body.begin() + static_cast<std::ptrdiff_t>(in.BytePosition()), tag.body.end());
    b.data = Inflate(b.zlibData);
    return b;
}

Place ReadPlaceObject2(const Tag& tag)
{
    if (tag.code != 26) {
        Fail("not a PlaceObject2 record");
    }
    BitReader in(tag.body.data(), tag.body.size());
    Place p;
    // Eight flags fill exactly one byte, so the byte fields after them are aligned. A flag byte of
    // 0x06 means a matrix and a character id are present.
    p.hasClipActions = in.UB(1) != 0;
    p.hasClipDepth = in.UB(1) != 0;
    p.hasName = in.UB(1) != 0;
    p.hasRatio = in.UB(1) != 0;
    p.hasColorTransform = in.UB(1) != 0;
    p.hasMatrix = in.UB(1) != 0;
    p.hasCharacter = in.UB(1) != 0;
    p.move = in.UB(1) != 0;
    // Neither of these parts is parsed, and a colour transform would shift the fields after it.
    if (p.hasClipActions || p.hasColorTransform) {
        Fail("clip actions or colour transform");
    }
    p.depth = in.UI16();
    if (p.hasCharacter) {
        p.characterId = in.UI16();
    }
    if (p.hasMatrix) {
        p.matrix = ReadMatrix(in);
    }
    if (p.hasRatio) {
        p.ratio = in.UI16();
    }
    if (p.hasName) {
        // The name ends at a zero byte, which is not stored; without one, UI8 fails at the end of
        // the record.
        for (std::uint32_t c = in.UI8(); c != 0; c = in.UI8()) {
            p.name.push_back(static_cast<char>(c));
        }
    }
    if (p.hasClipDepth) {
        p.clipDepth = in.UI16();
    }
    in.ExpectEnd("PlaceObject2");
    return p;
}

std::vector<std::uint8_t> ReadDoAction(const Tag& tag)
{
    if (tag.code != 12) {
        Fail("not a DoAction record");
    }
    std::vector<std::uint8_t> actions;
    BitReader in(tag.body.data(), tag.body.size());
    for (std::uint32_t code = in.UI8(); code != 0; code = in.UI8()) {
        // Codes from 0x80 up carry a length and data, which would be mistaken for further codes
        // here.
        if (code >= 0x80) {
            Fail("action with a payload");
        }
        actions.push_back(static_cast<std::uint8_t>(code));
    }
    in.ExpectEnd("DoAction");
    return actions;
}

} // namespace swfread
