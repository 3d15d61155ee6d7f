// The volume-control stand-in: its 0..100 scale, the mute switch, and its scripted failures.
#include "contracts/gainwick/Gainwick.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using ts::ScopedEnv;

} // namespace

// Sets environment variables before Init, then checks volume and mute through one CGainwick: calls
// are refused before Init, after End, or when a failure is scripted.
TEST(Gainwick, ScaleAndMute)
{
    ScopedEnv volume(L"GAINWICK_STANDIN_VOLUME", L"30");
    CGainwick g;
    int v = -1;
    EXPECT_FALSE(g.GetVolume(v)); // not initialised
    ASSERT_TRUE(g.Init());
    ASSERT_TRUE(g.GetVolume(v));
    EXPECT_EQ(30, v);
    struct Row {
        int set;
        bool ok;
        int after;
    };
    // Rows share one object, so order matters: 101 and -1 are refused and must leave the 100 set
    // by the second row.
    for (const Row& row :
         {Row{0, true, 0}, Row{100, true, 100}, Row{101, false, 100}, Row{-1, false, 100}, Row{55, true, 55}}) {
        EXPECT_EQ(row.ok, g.SetVolume(row.set)) << row.set;
        ASSERT_TRUE(g.GetVolume(v));
        EXPECT_EQ(row.after, v) << row.set;
    }
    // Starts true so that reading false proves GetMute wrote it.
    bool mute = true;
    ASSERT_TRUE(g.GetMute(mute));
    EXPECT_FALSE(mute);
    ASSERT_TRUE(g.SetMute(true));
    ASSERT_TRUE(g.GetMute(mute));
    EXPECT_TRUE(mute);
    g.End();
    EXPECT_FALSE(g.SetMute(false));
}

TEST(Gainwick, ScriptedFailures)
{
    {
        // The inner block destroys this guard before the same variable is set again.
        ScopedEnv fail(L"GAINWICK_STANDIN_FAIL", L"init");
        CGainwick g;
        EXPECT_FALSE(g.Init());
    }
    ScopedEnv fail(L"GAINWICK_STANDIN_FAIL", L"calls");
    ScopedEnv mute(L"GAINWICK_STANDIN_MUTE", L"1");
    CGainwick g;
    // Init must succeed here, so the refusals below aren't due to missing initialisation.
    ASSERT_TRUE(g.Init());
    int v = 0;
    bool m = false;
    EXPECT_FALSE(g.GetVolume(v));
    EXPECT_FALSE(g.GetMute(m));
    EXPECT_FALSE(g.SetVolume(10));
}
