#pragma once
// A holiday feed read into a year/month/day table of holiday names. The feed must name the expected
// publisher (PRODID), be published (METHOD:PUBLISH) and carry a date stamp (X-DTSTAMP); a holiday is a
// VEVENT with CATEGORIES:HOLIDAY, a SUMMARY and a date-only DTSTART.
#include "CalendarObject.h"

#include <string>
#include <vector>

namespace iCalendar {

class CHolidayCalendar : public CCalendarObject {
public:
    struct Day {
        int number = 0;
        std::wstring name;
    };
    struct Month {
        int number = 0;
        std::vector<Day> days; // ascending, no duplicates
    };
    struct Year {
        int number = 0;
        std::vector<Month> months; // ascending, no duplicates
    };

    // The PRODID the feed must carry exactly; a setting of the installation, never built in.
    explicit CHolidayCalendar(std::wstring expectedProdId = std::wstring());

    void SetExpectedProdId(const std::wstring& prodId) { m_expectedProdId = prodId; }

    // kLoaded when the feed parsed and held at least one holiday: the table stays, the parse tree is dropped.
    // kLoadFailed otherwise, with the table empty. A CFileError passes through, the table empty.
    int Load(IByteSource& file, CICSReader& reader) override;

    const std::vector<Year>& GetYears() const { return m_years; }
    const std::wstring& GetStamp() const { return m_stamp; }
    void ClearTable();

    // Why the last Load failed (empty after success); for the trace.
    const std::wstring& GetFailure() const { return m_failure; }

private:
    bool Extract();
    void AddEvent(const CalendarComponent& component);
    void AddHoliday(const Content& start, const std::wstring& name);
    void SetDay(int year, int month, int day, const std::wstring& name);

    std::wstring m_expectedProdId;
    std::vector<Year> m_years;
    std::wstring m_stamp;
    std::wstring m_failure;
};

} // namespace iCalendar
