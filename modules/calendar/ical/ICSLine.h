#pragma once
// The raw bytes of one logical line, its folds joined. Decoded only once complete: a fold may split a
// multi-byte character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace iCalendar {

class CICSLine {
public:
    explicit CICSLine(std::size_t limit) : m_limit(limit) {}

    // False, with nothing appended, when the line would grow beyond the limit.
    bool Append(const std::uint8_t* data, std::size_t size);
    // Keeps the buffer's capacity for the next line.
    void Clear() { m_bytes.clear(); }
    std::size_t GetSize() const { return m_bytes.size(); }
    // UTF-16, invalid UTF-8 as U+FFFD.
    void Decode(std::wstring& out) const;

private:
    std::size_t m_limit;
    std::vector<std::uint8_t> m_bytes;
};

} // namespace iCalendar
