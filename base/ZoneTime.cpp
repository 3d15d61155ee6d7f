/*
 * Converts UTC to the local time of a given Windows time zone and tells whether daylight time
 * applies. UtcToZoneTime first works out standard time, lets IsDaylightTime judge it by the zone's
 * rules, and then adds the daylight shift. Arithmetic runs on FILETIME ticks of 100 ns, so a shift
 * carries over days, months and years.
 */
#include "ZoneTime.h"

namespace {

constexpr LONGLONG kTicksPerMinute = 600000000LL;

bool ToTicks(const SYSTEMTIME& time, LONGLONG& ticks)
{
    FILETIME ft;
    if (!::SystemTimeToFileTime(&time, &ft)) {
        return false;
    }
    ticks = static_cast<LONGLONG>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return true;
}

// Also fills in the day of the week, which IsPastTransition relies on.
bool FromTicks(LONGLONG ticks, SYSTEMTIME& time)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks) >> 32);
    return ::FileTimeToSystemTime(&ft, &time) != FALSE;
}

bool AddMinutes(const SYSTEMTIME& time, LONGLONG minutes, SYSTEMTIME& out)
{
    LONGLONG ticks = 0;
    return ToTicks(time, ticks) && FromTicks(ticks + minutes * kTicksPerMinute, out);
}

int DaysInMonth(int month, int year)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default:
        return 31;
    }
}

bool IsPastTransitionTime(const SYSTEMTIME& rule, const SYSTEMTIME& time)
{
    if (time.wHour != rule.wHour) {
        return time.wHour > rule.wHour;
    }
    return time.wMinute >= rule.wMinute;
}

} // namespace

bool IsPastTransition(const SYSTEMTIME& rule, const SYSTEMTIME& time)
{
    // The latest day on or before the time that falls on the rule's weekday, and which one of the month.
    int back = (static_cast<int>(time.wDayOfWeek) - static_cast<int>(rule.wDayOfWeek) + 7) % 7;
    int day = static_cast<int>(time.wDay) - back;
    // For a rule on the second Sunday and Wednesday the 11th, `back` is 3, `day` is 8 and
    // `occurrence` is 2. A `day` of 0 or less means that weekday has not come yet this month.
    int occurrence = day > 0 ? (day + 6) / 7 : 0;
    int week = static_cast<int>(rule.wDay);
    bool onThatWeek = occurrence == week;
    // Week 5 means the last one. In April, a fourth Sunday on the 25th is the last, as 32 is past
    // 30; on the 22nd a fifth follows on the 29th.
    if (week == 5 && occurrence == 4) {
        // A fifth one may still come this month; only when it cannot is the fourth the last.
        if (day + 7 <= DaysInMonth(time.wMonth, time.wYear)) {
            return false;
        }
        onThatWeek = true;
    }
    if (occurrence > week) {
        return true;
    }
    if (!onThatWeek) {
        return false;
    }
    // In the right week on another weekday, the transition day already lies behind; only on the
    // day itself does the clock decide.
    if (time.wDayOfWeek != rule.wDayOfWeek) {
        return true;
    }
    return IsPastTransitionTime(rule, time);
}

bool IsDaylightTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& standardTime)
{
    const SYSTEMTIME& toDaylight = zone.DaylightDate;
    const SYSTEMTIME& toStandard = zone.StandardDate;
    if (toDaylight.wYear != 0 && toStandard.wYear != 0) {
        LONGLONG t = 0, daylightStart = 0, standardStart = 0;
        if (!ToTicks(standardTime, t) || !ToTicks(toDaylight, daylightStart) || !ToTicks(toStandard, standardStart)) {
            return false;
        }
        // Daylight time runs across the turn of the year here, so it is what lies outside the
        // standard stretch.
        if (standardStart <= daylightStart) {
            return t < standardStart || t >= daylightStart;
        }
        return t >= daylightStart && t < standardStart;
    }
    int dm = toDaylight.wMonth;
    int sm = toStandard.wMonth;
    int tm = standardTime.wMonth;
    if (tm == dm) {
        return IsPastTransition(toDaylight, standardTime);
    }
    if (tm == sm) {
        // The return to standard time is given in daylight time.
        SYSTEMTIME daylightTime;
        // With a DaylightBias of -60 and a StandardBias of 0 this adds 60 minutes: 1:00 standard
        // is compared as 2:00.
        if (!AddMinutes(standardTime, -(static_cast<LONGLONG>(zone.DaylightBias) - zone.StandardBias), daylightTime)) {
            return false;
        }
        return !IsPastTransition(toStandard, daylightTime);
    }
    // With daylight from October to April, months 11, 12 and 1 to 3 qualify.
    if (dm >= sm) {
        return dm < tm || sm > tm;
    }
    return dm < tm && sm > tm;
}

bool UtcToZoneTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& utc, int applyDaylight, SYSTEMTIME& local,
                   int& daylight)
{
    LONGLONG ticks = 0;
    if (!ToTicks(utc, ticks)) {
        return false;
    }
    // Bias is UTC minus local time, hence the subtraction: -60 puts 12:00 UTC at 13:00.
    ticks -= (static_cast<LONGLONG>(zone.Bias) + zone.StandardBias) * kTicksPerMinute;
    SYSTEMTIME standardTime;
    if (!FromTicks(ticks, standardTime)) {
        return false;
    }
    int applied = 0;
    bool hasRules = zone.StandardDate.wMonth != 0 && zone.DaylightDate.wMonth != 0;
    if (hasRules && applyDaylight == 1 && IsDaylightTime(zone, standardTime)) {
        applied = 1;
        // StandardBias is already in `ticks`, so only the difference is applied.
        ticks -= (static_cast<LONGLONG>(zone.DaylightBias) - zone.StandardBias) * kTicksPerMinute;
    }
    SYSTEMTIME result;
    if (!FromTicks(ticks, result)) {
        return false;
    }
    // The outputs are written only once nothing can fail any more.
    local = result;
    daylight = applied;
    return true;
}
