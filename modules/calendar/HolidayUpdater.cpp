/*
 * Fetches a holiday feed over HTTP, parses it into a table and merges that table into an XML file.
 * Download reads the service settings, stores the body in a temporary file and parses it into
 * m_calendar; WriteHolidayFile must follow to bring the table to the holiday file. The feed's
 * modification time, kept in memory and in the registry, lets a later download see that nothing
 * changed. The stored time of the initial run fixes the weekly slot in which IsUpdateDue answers
 * true. m_lock guards the table and the modification time, because Download runs on a worker
 * thread.
 */
#include "modules/calendar/HolidayUpdater.h"

#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/RegistryUtil.h"
#include "base/XmlDoc.h"
#include "framework/Result.h"
#include "framework/Trace.h"
#include "modules/calendar/FileSource.h"
#include "modules/calendar/ical/ICSReader.h"
#include "modules/calendar/ical/ICalDate.h"
#include "modules/http/FetchGuard.h"
#include "modules/http/WinInetWrapper.h"

#include <exception>
#include <unordered_map>

namespace {

constexpr const wchar_t* kTrace = L"CHolidayUpdater";
constexpr const wchar_t* kLastModifiedValue = L"LastModified";
constexpr const wchar_t* kInitialRunValue = L"InitialRun";
constexpr DWORD kReadBlock = 1024;

// Stands for "no time known". The year is beyond what a file time can hold, so CompareSystemTimes
// answers 2 for it, and Download tests for this year directly.
SYSTEMTIME UnknownTime()
{
    SYSTEMTIME t = {};
    t.wYear = 0xFFFF;
    return t;
}

// A stored value of any other size than a SYSTEMTIME is refused, and `value` is written only on
// success, so the caller's default survives.
bool ReadSystemTime(HKEY root, const std::wstring& key, const wchar_t* name, SYSTEMTIME& value)
{
    SYSTEMTIME t = {};
    DWORD size = sizeof(t);
    if (!GetRegBinary(root, key, name, &t, size) || size != sizeof(t)) {
        return false;
    }
    value = t;
    return true;
}

// A host as the URL takes it: a name or address, perhaps with a port; nothing that would make the URL
// name another host or carry user information.
bool IsPlainHost(const std::wstring& host)
{
    if (host.empty()) {
        return false;
    }
    for (wchar_t c : host) {
        // "example:8080" passes, since a colon is allowed for the port. In "user@example" the part
        // before the @ would turn into user information, and a slash, ? or # would end the host
        // early.
        if (c <= L' ' || c == L'/' || c == L'\\' || c == L'@' || c == L'?' || c == L'#' || c == L'%') {
            return false;
        }
    }
    return true;
}

// The user name is also a segment of the feed's path.
bool IsPathSegment(const std::wstring& text)
{
    if (text.empty()) {
        return false;
    }
    for (wchar_t c : text) {
        // These characters can stand in a URL path without percent-encoding, which is why Url()
        // can insert the name as it is.
        bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
                  c == L'.' || c == L'_' || c == L'~';
        if (!ok) {
            return false;
        }
    }
    return true;
}

HRESULT AppendElement(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* name,
                      fw::ComPtr<IXMLDOMElement>& element)
{
    fw::ScopedBstr tag(name);
    RETURN_HR_IF(E_OUTOFMEMORY, !tag.Get());
    fw::ComPtr<IXMLDOMElement> created;
    RETURN_IF_FAILED(doc->createElement(tag.Get(), created.Put()));
    fw::ComPtr<IXMLDOMNode> added;
    RETURN_IF_FAILED(parent->appendChild(created.Get(), added.Put()));
    // The caller gets the element only once it is in the tree; after a failure `element` is left
    // as it was.
    element = std::move(created);
    return S_OK;
}

// The number is written in decimal without leading zeros, the same form MergeInto uses to look a
// year up.
HRESULT AppendNumbered(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* name, int number,
                       fw::ComPtr<IXMLDOMElement>& element)
{
    RETURN_IF_FAILED(AppendElement(doc, parent, name, element));
    return SetXmlAttribute(element.Get(), L"num", std::to_wstring(number));
}

// Builds the year, its months and their named days from the outside in. A failure can leave half a
// year in the document, so the caller must then drop the document and not save it.
HRESULT AppendYear(IXMLDOMDocument* doc, IXMLDOMNode* root, const iCalendar::CHolidayCalendar::Year& year)
{
    fw::ComPtr<IXMLDOMElement> yearElement;
    RETURN_IF_FAILED(AppendNumbered(doc, root, L"year", year.number, yearElement));
    for (const auto& month : year.months) {
        fw::ComPtr<IXMLDOMElement> monthElement;
        RETURN_IF_FAILED(AppendNumbered(doc, yearElement.Get(), L"month", month.number, monthElement));
        for (const auto& day : month.days) {
            fw::ComPtr<IXMLDOMElement> dayElement;
            RETURN_IF_FAILED(AppendNumbered(doc, monthElement.Get(), L"day", day.number, dayElement));
            RETURN_IF_FAILED(SetXmlNodeText(dayElement.Get(), day.name));
        }
    }
    return S_OK;
}

// The base name leaves out a namespace prefix, so a root written with a prefix is accepted as
// well. A null node gives false.
bool HasLocalName(IXMLDOMNode* node, const wchar_t* name)
{
    fw::ScopedBstr baseName;
    if (node == nullptr || FAILED(node->get_baseName(baseName.Put())) || !baseName.Get()) {
        return false;
    }
    return std::wstring(baseName.Get()) == name;
}

// The table merged into a loaded holiday file: the stamp set, each year of the table replacing the file's
// first year of that number (or added at the end); years the feed does not hold stay. One walk over the
// file's years finds them all: a query per year of the table made the merge quadratic.
HRESULT MergeInto(IXMLDOMDocument* doc, IXMLDOMElement* root, const iCalendar::CHolidayCalendar& calendar)
{
    fw::ComPtr<IXMLDOMNode> latest;
    HRESULT hr = SelectXmlNode(root, L"./latestData", latest);
    RETURN_IF_FAILED(hr);
    // A holiday file without a stamp gets one here, so the text can be set below in both cases.
    if (hr == S_FALSE) {
        fw::ComPtr<IXMLDOMElement> created;
        RETURN_IF_FAILED(AppendElement(doc, root, L"latestData", created));
        // The new element is asked for its node interface because `latest` holds a node, as the
        // query would have given.
        RETURN_IF_FAILED(created->QueryInterface(kIidXmlDomNode, latest.PutVoid()));
    }
    RETURN_IF_FAILED(SetXmlNodeText(latest.Get(), calendar.GetStamp()));
    // The first year element of each number, keyed by its num text as the file holds it.
    std::unordered_map<std::wstring, fw::ComPtr<IXMLDOMNode>> firstOfNumber;
    // The map is complete before the first year is removed or added, so the walk never runs over a
    // list that is changing.
    for (const auto& child : XmlElementChildren(root)) {
        fw::ComPtr<IXMLDOMElement> element;
        std::wstring num;
        if (GetXmlNodeName(child.Get()) == L"year" &&
            SUCCEEDED(child->QueryInterface(kIidXmlDomElement, element.PutVoid())) &&
            GetXmlAttribute(element.Get(), L"num", num)) {
            // emplace keeps the entry that is already there, so when two years carry the same num
            // the first is remembered and the second is left alone.
            firstOfNumber.emplace(num, child);
        }
    }
    for (const auto& year : calendar.GetYears()) {
        // The lookup compares texts: year 2024 finds num "2024" but not "02024", which stays in
        // the file beside the new one.
        auto old = firstOfNumber.find(std::to_wstring(year.number));
        if (old != firstOfNumber.end()) {
            fw::ComPtr<IXMLDOMNode> removed;
            RETURN_IF_FAILED(root->removeChild(old->second.Get(), removed.Put()));
        }
        // A replaced year also moves to the end, so the file's years are not kept in order and
        // readers must go by num.
        RETURN_IF_FAILED(AppendYear(doc, root, year));
    }
    return S_OK;
}

// Gives the layout that MergeInto and IsHolidayFileStale expect: a holiday root with latestData
// first, then the years in the table's order. The root's name must match the one HasLocalName is
// asked for.
HRESULT BuildNew(CXmlDoc& xml, const iCalendar::CHolidayCalendar& calendar)
{
    RETURN_IF_FAILED(xml.Create(kXmlFromOutside));
    IXMLDOMDocument2* doc = xml.Get();
    fw::ComPtr<IXMLDOMElement> root;
    RETURN_IF_FAILED(AppendElement(doc, doc, L"holiday", root));
    fw::ComPtr<IXMLDOMElement> latest;
    RETURN_IF_FAILED(AppendElement(doc, root.Get(), L"latestData", latest));
    RETURN_IF_FAILED(SetXmlNodeText(latest.Get(), calendar.GetStamp()));
    for (const auto& year : calendar.GetYears()) {
        RETURN_IF_FAILED(AppendYear(doc, root.Get(), year));
    }
    return S_OK;
}

} // namespace

bool HolidayService::Read(HKEY root, const std::wstring& key)
{
    *this = HolidayService();
    // The results of these reads are not looked at, because the checks below judge the texts
    // themselves.
    GetRegString(root, key, L"Host", host);
    GetRegString(root, key, L"UserName", userName);
    GetRegString(root, key, L"Password", password);
    GetRegString(root, key, L"ProdId", prodId);
    DWORD secure = 0;
    // The scheme is https only when the value exists and is not 0; otherwise Url() uses http.
    https = GetRegDword(root, key, L"Https", secure) && secure != 0;
    // The reasons name the setting, never its value.
    const wchar_t* refused = nullptr;
    // The checks stop at the first fault, so the trace names one setting even when several are
    // wrong.
    if (!IsPlainHost(host)) {
        refused = L"Host is missing or not a plain host name";
    } else if (!IsPathSegment(userName)) {
        refused = L"UserName is missing or holds characters a URL path cannot carry";
    } else if (password.empty()) {
        refused = L"Password is missing";
    } else if (prodId.empty()) {
        refused = L"ProdId is missing";
    }
    // The settings are cleared as well, so no half-filled service is left with the caller.
    if (refused != nullptr) {
        fw::Trace(kTrace, std::wstring(L"holiday service not configured: ") + refused);
        *this = HolidayService();
        return false;
    }
    return true;
}

// Host and user name go in without escaping, so call this only after Read has returned true.
std::wstring HolidayService::Url() const
{
    return (https ? L"https://" : L"http://") + host + L"/ics/" + userName + L"/ja_JP/holidays.ics";
}

CHolidayUpdater::CHolidayUpdater(const HolidayRegistry& registry) : m_registry(registry)
{
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    // The time starts as unknown and is replaced only by a stored one that holds up below.
    m_lastModified = UnknownTime();
    SYSTEMTIME stored;
    // A stored time is taken when it is not after now: 1 would mean it lies in the future, 2 that
    // it is no valid time. A refused time stays unknown, and the next download then cannot be
    // skipped as unchanged.
    if (ReadSystemTime(m_registry.stateRoot, m_registry.stateKey, kLastModifiedValue, stored) &&
        CompareSystemTimes(stored, now) != 1 && CompareSystemTimes(stored, now) != 2) {
        m_lastModified = stored;
    }
    // A weekday above 6 or an hour above 23 could never match the clock, so IsUpdateDue would
    // never answer true. Such a value is replaced by the present time, just like a missing one.
    if (!ReadSystemTime(m_registry.stateRoot, m_registry.stateKey, kInitialRunValue, m_initialRun) ||
        m_initialRun.wDayOfWeek > 6 || m_initialRun.wHour > 23) {
        m_initialRun = now;
        LONG error = SetRegBinary(m_registry.stateRoot, m_registry.stateKey, kInitialRunValue, &m_initialRun,
                                  sizeof(m_initialRun));
        // A failed store is only traced; this object still works with the time in memory.
        if (error != ERROR_SUCCESS) {
            fw::Trace(kTrace, L"InitialRun not stored: error " + std::to_wstring(error));
        }
    }
}

SYSTEMTIME CHolidayUpdater::LastModified() const
{
    // The copy is made under the lock because Download may be setting the time on the worker
    // thread.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastModified;
}

// Leaves its result in m_calendar and does not touch the holiday file. Both the settings and the
// folder are checked before any request goes out.
int CHolidayUpdater::Download(const StopFlag* stop, bool skipWhenUnchanged)
{
    HolidayService service;
    if (!service.Read(m_registry.serviceRoot, m_registry.serviceKey)) {
        return kDownloadFailed;
    }
    // No path may be joined to an empty folder: that would write into the current directory.
    std::wstring folder = GetModuleDataFolder(true, L"Calendar");
    if (folder.empty()) {
        fw::Trace(kTrace, L"download dropped: no Calendar data folder");
        return kDownloadFailed;
    }
    // The fetch waits on the guard's flag: raised by the worker's stop, by a server gone silent or dribbling,
    // or by a body longer than the reader takes. A bound reached is a failed download the movie hears of.
    CFetchGuard guard(stop, CFetchGuard::kHolidayDeadlineMs, iCalendar::CICSReader::kDefaultMaxFileBytes);
    // Two flags are in use from here: `fetchStop` also rises when the guard reaches a bound,
    // `stop` only when the caller wants to end. The checks below ask `stop` to tell the two apart.
    const StopFlag* fetchStop = guard.Flag();
    auto boundReached = [&guard](const wchar_t* when) {
        fw::Trace(kTrace, std::wstring(L"download failed ") + when + L": " + guard.Describe());
        return kDownloadFailed;
    };
    guard.Watch(true);
    CWinInetWrapper http(-1);
    http.SetUserName(service.userName);
    http.SetPassword(service.password);
    int opened = http.OpenURL(service.Url(), fetchStop, true);
    if (opened != CWinInetWrapper::kOpenOk) {
        // A bound is reported only when the caller did not stop the fetch; anything else is traced
        // with the result of the open.
        if (!StopRaised(stop) && guard.Reached() != CFetchGuard::Bound::kNone) {
            return boundReached(L"before an answer");
        }
        fw::Trace(kTrace, L"download failed: open result " + std::to_wstring(opened));
        return kDownloadFailed;
    }
    guard.Progress();
    SYSTEMTIME modified = http.LastModified();
    // A forced download passes false here and takes the body whatever its modification time.
    if (skipWhenUnchanged) {
        SYSTEMTIME stored = LastModified();
        // Only an exact match counts as unchanged. A feed whose time is older than the stored one,
        // or cannot be converted, is fetched again.
        if (stored.wYear != 0xFFFF && CompareSystemTimes(stored, modified) == 0) {
            return kDownloadNothingNew;
        }
    }

    // The name is fixed and a leftover from an earlier run is deleted first, so the parse below
    // can only meet the body of this download.
    const std::wstring temp = folder + L"\\hctemp.dat";
    ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(temp.c_str());
    // These two tell the reasons apart after the lambda has returned false; with neither set, the
    // file itself could not be written.
    bool stopped = false;
    bool readFailed = false;
    bool written = ReplaceFileSafely(temp, L"hct", [&](const std::wstring& path) {
        fw::UniqueHandle file(
            ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return false;
        }
        char block[kReadBlock];
        for (;;) {
            int n = http.Read(block, sizeof(block), fetchStop);
            // The flag is tested before the count is judged, so that a stop or a bound is not
            // mistaken for the end of the body or a broken read. Received must hear of each block,
            // as its false answer also ends the loop.
            if (StopRaised(fetchStop) || (n > 0 && !guard.Received(DWORD(n)))) {
                stopped = true;
                return false;
            }
            // Zero bytes mark the regular end of the body, the only way out of this loop that
            // keeps the file.
            if (n == 0) {
                return true;
            }
            if (n < 0) {
                readFailed = true;
                return false;
            }
            DWORD done = 0;
            // A short write, for instance on a full disk, counts as a failure even when the call
            // itself succeeds.
            if (!::WriteFile(file.get(), block, DWORD(n), &done, nullptr) || done != DWORD(n)) {
                return false;
            }
        }
    });
    http.CloseAll();
    if (stopped) {
        // The worker's own stop wants no answer; a bound of the guard is a failure.
        return StopRaised(stop) ? kDownloadNothingNew : boundReached(L"while reading");
    }
    if (!written) {
        fw::Trace(kTrace,
                  readFailed ? L"download failed: the body broke off" : L"download failed: hctemp.dat not written");
        return kDownloadFailed;
    }

    bool parsed;
    std::wstring failure;
    {
        // This lock hides the fetch guard of the same name until the block ends. It is held for
        // the whole parse, so LastModified and WriteHolidayFile wait until the table is complete.
        std::lock_guard<std::mutex> guard(m_lock);
        m_calendar.SetExpectedProdId(service.prodId);
        parsed = ParseHolidayFile(temp, m_calendar);
        failure = m_calendar.GetFailure();
        // The time is taken over only with a parsed feed; after a refused one the next download
        // must not be skipped as unchanged.
        if (parsed) {
            m_lastModified = modified;
        }
    }
    ::DeleteFileW(temp.c_str());
    if (!parsed) {
        fw::Trace(kTrace, L"feed refused: " + (failure.empty() ? std::wstring(L"unreadable") : failure));
        return kDownloadFailed;
    }
    // The table is already in memory, so a failed store does not spoil the download. A later
    // updater would then compare with the older stored time.
    LONG error =
        SetRegBinary(m_registry.stateRoot, m_registry.stateKey, kLastModifiedValue, &modified, sizeof(modified));
    if (error != ERROR_SUCCESS) {
        fw::Trace(kTrace, L"LastModified not stored: error " + std::to_wstring(error));
    }
    return kDownloadNew;
}

bool CHolidayUpdater::IsUpdateDue()
{
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    return IsUpdateDue(now);
}

// Answers true once per weekly slot, which runs from the initial hour to the end of that weekday
// in UTC. With an initial run on Wednesday at 14 h, the check at 14 h gives true and those at 15 h
// to 23 h give false. The first check on Thursday clears the latch, so the next Wednesday can fire
// again.
bool CHolidayUpdater::IsUpdateDue(const SYSTEMTIME& nowUtc)
{
    bool inWindow = nowUtc.wDayOfWeek == m_initialRun.wDayOfWeek && nowUtc.wHour >= m_initialRun.wHour;
    if (m_latch) {
        // Cleared at any check outside the due window, not only before the hour on the due day: with an
        // initial hour of 0 there is no such check, and the trigger would never fire again.
        if (!inWindow) {
            m_latch = false;
        }
        return false;
    }
    if (inWindow) {
        // Asking changes the state: the true answer is given once, so the caller has to act on it.
        m_latch = true;
        return true;
    }
    return false;
}

// Meant to follow a Download that returned kDownloadNew. The lock is held while the file is
// rewritten, so other users of the table wait for that long.
int CHolidayUpdater::WriteHolidayFile(const std::wstring& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return WriteHolidayTable(path, m_calendar);
}

int WriteHolidayTable(const std::wstring& path, iCalendar::CHolidayCalendar& calendar)
{
    if (path.empty()) {
        fw::Trace(kTrace, L"holiday file not written: no path");
        return CHolidayUpdater::kWriteFailed;
    }
    // With no years there is nothing to merge, and an existing holiday file is left as it is.
    if (calendar.GetYears().empty()) {
        fw::Trace(kTrace, L"holiday file not written: no table");
        return CHolidayUpdater::kWriteUpToDate;
    }
    CXmlDoc xml;
    fw::ComPtr<IXMLDOMElement> root;
    bool merged = false;
    // The tests run in this order because each needs the one before. When one fails, `merged`
    // stays false and a new file is built from the feed alone.
    if (FileExists(path) && SUCCEEDED(xml.Create(kXmlFromOutside)) && xml.LoadFile(path) == S_OK &&
        xml.Root(root) == S_OK && HasLocalName(root.Get(), L"holiday")) {
        std::wstring latest;
        // An equal date also counts as up to date: a file stamped with the same day as the feed is
        // not written again.
        if (SelectXmlText(root.Get(), L"./latestData", latest) && IsDateOnOrAfter(latest, calendar.GetStamp())) {
            return CHolidayUpdater::kWriteUpToDate;
        }
        HRESULT hr = MergeInto(xml.Get(), root.Get(), calendar);
        if (FAILED(hr)) {
            fw::TraceHr(kTrace, L"merge into the holiday file", hr);
            return CHolidayUpdater::kWriteFailed;
        }
        // From here the document holds the file's own years together with those of the feed, so
        // BuildNew must not run.
        merged = true;
    }
    if (!merged) {
        HRESULT hr = BuildNew(xml, calendar);
        if (FAILED(hr)) {
            fw::TraceHr(kTrace, L"new holiday file", hr);
            return CHolidayUpdater::kWriteFailed;
        }
    }
    calendar.ClearTable();
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    bool saved = ReplaceFileSafely(path, L"hol", [&](const std::wstring& temp) { return SUCCEEDED(xml.Save(temp)); });
    if (!saved) {
        fw::Trace(kTrace, L"holiday file not saved");
        return CHolidayUpdater::kWriteFailed;
    }
    return CHolidayUpdater::kWriteDone;
}

// Gives 1 when `a` is later, -1 when it is earlier, 0 when they are equal and 2 when either is no
// valid time. A caller that tests only for 1 would miss the last case. The weekday fields play no
// part, since the conversion ignores them.
int CompareSystemTimes(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    FILETIME fa;
    FILETIME fb;
    if (!::SystemTimeToFileTime(&a, &fa) || !::SystemTimeToFileTime(&b, &fb)) {
        return 2;
    }
    LONG c = ::CompareFileTime(&fa, &fb);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

bool IsHolidayFileStale(const std::wstring& path)
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return IsHolidayFileStale(path, now);
}

bool IsHolidayFileStale(const std::wstring& path, const SYSTEMTIME& localNow)
{
    // A missing file is not stale, and neither is one that does not load or has another root, so
    // such a file does not lead to an automatic download.
    if (path.empty() || !FileExists(path)) {
        return false;
    }
    CXmlDoc xml;
    fw::ComPtr<IXMLDOMElement> root;
    if (FAILED(xml.Create(kXmlFromOutside)) || xml.LoadFile(path) != S_OK || xml.Root(root) != S_OK ||
        !HasLocalName(root.Get(), L"holiday")) {
        return false;
    }
    std::wstring latest;
    // A proper holiday file without a stamp is stale, unlike a file that cannot be read at all.
    if (!SelectXmlText(root.Get(), L"./latestData", latest)) {
        return true;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    // A stamp that is not a date is stale: a download writes a good one.
    if (!ParseICalDate(latest, year, month, day)) {
        return true;
    }
    // Both parts must hold, and the day is not looked at: a stamp of May 2023 is not stale in
    // April 2024 and is stale in May 2024.
    return year < localNow.wYear && month <= localNow.wMonth;
}

// Returns true only for a feed that was loaded completely. A missing or locked file gives false
// without touching `calendar`.
bool ParseHolidayFile(const std::wstring& path, iCalendar::CHolidayCalendar& calendar)
{
    if (!FileExists(path)) {
        return false;
    }
    CFileSource source;
    if (!source.Open(path)) {
        return false;
    }
    try {
        iCalendar::CICSReader reader;
        // Any result other than kLoaded is a refusal; Download asks the calendar itself for the
        // reason.
        return calendar.Load(source, reader) == iCalendar::CCalendarObject::kLoaded;
    } catch (const std::exception&) {
        // A broken read (CFileError) or no memory: the worker thread must not see it.
        calendar.ClearTable();
        // The table was cleared first, so years read before the break cannot be merged later.
        return false;
    }
}
