#include "ZoneTime.h"

namespace {
const LONGLONG kMinute = 600000000LL;

LONGLONG ToTicks(const SYSTEMTIME& t)
{
    FILETIME ft = {};
    ::SystemTimeToFileTime(&t, &ft);
    return (LONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

SYSTEMTIME FromTicks(LONGLONG ticks)
{
    FILETIME ft;
    ft.dwLowDateTime = DWORD(ticks & 0xFFFFFFFF);
    ft.dwHighDateTime = DWORD(ticks >> 32);
    SYSTEMTIME t = {};
    ::FileTimeToSystemTime(&ft, &t);
    return t;
}

SYSTEMTIME AddMinutes(const SYSTEMTIME& t, LONGLONG minutes)
{
    return FromTicks(ToTicks(t) + minutes * kMinute);
}

bool IsLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        return IsLeap(year) ? 29 : 28;
    }
    return (month >= 1 && month <= 12) ? kDays[month - 1] : 31;
}

bool IsPastTimeOfDay(const SYSTEMTIME& rule, const SYSTEMTIME& t)
{
    if (t.wHour != rule.wHour) {
        return t.wHour > rule.wHour;
    }
    return t.wMinute >= rule.wMinute;
}
} // namespace

bool IsPastTransition(const SYSTEMTIME& rule, const SYSTEMTIME& t)
{
    // The most recent day with the rule's weekday, on or before t, and its occurrence in the month.
    int back = (int(t.wDayOfWeek) - int(rule.wDayOfWeek) + 7) % 7;
    int day = int(t.wDay) - back;
    int occurrence = day > 0 ? (day + 6) / 7 : 0;
    int week = rule.wDay;
    if (occurrence > week) {
        return true;
    }
    if (week == 5 && occurrence == 4) {
        if (day + 7 <= DaysInMonth(t.wYear, t.wMonth)) {
            return false; // the last occurrence is still ahead
        }
        occurrence = week;
    }
    if (occurrence == week) {
        if (t.wDayOfWeek != rule.wDayOfWeek) {
            return true;
        }
        return IsPastTimeOfDay(rule, t);
    }
    return false;
}

bool IsDaylightTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& t)
{
    const SYSTEMTIME& dl = zone.DaylightDate;
    const SYSTEMTIME& st = zone.StandardDate;
    if (dl.wYear != 0 && st.wYear != 0) {
        LONGLONG now = ToTicks(t);
        LONGLONG daylight = ToTicks(dl);
        LONGLONG standard = ToTicks(st);
        if (standard <= daylight) {
            return now < standard || now >= daylight;
        }
        return now >= daylight && now < standard;
    }
    int dm = dl.wMonth, sm = st.wMonth, tm = t.wMonth;
    if (tm == dm) {
        return IsPastTransition(dl, t);
    }
    if (tm == sm) {
        SYSTEMTIME inDaylight = AddMinutes(t, -(LONGLONG(zone.DaylightBias) - zone.StandardBias));
        return !IsPastTransition(st, inDaylight);
    }
    if (dm >= sm) {
        return dm < tm || sm > tm;
    }
    return dm < tm && sm > tm;
}

void UtcToZoneTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& utc, int applyDaylight, SYSTEMTIME& local,
                   int& daylight)
{
    daylight = 0;
    bool hasRules = zone.StandardDate.wMonth != 0 && zone.DaylightDate.wMonth != 0;
    SYSTEMTIME standard = AddMinutes(utc, -(LONGLONG(zone.Bias) + zone.StandardBias));
    local = standard;
    if (hasRules && applyDaylight == 1 && IsDaylightTime(zone, standard)) {
        daylight = 1;
        local = AddMinutes(standard, -(LONGLONG(zone.DaylightBias) - zone.StandardBias));
    }
}
