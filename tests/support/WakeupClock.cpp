/*
 * Computes the times by which a test sets a program's clock ahead and checks the alarms it arms.
 * Local times are turned into UTC ticks of 100 ns, and leads are differences of such ticks. A test
 * takes an alarm minute, derives the lead from it, and passes that same lead to the script line
 * and to Reached.
 */
#include "WakeupClock.h"

#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdio>

namespace wake {
namespace {
constexpr ULONGLONG kTicksPerDay = 864000000000ULL;

ULONGLONG Ticks(const FILETIME& time)
{
    return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// `local` plus `days` in UTC, as the system's zone converts it.
ULONGLONG UtcTicks(const SYSTEMTIME& local, int days)
{
    FILETIME file;
    ::SystemTimeToFileTime(&local, &file);
    // Days are added to the local time before the zone is applied, so the alarm keeps its
    // wall-clock hour across a change to or from summer time.
    const ULONGLONG shifted = Ticks(file) + ULONGLONG(days) * kTicksPerDay;
    file = FILETIME{DWORD(shifted), DWORD(shifted >> 32)};
    SYSTEMTIME later, utc;
    ::FileTimeToSystemTime(&file, &later);
    ::TzSpecificLocalTimeToSystemTime(nullptr, &later, &utc);
    ::SystemTimeToFileTime(&utc, &file);
    return Ticks(file);
}

ULONGLONG NowTicks()
{
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return Ticks(now);
}
} // namespace

SYSTEMTIME AlarmMinute()
{
    SYSTEMTIME alarm = ts::LocalTimeIn(2);
    alarm.wSecond = 0;
    alarm.wMilliseconds = 0;
    return alarm;
}

LONGLONG ClockAhead(const SYSTEMTIME& alarm, DWORD beforeMs)
{
    // A millisecond is 10000 ticks. With the alarm 90 s away and `beforeMs` 3000, the lead is
    // 900000000 - 30000000 = 870000000 ticks, which ClockAheadLine writes as 87.000.
    return LONGLONG(UtcTicks(alarm, 0) - NowTicks()) - LONGLONG(beforeMs) * 10000;
}

std::string ClockAheadLine(LONGLONG ahead)
{
    char line[64];
    std::snprintf(line, sizeof(line), "clock_ahead %.3f\n", double(ahead) / 1e7);
    return line;
}

bool Reached(const SYSTEMTIME& alarm, LONGLONG ahead)
{
    return NowTicks() + ULONGLONG(ahead) >= UtcTicks(alarm, 0);
}

std::wstring ArmedLine(const SYSTEMTIME& alarm, int days)
{
    const ULONGLONG ticks = UtcTicks(alarm, days);
    const FILETIME file = {DWORD(ticks), DWORD(ticks >> 32)};
    SYSTEMTIME at;
    ::FileTimeToSystemTime(&file, &at);
    wchar_t line[64];
    std::swprintf(line, 64, L"SetWaitableTimer\t%04u-%02u-%02u %02u:%02u:%02u\t1", at.wYear, at.wMonth, at.wDay,
                  at.wHour, at.wMinute, at.wSecond);
    return line;
}
std::vector<std::wstring> PlatformFakeEnv(const std::wstring& script, const std::wstring& log)
{
    return {L"DAYTIDE_PLATFORM_FAKE=" + ts::PlatformFakeDll(), L"PLATFORM_FAKE_SCRIPT=" + script,
            L"PLATFORM_FAKE_LOG=" + log};
}

bool Logged(const std::wstring& log, const std::wstring& line)
{
    // The log is read anew on each call, so a caller can poll while the program still writes.
    const auto lines = ts::ReadLogLines(log);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace wake
