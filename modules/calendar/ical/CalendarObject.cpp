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

// The index of the newest BEGIN line, or the size when there is none.
std::size_t FindNewestBegin(const std::vector<Content>& lines)
{
    for (std::size_t i = lines.size(); i > 0; --i) {
        if (lines[i - 1].GetName() == kBegin) {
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
    Content line;
    if (!line.Parse(text)) {
        return kGoOn;
    }
    if (m_pending.empty() && (line.GetName() != kBegin || line.GetValue() != kCalendar)) {
        return Fail();
    }
    if (line.GetName() != kEnd) {
        std::size_t entries = CountEntries(line);
        if (entries > m_maxEntries - m_entries) {
            return Fail();
        }
        m_entries += entries;
        m_pending.push_back(std::move(line));
        return kGoOn;
    }
    std::size_t begin = FindNewestBegin(m_pending);
    if (line.GetValue() == kCalendar) {
        if (begin != 0 || m_pending[0].GetValue() != kCalendar || m_components.empty()) {
            return Fail();
        }
        m_entries -= CountEntries(m_pending[0]);
        m_pending.erase(m_pending.begin());
        m_complete = true;
        return kComplete;
    }
    if (begin == m_pending.size() || m_pending[begin].GetValue() != line.GetValue()) {
        return Fail();
    }
    CalendarComponent component;
    component.name = line.GetValue();
    component.lines.assign(std::make_move_iterator(m_pending.begin() + static_cast<std::ptrdiff_t>(begin) + 1),
                           std::make_move_iterator(m_pending.end()));
    // The component takes its BEGIN line's place in the count.
    m_entries = m_entries - CountEntries(m_pending[begin]) + 1;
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
}

int CCalendarObject::Fail()
{
    Clear();
    return kStructureError;
}

} // namespace iCalendar
