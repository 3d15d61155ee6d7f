#pragma once
// Shared by the reader's tests; portable, so that the native build runs the same cases under the sanitizers.
#include "modules/calendar/ical/CalendarObject.h"
#include "modules/calendar/ical/ICSReader.h"
#include "modules/calendar/ical/MemorySource.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace icaltest {

// Reads cut at every small size and at none, so that line ends, CRLF pairs, folds and multi-byte
// characters fall on read boundaries.
inline const std::vector<std::size_t> kChunks = {0, 1, 2, 3, 5, 7, 77};

// wchar_t is 16 bits on Windows and 32 natively: expected UTF-16 is written as char16_t and widened unit by
// unit.
inline std::wstring W(const std::u16string& text)
{
    return std::wstring(text.begin(), text.end());
}

struct ReadResult {
    std::vector<std::wstring> lines;
    int last = -1; // the result of the call that ended the reading
};

inline ReadResult ReadAll(const std::string& bytes, std::size_t chunk, iCalendar::CICSReader& reader)
{
    iCalendar::CMemorySource source(bytes.data(), bytes.size(), chunk);
    ReadResult result;
    // Bounded: a reader that never reports the end fails the test instead of hanging it.
    for (std::size_t calls = 0; calls <= bytes.size() + 1; ++calls) {
        std::wstring line;
        result.last = reader.ReadLine(source, line);
        if (result.last == iCalendar::CICSReader::kReadFailed) {
            EXPECT_TRUE(line.empty());
            break;
        }
        result.lines.push_back(line);
        if (result.last == iCalendar::CICSReader::kLastLine) {
            break;
        }
    }
    return result;
}

inline ReadResult ReadAll(const std::string& bytes, std::size_t chunk)
{
    iCalendar::CICSReader reader;
    return ReadAll(bytes, chunk, reader);
}

inline int Load(iCalendar::CCalendarObject& calendar, const std::string& bytes, std::size_t chunk = 0)
{
    iCalendar::CMemorySource source(bytes.data(), bytes.size(), chunk);
    iCalendar::CICSReader reader;
    return calendar.Load(source, reader);
}

// Lines joined with CRLF, one after the last too.
inline std::string Crlf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

} // namespace icaltest
