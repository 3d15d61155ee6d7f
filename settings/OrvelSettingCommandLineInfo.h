#pragma once
// The settings program's switches and the kind of run that the number of arguments chooses.
#include "framework/CommandLineInfo.h"

#include <string>

class COrvelSettingCommandLineInfo : public fw::CCommandLineInfo {
public:
    void ParseParam(const wchar_t* param, BOOL flag, BOOL last) override;

    int InitData = 0;
    int Halt = 0;
    int RemoveSetting = 0;
    int AddRss = 0;
    std::wstring FeedUrl;
};

// From the entries of the argument vector, the program's name included: one is the interactive run, two a
// maintenance run, three the feed registration; more end the program.
enum class SettingRun { kInteractive, kMaintenance, kAddRss, kNone };
SettingRun SettingRunFor(int argumentEntries);

// The one maintenance step a two-entry run does: the first switch set, in this order.
enum class MaintenanceStep { kNone, kInitData, kHalt, kRemoveSetting };
MaintenanceStep MaintenanceStepFor(const COrvelSettingCommandLineInfo& info);
