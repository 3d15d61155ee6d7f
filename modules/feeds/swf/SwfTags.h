#pragma once
// The concrete tags of the movie writer and the actions of a DoAction tag.
#include "SwfGeometry.h"
#include "SwfShape.h"
#include "SwfTag.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace swf {
constexpr int kTagEnd = 0;
constexpr int kTagShowFrame = 1;
constexpr int kTagRemoveObject = 5;
constexpr int kTagSetBackgroundColor = 9;
constexpr int kTagDoAction = 12;
constexpr int kTagDefineBitsLossless = 20;
constexpr int kTagPlaceObject2 = 26;
constexpr int kTagDefineShape3 = 32;
constexpr int kTagDefineBitsLossless2 = 36;
// Bitmap formats: colour-mapped 8 bits, 16-bit and 32-bit direct colour.
constexpr int kBitmapColorMapped = 3;
constexpr int kBitmap16 = 4;
constexpr int kBitmap32 = 5;
} // namespace swf

// A lossless bitmap, compressed when it is made so that only the compressed bytes are kept. Its character id
// is given when it is defined in a movie.
class SwfDefineBitsLossless : public SwfTag {
public:
    // Pixel data are used as supplied (rows not aligned); colourTableSize counts entries of 3 bytes, or of
    // 4 bytes with alpha. colourTable may be null when the size is 0.
    SwfDefineBitsLossless(int format, std::uint16_t width, std::uint16_t height, std::uint32_t colorTableSize,
                          const std::uint8_t* colorTable, const std::uint8_t* pixels, bool alpha);
    void Write(SwfStream& stream) const override;
    virtual std::uint16_t GetCharacterId() const { return m_id; }
    void SetCharacterId(std::uint16_t id) { m_id = id; }

private:
    std::uint16_t m_id = 0;
    int m_format;
    std::uint16_t m_width;
    std::uint16_t m_height;
    std::uint32_t m_colorTableSize;
    bool m_alpha;
    std::vector<std::uint8_t> m_compressed;
};

// A DefineShape3 tag: bounds and a styled shape.
class SwfDefineShape : public SwfTag {
public:
    SwfDefineShape(std::uint16_t id, const SwfRect& bounds);
    void Write(SwfStream& stream) const override;
    virtual std::uint16_t GetCharacterId() const { return m_id; }

    SwfShapeWithStyle& Shape() { return m_shape; }

private:
    std::uint16_t m_id;
    SwfRect m_bounds;
    SwfShapeWithStyle m_shape;
};

class SwfPlaceObject2 : public SwfTag {
public:
    SwfPlaceObject2(std::uint16_t depth, std::uint16_t characterId, std::unique_ptr<SwfMatrix> matrix);
    void Write(SwfStream& stream) const override;

    void SetDepth(std::uint16_t depth) { m_depth = depth; }
    std::uint16_t GetDepth() const { return m_depth; }
    void SetMove(bool move) { m_move = move; }
    void SetRatio(std::uint16_t ratio);
    void SetName(const std::string& name);
    void SetClipDepth(std::uint16_t clipDepth);

private:
    bool m_hasClipDepth = false;
    bool m_hasRatio = false;
    bool m_hasCharacter = true;
    bool m_move = false;
    bool m_hasName = false;
    std::uint16_t m_depth;
    std::uint16_t m_characterId;
    std::unique_ptr<SwfMatrix> m_matrix;
    std::uint16_t m_ratio = 0;
    std::string m_name;
    std::uint16_t m_clipDepth = 0;
};

class SwfRemoveObject : public SwfTag {
public:
    SwfRemoveObject(std::uint16_t characterId, std::uint16_t depth) : m_characterId(characterId), m_depth(depth) {}
    void Write(SwfStream& stream) const override;

    void SetDepth(std::uint16_t depth) { m_depth = depth; }

private:
    std::uint16_t m_characterId;
    std::uint16_t m_depth;
};

class SwfSetBackgroundColor : public SwfTag {
public:
    explicit SwfSetBackgroundColor(const SwfColor& color);
    void Write(SwfStream& stream) const override;

private:
    SwfColor m_color;
};

class SwfShowFrame : public SwfTag {
public:
    void Write(SwfStream& stream) const override;
    bool IsShowFrame() const override { return true; }
};

class SwfAction {
public:
    virtual ~SwfAction() = default;
    virtual void Write(SwfStream& stream) const = 0;
};

class SwfActionStop : public SwfAction {
public:
    void Write(SwfStream& stream) const override;
};

class SwfDoAction : public SwfTag {
public:
    void Write(SwfStream& stream) const override;
    void AddAction(std::unique_ptr<SwfAction> action) { m_actions.push_back(std::move(action)); }

private:
    std::vector<std::unique_ptr<SwfAction>> m_actions;
};

// A script fills an action list or a DoAction tag with its actions.
class SwfScript {
public:
    virtual ~SwfScript() = default;
    virtual void AddToList(std::vector<std::unique_ptr<SwfAction>>& actions) const = 0;
    virtual void AddToAction(SwfDoAction& tag) const = 0;
};

class SwfStopScript : public SwfScript {
public:
    void AddToList(std::vector<std::unique_ptr<SwfAction>>& actions) const override;
    void AddToAction(SwfDoAction& tag) const override;
};
