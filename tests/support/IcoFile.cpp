/*
 * Builds the icon in memory by appending little-endian fields, then the pixel rows in reverse
 * order, then a zeroed mask. It keeps no state and does not check that `bgra` holds width * height
 * * 4 bytes.
 */
#include "tests/support/IcoFile.h"

namespace ts {

std::string IcoFile(std::uint32_t width, std::uint32_t height, const std::string& bgra)
{
    auto append = [](std::string& to, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            to.push_back(static_cast<char>(value >> (8 * i)));
        }
    };
    // Mask rows hold one bit per pixel, padded to four bytes: width 16 gives 4, width 33 gives 8.
    const std::uint32_t maskRow = ((width + 31) / 32) * 4;
    std::string file;
    append(file, 0, 2);
    append(file, 1, 2);
    append(file, 1, 2);
    file += std::string{static_cast<char>(width), static_cast<char>(height), 0, 0};
    append(file, 1, 2);
    append(file, 32, 2);
    append(file, 40 + width * height * 4 + maskRow * height, 4);
    append(file, 22, 4);
    append(file, 40, 4);
    append(file, width, 4);
    // The height field counts image and mask together.
    append(file, height * 2, 4);
    append(file, 1, 2);
    append(file, 32, 2);
    for (int i = 0; i < 6; ++i) {
        append(file, 0, 4);
    }
    const size_t row = size_t(width) * 4;
    for (std::uint32_t y = height; y-- > 0;) {
        file += bgra.substr(size_t(y) * row, row);
    }
    file += std::string(size_t(maskRow) * height, '\0');
    return file;
}

} // namespace ts
