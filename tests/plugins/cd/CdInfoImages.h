#pragma once
// Byte images of the Enhanced-CD information files: INFO.CDP with its language entries, and a SUB_INFO file
// of items. Portable: the native build of the readers' tests uses them too.
#include <cstdint>
#include <string>
#include <vector>

namespace cdimages {

using Bytes = std::vector<std::uint8_t>;

inline Bytes InfoFile(const std::vector<std::string>& codes)
{
    Bytes file(48 + 10 * codes.size(), 0);
    file[32] = static_cast<std::uint8_t>(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        file[48 + 10 * i] = static_cast<std::uint8_t>(codes[i][0]);
        file[48 + 10 * i + 1] = static_cast<std::uint8_t>(codes[i][1]);
    }
    return file;
}

struct Item {
    std::uint8_t type;
    std::string data;
};

// `declared` items in the count field (-1: as many as given).
inline Bytes SubInfoFile(const std::vector<Item>& items, int declared = -1)
{
    Bytes file(46, 0);
    const size_t count = declared < 0 ? items.size() : static_cast<size_t>(declared);
    file[44] = static_cast<std::uint8_t>(count >> 8);
    file[45] = static_cast<std::uint8_t>(count);
    for (const Item& item : items) {
        file.push_back(item.type);
        file.push_back(static_cast<std::uint8_t>(item.data.size()));
        file.insert(file.end(), item.data.begin(), item.data.end());
        if (item.data.size() & 1) {
            file.push_back(0);
        }
    }
    return file;
}

} // namespace cdimages
