/*
 * Hands out a block of memory piece by piece, advancing a position with each read.
 */
#include "MemorySource.h"

#include <algorithm>
#include <cstring>

namespace iCalendar {

CMemorySource::CMemorySource(const void* data, std::size_t size, std::size_t chunk)
    : m_data(static_cast<const std::uint8_t*>(data)), m_size(size), m_chunk(chunk)
{
}

std::size_t CMemorySource::Read(std::uint8_t* buffer, std::size_t size)
{
    // Once the position reaches the size this gives 0, which CICSReader takes as the end of the
    // file.
    std::size_t n = std::min(size, m_size - m_position);
    if (m_chunk != 0) {
        n = std::min(n, m_chunk);
    }
    // memcpy must not get a null pointer even for zero bytes, and an empty source may have one.
    if (n != 0) {
        std::memcpy(buffer, m_data + m_position, n);
        m_position += n;
    }
    return n;
}

} // namespace iCalendar
