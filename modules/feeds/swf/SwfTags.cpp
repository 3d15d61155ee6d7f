/*
 * Serialises the tag records and actions of a movie. A tag with content writes its fields into a
 * local SwfStream and passes it to WriteRecord, which puts the header with the measured length in
 * front and appends the body to the target stream. Bitmaps are compressed in the constructor and
 * go in as inserts that point into the tag, so the tag must outlive the writing of the stream.
 * Scripts only add actions, which are written together with their DoAction tag.
 */
#include "SwfTags.h"

#include "SwfStream.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <new>

namespace {

// The body is built first so that the header can carry its length, inserts included.
void WriteRecord(SwfStream& stream, int code, SwfStream& body)
{
    // GetSize and Append both leave out a partly written byte, so the body has to end on a byte
    // boundary.
    stream.WriteTagHeader(code, body.GetSize(), &body);
}

std::size_t CheckedSize(std::uint64_t size)
{
    // With half the range of size_t as the limit, two checked sizes can be added without wrapping
    // before their sum is checked in turn.
    if (size > std::numeric_limits<std::size_t>::max() / 2) {
        throw std::bad_alloc();
    }
    return static_cast<std::size_t>(size);
}

} // namespace

SwfDefineBitsLossless::SwfDefineBitsLossless(int format, std::uint16_t width, std::uint16_t height,
                                             std::uint32_t colorTableSize, const std::uint8_t* colorTable,
                                             const std::uint8_t* pixels, bool alpha)
    : m_format(format), m_width(width), m_height(height), m_colorTableSize(colorTableSize), m_alpha(alpha)
{
    std::size_t tableBytes = CheckedSize(std::uint64_t(alpha ? 4 : 3) * colorTableSize);
    // The format is the base-2 logarithm of the bits per pixel: 3 gives 8, 4 gives 16 and 5 gives
    // 32. The mask keeps the shift count below 32, so the product with two 16-bit sides fits in 64
    // bits.
    std::uint64_t bitsPerPixel = std::uint64_t(1) << (format & 31);
    std::size_t pixelBytes = CheckedSize((bitsPerPixel * width * height + 7) / 8);
    std::size_t n = CheckedSize(std::uint64_t(tableBytes) + pixelBytes);

    // Without a colour table the pixels are compressed where they are; the output is the same.
    std::vector<std::uint8_t> joined;
    const std::uint8_t* source = pixels;
    if (tableBytes > 0) {
        joined.resize(n);
        std::memcpy(joined.data(), colorTable, tableBytes);
        // An empty bitmap may come with null pixels, and memcpy must not be given null even for
        // zero bytes.
        if (pixelBytes > 0) {
            std::memcpy(joined.data() + tableBytes, pixels, pixelBytes);
        }
        source = joined.data();
    }
    static const std::uint8_t kNothing = 0;
    if (!source) {
        source = &kNothing;
    }

    // Leaves room for data that does not shrink: 1000 bytes in give 10 + 1000 + 12 = 1022.
    uLongf length = static_cast<uLongf>(CheckedSize(std::uint64_t(n) / 100 + n + 12));
    m_compressed.resize(length);
    ::compress2(m_compressed.data(), &length, source, static_cast<uLong>(n), 9);
    m_compressed.resize(length);
}

void SwfDefineBitsLossless::Write(SwfStream& stream) const
{
    SwfStream body;
    body.WriteUI16(m_id);
    body.WriteUI8(static_cast<std::uint32_t>(m_format));
    body.WriteUI16(m_width);
    body.WriteUI16(m_height);
    // Only formats below the 16-bit one carry a table size, stored as one less so that 256 entries
    // fit a byte as 255.
    if (m_format < swf::kBitmap16) {
        body.WriteUI8(m_colorTableSize - 1);
    }
    body.AddInsert(m_compressed.data(), m_compressed.size());
    WriteRecord(stream, m_alpha ? swf::kTagDefineBitsLossless2 : swf::kTagDefineBitsLossless, body);
}

SwfDefineShape::SwfDefineShape(std::uint16_t id, const SwfRect& bounds) : m_id(id), m_bounds(bounds) {}

void SwfDefineShape::Write(SwfStream& stream) const
{
    SwfStream body;
    body.WriteUI16(m_id);
    m_bounds.Write(body);
    m_shape.Write(body);
    WriteRecord(stream, swf::kTagDefineShape3, body);
}

SwfPlaceObject2::SwfPlaceObject2(std::uint16_t depth, std::uint16_t characterId, std::unique_ptr<SwfMatrix> matrix)
    : m_depth(depth), m_characterId(characterId), m_matrix(std::move(matrix))
{
}

void SwfPlaceObject2::SetRatio(std::uint16_t ratio)
{
    m_hasRatio = true;
    m_ratio = ratio;
}

void SwfPlaceObject2::SetName(const std::string& name)
{
    m_hasName = true;
    m_name = name;
}

void SwfPlaceObject2::SetClipDepth(std::uint16_t clipDepth)
{
    m_hasClipDepth = true;
    m_clipDepth = clipDepth;
}

void SwfPlaceObject2::Write(SwfStream& stream) const
{
    SwfStream body;
    // The eight flags fill one byte from bit 7 down and tell a reader which optional fields
    // follow, so the fields below must keep their order. Character and matrix alone give 0x06, and
    // 0x07 with move set.
    body.WriteBits(0, 1); // HasClipActions
    body.WriteBits(m_hasClipDepth ? 1 : 0, 1);
    body.WriteBits(m_hasName ? 1 : 0, 1);
    body.WriteBits(m_hasRatio ? 1 : 0, 1);
    body.WriteBits(0, 1); // HasColorTransform: no colour transforms are made here
    body.WriteBits(m_matrix ? 1 : 0, 1);
    body.WriteBits(m_hasCharacter ? 1 : 0, 1);
    body.WriteBits(m_move ? 1 : 0, 1);
    body.WriteUI16(m_depth);
    if (m_hasCharacter) {
        body.WriteUI16(m_characterId);
    }
    if (m_matrix) {
        m_matrix->Write(body);
    }
    if (m_hasRatio) {
        body.WriteUI16(m_ratio);
    }
    if (m_hasName) {
        for (char c : m_name) {
            body.WriteUI8(static_cast<std::uint8_t>(c));
        }
        body.WriteUI8(0);
    }
    if (m_hasClipDepth) {
        body.WriteUI16(m_clipDepth);
    }
    WriteRecord(stream, swf::kTagPlaceObject2, body);
}

void SwfRemoveObject::Write(SwfStream& stream) const
{
    SwfStream body;
    body.WriteUI16(m_characterId);
    body.WriteUI16(m_depth);
    WriteRecord(stream, swf::kTagRemoveObject, body);
}

SwfSetBackgroundColor::SwfSetBackgroundColor(const SwfColor& color) : m_color(color)
{
    // The SetBackgroundColor record holds RGB without alpha.
    m_color.ClearAlphaFlag();
}

void SwfSetBackgroundColor::Write(SwfStream& stream) const
{
    SwfStream body;
    m_color.Write(body);
    WriteRecord(stream, swf::kTagSetBackgroundColor, body);
}

void SwfShowFrame::Write(SwfStream& stream) const
{
    stream.WriteTagHeader(swf::kTagShowFrame, 0, nullptr);
}

void SwfActionStop::Write(SwfStream& stream) const
{
    // Action codes below 0x80 have no length field, so this byte is the whole action.
    stream.WriteUI8(0x07);
}

void SwfDoAction::Write(SwfStream& stream) const
{
    SwfStream body;
    for (const auto& action : m_actions) {
        action->Write(body);
    }
    body.WriteUI8(0); // ActionEndFlag
    WriteRecord(stream, swf::kTagDoAction, body);
}

void SwfStopScript::AddToList(std::vector<std::unique_ptr<SwfAction>>& actions) const
{
    actions.push_back(std::make_unique<SwfActionStop>());
}

void SwfStopScript::AddToAction(SwfDoAction& tag) const
{
    tag.AddAction(std::make_unique<SwfActionStop>());
}
