#include "ICSReader.h"

#include <cstring>

namespace iCalendar {

namespace {

constexpr std::size_t kBlockBytes = 16384;

bool IsBlank(std::uint8_t byte)
{
    return byte == ' ' || byte == '\t';
}

} // namespace

CICSReader::CICSReader(std::size_t maxLineBytes, std::uint64_t maxFileBytes)
    : m_buffer(kBlockBytes), m_maxFileBytes(maxFileBytes), m_line(maxLineBytes)
{
}

int CICSReader::ReadLine(IByteSource& file, std::wstring& line)
{
    line.clear();
    m_line.Clear();
    if (m_failed) {
        return kReadFailed;
    }
    bool started = false;
    for (;;) {
        // Two bytes tell an empty line, a continuation and the start of the next logical line apart.
        std::size_t available = Fill(file, 2);
        if (m_failed) {
            return Fail(line);
        }
        if (available == 0) {
            m_line.Decode(line);
            return kLastLine;
        }
        std::uint8_t first = m_buffer[m_position];
        if (first == '\n') {
            ++m_position;
            continue;
        }
        if (first == '\r' && available >= 2 && m_buffer[m_position + 1] == '\n') {
            m_position += 2;
            continue;
        }
        bool continuation = started && IsBlank(first);
        if (started && !continuation) {
            m_line.Decode(line);
            return kLineRead;
        }
        started = true;
        // A fold inserted exactly one blank: any further blank is the text's own.
        if (continuation) {
            ++m_position;
        }
        if (!TakePhysicalLine(file)) {
            return Fail(line);
        }
    }
}

std::size_t CICSReader::Fill(IByteSource& file, std::size_t wanted)
{
    std::size_t available = m_end - m_position;
    if (available >= wanted || m_fileEnded || m_failed) {
        return available;
    }
    // Only a byte or two are ever left over here: moving them is cheap.
    std::memmove(m_buffer.data(), m_buffer.data() + m_position, available);
    m_position = 0;
    m_end = available;
    while (m_end < wanted && !m_fileEnded) {
        // Marked failed across the read: should the source throw, the reader has lost its place in the line.
        m_failed = true;
        std::size_t n = file.Read(m_buffer.data() + m_end, m_buffer.size() - m_end);
        m_failed = false;
        if (n == 0) {
            m_fileEnded = true;
            break;
        }
        m_end += n;
        m_fileBytes += n;
        if (m_fileBytes > m_maxFileBytes) {
            m_failed = true;
            break;
        }
    }
    return m_end - m_position;
}

bool CICSReader::TakePhysicalLine(IByteSource& file)
{
    for (;;) {
        std::size_t available = m_end - m_position;
        // A lone CR at the end of the buffer may be the first half of a CRLF.
        if (available == 0 || (available == 1 && m_buffer[m_position] == '\r')) {
            available = Fill(file, available + 1);
            if (m_failed) {
                return false;
            }
            if (available == 0) {
                return true;
            }
        }
        const std::uint8_t* start = m_buffer.data() + m_position;
        auto* lineFeed = static_cast<const std::uint8_t*>(std::memchr(start, '\n', available));
        if (lineFeed != nullptr) {
            std::size_t length = static_cast<std::size_t>(lineFeed - start);
            m_position += length + 1;
            if (length > 0 && start[length - 1] == '\r') {
                --length;
            }
            return m_line.Append(start, length);
        }
        std::size_t length = available;
        if (!m_fileEnded && start[length - 1] == '\r') {
            --length;
        }
        if (!m_line.Append(start, length)) {
            return false;
        }
        m_position += length;
        if (m_fileEnded && m_position == m_end) {
            return true;
        }
    }
}

int CICSReader::Fail(std::wstring& line)
{
    m_failed = true;
    m_line.Clear();
    line.clear();
    return kReadFailed;
}

} // namespace iCalendar
