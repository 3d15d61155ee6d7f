// The settings dialog with the program's own resources and pages given by the test: a page whose settings file
// is damaged with no installed default ends the dialog with message 154 and nothing written; Tab and Shift+Tab
// join the page list and OK to the page's own controls.
#include "settings/CWCalendarModule.h"
#include "settings/CWClockModule.h"
#include "settings/CWGeneral.h"
#include "settings/CWMusicModule.h"
#include "settings/CWPhotoModule.h"
#include "settings/CWVersion.h"
#include "settings/CWVisualizer.h"
#include "settings/CWWakeup.h"
#include "settings/OrvelConfigDialog.h"
#include "settings/OrvelSettingApp.h"
#include "settings/news/CWRSSModule_Option.h"
#include "settings/news/FeedCheck.h"
#include "settings/news/FeedRegistration.h"
#include "settings/news/RSSAddDialog.h"
#include "SettingTestSupport.h"
#include "tests/support/MutexHolder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TraceReader.h"
#include "base/DataFolders.h"
#include "base/XmlDoc.h"
#include "framework/Controls.h"
#include "framework/LogLine.h"
#include "framework/Trace.h"

#include <gtest/gtest.h>

#include <shlwapi.h>
#include <atomic>
#include <functional>
#include <optional>

namespace {

// A page over the visualizer's template whose settings are its module's data.xml, loaded as a document.
class DataFilePage : public CConfWindowInf {
public:
    // `list` and `ok` are the dialog's own controls, the neighbours of the page in the tab order;
    // the base class receives them together with the font.
    DataFilePage(fw::CWnd* list, fw::CWnd* ok, HFONT font) : CConfWindowInf(kVisualizerTemplate, list, ok, font)
    {
        Name = L"Data page";
    }
    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override
    {
        return CreateFromTemplate(moduleName, rect, parent);
    }
    bool Apply() override { return true; }
    // Claims a change at any time while Apply writes nothing, so a file that changes during a test
    // was not written by this page.
    bool IsModified() override { return true; }
    // Returns false for XML that does not parse. The dialog reacts to that by restoring the
    // installed default or, without one, by giving up with message 154.
    bool LoadSettings() override
    {
        std::wstring path;
        GetDataFilePath(path);
        CXmlDoc doc;
        // The exact comparison counts S_FALSE as a failure too, which SUCCEEDED would let through.
        return doc.LoadFile(path) == S_OK;
    }
};

// A page with two controls of its own in its focus chain.
class ControlsPage : public DataFilePage {
public:
    using DataFilePage::DataFilePage;
    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override
    {
        // The page window has to exist first, because m_hWnd is the parent of both controls below.
        if (CreateFromTemplate(moduleName, rect, parent) != 1) {
            return 0;
        }
        // SubclassWindow ties the new window to the member, whose address then goes into the focus
        // chain.
        m_edit.SubclassWindow(::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 10, 60,
                                                120, 20, m_hWnd, nullptr, nullptr, nullptr));
        m_button.SubclassWindow(::CreateWindowExW(0, L"BUTTON", L"Add", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 90, 80,
                                                  24, m_hWnd, nullptr, nullptr, nullptr));
        // The order matters: Tab from the page list must land on the first entry, the edit box,
        // and Shift+Tab from OK on the last, the button.
        m_focusChain.Add(&m_edit);
        m_focusChain.Add(&m_button);
        return 1;
    }
    // Public so that a test step can read the window handles while the dialog is open.
    fw::CWnd m_edit;
    fw::CButton m_button;
};

// The dialog with the test's pages; with pages up, the test's steps run one per timer tick on the dialog's
// thread (where the focus and the key state live), then Cancel closes it.
class TestDialog : public COrvelConfigDialog {
public:
    // Must be set before DoModal: MakePages calls it unchecked, and an empty std::function throws.
    // BuiltInPages does not use it.
    std::function<std::vector<PageEntry>(TestDialog&)> makePages;
    // May stay empty; the first timer tick then closes the dialog.
    std::vector<std::function<void(TestDialog&)>> steps;

    fw::CWnd* List() { return &m_pageList; }
    fw::CWnd* Ok() { return &m_ok; }
    HFONT Font() const { return m_font.get(); }
    // The dialog's own pages, as it makes them.
    std::vector<PageEntry> BuiltInPages() { return COrvelConfigDialog::MakePages(); }

protected:
    std::vector<PageEntry> MakePages() override { return makePages(*this); }
    BOOL OnInitDialog() override
    {
        // The base class runs first, because whether the pages came up is known only afterwards.
        const BOOL result = COrvelConfigDialog::OnInitDialog();
        // After a failed start no timer runs, so no step is executed and no Cancel is posted. The
        // tests tell the two ends apart by the result: IDOK after a failed start, IDCANCEL after
        // the steps.
        if (!InitFailed()) {
            ::SetTimer(m_hWnd, kStepTimer, 50, nullptr);
        }
        return result;
    }
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        // Both the message and the timer id are checked, so other timers still reach the base
        // class.
        if (msg == WM_TIMER && wParam == kStepTimer) {
            // One step runs per tick and the tick after the last step closes the dialog: with two
            // steps, the third tick does. Messages posted by one step can therefore be handled
            // before the next one looks at their effect.
            if (m_step < steps.size()) {
                // The index moves on before the step runs, so a tick that arrives in a message
                // loop inside the step does not start the same step again.
                steps[m_step++](*this);
            } else {
                ::KillTimer(m_hWnd, kStepTimer);
                // Posted rather than sent, so this handler has returned before the dialog begins
                // to close.
                PostMessage(WM_COMMAND, IDCANCEL);
            }
            *result = 0;
            return TRUE;
        }
        return COrvelConfigDialog::OnMessage(msg, wParam, lParam, result);
    }

private:
    static constexpr UINT_PTR kStepTimer = 0x7E57;
    size_t m_step = 0;
};

// Changes the key state of the calling thread only, so it has to run in a step on the dialog's
// thread. The table is read first to leave the other keys as they are; 0x80 is the bit that marks
// a key as down.
void SetShift(bool down)
{
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_SHIFT] = down ? 0x80 : 0;
    ::SetKeyboardState(keys);
}

// Tab as the modal loop sees it: a key press posted to the focused window.
void PressTab(HWND focus)
{
    ::PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0x000F0001);
}

// Gives each test its own user data folder, a module name of its own and a log of the message
// boxes shown. The boxes are answered through environment variables, so that no test waits for a
// person.
class ConfigDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        // The user's folder is redirected before any path is built from it. The common modules
        // folder is the real one, which is why its test folder is deleted before and after each
        // test.
        testhooks::SetAppDataFolder(m_dir.Path());
        std::wstring common;
        GetCommonModulesFolder(common);
        m_common = common + L"\\" + m_module;
        // A folder left here would act as the installed default, and the tests that expect message
        // 154 would see a restored file instead.
        ts::RemoveTree(m_common);
        ::SetEnvironmentVariableW(L"PLV_STANDIN_ANSWER", L"1");
        ::SetEnvironmentVariableW(L"PLV_STANDIN_LOG", m_log.c_str());
        // DefDlgProcW keeps its own data in the extra window bytes, so the class must reserve
        // DLGWINDOWEXTRA. Later tests in the same process register the name again; that call fails
        // because the class is already there, which does no harm.
        WNDCLASSW wc = {};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ::DefDlgProcW;
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"OrvelSetting0505301612";
        ::RegisterClassW(&wc);
    }
    void TearDown() override
    {
        ::SetEnvironmentVariableW(L"PLV_STANDIN_ANSWER", nullptr);
        ::SetEnvironmentVariableW(L"PLV_STANDIN_LOG", nullptr);
        ts::RemoveTree(m_common);
        testhooks::SetAppDataFolder(L"");
    }
    std::wstring UserModules() const { return m_dir / L"Norvane Corporation\\Pellux Daytide\\Modules"; }
    // The path is spelled out here instead of being asked from the program, so the tests also
    // check where the program looks.
    std::wstring UserFile() const { return UserModules() + L"\\" + m_module + L"\\data.xml"; }
    // The texts of the message boxes shown.
    std::vector<std::wstring> Boxes() const { return LoggedMessageBoxes(m_log); }
    // Makes two pages: the visualizer at index 0, which loads nothing, and `Page` at index 1,
    // which loads the test module's settings. The lambda holds its own copy of the module name and
    // takes the controls from the dialog that calls it.
    template <typename Page> std::function<std::vector<PageEntry>(TestDialog&)> VisualizerAnd()
    {
        const std::wstring module = m_module;
        return [module](TestDialog& d) {
            std::vector<PageEntry> pages;
            pages.push_back(
                {std::make_unique<CCWVisualizer>(d.List(), d.Ok(), d.Font()), L"Visualizer", PageLoad::kNone});
            pages.push_back({std::make_unique<Page>(d.List(), d.Ok(), d.Font()), module, PageLoad::kLoadPage});
            return pages;
        };
    }

    // The calendar page on the test's module, loaded; `page` is set to it when it is made.
    std::function<std::vector<PageEntry>(TestDialog&)> CalendarPage(CCWCalendarModule*& page) const
    {
        const std::wstring module = m_module;
        // `page` is captured by reference, so the caller's variable must live until DoModal has
        // returned.
        return [&page, module](TestDialog& d) {
            std::vector<PageEntry> pages;
            auto calendar = std::make_unique<CCWCalendarModule>(d.List(), d.Ok(), d.Font());
            // Taken before the move, which leaves `calendar` empty. The dialog's page list owns
            // the page; the pointer is for use in the steps.
            page = calendar.get();
            pages.push_back({std::move(calendar), module, PageLoad::kLoadPage});
            return pages;
        };
    }

    COrvelSettingApp m_app;
    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    // Built from m_dir, so it must stay declared after it: members are initialized in the order of
    // their declaration.
    const std::wstring m_log = m_dir / L"plv.log";
    // The process id keeps test processes that run at the same time out of each other's folder in
    // the common modules folder.
    const std::wstring m_module = L"DialogTestModule" + std::to_wstring(::GetCurrentProcessId());
    std::wstring m_common;
};

} // namespace

// The built-in pages in list order, by page and kind: general, display, wake-up, version, photo, the news site
// list and options (one kind, told apart by their page), clock, calendar, music.
TEST_F(ConfigDialogTest, TheBuiltInPagesStandInTheListsOrder)
{
    // The dialog is not shown; its list of pages is enough here.
    TestDialog dialog;
    std::vector<std::pair<std::wstring, int>> pages;
    for (const PageEntry& entry : dialog.BuiltInPages()) {
        std::pair<std::wstring, int> page(entry.page->RuntimeClassName(), entry.page->Kind);
        // Pages come in the order they are made, and a flagged page is listed in front of the one
        // made just before it: A, B and then a flagged C give A, C, B.
        if (entry.listBeforePrevious && !pages.empty()) {
            pages.insert(pages.end() - 1, page);
        } else {
            pages.push_back(page);
        }
    }
    // Compares the first ten pages at most. The minimum keeps resize from filling up a shorter
    // list with empty pairs.
    pages.resize(std::min<size_t>(pages.size(), 10));
    EXPECT_EQ((std::vector<std::pair<std::wstring, int>>{{L"CCWGeneral", 0},
                                                         {L"CCWDisplay", 1},
                                                         {L"CCWWakeup", 2},
                                                         {L"CCWVersion", 3},
                                                         {L"CCWPhotoModule", 5},
                                                         {L"CCWRSSModule_Register", 6},
                                                         {L"CCWRSSModule_Option", 6},
                                                         {L"CCWClockModule", 4},
                                                         {L"CCWCalendarModule", 8},
                                                         {L"CCWMusicModule", 7}}),
              pages);
}

TEST_F(ConfigDialogTest, ADamagedFileWithoutAnInstalledDefaultEndsTheDialogWithMessage154AndNoWriting)
{
    ASSERT_TRUE(ts::MakeDirs(UserModules() + L"\\" + m_module));
    // The XML breaks off inside a tag, so loading must fail. SetUp has removed the common folder,
    // so there is no default to restore.
    ASSERT_TRUE(ts::WriteFileBytes(UserFile(), "<conf_data><damaged"));
    TestDialog dialog;
    dialog.makePages = VisualizerAnd<DataFilePage>();
    // Nobody pressed OK: IDOK is what DoModal returns when the start failed.
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(dialog.InitFailed());
    // A logged box starts with its type in hex; 0x10 is the error icon. Comparing the whole vector
    // also proves that there was exactly one box.
    EXPECT_EQ(std::vector<std::wstring>{L"0x10 " + fw::LoadResString(154)}, Boxes());
    EXPECT_EQ(0, dialog.PageCount());
    EXPECT_EQ(nullptr, dialog.GetSafeHwnd());
    // Nothing written: no change file, and the user's damaged file as it was.
    EXPECT_FALSE(ts::Exists(UserModules() + L"\\cmf.dat"));
    EXPECT_EQ("<conf_data><damaged", ts::ReadFileOr(UserFile()));
}

TEST_F(ConfigDialogTest, ADamagedFileIsRestoredFromTheInstalledDefaultAndTheDialogOpens)
{
    ASSERT_TRUE(ts::MakeDirs(UserModules() + L"\\" + m_module));
    ASSERT_TRUE(ts::WriteFileBytes(UserFile(), "<conf_data><damaged"));
    ASSERT_TRUE(ts::MakeDirs(m_common));
    // A different but valid document, so that the check at the end can tell the restored bytes
    // from the damaged ones.
    ASSERT_TRUE(ts::WriteFileBytes(m_common + L"\\data.xml", "<conf_data/>"));
    TestDialog dialog;
    dialog.makePages = VisualizerAnd<DataFilePage>();
    int pages = 0;
    // Counted while the dialog is open; both the visualizer and the restored page must be there.
    dialog.steps = {[&](TestDialog& d) { pages = d.PageCount(); }};
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_FALSE(dialog.InitFailed());
    EXPECT_EQ(2, pages);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ("<conf_data/>", ts::ReadFileOr(UserFile()));
    EXPECT_FALSE(ts::Exists(UserModules() + L"\\cmf.dat"));
}

TEST_F(ConfigDialogTest, TabFromThePageListAndShiftTabFromOkReachThePagesOwnControls)
{
    ASSERT_TRUE(ts::MakeDirs(m_common));
    ASSERT_TRUE(ts::WriteFileBytes(m_common + L"\\data.xml", "<conf_data/>"));
    TestDialog dialog;
    dialog.makePages = VisualizerAnd<ControlsPage>();
    // The windows are gone once DoModal returns, so the steps save the handles and the checks
    // compare them afterwards.
    HWND edit = nullptr;
    HWND button = nullptr;
    HWND afterTab = nullptr;
    HWND afterShiftTab = nullptr;
    HWND afterTabOnVisualizer = nullptr;
    HWND list = nullptr;
    HWND ok = nullptr;
    dialog.steps = {
        // The visualizer page has nothing to focus: Tab from the list goes on to OK.
        [&](TestDialog& d) {
            list = d.List()->GetSafeHwnd();
            ok = d.Ok()->GetSafeHwnd();
            ::SendMessageW(d.GetSafeHwnd(), WM_NEXTDLGCTL, WPARAM(list), TRUE);
            // The key is posted, so it is handled after this step has returned; the next step
            // reads where the focus went.
            PressTab(::GetFocus());
        },
        [&](TestDialog& d) {
            // Read before the page changes below. Setting the selection by LB_SETCURSEL sends no
            // LBN_SELCHANGE, so that notification is sent by hand after it.
            afterTabOnVisualizer = ::GetFocus();
            // The page with controls: selected as a click in the list selects it.
            ::SendMessageW(list, LB_SETCURSEL, 1, 0);
            ::SendMessageW(d.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(list), LBN_SELCHANGE), LPARAM(list));
            // The cast fits because VisualizerAnd puts the ControlsPage at index 1, the one just
            // selected.
            if (auto* page = static_cast<ControlsPage*>(d.CurrentPage())) {
                edit = page->m_edit.GetSafeHwnd();
                button = page->m_button.GetSafeHwnd();
            }
            ::SendMessageW(d.GetSafeHwnd(), WM_NEXTDLGCTL, WPARAM(list), TRUE);
            PressTab(::GetFocus());
        },
        [&](TestDialog& d) {
            afterTab = ::GetFocus();
            ::SendMessageW(d.GetSafeHwnd(), WM_NEXTDLGCTL, WPARAM(ok), TRUE);
            // Shift must be down when the posted Tab is handled, after this step, so it is
            // released only in the next one.
            SetShift(true);
            PressTab(::GetFocus());
        },
        [&](TestDialog&) {
            afterShiftTab = ::GetFocus();
            // The key state belongs to the thread and would otherwise carry over into later tests.
            SetShift(false);
        },
    };
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    // Checked first: if the page never became current, two null handles could compare equal below.
    ASSERT_NE(nullptr, edit);
    EXPECT_EQ(ok, afterTabOnVisualizer);
    EXPECT_EQ(edit, afterTab);
    EXPECT_EQ(button, afterShiftTab);
}

TEST_F(ConfigDialogTest, TheCalendarPageChangesItsTwoValuesInPlace)
{
    ASSERT_TRUE(ts::MakeDirs(UserModules() + L"\\" + m_module));
    // "Mon" is no weekday text (the comparison is exact): Sunday; "no" does not hide holidays.
    ASSERT_TRUE(ts::WriteFileBytes(UserFile(), "<conf_data><kept a=\"1\"/><setting><calendar>Mon</calendar>"
                                               "<holiday><display>no</display><source>x</source></holiday>"
                                               "</setting></conf_data>"));
    CCWCalendarModule* page = nullptr;
    TestDialog dialog;
    dialog.makePages = CalendarPage(page);
    // The starting values are all wrong answers, so the test fails if the step does not run.
    int loadedDay = -1;
    LRESULT loadedCheck = -1;
    bool modifiedAtLoad = true, modifiedAfter = false, applied = false;
    std::wstring firstDay, linkText;
    dialog.steps = {[&](TestDialog&) {
        HWND days = ::GetDlgItem(page->GetSafeHwnd(), 1018);
        loadedDay = int(::SendMessageW(days, CB_GETCURSEL, 0, 0));
        loadedCheck = ::SendMessageW(::GetDlgItem(page->GetSafeHwnd(), 1016), BM_GETCHECK, 0, 0);
        // CB_GETLBTEXT takes no buffer size, so the array has to be large enough for the longest
        // weekday name.
        wchar_t text[64] = {};
        ::SendMessageW(days, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
        firstDay = text;
        // Asked before the controls change: values that were replaced by defaults on loading, like
        // "Mon", do not count as a modification.
        modifiedAtLoad = page->IsModified();
        ::SendMessageW(days, CB_SETCURSEL, 1, 0);
        ::SendMessageW(::GetDlgItem(page->GetSafeHwnd(), 1016), BM_SETCHECK, BST_UNCHECKED, 0);
        // CB_SETCURSEL and BM_SETCHECK send no change notification, so IsModified has to find the
        // new values in the controls themselves.
        modifiedAfter = page->IsModified();
        // Called directly, because this dialog ends with Cancel.
        applied = page->Apply();
    }};
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    // "Mon" matches no weekday and falls back to index 6. "no" is not "false", so the box is
    // checked.
    EXPECT_EQ(6, loadedDay);
    EXPECT_EQ(BST_CHECKED, loadedCheck);
    EXPECT_EQ(fw::LoadResString(121), firstDay);
    EXPECT_FALSE(modifiedAtLoad);
    EXPECT_TRUE(modifiedAfter);
    EXPECT_TRUE(applied);
    // Only the two values changed; everything else of the file stays.
    CXmlDoc doc;
    // Read again from the disk, so the checks see what Apply wrote and not what the page holds in
    // memory.
    ASSERT_EQ(S_OK, doc.LoadFile(UserFile()));
    std::wstring text;
    EXPECT_TRUE(SelectXmlText(doc.Get(), L"/conf_data/setting/calendar", text));
    // Index 1 was selected, and the weekdays count from "mon" at 0.
    EXPECT_EQ(L"tue", text);
    EXPECT_TRUE(SelectXmlText(doc.Get(), L"/conf_data/setting/holiday/display", text));
    EXPECT_EQ(L"false", text);
    EXPECT_TRUE(SelectXmlText(doc.Get(), L"/conf_data/setting/holiday/source", text));
    EXPECT_EQ(L"x", text);
    fw::ComPtr<IXMLDOMNode> kept;
    EXPECT_EQ(S_OK, SelectXmlNode(doc.Get(), L"/conf_data/kept[@a='1']", kept));
    // A page without its window writes nothing over the user's values.
    std::string before, after;
    ASSERT_TRUE(ts::ReadFileBytes(UserFile(), &before));
    // It gets the same module name and so the same file, but its window is never made. Without
    // controls to read, Apply has to fail instead of writing default values.
    CCWCalendarModule windowless(nullptr, nullptr, nullptr);
    windowless.ModuleName = m_module;
    EXPECT_FALSE(windowless.Apply());
    ASSERT_TRUE(ts::ReadFileBytes(UserFile(), &after));
    EXPECT_EQ(before, after);
}

TEST_F(ConfigDialogTest, EscClosesTheDialogWhicheverCalendarControlHasTheFocus)
{
    ASSERT_TRUE(ts::MakeDirs(UserModules() + L"\\" + m_module));
    ASSERT_TRUE(ts::WriteFileBytes(UserFile(), "<conf_data><setting><calendar>mon</calendar>"
                                               "<holiday><display>true</display></holiday></setting></conf_data>"));
    // The week's first day, the holiday check box and the link.
    for (int id : {1018, 1016, 1051}) {
        // Esc ends the dialog, so each control gets a new page and dialog.
        CCWCalendarModule* page = nullptr;
        TestDialog dialog;
        dialog.makePages = CalendarPage(page);
        HWND focused = nullptr;
        bool stillOpen = false;
        dialog.steps = {[&](TestDialog& d) {
                            HWND control = ::GetDlgItem(page->GetSafeHwnd(), id);
                            ::SendMessageW(d.GetSafeHwnd(), WM_NEXTDLGCTL, WPARAM(control), TRUE);
                            // Stays null if the control refused the focus, since an Esc sent then
                            // would say nothing about that control.
                            focused = ::GetFocus() == control ? control : nullptr;
                            ::PostMessageW(control, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
                        },
                        [&](TestDialog&) { stillOpen = true; }};
        EXPECT_EQ(IDCANCEL, dialog.DoModal()) << id;
        EXPECT_NE(nullptr, focused) << id;
        // Esc and the Cancel after the last step both return IDCANCEL. What tells them apart is
        // the second step, which runs only if Esc did not close the dialog.
        EXPECT_FALSE(stillOpen) << id;
    }
}

// Carries the test's data through the LPARAM of EnumChildWindows. `area` is in client coordinates
// of `page`, and `outside` belongs to the test.
struct ChildCheck {
    HWND page;
    RECT area;
    std::vector<std::wstring>* outside;
};

// Adds a line for each visible direct child that sticks out of the page.
BOOL CALLBACK CheckChildInside(HWND child, LPARAM param)
{
    auto* check = reinterpret_cast<ChildCheck*>(param);
    // EnumChildWindows also visits children of children, such as the edit field inside a combo
    // box. Their place is up to their parent, so they are passed over like hidden controls.
    if (::GetParent(child) != check->page || !::IsWindowVisible(child)) {
        return TRUE;
    }
    // The rectangle comes in screen coordinates. MapWindowPoints converts it as two points, hence
    // the count of 2.
    RECT r = {};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, check->page, reinterpret_cast<POINT*>(&r), 2);
    // Touching the edge is allowed: in an area 300 wide, a right edge of 300 passes and 301 is
    // reported.
    if (r.left < check->area.left || r.top < check->area.top || r.right > check->area.right ||
        r.bottom > check->area.bottom) {
        check->outside->push_back(std::to_wstring(::GetDlgCtrlID(child)) + L" reaches (" + std::to_wstring(r.right) +
                                  L", " + std::to_wstring(r.bottom) + L") in (" + std::to_wstring(check->area.right) +
                                  L", " + std::to_wstring(check->area.bottom) + L")");
    }
    // TRUE keeps the enumeration going, so one run reports all offenders of a page.
    return TRUE;
}

TEST_F(ConfigDialogTest, EveryPageKeepsItsControlsInsideThePageArea)
{
    using Make = std::function<std::unique_ptr<CConfWindowInf>(TestDialog&)>;
    // Holds functions instead of pages, because the dialog takes ownership of the page it is given
    // and needs one built with its own controls.
    const struct {
        const wchar_t* module;
        Make make;
    } pages[] = {
        {L".", [](TestDialog& d) { return std::make_unique<CCWGeneral>(d.List(), d.Ok(), d.Font()); }},
        {L".", [](TestDialog& d) { return std::make_unique<CCWWakeup>(d.List(), d.Ok(), d.Font()); }},
        {L".", [](TestDialog& d) { return std::make_unique<CCWVersion>(d.List(), d.Ok(), d.Font()); }},
        {L"RSS", [](TestDialog& d) { return std::make_unique<CCWRSSModule_Option>(d.List(), d.Ok(), d.Font()); }},
        {L"Photo", [](TestDialog& d) { return std::make_unique<CCWPhotoModule>(d.List(), d.Ok(), d.Font()); }},
        {L"Clock", [](TestDialog& d) { return std::make_unique<CCWClockModule>(d.List(), d.Ok(), d.Font()); }},
        {L"Calendar", [](TestDialog& d) { return std::make_unique<CCWCalendarModule>(d.List(), d.Ok(), d.Font()); }},
        {L"Music", [](TestDialog& d) { return std::make_unique<CCWMusicModule>(d.List(), d.Ok(), d.Font()); }},
        {L"Visualizer", [](TestDialog& d) { return std::make_unique<CCWVisualizer>(d.List(), d.Ok(), d.Font()); }},
    };
    // The display page's Flash preview is not registered here: the screenshot of tools/screenshot-settings.sh
    // shows that page.
    for (const auto& entry : pages) {
        // The page made from its template, without its data.
        TestDialog dialog;
        // Captures `entry` by reference, which holds because DoModal runs within the same pass of
        // the loop.
        dialog.makePages = [&](TestDialog& d) {
            std::vector<PageEntry> made;
            made.push_back({entry.make(d), entry.module, PageLoad::kNone});
            return made;
        };
        std::vector<std::wstring> outside;
        std::wstring name;
        dialog.steps = {[&](TestDialog& d) {
            CConfWindowInf* page = d.CurrentPage();
            // Leaves `name` empty, which the check after DoModal reports; otherwise a page that
            // never came up would pass with nothing examined.
            if (!page) {
                return;
            }
            name = page->Name;
            ChildCheck check = {page->GetSafeHwnd(), {}, &outside};
            ::GetClientRect(check.page, &check.area);
            ::EnumChildWindows(check.page, CheckChildInside, reinterpret_cast<LPARAM>(&check));
        }};
        EXPECT_EQ(IDCANCEL, dialog.DoModal()) << ts::Utf8(entry.module);
        EXPECT_FALSE(name.empty()) << ts::Utf8(entry.module);
        // ADD_FAILURE does not stop the test, so the remaining controls and pages are still
        // checked.
        for (const auto& line : outside) {
            ADD_FAILURE() << ts::Utf8(name) << ": " << ts::Utf8(line);
        }
    }
}

TEST_F(ConfigDialogTest, HelpWithoutAHelpFileSaysSoInTheTrace)
{
    const std::wstring trace = m_dir / L"trace.log";
    // Held in an optional so that tracing can be ended in the middle of the test, before the file
    // is read.
    std::optional<ts::TraceToFile> tracing(std::in_place, trace);
    TestDialog dialog;
    dialog.makePages = [](TestDialog& d) {
        std::vector<PageEntry> pages;
        pages.push_back({std::make_unique<CCWVisualizer>(d.List(), d.Ok(), d.Font()), L"Visualizer", PageLoad::kNone});
        return pages;
    };
    // The Help button, F1 with the focus on OK (outside the page), and the application's help command.
    dialog.steps = {[](TestDialog& d) {
                        // Sends the WM_COMMAND that a click on the button would produce.
                        HWND help = ::GetDlgItem(d.GetSafeHwnd(), 1000);
                        ::SendMessageW(d.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), LPARAM(help));
                    },
                    [](TestDialog& d) {
                        // A disabled window cannot take the focus, so OK is enabled first. F1 is
                        // posted to go through the modal loop like a real key press.
                        HWND ok = ::GetDlgItem(d.GetSafeHwnd(), IDOK);
                        ::EnableWindow(ok, TRUE);
                        ::SetFocus(ok);
                        ::PostMessageW(ok, WM_KEYDOWN, VK_F1, 0);
                    },
                    [](TestDialog& d) { ::SendMessageW(d.GetSafeHwnd(), WM_COMMAND, 57670, 0); }};
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    tracing.reset();
    const auto lines = ts::TraceTexts(trace, L"settings help");
    // One line for each of the three ways to ask for help; a way that does nothing shows up as a
    // missing line.
    ASSERT_EQ(3u, lines.size());
    for (const auto& line : lines) {
        // The visualizer's topic; no help file is installed beside the test.
        EXPECT_NE(std::wstring::npos, line.find(L"/html/T001WHAT.htm")) << ts::Utf8(line);
        EXPECT_NE(std::wstring::npos, line.find(L"the help file")) << ts::Utf8(line);
    }
}

TEST_F(ConfigDialogTest, ACalendarFileWithoutTheHolidayValueDoesNotLoadAndIsNotWritten)
{
    ASSERT_TRUE(ts::MakeDirs(UserModules() + L"\\" + m_module));
    // Well-formed XML this time: loading fails because the holiday value is missing, not because
    // of the parser.
    const std::string file = "<conf_data><setting><calendar>mon</calendar></setting></conf_data>";
    ASSERT_TRUE(ts::WriteFileBytes(UserFile(), file));
    CCWCalendarModule* page = nullptr;
    TestDialog dialog;
    dialog.makePages = CalendarPage(page);
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(dialog.InitFailed()); // no installed default either: message 154
    // The file must stay byte for byte, without the missing value being filled in.
    EXPECT_EQ(file, ts::ReadFileOr(UserFile()));
}

TEST(CalendarPage, WeekdaysAndTheServicePage)
{
    // The last three texts differ from a weekday by case, by being empty or by being longer than
    // the short form; they all give 6, the index of "sun".
    struct Case {
        const wchar_t* text;
        int index;
    } cases[] = {{L"mon", 0}, {L"tue", 1}, {L"wed", 2}, {L"thu", 3}, {L"fri", 4},
                 {L"sat", 5}, {L"sun", 6}, {L"Mon", 6}, {L"", 6},    {L"monday", 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(CCWCalendarModule::WeekdayIndex(c.text), c.index) << c.text;
    }
    EXPECT_STREQ(CCWCalendarModule::WeekdayText(5), L"sat");
    // Indexes outside 0 to 6 give "sun" at both ends, the same fallback as for unknown texts.
    EXPECT_STREQ(CCWCalendarModule::WeekdayText(-1), L"sun");
    EXPECT_STREQ(CCWCalendarModule::WeekdayText(9), L"sun");

    const wchar_t key[] = L"SOFTWARE\\Norvane Corporation\\Orvel\\Holiday";
    struct Page {
        const wchar_t* value;
        const wchar_t* opened;
    } pages[] = {{L"https://calendar.example/holidays", L"https://calendar.example/holidays"},
                 {L"http://calendar.example/", L"http://calendar.example/"},
                 {L"C:\\windows\\system32\\calc.exe", L""},
                 {L"file:///C:/x.html", L""}};
    for (const auto& p : pages) {
        ::SHSetValueW(HKEY_LOCAL_MACHINE, key, L"WebPage", REG_SZ, p.value,
                      DWORD((wcslen(p.value) + 1) * sizeof(wchar_t)));
        // A web address with http or https is handed back unchanged. A program path or a file
        // address gives an empty string, so a registry value cannot make the link start a local
        // program.
        EXPECT_EQ(HolidayServicePage(), p.opened) << p.value;
    }
    ::SHDeleteValueW(HKEY_LOCAL_MACHINE, key, L"WebPage");
    // With the value deleted the answer is empty as well.
    EXPECT_EQ(HolidayServicePage(), L"");
}

namespace {

// The page's list as the add-site dialog sees it.
class SiteList : public ISiteList {
public:
    // Denies having any feed, so the dialog does not stop at a duplicate.
    bool HasFeed(const std::wstring&) const override { return false; }
    // Takes ownership and accepts any site; the tests then look at what arrived in `sites`.
    bool InsertSite(std::unique_ptr<CRSSChannelInfo> site) override
    {
        sites.push_back(std::move(site));
        return true;
    }
    ChannelRecords sites;
};

// Runs the dialog modally and works through the steps meanwhile. A step that returns false is
// called again later, and one that returns true hands over to the next, so a step can wait for a
// condition.
INT_PTR RunAddDialog(CRSSAddDialog& dialog, std::vector<std::function<bool()>> steps)
{
    return ModalSteps::Run([&dialog] { return dialog.DoModal(); }, std::move(steps));
}

} // namespace

// A check that throws leaves the dialog with the failure's message and OK on again, never stuck checking.
TEST_F(ConfigDialogTest, TheAddSiteDialogIsNeverLeftCheckingByAnException)
{
    std::wstring url = L"http://127.0.0.1:9/feed.xml", title;
    SiteList list;
    CRSSAddDialog dialog(url, title, list, nullptr);
    // Replaces the real check, so nothing is fetched, and throws where a result code is expected.
    dialog.check = [](const StopFlag*, const std::wstring&, std::wstring&) -> int { throw std::runtime_error("x"); };
    bool okAgain = false;
    const INT_PTR result =
        RunAddDialog(dialog, {[&] {
                                  ::PostMessageW(dialog.GetSafeHwnd(), WM_COMMAND, IDOK, 0);
                                  return true;
                              },
                              [&] { return !dialog.Checking() && !Boxes().empty(); },
                              [&] {
                                  // Read before Cancel is posted, while the button still exists.
                                  okAgain = ::IsWindowEnabled(::GetDlgItem(dialog.GetSafeHwnd(), IDOK)) != FALSE;
                                  ::PostMessageW(dialog.GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
                                  return true;
                              }});
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_TRUE(okAgain);
    ASSERT_EQ(1u, Boxes().size());
    // Comparing the first ten characters is enough to recognize the message and leaves the rest of
    // its text open.
    EXPECT_NE(std::wstring::npos, Boxes()[0].find(fw::LoadResString(kRegistrationFailedString).substr(0, 10)));
    EXPECT_TRUE(list.sites.empty());
}

// OK while a browser registration checks: the dialog keeps answering while it waits its turn and says that it
// waits, then checks (its instruction back) and adds the site; no "registration failed" on the way.
TEST_F(ConfigDialogTest, TheAddSiteDialogWaitsForARegistrationWithoutFreezing)
{
    std::wstring url = L"http://127.0.0.1:9/feed.xml", title;
    SiteList list;
    CRSSAddDialog dialog(url, title, list, nullptr);
    // Atomic because the check runs on another thread: it loops on checkMayEnd while the dialog's
    // thread runs the step that sets it.
    std::atomic<bool> checkRuns{false}, checkMayEnd{false};
    // Stays in the check until the test lets it end, so the text shown meanwhile can be read. The
    // stop flag ends the loop too, so closing the dialog early does not leave the check running.
    dialog.check = [&](const StopFlag* stop, const std::wstring&, std::wstring& got) {
        checkRuns = true;
        while (!checkMayEnd && !StopRaised(stop)) {
            ::Sleep(10);
        }
        // The text returned here becomes the title of the added site.
        got = L"Fine feed";
        return int(kFeedCheckOk);
    };
    // Plays the browser's registration by holding the mutex that the dialog has to wait for.
    auto registration = std::make_unique<ts::MutexHolder>(kAddFeedMutexName);
    ASSERT_TRUE(registration->Held());
    // Reads the dialog's text line, which shows the instruction or the waiting message.
    auto line = [&] {
        wchar_t text[256] = {};
        ::GetDlgItemTextW(dialog.GetSafeHwnd(), 1008, text, 256);
        return std::wstring(text);
    };
    std::wstring instruction, whileWaiting, whileChecking;
    int waitingSteps = 0, checkingSteps = 0;
    const INT_PTR result =
        RunAddDialog(dialog, {[&] {
                                  instruction = line();
                                  ::PostMessageW(dialog.GetSafeHwnd(), WM_COMMAND, IDOK, 0);
                                  return true;
                              },
                              // The modal loop runs these steps while the registration holds its lock.
                              [&] {
                                  // Calls before the check has started are not counted, because ||
                                  // stops at its first true operand. From then on nine calls
                                  // return false and the tenth goes on, hence exactly 10 at the
                                  // end.
                                  if (!dialog.Checking() || ++waitingSteps < 10) {
                                      return false;
                                  }
                                  whileWaiting = line();
                                  return true;
                              },
                              [&] {
                                  // Asked before the lock is released: waiting alone must not
                                  // bring up a message box.
                                  EXPECT_TRUE(Boxes().empty());
                                  registration->Release();
                                  return true;
                              },
                              [&] {
                                  // checkRuns is set on the other thread, so the text line may
                                  // change back a little later. The step allows 100 looks at it;
                                  // after that the comparison at the end fails instead of the test
                                  // hanging.
                                  if (!checkRuns || (line() != instruction && ++checkingSteps < 100)) {
                                      return false;
                                  }
                                  whileChecking = line();
                                  // Set after the line is read, because the dialog closes once the
                                  // check has succeeded.
                                  checkMayEnd = true;
                                  return true;
                              }});
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(10, waitingSteps);
    // If the string were missing, the next comparison could pass with two empty texts.
    ASSERT_FALSE(fw::LoadResString(kWaitingForRegistrationString).empty());
    EXPECT_EQ(fw::LoadResString(kWaitingForRegistrationString), whileWaiting);
    EXPECT_FALSE(instruction.empty());
    EXPECT_EQ(instruction, whileChecking);
    ASSERT_EQ(1u, list.sites.size());
    EXPECT_EQ(L"Fine feed", list.sites[0]->title);
    ASSERT_EQ(1u, Boxes().size());
    // 0x40 is the information icon, so the single box reports success and not an error.
    EXPECT_NE(std::wstring::npos, Boxes()[0].find(L"0x40"));
}
