#include "base/ZoneTime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A SYSTEMTIME with its weekday filled in.
SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute)
{
    SYSTEMTIME t = {year, month, 0, day, hour, minute, 0, 0};
    FILETIME ft;
    EXPECT_TRUE(::SystemTimeToFileTime(&t, &ft));
    EXPECT_TRUE(::FileTimeToSystemTime(&ft, &t));
    return t;
}

// The transition rule form: the week-th (5: last) weekday of the month at hour:minute.
SYSTEMTIME Rule(WORD month, WORD weekday, WORD week, WORD hour, WORD minute = 0)
{
    return SYSTEMTIME{0, month, weekday, week, hour, minute, 0, 0};
}

TIME_ZONE_INFORMATION Zone(LONG bias, SYSTEMTIME toDaylight, SYSTEMTIME toStandard, LONG daylightBias = -60)
{
    TIME_ZONE_INFORMATION z = {};
    z.Bias = bias;
    z.StandardBias = 0;
    z.DaylightBias = daylightBias;
    z.DaylightDate = toDaylight;
    z.StandardDate = toStandard;
    return z;
}

std::string Text(const SYSTEMTIME& t)
{
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
    return buffer;
}

// UTC-5, daylight from the second Sunday of March 2:00 to the first Sunday of November 2:00.
const TIME_ZONE_INFORMATION kNorth = Zone(300, Rule(3, 0, 2, 2), Rule(11, 0, 1, 2));
// UTC+10, daylight from the first Sunday of October 2:00 to the first Sunday of April 3:00, across the new year.
const TIME_ZONE_INFORMATION kSouth = Zone(-600, Rule(10, 0, 1, 2), Rule(4, 0, 1, 3));
// UTC+1, daylight from the last Sunday of March 2:00 to the last Sunday of October 3:00.
const TIME_ZONE_INFORMATION kLastSunday = Zone(-60, Rule(3, 0, 5, 2), Rule(10, 0, 5, 3));
// UTC+1 with absolute dates for 2024, and the same with the daylight period across the new year.
const TIME_ZONE_INFORMATION kAbsolute =
    Zone(-60, SYSTEMTIME{2024, 3, 0, 31, 2, 0, 0, 0}, SYSTEMTIME{2024, 10, 0, 27, 3, 0, 0, 0});
const TIME_ZONE_INFORMATION kAbsoluteSouth =
    Zone(-60, SYSTEMTIME{2024, 10, 0, 6, 2, 0, 0, 0}, SYSTEMTIME{2024, 4, 0, 7, 3, 0, 0, 0});
// No daylight rules at all, half an hour off.
const TIME_ZONE_INFORMATION kNoRules = Zone(-330, SYSTEMTIME{}, SYSTEMTIME{}, 0);

} // namespace

TEST(ZoneTime, UtcToZoneTimeAcrossTransitions)
{
    struct Case {
        const char* name;
        const TIME_ZONE_INFORMATION* zone;
        SYSTEMTIME utc;
        int apply;
        SYSTEMTIME local;
        int daylight;
    } cases[] = {
        {"north winter", &kNorth, At(2024, 1, 15, 12, 0), 1, At(2024, 1, 15, 7, 0), 0},
        {"north summer", &kNorth, At(2024, 7, 1, 12, 0), 1, At(2024, 7, 1, 8, 0), 1},
        {"north summer, not asked", &kNorth, At(2024, 7, 1, 12, 0), 0, At(2024, 7, 1, 7, 0), 0},
        {"north a minute before spring", &kNorth, At(2024, 3, 10, 6, 59), 1, At(2024, 3, 10, 1, 59), 0},
        {"north at spring", &kNorth, At(2024, 3, 10, 7, 0), 1, At(2024, 3, 10, 3, 0), 1},
        // The return is given in daylight time: 2:00 daylight is 6:00 UTC.
        {"north a minute before autumn", &kNorth, At(2024, 11, 3, 5, 59), 1, At(2024, 11, 3, 1, 59), 1},
        {"north at autumn", &kNorth, At(2024, 11, 3, 6, 0), 1, At(2024, 11, 3, 1, 0), 0},
        {"north early November week", &kNorth, At(2024, 11, 2, 12, 0), 1, At(2024, 11, 2, 8, 0), 1},
        {"south summer", &kSouth, At(2024, 1, 15, 0, 0), 1, At(2024, 1, 15, 11, 0), 1},
        {"south December", &kSouth, At(2024, 12, 20, 0, 0), 1, At(2024, 12, 20, 11, 0), 1},
        {"south winter", &kSouth, At(2024, 7, 1, 0, 0), 1, At(2024, 7, 1, 10, 0), 0},
        {"south before spring", &kSouth, At(2024, 10, 5, 15, 59), 1, At(2024, 10, 6, 1, 59), 0},
        {"south at spring", &kSouth, At(2024, 10, 5, 16, 0), 1, At(2024, 10, 6, 3, 0), 1},
        {"south before autumn", &kSouth, At(2024, 4, 6, 15, 59), 1, At(2024, 4, 7, 2, 59), 1},
        {"south at autumn", &kSouth, At(2024, 4, 6, 16, 0), 1, At(2024, 4, 7, 2, 0), 0},
        {"absolute before", &kAbsolute, At(2024, 3, 31, 0, 59), 1, At(2024, 3, 31, 1, 59), 0},
        {"absolute at start", &kAbsolute, At(2024, 3, 31, 1, 0), 1, At(2024, 3, 31, 3, 0), 1},
        {"absolute inside", &kAbsolute, At(2024, 8, 1, 0, 0), 1, At(2024, 8, 1, 2, 0), 1},
        {"absolute at end", &kAbsolute, At(2024, 10, 27, 2, 0), 1, At(2024, 10, 27, 3, 0), 0},
        {"absolute other year", &kAbsolute, At(2025, 8, 1, 0, 0), 1, At(2025, 8, 1, 1, 0), 0},
        {"absolute south January", &kAbsoluteSouth, At(2024, 1, 10, 0, 0), 1, At(2024, 1, 10, 2, 0), 1},
        {"absolute south July", &kAbsoluteSouth, At(2024, 7, 10, 0, 0), 1, At(2024, 7, 10, 1, 0), 0},
        {"absolute south November", &kAbsoluteSouth, At(2024, 11, 10, 0, 0), 1, At(2024, 11, 10, 2, 0), 1},
        {"no rules", &kNoRules, At(2024, 12, 31, 20, 0), 1, At(2025, 1, 1, 1, 30), 0},
    };
    for (const auto& c : cases) {
        SYSTEMTIME local = {};
        int daylight = -1;
        ASSERT_TRUE(UtcToZoneTime(*c.zone, c.utc, c.apply, local, daylight)) << c.name;
        EXPECT_EQ(Text(local), Text(c.local)) << c.name;
        EXPECT_EQ(local.wDayOfWeek, c.local.wDayOfWeek) << c.name;
        EXPECT_EQ(daylight, c.daylight) << c.name;
    }
}

TEST(ZoneTime, IsPastTransitionCountsWeekdaysAndTheLastOne)
{
    struct Case {
        const char* name;
        SYSTEMTIME rule;
        SYSTEMTIME t;
        bool past;
    } cases[] = {
        // March 2024 has five Sundays (3, 10, 17, 24, 31): the fourth is not yet the last.
        {"fourth of five Sundays", Rule(3, 0, 5, 2), At(2024, 3, 24, 12, 0), false},
        {"day after the fourth of five", Rule(3, 0, 5, 2), At(2024, 3, 25, 12, 0), false},
        {"last Sunday before the hour", Rule(3, 0, 5, 2), At(2024, 3, 31, 1, 59), false},
        {"last Sunday at the hour", Rule(3, 0, 5, 2), At(2024, 3, 31, 2, 0), true},
        // February 2023 has four Sundays (5, 12, 19, 26): the fourth is the last.
        {"fourth of four Sundays, before", Rule(2, 0, 5, 2), At(2023, 2, 26, 1, 0), false},
        {"fourth of four Sundays, after", Rule(2, 0, 5, 2), At(2023, 2, 26, 2, 30), true},
        {"day after the fourth of four", Rule(2, 0, 5, 2), At(2023, 2, 27, 0, 0), true},
        // February 2015 starts on a Sunday: 1, 8, 15, 22 and no fifth in 28 days; in 2016 the 28th
        // is a Sunday and the 29th follows.
        {"leap February, fourth and last Sunday", Rule(2, 0, 5, 2), At(2016, 2, 28, 3, 0), true},
        {"short February", Rule(2, 0, 5, 2), At(2015, 2, 22, 3, 0), true},
        {"second Sunday, first week", Rule(3, 0, 2, 2), At(2024, 3, 3, 12, 0), false},
        {"second Sunday, later that week", Rule(3, 0, 2, 2), At(2024, 3, 12, 0, 0), true},
        {"second Sunday, minute before", Rule(3, 0, 2, 2, 30), At(2024, 3, 10, 2, 29), false},
        {"second Sunday, on the minute", Rule(3, 0, 2, 2, 30), At(2024, 3, 10, 2, 30), true},
        {"before any such weekday", Rule(3, 6, 1, 0), At(2024, 3, 1, 23, 0), false},
        {"first Saturday", Rule(3, 6, 1, 0), At(2024, 3, 2, 0, 0), true},
        {"third week long after", Rule(3, 0, 1, 2), At(2024, 3, 20, 0, 0), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPastTransition(c.rule, c.t), c.past) << c.name;
    }
}

TEST(ZoneTime, IsDaylightTimeByMonthWithLastSundayRules)
{
    struct Case {
        SYSTEMTIME t;
        bool daylight;
    } cases[] = {
        {At(2024, 2, 20, 12, 0), false}, {At(2024, 3, 24, 12, 0), false}, // fourth of five Sundays
        {At(2024, 3, 31, 2, 0), true},   {At(2024, 6, 1, 0, 0), true},
        {At(2024, 10, 27, 1, 59), true}, // 2:59 daylight time
        {At(2024, 10, 27, 2, 0), false}, // 3:00 daylight time
        {At(2024, 12, 1, 0, 0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDaylightTime(kLastSunday, c.t), c.daylight) << Text(c.t);
    }
}
