// The wake-up timer's status body: the alarm days as a bit mask, Sunday first.
#include "core/WakeupTimerStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Days count from 1 for Sunday to 7 for Saturday, while the flags are zero-based: day 2 sets
// enabled[1]. A day of 0 would index before the first flag.
WakeupTimerSetting Setting(int hours, int minutes, const std::vector<int>& days)
{
    WakeupTimerSetting s;
    s.hours = hours;
    s.minutes = minutes;
    for (int d : days) {
        s.enabled[d - 1] = true;
    }
    return s;
}

TEST(WakeupTimerStatusTest, TheDaysGiveTheWeekMaskAndTheBody)
{
    // Day d contributes 1 << (d - 1) to the mask. Monday (2) gives 2 and Friday (6) gives 32,
    // together 34; all seven days give 127.
    struct Case {
        const char* name;
        WakeupTimerSetting setting;
        int weeks;
        std::wstring body;
    } cases[] = {
        {"Monday and Friday", Setting(6, 45, {2, 6}), 34,
         L"<wakeup><hours>6</hours><minutes>45</minutes><weeks>34</weeks></wakeup>"},
        {"Sunday only", Setting(0, 0, {1}), 1,
         L"<wakeup><hours>0</hours><minutes>0</minutes><weeks>1</weeks></wakeup>"},
        {"Saturday only", Setting(23, 59, {7}), 64,
         L"<wakeup><hours>23</hours><minutes>59</minutes><weeks>64</weeks></wakeup>"},
        {"every day", Setting(7, 5, {1, 2, 3, 4, 5, 6, 7}), 127,
         L"<wakeup><hours>7</hours><minutes>5</minutes><weeks>127</weeks></wakeup>"},
        {"no day", Setting(6, 45, {}), 0, L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.weeks, WakeupWeekMask(c.setting)) << c.name;
        // With no day enabled the expected body is empty, even though the setting still holds a
        // time.
        EXPECT_EQ(c.body, WakeupStatusBody(c.setting)) << c.name;
    }
}

} // namespace
