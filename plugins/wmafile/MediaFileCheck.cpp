#include "MediaFileCheck.h"

#include <cstring>

namespace wmafile {

namespace {

using Guid = uint8_t[16];

// The GUIDs as they are stored: the first three fields little-endian.
constexpr Guid kHeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kDataObject = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kStreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                    0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

constexpr size_t kObjectHead = 24; // GUID and 64-bit size
constexpr size_t kHeaderHead = 30; // the header object's head, its count and two reserved bytes
constexpr uint64_t kDataHead = 50; // the data object's head, file id, packet count, reserved
// The properties objects' fixed parts: the file's (ids, sizes, times, flags, packet sizes, bitrate) and a
// stream's (its type, error correction type, time offset, the two lengths that follow, flags, reserved).
constexpr uint64_t kFilePropertiesSize = 104;
constexpr size_t kStreamPropertiesHead = 78;
constexpr uint32_t kMaxHeaderObjects = 4096;
constexpr uint32_t kMaxRiffChunks = 4096;

uint64_t Le(const uint8_t* bytes, size_t size)
{
    uint64_t v = 0;
    for (size_t i = size; i-- > 0;) {
        v = (v << 8) | bytes[i];
    }
    return v;
}

bool Same(const uint8_t* bytes, const Guid& guid)
{
    return std::memcmp(bytes, guid, sizeof(Guid)) == 0;
}

bool AsfAddsUp(const FileReader& read, uint64_t fileSize)
{
    uint8_t head[kHeaderHead];
    if (fileSize < kHeaderHead || !read(0, head, sizeof head) || !Same(head, kHeaderObject)) {
        return false;
    }
    const uint64_t headerSize = Le(head + 16, 8);
    const uint64_t count = Le(head + 24, 4);
    if (headerSize < kHeaderHead || headerSize > fileSize || count > kMaxHeaderObjects) {
        return false;
    }
    bool fileProperties = false;
    bool stream = false;
    uint64_t at = kHeaderHead;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t object[kObjectHead];
        if (headerSize - at < kObjectHead || !read(at, object, sizeof object)) {
            return false;
        }
        const uint64_t size = Le(object + 16, 8);
        if (size < kObjectHead || size > headerSize - at) {
            return false;
        }
        // The control reads the properties' fields wherever the object ends: a bare head is no object.
        if (Same(object, kFileProperties)) {
            if (size < kFilePropertiesSize) {
                return false;
            }
            fileProperties = true;
        } else if (Same(object, kStreamProperties)) {
            uint8_t properties[kStreamPropertiesHead];
            if (size < kStreamPropertiesHead || !read(at, properties, sizeof properties) ||
                Le(properties + 64, 4) + Le(properties + 68, 4) > size - kStreamPropertiesHead) {
                return false;
            }
            stream = true;
        }
        at += size;
    }
    if (at != headerSize || !fileProperties || !stream) {
        return false;
    }
    uint8_t data[kObjectHead];
    if (fileSize - at < kDataHead || !read(at, data, sizeof data) || !Same(data, kDataObject)) {
        return false;
    }
    const uint64_t dataSize = Le(data + 16, 8);
    return dataSize >= kDataHead && dataSize <= fileSize - at;
}

bool WaveAddsUp(const FileReader& read, uint64_t fileSize)
{
    uint8_t head[12];
    if (fileSize < sizeof head || !read(0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        return false;
    }
    const uint64_t end = 8 + Le(head + 4, 4);
    if (end > fileSize) {
        return false;
    }
    bool format = false;
    uint64_t at = sizeof head;
    for (uint32_t i = 0; i < kMaxRiffChunks && end - at >= 8; ++i) {
        uint8_t chunk[8];
        if (!read(at, chunk, sizeof chunk)) {
            return false;
        }
        const uint64_t size = Le(chunk + 4, 4);
        if (size > end - at - 8) {
            return false;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // At least the PCM format record: tag, channels, rate, byte rate, block align, bits.
            format = size >= 16;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            return format;
        }
        // Chunks are padded to an even size.
        at += 8 + size + (size & 1);
        if (at > end) {
            return false;
        }
    }
    return false;
}

} // namespace

bool ContainerAddsUp(const FileReader& read, uint64_t fileSize)
{
    return AsfAddsUp(read, fileSize) || WaveAddsUp(read, fileSize);
}

} // namespace wmafile
