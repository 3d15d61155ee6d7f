#include "CWRSSModule_Register.h"

#include "settings/news/FeedCheck.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"
#include "base/changes/ChangeFiles.h"

#include <commdlg.h>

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
    if (!folder.empty()) {
        m_header.LoadList(folder, m_sites);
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
    std::vector<AddedFeed> feeds;
    if (!TakeAddedFeeds(feeds)) {
        return;
    }
    const int selected = Selection();
    for (const auto& feed : feeds) {
        // The list's own limit holds for queued feeds too (an unsaved import may have filled it).
        if (m_sites.size() >= size_t(kMaxChannels)) {
            fw::Trace(L"feeds", L"the site list is full: queued feeds left out");
            break;
        }
        const std::wstring url = FromU16(feed.url);
        // No feed address (the file is another program's to write), or already listed (the user added it
        // meanwhile): once is enough.
        if (!IsFeedAddress(url) || HasFeed(url)) {
            continue;
        }
        auto site = std::make_unique<CRSSChannelInfo>();
        site->xmlUrl = url;
        site->text = FromU16(feed.title);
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
    ::EnableWindow(GetDlgItem(kAddButton), n < kMaxChannels);
    ::EnableWindow(GetDlgItem(kImportButton), n < kMaxChannels);
    ::EnableWindow(GetDlgItem(kDeleteButton), s != -1);
    ::EnableWindow(GetDlgItem(kEditButton), s != -1);
    ::EnableWindow(GetDlgItem(kUpButton), s >= 1);
    ::EnableWindow(GetDlgItem(kDownButton), s != -1 && s < n - 1);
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

bool CCWRSSModule_Register::ImportOpml(const std::wstring& file)
{
    const int selected = Selection();
    int inserted = 0;
    bool cut = false;
    if (!ImportOpmlFile(file, m_sites, selected >= 0 ? selected : int(m_sites.size()) - 1, inserted, cut)) {
        return false;
    }
    if (inserted > 0) {
        Refill(selected);
    }
    if (cut) {
        ShowNewsMessage(kImportLimitString, MB_OK | MB_ICONEXCLAMATION);
    }
    return inserted > 0;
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
    const std::wstring file = ChooseImportFile();
    if (file.empty()) {
        return;
    }
    if (!ImportOpml(file)) {
        ShowNewsMessage(kImportFailedString, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    UpdateButtons();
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
    if (msg == WM_DESTROY) {
        ClearSites();
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
