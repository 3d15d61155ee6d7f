/*
 * Stores the wake-up time, days, volume and strings under one key of the current user, and the
 * alarm's on state as a shortcut file. Reading starts from defaults and takes over only what
 * passes the checks, so absent data still gives a complete schedule; writing stores the fields as
 * they are given. The shortcut functions all get the file name from GetWakeupShortcutPath, and an
 * empty name makes them do nothing.
 */
#include "WakeupSchedule.h"

#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/RegistryUtil.h"
#include "framework/Handles.h"
#include "framework/Trace.h"

#include <shlobj.h>
#include <shobjidl.h>

const wchar_t kWakeupScheduleKey[] = L"Software\\Norvane Corporation\\Orvel\\Timer";

namespace {
constexpr wchar_t kTraceContext[] = L"wake-up schedule";

std::wstring DayValueName(int pageDay)
{
    return L"WeekDayTimerEnable" + std::to_wstring(WakeupDayValueNumber(pageDay));
}
} // namespace

int WakeupDayValueNumber(int pageDay)
{
    // Page day 0 gives 2, day 5 gives 7, and day 6 gives 1, as does a day outside the page's
    // range.
    return pageDay >= 0 && pageDay < 6 ? pageDay + 2 : 1;
}

CWakeupSchedule ReadWakeupSchedule()
{
    CWakeupSchedule schedule;
    INT32 time[2] = {};
    DWORD size = sizeof(time);
    // Hour and minute share one value of two 32-bit numbers and are accepted only together: a
    // stored 7 and 75 gives 0:00, not 7:00.
    if (GetRegBinary(HKEY_CURRENT_USER, kWakeupScheduleKey, L"WeekDayTimerProperties", time, size) &&
        size == sizeof(time) && time[0] >= 0 && time[0] <= 23 && time[1] >= 0 && time[1] <= 59) {
        schedule.hour = time[0];
        schedule.minute = time[1];
    }
    for (int day = 0; day < 7; ++day) {
        INT32 flag = 0;
        DWORD flagSize = sizeof(flag);
        if (!GetRegBinary(HKEY_CURRENT_USER, kWakeupScheduleKey, DayValueName(day), &flag, flagSize)) {
            // A failed read counts as 0, whatever it left in the flag.
            flag = 0;
        }
        schedule.days[day] = flag;
    }
    return schedule;
}

void WriteWakeupSchedule(const CWakeupSchedule& schedule)
{
    const INT32 time[2] = {schedule.hour, schedule.minute};
    SetRegBinary(HKEY_CURRENT_USER, kWakeupScheduleKey, L"WeekDayTimerProperties", time, sizeof(time));
    for (int day = 0; day < 7; ++day) {
        const INT32 flag = schedule.days[day];
        SetRegBinary(HKEY_CURRENT_USER, kWakeupScheduleKey, DayValueName(day), &flag, sizeof(flag));
    }
}

void ReadWakeupVolume(bool& set, int& volume)
{
    DWORD value = 0;
    set = GetRegDword(HKEY_CURRENT_USER, kWakeupScheduleKey, L"SetVolume", value) && value != 0;
    // The variable still holds the SetVolume number here, so the default has to be put in before
    // the next read and again if that read fails.
    value = 50;
    if (!GetRegDword(HKEY_CURRENT_USER, kWakeupScheduleKey, L"Volume", value)) {
        value = 50;
    }
    // The trackbar's range; a larger stored value shows at its end.
    volume = value > 100 ? 100 : int(value);
}

void WriteWakeupVolume(bool set, int volume)
{
    SetRegDword(HKEY_CURRENT_USER, kWakeupScheduleKey, L"SetVolume", set ? 1 : 0);
    // The cast does not clip: -1 would be stored as 4294967295 and read back as 100.
    SetRegDword(HKEY_CURRENT_USER, kWakeupScheduleKey, L"Volume", DWORD(volume));
}

bool ReadWakeupString(const wchar_t* name, std::wstring& value)
{
    value.clear();
    if (!GetRegString(HKEY_CURRENT_USER, kWakeupScheduleKey, name, value)) {
        value.clear();
        return false;
    }
    return true;
}

void ReplaceWakeupString(const wchar_t* name, const std::wstring& value)
{
    DeleteRegValue(HKEY_CURRENT_USER, kWakeupScheduleKey, name);
    if (!value.empty()) {
        SetRegString(HKEY_CURRENT_USER, kWakeupScheduleKey, name, value);
    }
}

bool CreateShellLink(const CShellLinkInfo& info)
{
    // Declared before the interface pointers, so they are released while COM is still initialised
    // on this thread.
    fw::ScopedCoInit com;
    fw::ComPtr<IShellLinkW> link;
    HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid());
    if (FAILED(hr)) {
        fw::TraceHr(kTraceContext, L"creating the shell link", hr);
        return false;
    }
    link->SetPath(info.targetPath.c_str());
    link->SetArguments(info.arguments.c_str());
    link->SetDescription(info.description.c_str());
    link->SetHotkey(info.hotKey);
    link->SetIconLocation(info.iconPath.c_str(), info.iconIndex);
    link->SetWorkingDirectory(info.workingFolder.c_str());
    link->SetShowCmd(info.showCommand);
    // The setters above fill only the object in memory; the file is written through IPersistFile.
    // A failed query and a failed save share the error path below.
    fw::ComPtr<IPersistFile> file;
    hr = link->QueryInterface(IID_IPersistFile, file.PutVoid());
    if (SUCCEEDED(hr)) {
        hr = file->Save(info.linkPath.c_str(), TRUE);
    }
    if (FAILED(hr)) {
        fw::TraceHr(kTraceContext, L"saving " + info.linkPath, hr);
        return false;
    }
    return true;
}

std::wstring GetWakeupShortcutPath()
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_STARTUP | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        return std::wstring();
    }
    return std::wstring(folder) + L"\\PeldayWakeup.lnk";
}

bool WakeupShortcutExists()
{
    const std::wstring path = GetWakeupShortcutPath();
    return !path.empty() && FileExists(path);
}

bool GetWakeupProgramPath(std::wstring& path)
{
    return GetInstalledProgramPath(L"Wakeup.exe", path);
}

void DeleteWakeupShortcut()
{
    const std::wstring path = GetWakeupShortcutPath();
    if (path.empty() || !FileExists(path)) {
        return;
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The attributes are reset first because DeleteFileW refuses a read-only file. A failure is
    // only traced, so the shortcut may still be there afterwards.
    if (!::DeleteFileW(path.c_str())) {
        fw::TraceHr(kTraceContext, L"deleting " + path, HRESULT_FROM_WIN32(::GetLastError()));
    }
}

void CreateWakeupShortcut(bool force)
{
    const std::wstring path = GetWakeupShortcutPath();
    if (path.empty()) {
        return;
    }
    if (FileExists(path)) {
        if (!force) {
            return;
        }
        // The old shortcut goes before the program is looked up, so a forced call that finds no
        // program also turns the alarm off.
        DeleteWakeupShortcut();
    }
    CShellLinkInfo info;
    if (!GetWakeupProgramPath(info.targetPath)) {
        fw::Trace(kTraceContext, L"no wake-up program beside the installed board: no shortcut");
        return;
    }
    info.linkPath = path;
    // The program supplies its own icon at index 0; arguments, description and working folder stay
    // empty.
    info.iconPath = info.targetPath;
    CreateShellLink(info);
}
