#pragma once
// An open C stream as a source (tests and native builds); a read error throws CFileError.
#include "ByteSource.h"

#include <cstdio>

namespace iCalendar {

class CStdioSource : public IByteSource {
public:
    // Not owned: the caller closes the stream.
    explicit CStdioSource(std::FILE* file) : m_file(file) {}

    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;

private:
    std::FILE* m_file;
};

} // namespace iCalendar
