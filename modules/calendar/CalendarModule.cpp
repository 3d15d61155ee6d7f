#include "CalendarModule.h"

#include "base/CommonMessage.h"
#include "base/Connection.h"
#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/TextCompare.h"
#include "base/UILanguage.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/Trace.h"
#include "modules/calendar/CalendarFiles.h"

#include <algorithm>
#include <cwctype>
#include <exception>

namespace {

constexpr const wchar_t* kTrace = L"CCalendarModule";
constexpr DWORD kStopWaitMs = 5000;

// lParam of WP_HOLIDAY_DOWNLOADED.
enum : LPARAM { kHolidayNew = 0, kHolidayFailed = 1, kHolidayOffline = 2, kHolidayUnchanged = 3 };
// The worker has not answered yet.
constexpr LPARAM kNoAnswer = -1;

// Takes `posted` when it is one of the answers this module posted and has not handled yet.
bool TakePosted(std::vector<LPARAM>& posted, LPARAM value)
{
    auto it = std::find(posted.begin(), posted.end(), value);
    if (it == posted.end()) {
        return false;
    }
    posted.erase(it);
    return true;
}

void AddTarget(std::vector<std::wstring>& targets, const std::wstring& target)
{
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) {
        targets.push_back(target);
    }
}

// A settings document; false when it is missing or does not load, `refused` when it was refused for its size.
bool LoadSettingsDocument(CXmlDoc& doc, const std::wstring& path, bool& refused)
{
    if (!FileExists(path)) {
        return false;
    }
    const HRESULT hr = LoadDataFile(doc, path);
    refused = refused || hr == kDataFileTooLarge;
    return hr == S_OK;
}

// Whether the holidays are shown: the calendar a sub module of the Modules folder's data.xml, and its own
// data.xml's display "true". Off when either document is missing or does not load.
bool ReadHolidayDisplay(bool& refused)
{
    // A missing Modules folder gives no path at all, never one joined to an empty folder.
    const std::wstring modules = GetModuleDataFolder(false);
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMNodeList> subs;
    if (modules.empty() || !LoadSettingsDocument(doc, modules + L"\\data.xml", refused) ||
        SelectXmlNodes(doc.Get(), L"./conf_data/modules/sub", subs) != S_OK) {
        return false;
    }
    long count = 0;
    subs->get_length(&count);
    bool shown = false;
    for (long i = 0; i < count && !shown; ++i) {
        fw::ComPtr<IXMLDOMNode> sub;
        std::wstring text;
        shown = SUCCEEDED(subs->get_item(i, sub.Put())) && SUCCEEDED(GetXmlNodeText(sub.Get(), text)) &&
                EqualsNoCase(text, L"Calendar");
    }
    const std::wstring calendar = shown ? GetModuleDataFolder(false, L"Calendar") : std::wstring();
    std::wstring display;
    return !calendar.empty() && LoadSettingsDocument(doc, calendar + L"\\data.xml", refused) &&
           SelectXmlText(doc.Get(), L"./conf_data/setting/holiday/display", display) && display == L"true";
}

} // namespace

CCalendarModule::CCalendarModule(IModuleHost& host, const HolidayRegistry& registry)
    : m_host(host), m_holidayUpdater(std::make_shared<CHolidayUpdater>(registry))
{
    LoadSettings();
}

CCalendarModule::~CCalendarModule()
{
    StopWorker();
}

void CCalendarModule::LoadSettings()
{
    bool refused = false;
    const bool display = ReadHolidayDisplay(refused);
    // A settings document refused for its size is damaged: the settings in force stay.
    if (!refused) {
        m_holidayDisplay = display;
    }
}

std::wstring CCalendarModule::HolidayFilePath() const
{
    std::wstring folder = GetModuleDataFolder(true, L"Calendar");
    return folder.empty() ? std::wstring() : folder + L"\\holiday_jpn.xml";
}

int CCalendarModule::CheckHolidayFile()
{
    if (!m_holidayDisplay) {
        return 0;
    }
    std::wstring path = HolidayFilePath();
    return !path.empty() && IsHolidayFileStale(path) ? 1 : 0;
}

void CCalendarModule::StartHolidayUpdate(HWND window, int forced)
{
    if (GetUILanguage() != 0 || m_worker.Started()) {
        return;
    }
    m_forced = forced != 0;
    StartWorker(window);
}

void CCalendarModule::OnHourlyCheck(HWND window)
{
    if (m_holidayDisplay && m_holidayUpdater->IsUpdateDue() && CheckHolidayFile() == 1) {
        StartHolidayUpdate(window, 0);
    }
}

bool CCalendarModule::StartWorker(HWND window)
{
    StopWorker();
    auto answer = std::make_shared<std::atomic<LPARAM>>(kNoAnswer);
    // The job holds its own references to the updater and the answer: it may outlive the stop wait.
    std::shared_ptr<CHolidayUpdater> updater = m_holidayUpdater;
    const bool forced = m_forced;
    // The merge into the holiday file runs here too: a feed of thousands of years must not hold the
    // user-interface thread while the file is rewritten.
    const std::wstring holidayFile = HolidayFilePath();
    auto job = [updater, answer, forced, window, holidayFile](const StopFlag& stop) {
        try {
            fw::ScopedCoInit com;
            int result = updater->Download(&stop, !forced);
            LPARAM code = result == CHolidayUpdater::kDownloadNew
                              ? kHolidayNew
                              : (result == CHolidayUpdater::kDownloadNothingNew ? kHolidayUnchanged : kHolidayFailed);
            if (code == kHolidayNew) {
                if (FAILED(com.Result()) || holidayFile.empty() ||
                    updater->WriteHolidayFile(holidayFile) == CHolidayUpdater::kWriteFailed) {
                    code = kHolidayFailed;
                }
            }
            // A stopped worker's result is wanted by no one; posting it could answer a later request.
            if (stop) {
                return;
            }
            answer->store(code);
            if (!::PostMessageW(window, g_commonMessage, WP_HOLIDAY_DOWNLOADED, code)) {
                fw::Trace(kTrace, L"holiday result not posted: error " + std::to_wstring(::GetLastError()));
            }
        } catch (const std::exception&) {
            fw::Trace(kTrace, L"holiday worker ended by an exception");
        }
    };
    if (!m_worker.Start(L"HolidayWorker", std::move(job))) {
        fw::Trace(kTrace, L"holiday worker not started: error " + std::to_wstring(::GetLastError()));
        return false;
    }
    m_workerAnswer = std::move(answer);
    return true;
}

void CCalendarModule::StopWorker()
{
    if (!m_worker.Started()) {
        return;
    }
    if (!m_worker.StopOrAbandon(kStopWaitMs)) {
        // Its job holds its own references to the updater and the answer; it ends on its own and posts nothing.
        fw::Trace(kTrace, L"holiday worker did not end within the wait; left to end on its own");
    }
    m_workerAnswer.reset();
}

// A plan or memo that was not saved is answered with the module's failure word, so that the movie does not
// take it for stored; the answer of a saved one stays the empty text.
void CCalendarModule::UpdatePlan(const std::wstring& target, IXMLDOMNode* args)
{
    m_host.CallFlash(target, L"planUpdated", WritePlanFile(args) ? L"" : L"networkError");
}

void CCalendarModule::UpdateMemo(const std::wstring& target, IXMLDOMNode* args)
{
    m_host.CallFlash(target, L"memoUpdated", WriteMemoFile(args) ? L"" : L"networkError");
}

void CCalendarModule::UpdateHoliday(const std::wstring& target, IXMLDOMNode* args, HWND window)
{
    m_forced = true;
    AddTarget(m_holidayTargets, target);
    if (!IsInternetConnected()) {
        m_holidayPosted.push_back(kHolidayOffline);
        if (!::PostMessageW(window, g_commonMessage, WP_HOLIDAY_DOWNLOADED, kHolidayOffline)) {
            OnHolidayDownloaded(kHolidayOffline);
        }
        return;
    }
    std::wstring locale;
    if (!SelectXmlText(args, L"./locale", locale)) {
        return;
    }
    if (!m_worker.Started() && EqualsNoCase(locale, L"jpn")) {
        StartWorker(window);
    }
}

int CCalendarModule::UpdateForecast(const std::wstring& target, IXMLDOMNode*, HWND window)
{
    AddTarget(m_forecastTargets, target);
    SYSTEMTIME now;
    if (m_clock) {
        m_clock(now);
    } else {
        ::GetLocalTime(&now);
    }
    // A forecast that could not be saved is answered too, rather than leaving the movie waiting.
    LPARAM result = WriteForecastFile(now) ? 0 : 1;
    m_forecastPosted.push_back(result);
    if (!::PostMessageW(window, g_commonMessage, WP_FORECAST_UPDATED, result)) {
        OnForecastUpdated(result);
    }
    return 1;
}

void CCalendarModule::OnHolidayDownloaded(LPARAM result)
{
    const bool fromWorker = m_workerAnswer && m_workerAnswer->load() != kNoAnswer && m_workerAnswer->load() == result;
    if (!fromWorker && !TakePosted(m_holidayPosted, result)) {
        return; // not an answer of this module's: a foreign post, or one already handled
    }
    // The worker has merged a new calendar into the holiday file before it answered kHolidayNew. Nothing
    // new: the holiday file is as current as the feed, which is a success, not a network error.
    const bool success = result == kHolidayNew || result == kHolidayUnchanged;
    std::vector<std::wstring> targets;
    targets.swap(m_holidayTargets);
    for (const std::wstring& target : targets) {
        m_host.CallFlash(target, L"holidayUpdated", success ? L"success" : L"networkError");
    }
    StopWorker();
}

void CCalendarModule::OnForecastUpdated(LPARAM result)
{
    if (!TakePosted(m_forecastPosted, result)) {
        return;
    }
    std::vector<std::wstring> targets;
    targets.swap(m_forecastTargets);
    for (const std::wstring& target : targets) {
        m_host.CallFlash(target, L"forecastUpdated", result != 0 ? L"networkError" : L"success");
    }
}
