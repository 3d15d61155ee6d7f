#pragma once
// A reader of uncompressed movie files, written from the published format and not from the writer, for
// checking what the writer produced. Every reader throws SwfReadError on malformed input: a field that
// runs past its record, padding bits that are not zero, bytes left over in a record.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace swfread {

class SwfReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint32_t UB(int n);
    std::int32_t SB(int n);
    // Skips to the next byte; the skipped bits must be zero.
    void Align();
    std::uint32_t UI8();
    std::uint32_t UI16();
    std::uint32_t UI32();
    std::size_t BytePosition() const { return m_bit / 8; }
    bool AtEnd() const { return m_bit == m_size * 8; }
    // Fails unless everything has been read.
    void ExpectEnd(const char* what) const;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_bit = 0;
};

struct Rect {
    int bits = 0;
    std::int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

struct Header {
    std::string signature;
    std::uint32_t version = 0;
    std::uint32_t fileLength = 0;
    Rect frameSize;
    std::uint32_t rateFraction = 0;
    std::uint32_t rate = 0;
    std::uint32_t frameCount = 0;
};

struct Tag {
    int code = 0;
    bool longHeader = false;
    std::size_t offset = 0; // of the record header in the file
    std::vector<std::uint8_t> body;
};

struct Movie {
    Header header;
    std::vector<Tag> tags; // End tag included
};

struct Matrix {
    bool hasScale = false;
    int scaleBits = 0;
    std::int32_t scaleX = 0, scaleY = 0;
    bool hasRotate = false;
    int rotateBits = 0;
    std::int32_t skew0 = 0, skew1 = 0;
    int translateBits = 0;
    std::int32_t translateX = 0, translateY = 0;
};

struct Color {
    std::uint32_t r = 0, g = 0, b = 0, a = 255;
};

struct FillStyle {
    std::uint32_t type = 0;
    Color color;
    std::uint32_t bitmapId = 0;
    Matrix matrix;
    std::vector<std::pair<std::uint32_t, Color>> gradient;
};

struct LineStyle {
    std::uint32_t width = 0;
    Color color;
};

struct ShapeRecord {
    enum Kind { StyleChange, StraightEdge, End } kind = End;
    // Style change.
    bool newStyles = false, lineStyleFlag = false, fillStyle1Flag = false, fillStyle0Flag = false, moveTo = false;
    int moveBits = 0;
    std::int32_t moveX = 0, moveY = 0;
    std::uint32_t fillStyle0 = 0, fillStyle1 = 0, lineStyle = 0;
    // Straight edge.
    int numBits = 0;
    bool general = false, vertical = false;
    std::int32_t dx = 0, dy = 0;
};

struct Shape {
    std::uint32_t id = 0;
    Rect bounds;
    bool extendedFillCount = false;
    std::vector<FillStyle> fills;
    bool extendedLineCount = false;
    std::vector<LineStyle> lines;
    int fillBits = 0, lineBits = 0;
    std::vector<ShapeRecord> records;
};

struct Bitmap {
    std::uint32_t id = 0;
    std::uint32_t format = 0;
    std::uint32_t width = 0, height = 0;
    int colorTableSizeMinusOne = -1; // -1 when the format has none
    std::vector<std::uint8_t> zlibData;
    std::vector<std::uint8_t> data; // inflated: colour table, then pixels
};

struct Place {
    bool hasClipActions = false, hasClipDepth = false, hasName = false, hasRatio = false;
    bool hasColorTransform = false, hasMatrix = false, hasCharacter = false, move = false;
    std::uint32_t depth = 0;
    std::uint32_t characterId = 0;
    Matrix matrix;
    std::uint32_t ratio = 0;
    std::string name;
    std::uint32_t clipDepth = 0;
};

// The whole file: header, then records up to and including the End tag, with nothing after it.
Movie ReadMovie(const std::vector<std::uint8_t>& file);
Rect ReadRect(BitReader& in);
Matrix ReadMatrix(BitReader& in);
Shape ReadDefineShape3(const Tag& tag);
// DefineBitsLossless and DefineBitsLossless2; the zlib stream must end exactly at the record's end.
Bitmap ReadDefineBitsLossless(const Tag& tag);
Place ReadPlaceObject2(const Tag& tag);
// Action codes of a DoAction record up to the end flag, which must be its last byte.
std::vector<std::uint8_t> ReadDoAction(const Tag& tag);

} // namespace swfread
