#pragma once
// The wake-up schedule store: the Timer key of the current user (written only by the wake-up page, read by
// the wake-up timer program and the board) and the Startup shortcut "PeldayWakeup.lnk", whose presence alone
// means that the alarm is on.
#include <windows.h>

#include <string>

extern const wchar_t kWakeupScheduleKey[];

// The Timer key's values for the page's weekdays, Monday .. Sunday ("WeekDayTimerEnable2" .. 7, then 1).
int WakeupDayValueNumber(int pageDay);

struct CWakeupSchedule {
    int hour = 0;
    int minute = 0;
    int days[7] = {}; // page order, Monday .. Sunday; as stored (any value)
};

// The stored time: 0:00 when it is missing, longer than 8 bytes or out of range. The day flags: 0 when missing.
CWakeupSchedule ReadWakeupSchedule();
void WriteWakeupSchedule(const CWakeupSchedule& schedule);

// SetVolume (0 when missing or not a DWORD) and Volume (50 likewise).
void ReadWakeupVolume(bool& set, int& volume);
void WriteWakeupVolume(bool set, int volume);
// PlaylistID and SongID: false (and empty) when missing or not REG_SZ.
bool ReadWakeupString(const wchar_t* name, std::wstring& value);
// Deletes the value, then writes it again unless `value` is empty.
void ReplaceWakeupString(const wchar_t* name, const std::wstring& value);

struct CShellLinkInfo {
    std::wstring linkPath;
    std::wstring targetPath;
    std::wstring arguments;
    std::wstring description;
    WORD hotKey = 0;
    std::wstring iconPath;
    int iconIndex = 0;
    int showCommand = SW_SHOWNORMAL;
    std::wstring workingFolder;
};
// Writes the shortcut through the shell's link object; true when it was saved.
bool CreateShellLink(const CShellLinkInfo& info);

// The user's Startup folder (made when missing) and "PeldayWakeup.lnk".
std::wstring GetWakeupShortcutPath();
bool WakeupShortcutExists();
// Wakeup.exe beside the installed main program; true only when ApplicationPath is set and the file is there.
bool GetWakeupProgramPath(std::wstring& path);
void DeleteWakeupShortcut();
// With `force` an existing shortcut is written anew; without the program no shortcut is left.
void CreateWakeupShortcut(bool force);
