#pragma once
// Bytes in memory as a source. Reads can be cut to a chunk size so that every split of the data is reachable.
#include "ByteSource.h"

namespace iCalendar {

class CMemorySource : public IByteSource {
public:
    // The data is not copied: it must outlive the source.
    CMemorySource(const void* data, std::size_t size, std::size_t chunk = 0);

    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_chunk; // 0: no cut
    std::size_t m_position = 0;
};

} // namespace iCalendar
