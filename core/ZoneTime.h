#pragma once
// UTC to a time zone's local time, by the zone's own transition rules.
#include <windows.h>

// `applyDaylight` 1 applies daylight time where the rules say so; `daylight` is 1 when it was applied.
void UtcToZoneTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& utc, int applyDaylight, SYSTEMTIME& local,
                   int& daylight);
// `t` is local standard time.
bool IsDaylightTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& t);
// True when `t` lies at or after the rule's transition moment in its month (wDay-th wDayOfWeek, 5 = last).
bool IsPastTransition(const SYSTEMTIME& rule, const SYSTEMTIME& t);
