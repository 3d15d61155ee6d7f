#pragma once
// Fill and line styles, shape records and the styled shape of a shape definition.
#include "SwfGeometry.h"

#include <cstdint>
#include <memory>
#include <vector>

class SwfStream;

class SwfFillStyle {
public:
    virtual ~SwfFillStyle() = default;
    virtual void Write(SwfStream& stream) const = 0;
};

class SwfSolidFill : public SwfFillStyle {
public:
    explicit SwfSolidFill(const SwfColor& color) : m_color(color) {}
    void Write(SwfStream& stream) const override;

private:
    SwfColor m_color;
};

// A ratio and a colour; this system never adds one, so the layout is the format's own.
struct SwfGradientRecord {
    std::uint8_t ratio = 0;
    SwfColor color;
};

class SwfGradientFill : public SwfFillStyle {
public:
    SwfGradientFill(bool linear, std::unique_ptr<SwfMatrix> matrix, std::vector<SwfGradientRecord> records);
    void Write(SwfStream& stream) const override;

private:
    bool m_linear;
    std::unique_ptr<SwfMatrix> m_matrix;
    std::vector<SwfGradientRecord> m_records;
};

class SwfBitmapFill : public SwfFillStyle {
public:
    SwfBitmapFill(bool repeat, std::uint16_t bitmapId, std::unique_ptr<SwfMatrix> matrix);
    void Write(SwfStream& stream) const override;

private:
    bool m_repeat;
    std::uint16_t m_bitmapId;
    std::unique_ptr<SwfMatrix> m_matrix;
};

class SwfLineStyle {
public:
    SwfLineStyle(std::uint16_t width, const SwfColor& color) : m_width(width), m_color(color) {}
    virtual ~SwfLineStyle() = default;
    virtual void Write(SwfStream& stream) const;

private:
    std::uint16_t m_width;
    SwfColor m_color;
};

class SwfShapeRecord {
public:
    virtual ~SwfShapeRecord() = default;
    virtual void Write(SwfStream& stream) const = 0;
    virtual void SetFillBits(int /*bits*/) {}
    virtual void SetLineBits(int /*bits*/) {}
};

class SwfStyleChangeRecord : public SwfShapeRecord {
public:
    SwfStyleChangeRecord() = default;
    void Write(SwfStream& stream) const override;
    void SetFillBits(int bits) override { m_fillBits = bits; }
    void SetLineBits(int bits) override { m_lineBits = bits; }

    void SetMoveTo(std::int32_t x, std::int32_t y);
    void SetFillStyle0(std::uint32_t index);
    void SetFillStyle1(std::uint32_t index);
    void SetLineStyle(std::uint32_t index);

private:
    bool m_moveTo = false;
    bool m_hasFillStyle0 = false;
    bool m_hasFillStyle1 = false;
    bool m_hasLineStyle = false;
    std::int32_t m_moveX = 0;
    std::int32_t m_moveY = 0;
    int m_moveBits = 0;
    std::uint32_t m_fillStyle0 = 0;
    std::uint32_t m_fillStyle1 = 0;
    std::uint32_t m_lineStyle = 0;
    int m_fillBits = 0;
    int m_lineBits = 0;
};

// dx 0 makes a vertical edge, dy 0 a horizontal one, both non-zero a general one.
class SwfStraightEdgeRecord : public SwfShapeRecord {
public:
    SwfStraightEdgeRecord(std::int32_t dx, std::int32_t dy);
    void Write(SwfStream& stream) const override;

private:
    std::int32_t m_dx;
    std::int32_t m_dy;
    int m_numBits;
};

class SwfEndShapeRecord : public SwfShapeRecord {
public:
    void Write(SwfStream& stream) const override;
};

class SwfShapeWithStyle {
public:
    // Each returns the number of styles after the addition, the new style's 1-based index.
    std::uint32_t AddFillStyle(std::unique_ptr<SwfFillStyle> style);
    std::uint32_t AddLineStyle(std::unique_ptr<SwfLineStyle> style);
    // Fixes the index widths from the style counts.
    void FinishStyles();
    void AddRecord(std::unique_ptr<SwfShapeRecord> record);

    int GetFillBits() const { return m_numFillBits; }
    int GetLineBits() const { return m_numLineBits; }
    void Write(SwfStream& stream) const;

private:
    std::vector<std::unique_ptr<SwfFillStyle>> m_fillStyles;
    std::vector<std::unique_ptr<SwfLineStyle>> m_lineStyles;
    int m_numFillBits = 0;
    int m_numLineBits = 0;
    std::vector<std::unique_ptr<SwfShapeRecord>> m_records;
};
