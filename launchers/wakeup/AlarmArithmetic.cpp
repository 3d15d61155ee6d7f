/*
 * Stateless arithmetic for the weekly alarms: it finds how many days ahead an alarm lies, and
 * rounds a span so that it can be tested against a limit in seconds.
 */
#include "AlarmArithmetic.h"

int NormalizeAlarmDay(int day)
{
    return day >= 1 && day <= 7 ? day : 1;
}

int AlarmDayDistance(int alarmDay, int today, int alarmHour, int alarmMinute, int nowHour, int nowMinute)
{
    int days = alarmDay - today;
    if (days < 0) {
        days += 7;
    }
    // At 7:00 a 7:00 alarm compares 420 <= 420 and gives 7, so an alarm re-armed in the minute it
    // rings does not ring twice.
    if (days == 0 && alarmHour * 60 + alarmMinute <= nowHour * 60 + nowMinute) {
        days = 7;
    }
    return days;
}

std::int64_t SpanToWholeSeconds(double spanDays)
{
    const double halfSecond = 5.787037037037037e-6;
    double rounded = spanDays + (spanDays < 0 ? -halfSecond : halfSecond);
    return static_cast<std::int64_t>(rounded * 86400.0);
}

bool IsWithinSeconds(std::int64_t seconds, int limit)
{
    return -std::int64_t(limit) < seconds && seconds < std::int64_t(limit);
}
