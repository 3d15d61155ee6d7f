#pragma once
// A parsed calendar: its components, flattened in the order their END lines were read (a nested component
// before the one that holds it), and the lines that stood directly inside VCALENDAR. Structure is checked
// strictly, though BEGIN, END and component names ignore case; meaning is left to derived classes.
#include "ByteSource.h"
#include "CalendarComponent.h"
#include "Content.h"
#include "ICSReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace iCalendar {

class CCalendarObject {
public:
    enum : int { kLoaded = 0, kLoadFailed = 2 };
    enum : int { kGoOn = 0, kComplete = 1, kStructureError = 2 };
    // Content lines, parameters, parameter values and components held at once: a downloaded file cannot make the object
    // grow without bound, whatever its lines look like.
    static constexpr std::size_t kDefaultMaxEntries = std::size_t(1) << 20;
    // What the parse tree may take, in proportion to the text read so far: short lines cost more than their
    // text, and a file of tiny lines must not take a hundred times its size. The allowance lets small
    // calendars through whatever their lines.
    static constexpr std::size_t kHeldBytesPerInputChar = 16;
    static constexpr std::size_t kHeldBytesAllowance = std::size_t(256) << 10;

    explicit CCalendarObject(std::size_t maxEntries = kDefaultMaxEntries) : m_maxEntries(maxEntries) {}
    virtual ~CCalendarObject() = default;
    CCalendarObject(const CCalendarObject&) = delete;
    CCalendarObject& operator=(const CCalendarObject&) = delete;

    // Clears, then reads and processes lines up to END:VCALENDAR (nothing after it is read). kLoadFailed,
    // with nothing kept, when a read or the structure fails or the file ends first. A CFileError passes
    // through, the object cleared.
    virtual int Load(IByteSource& file, CICSReader& reader);

    // kGoOn, kComplete (END:VCALENDAR closed the calendar), or kStructureError with everything cleared.
    // A line that does not parse is ignored.
    int ProcessLine(std::wstring_view line);
    void Clear();

    bool IsComplete() const { return m_complete; }
    const std::vector<CalendarComponent>& GetComponents() const { return m_components; }
    // Lines not yet in a component; once complete, the calendar's own properties in file order.
    const std::vector<Content>& GetPendingLines() const { return m_pending; }

private:
    int Fail();
    // False when holding `bytes` more would pass what the text read so far allows.
    bool Hold(std::size_t bytes);

    std::vector<CalendarComponent> m_components;
    std::vector<Content> m_pending;
    bool m_complete = false;
    std::size_t m_entries = 0;
    std::size_t m_maxEntries;
    std::size_t m_heldBytes = 0;
    std::uint64_t m_inputChars = 0;
};

} // namespace iCalendar
