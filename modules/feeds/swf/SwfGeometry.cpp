/*
 * Writes colours, rectangles and matrices as packed fields. Signed values share a field width
 * found from the largest magnitude plus one sign bit, and that width is written in 5 bits before
 * them. SwfRect finds its width while writing, whereas SwfMatrix fixes its widths in the
 * constructor. Rectangles and matrices end on a byte boundary.
 */
#include "SwfGeometry.h"

#include "SwfStream.h"

namespace {

std::uint32_t Largest(std::int32_t a, std::int32_t b)
{
    std::uint32_t ma = Magnitude(a);
    std::uint32_t mb = Magnitude(b);
    return ma > mb ? ma : mb;
}

// The cast keeps the two's complement pattern, so the width must include the sign bit: -5 has
// magnitude 5, needs 3 + 1 bits and goes out as 1011.
void WriteSigned(SwfStream& stream, std::int32_t value, int bits)
{
    stream.WriteBits(static_cast<std::uint32_t>(value), bits);
}

} // namespace

std::uint32_t Magnitude(std::int32_t value)
{
    // Unsigned negation: the most negative value has no positive counterpart in 32 signed bits.
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    return value < 0 ? 0u - bits : bits;
}

// Shifts the value down to 0, one step per bit: 5 becomes 2, 1, 0, so with extra 1 the result is
// 4.
int CountBits(std::uint32_t value, int extra)
{
    int bits = extra;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

SwfColor SwfColor::Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    SwfColor color;
    color.m_red = red;
    color.m_green = green;
    color.m_blue = blue;
    color.m_alpha = 255;
    color.m_hasAlpha = false;
    return color;
}

// The flag, not the alpha value, makes Write add the fourth byte.
SwfColor SwfColor::Rgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    SwfColor color = Rgb(red, green, blue);
    color.m_alpha = alpha;
    color.m_hasAlpha = true;
    return color;
}

void SwfColor::Write(SwfStream& stream) const
{
    stream.WriteUI8(m_red);
    stream.WriteUI8(m_green);
    stream.WriteUI8(m_blue);
    if (m_hasAlpha) {
        stream.WriteUI8(m_alpha);
    }
}

void SwfRect::Write(SwfStream& stream) const
{
    // One width serves all four fields: a largest magnitude of 200 needs 8 + 1 = 9 bits. The width
    // itself must fit in 5 bits, so magnitudes must stay below 2^30.
    std::uint32_t largest = Largest(Largest(m_xMin, m_xMax), Largest(m_yMin, m_yMax));
    int bits = CountBits(largest, 1);
    stream.WriteBits(static_cast<std::uint32_t>(bits), 5);
    WriteSigned(stream, m_xMin, bits);
    WriteSigned(stream, m_xMax, bits);
    WriteSigned(stream, m_yMin, bits);
    WriteSigned(stream, m_yMax, bits);
    stream.Align();
}

// The widths are computed only here, so changing a public value afterwards can leave its width too
// small. A scale of 0x10000 takes 17 + 1 = 18 bits.
SwfMatrix::SwfMatrix(bool hasScale, std::int32_t scaleX, std::int32_t scaleY, bool hasRotate, std::int32_t rotateSkew0,
                     std::int32_t rotateSkew1, std::int32_t translateX, std::int32_t translateY)
    : m_hasScale(hasScale), m_scaleBits(CountBits(Largest(scaleX, scaleY), 1)), m_scaleX(scaleX), m_scaleY(scaleY),
      m_hasRotate(hasRotate), m_rotateBits(CountBits(Largest(rotateSkew0, rotateSkew1), 1)), m_rotateSkew0(rotateSkew0),
      m_rotateSkew1(rotateSkew1), m_translateBits(CountBits(Largest(translateX, translateY), 1)),
      m_translateX(translateX), m_translateY(translateY), m_isNull(false)
{
}

SwfMatrix SwfMatrix::Null()
{
    // Even with everything 0 the constructor gives the translation a width of 1, which would make
    // 9 bits and so two bytes; the flag selects the one-byte form.
    SwfMatrix matrix(false, 0, 0, false, 0, 0, 0, 0);
    matrix.m_isNull = true;
    return matrix;
}

void SwfMatrix::Write(SwfStream& stream) const
{
    if (m_isNull) {
        stream.WriteUI8(0);
        return;
    }
    // An absent scale or rotation costs just its flag bit, while the translation is always
    // written.
    stream.WriteBits(m_hasScale ? 1 : 0, 1);
    if (m_hasScale) {
        stream.WriteBits(static_cast<std::uint32_t>(m_scaleBits), 5);
        WriteSigned(stream, m_scaleX, m_scaleBits);
        WriteSigned(stream, m_scaleY, m_scaleBits);
    }
    stream.WriteBits(m_hasRotate ? 1 : 0, 1);
    if (m_hasRotate) {
        stream.WriteBits(static_cast<std::uint32_t>(m_rotateBits), 5);
        WriteSigned(stream, m_rotateSkew0, m_rotateBits);
        WriteSigned(stream, m_rotateSkew1, m_rotateBits);
    }
    stream.WriteBits(static_cast<std::uint32_t>(m_translateBits), 5);
    WriteSigned(stream, m_translateX, m_translateBits);
    WriteSigned(stream, m_translateY, m_translateBits);
    stream.Align();
}
