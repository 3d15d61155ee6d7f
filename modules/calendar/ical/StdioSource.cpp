/*
 * Reads from a C stream, telling its end from an error.
 */
#include "StdioSource.h"

namespace iCalendar {

std::size_t CStdioSource::Read(std::uint8_t* buffer, std::size_t size)
{
    std::size_t n = std::fread(buffer, 1, size, m_file);
    // fread returns 0 in both cases; only the error flag separates them.
    if (n == 0 && std::ferror(m_file)) {
        throw CFileError("reading the calendar file failed");
    }
    return n;
}

} // namespace iCalendar
