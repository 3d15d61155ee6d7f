#include "core/WakeupTimerStatus.h"

int WakeupWeekMask(const WakeupTimerSetting& setting)
{
    int weeks = 0;
    for (int d = 1; d <= 7; ++d) {
        if (setting.enabled[d - 1]) {
            weeks |= 1 << (d - 1);
        }
    }
    return weeks;
}

std::wstring WakeupStatusBody(const WakeupTimerSetting& setting)
{
    const int weeks = WakeupWeekMask(setting);
    if (weeks == 0) {
        return std::wstring();
    }
    return L"<wakeup><hours>" + std::to_wstring(setting.hours) + L"</hours><minutes>" +
           std::to_wstring(setting.minutes) + L"</minutes><weeks>" + std::to_wstring(weeks) + L"</weeks></wakeup>";
}
