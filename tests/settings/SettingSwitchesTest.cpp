// The settings program's switches: how parameters set the flags and which run the argument count chooses.
#include "settings/OrvelSettingCommandLineInfo.h"
#include "settings/SettingLanguage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The cases feed parameters one by one to COrvelSettingCommandLineInfo, as a command line parser
// would, and check the flags and the feed URL that result. The same parsed object then goes to
// MaintenanceStepFor, while SettingRunFor looks at the argument count alone. The language cases
// test how a locale maps to an index and how a title takes the program's name.
struct Param {
    const wchar_t* text;
    BOOL flag;
};

COrvelSettingCommandLineInfo Parse(const std::vector<Param>& params)
{
    COrvelSettingCommandLineInfo info;
    for (size_t i = 0; i < params.size(); ++i) {
        // The last argument tells the parser that no parameter follows, so it is true only for the
        // final entry.
        info.ParseParam(params[i].text, params[i].flag, i + 1 == params.size());
    }
    return info;
}

} // namespace

TEST(SettingSwitches, FlagsInAnyCaseWithOrWithoutAPrefix)
{
    struct Case {
        std::vector<Param> params;
        int initData, halt, removeSetting, addRss;
        const wchar_t* feedUrl;
    };
    // A switch word must match as a whole, so INIT and INIT_DATAX set nothing, while its case and
    // the prefix flag do not matter. The URL keeps its case.
    const Case cases[] = {
        {{{L"INIT_DATA", TRUE}}, 1, 0, 0, 0, L""},
        {{{L"init_data", FALSE}}, 1, 0, 0, 0, L""},
        {{{L"Halt", TRUE}}, 0, 1, 0, 0, L""},
        {{{L"removesetting", TRUE}}, 0, 0, 1, 0, L""},
        {{{L"INIT", TRUE}}, 0, 0, 0, 0, L""},
        {{{L"INIT_DATAX", TRUE}}, 0, 0, 0, 0, L""},
        {{{L"addrss", TRUE}, {L"http://Example.com/Feed.XML", FALSE}}, 0, 0, 0, 1, L"http://Example.com/Feed.XML"},
        // Everything after ADDRSS is a URL; the last one counts, and a switch word sets its flag too.
        {{{L"ADDRSS", TRUE}, {L"http://a/", FALSE}, {L"halt", FALSE}}, 0, 1, 0, 1, L"halt"},
        {{{L"INIT_DATA", TRUE}, {L"HALT", TRUE}}, 1, 1, 0, 0, L""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        const auto info = Parse(c.params);
        EXPECT_EQ(c.initData, info.InitData) << "row " << i;
        EXPECT_EQ(c.halt, info.Halt) << "row " << i;
        EXPECT_EQ(c.removeSetting, info.RemoveSetting) << "row " << i;
        EXPECT_EQ(c.addRss, info.AddRss) << "row " << i;
        EXPECT_EQ(std::wstring(c.feedUrl), info.FeedUrl) << "row " << i;
    }
}

TEST(SettingSwitches, TheArgumentCountChoosesTheRun)
{
    // The count includes the program's own name: 1 means no parameters, 2 one switch, and 3 leaves
    // room for ADDRSS and its URL.
    EXPECT_EQ(SettingRun::kNone, SettingRunFor(0));
    EXPECT_EQ(SettingRun::kInteractive, SettingRunFor(1));
    EXPECT_EQ(SettingRun::kMaintenance, SettingRunFor(2));
    EXPECT_EQ(SettingRun::kAddRss, SettingRunFor(3));
    EXPECT_EQ(SettingRun::kNone, SettingRunFor(4));
}

TEST(SettingSwitches, AMaintenanceRunDoesTheFirstStepSet)
{
    EXPECT_EQ(MaintenanceStep::kInitData, MaintenanceStepFor(Parse({{L"INIT_DATA", TRUE}})));
    EXPECT_EQ(MaintenanceStep::kHalt, MaintenanceStepFor(Parse({{L"HALT", TRUE}})));
    EXPECT_EQ(MaintenanceStep::kRemoveSetting, MaintenanceStepFor(Parse({{L"REMOVESETTING", TRUE}})));
    // ADDRSS alone in a two-entry run does nothing.
    EXPECT_EQ(MaintenanceStep::kNone, MaintenanceStepFor(Parse({{L"ADDRSS", TRUE}})));
}

TEST(SettingLanguage, TheSystemLocaleNeverGivesRussian)
{
    const struct {
        LCID lcid;
        // The low ten bits of an LCID are its primary language: 1036 and 5132 both give 12 and
        // share index 1. That alone does not decide, since 1033 and 2057 both give 9 but have the
        // indexes 5 and 2. The two Russian locales, 1049 and 2073, land on the same index as 1033
        // and 1042.
        int index;
    } rows[] = {{1041, 0}, {1036, 1}, {5132, 1}, {2057, 2}, {2064, 3}, {5127, 4},
                {1034, 6}, {3082, 6}, {1049, 5}, {2073, 5}, {1033, 5}, {1042, 5}};
    for (const auto& row : rows) {
        EXPECT_EQ(row.index, GetLanguageIndex(row.lcid)) << "LCID " << row.lcid;
    }
}

TEST(SettingLanguage, TheTitlePatternTakesTheProgramsName)
{
    // The name goes in wherever the pattern has its %s, at the start or elsewhere, and a pattern
    // without one comes back unchanged.
    EXPECT_EQ(L"Pellux Daytide Settings", FormatTitlePattern(L"%s Settings", L"Pellux Daytide"));
    EXPECT_EQ(L"Pellux Daytide の設定", FormatTitlePattern(L"%s の設定", L"Pellux Daytide"));
    EXPECT_EQ(L"Settings", FormatTitlePattern(L"Settings", L"Pellux Daytide"));
}
