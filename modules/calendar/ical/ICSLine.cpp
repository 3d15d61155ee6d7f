/*
 * Collects the bytes of a line up to a fixed limit and converts them in one go.
 */
#include "ICSLine.h"

#include "Utf8.h"

namespace iCalendar {

bool CICSLine::Append(const std::uint8_t* data, std::size_t size)
{
    // Comparing with the room left avoids a sum that could wrap; the stored size never exceeds the
    // limit, so the subtraction cannot either.
    if (size > m_limit - m_bytes.size()) {
        return false;
    }
    m_bytes.insert(m_bytes.end(), data, data + size);
    return true;
}

void CICSLine::Decode(std::wstring& out) const
{
    out.clear();
    AppendUtf8AsUtf16(m_bytes.data(), m_bytes.size(), out);
}

} // namespace iCalendar
