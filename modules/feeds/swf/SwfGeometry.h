#pragma once
// The movie format's small records: colours, rectangles and transform matrices.
#include <cstdint>

class SwfStream;

// extra when value is 0, else extra plus the number of significant bits of value.
int CountBits(std::uint32_t value, int extra);
// |value|, also for the most negative value.
std::uint32_t Magnitude(std::int32_t value);

class SwfColor {
public:
    static SwfColor Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    static SwfColor Rgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

    void Write(SwfStream& stream) const;
    void ClearAlphaFlag() { m_hasAlpha = false; }

    std::uint8_t m_red = 0;
    std::uint8_t m_green = 0;
    std::uint8_t m_blue = 0;
    std::uint8_t m_alpha = 255;
    bool m_hasAlpha = false;
};

class SwfRect {
public:
    SwfRect() = default;
    SwfRect(std::int32_t xMin, std::int32_t xMax, std::int32_t yMin, std::int32_t yMax)
        : m_xMin(xMin), m_xMax(xMax), m_yMin(yMin), m_yMax(yMax)
    {
    }

    void Write(SwfStream& stream) const;

    std::int32_t m_xMin = 0;
    std::int32_t m_xMax = 0;
    std::int32_t m_yMin = 0;
    std::int32_t m_yMax = 0;
};

// Scales and rotate-skew factors are 16.16 fixed point.
class SwfMatrix {
public:
    SwfMatrix(bool hasScale, std::int32_t scaleX, std::int32_t scaleY, bool hasRotate, std::int32_t rotateSkew0,
              std::int32_t rotateSkew1, std::int32_t translateX, std::int32_t translateY);
    // The "no matrix" placeholder, written as one zero byte.
    static SwfMatrix Null();

    void Write(SwfStream& stream) const;

    bool m_hasScale = false;
    int m_scaleBits = 0;
    std::int32_t m_scaleX = 0;
    std::int32_t m_scaleY = 0;
    bool m_hasRotate = false;
    int m_rotateBits = 0;
    std::int32_t m_rotateSkew0 = 0;
    std::int32_t m_rotateSkew1 = 0;
    int m_translateBits = 0;
    std::int32_t m_translateX = 0;
    std::int32_t m_translateY = 0;
    bool m_isNull = false;
};
