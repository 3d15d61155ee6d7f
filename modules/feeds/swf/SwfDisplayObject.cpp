/*
 * Turns a rectangle with a fill, line and transform into the tags that define and place it.
 * Setters only store state; AddToFrame does the work: while the object is undefined it draws
 * character ids from the timeline, lets BuildStyles fill the shape's style lists, adds the outline
 * records and hands the shape to the frame. It then places the object unless told not to. The
 * transform goes into the placement, not the shape, so one definition can be placed many times.
 * Bitmap and gradient data are moved out when the shape is built.
 */
#include "SwfDisplayObject.h"

#include "SwfTags.h"
#include "SwfTimeline.h"

#include <cmath>

SwfDisplayObject::~SwfDisplayObject() = default;

// The tag is built from the current id and layer, so the layer must still be the one used for the
// placement that is to go.
void SwfDisplayObject::RemoveFromFrame(SwfFrame& frame, SwfTimeline& timeline)
{
    auto* remove = frame.AddTag(std::make_unique<SwfRemoveObject>(static_cast<std::uint16_t>(m_characterId), m_layer));
    timeline.SetRemoveTag(m_characterId, remove);
}

void SwfDisplayObject::PlaceInFrame(SwfFrame& frame, SwfTimeline& timeline)
{
    // An object without a transform passes a null matrix instead of an identity one. Both calls
    // are virtual, so a subclass decides what counts as a transform.
    std::unique_ptr<SwfMatrix> matrix = HasTransform() ? BuildMatrix() : nullptr;
    // The frame takes ownership of the tag; the pointer kept here is only passed on to the
    // timeline.
    auto* place = frame.AddTag(
        std::make_unique<SwfPlaceObject2>(m_layer, static_cast<std::uint16_t>(m_characterId), std::move(matrix)));
    timeline.AddPlacement(m_characterId, place, m_layer);
}

// The corners come in as x1, y1, x2, y2, but SwfRect takes both x values first.
SwfShapeObject::SwfShapeObject(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
    : m_rect(x1, x2, y1, y2)
{
}

SwfShapeObject::~SwfShapeObject() = default;

bool SwfShapeObject::HasTransform() const
{
    return m_translateX != 0 || m_translateY != 0 || m_rotation != 0 || m_scaleX != 0x10000 || m_scaleY != 0x10000;
}

// Scales and rotation are converted from 16.16, so 0x18000 becomes 1.5 and 90 << 16 becomes 90
// degrees, then radians. The results go back to 16.16 except the translation, which stays in movie
// units.
std::unique_ptr<SwfMatrix> SwfShapeObject::BuildMatrix() const
{
    constexpr float kPi = 3.14159265358979f;
    // The sum is made in 64 bits because two large coordinates could overflow 32.
    float cx = static_cast<float>((std::int64_t(m_rect.m_xMin) + m_rect.m_xMax) / 2);
    float cy = static_cast<float>((std::int64_t(m_rect.m_yMin) + m_rect.m_yMax) / 2);
    float sx = static_cast<float>(m_scaleX) / 65536.0f;
    float sy = static_cast<float>(m_scaleY) / 65536.0f;
    float angle = static_cast<float>(m_rotation) / 65536.0f * kPi / 180.0f;
    float c = std::cos(angle);
    float s = std::sin(angle);
    // The cast drops the fraction, rounding toward zero.
    auto fixed = [](float v) { return static_cast<std::int32_t>(v); };
    // At scale 1.0 the subtracted terms undo the shift that rotation gives the centre. For a
    // centre of (50, 25) turned by 90 degrees, c is about 0 and s is 1, so the translation is 75,
    // -25 and the centre maps to (-25 + 75, 50 - 25), which is (50, 25) again.
    return std::make_unique<SwfMatrix>(true, fixed(sx * c * 65536.0f), fixed(sy * c * 65536.0f), true,
                                       fixed(sx * s * 65536.0f), fixed(-(sy * s) * 65536.0f),
                                       fixed(static_cast<float>(m_translateX) - (c * cx - s * cy - cx) * sx),
                                       fixed(static_cast<float>(m_translateY) - (c * cy + s * cx - cy) * sy));
}

void SwfShapeObject::SetBitmapFill(int format, std::uint16_t width, std::uint16_t height, std::uint32_t colorTableSize,
                                   bool alpha, const std::uint8_t* pixels, const std::uint8_t* colorTable)
{
    m_fillKind = swf::kFillBitmap;
    m_bitmapWidth = width;
    m_bitmapHeight = height;
    m_bitmap =
        std::make_unique<SwfDefineBitsLossless>(format, width, height, colorTableSize, colorTable, pixels, alpha);
    // Forces a new shape with a new character id at the next AddToFrame. The other fill and line
    // setters do not do this, so they must be called while the object is still undefined to have
    // an effect.
    m_defined = false;
}

void SwfShapeObject::SetSolidFill(const SwfColor& color)
{
    m_fillKind = swf::kFillSolid;
    m_fillColor = color;
}

// Takes over the matrix and records, and BuildStyles moves them on, so they serve one definition.
// A null matrix is allowed; SwfGradientFill writes the placeholder for it.
void SwfShapeObject::SetGradientFill(bool linear, std::unique_ptr<SwfMatrix> matrix,
                                     std::vector<SwfGradientRecord> records)
{
    m_fillKind = linear ? swf::kFillLinearGradient : swf::kFillRadialGradient;
    m_gradientMatrix = std::move(matrix);
    m_gradientRecords = std::move(records);
}

void SwfShapeObject::SetLine(std::uint16_t width, const SwfColor& color)
{
    m_lineWidth = width;
    m_lineColor = color;
}

// Needs no new definition: the values are read at each placement, so a later PlaceInFrame shows
// the same shape moved or turned.
void SwfShapeObject::SetTransform(std::int32_t translateX, std::int32_t translateY, std::int32_t rotation,
                                  std::int32_t scaleX, std::int32_t scaleY)
{
    m_translateX = translateX;
    m_translateY = translateY;
    m_rotation = rotation;
    m_scaleX = scaleX;
    m_scaleY = scaleY;
}

// Adds the styles and records their indexes for the caller's outline records. It must run after
// the bitmap has its id and before any record asks the shape for its index widths.
void SwfShapeObject::BuildStyles(SwfFrame& frame, SwfDefineShape& shape)
{
    SwfShapeWithStyle& styles = shape.Shape();
    std::unique_ptr<SwfFillStyle> fill;
    switch (m_fillKind) {
    case swf::kFillBitmap: {
        std::uint16_t bitmapId = 0;
        if (m_bitmap) {
            // The id is read before the move, which gives the bitmap to the frame. That happens
            // before the caller adds the shape, so the bitmap is handed over ahead of the shape
            // that names it.
            bitmapId = m_bitmap->GetCharacterId();
            frame.AddTag(std::move(m_bitmap));
        }
        // The first style names no bitmap (65535) at ten times the size; the second is the picture.
        styles.AddFillStyle(std::make_unique<SwfBitmapFill>(
            false, 65535, std::make_unique<SwfMatrix>(true, 0xA0000, 0xA0000, false, 0, 0, 0, 0)));
        // Movie units per pixel in 16.16, counting both corners: x from 0 to 199 with 100 pixels
        // gives (200 << 16) / 100 = 0x20000, or 2.0. The bitmap size must not be 0, and the shift
        // stays within 32 signed bits only for sides up to 32767 units.
        std::int32_t scaleX = ((m_rect.m_xMax - m_rect.m_xMin + 1) << 16) / m_bitmapWidth;
        std::int32_t scaleY = ((m_rect.m_yMax - m_rect.m_yMin + 1) << 16) / m_bitmapHeight;
        fill = std::make_unique<SwfBitmapFill>(
            false, bitmapId,
            std::make_unique<SwfMatrix>(true, scaleX, scaleY, false, 0, 0, m_rect.m_xMin, m_rect.m_yMin));
        break;
    }
    case swf::kFillSolid:
        fill = std::make_unique<SwfSolidFill>(
            SwfColor::Rgba(m_fillColor.m_red, m_fillColor.m_green, m_fillColor.m_blue, m_fillColor.m_alpha));
        break;
    case swf::kFillLinearGradient:
    case swf::kFillRadialGradient:
        fill = std::make_unique<SwfGradientFill>(m_fillKind == swf::kFillLinearGradient, std::move(m_gradientMatrix),
                                                 std::move(m_gradientRecords));
        // Leaves the moved-from vector in a known, empty state.
        m_gradientRecords.clear();
        break;
    default:
        break;
    }
    if (fill) {
        // A bitmap fill gets index 2 because the style added above holds index 1; the other kinds
        // get 1.
        m_fillStyleIndex = styles.AddFillStyle(std::move(fill));
    }
    // Without a line the stored index keeps its value, but the shape then has no line styles and
    // the index field is 0 bits wide.
    if (m_lineWidth > 0) {
        m_lineStyleIndex = styles.AddLineStyle(
            std::make_unique<SwfLineStyle>(m_lineWidth, SwfColor::Rgba(m_lineColor.m_red, m_lineColor.m_green,
                                                                       m_lineColor.m_blue, m_lineColor.m_alpha)));
    }
    styles.FinishStyles();
}

SwfRectangle::SwfRectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
    : SwfShapeObject(x1, y1, x2, y2)
{
}

SwfRectangle::SwfRectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, int format,
                           std::uint16_t bitmapWidth, std::uint16_t bitmapHeight, std::uint32_t colorTableSize,
                           bool alpha, const std::uint8_t* pixels, const std::uint8_t* colorTable)
    : SwfShapeObject(x1, y1, x2, y2)
{
    SetBitmapFill(format, bitmapWidth, bitmapHeight, colorTableSize, alpha, pixels, colorTable);
    // Overrides the default width of 20, which would otherwise outline the picture.
    m_lineWidth = 0;
}

void SwfRectangle::AddToFrame(SwfFrame& frame, SwfTimeline& timeline)
{
    if (!m_defined) {
        // A bitmap left over from before a change of fill kind gets no id, as BuildStyles will not
        // use it.
        if (m_fillKind == swf::kFillBitmap && m_bitmap) {
            m_bitmap->SetCharacterId(timeline.NextCharacterId());
        }
        auto shape = std::make_unique<SwfDefineShape>(timeline.NextCharacterId(), m_rect);
        m_characterId = shape->GetCharacterId();
        BuildStyles(frame, *shape);

        SwfShapeWithStyle& styles = shape->Shape();
        // Each record gets the index widths just before it is stored, so BuildStyles must have
        // fixed them by now.
        auto add = [&](std::unique_ptr<SwfShapeRecord> record) {
            record->SetFillBits(styles.GetFillBits());
            record->SetLineBits(styles.GetLineBits());
            styles.AddRecord(std::move(record));
        };
        std::int32_t x1 = m_rect.m_xMin;
        std::int32_t x2 = m_rect.m_xMax;
        std::int32_t y1 = m_rect.m_yMin;
        std::int32_t y2 = m_rect.m_yMax;
        auto start = std::make_unique<SwfStyleChangeRecord>();
        start->SetLineStyle(m_lineStyleIndex);
        start->SetFillStyle1(m_fillStyleIndex);
        start->SetMoveTo(x1, y1);
        add(std::move(start));
        // The corners are inclusive, hence the 1: x from 0 to 99 gives an edge of 100, and the way
        // back is 0 - 99 - 1 = -100. The four edges sum to zero, so the outline closes.
        add(std::make_unique<SwfStraightEdgeRecord>(x2 - x1 + 1, 0));
        add(std::make_unique<SwfStraightEdgeRecord>(0, y2 - y1 + 1));
        add(std::make_unique<SwfStraightEdgeRecord>(x1 - x2 - 1, 0));
        add(std::make_unique<SwfStraightEdgeRecord>(0, y1 - y2 - 1));
        add(std::make_unique<SwfEndShapeRecord>());

        frame.AddTag(std::move(shape));
        m_defined = true;
    }
    if (!m_notPlaced) {
        PlaceInFrame(frame, timeline);
    }
}
