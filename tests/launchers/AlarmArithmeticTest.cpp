#include "launchers/wakeup/AlarmArithmetic.h"

#include <gtest/gtest.h>

namespace {
TEST(AlarmArithmetic, DaysAhead)
{
    struct Case {
        const char* name;
        int alarmDay, today, alarmHour, alarmMinute, nowHour, nowMinute, days;
    } cases[] = {
        {"today, one minute ahead", 4, 4, 10, 31, 10, 30, 0},
        {"today, this minute", 4, 4, 10, 30, 10, 30, 7},
        {"today, earlier", 4, 4, 9, 59, 10, 30, 7},
        {"today, later hour earlier minute", 4, 4, 11, 0, 10, 59, 0},
        {"yesterday", 3, 4, 10, 31, 10, 30, 6},
        {"tomorrow, earlier time", 5, 4, 6, 0, 10, 30, 1},
        {"Saturday from Sunday", 7, 1, 0, 0, 23, 59, 6},
        {"Sunday from Saturday", 1, 7, 0, 0, 23, 59, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AlarmDayDistance(c.alarmDay, c.today, c.alarmHour, c.alarmMinute, c.nowHour, c.nowMinute), c.days)
            << c.name;
    }
}

TEST(AlarmArithmetic, DayOutsideTheWeekIsSunday)
{
    EXPECT_EQ(NormalizeAlarmDay(0), 1);
    EXPECT_EQ(NormalizeAlarmDay(8), 1);
    EXPECT_EQ(NormalizeAlarmDay(-3), 1);
    EXPECT_EQ(NormalizeAlarmDay(7), 7);
}

TEST(AlarmArithmetic, DueWithinWholeSeconds)
{
    const double second = 1.0 / 86400.0;
    struct Case {
        double span;
        long long seconds;
        bool due180;
    } cases[] = {
        {179 * second, 179, true},
        {180 * second, 180, false},
        {179.6 * second, 180, false}, // rounded to the nearest second first
        {179.4 * second, 179, true},
        {-179 * second, -179, true},
        {-180 * second, -180, false},
        {-179.6 * second, -180, false},
        {0.0, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpanToWholeSeconds(c.span), c.seconds) << c.span / second;
        EXPECT_EQ(IsWithinSeconds(SpanToWholeSeconds(c.span), 180), c.due180) << c.span / second;
    }
}
} // namespace
