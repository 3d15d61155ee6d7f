// The installed demo movie on an X display, beside the settings program, as a person meets them: a city added
// on the clock page and a site added on the news sites page show on the running board after OK. The Flash
// stand-in's record says what the board drew; a capture of the board's window before and after shows that
// its picture changed where the clocks and the channels are.
#include "SettingDialogDriver.h"

#include "tests/support/BoardDriver.h"
#include "tests/support/LoopbackHttpServer.h"
#include "framework/Handles.h"

#include <algorithm>
#include <vector>

using ts::HttpAnswer;

namespace {

constexpr DWORD kBoundMs = 90000;

std::string Feed(const std::string& title)
{
    return "<rss version=\"2.0\"><channel><title>" + title + "</title><link>http://example.test/</link><item><title>" +
           title + " headline</title><link>http://example.test/1</link></item></channel></rss>";
}

// The board window's pixels, as the window shows them.
using Capture = ts::ClientPixels;

Capture CaptureWindow(HWND window)
{
    return ts::CaptureClient(window);
}

// How many pixels differ inside a part of the board, given in the board's 1280 x 800 layout.
size_t Changed(const Capture& a, const Capture& b, int left, int top, int right, int bottom)
{
    if (a.width != b.width || a.height != b.height || a.width == 0) {
        return 0;
    }
    const double scale = std::min(a.width / 1280.0, a.height / 800.0);
    const double x0 = (a.width - 1280 * scale) / 2, y0 = (a.height - 800 * scale) / 2;
    size_t changed = 0;
    for (int y = int(y0 + top * scale); y < int(y0 + bottom * scale) && y < a.height; ++y) {
        for (int x = int(x0 + left * scale); x < int(x0 + right * scale) && x < a.width; ++x) {
            const size_t at = size_t(y) * size_t(a.width) + size_t(x);
            changed += a.pixels[at] != b.pixels[at] ? 1 : 0;
        }
    }
    return changed;
}

class BoardSettingsTest : public SettingRoadTest {
protected:
    void SetUp() override
    {
        SettingRoadTest::SetUp();
        ASSERT_TRUE(m_server.Ok());
        m_server.SetRoute("/harbour.xml", HttpAnswer::Ok(Feed("Harbour")));
        m_server.SetRoute("/garden.xml", HttpAnswer::Ok(Feed("Garden")));
        m_record = m_dir / L"board.txt";
        m_extraEnv.push_back(L"FLASH_STANDIN_BOARD=" + m_record);
        // The user's one news site; the demo movie asks for the sites of this list.
        ASSERT_TRUE(ts::MakeDirs(ts::UserModulesDir() + L"\\RSS\\Cache"));
        ASSERT_TRUE(ts::WriteFileBytes(ts::UserModulesDir() + L"\\RSS\\Cache\\channels.opml",
                                       "<opml version=\"1.0\"><head><title>t</title></head><body><outline "
                                       "type=\"rss\" text=\"Harbour\" title=\"Harbour\" xmlUrl=\"" +
                                           ts::Utf8(m_server.Url(0, "/harbour.xml")) + "\"/></body></opml>"));
    }
    void TearDown() override
    {
        m_server.ReleaseHeld();
        SettingRoadTest::TearDown();
    }

    std::string Record() const { return ts::ReadFileOr(m_record); }
    bool RecordHas(const std::string& line) const { return Record().find(line) != std::string::npos; }
    static HWND WaitForTopLevel(const std::wstring& title)
    {
        HWND found = nullptr;
        ts::WaitUntil(
            [&] {
                found = ::FindWindowW(nullptr, title.c_str());
                return found && ::IsWindowVisible(found);
            },
            20000);
        return found;
    }

    fw::ScopedCoInit m_com;
    ts::LoopbackHttpServer m_server;
    std::wstring m_record;
};

} // namespace

TEST_F(BoardSettingsTest, ACityAndASiteAddedInTheSettingsShowOnTheRunningBoard)
{
    HANDLE board = Start();
    ASSERT_NE(nullptr, board);
    BoardDriver driver(board);
    HWND window = driver.WaitForWindow(kStartBoundMs);
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(ts::WaitUntil([&] { return RecordHas("news\t1 channels\tHarbour"); }, kBoundMs)) << Record();
    EXPECT_FALSE(RecordHas("clock\tTokyo"));
    const Capture before = CaptureWindow(window);

    HWND dialog = OpenSettingsDialog();
    ASSERT_NE(nullptr, dialog);
    // The clock page: Add, a city from the list, OK.
    HWND clocks = ShowSettingsPage(dialog, {1000, 1001, 1002, 1003, 1004, 1005, 1012, 1013, 1014, 1015, 1016});
    ASSERT_NE(nullptr, clocks);
    ::PostMessageW(clocks, WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), LPARAM(::GetDlgItem(clocks, 1002)));
    HWND city = WaitForTopLevel(L"World clock");
    ASSERT_NE(nullptr, city);
    ASSERT_TRUE(SelectComboText(city, 1018, L"Tokyo"));
    ::PostMessageW(city, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(ts::WaitUntil([&] { return !::IsWindow(city); }, 20000));
    EXPECT_EQ(2, ::SendMessageW(::GetDlgItem(clocks, 1001), LB_GETCOUNT, 0, 0));
    // The news sites page: Add, the feed's address, OK.
    HWND sites = ShowSettingsPage(dialog, {1001, 1002, 1003, 1004, 1005, 1047});
    ASSERT_NE(nullptr, sites);
    ::PostMessageW(sites, WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), LPARAM(::GetDlgItem(sites, 1002)));
    HWND add = WaitForTopLevel(L"Add an RSS site");
    ASSERT_NE(nullptr, add);
    const std::wstring garden = m_server.Url(0, "/garden.xml");
    ::SendMessageW(::GetDlgItem(add, 1017), WM_SETTEXT, 0, LPARAM(garden.c_str()));
    ASSERT_TRUE(ts::WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(add, IDOK)) != FALSE; }, 10000));
    ::PostMessageW(add, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(ts::WaitUntil([&] { return !::IsWindow(add); }, kBoundMs));
    ASSERT_EQ(2, ::SendMessageW(::GetDlgItem(sites, 1001), LB_GETCOUNT, 0, 0));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(ts::WaitProcess(m_started.back(), 30000).timedOut);

    // The movie asked again: the board shows the city's clock and both sites.
    EXPECT_TRUE(ts::WaitUntil([&] { return RecordHas("\nclock\tTokyo\t"); }, kBoundMs)) << Record();
    EXPECT_TRUE(ts::WaitUntil([&] { return RecordHas("news\t2 channels\t"); }, kBoundMs)) << Record();
    // The world clocks' strip right of the date, and the news panel's channel marks. The movie draws at its own
    // pace after it is answered: the picture is read again until both show or the bound passes.
    Capture after;
    const auto shows = [&] {
        return Changed(before, after, 700, 0, 1270, 100) > 50u && Changed(before, after, 20, 440, 630, 470) > 20u;
    };
    ts::WaitUntil(
        [&] {
            after = CaptureWindow(window);
            return shows();
        },
        kBoundMs);
    EXPECT_GT(Changed(before, after, 700, 0, 1270, 100), 50u) << "the new clock is not on the board's picture";
    EXPECT_GT(Changed(before, after, 20, 440, 630, 470), 20u) << "the second channel's mark is not on the picture";
    EXPECT_FALSE(driver.Exited());
}
