/*
 * Turns a parsed calendar into a sorted year, month and day table of holiday names. Load runs the
 * base class's parse, then Extract checks the header lines and sends each VEVENT through AddEvent,
 * AddHoliday and SetDay. Stamp and table are filled while the checks still run, so a failure at
 * any point must clear both. The failure text is kept apart from them and survives that clearing.
 */
#include "HolidayCalendar.h"

#include "ICalDate.h"

#include <algorithm>
#include <utility>

namespace iCalendar {

namespace {

// The entry of `list` with `number`, inserted in ascending order when missing.
template <typename T> T& FindOrInsert(std::vector<T>& list, int number)
{
    // The search yields the first entry not below the number, which is either the match or the
    // place to insert. With entries 1 and 3 and number 2 it points at 3, and the new entry goes in
    // front of it.
    auto it = std::lower_bound(list.begin(), list.end(), number,
                               [](const T& entry, int wanted) { return entry.number < wanted; });
    if (it == list.end() || it->number != number) {
        T entry;
        entry.number = number;
        it = list.insert(it, std::move(entry));
    }
    return *it;
}

} // namespace

CHolidayCalendar::CHolidayCalendar(std::wstring expectedProdId) : m_expectedProdId(std::move(expectedProdId)) {}

int CHolidayCalendar::Load(IByteSource& file, CICSReader& reader)
{
    m_failure.clear();
    ClearTable();
    int loaded = kLoadFailed;
    try {
        loaded = CCalendarObject::Load(file, reader);
    } catch (...) {
        ClearTable();
        throw;
    }
    if (loaded != kLoaded) {
        m_failure = L"the calendar does not parse";
        return kLoadFailed;
    }
    bool extracted = Extract();
    // The tree may go only after Extract, which reads its lines and components. The table and the
    // stamp hold their own copies of the text.
    Clear();
    if (!extracted) {
        ClearTable();
        return kLoadFailed;
    }
    return kLoaded;
}

void CHolidayCalendar::ClearTable()
{
    m_years.clear();
    m_stamp.clear();
}

bool CHolidayCalendar::Extract()
{
    if (!IsComplete()) {
        m_failure = L"the calendar is not complete";
        return false;
    }
    // An empty expected PRODID matches no feed: without the setting nothing is trusted.
    if (m_expectedProdId.empty()) {
        m_failure = L"no publisher is configured";
        return false;
    }
    bool prodId = false;
    bool method = false;
    bool stamp = false;
    // The flags make the first line of each name decide: a later PRODID, METHOD or X-DTSTAMP is
    // neither checked nor stored. The three may come in any order.
    for (const Content& line : GetPendingLines()) {
        if (!prodId && EqualsIgnoringCase(line.GetName(), L"PRODID")) {
            if (line.GetValue() != m_expectedProdId) {
                m_failure = L"PRODID names another publisher";
                return false;
            }
            prodId = true;
        } else if (!method && EqualsIgnoringCase(line.GetName(), L"METHOD")) {
            if (!EqualsIgnoringCase(line.GetValue(), L"PUBLISH")) {
                m_failure = L"METHOD is not PUBLISH";
                return false;
            }
            method = true;
        } else if (!stamp && EqualsIgnoringCase(line.GetName(), L"X-DTSTAMP")) {
            // Stored as written and before it is checked; Load clears it again if the check fails.
            // The parsed numbers serve only as the test.
            m_stamp = line.GetValue();
            int year = 0;
            int month = 0;
            int day = 0;
            if (!ParseICalDate(m_stamp, year, month, day)) {
                m_failure = L"X-DTSTAMP is not a date";
                return false;
            }
            stamp = true;
        }
    }
    if (!prodId || !method || !stamp) {
        m_failure = L"PRODID, METHOD or X-DTSTAMP is missing";
        return false;
    }
    for (const CalendarComponent& component : GetComponents()) {
        if (EqualsIgnoringCase(component.name, L"VEVENT")) {
            AddEvent(component);
        }
    }
    // SetDay creates a year only together with a month and a day, so an empty list means that no
    // event gave a usable holiday.
    if (m_years.empty()) {
        m_failure = L"the calendar holds no holiday";
        return false;
    }
    return true;
}

void CHolidayCalendar::AddEvent(const CalendarComponent& component)
{
    bool holiday = false;
    std::wstring summary;
    const Content* start = nullptr;
    // Everything is collected first and judged after the loop, so the order of lines within the
    // event does not matter. One matching CATEGORIES line is enough, but its whole value must be
    // HOLIDAY in capitals. The first non-empty SUMMARY and the first DTSTART count.
    for (const Content& line : component.lines) {
        if (!holiday && EqualsIgnoringCase(line.GetName(), L"CATEGORIES") && line.GetValue() == L"HOLIDAY") {
            holiday = true;
        }
        if (summary.empty() && EqualsIgnoringCase(line.GetName(), L"SUMMARY")) {
            summary = UnescapeText(line.GetValue());
        }
        if (start == nullptr && EqualsIgnoringCase(line.GetName(), L"DTSTART")) {
            start = &line;
        }
    }
    // An event that lacks one of the three is skipped and does not fail the feed.
    if (holiday && start != nullptr && !summary.empty()) {
        AddHoliday(*start, summary);
    }
}

void CHolidayCalendar::AddHoliday(const Content& start, const std::wstring& name)
{
    // Without a VALUE=DATE parameter nothing is added: DTSTART;VALUE=DATE:20240101 stores year
    // 2024, month 1, day 1, while a plain DTSTART:20240101 is passed over.
    for (const ContentParam& param : start.GetParams()) {
        if (!EqualsIgnoringCase(param.GetName(), L"VALUE")) {
            continue;
        }
        for (const std::wstring& value : param.GetValues()) {
            int year = 0;
            int month = 0;
            int day = 0;
            if (EqualsIgnoringCase(value, L"DATE") && ParseICalDate(start.GetValue(), year, month, day)) {
                SetDay(year, month, day, name);
            }
        }
    }
}

void CHolidayCalendar::SetDay(int year, int month, int day, const std::wstring& name)
{
    // An insertion can move the entries of its own list, but the ones that follow touch only the
    // nested lists, so y and m stay valid here.
    Year& y = FindOrInsert(m_years, year);
    Month& m = FindOrInsert(y.months, month);
    // The last event of a date wins.
    FindOrInsert(m.days, day).name = name;
}

} // namespace iCalendar
