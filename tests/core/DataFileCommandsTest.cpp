#include "core/DataFileCommands.h"
#include "core/base/DataFolders.h"
#include "core/base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/Trace.h"

#include "RecordingHost.h"
#include "TestSupport.h"
#include "TraceReader.h"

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
         {L"load of a text of 17 characters failed: ", L"(line ",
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
    };
    for (const auto& c : cases) {
        ::DeleteFileW(m_trace.c_str());
        m_commands.SaveXmlFile(c.command, L"<conf_data/>");
        auto texts = ts::TraceTexts(m_trace, L"datafile");
        ASSERT_EQ(1u, texts.size()) << ts::Utf8(c.command);
        EXPECT_EQ(0u, texts[0].find(c.reason)) << ts::Utf8(texts[0]);
    }
}

} // namespace
