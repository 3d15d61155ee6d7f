/*
 * Serialises a shape: its fill styles, its line styles, the widths of the style indexes and then
 * the records that draw the outline. The order of calls matters: add all styles, call
 * FinishStyles, give each record the resulting widths, then add it. The records are bit-packed and
 * not aligned one by one; the end record and the shape itself pad to a whole byte. The shape owns
 * its styles and records.
 */
#include "SwfShape.h"

#include "SwfStream.h"

namespace {

// A count below 255 in one byte, else 0xFF and the count in 16 bits.
void WriteStyleCount(SwfStream& stream, std::size_t count)
{
    // 255 itself needs the long form, because a single byte of 0xFF announces the 16-bit count.
    if (count >= 255) {
        stream.WriteUI8(0xFF);
        stream.WriteUI16(static_cast<std::uint32_t>(count));
    } else {
        stream.WriteUI8(static_cast<std::uint32_t>(count));
    }
}

} // namespace

void SwfSolidFill::Write(SwfStream& stream) const
{
    stream.WriteUI8(0x00);
    m_color.Write(stream);
}

SwfGradientFill::SwfGradientFill(bool linear, std::unique_ptr<SwfMatrix> matrix, std::vector<SwfGradientRecord> records)
    : m_linear(linear), m_matrix(std::move(matrix)), m_records(std::move(records))
{
}

void SwfGradientFill::Write(SwfStream& stream) const
{
    // The type byte is 0x10 for linear and 0x12 for radial.
    stream.WriteUI8(m_linear ? 0x10 : 0x12);
    if (m_matrix) {
        m_matrix->Write(stream);
    } else {
        SwfMatrix::Null().Write(stream);
    }
    // The count has one byte, so at most 255 records can be described. Each colour decides by its
    // own flag whether an alpha byte follows.
    stream.WriteUI8(static_cast<std::uint32_t>(m_records.size()));
    for (const SwfGradientRecord& record : m_records) {
        stream.WriteUI8(record.ratio);
        record.color.Write(stream);
    }
}

SwfBitmapFill::SwfBitmapFill(bool repeat, std::uint16_t bitmapId, std::unique_ptr<SwfMatrix> matrix)
    : m_repeat(repeat), m_bitmapId(bitmapId), m_matrix(std::move(matrix))
{
}

void SwfBitmapFill::Write(SwfStream& stream) const
{
    // 0x40 tiles the bitmap, 0x41 clips it at its edges.
    stream.WriteUI8(m_repeat ? 0x40 : 0x41);
    stream.WriteUI16(m_bitmapId);
    if (m_matrix) {
        m_matrix->Write(stream);
    } else {
        SwfMatrix::Null().Write(stream);
    }
}

void SwfLineStyle::Write(SwfStream& stream) const
{
    stream.WriteUI16(m_width);
    m_color.Write(stream);
}

void SwfStyleChangeRecord::SetMoveTo(std::int32_t x, std::int32_t y)
{
    m_moveTo = true;
    m_moveX = x;
    m_moveY = y;
    std::uint32_t mx = Magnitude(x);
    std::uint32_t my = Magnitude(y);
    // Both coordinates share one width with a sign bit: for (0, 300) it is 9 + 1 = 10.
    m_moveBits = CountBits(mx > my ? mx : my, 1);
}

void SwfStyleChangeRecord::SetFillStyle0(std::uint32_t index)
{
    m_hasFillStyle0 = true;
    m_fillStyle0 = index;
}

void SwfStyleChangeRecord::SetFillStyle1(std::uint32_t index)
{
    m_hasFillStyle1 = true;
    m_fillStyle1 = index;
}

void SwfStyleChangeRecord::SetLineStyle(std::uint32_t index)
{
    m_hasLineStyle = true;
    m_lineStyle = index;
}

// The fill and line widths must have been set before this, as they start at 0. At least one of the
// styles or the move must be set too, since six zero bits are the end record.
void SwfStyleChangeRecord::Write(SwfStream& stream) const
{
    stream.WriteBits(0, 1); // TypeFlag: not an edge
    stream.WriteBits(0, 1); // StateNewStyles: never made here
    stream.WriteBits(m_hasLineStyle ? 1 : 0, 1);
    stream.WriteBits(m_hasFillStyle1 ? 1 : 0, 1);
    stream.WriteBits(m_hasFillStyle0 ? 1 : 0, 1);
    stream.WriteBits(m_moveTo ? 1 : 0, 1);
    if (m_moveTo) {
        stream.WriteBits(static_cast<std::uint32_t>(m_moveBits), 5);
        stream.WriteBits(static_cast<std::uint32_t>(m_moveX), m_moveBits);
        stream.WriteBits(static_cast<std::uint32_t>(m_moveY), m_moveBits);
    }
    // The values follow in a different order from their flags: fill style 0, fill style 1, then
    // line, whereas the flags run line, fill 1, fill 0.
    if (m_hasFillStyle0) {
        stream.WriteBits(m_fillStyle0, m_fillBits);
    }
    if (m_hasFillStyle1) {
        stream.WriteBits(m_fillStyle1, m_fillBits);
    }
    if (m_hasLineStyle) {
        stream.WriteBits(m_lineStyle, m_lineBits);
    }
}

// The larger delta sets the width, sign bit included: (100, 0) needs 7 + 1 = 8 bits. At least one
// delta must be non-zero, and both magnitudes must be below 65536, or the width leaves the range
// of 2 to 17 that Write can express.
SwfStraightEdgeRecord::SwfStraightEdgeRecord(std::int32_t dx, std::int32_t dy) : m_dx(dx), m_dy(dy)
{
    std::uint32_t mx = Magnitude(dx);
    std::uint32_t my = Magnitude(dy);
    m_numBits = CountBits(mx > my ? mx : my, 1);
}

void SwfStraightEdgeRecord::Write(SwfStream& stream) const
{
    stream.WriteBits(1, 1); // TypeFlag: edge
    stream.WriteBits(1, 1); // StraightFlag
    // The width is stored less 2, so 8 is written as 6 and the limit of 17 as 15.
    stream.WriteBits(static_cast<std::uint32_t>(m_numBits - 2), 4);
    bool general = m_dx != 0 && m_dy != 0;
    stream.WriteBits(general ? 1 : 0, 1);
    if (general) {
        stream.WriteBits(static_cast<std::uint32_t>(m_dx), m_numBits);
        stream.WriteBits(static_cast<std::uint32_t>(m_dy), m_numBits);
        return;
    }
    // Only one delta is written for a straight horizontal or vertical edge; this bit tells the
    // reader which, and the other is taken as 0.
    bool vertical = m_dx == 0;
    stream.WriteBits(vertical ? 1 : 0, 1);
    stream.WriteBits(static_cast<std::uint32_t>(vertical ? m_dy : m_dx), m_numBits);
}

void SwfEndShapeRecord::Write(SwfStream& stream) const
{
    // Zeros for the edge flag and all five state flags mark the end of the records.
    stream.WriteBits(0, 6);
    stream.Align();
}

std::uint32_t SwfShapeWithStyle::AddFillStyle(std::unique_ptr<SwfFillStyle> style)
{
    m_fillStyles.push_back(std::move(style));
    return static_cast<std::uint32_t>(m_fillStyles.size());
}

std::uint32_t SwfShapeWithStyle::AddLineStyle(std::unique_ptr<SwfLineStyle> style)
{
    m_lineStyles.push_back(std::move(style));
    return static_cast<std::uint32_t>(m_lineStyles.size());
}

void SwfShapeWithStyle::FinishStyles()
{
    // Indexes run from 1 to the count, so the bits of the count hold any of them: two fills need 2
    // bits, one needs 1 and none needs 0. The widths are written in 4 bits, so they must not
    // exceed 15.
    m_numFillBits = CountBits(static_cast<std::uint32_t>(m_fillStyles.size()), 0);
    m_numLineBits = CountBits(static_cast<std::uint32_t>(m_lineStyles.size()), 0);
}

// The widths are not filled in here; the caller sets them on the record. The last record must be
// an SwfEndShapeRecord, because Write adds no end of its own.
void SwfShapeWithStyle::AddRecord(std::unique_ptr<SwfShapeRecord> record)
{
    m_records.push_back(std::move(record));
}

void SwfShapeWithStyle::Write(SwfStream& stream) const
{
    WriteStyleCount(stream, m_fillStyles.size());
    for (const auto& style : m_fillStyles) {
        style->Write(stream);
    }
    WriteStyleCount(stream, m_lineStyles.size());
    for (const auto& style : m_lineStyles) {
        style->Write(stream);
    }
    // The reader needs these widths before the first record, whose index fields have no width of
    // their own.
    stream.WriteBits(static_cast<std::uint32_t>(m_numFillBits), 4);
    stream.WriteBits(static_cast<std::uint32_t>(m_numLineBits), 4);
    for (const auto& record : m_records) {
        record->Write(stream);
    }
    stream.Align();
}
