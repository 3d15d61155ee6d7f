#pragma once
// Objects that a frame defines and places: shapes, and the one shape this system draws, a rectangle.
#include "SwfGeometry.h"
#include "SwfShape.h"

#include <cstdint>
#include <memory>
#include <vector>

class SwfDefineBitsLossless;
class SwfDefineShape;
class SwfFrame;
class SwfTimeline;

class SwfDisplayObject {
public:
    virtual ~SwfDisplayObject();
    // Defines the object in the frame when it is not yet defined, then places it unless told not to.
    virtual void AddToFrame(SwfFrame& frame, SwfTimeline& timeline) = 0;
    // Removes the last placement of this object; the object must have been placed.
    virtual void RemoveFromFrame(SwfFrame& frame, SwfTimeline& timeline);
    virtual bool HasTransform() const { return false; }
    virtual std::unique_ptr<SwfMatrix> BuildMatrix() const { return nullptr; }

    void PlaceInFrame(SwfFrame& frame, SwfTimeline& timeline);

    void SetLayer(std::uint16_t layer) { m_layer = layer; }
    // Defined but never placed.
    void SetNotPlaced(bool notPlaced) { m_notPlaced = notPlaced; }
    // -1 until the object has been defined; the id comes from the timeline it is defined in.
    int GetCharacterId() const { return m_characterId; }
    bool IsDefined() const { return m_defined; }

protected:
    std::uint16_t m_layer = 1;
    bool m_defined = false;
    bool m_notPlaced = false;
    int m_characterId = -1;
};

namespace swf {
constexpr int kFillSolid = 1;
constexpr int kFillLinearGradient = 2;
constexpr int kFillRadialGradient = 3;
constexpr int kFillBitmap = 4;
} // namespace swf

// Geometry in the movie's units; scales 16.16 fixed point (0x10000 = 1.0), rotation degrees in 16.16.
// Nothing is checked: x1 <= x2 and y1 <= y2, and a bitmap fill must not stretch a pixel over 16383 units
// (its scale is a matrix field of at most 31 bits).
class SwfShapeObject : public SwfDisplayObject {
public:
    // Inclusive corners.
    SwfShapeObject(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    ~SwfShapeObject() override;

    bool HasTransform() const override;
    // Rotation and scale act about the centre of the rectangle.
    std::unique_ptr<SwfMatrix> BuildMatrix() const override;

    // Makes the fill a bitmap, compressed at once; the object is defined anew at its next AddToFrame, where
    // the bitmap takes its character id just before the shape's.
    void SetBitmapFill(int format, std::uint16_t width, std::uint16_t height, std::uint32_t colorTableSize, bool alpha,
                       const std::uint8_t* pixels, const std::uint8_t* colorTable);
    void SetSolidFill(const SwfColor& color);
    void SetGradientFill(bool linear, std::unique_ptr<SwfMatrix> matrix, std::vector<SwfGradientRecord> records);
    // Width 0: no line.
    void SetLine(std::uint16_t width, const SwfColor& color);
    void SetTransform(std::int32_t translateX, std::int32_t translateY, std::int32_t rotation, std::int32_t scaleX,
                      std::int32_t scaleY);

protected:
    void BuildStyles(SwfFrame& frame, SwfDefineShape& shape);

    SwfRect m_rect; // x1, x2, y1, y2
    std::uint16_t m_lineWidth = 20;
    SwfColor m_lineColor = SwfColor::Rgba(0, 0, 0, 255);
    std::uint32_t m_lineStyleIndex = 1;
    std::uint32_t m_fillStyleIndex = 1;
    int m_fillKind = swf::kFillSolid;
    SwfColor m_fillColor = SwfColor::Rgba(255, 255, 255, 255);
    std::unique_ptr<SwfMatrix> m_gradientMatrix;
    std::vector<SwfGradientRecord> m_gradientRecords;
    std::uint16_t m_bitmapWidth = 0;
    std::uint16_t m_bitmapHeight = 0;
    std::unique_ptr<SwfDefineBitsLossless> m_bitmap;
    std::int32_t m_translateX = 0;
    std::int32_t m_translateY = 0;
    std::int32_t m_rotation = 0;
    std::int32_t m_scaleX = 0x10000;
    std::int32_t m_scaleY = 0x10000;
};

class SwfRectangle : public SwfShapeObject {
public:
    // White solid fill, black line 20 units wide.
    SwfRectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    // Filled with a bitmap, no line.
    SwfRectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, int format,
                 std::uint16_t bitmapWidth, std::uint16_t bitmapHeight, std::uint32_t colorTableSize, bool alpha,
                 const std::uint8_t* pixels, const std::uint8_t* colorTable);

    void AddToFrame(SwfFrame& frame, SwfTimeline& timeline) override;
};
