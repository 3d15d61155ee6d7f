#include "core/OrvelApp.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(HiddenCursor, SmallMovesAddUpToTheRevealDistance)
{
    COrvelApp::ResetHiddenMoves();
    // A mouse resting one pixel away from the first move's position: 1 + 1 + 1 + 1 reaches 4.
    EXPECT_FALSE(COrvelApp::AccumulateHiddenMove({100, 100}));
    EXPECT_FALSE(COrvelApp::AccumulateHiddenMove({101, 100}));
    EXPECT_FALSE(COrvelApp::AccumulateHiddenMove({100, 101}));
    EXPECT_FALSE(COrvelApp::AccumulateHiddenMove({99, 100}));
    EXPECT_TRUE(COrvelApp::AccumulateHiddenMove({100, 99}));
    // After a reveal the next move starts afresh; two pixels at once reveal at the next move.
    EXPECT_FALSE(COrvelApp::AccumulateHiddenMove({50, 50}));
    EXPECT_TRUE(COrvelApp::AccumulateHiddenMove({52, 50}));
    // No move at all never reveals.
    EXPECT_FALSE(COrvelApp::AccumulateHiddenMove({10, 10}));
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(COrvelApp::AccumulateHiddenMove({10, 10}));
    }
}

TEST(OrvelAppMessageBox, GoesThroughTheUiLibraryWithTheProgramCaption)
{
    ts::TempDir dir;
    std::wstring log = dir / L"plv.log";
    ::SetEnvironmentVariableW(L"PLV_STANDIN_LOG", log.c_str());
    ::SetEnvironmentVariableW(L"PLV_STANDIN_ANSWER", L"7");
    {
        COrvelApp app;
        EXPECT_EQ(7, fw::AfxMessageBox(L"line one\r\nline two", MB_YESNO));
        EXPECT_EQ(7, fw::AfxMessageBox(L"fatal", MB_ICONERROR));
    }
    ::SetEnvironmentVariableW(L"PLV_STANDIN_LOG", nullptr);
    ::SetEnvironmentVariableW(L"PLV_STANDIN_ANSWER", nullptr);
    auto lines = ts::ReadLogLines(log);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(L"PalvoMessageBox\tPellux Daytide\t0x34\tline one\\r\\nline two", lines[0]);
    EXPECT_EQ(L"PalvoMessageBox\tPellux Daytide\t0x10\tfatal", lines[1]);
}
