#pragma once
// The wake-up timer's status as the movie hears it: the alarm time and the days it rings. Pure code (no
// Windows headers), so that it also builds natively.
#include <string>

struct WakeupTimerSetting {
    int hours = 0;
    int minutes = 0;
    // enabled[d - 1] for d = 1 (Sunday) ... 7 (Saturday).
    bool enabled[7] = {};
};

// Bit d - 1 for each enabled day d: bit 0 Sunday ... bit 6 Saturday.
int WakeupWeekMask(const WakeupTimerSetting& setting);
// "<wakeup><hours>h</hours><minutes>m</minutes><weeks>w</weeks></wakeup>", empty when no day is enabled.
std::wstring WakeupStatusBody(const WakeupTimerSetting& setting);
