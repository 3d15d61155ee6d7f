// The photo page's road on an X display (its own prefix with Wine's X11 driver, set up by
// SettingProgramTest.sh): beside the running board the user opens the settings program's photo page, adds a
// folder of pictures through the page's folder browser and presses OK; the board's next slideshow preparation
// lists every picture of that folder in the photo settings document. The folder browser is driven with its
// own selection message, as nothing can type into its tree from outside.
#include "SettingDialogDriver.h"
#include "TestPictures.h"

#include <commctrl.h>
#include <shlobj.h>

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <cwctype>

namespace {

constexpr DWORD kBoundMs = 120000;
const int kPhotoList = 1001;
const int kAddFolder = 1000;
const int kDetails = 1004;
const int kPreview = 1052;

std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return wchar_t(std::towlower(c)); });
    return text;
}

int LineCount(HWND page)
{
    return int(::SendMessageW(::GetDlgItem(page, kPhotoList), LB_GETCOUNT, 0, 0));
}

class PhotoRoadTest : public SettingRoadTest {
protected:
    void SetUp() override
    {
        SettingRoadTest::SetUp();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&m_gdiplus, &input, nullptr));
    }
    void TearDown() override
    {
        SettingRoadTest::TearDown();
        if (m_gdiplus) {
            Gdiplus::GdiplusShutdown(m_gdiplus);
        }
    }
    static std::wstring Document() { return ts::UserModulesDir() + L"\\Photo\\data.xml"; }
    // The board, its movie asking for the slideshow's pictures every three seconds.
    void StartBoard()
    {
        std::wstring script = L"wait 200\n";
        for (int i = 0; i < 60; ++i) {
            script += L"wait 3000\nfscommand\t_root.photo\t<arg><msg>resizePictureFiles</msg></arg>\n";
        }
        ASSERT_TRUE(ts::MakeDirs(ts::UserModulesDir()));
        ASSERT_TRUE(ts::WriteFileBytes(ts::UserModulesDir() + L"\\main.swf", ts::Utf8(script)));
        ASSERT_NE(nullptr, Start());
        ASSERT_TRUE(WaitForMovie(kStartBoundMs));
    }

    ULONG_PTR m_gdiplus = 0;
};

} // namespace

TEST_F(PhotoRoadTest, AFolderChosenOnThePhotoPageReachesTheBoardsSlideshow)
{
    const std::wstring empty = m_dir / L"No pictures";
    const std::wstring folder = m_dir / L"Holiday pictures";
    ASSERT_TRUE(ts::MakeDirs(empty));
    ASSERT_TRUE(ts::MakeDirs(folder));
    ASSERT_TRUE(ts::WriteFileBytes(empty + L"\\notes.txt", "no picture here"));
    // Two pictures larger than the screen (the board makes copies of them) and one that it shows as it is.
    const std::vector<std::wstring> pictures = {folder + L"\\beach.jpg", folder + L"\\harbour.jpg",
                                                folder + L"\\small.jpeg"};
    ASSERT_TRUE(WriteTestPicture(pictures[0], 2400, 1800, L"image/jpeg"));
    ASSERT_TRUE(WriteTestPicture(pictures[1], 2400, 1800, L"image/jpeg"));
    ASSERT_TRUE(WriteTestPicture(pictures[2], 320, 240, L"image/jpeg"));
    ASSERT_NO_FATAL_FAILURE(StartBoard());

    HWND dialog = OpenSettingsDialog();
    ASSERT_NE(nullptr, dialog);
    HWND page = ShowSettingsPage(dialog, {kPreview, kAddFolder, kDetails});
    ASSERT_NE(nullptr, page);
    DWORD process = 0;
    ::GetWindowThreadProcessId(dialog, &process);
    // Chooses a folder in the page's folder browser and presses its OK.
    const auto choose = [&](const std::wstring& chosen) {
        ::PostMessageW(page, WM_COMMAND, MAKEWPARAM(kAddFolder, BN_CLICKED), LPARAM(::GetDlgItem(page, kAddFolder)));
        HWND browser = nullptr;
        ASSERT_TRUE(ts::WaitUntil(
            [&] { return (browser = FindWindowOfProcessWith(process, L"#32770", L"SysTreeView32")) != nullptr; },
            kStartBoundMs));
        HWND tree = FindDescendantOfClass(browser, L"SysTreeView32");
        const LRESULT first = ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
        // The browser takes a selection once its tree is filled: it is repeated until the tree's caret moves.
        ASSERT_TRUE(ts::WaitUntil(
            [&] {
                return SelectFolderInBrowser(browser, chosen) &&
                       ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0) != first;
            },
            10000, 200));
        HWND ok = ::GetDlgItem(browser, IDOK);
        ASSERT_TRUE(ts::WaitUntil([&] { return ::IsWindowEnabled(ok) != FALSE; }, 5000));
        ::PostMessageW(browser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(ok));
        ASSERT_TRUE(ts::WaitUntil([&] { return !::IsWindow(browser); }, 10000));
    };
    // A folder without pictures is not taken; the picture folder is.
    const int before = LineCount(page);
    choose(empty);
    ::Sleep(500); // the time that adding a line would take
    EXPECT_EQ(before, LineCount(page));
    choose(folder);
    EXPECT_TRUE(ts::WaitUntil([&] { return LineCount(page) == before + 1; }, 5000));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(ts::WaitUntil([] { return !ts::FindSettingsDialog(); }, 20000));
    EXPECT_NE(std::wstring::npos, Lower(ts::Wide(ts::ReadFileOr(Document()))).find(Lower(folder)))
        << ts::ReadFileOr(Document());

    // The board's preparation lists every picture of the folder in the document, by its own path (the small
    // one) or as the source of its screen-sized copy.
    const auto listed = [&] {
        const std::wstring document = Lower(ts::Wide(ts::ReadFileOr(Document())));
        return std::all_of(pictures.begin(), pictures.end(),
                           [&](const std::wstring& p) { return document.find(Lower(p)) != std::wstring::npos; });
    };
    EXPECT_TRUE(ts::WaitUntil(listed, kBoundMs, 500)) << ts::ReadFileOr(Document());
    const auto replies = MovieReplies();
    EXPECT_TRUE(std::any_of(replies.begin(), replies.end(),
                            [](const MovieReply& r) { return r.label == L"pictureFilesResized"; }));
}
