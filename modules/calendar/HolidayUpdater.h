#pragma once
// The holiday feed: downloaded on the calendar's worker thread over HTTP(S) with basic authentication,
// parsed into a table, and merged on the user-interface thread into the movie's holiday file. The feed's
// Last-Modified time is remembered so that an unchanged feed is not fetched again.
//
// Where the feed lives and how to log in are settings of the installation, under HKLM (kHolidayServiceKey):
// Host (REG_SZ, "name" or "name:port"), UserName, Password, ProdId (REG_SZ, the publisher the feed must name)
// and Https (REG_DWORD, non-zero: fetch over HTTPS). None of them is built in. The credentials go only to the
// configured host; the password is never traced.
#include <windows.h>

#include <mutex>
#include <string>

#include "modules/calendar/ical/HolidayCalendar.h"
#include "framework/StopFlag.h"
#include "base/RegistryKeys.h"

constexpr const wchar_t* kHolidayServiceKey = regkey::kOrvelHoliday;
// Per user: LastModified and InitialRun, REG_BINARY SYSTEMTIME (UTC).
constexpr const wchar_t* kHolidayStateKey = regkey::kOrvelHoliday;

struct HolidayRegistry {
    HKEY serviceRoot = HKEY_LOCAL_MACHINE;
    std::wstring serviceKey = kHolidayServiceKey;
    HKEY stateRoot = HKEY_CURRENT_USER;
    std::wstring stateKey = kHolidayStateKey;
};

struct HolidayService {
    std::wstring host;
    std::wstring userName;
    std::wstring password;
    std::wstring prodId;
    bool https = false;

    // Reads the settings; false, with the reason traced, when one is missing or unusable.
    bool Read(HKEY root, const std::wstring& key);
    // The feed's URL on the host.
    std::wstring Url() const;
};

class CHolidayUpdater {
public:
    enum : int { kDownloadNew = 1, kDownloadNothingNew = 0, kDownloadFailed = -1 };
    enum : int { kWriteUpToDate = 0, kWriteDone = 1, kWriteFailed = -1 };

    // Reads LastModified and InitialRun; a missing or implausible InitialRun becomes now and is written back.
    explicit CHolidayUpdater(const HolidayRegistry& registry = HolidayRegistry());
    CHolidayUpdater(const CHolidayUpdater&) = delete;
    CHolidayUpdater& operator=(const CHolidayUpdater&) = delete;

    // Worker thread. kDownloadNew: a new calendar is in the table. kDownloadNothingNew: the feed's
    // Last-Modified equals the stored one (with skipping) or `stop` was raised during the transfer.
    // kDownloadFailed: not configured, offline, HTTP failure, cancelled while connecting, invalid feed.
    int Download(const StopFlag* stop, bool skipWhenUnchanged);

    // The weekly trigger, checked hourly: true once on the first check at or after InitialRun's weekday and
    // hour. User-interface thread.
    bool IsUpdateDue();
    bool IsUpdateDue(const SYSTEMTIME& nowUtc);

    // Merges the table into the holiday file and empties the table (WriteHolidayTable). The calendar module
    // calls it on its worker after a download that brought a new calendar, so that a large merge never holds
    // the user-interface thread. COM must be initialised on the calling thread.
    int WriteHolidayFile(const std::wstring& path);

    SYSTEMTIME LastModified() const;
    const SYSTEMTIME& InitialRun() const { return m_initialRun; }

private:
    HolidayRegistry m_registry;
    // Guards the table and m_lastModified between the worker and the user-interface thread.
    mutable std::mutex m_lock;
    iCalendar::CHolidayCalendar m_calendar;
    SYSTEMTIME m_lastModified = {};
    SYSTEMTIME m_initialRun = {};
    bool m_latch = false;
};

// 1 when a is later, 0 equal, -1 a earlier, 2 when either is not a valid time.
int CompareSystemTimes(const SYSTEMTIME& a, const SYSTEMTIME& b);
// True when the holiday file exists, has a holiday root, and its stamp is missing, not a date, or lies in an
// earlier year in a month not after the current one (local date).
bool IsHolidayFileStale(const std::wstring& path);
bool IsHolidayFileStale(const std::wstring& path, const SYSTEMTIME& localNow);
// Merges the table of `calendar` into the holiday file at `path`, in time linear in the file's and the
// table's years: the stamp is set, each year of the table replaces the file's first year of that number or is
// added at the end, other years stay. A missing file, or one without a holiday root, is written anew. Empties
// the table when it writes. kWriteUpToDate, with nothing written, when the file's stamp is on or after the
// table's or the table is empty.
int WriteHolidayTable(const std::wstring& path, iCalendar::CHolidayCalendar& calendar);
// Loads the calendar from the file; false when it is missing, unreadable or not a valid holiday feed.
bool ParseHolidayFile(const std::wstring& path, iCalendar::CHolidayCalendar& calendar);
