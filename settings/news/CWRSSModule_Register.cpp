#include "CWRSSModule_Register.h"

#include "settings/news/FeedCheck.h"
#include "settings/SettingLanguage.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"
#include "base/changes/ChangeFiles.h"

#include <commdlg.h>

#include <atomic>
#include <set>

// What the import's worker hands to the page: the file's outlines, read or not.
struct CCWRSSModule_Register::ImportRun {
    std::atomic<bool> done{false};
    bool read = false;
    ChannelRecords outlines;
};

// What the queue's worker hands to the page: the queued feeds that may go into the list, as URL and title.
struct CCWRSSModule_Register::QueueRun {
    std::atomic<bool> done{false};
    bool taken = false;
    std::vector<std::pair<std::wstring, std::wstring>> feeds;
};

namespace {
// The workers' word to the page that they are done.
const UINT kImportReadMessage = WM_APP + 0x58;
const UINT kQueueTakenMessage = WM_APP + 0x59;
// A worker that said it is done is a moment from its end.
const DWORD kFinishingWaitMs = 2000;
// Saving waits this long for a queue being taken: longer than the queue's own lock wait, so that the worker's
// wait ends first.
const DWORD kQueueSettleMs = 35000;

// Takes the queue: only feed addresses, each once, and no more than the list could take whatever it holds (at
// most kMaxChannels of them can be listed already).
void TakeQueue(std::vector<std::pair<std::wstring, std::wstring>>& out, bool& taken)
{
    std::vector<AddedFeed> feeds;
    taken = TakeAddedFeeds(feeds);
    if (!taken) {
        return;
    }
    std::set<std::wstring> kept;
    for (const auto& feed : feeds) {
        if (kept.size() >= size_t(2 * kMaxChannels)) {
            fw::Trace(L"feeds", L"more queued feeds than the site list takes: the rest left out");
            break;
        }
        std::wstring url = FromU16(feed.url);
        // No feed address (the file is another program's to write): not taken.
        if (!IsFeedAddress(url) || !kept.insert(url).second) {
            continue;
        }
        out.emplace_back(std::move(url), FromU16(feed.title));
    }
}
} // namespace

CCWRSSModule_Register::CCWRSSModule_Register(CCWRSSModule_Option* options, fw::CWnd* pageList, fw::CWnd* okButton,
                                             HFONT font)
    : CConfWindowInf(kNewsSitesTemplate, pageList, okButton, font), m_options(options)
{
    Kind = 6;
    Name = fw::LoadResString(kNewsSitesName);
    Description = fw::LoadResString(kNewsSitesDescription);
}

CCWRSSModule_Register::~CCWRSSModule_Register() = default;

int CCWRSSModule_Register::CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent)
{
    const int created = CreateFromTemplate(moduleName, rect, parent);
    (void)DiscardAddedFeeds();
    return created;
}

BOOL CCWRSSModule_Register::OnInitDialog()
{
    CConfWindowInf::OnInitDialog();
    m_list.Attach(kSiteList, this);
    m_focusChain.Add(&m_list);
    const int ids[6] = {kAddButton, kDeleteButton, kEditButton, kImportButton, kUpButton, kDownButton};
    for (int i = 0; i < 6; ++i) {
        m_buttons[i].SubclassDlgItem(UINT(ids[i]), this);
        m_focusChain.Add(&m_buttons[i]);
    }
    return TRUE;
}

std::wstring CCWRSSModule_Register::CacheFolder() const
{
    std::wstring folder;
    GetModuleFolder(folder);
    if (folder.empty()) {
        return {};
    }
    folder += L"\\Cache";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

int CCWRSSModule_Register::Selection() const
{
    return int(::SendMessageW(GetDlgItem(kSiteList), LB_GETCURSEL, 0, 0));
}

void CCWRSSModule_Register::ClearSites()
{
    if (HWND list = GetDlgItem(kSiteList)) {
        ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    }
    m_sites.clear();
}

void CCWRSSModule_Register::Refill(int select)
{
    HWND list = GetDlgItem(kSiteList);
    const int top = int(::SendMessageW(list, LB_GETTOPINDEX, 0, 0));
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const auto& site : m_sites) {
        m_list.Add(site.get());
    }
    ::SendMessageW(list, LB_SETTOPINDEX, WPARAM(top), 0);
    ::SendMessageW(list, LB_SETCURSEL, WPARAM(select), 0);
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

bool CCWRSSModule_Register::LoadSettings()
{
    if (!m_hWnd) {
        return false;
    }
    ClearSites();
    m_loadedTitles.clear();
    m_loadedUrls.clear();
    const std::wstring folder = CacheFolder();
    if (!folder.empty() && !m_header.LoadList(folder, m_sites) && !m_header.keptCopy.empty()) {
        // The page starts empty, and its save replaces the file: the user learns where the old list stays.
        const std::wstring text = FormatTitlePattern(fw::LoadResString(kListKeptString), m_header.keptCopy);
        fw::AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    for (const auto& site : m_sites) {
        m_loadedTitles.push_back(site->title);
        m_loadedUrls.push_back(site->xmlUrl);
    }
    Refill(m_sites.empty() ? -1 : 0);
    UpdateButtons();
    return true;
}

bool CCWRSSModule_Register::Apply()
{
    SettleQueue();
    const std::wstring folder = CacheFolder();
    return !folder.empty() && m_header.SaveList(folder, m_sites);
}

bool CCWRSSModule_Register::IsModified()
{
    if (m_sites.size() != m_loadedTitles.size()) {
        return true;
    }
    for (size_t i = 0; i < m_sites.size(); ++i) {
        if (m_sites[i]->title != m_loadedTitles[i] || m_sites[i]->xmlUrl != m_loadedUrls[i]) {
            return true;
        }
    }
    return false;
}

bool CCWRSSModule_Register::HasFeed(const std::wstring& xmlUrl) const
{
    for (const auto& site : m_sites) {
        if (site->xmlUrl == xmlUrl) {
            return true;
        }
    }
    return false;
}

void CCWRSSModule_Register::InsertSite(std::unique_ptr<CRSSChannelInfo> site)
{
    const int selected = Selection();
    const int at = selected >= 0 ? selected + 1 : int(m_sites.size());
    m_sites.insert(m_sites.begin() + at, std::move(site));
    Refill(selected);
}

void CCWRSSModule_Register::AddQueuedFeeds()
{
    if (m_queue) {
        // The running take may have read the file before this feed was queued.
        m_queueAgain = true;
        return;
    }
    StartQueueTake();
}

void CCWRSSModule_Register::StartQueueTake()
{
    if (!m_hWnd) {
        return;
    }
    auto run = std::make_shared<QueueRun>();
    const HWND page = m_hWnd;
    m_queueWorker.StopOrAbandon(kFinishingWaitMs);
    const bool started = m_queueWorker.Start(L"feed queue", [run, page](const StopFlag&) {
        try {
            TakeQueue(run->feeds, run->taken);
        } catch (...) {
            run->taken = false;
            run->feeds.clear();
        }
        run->done = true;
        ::PostMessageW(page, kQueueTakenMessage, 0, 0);
    });
    if (!started) {
        // No thread to be had: taken here, as the feeds would be lost from channels.opml at the next save.
        fw::Trace(L"feeds", L"no worker for the feed queue: taken on the page's thread");
        std::vector<std::pair<std::wstring, std::wstring>> feeds;
        bool taken = false;
        TakeQueue(feeds, taken);
        if (taken) {
            AddTakenFeeds(feeds);
        }
        return;
    }
    m_queue = std::move(run);
}

void CCWRSSModule_Register::OnQueueTaken()
{
    // A word of a run already settled is stale.
    if (!m_queue || !m_queue->done) {
        return;
    }
    m_queueWorker.StopOrAbandon(kFinishingWaitMs);
    std::shared_ptr<QueueRun> run = std::move(m_queue);
    if (run->taken) {
        AddTakenFeeds(run->feeds);
    }
    if (m_queueAgain) {
        m_queueAgain = false;
        StartQueueTake();
    }
}

void CCWRSSModule_Register::SettleQueue()
{
    while (m_queue) {
        const std::shared_ptr<QueueRun> before = m_queue;
        HANDLE thread = m_queueWorker.Handle();
        if (thread && ::WaitForSingleObject(thread, fw::StopBound(kQueueSettleMs)) != WAIT_OBJECT_0) {
            fw::Trace(L"feeds", L"the feed queue was not taken in time: the list is saved without it");
            m_queueWorker.Abandon();
            m_queue.reset();
            m_queueAgain = false;
            return;
        }
        OnQueueTaken();
        if (m_queue == before) {
            // The worker ended without its word (it cannot, but a loop must not hang on it).
            m_queueWorker.Abandon();
            m_queue.reset();
        }
    }
}

void CCWRSSModule_Register::AddTakenFeeds(const std::vector<std::pair<std::wstring, std::wstring>>& feeds)
{
    const int selected = Selection();
    for (const auto& feed : feeds) {
        // The list's own limit holds for queued feeds too (an unsaved import may have filled it).
        if (m_sites.size() >= size_t(kMaxChannels)) {
            fw::Trace(L"feeds", L"the site list is full: queued feeds left out");
            break;
        }
        // Already listed (the user added it meanwhile): once is enough.
        if (HasFeed(feed.first)) {
            continue;
        }
        auto site = std::make_unique<CRSSChannelInfo>();
        site->xmlUrl = feed.first;
        site->text = feed.second;
        site->title = site->text;
        // It is stored in channels.opml already: no change to save.
        m_loadedUrls.push_back(site->xmlUrl);
        m_loadedTitles.push_back(site->title);
        m_sites.push_back(std::move(site));
    }
    Refill(selected);
    UpdateButtons();
}

void CCWRSSModule_Register::UpdateButtons()
{
    const int s = Selection();
    const int n = int(m_sites.size());
    // While an import's file is read, the list stays as it is until the outlines go in.
    const bool free = !m_import;
    ::EnableWindow(GetDlgItem(kAddButton), free && n < kMaxChannels);
    ::EnableWindow(GetDlgItem(kImportButton), free && n < kMaxChannels);
    ::EnableWindow(GetDlgItem(kDeleteButton), free && s != -1);
    ::EnableWindow(GetDlgItem(kEditButton), free && s != -1);
    ::EnableWindow(GetDlgItem(kUpButton), free && s >= 1);
    ::EnableWindow(GetDlgItem(kDownButton), free && s != -1 && s < n - 1);
    if (!::GetFocus()) {
        ::SetFocus(GetDlgItem(kSiteList));
    }
    if (m_options) {
        m_options->UpdateForSiteCount(n);
    }
}

void CCWRSSModule_Register::OnAdd()
{
    std::wstring url;
    std::wstring title;
    CRSSAddDialog dialog(url, title, *this, this);
    if (dialog.DoModal() == IDOK) {
        UpdateButtons();
    }
}

void CCWRSSModule_Register::OnDelete()
{
    if (ShowNewsMessage(kDeleteAskString, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
        return;
    }
    const int s = Selection();
    if (s < 0 || s >= int(m_sites.size())) {
        return;
    }
    m_sites.erase(m_sites.begin() + s);
    Refill(-1);
    UpdateButtons();
}

void CCWRSSModule_Register::OnEdit()
{
    const int s = Selection();
    if (s < 0 || s >= int(m_sites.size())) {
        return;
    }
    CRSSChannelInfo& site = *m_sites[size_t(s)];
    std::wstring name = site.title;
    CRSSEditDialog dialog(name, site.xmlUrl, this);
    if (dialog.DoModal() == IDOK) {
        site.title = name;
        Refill(s);
    }
}

void CCWRSSModule_Register::MoveItem(int index, bool up)
{
    const int to = up ? index - 1 : index + 1;
    if (index < 0 || index >= int(m_sites.size()) || to < 0 || to >= int(m_sites.size())) {
        return;
    }
    std::swap(m_sites[size_t(index)], m_sites[size_t(to)]);
    Refill(to);
    HWND list = GetDlgItem(kSiteList);
    RECT client = {};
    ::GetClientRect(list, &client);
    const int height = int(::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    const int visible = height > 0 ? (client.bottom - client.top) / height : 1;
    int top = int(::SendMessageW(list, LB_GETTOPINDEX, 0, 0));
    if (to > top + visible - 1) {
        top = to - visible + 1;
    } else if (to < top) {
        top = to;
    }
    ::SendMessageW(list, LB_SETTOPINDEX, WPARAM(top), 0);
    UpdateButtons();
}

void CCWRSSModule_Register::StartImport(const std::wstring& file)
{
    auto run = std::make_shared<ImportRun>();
    const HWND page = m_hWnd;
    m_importWorker.StopOrAbandon(kFinishingWaitMs);
    const bool started = m_importWorker.Start(L"opml import", [run, file, page](const StopFlag& stop) {
        try {
            fw::ScopedCoInit com;
            run->read = SUCCEEDED(com.Result()) && ReadImportFile(file, run->outlines, &stop);
        } catch (...) {
            run->read = false;
            run->outlines.clear();
        }
        run->done = true;
        ::PostMessageW(page, kImportReadMessage, 0, 0);
    });
    if (!started) {
        fw::Trace(L"feeds", L"no worker for the import: read on the page's thread");
        ChannelRecords outlines;
        const bool read = ReadImportFile(file, outlines, nullptr);
        FinishImport(read, outlines);
        return;
    }
    m_import = std::move(run);
    ShowImporting(true);
    UpdateButtons();
}

void CCWRSSModule_Register::OnImportRead()
{
    if (!m_import || !m_import->done) {
        return;
    }
    m_importWorker.StopOrAbandon(kFinishingWaitMs);
    std::shared_ptr<ImportRun> run = std::move(m_import);
    ShowImporting(false);
    FinishImport(run->read, run->outlines);
}

void CCWRSSModule_Register::FinishImport(bool read, ChannelRecords& outlines)
{
    bool imported = false;
    if (read) {
        const int selected = Selection();
        int inserted = 0;
        bool cut = false;
        InsertImported(outlines, m_sites, selected >= 0 ? selected : int(m_sites.size()) - 1, inserted, cut);
        if (inserted > 0) {
            Refill(selected);
        }
        if (cut) {
            ShowNewsMessage(kImportLimitString, MB_OK | MB_ICONEXCLAMATION);
        }
        imported = inserted > 0;
    }
    if (!imported) {
        ShowNewsMessage(kImportFailedString, MB_OK | MB_ICONEXCLAMATION);
    }
    UpdateButtons();
}

void CCWRSSModule_Register::ShowImporting(bool importing)
{
    HWND note = GetDlgItem(kOrderNote);
    if (!note) {
        return;
    }
    if (importing) {
        wchar_t text[512] = {};
        ::GetWindowTextW(note, text, ARRAYSIZE(text));
        m_orderNote = text;
        ::SetWindowTextW(note, fw::LoadResString(kImportReadingString).c_str());
    } else {
        ::SetWindowTextW(note, m_orderNote.c_str());
    }
}

std::wstring CCWRSSModule_Register::ChooseImportFile()
{
    // "<string 149> (*.opml)|*.opml||" as the file dialog takes it.
    std::wstring filter = fw::LoadResString(kOpmlFilterString) + L" (*.opml)";
    filter.push_back(L'\0');
    filter += L"*.opml";
    filter.push_back(L'\0');
    const std::wstring title = fw::LoadResString(kImportTitleString);
    wchar_t file[MAX_PATH * 4] = {};
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH * 4;
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER;
    return ::GetOpenFileNameW(&ofn) ? std::wstring(file) : std::wstring();
}

void CCWRSSModule_Register::OnImport()
{
    if (m_import) {
        return;
    }
    const std::wstring file = ChooseImportFile();
    if (!file.empty()) {
        StartImport(file);
    }
}

BOOL CCWRSSModule_Register::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_COMMAND) {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == kSiteList && code == LBN_SELCHANGE) {
            UpdateButtons();
            *result = 0;
            return TRUE;
        }
        if (code == BN_CLICKED) {
            switch (id) {
            case kAddButton:
                OnAdd();
                break;
            case kDeleteButton:
                OnDelete();
                break;
            case kEditButton:
                OnEdit();
                break;
            case kImportButton:
                OnImport();
                break;
            case kUpButton:
                MoveItem(Selection(), true);
                break;
            case kDownButton:
                MoveItem(Selection(), false);
                break;
            default:
                return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
            }
            *result = 0;
            return TRUE;
        }
    }
    if (msg == kImportReadMessage) {
        OnImportRead();
        *result = 0;
        return TRUE;
    }
    if (msg == kQueueTakenMessage) {
        OnQueueTaken();
        *result = 0;
        return TRUE;
    }
    if (msg == WM_DESTROY) {
        // A worker still reading runs out alone; what it reads goes nowhere.
        m_importWorker.Abandon();
        m_import.reset();
        m_queueWorker.Abandon();
        m_queue.reset();
        ClearSites();
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
