/*
 * Lets the user pick the first day of the week and switch holidays on or off, both kept as text in
 * the module's data file. LoadSettings copies the file's values into the controls and into
 * m_loadedDay and m_loadedHolidays, and IsModified compares the controls with those two members.
 * Apply reads the file afresh, changes just the two nodes and saves it, so the rest of the
 * document is kept. The link is separate from this: a click reads a web address from the registry
 * and hands it to the shell.
 */
#include "CWCalendarModule.h"

#include "base/ProcessUtil.h"
#include "base/RegistryUtil.h"
#include "base/XmlDoc.h"
#include "framework/WinApp.h"
#include "base/FileUtil.h"
#include "base/RegistryKeys.h"

namespace {
const wchar_t* const kWeekdays[] = {L"mon", L"tue", L"wed", L"thu", L"fri", L"sat", L"sun"};
const int kStartDayList = 1018;
const int kHolidayBox = 1016;
const int kHolidayLink = 1051;
} // namespace

std::wstring HolidayServicePage()
{
    std::wstring page;
    // A missing value gives an empty string, and OpenHolidayPage then does nothing.
    if (!GetRegString(HKEY_LOCAL_MACHINE, regkey::kOrvelHoliday, L"WebPage", page)) {
        return std::wstring();
    }
    // Only a web address goes to the shell: the value must not start a program.
    if (page.rfind(L"https://", 0) != 0 && page.rfind(L"http://", 0) != 0) {
        // rfind with position 0 can match only at the very start, so this is a prefix test. It is
        // case-sensitive: an address starting with HTTP in capitals ends up here too.
        return std::wstring();
    }
    return page;
}

CCWCalendarModule::CCWCalendarModule(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CConfWindowInf(kCalendarTemplate, pageList, okButton, font)
{
    Kind = 8;
    Name = fw::LoadResString(kCalendarName);
    Description = fw::LoadResString(kCalendarDescription);
}

int CCWCalendarModule::WeekdayIndex(const std::wstring& text)
{
    // Sunday needs no test of its own, as it shares the fallback: "wed" gives 2, while "sun",
    // "Wed" and an empty text all give 6.
    for (int i = 0; i < 6; ++i) {
        if (text == kWeekdays[i]) {
            return i;
        }
    }
    return 6;
}

const wchar_t* CCWCalendarModule::WeekdayText(int index)
{
    // CB_GETCURSEL returns -1 when nothing is selected, so an empty selection is written as "sun".
    return index >= 0 && index < 6 ? kWeekdays[index] : kWeekdays[6];
}

BOOL CCWCalendarModule::OnInitDialog()
{
    CConfWindowInf::OnInitDialog();
    m_startDay.SubclassDlgItem(kStartDayList, this);
    m_holidays.SubclassDlgItem(kHolidayBox, this);
    m_link.SubclassDlgItem(kHolidayLink, this);
    LOGFONTW font = {};
    HFONT dialogFont = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    // WM_GETFONT returns null when the dialog uses the system font; the link then takes the face
    // and height of the stock GUI font.
    if (!dialogFont || !::GetObjectW(dialogFont, sizeof(font), &font)) {
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    }
    std::wstring text = fw::LoadResString(kHolidayLinkString);
    m_link.SetLinkText(text, font.lfFaceName, font.lfHeight, int(text.size()));
    m_focusChain.Add(&m_startDay);
    m_focusChain.Add(&m_holidays);
    m_focusChain.Add(&m_link);
    // Added in the order of kWeekdays, so that a combo row and a weekday index are the same
    // number: row 2 is Wednesday, as is kWeekdays[2].
    for (UINT id = kFirstWeekdayString; id < kFirstWeekdayString + 7; ++id) {
        ::SendMessageW(m_startDay.m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fw::LoadResString(id).c_str()));
    }
    return TRUE;
}

bool CCWCalendarModule::LoadSettings()
{
    if (!m_hWnd) {
        return false;
    }
    std::wstring path;
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    if (LoadDataFile(doc, root, path) != S_OK) {
        return false;
    }
    std::wstring day;
    std::wstring display;
    // Both texts are read before any member or control changes, so a file lacking one leaves the
    // page as it was.
    if (!SelectXmlText(root.Get(), L"./setting/calendar", day) ||
        !SelectXmlText(root.Get(), L"./setting/holiday/display", display)) {
        return false;
    }
    m_loadedDay = WeekdayIndex(day);
    // Anything but exactly "false" counts as shown.
    m_loadedHolidays = display != L"false";
    ::SendMessageW(m_startDay.m_hWnd, CB_SETCURSEL, WPARAM(m_loadedDay), 0);
    ::SendMessageW(m_holidays.m_hWnd, BM_SETCHECK, m_loadedHolidays ? BST_CHECKED : BST_UNCHECKED, 0);
    return true;
}

bool CCWCalendarModule::Apply()
{
    // Without its window the page has no values of the user's to write.
    if (!m_hWnd) {
        return false;
    }
    std::wstring path;
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    if (LoadDataFile(doc, root, path) != S_OK) {
        return false;
    }
    fw::ComPtr<IXMLDOMNode> day;
    fw::ComPtr<IXMLDOMNode> display;
    // Both nodes must exist before either is changed; Apply does not create them.
    if (SelectXmlNode(root.Get(), L"./setting/calendar", day) != S_OK ||
        SelectXmlNode(root.Get(), L"./setting/holiday/display", display) != S_OK) {
        return false;
    }
    int selected = int(::SendMessageW(m_startDay.m_hWnd, CB_GETCURSEL, 0, 0));
    bool shown = ::SendMessageW(m_holidays.m_hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (FAILED(SetXmlNodeText(day.Get(), WeekdayText(selected))) ||
        FAILED(SetXmlNodeText(display.Get(), shown ? L"true" : L"false"))) {
        return false;
    }
    return SaveDataFile(doc, path);
}

bool CCWCalendarModule::IsModified()
{
    bool shown = ::SendMessageW(m_holidays.m_hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
    int selected = int(::SendMessageW(m_startDay.m_hWnd, CB_GETCURSEL, 0, 0));
    return shown != m_loadedHolidays || selected != m_loadedDay;
}

void CCWCalendarModule::OpenHolidayPage() const
{
    std::wstring page = HolidayServicePage();
    if (!page.empty()) {
        ShellOpen(m_hWnd, nullptr, page);
    }
}

BOOL CCWCalendarModule::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_COMMAND && LOWORD(wParam) == kHolidayLink) {
        OpenHolidayPage();
        *result = 0;
        return TRUE;
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
