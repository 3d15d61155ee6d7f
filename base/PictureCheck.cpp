#include "base/PictureCheck.h"

#include <algorithm>
#include <cstring>

namespace picture {
namespace {

// The bytes of a file, read with every offset checked: a read past the end gives 0 and marks the view cut.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t Size() const { return m_size; }
    bool Has(std::uint64_t at, std::uint64_t count) const { return at <= m_size && count <= m_size - at; }
    std::uint32_t U8(std::uint64_t at) const { return Has(at, 1) ? m_data[at] : 0; }
    std::uint32_t Le16(std::uint64_t at) const { return U8(at) | (U8(at + 1) << 8); }
    std::uint32_t Le32(std::uint64_t at) const { return Le16(at) | (Le16(at + 2) << 16); }
    std::uint32_t Be16(std::uint64_t at) const { return (U8(at) << 8) | U8(at + 1); }
    std::uint32_t Be32(std::uint64_t at) const { return (Be16(at) << 16) | Be16(at + 2); }
    bool Equals(std::uint64_t at, const char* text, std::size_t count) const
    {
        return Has(at, count) && std::memcmp(m_data + at, text, count) == 0;
    }
    Bytes Slice(std::uint64_t at, std::uint64_t count) const
    {
        return Has(at, count) ? Bytes(m_data + at, static_cast<std::size_t>(count)) : Bytes(m_data, 0);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr std::uint32_t kPngLargest = 0x7FFFFFFF;

// A GIF: the screen, its colour table, then the blocks up to the first image and that image's own table. A
// first image with neither table, a table past the end or no image at all is refused.
bool GifSound(const Bytes& b, Header& header)
{
    if (!b.Has(0, 13)) {
        return false;
    }
    header.width = b.Le16(6);
    header.height = b.Le16(8);
    const std::uint32_t screen = b.U8(10);
    const bool global = (screen & 0x80) != 0;
    std::uint64_t at = 13;
    if (global) {
        at += 3ull << ((screen & 7) + 1);
    }
    if (header.width == 0 || header.height == 0 || !b.Has(0, at)) {
        return false;
    }
    for (;;) {
        const std::uint32_t block = b.U8(at);
        if (!b.Has(at, 1) || block == 0x3B) {
            return false;
        }
        if (block == 0x21) {
            // An extension: its label, then sub-blocks up to an empty one.
            at += 2;
            for (;;) {
                if (!b.Has(at, 1)) {
                    return false;
                }
                const std::uint32_t length = b.U8(at);
                at += 1 + length;
                if (length == 0) {
                    break;
                }
            }
            continue;
        }
        if (block != 0x2C || !b.Has(at, 10)) {
            return false;
        }
        const std::uint32_t width = b.Le16(at + 5);
        const std::uint32_t height = b.Le16(at + 7);
        const std::uint32_t image = b.U8(at + 9);
        const bool local = (image & 0x80) != 0;
        at += 10;
        if (local) {
            at += 3ull << ((image & 7) + 1);
        }
        // The table, then the code size of the image data and at least its first sub-block's length.
        const std::uint32_t codeSize = b.U8(at);
        return (global || local) && width != 0 && height != 0 && b.Has(at, 2) && codeSize >= 1 && codeSize <= 11;
    }
}

bool PngDepthFits(std::uint32_t colourType, std::uint32_t depth)
{
    switch (colourType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// A PNG: its header chunk first and whole, then chunks that lie inside the file up to the first image data,
// with a palette before it where the colour type needs one.
bool PngSound(const Bytes& b, Header& header)
{
    if (!b.Equals(8, "\0\0\0\x0DIHDR", 8) || !b.Has(8, 25)) {
        return false;
    }
    header.width = b.Be32(16);
    header.height = b.Be32(20);
    const std::uint32_t depth = b.U8(24);
    const std::uint32_t colourType = b.U8(25);
    if (header.width == 0 || header.height == 0 || header.width > kPngLargest || header.height > kPngLargest ||
        !PngDepthFits(colourType, depth) || b.U8(26) != 0 || b.U8(27) != 0 || b.U8(28) > 1) {
        return false;
    }
    bool palette = false;
    std::uint64_t at = 33;
    while (b.Has(at, 12)) {
        const std::uint32_t length = b.Be32(at);
        if (length > kPngLargest || !b.Has(at, 12ull + length)) {
            return false;
        }
        if (b.Equals(at + 4, "IDAT", 4)) {
            return colourType != 3 || palette;
        }
        if (b.Equals(at + 4, "PLTE", 4)) {
            if (length == 0 || length % 3 != 0 || length > 3 * 256 || palette) {
                return false;
            }
            palette = true;
        } else if (b.Equals(at + 4, "IEND", 4) || b.Equals(at + 4, "IHDR", 4)) {
            return false;
        }
        at += 12ull + length;
    }
    return false;
}

bool DibDepthFits(std::uint32_t depth)
{
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// A device-independent bitmap's headers and colour table, in b (a bitmap file without its file header, or an
// icon's picture). The pixels start at `pixels` (0: just after the colour table) and, where the rows are
// not compressed, must all be there; an icon's height counts its mask too, which follows the colours.
bool DibSound(const Bytes& b, std::uint64_t pixels, bool icon, Header& header)
{
    const std::uint32_t size = b.Le32(0);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t depth = 0;
    std::uint32_t compression = 0;
    std::uint64_t colours = 0;
    std::uint64_t entry = 4;
    if (size == 12) {
        width = b.Le16(4);
        height = b.Le16(6);
        planes = b.Le16(8);
        depth = b.Le16(10);
        entry = 3;
    } else if (size >= 40 && size <= 124) {
        width = static_cast<std::int32_t>(b.Le32(4));
        height = static_cast<std::int32_t>(b.Le32(8));
        planes = b.Le16(12);
        depth = b.Le16(14);
        compression = b.Le32(16);
        colours = b.Le32(32);
    } else {
        return false;
    }
    if (!b.Has(0, size) || planes != 1 || !DibDepthFits(depth) || width <= 0 || height == 0 || (icon && height < 0)) {
        return false;
    }
    // 0 plain, 1 and 2 run-length coded (8 and 4 bits), 3 and 6 bit fields, 4 and 5 a JPEG or PNG inside.
    const bool plain = compression == 0 || compression == 3 || compression == 6;
    if (compression > 6 || (compression == 1 && depth != 8) || (compression == 2 && depth != 4) ||
        ((compression == 3 || compression == 6) && depth != 16 && depth != 32)) {
        return false;
    }
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    const std::uint64_t shown = icon ? rows / 2 : rows;
    if (shown == 0) {
        return false;
    }
    if (depth <= 8) {
        const std::uint64_t most = 1ull << depth;
        if (colours == 0) {
            colours = most;
        }
        if (colours > most) {
            return false;
        }
    } else if (colours > 0x1000000) {
        return false;
    }
    // Bit-field masks follow a 40-byte header; larger headers hold them.
    const std::uint64_t masks = size == 40 && (compression == 3 || compression == 6) ? (compression == 3 ? 12 : 16) : 0;
    const std::uint64_t tableEnd = size + masks + colours * entry;
    if (!b.Has(0, tableEnd)) {
        return false;
    }
    if (pixels == 0) {
        pixels = tableEnd;
    }
    if (plain) {
        const std::uint64_t stride = (static_cast<std::uint64_t>(width) * depth + 31) / 32 * 4;
        std::uint64_t needed = stride * (icon ? shown : rows);
        if (icon && depth < 32) {
            // The mask, which a picture with its own alpha may leave out.
            needed += (static_cast<std::uint64_t>(width) + 31) / 32 * 4 * shown;
        }
        if (!b.Has(pixels, needed)) {
            return false;
        }
    } else if (!b.Has(pixels, 1)) {
        return false;
    }
    header.width = static_cast<std::uint32_t>(std::min<std::int64_t>(width, 0xFFFFFFFF));
    header.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(shown, 0xFFFFFFFF));
    return true;
}

bool BmpSound(const Bytes& b, Header& header)
{
    if (!b.Has(0, 18)) {
        return false;
    }
    const std::uint64_t offset = b.Le32(10);
    if (offset < 14 || offset >= b.Size()) {
        return false;
    }
    return DibSound(b.Slice(14, b.Size() - 14), offset - 14, false, header);
}

// An icon or cursor file: its directory inside the file, every picture inside the file and sound.
bool IcoSound(const Bytes& b, Header& header)
{
    const std::uint32_t count = b.Le16(4);
    if (count == 0 || !b.Has(6, 16ull * count)) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = 6 + 16ull * i;
        const std::uint64_t length = b.Le32(entry + 8);
        const std::uint64_t offset = b.Le32(entry + 12);
        if (offset < 6 + 16ull * count || !b.Has(offset, length)) {
            return false;
        }
        const Bytes image = b.Slice(offset, length);
        Header one;
        const bool sound = image.Equals(0, kPngSignature, 8) ? PngSound(image, one) : DibSound(image, 0, true, one);
        if (!sound) {
            return false;
        }
        header.width = std::max(header.width, one.width);
        header.height = std::max(header.height, one.height);
    }
    return true;
}

bool IsFrameMarker(std::uint32_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Where the next marker starts, at or after `at`, as the decoders look for it: other bytes before it (some
// editors leave a few after a segment), fill bytes and a stuffed 0xFF 0x00 are passed over. The end when none.
std::uint64_t NextJpegMarker(const Bytes& b, std::uint64_t at)
{
    while (b.Has(at, 2)) {
        if (b.U8(at) != 0xFF || b.U8(at + 1) == 0xFF) {
            ++at;
        } else if (b.U8(at + 1) == 0x00) {
            at += 2;
        } else {
            return at;
        }
    }
    return b.Size();
}

// A JPEG: segments that lie inside the file, one frame header that adds up, then the first scan's header.
bool JpegSound(const Bytes& b, Header& header)
{
    std::uint64_t at = 2;
    std::uint32_t components = 0;
    for (;;) {
        at = NextJpegMarker(b, at);
        if (!b.Has(at, 2)) {
            return false;
        }
        const std::uint32_t marker = b.U8(at + 1);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9) {
            return false;
        }
        const std::uint64_t length = b.Be16(at + 2);
        if (length < 2 || !b.Has(at + 2, length)) {
            return false;
        }
        const std::uint64_t body = at + 4;
        if (IsFrameMarker(marker)) {
            const std::uint32_t precision = b.U8(body);
            components = b.U8(body + 5);
            if (header.width != 0 || length < 8 || (precision != 8 && precision != 12 && precision != 16) ||
                components == 0 || components > 4 || length != 8 + 3ull * components) {
                return false;
            }
            header.height = b.Be16(body + 1);
            header.width = b.Be16(body + 3);
            for (std::uint32_t c = 0; c < components; ++c) {
                const std::uint32_t factors = b.U8(body + 6 + 3 * c + 1);
                const std::uint32_t horizontal = factors >> 4;
                const std::uint32_t vertical = factors & 15;
                if (horizontal == 0 || horizontal > 4 || vertical == 0 || vertical > 4 ||
                    b.U8(body + 6 + 3 * c + 2) > 3) {
                    return false;
                }
            }
            // A height of 0 is given later, in a segment few decoders read.
            if (header.width == 0 || header.height == 0) {
                return false;
            }
        } else if (marker == 0xDA) {
            const std::uint32_t scanned = b.U8(body);
            return header.width != 0 && scanned != 0 && scanned <= components && length == 6 + 2ull * scanned;
        }
        at += 2 + length;
    }
}

} // namespace

Verdict CheckPicture(const std::uint8_t* data, std::size_t size, Header& header)
{
    header = Header();
    const Bytes b(data, data ? size : 0);
    bool sound = false;
    if (b.Equals(0, "GIF87a", 6) || b.Equals(0, "GIF89a", 6)) {
        header.format = Format::kGif;
        sound = GifSound(b, header);
    } else if (b.Equals(0, kPngSignature, 8)) {
        header.format = Format::kPng;
        sound = PngSound(b, header);
    } else if (b.Equals(0, "BM", 2)) {
        header.format = Format::kBmp;
        sound = BmpSound(b, header);
    } else if (b.Has(0, 6) && b.Le16(0) == 0 && (b.Le16(2) == 1 || b.Le16(2) == 2)) {
        header.format = Format::kIco;
        sound = IcoSound(b, header);
    } else if (b.Has(0, 3) && b.U8(0) == 0xFF && b.U8(1) == 0xD8 && b.U8(2) == 0xFF) {
        header.format = Format::kJpeg;
        sound = JpegSound(b, header);
    } else {
        return Verdict::kUnknown;
    }
    if (!sound) {
        const Format format = header.format;
        header = Header();
        header.format = format;
        return Verdict::kDamaged;
    }
    return Verdict::kSound;
}

} // namespace picture
