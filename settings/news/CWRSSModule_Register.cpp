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

// What the queue's worker hands to the page: the queued feeds that may go into the list, as URL and title. The
// worker takes the file only while the page still waits for it; a page that saved meanwhile leaves the queue in
// arf.dat for the next take, and the worker then leaves it too.
struct CCWRSSModule_Register::QueueRun {
    enum : int { kWaiting, kTaken, kLeft };
    std::atomic<int> state{kWaiting};
    std::atomic<bool> done{false};
    // The take as the list opens: what the list lacks is no longer in channels.opml (a save left it out).
    bool opening = false;
    // Final once the state is kTaken.
    std::vector<std::pair<std::wstring, std::wstring>> feeds;

    // The worker's side, the queue read and its lock held: true when the file is to go.
    bool Take()
    {
        int waiting = kWaiting;
        return state.compare_exchange_strong(waiting, kTaken);
    }
    // The page's side: true when the worker had not taken the queue, and now never will.
    bool Leave()
    {
        int waiting = kWaiting;
        return state.compare_exchange_strong(waiting, kLeft);
    }
};

namespace {
// The workers' word to the page that they are done.
const UINT kImportReadMessage = WM_APP + 0x58;
const UINT kQueueTakenMessage = WM_APP + 0x59;
// A worker that said it is done is a moment from its end.
const DWORD kFinishingWaitMs = 2000;
// The most names of left-out feeds that the user's message lists.
const size_t kLeftOutNamesShown = 10;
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

// Only feed addresses, each once, and no more than the list could take whatever it holds (at most kMaxChannels of
// them can be listed already).
void CCWRSSModule_Register::TakeQueue(QueueRun& run)
{
    fw::Trace(L"feeds", run.opening ? L"taking the feed queue as the list opens" : L"taking the feed queue");
    std::vector<AddedFeed> feeds;
    TakeAddedFeeds(feeds, [&run](const std::vector<AddedFeed>& queued) {
        std::set<std::wstring> kept;
        for (const auto& feed : queued) {
            if (kept.size() >= size_t(2 * kMaxChannels)) {
                fw::Trace(L"feeds", L"more queued feeds than the site list takes: the rest left out");
                break;
            }
            std::wstring url = FromU16(feed.url);
            // No feed address (the file is another program's to write): not taken.
            if (!IsFeedAddress(url) || !kept.insert(url).second) {
                continue;
            }
            run.feeds.emplace_back(std::move(url), FromU16(feed.title));
        }
        if (!run.Take()) {
            fw::Trace(L"feeds", L"the list was saved before the feed queue was taken: the queue stays");
            return false;
        }
        return true;
    });
}

int CCWRSSModule_Register::CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent)
{
    return CreateFromTemplate(moduleName, rect, parent);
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
    // What an earlier dialog left in the queue: feeds it saved without, while the queue was another's.
    if (!m_queue) {
        StartQueueTake(true);
    }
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

bool CCWRSSModule_Register::InsertSite(std::unique_ptr<CRSSChannelInfo> site)
{
    // A queue take may have filled the list while the add dialog checked its feed.
    if (m_sites.size() >= size_t(kMaxChannels)) {
        return false;
    }
    const int selected = Selection();
    const int at = selected >= 0 ? selected + 1 : int(m_sites.size());
    m_sites.insert(m_sites.begin() + at, std::move(site));
    Refill(selected);
    return true;
}

void CCWRSSModule_Register::AddQueuedFeeds()
{
    if (m_queue) {
        // The running take may have read the file before this feed was queued.
        m_queueAgain = true;
        return;
    }
    StartQueueTake(false);
}

void CCWRSSModule_Register::StartQueueTake(bool opening)
{
    if (!m_hWnd) {
        return;
    }
    auto run = std::make_shared<QueueRun>();
    run->opening = opening;
    const HWND page = m_hWnd;
    m_queueWorker.StopOrAbandon(kFinishingWaitMs);
    const bool started = m_queueWorker.Start(L"feed queue", [run, page](const StopFlag&) {
        try {
            TakeQueue(*run);
        } catch (...) {
            // Thrown before the take (the file stays), or by nothing after it.
            fw::Trace(L"feeds", L"taking the feed queue failed");
        }
        run->done = true;
        ::PostMessageW(page, kQueueTakenMessage, 0, 0);
    });
    if (!started) {
        // The page's thread never waits for another program's lock: the queue stays for the next take.
        fw::Trace(L"feeds", L"no worker for the feed queue: it stays for the next take");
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
    const bool again = m_queueAgain;
    m_queueAgain = false;
    // The message on feeds left out lets notices in meanwhile, which start their own take.
    if (run->state == QueueRun::kTaken) {
        AddTakenFeeds(*run);
    }
    if (again) {
        AddQueuedFeeds();
    }
}

void CCWRSSModule_Register::SettleQueue()
{
    // Once more when a notice started a take during the message on feeds left out.
    while (m_queue) {
        std::shared_ptr<QueueRun> run = std::move(m_queue);
        m_queueAgain = false;
        // The worker ends on its own: it takes nothing any more, or has taken what goes into the list now.
        m_queueWorker.Abandon();
        if (run->Leave()) {
            fw::Trace(L"feeds", L"the list is saved while the feed queue waits: the queue stays for the next take");
        } else {
            AddTakenFeeds(*run);
        }
    }
}

void CCWRSSModule_Register::AddTakenFeeds(const QueueRun& run)
{
    const int selected = Selection();
    std::vector<std::wstring> leftOut;
    for (const auto& feed : run.feeds) {
        // Already listed (the user added it meanwhile): once is enough.
        if (HasFeed(feed.first)) {
            continue;
        }
        // The list's own limit holds for queued feeds too (an unsaved import may have filled it).
        if (m_sites.size() >= size_t(kMaxChannels)) {
            leftOut.push_back(feed.second.empty() ? feed.first : feed.second);
            continue;
        }
        auto site = std::make_unique<CRSSChannelInfo>();
        site->xmlUrl = feed.first;
        site->text = feed.second;
        site->title = site->text;
        // Stored in channels.opml already (a registration stores, then queues): no change to save. What the
        // opening list lacks is not stored any more.
        if (!run.opening) {
            m_loadedUrls.push_back(site->xmlUrl);
            m_loadedTitles.push_back(site->title);
        }
        m_sites.push_back(std::move(site));
    }
    Refill(selected);
    UpdateButtons();
    if (!leftOut.empty()) {
        fw::Trace(L"feeds", L"the site list is full: queued feeds left out");
        std::wstring names;
        for (size_t i = 0; i < leftOut.size() && i < kLeftOutNamesShown; ++i) {
            names += L"\r\n" + leftOut[i];
        }
        if (leftOut.size() > kLeftOutNamesShown) {
            names += L"\r\n...";
        }
        ShowNewsMessage(kQueueLeftOutString, MB_OK | MB_ICONEXCLAMATION, names);
    }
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
        // A take still waiting leaves the queue to the next dialog.
        if (m_queue) {
            m_queue->Leave();
            m_queue.reset();
        }
        ClearSites();
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
