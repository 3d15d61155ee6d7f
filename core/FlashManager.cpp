#include "FlashManager.h"

#include "core/base/DataFolders.h"
#include "core/base/FileUtil.h"
#include "framework/WinApp.h"

#include <algorithm>
#include <cwctype>
#include <initializer_list>
#include <vector>

namespace {

const DISPID kDispMovie = 0x66;
const DISPID kDispSetVariable = 0x97;
const DISPID kDispTCallLabel = 0x9C;

const wchar_t kSavePrefix[] = L"saveXMLFile:";
const size_t kSavePrefixLength = 12;
const WPARAM kUnusedCode = 0xABE00012;
// The Part's waits on the per-file mutexes have no end; another process that keeps one must not hang the board.
const DWORD kFileLockWaitMs = 30000;
const UINT kFlashKey = 255;

const wchar_t* const kMusicCommands[] = {
    L"getMusicPlaylist",
    L"controlMusicPlayer",
    L"setCustomPlaylist",
    L"shuffleMusicPlaylist",
    L"changeMusicMode",
    L"setVolume",
    L"registerForMusicStatusChanged",
    L"registerForMusicPlaylistChanged",
    L"unregisterForMusicStatusChanged",
    L"unregisterForMusicPlaylistChanged",
};

// Diagnostics: when PELDAY_ENTRY_LOG names a file, each call that the bridge hands to a module (or to a handler
// still to be filled) is appended to it as a line of tab-separated fields in UTF-8.
class CEntryLog {
public:
    static CEntryLog& Instance()
    {
        static CEntryLog log;
        return log;
    }

    void Write(std::initializer_list<std::wstring> fields) const
    {
        if (m_path.empty()) {
            return;
        }
        std::wstring line;
        for (const std::wstring& field : fields) {
            if (!line.empty()) {
                line += L'\t';
            }
            line += Escape(field);
        }
        line += L'\n';
        int n = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr,
                                      nullptr);
        if (n <= 0) {
            return;
        }
        std::string bytes(static_cast<size_t>(n), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &bytes[0], n, nullptr,
                              nullptr);
        fw::UniqueHandle file(::CreateFileW(m_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file) {
            ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
    }

private:
    CEntryLog()
    {
        wchar_t path[MAX_PATH] = {};
        DWORD n = ::GetEnvironmentVariableW(L"PELDAY_ENTRY_LOG", path, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            m_path = path;
        }
    }

    static std::wstring Escape(const std::wstring& value)
    {
        std::wstring out;
        for (wchar_t c : value) {
            switch (c) {
            case L'\\':
                out += L"\\\\";
                break;
            case L'\t':
                out += L"\\t";
                break;
            case L'\r':
                out += L"\\r";
                break;
            case L'\n':
                out += L"\\n";
                break;
            default:
                out += c;
                break;
            }
        }
        return out;
    }

    std::wstring m_path;
};

void Trace(std::initializer_list<std::wstring> fields)
{
    CEntryLog::Instance().Write(fields);
}

std::wstring NodeXml(IXMLDOMNode* node)
{
    std::wstring xml;
    if (node) {
        (void)GetXmlNodeXml(node, xml);
    }
    return xml;
}

std::wstring Number(long long value)
{
    return std::to_wstring(value);
}

std::wstring WindowText(HWND window)
{
    wchar_t text[24];
    swprintf(text, 24, L"%p", static_cast<void*>(window));
    return text;
}

// The text of the first node that `xpath` selects below `base`; false when nothing matches.
bool SelectText(IXMLDOMNode* base, const wchar_t* xpath, std::wstring& text)
{
    text.clear();
    fw::ComPtr<IXMLDOMNode> node;
    if (!base || SelectXmlNode(base, xpath, node) != S_OK || !node) {
        return false;
    }
    return SUCCEEDED(GetXmlNodeText(node.Get(), text));
}

void ReplaceAll(std::wstring& text, wchar_t from, wchar_t to)
{
    for (wchar_t& c : text) {
        if (c == from) {
            c = to;
        }
    }
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EqualsIgnoringCase(const std::wstring& a, const wchar_t* b)
{
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, -1, TRUE) == CSTR_EQUAL;
}

// A file part from the movie that names a ".." component or holds a ':' (drive, stream) could leave its folder.
bool IsUnsafeFilePart(const std::wstring& file)
{
    if (file.find(L':') != std::wstring::npos) {
        return true;
    }
    size_t start = 0;
    while (start <= file.size()) {
        size_t end = file.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) {
            end = file.size();
        }
        if (file.compare(start, end - start, L"..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::wstring FullPath(const std::wstring& path)
{
    DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) {
        return std::wstring();
    }
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    if (n == 0 || n >= full.size()) {
        return std::wstring();
    }
    full.resize(n);
    return full;
}

// True when the canonical form of `path` lies below `folder` (a separator follows the folder's name).
bool LiesInside(const std::wstring& path, const std::wstring& folder)
{
    std::wstring full = FullPath(path);
    std::wstring base = FullPath(folder);
    while (!base.empty() && base.back() == L'\\') {
        base.pop_back();
    }
    if (base.empty() || full.size() <= base.size() + 1 || full[base.size()] != L'\\') {
        return false;
    }
    return ::CompareStringOrdinal(full.c_str(), static_cast<int>(base.size()), base.c_str(),
                                  static_cast<int>(base.size()), TRUE) == CSTR_EQUAL;
}

// Mutex names are paths with "/" for "\", without leading blanks and slashes.
std::wstring FileMutexName(std::wstring name)
{
    ReplaceAll(name, L'\\', L'/');
    size_t first = name.find_first_not_of(L" /");
    return first == std::wstring::npos ? std::wstring() : name.substr(first);
}

// The named mutex that other processes honour around a data file, held for the lifetime of the object.
class CFileLock {
public:
    CFileLock() = default;
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;
    ~CFileLock()
    {
        if (m_owned) {
            ::ReleaseMutex(m_mutex.get());
        }
    }

    bool Acquire(const std::wstring& name)
    {
        if (name.empty()) {
            return false;
        }
        m_mutex.reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
        if (!m_mutex) {
            return false;
        }
        DWORD wait = ::WaitForSingleObject(m_mutex.get(), kFileLockWaitMs);
        // An abandoned mutex is ours now: its holder ended.
        m_owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        return m_owned;
    }

private:
    fw::UniqueHandle m_mutex;
    bool m_owned = false;
};

// Saves beside the target first and replaces it only once the new file is complete, so that a failed save
// leaves the user's file as it was. `trimmed` writes line feeds and nothing after the last line end.
bool SaveReplacing(const CXmlDoc& doc, const std::wstring& path, bool trimmed)
{
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return false;
    }
    std::wstring folder = path.substr(0, slash);
    wchar_t temp[MAX_PATH] = {};
    if (!::GetTempFileNameW(folder.c_str(), L"sav", 0, temp)) {
        return false;
    }
    bool ok = SUCCEEDED(doc.Save(temp));
    if (ok) {
        if (trimmed) {
            RewriteFileTrimmed(temp, L"\n", path);
        } else {
            ok = ::MoveFileExW(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        }
    }
    ::DeleteFileW(temp);
    return ok;
}

// HKLM State of the outside TV program: active below 6 and at 7.
bool IsTvProgramRunning()
{
    DWORD state = 0;
    DWORD size = sizeof(state);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tessaly\\TunerViewDigital", L"State", RRF_RT_REG_DWORD,
                       nullptr, &state, &size) != ERROR_SUCCESS) {
        return false;
    }
    return state < 6 || state == 7;
}

} // namespace

CFlashManager::CFlashManager(int withMusic, fw::CWnd* parent)
    : COrvelWindow(parent), m_calendar(*this), m_photo(*this), m_music(*this), m_rss(*this), m_moduleTimer(this),
      m_withMusic(withMusic)
{
    m_tvProgramAtStart = IsTvProgramRunning() ? 1 : 0;
    m_tvWatch.active = m_tvProgramAtStart;
}

CFlashManager::~CFlashManager()
{
    if (m_savedExecutionState != 0) {
        ::SetThreadExecutionState(m_savedExecutionState);
    }
    m_holidayTimer.Stop();
    m_busyTimer.Stop();
    m_moduleTimer.Clear();
    // Records posted to the window that it never saw.
    CPostedFlashCalls::FreeAll();
    CPostedPaths::FreeAll();
}

BOOL CFlashManager::OnInitDialog()
{
    COrvelWindow::OnInitDialog();
    m_fastForwardOnce = 0;
    m_rewindOnce = 0;
    m_fastForwardTimer = 0;
    m_rewindTimer = 0;

    (void)m_timeZones.Load();
    (void)m_music.Init();
    (void)m_command.Create();

    // The movie runs from the user's copy, which start-up takes from the common folder.
    std::wstring folder = GetModuleDataFolder(false);
    if (folder.empty()) {
        return FALSE;
    }
    std::wstring movie = folder + L"\\main.swf";
    if (!FileExists(movie)) {
        PostMessage(WM_CLOSE);
        fw::AfxMessageBox(188, MB_ICONERROR);
        return FALSE;
    }

    Trace({L"CRSSModule::CleanupCache"});
    m_rss.CleanupCache();
    (void)m_flash.Advise([this](DISPID id, DISPPARAMS* params) {
        if (id == kDispFsCommand) {
            OnFSCommand(fw::CAxControl::ArgString(params, 0), fw::CAxControl::ArgString(params, 1));
        }
    });
    (void)m_flash.PutProperty(kDispMovie, movie);

    m_holidayTimer.Set(m_hWnd, kHolidayTimerId, kHolidayTimerInterval);
    m_holidayTimer.Start();
    if (m_calendar.CheckHolidayFile() == 1) {
        Trace({L"CCalendarModule::StartHolidayUpdate", WindowText(m_hWnd), L"0"});
        m_calendar.StartHolidayUpdate(m_hWnd, 0);
    }

    m_tvWatch.window = m_hWnd;
    PostCommonMessage(WP_POWER_STATE, m_statusListener.IsProgramBusy() ? 1 : 0);

    m_busyTimer.Set(m_hWnd, kBusyTimerId, kBusyTimerInterval);
    m_busyTimer.Start();
    if (m_withMusic == 1) {
        PostCommonMessage(WP_WITHMUSIC, 0);
    }

    ::ShowWindow(GetDlgItem(kFlashItem), SW_SHOW);
    ::SetProcessWorkingSetSize(::GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
    return TRUE;
}

BOOL CFlashManager::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_CLOSE) {
        OnClose();
    }
    return COrvelWindow::OnMessage(msg, wParam, lParam, result);
}

void CFlashManager::OnClose()
{
    // The default handling that follows ends the dialog.
    m_closing = 1;
    m_busyTimer.Stop();
    m_holidayTimer.Stop();
}

void CFlashManager::CallFlash(const std::wstring& target, const std::wstring& name, const std::wstring& xml)
{
    if (target.empty() || name.empty()) {
        return;
    }
    try {
        if (FAILED(m_flash.InvokeMethod(kDispSetVariable, {target + L".inParam", xml}))) {
            return;
        }
        (void)m_flash.InvokeMethod(kDispTCallLabel, {target, name});
    } catch (...) {
        // The movie misses this call; the board goes on.
    }
}

void CFlashManager::OnFSCommand(const std::wstring& command, const std::wstring& args)
{
    if (command == L"undefined") {
        return;
    }
    if (StartsWith(command, kSavePrefix)) {
        SaveXmlFile(command, args);
        return;
    }
    if (FAILED(m_command.LoadXml(args))) {
        return;
    }
    // The first child must be the argument element: a declaration or comment in front makes it miss.
    fw::ComPtr<IXMLDOMNode> arg;
    if (m_command.Get()->get_firstChild(arg.Put()) != S_OK || !arg) {
        return;
    }
    std::wstring message;
    if (!SelectText(arg.Get(), L"./msg/text()", message)) {
        return;
    }
    DispatchCommand(message, command, arg.Get(), args);
}

void CFlashManager::DispatchCommand(const std::wstring& message, const std::wstring& target, IXMLDOMNode* arg,
                                    const std::wstring& args)
{
    if (message == L"Quit") {
        PostMessage(WM_CLOSE);
        m_quitting = 1;
    } else if (message == L"OpenSetting") {
        OpenSetting();
    } else if (message == L"Help") {
        ShowHelp();
    } else if (message == L"getSystemStatus") {
        m_statusRequested = 1;
        if (m_busy) {
            Trace({L"CMusicModule::SetPowerSavingMode", L"1"});
            m_music.SetPowerSavingMode(true);
            CallFlash(L"_root", L"onPowerSavingMode", L"true");
        }
        SendWakeupTimerStatus();
    } else if (message == L"resizePictureFiles") {
        Trace({L"CPhotoModule::ResizePictureFiles", target});
        m_photo.ResizePictureFiles(target);
    } else if (message == L"getTime") {
        std::wstring xml;
        if (m_timeZones.GetTime(arg, xml)) {
            CallFlash(target, L"onSetTime", xml);
        }
    } else if (message == L"getRSS") {
        Trace({L"CRSSModule::GetRSS", target, NodeXml(arg), WindowText(m_hWnd)});
        m_rss.GetRSS(target, arg, m_hWnd);
    } else if (message == L"openURL") {
        std::wstring url;
        if (SelectText(arg, L"./link/text()", url)) {
            OpenURL(url);
        }
    } else if (message == L"getPodcastCache") {
        Trace({L"CRSSModule::GetPodcastCache", target, NodeXml(arg)});
        m_rss.GetPodcastCache(target, arg);
    } else if (message == L"getsetPodcastStatus") {
        Trace({L"CRSSModule::GetSetPodcastStatus", target, NodeXml(arg)});
        m_rss.GetSetPodcastStatus(target, arg);
    } else if (std::find_if(std::begin(kMusicCommands), std::end(kMusicCommands), [&](const wchar_t* name) {
                   return message == name;
               }) != std::end(kMusicCommands)) {
        // The music module gets the raw argument text, not the parsed document.
        Trace({L"CMusicModule::PostCommand", target, L"", args});
        (void)m_music.PostCommand(CFlashCall(target, std::wstring(), args));
    } else if (message == L"refreshPlaylist") {
        if (!m_music.IsRefreshRequested()) {
            m_music.RequestRefresh();
            Trace({L"CMusicModule::PostCommand", target, L"", args});
            (void)m_music.PostCommand(CFlashCall(target, std::wstring(), args));
        }
    } else if (message == L"startPump") {
        StartPump(target, arg);
    } else if (message == L"stopPump" || message == L"StopPump") {
        Trace({L"CMusicModule::StopPump", target});
        m_music.StopPump(target);
    } else if (message == L"updatePlan") {
        Trace({L"CCalendarModule::UpdatePlan", target, NodeXml(arg)});
        m_calendar.UpdatePlan(target, arg);
    } else if (message == L"updateMemo") {
        Trace({L"CCalendarModule::UpdateMemo", target, NodeXml(arg)});
        m_calendar.UpdateMemo(target, arg);
    } else if (message == L"updateHoliday") {
        Trace({L"CCalendarModule::UpdateHoliday", target, NodeXml(arg), WindowText(m_hWnd)});
        m_calendar.UpdateHoliday(target, arg, m_hWnd);
    } else if (message == L"updateForecast") {
        Trace({L"CCalendarModule::UpdateForecast", target, NodeXml(arg), WindowText(m_hWnd)});
        (void)m_calendar.UpdateForecast(target, arg, m_hWnd);
    } else if (message == L"registerModuleTimer") {
        (void)m_moduleTimer.Register(arg, target);
    } else if (message == L"modifyXMLFile") {
        ModifyXmlFile(arg);
    } else if (message == L"restoreSetting") {
        if (!m_quitting) {
            RestoreSetting(target, arg);
        }
    } else if (message == L"restoreLocale") {
        if (!m_quitting) {
            RestoreLocale(target, arg);
        }
    } else if (message == L"setProcessPriority") {
        SetProcessPriority(arg);
    }
}

void CFlashManager::StartPump(const std::wstring& target, IXMLDOMNode* arg)
{
    fw::ComPtr<IXMLDOMNode> bands;
    if (SelectXmlNode(arg, L"./bands", bands) != S_OK || !bands) {
        return;
    }
    std::wstring text;
    (void)GetXmlNodeText(bands.Get(), text);
    int count = _wtoi(text.c_str());
    std::wstring type;
    int csv = SelectText(bands.Get(), L"@type", type) && type == L"csv" ? 1 : 0;
    Trace({L"CMusicModule::StartPump", target, Number(count), Number(csv)});
    (void)m_music.StartPump(target, count, csv);
}

void CFlashManager::SaveXmlFile(const std::wstring& command, const std::wstring& args)
{
    std::wstring rest = command.substr(kSavePrefixLength);
    std::wstring module = rest;
    std::wstring file = L"\\data.xml";
    size_t colon = rest.find(L':');
    if (colon != std::wstring::npos) {
        module = rest.substr(0, colon);
        file = rest.substr(colon + 1);
    }
    std::wstring folder = GetModuleDataFolder(true, module);
    if (folder.empty() || file.empty() || IsUnsafeFilePart(file)) {
        return;
    }
    std::wstring path = folder + L"\\" + file;
    if (!LiesInside(path, folder)) {
        return;
    }
    CFileLock lock;
    if (!lock.Acquire(FileMutexName(module + L"/" + file))) {
        return;
    }
    CXmlDoc doc;
    if (FAILED(doc.Create(XmlDocOptions{false, true, true})) || FAILED(doc.LoadXml(args))) {
        return;
    }
    (void)SaveReplacing(doc, path, true);
}

void CFlashManager::ModifyXmlFile(IXMLDOMNode* arg)
{
    std::wstring module;
    if (!SelectText(arg, L"./module/text()", module)) {
        return;
    }
    std::wstring folder = GetModuleDataFolder(true, module);
    if (folder.empty()) {
        return;
    }
    std::wstring file;
    std::wstring path = folder + L"\\data.xml";
    if (SelectText(arg, L"./file/text()", file)) {
        if (IsUnsafeFilePart(file)) {
            return;
        }
        path = folder + L"\\" + file;
    }
    if (!LiesInside(path, folder)) {
        return;
    }
    CFileLock lock;
    if (!lock.Acquire(FileMutexName(path))) {
        return;
    }
    CXmlDoc doc;
    if (FAILED(doc.Create()) || FAILED(doc.LoadFile(path))) {
        return;
    }
    fw::ComPtr<IXMLDOMNodeList> items;
    if (FAILED(SelectXmlNodes(arg, L"./data", items))) {
        return;
    }
    long count = 0;
    if (items && SUCCEEDED(items->get_length(&count))) {
        for (long i = 0; i < count; ++i) {
            fw::ComPtr<IXMLDOMNode> item;
            fw::ComPtr<IXMLDOMNode> where;
            fw::ComPtr<IXMLDOMNode> value;
            if (items->get_item(i, item.Put()) != S_OK || SelectXmlNode(item.Get(), L"./path", where) != S_OK ||
                SelectXmlNode(item.Get(), L"./value", value) != S_OK) {
                continue;
            }
            std::wstring xpath;
            std::wstring text;
            fw::ComPtr<IXMLDOMNode> target;
            if (SUCCEEDED(GetXmlNodeText(where.Get(), xpath)) && SUCCEEDED(GetXmlNodeText(value.Get(), text)) &&
                SelectXmlNode(doc.Get(), xpath, target) == S_OK && target) {
                (void)SetXmlNodeText(target.Get(), text);
            }
        }
    }
    (void)SaveReplacing(doc, path, false);
}

void CFlashManager::RestoreSetting(const std::wstring& target, IXMLDOMNode* arg)
{
    std::wstring folder;
    if (!SelectText(arg, L"./folder/text()", folder)) {
        return;
    }
    ReplaceAll(folder, L'/', L'\\');
    if (!folder.empty() && folder.back() == L'\\') {
        folder.pop_back();
    }
    bool ok = RestoreDataFile(folder + L"\\data.xml");
    ReplyRestored(target, arg, L"onSettingRestored", ok);
    // A second restore of one folder means that the restored file did not help either.
    if (!ok || folder == m_lastSettingFolder) {
        RestoreFailed();
    } else {
        m_lastSettingFolder = folder;
    }
}

void CFlashManager::RestoreLocale(const std::wstring& target, IXMLDOMNode* arg)
{
    std::wstring folder;
    if (!SelectText(arg, L"./folder/text()", folder)) {
        return;
    }
    ReplaceAll(folder, L'/', L'\\');
    if (StartsWith(folder, L".\\")) {
        folder.erase(0, 2);
    }
    std::wstring common;
    if (!GetCommonModulesFolder(common)) {
        return;
    }
    bool ok = true;
    bool found = false;
    WIN32_FIND_DATAW data = {};
    fw::UniqueFind find(::FindFirstFileW((common + L"\\" + folder + L"\\locale\\*.xml").c_str(), &data));
    if (find) {
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                continue;
            }
            found = true;
            if (!RestoreDataFile(folder + L"\\locale\\" + data.cFileName)) {
                ok = false;
            }
        } while (::FindNextFileW(find.get(), &data));
    }
    ok = ok && found;
    ReplyRestored(target, arg, L"onLocaleRestored", ok);
    if (!ok || folder == m_lastLocaleFolder) {
        RestoreFailed();
    } else {
        m_lastLocaleFolder = folder;
    }
}

void CFlashManager::ReplyRestored(const std::wstring& target, IXMLDOMNode* arg, const wchar_t* label, bool ok)
{
    const wchar_t* result = ok ? L"true" : L"false";
    CallFlash(target, label, result);
    fw::ComPtr<IXMLDOMNodeList> paths;
    long count = 0;
    if (SelectXmlNodes(arg, L"./path/text()", paths) != S_OK || !paths || FAILED(paths->get_length(&count))) {
        return;
    }
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> path;
        std::wstring other;
        if (paths->get_item(i, path.Put()) == S_OK && SUCCEEDED(GetXmlNodeText(path.Get(), other))) {
            CallFlash(other, label, result);
        }
    }
}

void CFlashManager::RestoreFailed()
{
    PostMessage(WM_CLOSE);
    m_quitting = 1;
    fw::AfxMessageBox(154, MB_ICONERROR);
}

bool CFlashManager::RestoreDataFile(const std::wstring& relativePath)
{
    std::wstring relative = relativePath;
    ReplaceAll(relative, L'/', L'\\');
    if (StartsWith(relative, L".\\")) {
        relative.erase(0, 2);
    }
    if (StartsWith(relative, L"\\")) {
        relative.erase(0, 1);
    }
    size_t slash = relative.rfind(L'\\');
    if (slash == std::wstring::npos || slash == 0) {
        return false;
    }
    std::wstring folder = GetModuleDataFolder(true, relative.substr(0, slash));
    if (folder.empty()) {
        return false;
    }
    std::wstring destination = folder + L"\\" + relative.substr(slash + 1);
    std::wstring common;
    if (!GetCommonModulesFolder(common)) {
        return false;
    }
    std::wstring source = FullPath(common + L"\\" + relative);
    if (source.empty() || !LiesInside(source, common)) {
        return false;
    }
    CXmlDoc check;
    if (FAILED(check.Create(XmlDocOptions{false, true, true})) || FAILED(check.LoadFile(source))) {
        return false;
    }
    return CopyFileReplace(destination, source, 1);
}

void CFlashManager::SetProcessPriority(IXMLDOMNode* arg)
{
    std::wstring priority;
    DWORD priorityClass = NORMAL_PRIORITY_CLASS;
    if (SelectText(arg, L"./priority/text()", priority)) {
        if (EqualsIgnoringCase(priority, L"high")) {
            priorityClass = ABOVE_NORMAL_PRIORITY_CLASS;
        } else if (EqualsIgnoringCase(priority, L"low")) {
            priorityClass = BELOW_NORMAL_PRIORITY_CLASS;
        }
    }
    ::SetPriorityClass(::GetCurrentProcess(), priorityClass);
}

bool CFlashManager::IsMusicPlaying()
{
    return m_music.IsPlaying();
}

void CFlashManager::NextTrack()
{
    Trace({L"CMusicModule::NextTrack"});
    (void)m_music.NextTrack();
}

void CFlashManager::PreviousTrack()
{
    Trace({L"CMusicModule::PreviousTrack"});
    (void)m_music.PreviousTrack();
}

void CFlashManager::OnTimerTick(UINT_PTR id)
{
    switch (id) {
    case kSpectrumTimerId:
        m_music.PumpSpectrum();
        break;
    case CModuleTimer::kTimerId:
        m_moduleTimer.OnTimer();
        break;
    case kMusicStatusTimerId:
        (void)m_music.NotifyStatus();
        break;
    case kFastForwardTimerId:
        (void)m_music.FastForward();
        break;
    case kRewindTimerId:
        (void)m_music.Rewind();
        break;
    default:
        break;
    }
    COrvelWindow::OnTimerTick(id);
}

LRESULT CFlashManager::OnCommonMessage(WPARAM code, LPARAM lParam)
{
    // Once WM_CLOSE has been handled nothing more reaches the modules or the movie.
    if (m_closing) {
        return 0;
    }
    switch (code) {
    case WP_SETTINGS_CHANGED:
        ReloadSettings();
        break;
    case WP_WITHMUSIC:
        OnWakeupAlarm();
        break;
    case WP_MUSIC_CONTROL:
        OnMusicControl(lParam);
        break;
    case WP_FEED_ADDED:
        OnFeedAdded();
        break;
    case WP_HOLIDAY_DOWNLOADED:
        Trace({L"CCalendarModule::OnHolidayDownloaded", Number(lParam)});
        m_calendar.OnHolidayDownloaded(lParam);
        break;
    case WP_FORECAST_UPDATED:
        Trace({L"CCalendarModule::OnForecastUpdated", Number(lParam)});
        m_calendar.OnForecastUpdated(lParam);
        break;
    case kUnusedCode:
        break;
    case WP_MUSIC_CONVERTER:
        Trace({L"CMusicModule::NextTrackWrap"});
        (void)m_music.NextTrackWrap();
        break;
    case WP_MUSIC_DEVICE:
        Trace({L"CMusicModule::OnCdChanged", lParam != 0 ? L"1" : L"0"});
        (void)m_music.OnCdChanged(lParam != 0);
        break;
    case WP_POWER_STATE:
        OnPowerState(lParam);
        break;
    case WP_MUSIC_NOTIFY:
        if (std::unique_ptr<CFlashCall> call = CPostedFlashCalls::Take(lParam)) {
            CallFlash(call->m_target, call->m_name, call->m_xml);
        }
        break;
    case WP_MUSIC_READY:
        Trace({L"CMusicModule::ProcessQueuedCommands"});
        m_music.ProcessQueuedCommands();
        ::SetTimer(m_hWnd, kMusicStatusTimerId, kMusicStatusTimerInterval, nullptr);
        break;
    case WP_MUSIC_VOLUME:
        if (lParam == -1) {
            Trace({L"CMusicModule::VolumeDown"});
            (void)m_music.VolumeDown();
        } else if (lParam == 0) {
            Trace({L"CMusicModule::ToggleMute"});
            (void)m_music.ToggleMute();
        } else if (lParam == 1) {
            Trace({L"CMusicModule::VolumeUp"});
            (void)m_music.VolumeUp();
        }
        break;
    case WP_PODCAST_STATUS:
        if (lParam == 2) {
            fw::AfxMessageBox(207, MB_ICONEXCLAMATION);
        } else if (lParam == 3) {
            fw::AfxMessageBox(206, MB_ICONEXCLAMATION);
        }
        break;
    case WP_DELETE_FILE_CONFIRM:
        if (std::unique_ptr<std::wstring> path = CPostedPaths::Take(lParam)) {
            if (fw::AfxMessageBox(208, MB_YESNO | MB_ICONEXCLAMATION) == IDYES) {
                ::DeleteFileW(path->c_str());
            }
        }
        break;
    case WP_MUSIC_REFRESH:
        Trace({L"CMusicModule::RefreshPlaylists"});
        (void)m_music.RefreshPlaylists();
        break;
    case WP_FLASH_KEY:
        // Tells the movie that a key outside its own handling was pressed.
        if (m_flashWindow) {
            ::PostMessageW(m_flashWindow, WM_KEYDOWN, kFlashKey, 1);
            ::PostMessageW(m_flashWindow, WM_KEYUP, kFlashKey, static_cast<LPARAM>(0xC0000001u));
        }
        break;
    default:
        return COrvelWindow::OnCommonMessage(code, lParam);
    }
    return 0;
}

void CFlashManager::OnMusicControl(LPARAM command)
{
    switch (command) {
    case 1:
        Trace({L"CMusicModule::Play"});
        (void)m_music.Play();
        break;
    case 2:
        Trace({L"CMusicModule::Stop", L"0"});
        (void)m_music.Stop(false);
        break;
    case 3:
        Trace({L"CMusicModule::Pause"});
        (void)m_music.Pause();
        break;
    case 8:
        Trace({L"CMusicModule::PlayPause"});
        (void)m_music.PlayPause();
        break;
    case 0x10:
        NextTrack();
        break;
    case 0x11:
        PreviousTrack();
        break;
    case 0x8000:
        Trace({L"CMusicModule::FastForward"});
        (void)m_music.FastForward();
        m_fastForwardOnce = 0;
        break;
    case 0x10000:
        Trace({L"CMusicModule::Rewind"});
        (void)m_music.Rewind();
        m_rewindOnce = 0;
        break;
    default:
        // Every other command, the power handler's 0x120 among them, stops and forgets the selection.
        Trace({L"CMusicModule::Stop", L"1"});
        (void)m_music.Stop(true);
        break;
    }
}

// What follows is filled by the settings reload and the power handling; the bridge already routes to them.

void CFlashManager::ReloadSettings()
{
    Trace({L"CFlashManager::ReloadSettings"});
}

void CFlashManager::OnFeedAdded()
{
    Trace({L"CFlashManager::OnFeedAdded"});
}

void CFlashManager::SendPowerSavingMode()
{
    Trace({L"CFlashManager::SendPowerSavingMode"});
}

void CFlashManager::SendWakeupTimerStatus()
{
    Trace({L"CFlashManager::SendWakeupTimerStatus"});
}

void CFlashManager::OnWakeupAlarm()
{
    Trace({L"CFlashManager::OnWakeupAlarm"});
}

void CFlashManager::OnPowerState(LPARAM reportedBusy)
{
    Trace({L"CFlashManager::OnPowerState", Number(reportedBusy)});
}
