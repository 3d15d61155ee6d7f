/*
 * Builds the component list from content lines with one flat stack. Load passes the reader's lines
 * to ProcessLine, which pushes each parsed line other than an END; an END line takes the newest
 * BEGIN and the lines after it off the back and turns them into a component. Lines are charged
 * against an entry count and a byte estimate before they are kept, and a failure clears the whole
 * object.
 */
#include "CalendarObject.h"

#include <iterator>

namespace iCalendar {

namespace {

const wchar_t kBegin[] = L"BEGIN";
const wchar_t kEnd[] = L"END";
const wchar_t kCalendar[] = L"VCALENDAR";

std::size_t CountEntries(const Content& content)
{
    std::size_t entries = 1 + content.GetParams().size();
    for (const ContentParam& param : content.GetParams()) {
        entries += param.GetValues().size();
    }
    return entries;
}

// Estimated storage of a line: the object and its strings.
std::size_t HeldBytes(const Content& content)
{
    // Capacity is counted, not length, because reserved space is held too; the 2 covers both
    // strings' terminators.
    std::size_t bytes =
        sizeof(Content) + sizeof(wchar_t) * (content.GetName().capacity() + content.GetValue().capacity() + 2);
    for (const ContentParam& param : content.GetParams()) {
        bytes += sizeof(ContentParam) + sizeof(wchar_t) * (param.GetName().capacity() + 1);
        for (const std::wstring& value : param.GetValues()) {
            bytes += sizeof(std::wstring) + sizeof(wchar_t) * (value.capacity() + 1);
        }
    }
    return bytes;
}

std::size_t HeldBytes(const CalendarComponent& component)
{
    return sizeof(CalendarComponent) + sizeof(wchar_t) * (component.name.capacity() + 1);
}

// The index of the newest BEGIN line, or the size when there is none.
std::size_t FindNewestBegin(const std::vector<Content>& lines)
{
    // Searching from the back closes nested blocks innermost first.
    for (std::size_t i = lines.size(); i > 0; --i) {
        if (EqualsIgnoringCase(lines[i - 1].GetName(), kBegin)) {
            return i - 1;
        }
    }
    return lines.size();
}

} // namespace

int CCalendarObject::Load(IByteSource& file, CICSReader& reader)
{
    Clear();
    try {
        std::wstring line;
        for (;;) {
            int read = reader.ReadLine(file, line);
            if (read == CICSReader::kReadFailed) {
                break;
            }
            int processed = ProcessLine(line);
            if (processed == kComplete) {
                return kLoaded;
            }
            // Tested only after the line was processed, so an END:VCALENDAR that ends the data
            // without a line break still loads.
            if (processed == kStructureError || read == CICSReader::kLastLine) {
                break;
            }
        }
    } catch (...) {
        Clear();
        throw;
    }
    Clear();
    return kLoadFailed;
}

int CCalendarObject::ProcessLine(std::wstring_view text)
{
    // The line and its line end, of which the file held at least as many bytes.
    m_inputChars += text.size() + 1;
    Content line;
    if (!line.Parse(text)) {
        return kGoOn;
    }
    if (m_pending.empty() &&
        (!EqualsIgnoringCase(line.GetName(), kBegin) || !EqualsIgnoringCase(line.GetValue(), kCalendar))) {
        return Fail();
    }
    if (!EqualsIgnoringCase(line.GetName(), kEnd)) {
        std::size_t entries = CountEntries(line);
        // The subtraction cannot wrap, as m_entries never exceeds m_maxEntries. Hold comes last
        // because it charges the bytes when it succeeds.
        if (entries > m_maxEntries - m_entries || !Hold(HeldBytes(line))) {
            return Fail();
        }
        m_entries += entries;
        m_pending.push_back(std::move(line));
        return kGoOn;
    }
    std::size_t begin = FindNewestBegin(m_pending);
    if (EqualsIgnoringCase(line.GetValue(), kCalendar)) {
        // A newest BEGIN anywhere but index 0 means a block is still open, a nested VCALENDAR
        // included. A calendar without components is refused as well.
        if (begin != 0 || !EqualsIgnoringCase(m_pending[0].GetValue(), kCalendar) || m_components.empty()) {
            return Fail();
        }
        m_entries -= CountEntries(m_pending[0]);
        m_heldBytes -= HeldBytes(m_pending[0]);
        m_pending.erase(m_pending.begin());
        m_complete = true;
        return kComplete;
    }
    if (begin == m_pending.size() || !EqualsIgnoringCase(m_pending[begin].GetValue(), line.GetValue())) {
        return Fail();
    }
    CalendarComponent component;
    component.name = m_pending[begin].GetValue();
    // Only the lines after the BEGIN are moved out; the BEGIN itself must stay intact, since its
    // entries and bytes are still to be measured below. The moved lines keep their charges, as the
    // component goes on holding them.
    component.lines.assign(std::make_move_iterator(m_pending.begin() + static_cast<std::ptrdiff_t>(begin) + 1),
                           std::make_move_iterator(m_pending.end()));
    // The component takes its BEGIN line's place in the count.
    m_entries = m_entries - CountEntries(m_pending[begin]) + 1;
    m_heldBytes = m_heldBytes - HeldBytes(m_pending[begin]);
    if (!Hold(HeldBytes(component))) {
        return Fail();
    }
    m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(begin), m_pending.end());
    m_components.push_back(std::move(component));
    return kGoOn;
}

void CCalendarObject::Clear()
{
    // Swapped out, not cleared: a large file's storage is given back.
    std::vector<CalendarComponent>().swap(m_components);
    std::vector<Content>().swap(m_pending);
    m_complete = false;
    m_entries = 0;
    m_heldBytes = 0;
    m_inputChars = 0;
}

bool CCalendarObject::Hold(std::size_t bytes)
{
    // After 1000 characters of input the limit is 1000 * 16 + 262144 = 278144 bytes. Ignored lines
    // raise it too, because ProcessLine counts the text before parsing.
    std::uint64_t allowed = m_inputChars * kHeldBytesPerInputChar + kHeldBytesAllowance;
    if (m_heldBytes + std::uint64_t(bytes) > allowed) {
        return false;
    }
    m_heldBytes += bytes;
    return true;
}

int CCalendarObject::Fail()
{
    Clear();
    return kStructureError;
}

} // namespace iCalendar
