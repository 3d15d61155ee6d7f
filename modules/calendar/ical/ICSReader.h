#pragma once
// Reads the content lines of a calendar file: physical lines unfolded into logical lines, decoded to UTF-16.
//
// Line ends are CRLF or a bare LF (files saved by hand or passed through a Unix tool have those). A physical
// line may be of any length (generators do not keep to 75 bytes); what bounds memory is the limit on one
// logical line and on the whole file, both generous for a calendar of holidays; beyond either the read fails.
#include "ByteSource.h"
#include "ICSLine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace iCalendar {

class CICSReader {
public:
    enum : int { kLineRead = 0, kLastLine = 1, kReadFailed = 2 };
    static constexpr std::size_t kDefaultMaxLineBytes = std::size_t(1) << 20;
    static constexpr std::uint64_t kDefaultMaxFileBytes = std::uint64_t(16) << 20;

    CICSReader() : CICSReader(kDefaultMaxLineBytes, kDefaultMaxFileBytes) {}
    CICSReader(std::size_t maxLineBytes, std::uint64_t maxFileBytes);
    CICSReader(const CICSReader&) = delete;
    CICSReader& operator=(const CICSReader&) = delete;

    // kLineRead: a logical line is in `line` and more may follow; kLastLine: it was the file's last one (empty
    // when the file held no more lines); kReadFailed: a limit was passed, `line` is empty and every later
    // call fails too. Empty physical lines are skipped wherever they stand. CFileError passes through, and
    // the reader fails from then on.
    int ReadLine(IByteSource& file, std::wstring& line);

private:
    // Makes at least `wanted` unconsumed bytes available unless the file ends first; returns how many are.
    std::size_t Fill(IByteSource& file, std::size_t wanted);
    // Appends the physical line starting at the current byte, without its line end, to m_line. False when a
    // limit was passed.
    bool TakePhysicalLine(IByteSource& file);
    int Fail(std::wstring& line);

    // Bytes read from the file and not yet consumed: the start of the next physical line stays here from
    // one call to the next.
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_position = 0;
    std::size_t m_end = 0;
    bool m_fileEnded = false;
    std::uint64_t m_fileBytes = 0;
    std::uint64_t m_maxFileBytes;
    bool m_failed = false;
    CICSLine m_line;
};

} // namespace iCalendar
