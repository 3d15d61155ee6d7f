/*
 * Turns the command line into a kind of run and, for maintenance, one step. ParseParam records the
 * switches, SettingRunFor looks only at the entry count, and MaintenanceStepFor reads the recorded
 * switches.
 */
#include "OrvelSettingCommandLineInfo.h"

#include "base/TextCompare.h"

// Switches match in any letter case. FeedUrl is filled before the switch test, so ADDRSS itself is
// not stored; a parameter after it is stored and then still tested.
void COrvelSettingCommandLineInfo::ParseParam(const wchar_t* param, BOOL flag, BOOL last)
{
    if (!param) {
        return;
    }
    // The parameter after ADDRSS is the feed's URL as written, whatever it is.
    if (AddRss == 1) {
        FeedUrl = param;
    }
    const std::wstring upper = NoCaseKey(param);
    if (upper == L"INIT_DATA") {
        InitData = 1;
    } else if (upper == L"HALT") {
        Halt = 1;
    } else if (upper == L"REMOVESETTING") {
        RemoveSetting = 1;
    } else if (upper == L"ADDRSS") {
        AddRss = 1;
    }
}

SettingRun SettingRunFor(int argumentEntries)
{
    switch (argumentEntries) {
    case 1:
        return SettingRun::kInteractive;
    case 2:
        return SettingRun::kMaintenance;
    case 3:
        return SettingRun::kAddRss;
    default:
        return SettingRun::kNone;
    }
}

MaintenanceStep MaintenanceStepFor(const COrvelSettingCommandLineInfo& info)
{
    if (info.InitData) {
        return MaintenanceStep::kInitData;
    }
    if (info.Halt) {
        return MaintenanceStep::kHalt;
    }
    if (info.RemoveSetting) {
        return MaintenanceStep::kRemoveSetting;
    }
    return MaintenanceStep::kNone;
}
