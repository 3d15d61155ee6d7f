/*
 * Runs the settings dialog: a list on the left picks the page shown on the right, and OK saves the
 * changes. OnInitDialog lays out the window, then CreatePages creates and loads the pages that
 * MakePages lists. m_pages owns them; the list rows, m_current and the two news pointers only
 * borrow them, so DestroyPages clears those before it frees the pages. OnOK goes through the
 * listed pages, applies them by kind, and then records and broadcasts what changed.
 */
#include "OrvelConfigDialog.h"

#include "CWAdditionalModule.h"
#include "CWCalendarModule.h"
#include "CWClockModule.h"
#include "CWDisplay.h"
#include "CWGeneral.h"
#include "CWMusicModule.h"
#include "CWPhotoModule.h"
#include "CWVersion.h"
#include "CWVisualizer.h"
#include "CWWakeup.h"
#include "SettingLanguage.h"
#include "news/CWRSSModule_Option.h"
#include "news/CWRSSModule_Register.h"
#include "base/TextCompare.h"
#include "base/HelpSystem.h"
#include "base/CommonMessage.h"
#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/SystemUtil.h"
#include "base/TimeZoneList.h"
#include "framework/WinApp.h"
#include "base/changes/ChangeFiles.h"

#include <cwchar>

namespace {

std::wstring FormatTitle()
{
    std::wstring pattern = fw::LoadResString(kTitleString);
    fw::CWinApp* app = fw::AfxGetApp();
    // Without an application object the title pattern is filled with an empty name.
    const std::wstring name = app ? app->m_appName : std::wstring();
    return FormatTitlePattern(pattern, name);
}

} // namespace

std::vector<std::wstring> AddOnModuleFolders(const std::wstring& commonModules)
{
    // MakePages names six of these folders itself, and "locale" gets no page. A built-in module
    // missing here would be tried a second time as an add-on.
    static const wchar_t* const kBuiltIn[] = {L"Clock", L"Calendar", L"RSS",       L"Music",
                                              L"Photo", L"locale",   L"Visualizer"};
    std::vector<std::wstring> folders;
    // An empty folder would turn the pattern into "\*", which searches the root of the current
    // drive.
    if (commonModules.empty()) {
        return folders;
    }
    WIN32_FIND_DATAW found = {};
    HANDLE find = ::FindFirstFileW((commonModules + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        return folders;
    }
    do {
        const std::wstring name = found.cFileName;
        // The leading dot covers "." and ".." as well as folders such as ".cache". In a do loop
        // `continue` goes on to the FindNextFileW condition, so the search still advances.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.empty() || name[0] == L'.') {
            continue;
        }
        bool builtIn = false;
        for (const wchar_t* module : kBuiltIn) {
            builtIn = builtIn || EqualsNoCase(name, module);
        }
        if (!builtIn) {
            folders.push_back(name);
        }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return folders;
}

COrvelConfigDialog::COrvelConfigDialog(fw::CWnd* parent)
    : CSettingDialogBase(kConfigDialogTemplate, parent),
      m_header(nullptr, RGB(255, 255, 255), RGB(116, 121, 128), DT_VCENTER, false)
{
    // Loaded without LR_SHARED, so this dialog owns the icon, and the destructor has to destroy
    // it.
    m_icon = static_cast<HICON>(
        ::LoadImageW(fw::AfxGetResourceHandle(), MAKEINTRESOURCEW(128), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

COrvelConfigDialog::~COrvelConfigDialog()
{
    // Does nothing more when WM_DESTROY has already emptied the pages. It has to run in the
    // destructor's body, before the members go whose addresses and font the pages were given.
    DestroyPages();
    if (m_icon) {
        ::DestroyIcon(m_icon);
    }
}

std::vector<PageEntry> COrvelConfigDialog::MakePages()
{
    // The table's pages in list order, as far as they are built: the visualizer page only with its movie.
    std::vector<PageEntry> pages;
    // The last value tells CreatePages how to load the page: kLoadPage loads it and a failure ends
    // the set-up, kSettingsOnly ignores the result, kLater waits until the module list is filled,
    // and kNone loads nothing.
    pages.push_back({std::make_unique<CCWGeneral>(&m_pageList, &m_ok, m_font.get()), L".", PageLoad::kLater});
    pages.push_back({std::make_unique<CCWDisplay>(&m_pageList, &m_ok, m_font.get()), L".", PageLoad::kLoadPage});
    pages.push_back({std::make_unique<CCWWakeup>(&m_pageList, &m_ok, m_font.get()), L".", PageLoad::kSettingsOnly});
    pages.push_back({std::make_unique<CCWVersion>(&m_pageList, &m_ok, m_font.get()), L".", PageLoad::kNone});
    pages.push_back(
        {std::make_unique<CCWPhotoModule>(&m_pageList, &m_ok, m_font.get()), L"Photo", PageLoad::kLoadPage});
    // The options page is made first, for the site list enables its controls; the list shows the site list first.
    auto options = std::make_unique<CCWRSSModule_Option>(&m_pageList, &m_ok, m_font.get());
    auto sites = std::make_unique<CCWRSSModule_Register>(options.get(), &m_pageList, &m_ok, m_font.get());
    // Taken before the moves below, which empty both smart pointers; the page objects themselves
    // stay where they are, so the pointer given to the site list stays valid too.
    m_newsOptions = options.get();
    m_newsSiteList = sites.get();
    pages.push_back({std::move(options), L"RSS", PageLoad::kLoadPage});
    pages.push_back({std::move(sites), L"RSS", PageLoad::kLoadPage, true});
    pages.push_back(
        {std::make_unique<CCWClockModule>(&m_pageList, &m_ok, m_font.get()), L"Clock", PageLoad::kLoadPage});
    pages.push_back(
        {std::make_unique<CCWCalendarModule>(&m_pageList, &m_ok, m_font.get()), L"Calendar", PageLoad::kLoadPage});
    pages.push_back(
        {std::make_unique<CCWMusicModule>(&m_pageList, &m_ok, m_font.get()), L"Music", PageLoad::kLoadPage});
    std::wstring common;
    GetCommonModulesFolder(common);
    if (FileExists(common + L"\\Visualizer\\module-sub.swf")) {
        pages.push_back(
            {std::make_unique<CCWVisualizer>(&m_pageList, &m_ok, m_font.get()), L"Visualizer", PageLoad::kNone});
    }
    // These folders are only candidates: CreatePages keeps those whose page can be created.
    for (const std::wstring& folder : AddOnModuleFolders(common)) {
        pages.push_back(
            {std::make_unique<CCWAdditionalModule>(&m_pageList, &m_ok, m_font.get()), folder, PageLoad::kAddOn});
    }
    return pages;
}

BOOL COrvelConfigDialog::OnInitDialog()
{
    CSettingDialogBase::OnInitDialog();
    // The clock page's cities point into the machine's time zones, whose first reading (a thousand registry
    // calls) would hold up the clock page's set-up: a worker reads them while the pages before it are made. The
    // list is the process's one (CTimeZoneList::Machine), read once: only the process's first dialog starts the
    // worker (a thread costs more than a list already read), and a worker still running when its dialog goes
    // only finishes the list.
    static bool zonesAsked = false;
    if (!zonesAsked) {
        zonesAsked = true;
        m_zoneReader.Start(L"time zones", [](const StopFlag&) { CTimeZoneList::Machine(); });
    }
    ::SetWindowTextW(m_hWnd, FormatTitle().c_str());

    // The template's own font when it has one, else the library's default face.
    int fontHeight = 0;
    std::wstring face = L"MS UI Gothic";
    LOGFONTW own = {};
    if (HFONT dialogFont = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0))) {
        if (::GetObjectW(dialogFont, sizeof(own), &own) && own.lfHeight != 0) {
            fontHeight = own.lfHeight;
            face = own.lfFaceName;
        }
    }
    m_font.reset(CreateUiFont(fontHeight != 0 ? fontHeight : 12, face, false, false));

    // A negative lfHeight is a character height in pixels, and its amount sets the scale: -12
    // gives h = 12, a = 20 for the header and b = 21 for the buttons.
    const int h = fontHeight < 0 ? -fontHeight : fontHeight;
    const int a = int(1.67 * h);
    const int b = int(1.8 * h);
    int w = 414;
    int pageHeight = 403 - a - 12;
    // The template's page area, if there is one, replaces the default size.
    if (HWND area = GetDlgItem(kPageAreaId)) {
        RECT r = {};
        ::GetClientRect(area, &r);
        w = r.right;
        pageHeight = r.bottom;
    }
    // With w = 414 the client area is meant to be 644 wide: the header ends at 629, which leaves a
    // margin of 15. In the height, 84 is the 22 above the page and the 62 below it, so the page
    // rectangle set further down comes out pageHeight high.
    const int width = w + 230 + 2 * ::GetSystemMetrics(SM_CXDLGFRAME);
    const int height = pageHeight + a + 84 + 2 * ::GetSystemMetrics(SM_CYDLGFRAME) + ::GetSystemMetrics(SM_CYCAPTION);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read only after the resizing, since the controls are placed from the right and bottom edges.
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    {
        RECT window = {};
        ::GetWindowRect(m_hWnd, &window);
        RECT work = {};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // Centred in the work area, which leaves out the taskbar: a window 700 wide in an area
        // from 0 to 1600 starts at 450.
        const int x = work.left + ((work.right - work.left) - (window.right - window.left)) / 2;
        const int y = work.top + ((work.bottom - work.top) - (window.bottom - window.top)) / 2;
        ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    if (m_icon) {
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, LPARAM(m_icon));
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, LPARAM(m_icon));
    }
    m_pageList.Attach(kPageListId, this, RECT{15, 10, 195, client.bottom - 62});
    m_pageList.Palvo();
    m_pageList.SetItemHeight(0, CPageListBox::kItemHeight);
    PalvoScrollBarPaintHook scrollHook;
    scrollHook.HookWindow(m_pageList.GetSafeHwnd());
    m_header.SetFont(m_font.get());
    m_header.Create(WS_CHILD | WS_VISIBLE, RECT{209, 10, 215 + w, 10 + a}, this, 0);
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    m_help.SubclassDlgItem(kHelpButton, this);
    // With a = 20 the buttons start 36 above the bottom edge and, being 21 high, end 15 above it.
    const int top = client.bottom - (a + 52) / 2;
    // Three buttons of 100 at steps of 105 take up 310, so the last one ends 15 before the right
    // edge.
    const int okLeft = client.right - 325;
    ::MoveWindow(m_ok.GetSafeHwnd(), okLeft, top, 100, b, TRUE);
    ::MoveWindow(m_cancel.GetSafeHwnd(), okLeft + 105, top, 100, b, TRUE);
    ::MoveWindow(m_help.GetSafeHwnd(), okLeft + 210, top, 100, b, TRUE);
    ::EnableWindow(m_ok.GetSafeHwnd(), FALSE);
    ::EnableWindow(m_cancel.GetSafeHwnd(), FALSE);
    for (HWND control : {m_pageList.GetSafeHwnd(), m_ok.GetSafeHwnd(), m_cancel.GetSafeHwnd(), m_help.GetSafeHwnd()}) {
        ::SendMessageW(control, WM_SETFONT, WPARAM(m_font.get()), TRUE);
    }
    // Must be set before CreatePages, which hands it to each page as its position.
    m_pageRect = RECT{212, a + 22, 212 + w, client.bottom - 62};

    if (!CreatePages()) {
        // The pages go before the message box opens, since its message loop would otherwise run
        // over a half-built dialog.
        DestroyPages();
        m_initFailed = true;
        fw::AfxMessageBox(kPageFailureString, MB_OK | MB_ICONSTOP);
        // Closes as OK does, without OK's saving.
        CSettingDialogBase::OnOK();
        return TRUE;
    }
    // Selecting by program sends no LBN_SELCHANGE, so the first page has to be shown by a direct
    // call.
    m_pageList.SetCurSel(0);
    SelectPage();
    CHelpSystem::Instance().SetFile(GetHelpFilePath());
    return TRUE;
}

bool COrvelConfigDialog::CreatePages()
{
    std::vector<PageEntry> entries = MakePages();
    std::vector<CConfWindowInf*> later;
    for (auto& entry : entries) {
        // The plain pointer is taken before the page moves into m_pages; the list row keeps it as
        // its data.
        CConfWindowInf* page = entry.page.get();
        const int created = page->CreatePage(entry.moduleName, m_pageRect, this);
        // An add-on is optional: when its window cannot be created, the page stays in `entries`,
        // is freed with it, and the dialog goes on. A built-in page must return exactly 1, or the
        // set-up fails.
        if (entry.load == PageLoad::kAddOn) {
            if (created > 0) {
                page->LoadSettings();
                m_pages.push_back(std::move(entry.page));
                m_pageList.AddItemData(LPARAM(page));
            }
            continue;
        }
        // The page that failed goes with the others.
        m_pages.push_back(std::move(entry.page));
        if (created != 1) {
            // The entries not reached yet are freed on return; the caller then runs DestroyPages
            // for the rest and for the news pointers, which may point at freed pages by then.
            return false;
        }
        const bool before = entry.listBeforePrevious;
        switch (entry.load) {
        case PageLoad::kLoadPage:
            if (!page->LoadPage()) {
                return false;
            }
            break;
        case PageLoad::kSettingsOnly:
            page->LoadSettings();
            break;
        case PageLoad::kLater:
            later.push_back(page);
            break;
        default:
            break;
        }
        const int count = m_pageList.GetCount();
        // Puts the page in front of the last row: the news site list finds six rows, goes in at
        // index 5, and the news options page moves to 6.
        if (before && count > 0) {
            ::SendMessageW(m_pageList.GetSafeHwnd(), LB_INSERTSTRING, WPARAM(count - 1), LPARAM(page));
        } else {
            m_pageList.AddItemData(LPARAM(page));
        }
    }
    // Has to wait until all rows are there and has to precede the delayed loading, so that the
    // general page loads with its module lines in place.
    FillModuleList();
    for (CConfWindowInf* page : later) {
        if (!page->LoadPage()) {
            return false;
        }
    }
    return true;
}

CCWGeneral* COrvelConfigDialog::GeneralPage() const
{
    for (const auto& page : m_pages) {
        if (auto* general = dynamic_cast<CCWGeneral*>(page.get())) {
            return general;
        }
    }
    return nullptr;
}

void COrvelConfigDialog::FillModuleList()
{
    CCWGeneral* general = GeneralPage();
    if (!general) {
        return;
    }
    // The module pages follow the program's own pages (kinds 0 to 3); the news site list has no line.
    const int count = m_pageList.GetCount();
    for (int i = 0; i < count; ++i) {
        CConfWindowInf* page = m_pageList.PageAt(i);
        if (!page || page->Kind <= 3 || page == m_newsSiteList) {
            continue;
        }
        // The line shows only the part before " - ", so "Photo - Slides" becomes "Photo". The
        // blanks belong to the pattern, which leaves a hyphen inside a word alone.
        const size_t dash = page->Name.find(L" - ");
        general->ModuleList().Add(
            new CConfCheckListItem(dash == std::wstring::npos ? page->Name : page->Name.substr(0, dash), LPARAM(page)));
    }
}

void COrvelConfigDialog::DestroyPages()
{
    // The borrowed pointers and the list rows are cleared first: destroying windows can send
    // messages back to this dialog, and those must not find a page that is going away.
    m_current = nullptr;
    m_newsSiteList = nullptr;
    m_newsOptions = nullptr;
    if (m_pageList.GetSafeHwnd()) {
        ::SendMessageW(m_pageList.GetSafeHwnd(), LB_RESETCONTENT, 0, 0);
    }
    // All windows are destroyed while the page objects still exist, and the objects are freed
    // afterwards, since one page can hold a pointer to another, as the news site list does.
    for (auto& page : m_pages) {
        page->DestroyWindow();
    }
    m_pages.clear();
}

void COrvelConfigDialog::SelectPage()
{
    const int selection = m_pageList.GetCurSel();
    // No selection is reported as a negative index, and the page on display then stays.
    if (selection < 0) {
        return;
    }
    CConfWindowInf* page = m_pageList.PageAt(selection);
    // Choosing the current page again changes nothing, so PrepareData runs only on a real switch.
    if (!page || page == m_current) {
        return;
    }
    if (m_current) {
        ::ShowWindow(m_current->GetSafeHwnd(), SW_HIDE);
    }
    m_current = page;
    // The data is prepared while the page is still hidden, so it appears already filled.
    page->PrepareData();
    ::ShowWindow(page->GetSafeHwnd(), SW_SHOW);
    // OnInitDialog leaves OK and Cancel disabled; the first page shown enables them.
    m_header.SetTexts(page->Name, page->Description);
    ::EnableWindow(m_ok.GetSafeHwnd(), TRUE);
    ::EnableWindow(m_cancel.GetSafeHwnd(), TRUE);
}

void COrvelConfigDialog::ShowHelp()
{
    fw::CWinApp* app = fw::AfxGetApp();
    // The main window owns the help when there is one, otherwise this dialog does. Before a page
    // is shown, a fixed topic stands in for the page's own.
    HWND owner = app && app->m_pMainWnd ? app->m_pMainWnd->GetSafeHwnd() : m_hWnd;
    ShowSettingsHelp(owner, m_current ? HelpTopicForKind(m_current->Kind) : L"/html/T001WHAT.htm");
}

void COrvelConfigDialog::OnOK()
{
    CSettingChangeList changes;
    bool coreChanged = false;
    bool newsChanged = false;
    const int count = m_pageList.GetCount();
    for (int i = 0; i < count; ++i) {
        CConfWindowInf* page = m_pageList.PageAt(i);
        if (!page) {
            continue;
        }
        // Apply results are not looked at. The general and the display page share the core's empty name.
        if (page->Kind == 0) {
            // Saved on every OK, whether the page counts as modified or not.
            if (auto* general = dynamic_cast<CCWGeneral*>(page)) {
                general->SaveNotShowPSDialog();
            }
        }
        if (page->Kind == 0 || page->Kind == 1) {
            // The background list is written on every OK, changed or not.
            if (auto* display = dynamic_cast<CCWDisplay*>(page)) {
                display->SaveBackgroundList();
            }
            if (page->IsModified()) {
                page->Apply();
                coreChanged = true;
            }
            continue;
        }
        // Applied on every OK, but only a modification raises the flag. The question comes before
        // Apply, which may settle the difference.
        if (page->Kind == 2) {
            if (page->IsModified()) {
                changes.flag = 1;
            }
            page->Apply();
            continue;
        }
        // The two news pages report together: whichever of them changed, the list of changes gets
        // a single "RSS".
        if (page->Kind == 6) {
            if (page->IsModified()) {
                page->Apply();
                newsChanged = true;
            } else if (page == m_newsOptions) {
                // A change of the browser alone is no change of the page, and is kept all the same.
                static_cast<CCWRSSModule_Option*>(page)->SaveBrowserChoice();
            }
            continue;
        }
        if (page->IsModified()) {
            page->Apply();
            changes.names.push_back(ToU16(page->ModuleName));
        }
    }
    // The empty name of the core goes to the front: changes on the display, clock and news pages
    // give "", "Clock" and "RSS", in that order.
    if (coreChanged) {
        changes.names.insert(changes.names.begin(), std::u16string());
    }
    if (newsChanged) {
        changes.names.push_back(u"RSS");
    }
    m_changes = changes;
    // From here on only the local `changes` is used and no page is touched, whatever closing the
    // dialog does to them.
    CSettingDialogBase::OnOK();
    // The record is written before the broadcast, so that a receiver which reacts at once finds
    // it. Without changes neither happens.
    if (!changes.IsEmpty()) {
        WriteChangedModules(changes);
        BroadcastCommonMessage(WP_SETTINGS_CHANGED);
    }
}

void COrvelConfigDialog::OnCommonMessage(WPARAM code)
{
    switch (code) {
    // Posted, so that this message is finished before the dialog starts closing along the usual
    // WM_CLOSE path.
    case WP_CLOSE:
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        break;
    case WP_SETTINGS_TO_FRONT:
        ForceForegroundWindow(m_hWnd);
        break;
    case WP_FEED_ADDED:
        // The pointer is null before the pages are made and after they are destroyed, and a feed
        // message can arrive at such a time.
        if (m_newsSiteList) {
            static_cast<CCWRSSModule_Register*>(m_newsSiteList)->AddQueuedFeeds();
        }
        break;
    default:
        break;
    }
}

HBRUSH COrvelConfigDialog::OnCtlColor(HDC dc, HWND control, UINT type)
{
    // The base class goes first, so that the text colour and background mode set below have the
    // last word.
    HBRUSH brush = CSettingDialogBase::OnCtlColor(dc, control, type);
    if (type == CTLCOLOR_STATIC) {
        ::SetTextColor(dc, RGB(255, 255, 255));
        ::SetBkMode(dc, TRANSPARENT);
        // With the null brush the static control leaves its background unpainted, so the dialog's
        // own shows behind the white text.
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    return brush;
}

BOOL COrvelConfigDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == g_commonMessage) {
        OnCommonMessage(wParam);
        *result = 0;
        return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == kPageListId && HIWORD(wParam) == LBN_SELCHANGE) {
        SelectPage();
        *result = 0;
        return TRUE;
    }
    // The Help button and the application's help command, wherever the focus is. F1 is answered on its key press
    // (by the page, or by the dialog outside a page); the help request that Wine sends after that press as well
    // is not answered again.
    if (msg == WM_COMMAND &&
        ((LOWORD(wParam) == kHelpButton && HIWORD(wParam) == BN_CLICKED) || LOWORD(wParam) == kHelpCommand)) {
        ShowHelp();
        *result = 0;
        return TRUE;
    }
    if (msg == WM_HELP) {
        *result = TRUE;
        return TRUE;
    }
    // Alt with a character arrives as SC_KEYMENU with the character in lParam. It is passed as
    // WM_SYSCHAR to the first control of the page's focus chain; without such a control it is
    // dropped, and the window menu stays closed either way.
    if (msg == WM_SYSCOMMAND && wParam == SC_KEYMENU && m_current) {
        if (fw::CWnd* first = m_current->FocusChain().First()) {
            ::PostMessageW(first->GetSafeHwnd(), WM_SYSCHAR, WPARAM(lParam), 0);
        }
        *result = 0;
        return TRUE;
    }
    // A window gets WM_DESTROY before its children do, so the pages are taken down here in their
    // own order; the message then still goes to the base class.
    if (msg == WM_DESTROY) {
        DestroyPages();
    }
    return CSettingDialogBase::OnMessage(msg, wParam, lParam, result);
}

BOOL COrvelConfigDialog::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN) {
        HWND focus = ::GetFocus();
        // Joins the page to the dialog's tab order at two places: Tab on the list enters at the
        // page's first control, Shift+Tab on OK at its last. Other Tabs, and a page without such a
        // control, are left to the base class.
        if (msg->wParam == VK_TAB && m_current && focus) {
            const bool shift = ::GetKeyState(VK_SHIFT) < 0;
            fw::CWnd* target = nullptr;
            if (shift && focus == m_ok.GetSafeHwnd()) {
                target = m_current->FocusChain().Last();
            } else if (!shift && focus == m_pageList.GetSafeHwnd()) {
                target = m_current->FocusChain().First();
            }
            // WM_NEXTDLGCTL also keeps the default button's state right, which SetFocus alone
            // would not; TRUE says that a window handle is passed.
            if (target) {
                ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, WPARAM(target->GetSafeHwnd()), TRUE);
                return TRUE;
            }
        }
        // Enter on Cancel, and on Help below, acts as that button and does not reach the dialog's
        // default handling of Enter.
        if (msg->wParam == VK_RETURN && focus && focus == m_cancel.GetSafeHwnd()) {
            OnCancel();
            return TRUE;
        }
        if (msg->wParam == VK_RETURN && focus && focus == m_help.GetSafeHwnd()) {
            ShowHelp();
            return TRUE;
        }
        // F1 outside a page (a page shows its own topic for F1 on its controls).
        if (msg->wParam == VK_F1 && !(m_current && focus && ::IsChild(m_current->GetSafeHwnd(), focus))) {
            ShowHelp();
            return TRUE;
        }
    }
    return CSettingDialogBase::PreTranslateMessage(msg);
}
