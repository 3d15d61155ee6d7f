#pragma once
// The counted strings of the settings program's small binary files (cmf.dat, arf.dat, bkimglist.dat,
// citydb.dat): a little-endian int32 count of UTF-16 units, then the units, no terminator. Portable: no
// system header, so it also builds natively for the sanitizers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using ByteBuffer = std::vector<std::uint8_t>;

void AppendInt32(ByteBuffer& out, std::int32_t value);
// Writers count the units up to the first NUL: what follows a NUL never reaches the file.
void AppendCountedString(ByteBuffer& out, const std::u16string& text);

// Reads from a byte image of a file; every read either succeeds whole or leaves the position where it was.
class CountedReader {
public:
    CountedReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    explicit CountedReader(const ByteBuffer& bytes) : CountedReader(bytes.data(), bytes.size()) {}

    bool ReadInt32(std::int32_t& value);
    // Fails when the count (taken unsigned, so a negative count fails) exceeds `maximum` or the rest of the
    // data holds fewer than count x 2 bytes; `text` is then unchanged.
    bool ReadCountedString(std::uint32_t maximum, std::u16string& text);
    std::size_t Remaining() const { return m_size - m_pos; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};
