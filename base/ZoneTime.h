#pragma once
// Local time of a time zone from UTC, by the zone's own daylight rules (not the machine's).
#include <windows.h>

// local = UTC - (Bias + StandardBias) minutes; when the zone has daylight rules (both transition months
// set), applyDaylight is 1 and that standard time lies in the daylight period, a further
// (DaylightBias - StandardBias) minutes are taken off and daylight becomes 1 (else 0). False, with the
// outs unchanged, when the UTC time is not a valid date.
bool UtcToZoneTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& utc, int applyDaylight, SYSTEMTIME& local,
                   int& daylight);
// Whether daylight time applies at a local standard time (its wDayOfWeek must be right). Absolute
// transition dates when both have a year, else the monthly rules.
bool IsDaylightTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& standardTime);
// Whether the time lies at or after the rule's transition in its month: the wDay-th (5: last) wDayOfWeek
// of the month at wHour:wMinute. The time's wDayOfWeek must be right.
bool IsPastTransition(const SYSTEMTIME& rule, const SYSTEMTIME& time);
