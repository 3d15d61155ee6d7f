/*
 * Finds the first lossless bitmap in a movie's bytes and turns it into 32-bit pixels.
 * ReadSwfBitmap checks the signature, inflates a compressed body, steps over the frame header and
 * walks the tags by their lengths to the first bitmap tag, which DecodeLossless unpacks. Width and
 * height are set only on success, so a failed read leaves them 0 even where argb was already
 * sized.
 */
#include "SwfIcon.h"

#include <zlib.h>

#include <algorithm>

namespace flash {
namespace {

constexpr int kTagEnd = 0;
constexpr int kTagDefineBitsLossless = 20;
constexpr int kTagDefineBitsLossless2 = 36;
constexpr unsigned kMaxSide = 1024;

unsigned Le16(const std::string& b, size_t at)
{
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

unsigned long Le32(const std::string& b, size_t at)
{
    return Le16(b, at) | (static_cast<unsigned long>(Le16(b, at + 2)) << 16);
}

// Succeeds only if the data unpacks to exactly the expected size, so callers can index the whole
// buffer by the sizes they computed.
bool Inflate(const unsigned char* data, size_t size, size_t expected, std::vector<unsigned char>* out)
{
    out->assign(expected, 0);
    uLongf length = static_cast<uLongf>(expected);
    return ::uncompress(out->data(), &length, data, static_cast<uLong>(size)) == Z_OK && length == expected;
}

bool DecodeLossless(const std::string& bytes, size_t at, size_t length, bool alpha, SwfBitmap* bitmap)
{
    if (length < 7) {
        return false;
    }
    unsigned format = static_cast<unsigned char>(bytes[at + 2]);
    unsigned width = Le16(bytes, at + 3);
    unsigned height = Le16(bytes, at + 5);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    std::vector<unsigned char> raw;
    bitmap->argb.assign(size_t(width) * height, 0);
    if (format == 5) {
        if (!Inflate(data + 7, length - 7, size_t(width) * height * 4, &raw)) {
            return false;
        }
        for (size_t i = 0; i < bitmap->argb.size(); ++i) {
            const unsigned char* p = &raw[i * 4];
            // Here alpha comes first in the four bytes; in the colour table of format 3 it comes
            // last. A tag without alpha gives opaque pixels.
            std::uint32_t a = alpha ? p[0] : 0xFF;
            bitmap->argb[i] = (a << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
        }
    } else if (format == 3) {
        if (length < 8) {
            return false;
        }
        // The byte holds the colour count less one: 255 means 256 colours.
        size_t colours = size_t(static_cast<unsigned char>(bytes[at + 7])) + 1;
        size_t entry = alpha ? 4 : 3;
        // Index rows are padded to four bytes: a width of 5 takes (5 + 3) & ~3 = 8 bytes. The rows
        // of argb have no padding.
        size_t stride = (size_t(width) + 3) & ~size_t(3);
        if (!Inflate(data + 8, length - 8, colours * entry + stride * height, &raw)) {
            return false;
        }
        for (unsigned y = 0; y < height; ++y) {
            for (unsigned x = 0; x < width; ++x) {
                size_t index = raw[colours * entry + y * stride + x];
                // An index beyond the table leaves its pixel 0, fully transparent.
                if (index >= colours) {
                    continue;
                }
                const unsigned char* c = &raw[index * entry];
                std::uint32_t a = alpha ? c[3] : 0xFF;
                bitmap->argb[size_t(y) * width + x] =
                    (a << 24) | (std::uint32_t(c[0]) << 16) | (std::uint32_t(c[1]) << 8) | c[2];
            }
        }
    } else {
        return false;
    }
    bitmap->width = width;
    bitmap->height = height;
    return true;
}

} // namespace

bool ReadSwfBitmap(const std::string& file, SwfBitmap* bitmap)
{
    *bitmap = SwfBitmap();
    if (file.size() < 8 || file[1] != 'W' || file[2] != 'S' || (file[0] != 'F' && file[0] != 'C')) {
        return false;
    }
    std::string bytes = file;
    if (file[0] == 'C') {
        unsigned long total = Le32(file, 4);
        // The total counts the eight header bytes too, so a smaller one would make total - 8 wrap
        // around.
        if (total < 8 || total > 16 * 1024 * 1024) {
            return false;
        }
        std::vector<unsigned char> body;
        if (!Inflate(reinterpret_cast<const unsigned char*>(file.data() + 8), file.size() - 8, total - 8, &body)) {
            return false;
        }
        bytes = file.substr(0, 8) + std::string(body.begin(), body.end());
    }
    // The frame rectangle: five bits of size, then four fields of that many bits.
    unsigned bits = static_cast<unsigned char>(bytes[8]) >> 3;
    // Rounded up to whole bytes, plus four for the frame rate and count: 15 bits a field give 65
    // bits, so 9 bytes, and the tags start at 8 + 9 + 4 = 21.
    size_t at = 8 + (5 + 4 * bits + 7) / 8 + 4;
    while (at + 2 <= bytes.size()) {
        unsigned header = Le16(bytes, at);
        at += 2;
        int code = static_cast<int>(header >> 6);
        size_t length = header & 0x3F;
        if (length == 0x3F) {
            if (at + 4 > bytes.size()) {
                return false;
            }
            length = Le32(bytes, at);
            at += 4;
        }
        // Subtracting keeps a huge length from overflowing the sum; at is never past the end here.
        if (length > bytes.size() - at) {
            return false;
        }
        if (code == kTagEnd) {
            return false;
        }
        if (code == kTagDefineBitsLossless || code == kTagDefineBitsLossless2) {
            return DecodeLossless(bytes, at, length, code == kTagDefineBitsLossless2, bitmap);
        }
        at += length;
    }
    return false;
}

} // namespace flash
