#pragma once
// The calendar module of the main window: holidays, plans, memo and forecast. Everything runs on the
// user-interface thread except the holiday worker, which downloads the feed, merges a new calendar into the
// holiday file and posts its result to the window it was started for.
#include <windows.h>
#include <msxml2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ModuleHost.h"
#include "framework/Worker.h"
#include "modules/calendar/HolidayUpdater.h"

class CCalendarModule {
public:
    using LocalClock = std::function<void(SYSTEMTIME& local)>;

    explicit CCalendarModule(IModuleHost& host, const HolidayRegistry& registry = HolidayRegistry());
    ~CCalendarModule();
    CCalendarModule(const CCalendarModule&) = delete;
    CCalendarModule& operator=(const CCalendarModule&) = delete;

    // Reads whether holidays are shown (the calendar is a sub module and its display setting is "true"). A
    // settings document refused for its size (LoadDataFile) leaves the setting in force.
    void LoadSettings();
    // 1 when a holiday download is wanted, else 0.
    int CheckHolidayFile();
    // Starts the holiday worker, which reports to `window`; `forced` fetches whatever the feed says.
    void StartHolidayUpdate(HWND window, int forced);
    // The hourly check: starts an automatic download when the weekly trigger is due and the file is stale.
    void OnHourlyCheck(HWND window);

    // The movie's commands; `args` is the command element. Plan and memo are answered at once: the empty text
    // when the file was saved (or there was nothing to change), "networkError" when it was not.
    void UpdatePlan(const std::wstring& target, IXMLDOMNode* args);
    void UpdateMemo(const std::wstring& target, IXMLDOMNode* args);
    void UpdateHoliday(const std::wstring& target, IXMLDOMNode* args, HWND window);
    // Always 1.
    int UpdateForecast(const std::wstring& target, IXMLDOMNode* args, HWND window);

    // The main window's handlers of WP_HOLIDAY_DOWNLOADED and WP_FORECAST_UPDATED. Any process can post the
    // common message: a code is taken only while this module has that answer outstanding, and the answer is
    // the one this module recorded, not the posted value.
    void OnHolidayDownloaded(LPARAM result);
    void OnForecastUpdated(LPARAM result);

    bool HolidayDisplay() const { return m_holidayDisplay; }
    bool WorkerRunning() const { return m_worker.Started(); }
    // The forecast's clock (null: the local time).
    void SetLocalClock(LocalClock clock) { m_clock = std::move(clock); }

private:
    bool StartWorker(HWND window);
    void StopWorker();
    std::wstring HolidayFilePath() const;

    IModuleHost& m_host;
    // Shared with the worker, which keeps its own reference: a worker that outlives the bounded stop wait
    // still finds the updater alive.
    std::shared_ptr<CHolidayUpdater> m_holidayUpdater;
    fw::CWorker m_worker;
    // The running worker's answer, set by it before it posts; kNoAnswer until then.
    std::shared_ptr<std::atomic<LPARAM>> m_workerAnswer;
    // Answers posted by this module itself, not yet handled: the offline answer, the forecast's results.
    std::vector<LPARAM> m_holidayPosted;
    std::vector<LPARAM> m_forecastPosted;
    bool m_forced = false;
    std::vector<std::wstring> m_forecastTargets;
    std::vector<std::wstring> m_holidayTargets;
    bool m_holidayDisplay = false;
    LocalClock m_clock;
};
