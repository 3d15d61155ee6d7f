// The settings pages' own controls as a user sees them: the owner-drawn lists (rows, stripes below the last
// line, the disabled fill, check marks toggled by clicks and Space, the path names), the image preview's fit,
// the link control's parts and clicks, the group title's height, and the multi-select open dialog's names.
#include "settings/ConfCheckListBox.h"
#include "settings/ConfItemListBox.h"
#include "settings/ConfPathListBox.h"
#include "settings/FECFileDialog.h"
#include "settings/GroupTitleWindow.h"
#include "settings/ImageControl.h"
#include "settings/LinkControl.h"
#include "settings/SettingDialogBase.h"
#include "SettingTestSupport.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TestSupport.h"

#include <objidl.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <commctrl.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

// What the window shows now, read back from its device context.
class Shot {
public:
    // Forces a full erase and repaint before the capture returns, so that the pixels show the
    // control's present state and not a paint that is still pending. Take a new Shot after each
    // change; an old one keeps the earlier picture.
    explicit Shot(HWND window)
    {
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        ts::ClientPixels shot = ts::CaptureClient(window);
        m_width = shot.width;
        m_height = shot.height;
        m_pixels = std::move(shot.pixels);
    }
    COLORREF At(int x, int y) const
    {
        // The pixels lie row after row as 0xRRGGBB, while a COLORREF holds red in its low byte, so
        // the parts are taken out and put together again: 0xEEEFF1 becomes RGB(238, 239, 241).
        // Nothing checks the range, so x and y must lie inside the client area.
        const DWORD p = m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<DWORD> m_pixels;
};

// Writes red, green, blue in that order, so that a failed comparison reads as a usual colour code:
// RGB(142, 223, 255) gives 8EDFFF.
std::string Hex(COLORREF c)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// Makes the plain list box that a list class then attaches to by its id, 1001.
// LBS_NOINTEGRALHEIGHT keeps the height at 120 instead of cutting it to whole lines; the frame's
// expected position and the rows sampled below the lines rest on that.
HWND MakeList(TestHost& host, DWORD extraStyle = 0)
{
    return ::CreateWindowExW(0, L"LISTBOX", L"",
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_NOTIFY |
                                 LBS_NOINTEGRALHEIGHT | extraStyle,
                             20, 20, 200, 120, host.GetSafeHwnd(), HMENU(1001), nullptr, nullptr);
}

LPARAM Point(int x, int y)
{
    return MAKELPARAM(x, y);
}

} // namespace

TEST(ConfListBoxTest, LinesAreStripedAndTheAreaBelowGoesOnWithTheRowColours)
{
    TestHost host;
    MakeList(host);
    CConfCheckListBox list;
    ASSERT_TRUE(list.Attach(1001, &host));
    for (const wchar_t* name : {L"Photo", L"News", L"Clock"}) {
        ASSERT_GE(list.Add(new CConfCheckListItem(name, 0)), 0);
    }
    EXPECT_EQ(CConfListBox::kItemHeight, int(::SendMessageW(list.GetSafeHwnd(), LB_GETITEMHEIGHT, 0, 0)));
    // The frame: four one-pixel edges just outside the list.
    HWND left = ::GetDlgItem(host.GetSafeHwnd(), 100);
    HWND bottom = ::GetDlgItem(host.GetSafeHwnd(), 103);
    ASSERT_TRUE(left && bottom);
    RECT r = {};
    ::GetWindowRect(left, &r);
    ::MapWindowPoints(nullptr, host.GetSafeHwnd(), reinterpret_cast<POINT*>(&r), 2);
    // The list starts at x 20 in the host, so its left edge piece is the single column 19.
    EXPECT_EQ(19, r.left);
    EXPECT_EQ(1, r.right - r.left);
    ::GetWindowRect(bottom, &r);
    ::MapWindowPoints(nullptr, host.GetSafeHwnd(), reinterpret_cast<POINT*>(&r), 2);
    // The bottom edge lies at 20 + 120 = 140 and runs from 19 up to 221, the list's 200 pixels and
    // one more at each side.
    EXPECT_EQ(140, r.top);
    EXPECT_EQ(221 - 19, r.right - r.left);

    Shot shot(list.GetSafeHwnd());
    // Rows 0 to 2 are the three lines, rows 3 to 5 the empty area. The stripes start again below
    // the last line, so row 3 has the same colour as row 2 instead of alternating with it. Row 5
    // is sampled at 5 * 18 + 9 = 99, still inside the height of 120.
    const struct {
        int row;
        COLORREF colour;
    } rows[] = {{0, RGB(238, 239, 241)}, {1, RGB(255, 255, 255)}, {2, RGB(238, 239, 241)},
                {3, RGB(238, 239, 241)}, {4, RGB(255, 255, 255)}, {5, RGB(238, 239, 241)}};
    for (const auto& row : rows) {
        // Right of the text, away from the focus rectangle.
        EXPECT_EQ(Hex(row.colour), Hex(shot.At(shot.Width() - 10, row.row * 18 + 9))) << "row " << row.row;
    }
    // The selection is light blue.
    list.SetCurSel(1);
    Shot selected(list.GetSafeHwnd());
    EXPECT_EQ(Hex(RGB(142, 223, 255)), Hex(selected.At(selected.Width() - 10, 18 + 9)));
}

TEST(ConfListBoxTest, ADisabledListIsFilledNotStriped)
{
    TestHost host;
    MakeList(host);
    CConfPathListBox list;
    ASSERT_TRUE(list.Attach(1001, &host));
    list.AddPath(L"C:\\pictures\\sea.jpg");
    ::EnableWindow(list.GetSafeHwnd(), FALSE);
    Shot shot(list.GetSafeHwnd());
    // Rows 1, 2 and 5 lie below the only line; in an enabled list they would not all have one
    // colour.
    for (int y : {18 + 9, 2 * 18 + 9, 5 * 18 + 9}) {
        EXPECT_EQ(Hex(RGB(184, 198, 204)), Hex(shot.At(shot.Width() - 10, y))) << y;
    }
}

TEST(ConfCheckListBoxTest, ClicksOnALineToggleItAndClicksBelowTheLinesDoNot)
{
    TestHost host;
    MakeList(host);
    CConfCheckListBox list;
    ASSERT_TRUE(list.Attach(1001, &host));
    // Without lines a click changes nothing (and does not fail).
    ::SendMessageW(list.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, Point(30, 5));
    list.Add(new CConfCheckListItem(L"Photo", 11));
    list.Add(new CConfCheckListItem(L"Clock", 12));
    HWND hwnd = list.GetSafeHwnd();
    // Reads the state from the items themselves, so the toggling is tested apart from the drawing.
    auto checked = [&] { return std::vector<int>{list.ItemAt(0)->Checked, list.ItemAt(1)->Checked}; };

    // The first message is a parameter because Windows sends WM_LBUTTONDBLCLK in place of the
    // second WM_LBUTTONDOWN of a double click.
    auto click = [&](UINT down, int y) {
        ::SendMessageW(hwnd, down, MK_LBUTTON, Point(30, y));
        ::SendMessageW(hwnd, WM_LBUTTONUP, 0, Point(30, y));
    };
    // A click on line 1 selects it and toggles it; a click below the last line does neither.
    click(WM_LBUTTONDOWN, 18 + 5);
    EXPECT_EQ((std::vector<int>{0, 1}), checked());
    EXPECT_EQ(1, list.GetCurSel());
    // y = 59 would be row 3, and the list has only rows 0 and 1. A list box may report the nearest
    // item for such a point, so the control has to check that the click really hit a line.
    click(WM_LBUTTONDOWN, 3 * 18 + 5);
    EXPECT_EQ((std::vector<int>{0, 1}), checked());
    EXPECT_EQ(1, list.GetCurSel());
    // A double click toggles at both presses; Space toggles the selected line.
    click(WM_LBUTTONDOWN, 5);
    EXPECT_EQ((std::vector<int>{1, 1}), checked());
    EXPECT_EQ(0, list.GetCurSel());
    click(WM_LBUTTONDBLCLK, 5);
    EXPECT_EQ((std::vector<int>{0, 1}), checked());
    ::SendMessageW(hwnd, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ((std::vector<int>{1, 1}), checked());
    click(WM_LBUTTONDOWN, 18 + 5);
    EXPECT_EQ((std::vector<int>{1, 0}), checked());
    EXPECT_EQ(11, list.ItemAt(0)->Value);

    // The mark shows: the checked line's box has the tick's blue inside, the unchecked one's is white.
    Shot shot(hwnd);
    auto tickPixels = [&](int row) {
        int blue = 0;
        for (int y = row * 18; y < row * 18 + 18; ++y) {
            for (int x = 5; x < 25; ++x) {
                blue += shot.At(x, y) == RGB(30, 110, 200) ? 1 : 0;
            }
        }
        return blue;
    };
    EXPECT_GT(tickPixels(0), 5);
    EXPECT_EQ(0, tickPixels(1));
}

TEST(ConfPathListBoxTest, ALineShowsTheFileNameWithoutFolderAndExtension)
{
    const struct {
        const wchar_t* path;
        const wchar_t* shown;
    } cases[] = {
        {L"C:\\pictures\\sea.jpg", L"sea"},
        {L"C:\\pictures\\sea.side.jpg", L"sea.side"},
        {L"C:\\pictures\\readme", L"readme"},
        {L"C:\\my.pictures\\readme", L"readme"},
        {L"sea.png", L"sea"},
        {L"C:\\pictures\\.hidden", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::wstring(c.shown), CConfPathListBox::DisplayName(c.path)) << ts::Utf8(c.path);
    }
    TestHost host;
    MakeList(host);
    CConfPathListBox list;
    ASSERT_TRUE(list.Attach(1001, &host));
    list.AddPath(L"C:\\pictures\\sea.jpg");
    EXPECT_EQ(L"C:\\pictures\\sea.jpg", list.PathAt(0));
    // An index past the last line gives an empty path instead of failing.
    EXPECT_EQ(L"", list.PathAt(3));
}

namespace {

// An item of a page: counts its deletions, so that the test sees who deletes it.
class CountedItem : public PalvoListBoxEx::PalvoListBoxExItem {
public:
    // The counter must outlive the item, because the destructor writes to it.
    explicit CountedItem(int* deleted) : m_deleted(deleted) {}
    ~CountedItem() override { ++*m_deleted; }
    void GetDisplayName(std::wstring& name) const override { name = L"channel"; }

private:
    int* m_deleted;
};

} // namespace

TEST(ConfItemListBoxTest, TheItemsStayTheirOwnersWhenTheListGoes)
{
    int deleted = 0;
    // The item lives on the stack, outside the block, so it outlasts both list and host. A list
    // that deleted its items would show in the counter here.
    CountedItem item(&deleted);
    {
        TestHost host;
        MakeList(host);
        CConfItemListBox list;
        ASSERT_TRUE(list.Attach(1001, &host));
        ASSERT_EQ(0, list.Add(&item));
        EXPECT_EQ(&item, list.ItemAt(0));
        ::SendMessageW(list.GetSafeHwnd(), LB_RESETCONTENT, 0, 0);
    }
    // Checked while the item is still alive, so its own destruction at the end of the test is not
    // counted.
    EXPECT_EQ(0, deleted);
}

TEST(ImageControlTest, AWidePictureIsFittedWithBandsAboveAndBelow)
{
    const struct {
        float pw, ph, w, h;
        CImageControl::Placement at;
    } cases[] = {
        {400, 50, 200, 100, {0, 37.5f, 200, 25}},  // twice as wide, half as tall: bands above and below
        {200, 100, 200, 100, {0, 0, 200, 100}},    // the same proportions fill the area
        {100, 400, 200, 100, {87.5f, 0, 25, 100}}, // tall: bands left and right
    };
    for (const auto& c : cases) {
        const auto at = CImageControl::Fit(c.pw, c.ph, c.w, c.h);
        EXPECT_FLOAT_EQ(c.at.x, at.x);
        EXPECT_FLOAT_EQ(c.at.y, at.y);
        EXPECT_FLOAT_EQ(c.at.width, at.width);
        EXPECT_FLOAT_EQ(c.at.height, at.height);
    }
}

namespace {

// Keeps GDI+ running for a scope. Declare it before anything that holds GDI+ objects: locals are
// destroyed in reverse order, and those objects must be gone before the shutdown.
class GdiplusSession {
public:
    GdiplusSession()
    {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&m_token, &input, nullptr);
    }
    ~GdiplusSession() { Gdiplus::GdiplusShutdown(m_token); }

private:
    ULONG_PTR m_token = 0;
};

bool WritePicture(const std::wstring& path, int width, int height, Gdiplus::Color colour)
{
    Gdiplus::Bitmap bitmap(width, height, PixelFormat24bppRGB);
    {
        // The inner block ends the drawing object before the bitmap is saved, so nothing is still
        // drawing on it.
        Gdiplus::Graphics g(&bitmap);
        Gdiplus::SolidBrush brush(colour);
        g.FillRectangle(&brush, 0, 0, width, height);
    }
    // Save picks the encoder by its class id; giving the id directly spares a search through the
    // installed encoders.
    const CLSID png = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    return bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

} // namespace

TEST(ImageControlTest, ThePreviewShowsThePictureOnBlackAndKeepsItForAMissingOrDamagedFile)
{
    GdiplusSession gdiplus;
    ts::TempDir dir;
    const std::wstring red = dir / L"red.png";
    // In the control of 200 by 100 this picture is halved to 200 by 50, which leaves 25 black rows
    // above and 25 below. Rows 5 and 94 test the bands, row 50 the picture.
    ASSERT_TRUE(WritePicture(red, 400, 100, Gdiplus::Color(255, 200, 0, 0)));
    TestHost host;
    CImageControl preview;
    HWND hwnd = ::CreateWindowExW(0, L"ImageControlClass", L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 100,
                                  host.GetSafeHwnd(), HMENU(1040), ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(preview.SubclassWindow(hwnd));
    preview.SetPicture(red);
    Shot first(hwnd);
    EXPECT_EQ(Hex(RGB(0, 0, 0)), Hex(first.At(100, 5)));  // the band above
    EXPECT_EQ(Hex(RGB(0, 0, 0)), Hex(first.At(100, 94))); // and below
    EXPECT_EQ(Hex(RGB(200, 0, 0)), Hex(first.At(100, 50)));
    // A file that does not exist leaves the last rendering.
    preview.SetPicture(dir / L"gone.png");
    Shot second(hwnd);
    EXPECT_EQ(Hex(RGB(200, 0, 0)), Hex(second.At(100, 50)));
    // So does a damaged one, which is not decoded: the decoder ends the process on this one.
    const std::wstring damaged = dir / L"damaged.gif";
    ASSERT_TRUE(ts::WriteFileBytes(damaged, picturefixtures::Gif(false, false)));
    preview.SetPicture(damaged);
    Shot third(hwnd);
    EXPECT_EQ(Hex(RGB(200, 0, 0)), Hex(third.At(100, 50)));
    // Stretched, the picture covers the control.
    preview.KeepAspect = 0;
    preview.SetPicture(red);
    Shot stretched(hwnd);
    EXPECT_EQ(Hex(RGB(200, 0, 0)), Hex(stretched.At(100, 5)));
}

TEST(LinkControlTest, OnlyTheLinkPartIsBlueAndFollowedAndThenEveryLinkIsVisited)
{
    TestHost host;
    CLinkControl link;
    CLinkControl other;
    HWND hwnd = ::CreateWindowExW(0, L"LinkControlClass", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 300, 20,
                                  host.GetSafeHwnd(), HMENU(1051), ::GetModuleHandleW(nullptr), nullptr);
    HWND otherHwnd = ::CreateWindowExW(0, L"LinkControlClass", L"", WS_CHILD | WS_VISIBLE, 10, 40, 300, 20,
                                       host.GetSafeHwnd(), HMENU(1052), ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(link.SubclassWindow(hwnd));
    ASSERT_TRUE(other.SubclassWindow(otherHwnd));
    // The last argument is the length of the link part, counted from the end of the text: 3 of the
    // 12 characters here, which leaves nine in front of it.
    link.SetLinkText(L"Leading9 abc", L"Tahoma", -16, 3);
    other.SetLinkText(L"Other link", L"Tahoma", -16, 4);
    // The visited state is static and shared by the link controls, so this test needs a process in
    // which no link was followed before it.
    ASSERT_FALSE(CLinkControl::Visited());

    // Collects the distinct colours in the columns from `from` up to but not including `to`. Each
    // call takes a new Shot and so sees the colours of the moment.
    auto colours = [](HWND window, int from, int to) {
        Shot shot(window);
        std::set<COLORREF> seen;
        for (int y = 0; y < shot.Height(); ++y) {
            for (int x = from; x < to && x < shot.Width(); ++x) {
                seen.insert(shot.At(x, y));
            }
        }
        return seen;
    };
    // The leading nine characters are black, the last three blue; nothing blue before the link part.
    int leadingEnd = 0;
    // Finds where the link begins by asking the control about each x at half its height, so the
    // test does not depend on the font's widths. A result of 0 means no link was found or no
    // leading text, and the check below stops the test.
    for (int x = 0; x < 300; ++x) {
        if (link.OnLink(POINT{x, 10})) {
            leadingEnd = x;
            break;
        }
    }
    ASSERT_GT(leadingEnd, 0);
    auto leading = colours(hwnd, 0, leadingEnd);
    EXPECT_TRUE(leading.count(RGB(0, 0, 0)));
    EXPECT_FALSE(leading.count(RGB(0, 0, 255)));
    EXPECT_TRUE(colours(hwnd, leadingEnd, 300).count(RGB(0, 0, 255)));

    // A click on the leading part does nothing; on the link it posts the click and turns every link purple.
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 10));
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(2, 10));
    // The control posts its command instead of sending it, so the queue has to be emptied before
    // the host's record says anything.
    ts::PumpPosted();
    EXPECT_TRUE(host.commands.empty());
    EXPECT_FALSE(CLinkControl::Visited());
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(leadingEnd + 2, 10));
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(leadingEnd + 2, 10));
    ts::PumpPosted();
    ASSERT_EQ(1u, host.commands.size());
    EXPECT_EQ(MAKEWPARAM(1051, 0), host.commands[0].first);
    EXPECT_TRUE(CLinkControl::Visited());
    // The other link was not clicked itself; it turns purple through the shared state.
    EXPECT_TRUE(colours(otherHwnd, 0, 300).count(RGB(100, 0, 200)));
}

TEST(LinkControlTest, TheUnderlineEndsWithTheLastLetter)
{
    TestHost host;
    // The last text is shorter than the link length of 3 given below, so the single letter must
    // still be drawn as a link.
    for (const wchar_t* text : {L"Holiday service web page", L"Leading9 abc", L"e"}) {
        CLinkControl link;
        HWND hwnd = ::CreateWindowExW(0, L"LinkControlClass", L"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 20,
                                      host.GetSafeHwnd(), HMENU(1051), ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(link.SubclassWindow(hwnd));
        link.SetLinkText(text, L"Tahoma", -12, 3);
        Shot shot(hwnd);
        // The test may run after one in the same process that followed a link, so it takes
        // whichever link colour holds now.
        const COLORREF colour = CLinkControl::Visited() ? RGB(100, 0, 200) : RGB(0, 0, 255);
        // The underline is the row with the most link colour; the letters are everything above it.
        int underline = -1, most = 0;
        for (int y = 0; y < shot.Height(); ++y) {
            int count = 0;
            for (int x = 0; x < shot.Width(); ++x) {
                count += shot.At(x, y) == colour ? 1 : 0;
            }
            if (count > most) {
                most = count;
                underline = y;
            }
        }
        ASSERT_GE(underline, 0) << ts::Utf8(text);
        int lineEnd = -1, lettersEnd = -1;
        for (int y = 0; y < shot.Height(); ++y) {
            for (int x = 0; x < shot.Width(); ++x) {
                if (shot.At(x, y) != colour) {
                    continue;
                }
                // Link-coloured pixels outside the underline's row count as letters, including the
                // parts of letters that reach below it.
                int& end = y == underline ? lineEnd : lettersEnd;
                end = std::max(end, x);
            }
        }
        // One pixel is allowed for the rounding at a letter's edge; a line that runs on under the
        // blank space after the last letter fails.
        EXPECT_LE(lineEnd, lettersEnd + 1) << ts::Utf8(text);
        ::DestroyWindow(hwnd);
    }
}

TEST(GroupTitleWindowTest, TheTitleIsTheFontsHeightAndSixPixelsHigh)
{
    TestHost host;
    // The sign of the font height must not matter: -12 and 12 both give a title 18 pixels high,
    // -20 gives 26.
    for (int height : {-12, 12, -20}) {
        HFONT font = CreateUiFont(height, L"Tahoma", false, false);
        CGroupTitleWindow title(font);
        int made = 0;
        ASSERT_TRUE(title.Create(L"Group", WS_CHILD | WS_VISIBLE, 4, 8, 300, &host, 0, &made));
        RECT r = {};
        ::GetWindowRect(title.GetSafeHwnd(), &r);
        EXPECT_EQ(std::abs(height) + 6, made) << height;
        EXPECT_EQ(made, r.bottom - r.top) << height;
        EXPECT_EQ(300, r.right - r.left);
        EXPECT_EQ(L"Group", title.Title());
        // The line below the title.
        Shot shot(title.GetSafeHwnd());
        // The line is drawn two pixels below the font's height, in row 14 for a height of 12. It
        // has two colours, a lighter one near the left end and a darker one further right.
        EXPECT_EQ(Hex(RGB(170, 177, 187)), Hex(shot.At(100, std::abs(height) + 2))) << height;
        EXPECT_EQ(Hex(RGB(215, 221, 224)), Hex(shot.At(2, std::abs(height) + 2))) << height;
        // The window goes before its font is deleted, since it may draw with the font as long as
        // it exists.
        title.DestroyWindow();
        ::DeleteObject(font);
    }
}

TEST(FECFileDialogTest, TheSpecificationGivesItsNamesOneAfterAnother)
{
    using Names = std::vector<std::wstring>;
    const struct {
        const wchar_t* spec;
        Names names;
    } cases[] = {
        {L"\"a.jpg\" \"b c.jpg\" \"d.png\"", {L"a.jpg", L"b c.jpg", L"d.png"}},
        {L"\"only.jpg\"", {L"only.jpg"}},
        {L"\"a.jpg\" \"b.jpg\" ", {L"a.jpg", L"b.jpg"}},
        {L"plain name.jpg", {L"plain name.jpg"}},
        {L"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.names, CFECFileDialog::SplitSpecification(c.spec)) << ts::Utf8(c.spec);
    }
}

namespace {

// Returning FALSE ends the enumeration at the first list view. EnumChildWindows also visits the
// children of children, so the view is found however deep the dialog nests it. When there is none,
// the caller's handle stays as it was.
BOOL CALLBACK FindListView(HWND child, LPARAM found)
{
    wchar_t cls[64] = {};
    ::GetClassNameW(child, cls, 64);
    if (std::wstring(cls) == L"SysListView32") {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// Enough files that their names overflow the standard buffer: the dialog still returns every one of them,
// each with its folder.
TEST(FECFileDialogTest, ManyChosenFilesAreAllReturnedPastTheStandardBuffer)
{
    ts::TempDir dir;
    std::set<std::wstring> made;
    for (int i = 0; i < 40; ++i) {
        // Each name has 30 characters, so 40 of them with quotes and spaces need about 1,320, far
        // more than MAX_PATH.
        const std::wstring path = dir / (L"holiday picture number " + std::to_wstring(100 + i) + L".jpg");
        ASSERT_TRUE(ts::WriteFileBytes(path, "jpg"));
        made.insert(path);
    }
    CFECFileDialog dialog(true, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                          L"Pictures|*.jpg||");
    dialog.m_title = L"Choose many pictures";
    dialog.m_ofn.lpstrInitialDir = dir.Path().c_str();
    std::atomic<bool> done{false};
    std::atomic<int> stage{0};
    // DoModal blocks this thread until the dialog closes, so a second thread plays the user. It
    // shares only `done` and `stage` with the test, both atomic.
    std::thread driver([&] {
        HWND box = nullptr;
        ts::WaitUntil([&] { return done || (box = ::FindWindowW(nullptr, L"Choose many pictures")) != nullptr; },
                      30000);
        HWND view = nullptr;
        // The dialog builds and fills its view some time after its window appears, so the search
        // is repeated until all 40 files are listed. Selecting earlier would miss those still to
        // come.
        ts::WaitUntil(
            [&] {
                ::EnumChildWindows(box, FindListView, LPARAM(&view));
                return done || (view && ::SendMessageW(view, LVM_GETITEMCOUNT, 0, 0) >= 40);
            },
            30000);
        if (!view) {
            ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        // The stage records how far the driver got, so a dialog that never showed its files fails
        // on the stage check and not on a puzzling result.
        stage = 1;
        LVITEMW item = {};
        // The mask limits the change to the selected state, and the index -1 in the message
        // applies it to all items at once.
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        ::SendMessageW(view, LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&item));
        ::Sleep(300);
        stage = 2;
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(::GetDlgItem(box, IDOK)));
        // A dialog that stays open after OK is cancelled, so that the test ends.
        if (!ts::WaitUntil([&] { return done.load(); }, 10000)) {
            ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        }
    });
    const INT_PTR result = dialog.DoModal();
    // Ends the driver's waits early; without it the join would sit through their time limits.
    done = true;
    driver.join();
    ASSERT_EQ(2, stage.load());
    ASSERT_EQ(IDOK, result);
    std::set<std::wstring> returned;
    // GetNextPathName moves the position on, and 0 marks the end. The names go into a set because
    // the order in which the dialog returns them does not matter.
    for (size_t position = dialog.GetStartPosition(); position != 0;) {
        returned.insert(dialog.GetNextPathName(position));
    }
    EXPECT_EQ(made, returned);
}
