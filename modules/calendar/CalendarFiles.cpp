/*
 * Turns command elements and a clock time into XML files in the Calendar data folder, using MSXML
 * documents built or edited in memory. A writer finds the folder, fills the tree through the small
 * append helpers, and lets only a finished tree reach the disk through ReplaceFileSafely. Plans
 * are edited inside the year's existing document, while memo and forecast are built afresh on each
 * call. The helpers return an HRESULT and stop at the first failure; the writers trace it and
 * return false. No state is kept between calls, so the files are the only record.
 */
#include "modules/calendar/CalendarFiles.h"

#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/TextEscape.h"
#include "base/XmlDoc.h"
#include "framework/Result.h"
#include "framework/Trace.h"

namespace {

constexpr const wchar_t* kTrace = L"CalendarFiles";

// Only the characters 0 to 9 pass: a sign, a space or a digit of another script is refused.
bool IsDecimal(const std::wstring& text)
{
    // The empty text must be refused here, because DecimalValue would read it as 0.
    if (text.empty()) {
        return false;
    }
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return false;
        }
    }
    return true;
}

// The value of a decimal text (leading zeros allowed), or -1 when it is above `maximum`.
int DecimalValue(const std::wstring& text, int maximum)
{
    // Expects a text that IsDecimal has accepted; other characters would give a meaningless
    // number.
    int value = 0;
    for (wchar_t c : text) {
        value = value * 10 + (c - L'0');
        // Checking after each digit keeps the value small however long the text is: with a maximum
        // of 9999, "99999999999" ends at the fifth digit with 99999, long before an int could
        // overflow.
        if (value > maximum) {
            return -1;
        }
    }
    return value;
}

// A date the calendar can show: year 1 to 9999, month 1 to 12, a day that the month has.
bool IsCalendarDate(const std::wstring& yearText, const std::wstring& monthText, const std::wstring& dayText)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = DecimalValue(yearText, 9999);
    const int month = DecimalValue(monthText, 12);
    const int day = DecimalValue(dayText, 31);
    // Catches both the -1 of a number that is too large and a plain 0, and so keeps the index
    // month - 1 below inside the table.
    if (year < 1 || month < 1 || day < 1) {
        return false;
    }
    // The Gregorian rule: 2024 and 2000 are leap years, 1900 is not. So 29 February 2024 passes as
    // 29 <= 28 + 1, and 29 February 1900 is refused.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The new element is made by the document but is not in its tree until Append puts it there.
HRESULT NewElement(IXMLDOMDocument* doc, const wchar_t* name, fw::ComPtr<IXMLDOMElement>& element)
{
    fw::ScopedBstr tag(name);
    RETURN_HR_IF(E_OUTOFMEMORY, !tag.Get());
    return doc->createElement(tag.Get(), element.Put());
}

// MSXML hands back a reference to the added node; `added` takes it so that it is released.
HRESULT Append(IXMLDOMNode* parent, IXMLDOMNode* child)
{
    fw::ComPtr<IXMLDOMNode> added;
    return parent->appendChild(child, added.Put());
}

// With the document itself as `parent` the element becomes the root, which is how the writers
// below start a new file.
HRESULT AppendElement(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* name,
                      fw::ComPtr<IXMLDOMElement>& element)
{
    RETURN_IF_FAILED(NewElement(doc, name, element));
    return Append(parent, element.Get());
}

// The text as CDATA. A "]]>" inside would end the section, so the text is split after its "]]": the
// sections read back as the text itself.
HRESULT AppendCData(IXMLDOMDocument* doc, IXMLDOMNode* parent, const std::wstring& outside)
{
    // CDATA has no way to escape a character, so the text goes through DropXmlForbidden before it
    // is split.
    const std::wstring text = DropXmlForbidden(outside);
    size_t start = 0;
    for (;;) {
        size_t end = text.find(L"]]>", start);
        // For "a]]>b" the find gives 1 and the cut is 3: the first section holds "a]]", the next
        // starts at ">" and holds ">b". Neither contains the end mark.
        size_t cut = end == std::wstring::npos ? text.size() : end + 2;
        fw::ScopedBstr part(text.substr(start, cut - start).c_str());
        RETURN_HR_IF(E_OUTOFMEMORY, !part.Get());
        fw::ComPtr<IXMLDOMCDATASection> section;
        RETURN_IF_FAILED(doc->createCDATASection(part.Get(), section.Put()));
        RETURN_IF_FAILED(Append(parent, section.Get()));
        // The last piece has no end mark. An empty text also comes here on the first pass, so it
        // still gets one empty section.
        if (end == std::wstring::npos) {
            return S_OK;
        }
        start = cut;
    }
}

HRESULT AppendNumber(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* name, int value)
{
    fw::ComPtr<IXMLDOMElement> element;
    RETURN_IF_FAILED(AppendElement(doc, parent, name, element));
    return SetXmlNodeText(element.Get(), std::to_wstring(value));
}

HRESULT AppendText(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* name, const std::wstring& text)
{
    fw::ComPtr<IXMLDOMElement> element;
    RETURN_IF_FAILED(AppendElement(doc, parent, name, element));
    return SetXmlNodeText(element.Get(), text);
}

// The day text goes into num exactly as it came, since ChangePlan later finds the day by comparing
// that text.
HRESULT AppendDay(IXMLDOMDocument* doc, IXMLDOMNode* month, const std::wstring& day, const std::wstring& plan)
{
    fw::ComPtr<IXMLDOMElement> element;
    RETURN_IF_FAILED(AppendElement(doc, month, L"day", element));
    RETURN_IF_FAILED(SetXmlAttribute(element.Get(), L"num", day));
    return AppendCData(doc, element.Get(), plan);
}

// A month is made together with its first day, so a new month element is never added empty.
HRESULT AppendMonth(IXMLDOMDocument* doc, IXMLDOMNode* root, const std::wstring& month, const std::wstring& day,
                    const std::wstring& plan)
{
    fw::ComPtr<IXMLDOMElement> element;
    RETURN_IF_FAILED(AppendElement(doc, root, L"month", element));
    RETURN_IF_FAILED(SetXmlAttribute(element.Get(), L"num", month));
    return AppendDay(doc, element.Get(), day, plan);
}

// Saved beside the target with single line feeds, then moved over it.
bool SaveTrimmed(const CXmlDoc& xml, const std::wstring& path, const wchar_t* prefix)
{
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Save comes first because the trimming works on the saved file. If either step fails the
    // lambda returns false, and the failure is traced below.
    bool saved = ReplaceFileSafely(path, prefix, [&](const std::wstring& temp) {
        return SUCCEEDED(xml.Save(temp)) && RewriteFileTrimmed(temp, L"\n", L"");
    });
    if (!saved) {
        fw::Trace(kTrace, L"not saved: " + path);
    }
    return saved;
}

// The change of one day's plan in a loaded plan file; `changed` false when the file stays as it is.
HRESULT ChangePlan(IXMLDOMDocument* doc, IXMLDOMElement* root, const std::wstring& month, const std::wstring& day,
                   const std::wstring& plan, bool& changed)
{
    changed = false;
    const bool empty = plan.empty();
    fw::ComPtr<IXMLDOMNode> monthNode;
    // The quotes make XPath compare num as text. The caller must pass digits only, as
    // WritePlanFile does: a quote in the text would end the literal.
    HRESULT hr = SelectXmlNode(root, L"./month[@num = \"" + month + L"\"]", monthNode);
    RETURN_IF_FAILED(hr);
    // S_FALSE means no such month. It is not a failure code, so RETURN_IF_FAILED lets it through
    // and it needs its own test.
    if (hr == S_FALSE) {
        if (empty) {
            return S_OK;
        }
        changed = true;
        return AppendMonth(doc, root, month, day, plan);
    }
    fw::ComPtr<IXMLDOMNode> dayNode;
    hr = SelectXmlNode(monthNode.Get(), L"day[@num = \"" + day + L"\"]", dayNode);
    RETURN_IF_FAILED(hr);
    if (hr == S_OK) {
        // The old day is taken out whole before the new one is added, so a day never has two
        // plans. Removing the last day leaves the month element in place, empty.
        fw::ComPtr<IXMLDOMNode> removed;
        RETURN_IF_FAILED(monthNode->removeChild(dayNode.Get(), removed.Put()));
        changed = true;
    }
    // An empty plan for a day that is not in the file reaches the end with `changed` still false,
    // and the caller then skips the save.
    if (!empty) {
        RETURN_IF_FAILED(AppendDay(doc, monthNode.Get(), day, plan));
        changed = true;
    }
    return S_OK;
}

} // namespace

bool WritePlanFile(IXMLDOMNode* args)
{
    std::wstring year;
    std::wstring month;
    std::wstring day;
    std::wstring plan;
    if (!SelectXmlText(args, L"./year", year) || !SelectXmlText(args, L"./month", month) ||
        !SelectXmlText(args, L"./day", day) || !SelectXmlText(args, L"./plan", plan)) {
        fw::Trace(kTrace, L"plan refused: year, month, day or plan missing");
        return false;
    }
    // These texts become part of a file name and of XPath queries.
    if (!IsDecimal(year) || !IsDecimal(month) || !IsDecimal(day)) {
        fw::Trace(kTrace, L"plan refused: year, month or day is not a decimal number");
        return false;
    }
    // Kept as the texts they are (5 and 05 are different months), but only for a day the calendar has.
    if (!IsCalendarDate(year, month, day)) {
        fw::Trace(kTrace, L"plan refused: " + year + L"-" + month + L"-" + day + L" is not a date of the calendar");
        return false;
    }
    std::wstring folder = GetModuleDataFolder(true, L"Calendar");
    if (folder.empty()) {
        fw::Trace(kTrace, L"plan dropped: no Calendar data folder");
        return false;
    }
    // The year's text is used as it stands, so "2024" leads to plan_2024.xml and "02024" to a file
    // of its own.
    const std::wstring path = folder + L"\\plan_" + year + L".xml";
    CXmlDoc xml;
    HRESULT hr = xml.Create(kXmlFromOutside);
    if (FAILED(hr)) {
        fw::TraceHr(kTrace, L"plan document", hr);
        return false;
    }
    if (FileExists(path)) {
        fw::ComPtr<IXMLDOMElement> root;
        // Both calls are compared with S_OK because SUCCEEDED would also accept S_FALSE, which
        // does not mean a usable document.
        if (xml.LoadFile(path) != S_OK || xml.Root(root) != S_OK) {
            // A one-day file in its place would lose every other plan of the year.
            fw::Trace(kTrace, L"plan dropped: the year's plan file does not load and is kept as it is");
            return false;
        }
        bool changed = false;
        hr = ChangePlan(xml.Get(), root.Get(), month, day, plan, changed);
        if (FAILED(hr)) {
            fw::TraceHr(kTrace, L"plan change", hr);
            return false;
        }
        // Saving is skipped when nothing changed, and that still counts as success.
        return !changed || SaveTrimmed(xml, path, L"pln");
    }
    // There is no file for the year and nothing to put in it: removing a plan must not create one.
    if (plan.empty()) {
        return true;
    }
    IXMLDOMDocument2* doc = xml.Get();
    fw::ComPtr<IXMLDOMElement> root;
    hr = AppendElement(doc, doc, L"plan", root);
    if (SUCCEEDED(hr)) {
        hr = AppendMonth(doc, root.Get(), month, day, plan);
    }
    if (FAILED(hr)) {
        fw::TraceHr(kTrace, L"new plan file", hr);
        return false;
    }
    return SaveTrimmed(xml, path, L"pln");
}

// The old memo is never read, so entries that `args` does not carry are gone after the save.
// Without a data element the file holds an empty memo root.
bool WriteMemoFile(IXMLDOMNode* args)
{
    std::wstring folder = GetModuleDataFolder(true, L"Calendar");
    if (folder.empty()) {
        fw::Trace(kTrace, L"memo dropped: no Calendar data folder");
        return false;
    }
    fw::ComPtr<IXMLDOMNodeList> entries;
    HRESULT hr = SelectXmlNodes(args, L"./data", entries);
    if (FAILED(hr)) {
        fw::TraceHr(kTrace, L"memo entries", hr);
        return false;
    }
    CXmlDoc xml;
    fw::ComPtr<IXMLDOMElement> memo;
    hr = xml.Create(kXmlFromOutside);
    if (SUCCEEDED(hr)) {
        hr = AppendElement(xml.Get(), xml.Get(), L"memo", memo);
    }
    long count = 0;
    // `entries` can be null when nothing was selected; the count then stays 0 and the loop below
    // does not run.
    if (SUCCEEDED(hr) && entries) {
        hr = entries->get_length(&count);
    }
    // The loop ends at the first failure, and `hr` keeps that failure for the trace after it. A
    // memo is therefore saved with all its entries or not at all.
    for (long i = 0; SUCCEEDED(hr) && i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> entry;
        std::wstring text;
        fw::ComPtr<IXMLDOMElement> data;
        hr = entries->get_item(i, entry.Put());
        if (SUCCEEDED(hr)) {
            hr = GetXmlNodeText(entry.Get(), text);
        }
        if (SUCCEEDED(hr)) {
            hr = AppendElement(xml.Get(), memo.Get(), L"data", data);
        }
        if (SUCCEEDED(hr)) {
            hr = AppendCData(xml.Get(), data.Get(), text);
        }
    }
    if (FAILED(hr)) {
        fw::TraceHr(kTrace, L"memo document", hr);
        return false;
    }
    return SaveTrimmed(xml, folder + L"\\memo.xml", L"mem");
}

bool WriteForecastFile(const SYSTEMTIME& localNow)
{
    // Beside the other calendar files, where the movie reads them: a board started from its program folder
    // must not write into it, one started elsewhere not into that folder.
    std::wstring folder = GetModuleDataFolder(true, L"Calendar");
    if (folder.empty()) {
        fw::Trace(kTrace, L"forecast dropped: no Calendar data folder");
        return false;
    }

    // Indexed by weekday with Sunday as 0, so Sunday gets 10 and Saturday 60.
    static const int kPrecipitation[7] = {10, 50, 20, 80, 0, 30, 60};
    CXmlDoc xml;
    HRESULT hr = xml.Create(kXmlFromOutside);
    IXMLDOMDocument2* doc = xml.Get();
    fw::ComPtr<IXMLDOMElement> forecast;
    fw::ComPtr<IXMLDOMElement> time;
    if (SUCCEEDED(hr)) {
        hr = AppendElement(doc, doc, L"forecast", forecast);
    }
    if (SUCCEEDED(hr)) {
        hr = AppendElement(doc, forecast.Get(), L"forecastTime", time);
    }
    const struct {
        const wchar_t* name;
        int value;
    } timeParts[] = {{L"year", localNow.wYear}, {L"month", localNow.wMonth},   {L"day", localNow.wDay},
                     {L"hour", localNow.wHour}, {L"minute", localNow.wMinute}, {L"second", localNow.wSecond}};
    // Once a part fails the rest are skipped, so `hr` still holds the first error when it is
    // checked below.
    for (const auto& part : timeParts) {
        if (SUCCEEDED(hr)) {
            hr = AppendNumber(doc, time.Get(), part.name, part.value);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = AppendText(doc, forecast.Get(), L"locale_b", L"\x5A2D\x6436\x62A7\x66FD");
    }
    if (SUCCEEDED(hr)) {
        hr = AppendText(doc, forecast.Get(), L"locale_s", L"\x6436\x5AD7");
    }
    for (int i = 0; SUCCEEDED(hr) && i < 6; ++i) {
        // The sample wraps only past the 30th and never past December.
        int day = localNow.wDay + i;
        // The month has to be worked out before `day` is reduced on the next line. On the 28th
        // with i = 4 the day is 32, which becomes day 2 of the next month.
        int month = localNow.wMonth + (day > 30 ? 1 : 0);
        day -= day > 30 ? 30 : 0;
        // Starting on a Friday (5), i = 3 gives 8 % 7 = 1, a Monday. The remainder also keeps the
        // index into kPrecipitation below 7; image takes the plain sum instead, here 8.
        int weekday = (localNow.wDayOfWeek + i) % 7;
        // The high switches between 30 for even and 35 for odd i. The low follows it: 17 for i =
        // 0, 22 for i = 1, 18 for i = 2.
        int hi = 5 * ((i % 2) + 6);
        const struct {
            const wchar_t* name;
            int value;
        } parts[] = {{L"month", month},
                     {L"day", day},
                     {L"dayOfWeek", weekday},
                     {L"image", localNow.wDayOfWeek + i},
                     {L"hi", hi},
                     {L"low", i / 2 + hi - 13},
                     {L"ppcp", kPrecipitation[weekday]}};
        fw::ComPtr<IXMLDOMElement> weather;
        hr = AppendElement(doc, forecast.Get(), L"weather", weather);
        for (const auto& part : parts) {
            if (SUCCEEDED(hr)) {
                hr = AppendNumber(doc, weather.Get(), part.name, part.value);
            }
        }
    }
    if (FAILED(hr)) {
        fw::TraceHr(kTrace, L"forecast document", hr);
        return false;
    }
    const std::wstring path = folder + L"\\forecast.xml";
    // Unlike plan and memo, this file is saved as MSXML writes it, without the trimming step.
    bool saved = ReplaceFileSafely(path, L"fct", [&](const std::wstring& temp) { return SUCCEEDED(xml.Save(temp)); });
    if (!saved) {
        fw::Trace(kTrace, L"forecast not saved");
    }
    return saved;
}
