#pragma once
// Where the reader takes a calendar's bytes from: a file, a download, memory.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace iCalendar {

// A read that failed. The reader does not catch it: its caller decides what a broken file means.
class CFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Copies up to `size` bytes (size > 0) into `buffer`; 0 only at the end of the data. Throws CFileError.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t size) = 0;
};

} // namespace iCalendar
