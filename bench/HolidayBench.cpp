// The merge of a holiday feed into the holiday file, run by hand (not by the test suite): for N years, a feed
// of N years (two holidays each) is read into the table and merged into a holiday file that already holds the
// same N years, as when the same feed is downloaded a second time with a newer stamp. The time per year should
// stay flat as N grows: the merge is linear in the file's and the table's years.
// Prints "years<TAB>milliseconds<TAB>microseconds per year" lines.
//
// To run it (build directory B, e.g. build):
//   cmake --build B --target holiday_bench && tools/wineprefix.sh start B/wine
//   eval "$(tools/wineprefix.sh env B/wine)"; /usr/lib/wine/wine B/bench/holiday_bench.exe 'C:\users\Public'
#include "BenchSupport.h"
#include "framework/Handles.h"
#include "modules/calendar/HolidayUpdater.h"
#include "modules/calendar/ical/ICSReader.h"
#include "modules/calendar/ical/MemorySource.h"

#include <cstdio>
#include <string>

namespace {

const std::wstring kProdId = L"-//Bench//Holidays//EN";

std::string Feed(int years, const char* stamp)
{
    std::string text = "BEGIN:VCALENDAR\r\nPRODID:-//Bench//Holidays//EN\r\nMETHOD:PUBLISH\r\nX-DTSTAMP:";
    text += stamp;
    text += "\r\n";
    char date[16];
    for (int y = 0; y < years; ++y) {
        for (const char* monthDay : {"0101", "1103"}) {
            std::snprintf(date, sizeof(date), "%04d%s", 1000 + y, monthDay);
            text += "BEGIN:VEVENT\r\nCATEGORIES:HOLIDAY\r\nSUMMARY:Holiday ";
            text += date;
            text += "\r\nDTSTART;VALUE=DATE:";
            text += date;
            text += "\r\nEND:VEVENT\r\n";
        }
    }
    return text + "END:VCALENDAR\r\n";
}

bool Load(const std::string& feed, iCalendar::CHolidayCalendar& calendar)
{
    iCalendar::CMemorySource source(feed.data(), feed.size());
    iCalendar::CICSReader reader;
    return calendar.Load(source, reader) == iCalendar::CCalendarObject::kLoaded;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: holiday_bench <folder>\n");
        return 2;
    }
    fw::ScopedCoInit com;
    const std::wstring path = std::wstring(argv[1]) + L"\\holiday_bench.xml";
    for (int years : {1000, 2000, 4000, 8000}) {
        ::DeleteFileW(path.c_str());
        iCalendar::CHolidayCalendar first(kProdId);
        iCalendar::CHolidayCalendar second(kProdId);
        if (!Load(Feed(years, "20070101"), first) || !Load(Feed(years, "20080101"), second) ||
            WriteHolidayTable(path, first) != CHolidayUpdater::kWriteDone) {
            std::fprintf(stderr, "holiday_bench: the first file of %d years was not written\n", years);
            return 1;
        }
        double start = bench::NowMs();
        int result = WriteHolidayTable(path, second);
        double ms = bench::NowMs() - start;
        if (result != CHolidayUpdater::kWriteDone) {
            std::fprintf(stderr, "holiday_bench: the merge of %d years failed\n", years);
            return 1;
        }
        std::printf("%d\t%.0f\t%.1f\n", years, ms, 1000.0 * ms / years);
    }
    ::DeleteFileW(path.c_str());
    return 0;
}
