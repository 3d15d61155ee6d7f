#include "CalendarModule.h"

// The calendar work comes with the calendar module; until then its calls reach it and end here.

int CCalendarModule::CheckHolidayFile()
{
    // Holidays stay off until the module reads its settings.
    return 0;
}

void CCalendarModule::StartHolidayUpdate(HWND, int) {}

void CCalendarModule::UpdatePlan(const std::wstring&, IXMLDOMNode*) {}

void CCalendarModule::UpdateMemo(const std::wstring&, IXMLDOMNode*) {}

void CCalendarModule::UpdateHoliday(const std::wstring&, IXMLDOMNode*, HWND) {}

int CCalendarModule::UpdateForecast(const std::wstring&, IXMLDOMNode*, HWND)
{
    return 1;
}

void CCalendarModule::OnHolidayDownloaded(LPARAM) {}

void CCalendarModule::OnForecastUpdated(LPARAM) {}
