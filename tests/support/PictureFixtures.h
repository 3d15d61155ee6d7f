#pragma once
// Small picture files made byte by byte, whole or with the damage a decoder trusts: for the header check, the
// icon movie, the scaled copies and the board's favicon case. Portable (no Windows headers).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace picturefixtures {

inline void Le16(std::string& b, std::uint32_t v)
{
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}

inline void Le32(std::string& b, std::uint32_t v)
{
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}

inline void Be16(std::string& b, std::uint32_t v)
{
    b += static_cast<char>((v >> 8) & 0xFF);
    b += static_cast<char>(v & 0xFF);
}

inline void Be32(std::string& b, std::uint32_t v)
{
    Be16(b, v >> 16);
    Be16(b, v & 0xFFFF);
}

// A 3 x 2 GIF whose one-pixel image is colour 0 (red), with a global table, a local one, both or none.
inline std::string Gif(bool global, bool local, bool extension = false)
{
    std::string b = "GIF89a";
    Le16(b, 3);
    Le16(b, 2);
    b += global ? '\x80' : '\0';
    b += std::string("\0\0", 2);
    const std::string table("\xC8\x28\x28\0\0\0", 6);
    if (global) {
        b += table;
    }
    if (extension) {
        b += std::string("!\xF9\x04\0\0\0\0\0", 8);
    }
    b += ',';
    Le16(b, 0);
    Le16(b, 0);
    Le16(b, 1);
    Le16(b, 1);
    b += local ? '\x80' : '\0';
    if (local) {
        b += table;
    }
    b += std::string("\x02\x02\x44\x01\0;", 6);
    return b;
}

// The same picture with a graphic control extension before its image.
inline std::string GifWithExtension(bool table = true)
{
    return Gif(table, false, true);
}

inline void PngChunk(std::string& b, const char* type, const std::string& data)
{
    Be32(b, static_cast<std::uint32_t>(data.size()));
    b += type;
    b += data;
    // The check and the decoders' headers do not need the checksum.
    Be32(b, 0);
}

// A PNG's chunks up to a token image data chunk and the end: enough for a header check, not to decode.
inline std::string Png(std::uint32_t colourType, std::uint32_t depth, bool palette, std::uint32_t width = 5,
                       std::uint32_t height = 4)
{
    std::string b("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    Be32(header, width);
    Be32(header, height);
    header += static_cast<char>(depth);
    header += static_cast<char>(colourType);
    header += std::string("\0\0\0", 3);
    PngChunk(b, "IHDR", header);
    if (palette) {
        PngChunk(b, "PLTE", std::string("\xFF\0\0\0\xFF\0", 6));
    }
    PngChunk(b, "IDAT", std::string("\x78\x9C\x03\0\0\0\0\x01", 8));
    PngChunk(b, "IEND", std::string());
    return b;
}

inline std::string PngIcon(std::uint32_t side)
{
    return Png(6, 8, false, side, side);
}

// A bitmap information header and its colour table; the height as given (an icon's counts its mask too).
inline std::string DibHeader(std::uint32_t depth, std::int32_t width, std::int32_t height)
{
    std::string b;
    Le32(b, 40);
    Le32(b, static_cast<std::uint32_t>(width));
    Le32(b, static_cast<std::uint32_t>(height));
    Le16(b, 1);
    Le16(b, depth);
    Le32(b, 0);
    Le32(b, 0);
    Le32(b, 2835);
    Le32(b, 2835);
    Le32(b, 0);
    Le32(b, 0);
    if (depth <= 8) {
        for (std::uint32_t i = 0; i < (1u << depth); ++i) {
            Le32(b, i == 0 ? 0xC82828 : 0);
        }
    }
    return b;
}

inline std::uint32_t Stride(std::uint32_t width, std::uint32_t depth)
{
    return (width * depth + 31) / 32 * 4;
}

// A bitmap file of colour 0 (red in a palette, black otherwise); a negative height is a top-down one.
inline std::string Bmp(std::uint32_t depth, std::int32_t width, std::int32_t height)
{
    const std::string info = DibHeader(depth, width, height);
    const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
    const std::string pixels(Stride(static_cast<std::uint32_t>(width), depth) * rows, '\0');
    std::string b = "BM";
    Le32(b, static_cast<std::uint32_t>(14 + info.size() + pixels.size()));
    Le32(b, 0);
    Le32(b, static_cast<std::uint32_t>(14 + info.size()));
    return b + info + pixels;
}

// An icon's bitmap: colours, then the mask.
inline std::string IcoBitmap(std::uint32_t side, std::uint32_t depth)
{
    return DibHeader(depth, static_cast<std::int32_t>(side), static_cast<std::int32_t>(2 * side)) +
           std::string(Stride(side, depth) * side + Stride(side, 1) * side, '\0');
}

inline std::string Ico(std::initializer_list<std::string> pictures)
{
    std::string b;
    Le16(b, 0);
    Le16(b, 1);
    Le16(b, static_cast<std::uint32_t>(pictures.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pictures.size());
    std::string data;
    for (const std::string& p : pictures) {
        b += std::string("\0\0\0\0", 4);
        Le16(b, 1);
        Le16(b, 32);
        Le32(b, static_cast<std::uint32_t>(p.size()));
        Le32(b, offset);
        offset += static_cast<std::uint32_t>(p.size());
        data += p;
    }
    return b + data;
}

// A JPEG's headers: its frame of the given size and components (sampled 1 x 1), the first scan's header and a
// token of data. Enough for a header check, not to decode.
inline std::string Jpeg(std::uint32_t width, std::uint32_t height, std::uint32_t components)
{
    std::string b("\xFF\xD8\xFF\xC0", 4);
    Be16(b, 8 + 3 * components);
    b += '\x08';
    Be16(b, height);
    Be16(b, width);
    b += static_cast<char>(components);
    for (std::uint32_t c = 0; c < components; ++c) {
        b += static_cast<char>(c + 1);
        b += '\x11';
        b += '\0';
    }
    b += std::string("\xFF\xDA", 2);
    Be16(b, 6 + 2 * components);
    b += static_cast<char>(components);
    for (std::uint32_t c = 0; c < components; ++c) {
        b += static_cast<char>(c + 1);
        b += '\0';
    }
    b += std::string("\0\x3F\0\x12\x34\xFF\xD9", 7);
    return b;
}

// A JPEG segment: its marker, its length and its body.
inline std::string JpegSegment(std::uint32_t marker, const std::string& body)
{
    std::string b = "\xFF";
    b += static_cast<char>(marker);
    Be16(b, static_cast<std::uint32_t>(2 + body.size()));
    return b + body;
}

// A segment with the bytes that some photo editors leave after it, before the next marker.
struct StrayJpegBytes {
    const char* name;
    std::string segment;
    std::string stray;
};

// As public sample photos have them: after a comment, after a Photoshop block, and the last byte of an Adobe
// block whose length says one byte less than it holds.
inline std::vector<StrayJpegBytes> StrayBytesAfterSegments()
{
    return {
        {"5 bytes after a comment", JpegSegment(0xFE, "made here"), std::string("\0\x01\x02\x03\x04", 5)},
        {"16 bytes after a Photoshop block",
         JpegSegment(0xED, std::string("Photoshop 3.0\0"
                                       "8BIM\x04\x04\0\0\0\0\0\0",
                                       26)),
         std::string(16, '\0')},
        {"1 byte after a cut Adobe block", JpegSegment(0xEE, std::string("Adobe\0\x64\0\0\0\0", 11)),
         std::string("\x01", 1)},
    };
}

// The JPEG with `inserted` just after its first segment (a real file's JFIF block, the fixture's frame).
inline std::string InsertAfterFirstSegment(const std::string& jpeg, const std::string& inserted)
{
    const std::size_t end = 4 + ((static_cast<unsigned char>(jpeg[4]) << 8) | static_cast<unsigned char>(jpeg[5]));
    return jpeg.substr(0, end) + inserted + jpeg.substr(end);
}

} // namespace picturefixtures
