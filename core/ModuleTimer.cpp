#include "ModuleTimer.h"

#include "FlashManager.h"
#include "base/XmlDoc.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <vector>

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000ull;

bool ToTicks(const SYSTEMTIME& time, ULONGLONG& ticks)
{
    FILETIME file = {};
    if (!::SystemTimeToFileTime(&time, &file)) {
        return false;
    }
    ticks = (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    return true;
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 31;
    }
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Leading digits (after blanks and a sign) as an integer; no digits give 0.
int LeadingInteger(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > INT_MAX) {
            value = INT_MAX;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

// The attribute's value as an integer; false when the element has no such attribute.
bool ReadAttribute(IXMLDOMNamedNodeMap* attributes, const wchar_t* name, int& value)
{
    fw::ScopedBstr bstrName(name);
    fw::ComPtr<IXMLDOMNode> attribute;
    if (!bstrName.Get() || attributes->getNamedItem(bstrName.Get(), attribute.Put()) != S_OK || !attribute) {
        return false;
    }
    std::wstring text;
    if (FAILED(GetXmlNodeText(attribute.Get(), text))) {
        return false;
    }
    value = LeadingInteger(text);
    return true;
}

std::wstring CallbackXml(const SYSTEMTIME& now)
{
    wchar_t xml[160];
    swprintf(xml, sizeof(xml) / sizeof(xml[0]),
             L"<arg><time year=\"%04u\" month=\"%u\" day=\"%u\" hour=\"%u\" minute=\"%u\" /></arg>", now.wYear,
             now.wMonth, now.wDay, now.wHour, now.wMinute);
    return xml;
}

} // namespace

CModuleTimer::CModuleTimer(CFlashManager* owner)
    : m_window([owner] { return owner ? owner->GetSafeHwnd() : nullptr; }),
      m_call([owner](const std::wstring& target, const std::wstring& name, const std::wstring& xml) {
          if (owner) {
              owner->CallFlash(target, name, xml);
          }
      })
{
}

CModuleTimer::CModuleTimer(WindowFn window, CallFn call) : m_window(std::move(window)), m_call(std::move(call)) {}

void CModuleTimer::Now(SYSTEMTIME& utc) const
{
    if (m_clock) {
        m_clock(utc);
    } else {
        ::GetSystemTime(&utc);
    }
}

bool CModuleTimer::ParseTime(IXMLDOMNode* request, SYSTEMTIME& time)
{
    fw::ComPtr<IXMLDOMNode> element;
    if (!request || SelectXmlNode(request, L"/arg/time", element) != S_OK || !element) {
        return false;
    }
    fw::ComPtr<IXMLDOMNamedNodeMap> attributes;
    if (FAILED(element->get_attributes(attributes.Put())) || !attributes) {
        return false;
    }
    const int presetYear = time.wYear;
    int value = 0;
    // A request may name this year, the next or the one after; any other year leaves the current one.
    if (ReadAttribute(attributes.Get(), L"year", value) && value > presetYear && value < presetYear + 3) {
        time.wYear = static_cast<WORD>(value);
    }
    if (ReadAttribute(attributes.Get(), L"month", value) && value >= 1 && value <= 12) {
        time.wMonth = static_cast<WORD>(value);
    }
    // Days are checked against the month as it is now, in the year as it is now: there is no 29 February in a
    // common year, and a day kept from today that the named month lacks becomes that month's last day.
    const int days = DaysInMonth(time.wYear, time.wMonth);
    if (ReadAttribute(attributes.Get(), L"day", value) && value >= 1 && value <= days) {
        time.wDay = static_cast<WORD>(value);
    }
    if (time.wDay > days) {
        time.wDay = static_cast<WORD>(days);
    }
    if (ReadAttribute(attributes.Get(), L"hour", value) && value >= 0 && value <= 23) {
        time.wHour = static_cast<WORD>(value);
    }
    if (ReadAttribute(attributes.Get(), L"minute", value) && value >= 0 && value <= 59) {
        time.wMinute = static_cast<WORD>(value);
    }
    return true;
}

bool CModuleTimer::Register(IXMLDOMNode* request, const std::wstring& target)
{
    SYSTEMTIME due = {};
    Now(due);
    due.wMinute = 0;
    due.wSecond = 0;
    due.wMilliseconds = 0;
    if (!ParseTime(request, due)) {
        return false;
    }
    due.wSecond = 0;
    due.wMilliseconds = 0;
    ULONGLONG ticks = 0;
    if (!ToTicks(due, ticks)) {
        return false;
    }
    auto range = m_entries.equal_range(ticks);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == target) {
            return false;
        }
    }
    m_entries.emplace(ticks, target);
    OnTimer();
    return true;
}

void CModuleTimer::OnTimer()
{
    SYSTEMTIME now = {};
    Now(now);
    ULONGLONG nowTicks = 0;
    if (!ToTicks(now, nowTicks)) {
        return;
    }
    auto dueEnd = m_entries.upper_bound(nowTicks);
    if (dueEnd != m_entries.begin()) {
        // Taken out before the calls: the movie may register again from inside a call-back.
        std::vector<std::wstring> due;
        for (auto it = m_entries.begin(); it != dueEnd; ++it) {
            due.push_back(it->second);
        }
        m_entries.erase(m_entries.begin(), dueEnd);
        const std::wstring xml = CallbackXml(now);
        for (const std::wstring& target : due) {
            m_call(target, L"onModuleTimer", xml);
        }
    }

    HWND window = m_window ? m_window() : nullptr;
    if (m_entries.empty()) {
        if (window) {
            ::KillTimer(window, kTimerId);
        }
        m_interval = 0;
        return;
    }
    ULONGLONG earliest = m_entries.begin()->first;
    ULONGLONG seconds = earliest > nowTicks ? (earliest - nowTicks) / kTicksPerSecond : 0;
    UINT interval = kLongestInterval;
    if (seconds < kLongestInterval / 1000) {
        interval = std::max<UINT>(static_cast<UINT>(seconds) * 1000, kShortestInterval);
    }
    if (interval == m_interval) {
        return;
    }
    // Without a window (never for the main window's own requests) a timer would belong to the thread instead.
    if (!window || ::SetTimer(window, kTimerId, interval, nullptr) == 0) {
        m_interval = 0;
        return;
    }
    m_interval = interval;
}

void CModuleTimer::Clear()
{
    m_entries.clear();
}
