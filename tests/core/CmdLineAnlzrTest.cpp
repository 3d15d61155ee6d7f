/*
 * Feeds single command-line words to CCmdLineAnlzr::ParseParam and checks which flags of the
 * object go to 1. One table pairs a word with a member pointer to the flag it should set, and a
 * second list holds the flags that are read back after each call.
 */
#include "core/CmdLineAnlzr.h"

#include <gtest/gtest.h>

#include <string>

TEST(CmdLineAnlzr, SwitchesMatchWholeWordsInAnyCase)
{
    struct Case {
        const wchar_t* param;
        int CCmdLineAnlzr::*flag; // null: no flag set
    } cases[] = {
        {L"WithMusic", &CCmdLineAnlzr::m_withMusic},
        {L"WITHMUSIC", &CCmdLineAnlzr::m_withMusic},
        {L"withmusic", &CCmdLineAnlzr::m_withMusic},
        {L"miseban", &CCmdLineAnlzr::m_miseban},
        {L"MaeSetsu", &CCmdLineAnlzr::m_maesetsu},
        {L"toggle", &CCmdLineAnlzr::m_toggle},
        {L"Setting", &CCmdLineAnlzr::m_setting},
        {L"HALT", &CCmdLineAnlzr::m_halt},
        {L"close", &CCmdLineAnlzr::m_close},
        {L"withmusic2", nullptr},
        {L"with", nullptr},
        {L"", nullptr},
        {L"-close", nullptr},
        {L"file.swf", nullptr},
    };
    const int CCmdLineAnlzr::*all[] = {
        &CCmdLineAnlzr::m_miseban, &CCmdLineAnlzr::m_maesetsu, &CCmdLineAnlzr::m_withMusic, &CCmdLineAnlzr::m_toggle,
        &CCmdLineAnlzr::m_setting, &CCmdLineAnlzr::m_halt,     &CCmdLineAnlzr::m_close};
    for (const auto& c : cases) {
        // The marker flag is not consulted: with or without it the result is the same.
        for (BOOL marker : {FALSE, TRUE}) {
            // A new object for each call, so a flag set by an earlier word cannot show up in this
            // result.
            CCmdLineAnlzr cmd;
            cmd.ParseParam(c.param, marker, TRUE);
            for (auto flag : all) {
                // Where c.flag is null no entry equals it, so 0 is expected throughout: "with" and
                // "-close" set nothing.
                EXPECT_EQ(flag == c.flag ? 1 : 0, cmd.*flag)
                    << std::wstring(c.param).size() << " " << testing::PrintToString(std::wstring(c.param));
            }
        }
    }
}
