#pragma once
// The wake-up alarms' arithmetic: which day ahead an alarm rings, and whether one is due. Pure code (no
// Windows headers), so that it also builds natively.
#include <cstdint>

// The alarm's day: 1 (Sunday) .. 7 (Saturday); any other value gives Sunday.
int NormalizeAlarmDay(int day);
// Whole days from today to the alarm (0..7): an alarm whose time today is the current minute or earlier
// rings next week. Seconds do not count. `today` is 1 (Sunday) .. 7 (Saturday).
int AlarmDayDistance(int alarmDay, int today, int alarmHour, int alarmMinute, int nowHour, int nowMinute);
// A span of days as whole seconds: half a second added with the span's sign, then the fraction cut.
std::int64_t SpanToWholeSeconds(double spanDays);
// Whether an alarm `seconds` away (either side) lies strictly within `limit` seconds.
bool IsWithinSeconds(std::int64_t seconds, int limit);
