#include "core/DataFileCommands.h"
#include "base/DataFolders.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/Trace.h"

#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TraceReader.h"

#include <gtest/gtest.h>

namespace {

class DataFileCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        testhooks::SetAppDataFolder(m_dir.Path());
        m_modules = GetModuleDataFolder(true);
        ASSERT_FALSE(m_modules.empty());
        ::SetEnvironmentVariableW(fw::kTraceEnvironment, m_trace.c_str());
        fw::ReloadTraceSettings();
    }
    void TearDown() override
    {
        ::SetEnvironmentVariableW(fw::kTraceEnvironment, nullptr);
        fw::ReloadTraceSettings();
        testhooks::SetAppDataFolder(std::wstring());
    }
    std::wstring UserPath(const std::wstring& relative) const { return m_modules + L"\\" + relative; }

    ts::TempDir m_dir;
    std::wstring m_trace = m_dir / L"trace.log";
    fw::ScopedCoInit m_com;
    ts::RecordingHost m_host;
    CDataFileCommands m_commands{m_host};
    std::wstring m_modules;
};

// A save above the parser's bound for a text used to vanish without a word; the user's file stays whole and
// the trace says why.
TEST_F(DataFileCommandsTest, ASaveThatDoesNotLoadKeepsTheUsersFileAndTracesTheReason)
{
    ASSERT_TRUE(ts::MakeDirs(UserPath(L"Photo")));
    const std::string mine = "<conf_data><item>mine</item></conf_data>\n";
    ASSERT_TRUE(ts::WriteFileBytes(UserPath(L"Photo\\list.xml"), mine));
    std::wstring big = L"<conf_data>";
    const std::wstring item = L"<item>" + std::wstring(1000, L'x') + L"</item>";
    while (big.size() < 11u * 1000 * 1000) {
        big += item;
    }
    big += L"</conf_data>";
    struct Case {
        std::wstring xml;
        std::vector<std::wstring> reasons;
    } cases[] = {
        {big,
         {L"above the 10000000 that the parser takes from a text",
          L"saveXMLFile Photo:list.xml not written: the document of " + std::to_wstring(big.size()) +
              L" characters does not load"}},
        {L"<conf_data><item>",
         {L"load of a text of 17 characters failed: ", L"no reason given (",
          L"saveXMLFile Photo:list.xml not written: the document of 17 characters"}},
    };
    for (const auto& c : cases) {
        ::DeleteFileW(m_trace.c_str());
        m_commands.SaveXmlFile(L"saveXMLFile:Photo:list.xml", c.xml);
        EXPECT_EQ(mine, ts::ReadFileOr(UserPath(L"Photo\\list.xml"))) << c.xml.size();
        std::wstring all;
        for (const auto& line : ts::ReadTraceLines(m_trace)) {
            all += line.text + L"\n";
        }
        for (const auto& reason : c.reasons) {
            EXPECT_NE(std::wstring::npos, all.find(reason)) << ts::Utf8(reason) << "\n" << ts::Utf8(all);
        }
    }
    EXPECT_TRUE(m_host.calls.empty());
}

TEST_F(DataFileCommandsTest, SavesThatAreRefusedSayWhy)
{
    struct Case {
        const wchar_t* command;
        const wchar_t* reason;
    } cases[] = {
        {L"saveXMLFile:RSS:..\\evil.xml",
         L"saveXMLFile RSS:..\\evil.xml not written: no module folder, or a file name"},
        {L"saveXMLFile:RSS:", L"saveXMLFile RSS: not written: no module folder, or a file name"},
        {L"saveXMLFile:RSS:C:\\evil.xml", L"saveXMLFile RSS:C:\\evil.xml not written: no module folder, or a file"},
        // A ".." is refused as it stands, even where the path would come back into the folder.
        {L"saveXMLFile:RSS:sub/../kept.xml", L"saveXMLFile RSS:sub/../kept.xml not written: no module folder, or a"},
    };
    for (const auto& c : cases) {
        ::DeleteFileW(m_trace.c_str());
        m_commands.SaveXmlFile(c.command, L"<conf_data/>");
        auto texts = ts::TraceTexts(m_trace, L"datafile");
        ASSERT_EQ(1u, texts.size()) << ts::Utf8(c.command);
        EXPECT_EQ(0u, texts[0].find(c.reason)) << ts::Utf8(texts[0]);
    }
}

// The restores answer through the host: no window is needed to see them.
TEST_F(DataFileCommandsTest, RestoreSettingRepliesThroughTheHostAndARepeatOrAFailureEndsTheBoard)
{
    std::wstring common;
    ASSERT_TRUE(GetCommonModulesFolder(common));
    const std::wstring module = L"DataFileTest";
    ts::RemoveTree(common + L"\\" + module);
    ASSERT_TRUE(ts::MakeDirs(common + L"\\" + module));
    ASSERT_TRUE(ts::WriteFileBytes(common + L"\\" + module + L"\\data.xml", "<conf_data><installed/></conf_data>\n"));
    ASSERT_TRUE(ts::MakeDirs(UserPath(module)));
    ASSERT_TRUE(ts::WriteFileBytes(UserPath(module + L"\\data.xml"), "<conf_data><broken>"));

    CXmlDoc arg;
    ASSERT_EQ(S_OK, arg.LoadXml(L"<arg><msg>restoreSetting</msg><folder>" + module +
                                L"/</folder><path>_root.a</path></arg>"));
    fw::ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(S_OK, arg.Root(root));
    EXPECT_TRUE(m_commands.RestoreSetting(L"_root.s", root.Get()));
    EXPECT_EQ("<conf_data><installed/></conf_data>\n", ts::ReadFileOr(UserPath(module + L"\\data.xml")));
    // The same folder again: the restored file did not help.
    EXPECT_FALSE(m_commands.RestoreSetting(L"_root.s", root.Get()));

    CXmlDoc missing;
    ASSERT_EQ(S_OK, missing.LoadXml(L"<arg><msg>restoreSetting</msg><folder>NoSuchModule</folder></arg>"));
    fw::ComPtr<IXMLDOMElement> missingRoot;
    ASSERT_EQ(S_OK, missing.Root(missingRoot));
    EXPECT_FALSE(m_commands.RestoreSetting(L"_root.t", missingRoot.Get()));
    ts::RemoveTree(common + L"\\" + module);

    std::vector<std::wstring> calls;
    for (const auto& call : m_host.calls) {
        calls.push_back(call.target + L" " + call.label + L" " + call.xml);
    }
    std::vector<std::wstring> expected = {
        L"_root.s onSettingRestored true", L"_root.a onSettingRestored true",  L"_root.s onSettingRestored true",
        L"_root.a onSettingRestored true", L"_root.t onSettingRestored false",
    };
    EXPECT_EQ(expected, calls);
    bool traced = false;
    for (const auto& text : ts::TraceTexts(m_trace, L"datafile")) {
        traced = traced || text == L"restore of NoSuchModule\\data.xml failed: the installed copy does not load";
    }
    EXPECT_TRUE(traced);
}

} // namespace
