// The page base's data file rule: a file that does not load is replaced by the installed default and loaded
// again; without a default the page fails to load (the dialog then gives up without writing).
#include "settings/ConfWindowInf.h"
#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "framework/Controls.h"

#include <gtest/gtest.h>

namespace {

// Loads when its data file holds "good".
class FilePage : public CConfWindowInf {
public:
    FilePage() : CConfWindowInf(0, nullptr, nullptr, nullptr) {}
    int CreatePage(const std::wstring&, const RECT&, fw::CWnd*) override { return 0; }
    bool Apply() override { return true; }
    bool IsModified() override { return false; }
    bool LoadSettings() override
    {
        // Counts attempts, so a test can tell one load from a load that was repeated after the
        // first one failed.
        ++loads;
        std::wstring path;
        GetDataFilePath(path);
        return ts::ReadFileOr(path) == "good";
    }
    int loads = 0;
};

// Runs LoadPage on a FilePage whose user file lies in a temporary folder, while the installed
// default lies under the common modules folder in a subfolder made for the test.
class PageBaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        testhooks::SetAppDataFolder(m_dir.Path());
        m_page.ModuleName = m_module;
        std::wstring common;
        GetCommonModulesFolder(common);
        m_common = common + L"\\" + m_module;
        // Removed before the test as well as after it: a default left by an aborted run would let
        // the case without a default load.
        ts::RemoveTree(m_common);
    }
    void TearDown() override
    {
        ts::RemoveTree(m_common);
        testhooks::SetAppDataFolder(L"");
    }
    std::wstring UserFile() const
    {
        return m_dir / (L"Norvane Corporation\\Pellux Daytide\\Modules\\" + m_module + L"\\data.xml");
    }

    ts::TempDir m_dir;
    // The process id keeps test processes running at the same time out of each other's common
    // folder.
    const std::wstring m_module = L"PageBaseTestModule" + std::to_wstring(::GetCurrentProcessId());
    std::wstring m_common;
    FilePage m_page;
};

} // namespace

TEST_F(PageBaseTest, ADamagedFileIsReplacedByTheInstalledDefault)
{
    ASSERT_TRUE(ts::MakeDirs(m_common));
    ASSERT_TRUE(ts::WriteFileBytes(m_common + L"\\data.xml", "good"));
    std::wstring folder;
    // The returned name is not used. The call precedes the write because nothing else in the test
    // makes the user's module folder.
    m_page.GetModuleFolder(folder);
    ASSERT_TRUE(ts::WriteFileBytes(UserFile(), "<conf_data"));
    EXPECT_TRUE(m_page.LoadPage());
    // The first load reads "<conf_data" and fails, the default is put in its place, and the second
    // load reads "good".
    EXPECT_EQ(2, m_page.loads);
    EXPECT_EQ("good", ts::ReadFileOr(UserFile()));
}

TEST_F(PageBaseTest, AGoodFileIsLoadedOnceAndKept)
{
    std::wstring folder;
    m_page.GetModuleFolder(folder);
    ASSERT_TRUE(ts::WriteFileBytes(UserFile(), "good"));
    EXPECT_TRUE(m_page.LoadPage());
    EXPECT_EQ(1, m_page.loads);
}

TEST_F(PageBaseTest, WithoutADefaultThePageDoesNotLoadAndTheUsersFileStays)
{
    std::wstring folder;
    m_page.GetModuleFolder(folder);
    ASSERT_TRUE(ts::WriteFileBytes(UserFile(), "damaged"));
    EXPECT_FALSE(m_page.LoadPage());
    // The load is tried twice even with no default to copy, and both attempts read "damaged".
    EXPECT_EQ(2, m_page.loads);
    EXPECT_EQ("damaged", ts::ReadFileOr(UserFile()));
}

TEST(PageBase, HelpTopicsFollowThePageKind)
{
    EXPECT_STREQ(L"/html/T100SET_GENE.htm", HelpTopicForKind(3));
    EXPECT_STREQ(L"/html/T140SET_NEWS.htm", HelpTopicForKind(6));
    EXPECT_STREQ(L"/html/T001WHAT.htm", HelpTopicForKind(9));
    EXPECT_STREQ(L"/html/T001WHAT.htm", HelpTopicForKind(10));
}

TEST(FocusChain, SkipsWhatCannotTakeTheFocusAndReachesTheCheckedRadioButton)
{
    // The parent must be visible, since a child of a hidden window does not count as visible even
    // with WS_VISIBLE.
    HWND parent =
        ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, parent);
    auto make = [&](DWORD style, const wchar_t* text) {
        return ::CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | style, 0, 0, 50, 20, parent, nullptr,
                                 nullptr, nullptr);
    };
    // The wrappers outlive the windows they subclass, which go with the parent at the end of the
    // test.
    fw::CButton push, disabled, hidden, unchecked, checked, last;
    push.SubclassWindow(make(BS_PUSHBUTTON, L"push"));
    disabled.SubclassWindow(make(BS_PUSHBUTTON | WS_DISABLED, L"disabled"));
    hidden.SubclassWindow(make(BS_PUSHBUTTON, L"hidden"));
    ::ShowWindow(hidden.GetSafeHwnd(), SW_HIDE);
    unchecked.SubclassWindow(make(BS_AUTORADIOBUTTON, L"off"));
    checked.SubclassWindow(make(BS_AUTORADIOBUTTON, L"on"));
    checked.SetCheck(BST_CHECKED);
    last.SubclassWindow(make(BS_AUTOCHECKBOX, L"box"));
    CFocusChain chain;
    for (fw::CWnd* w :
         {static_cast<fw::CWnd*>(&push), static_cast<fw::CWnd*>(&disabled), static_cast<fw::CWnd*>(&hidden),
          static_cast<fw::CWnd*>(&unchecked), static_cast<fw::CWnd*>(&checked), static_cast<fw::CWnd*>(&last)}) {
        // The order of adding is the order of the chain; the disabled, hidden and unchecked
        // buttons go in too, so that there is something to skip.
        chain.Add(w);
    }
    EXPECT_EQ(&push, chain.First());
    EXPECT_EQ(&last, chain.Last());
    ::SetForegroundWindow(parent);
    ::SetFocus(push.GetSafeHwnd());
    // Next and Previous start from the window that has the focus, so the checks below mean nothing
    // unless push really got it.
    ASSERT_EQ(push.GetSafeHwnd(), ::GetFocus());
    // From push the search passes disabled, hidden and unchecked before it stops at checked.
    EXPECT_EQ(&checked, chain.Next());
    // This also shows that Next left the focus on push: from checked, Previous would have found
    // push.
    EXPECT_EQ(nullptr, chain.Previous()) << "nothing before the first: the dialog's list takes the focus";
    ::SetFocus(last.GetSafeHwnd());
    EXPECT_EQ(nullptr, chain.Next()) << "nothing after the last: OK takes the focus";
    EXPECT_EQ(&checked, chain.Previous());
    ::SetFocus(parent);
    EXPECT_EQ(nullptr, chain.Next()) << "a focus outside the chain";
    ::DestroyWindow(parent);
}
