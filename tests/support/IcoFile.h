#pragma once
// The icon files that tests, benchmarks and the demo feed server serve, with nothing else linked.
#include <cstdint>
#include <string>

namespace ts {

// A one-image, 32-bit icon file as sites serve it: directory, the image bottom-up, an empty mask.
// `bgra` holds the pixels top row first, four bytes each (blue, green, red, alpha).
std::string IcoFile(std::uint32_t width, std::uint32_t height, const std::string& bgra);

} // namespace ts
