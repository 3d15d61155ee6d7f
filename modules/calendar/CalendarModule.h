#pragma once
// The calendar module of the main window: holidays, plans, memo and forecast.
#include <windows.h>
#include <msxml2.h>

#include <string>

#include "core/base/ModuleHost.h"

class CCalendarModule {
public:
    explicit CCalendarModule(IModuleHost& host) : m_host(host) {}
    CCalendarModule(const CCalendarModule&) = delete;
    CCalendarModule& operator=(const CCalendarModule&) = delete;

    // 1 when a holiday download is wanted, else 0.
    int CheckHolidayFile();
    // Starts the holiday worker, which reports to `window`; `forced` fetches whatever the feed says.
    void StartHolidayUpdate(HWND window, int forced);

    // The movie's commands; `args` is the command element.
    void UpdatePlan(const std::wstring& target, IXMLDOMNode* args);
    void UpdateMemo(const std::wstring& target, IXMLDOMNode* args);
    void UpdateHoliday(const std::wstring& target, IXMLDOMNode* args, HWND window);
    // Always 1.
    int UpdateForecast(const std::wstring& target, IXMLDOMNode* args, HWND window);

    // The main window's handlers of WP_HOLIDAY_DOWNLOADED and WP_FORECAST_UPDATED.
    void OnHolidayDownloaded(LPARAM result);
    void OnForecastUpdated(LPARAM result);

private:
    [[maybe_unused]] IModuleHost& m_host;
};
