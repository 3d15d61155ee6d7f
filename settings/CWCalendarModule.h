#pragma once
// The calendar module's page: the first day of the board's month view and whether holidays are shown (which
// makes the board download the holiday calendar), with a link to the holiday service's web page.
#include "ConfWindowInf.h"
#include "LinkControl.h"

constexpr UINT kCalendarTemplate = 147;
constexpr UINT kCalendarName = 119;
constexpr UINT kCalendarDescription = 120;
constexpr UINT kFirstWeekdayString = 121; // 121 Monday .. 127 Sunday
constexpr UINT kHolidayLinkString = 168;

class CCWCalendarModule : public CConfWindowInf {
public:
    CCWCalendarModule(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    const wchar_t* RuntimeClassName() const override { return L"CCWCalendarModule"; }

    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override
    {
        return CreateFromTemplate(moduleName, rect, parent);
    }
    bool LoadSettings() override;
    bool Apply() override;
    bool IsModified() override;

    // "mon" 0 .. "sat" 5, any other text 6 (Sunday); and back.
    static int WeekdayIndex(const std::wstring& text);
    static const wchar_t* WeekdayText(int index);

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OpenHolidayPage() const;

    fw::CWnd m_startDay;
    fw::CWnd m_holidays;
    CLinkControl m_link;
    int m_loadedDay = 6;
    bool m_loadedHolidays = true;
};

// The holiday service's web page: HKLM Holiday "WebPage", an http or https address; empty when not set.
std::wstring HolidayServicePage();
