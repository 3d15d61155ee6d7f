#pragma once
// A look at a picture file's headers before a decoder sees it. The decoders the board uses trust what a file
// says of itself, and some end the process on a file that lies (a GIF without any colour table, a table or
// chunk that runs past the end): such files come from any web site as a favicon, and from the user's folders.
// Portable: no Windows headers, so that it is also built natively and fuzzed.
#include <cstddef>
#include <cstdint>

namespace picture {

enum class Format { kUnknown, kGif, kPng, kBmp, kIco, kJpeg };

enum class Verdict {
    // A format read here whose headers add up: safe to hand to the decoder.
    kSound,
    // A format read here whose headers are cut short or do not add up: never to be decoded.
    kDamaged,
    // No format read here: the caller decides.
    kUnknown,
};

struct Header {
    Format format = Format::kUnknown;
    // The picture's size as its header gives it; for an icon file the widest and the tallest of its pictures.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads the headers of the picture in data[0, size): the whole file, since some headers point into it.
Verdict CheckPicture(const std::uint8_t* data, std::size_t size, Header& header);

} // namespace picture
