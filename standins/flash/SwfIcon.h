#pragma once
// The site icon of a feed: the first lossless bitmap of the small movie the board writes beside the feed cache.
#include <cstdint>
#include <string>
#include <vector>

namespace flash {

struct SwfBitmap {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint32_t> argb; // row by row, 0xAARRGGBB
};

// False for anything that is not a movie with a lossless bitmap of 8 or 32 bits a pixel that adds up.
bool ReadSwfBitmap(const std::string& bytes, SwfBitmap* bitmap);

} // namespace flash
