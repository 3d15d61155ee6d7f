/*
 * Packs integers and UTF-16 text byte by byte with shifts, low byte first, so the image does not
 * depend on the machine's byte order, and reads them back through one position that advances only
 * over bytes checked to be there.
 */
#include "CountedString.h"

void AppendInt32(ByteBuffer& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    // 1000 (0x3E8) goes out as E8 03 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((bits >> shift) & 0xFF));
    }
}

void AppendCountedString(ByteBuffer& out, const std::u16string& text)
{
    const std::size_t nul = text.find(u'\0');
    const std::size_t count = nul == std::u16string::npos ? text.size() : nul;
    AppendInt32(out, static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const auto unit = static_cast<std::uint16_t>(text[i]);
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

bool CountedReader::ReadInt32(std::int32_t& value)
{
    if (Remaining() < 4) {
        return false;
    }
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(m_data[m_pos + static_cast<std::size_t>(i)]) << (8 * i);
    }
    m_pos += 4;
    value = static_cast<std::int32_t>(bits);
    return true;
}

bool CountedReader::ReadCountedString(std::uint32_t maximum, std::u16string& text)
{
    // ReadInt32 moves past the count, so its start is kept for going back when the units do not
    // fit.
    const std::size_t start = m_pos;
    std::int32_t signedCount = 0;
    if (!ReadInt32(signedCount)) {
        return false;
    }
    const auto count = static_cast<std::uint32_t>(signedCount);
    // Halving the remainder avoids the overflow that doubling a large count could cause: 5 bytes
    // left hold 2 units, so a count of 3 fails.
    if (count > maximum || Remaining() / 2 < count) {
        m_pos = start;
        return false;
    }
    std::u16string units(count, u'\0');
    for (std::uint32_t i = 0; i < count; ++i) {
        units[i] = static_cast<char16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
    }
    text.swap(units);
    return true;
}
