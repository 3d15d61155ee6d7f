#pragma once
// The calendar module of the main window: holidays, plans, memo and forecast. Everything runs on the
// user-interface thread except the holiday worker, which downloads the feed and posts its result to the
// window it was started for.
#include <windows.h>
#include <msxml2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ModuleHost.h"
#include "framework/Handles.h"
#include "modules/calendar/HolidayUpdater.h"

class CCalendarModule {
public:
    using LocalClock = std::function<void(SYSTEMTIME& local)>;

    explicit CCalendarModule(IModuleHost& host, const HolidayRegistry& registry = HolidayRegistry());
    ~CCalendarModule();
    CCalendarModule(const CCalendarModule&) = delete;
    CCalendarModule& operator=(const CCalendarModule&) = delete;

    // Reads whether holidays are shown (the calendar is a sub module and its display setting is "true").
    void LoadSettings();
    // 1 when a holiday download is wanted, else 0.
    int CheckHolidayFile();
    // Starts the holiday worker, which reports to `window`; `forced` fetches whatever the feed says.
    void StartHolidayUpdate(HWND window, int forced);
    // The hourly check: starts an automatic download when the weekly trigger is due and the file is stale.
    void OnHourlyCheck(HWND window);

    // The movie's commands; `args` is the command element.
    void UpdatePlan(const std::wstring& target, IXMLDOMNode* args);
    void UpdateMemo(const std::wstring& target, IXMLDOMNode* args);
    void UpdateHoliday(const std::wstring& target, IXMLDOMNode* args, HWND window);
    // Always 1.
    int UpdateForecast(const std::wstring& target, IXMLDOMNode* args, HWND window);

    // The main window's handlers of WP_HOLIDAY_DOWNLOADED and WP_FORECAST_UPDATED.
    void OnHolidayDownloaded(LPARAM result);
    void OnForecastUpdated(LPARAM result);

    bool HolidayDisplay() const { return m_holidayDisplay; }
    bool WorkerRunning() const { return static_cast<bool>(m_worker); }
    // The forecast's clock (null: the local time).
    void SetLocalClock(LocalClock clock) { m_clock = std::move(clock); }

private:
    struct WorkerJob;
    static DWORD WINAPI WorkerProc(void* param);

    bool StartWorker(HWND window);
    void StopWorker();
    std::wstring HolidayFilePath() const;

    IModuleHost& m_host;
    // Shared with the worker, which keeps its own references: a worker that outlives the bounded stop wait
    // still finds the updater and its stop flag alive.
    std::shared_ptr<CHolidayUpdater> m_holidayUpdater;
    std::shared_ptr<StopFlag> m_stop;
    fw::UniqueHandle m_worker;
    bool m_forced = false;
    std::vector<std::wstring> m_forecastTargets;
    std::vector<std::wstring> m_holidayTargets;
    bool m_holidayDisplay = false;
    LocalClock m_clock;
};
