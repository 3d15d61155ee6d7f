/*
 * Drives CDataFileCommands with the saves, changes and restores that a movie would ask for, and
 * judges them by three things: the file left in the user's module folder, the lines in the trace,
 * and the calls recorded by the host. The fixture moves the application data folder into a
 * temporary directory and starts the trace before a test body runs. Saves may be put off while
 * their mutex is held elsewhere, so those tests wait for DeferredCount to reach 0 before they read
 * the file.
 */
#include "core/DataFileCommands.h"
#include "base/DataFolders.h"
#include "base/NamedMutexGuard.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/Trace.h"

#include "tests/support/MutexHolder.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TraceReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

class DataFileCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        // Must come before GetModuleDataFolder, so that the folder it returns belongs to this test
        // and not to the user's real data.
        testhooks::SetAppDataFolder(m_dir.Path());
        m_modules = GetModuleDataFolder(true);
        ASSERT_FALSE(m_modules.empty());
        // Started last, once the folders are known to be there; a test reads m_trace for what its
        // own commands wrote.
        m_traced.emplace(m_trace);
    }
    void TearDown() override
    {
        // The trace ends here, before the members are destroyed and m_dir with them.
        m_traced.reset();
        testhooks::SetAppDataFolder(std::wstring());
    }
    std::wstring UserPath(const std::wstring& relative) const { return m_modules + L"\\" + relative; }

    ts::TempDir m_dir;
    // Built from m_dir, which therefore has to be declared above it.
    std::wstring m_trace = m_dir / L"trace.log";
    std::optional<ts::TraceToFile> m_traced;
    fw::ScopedCoInit m_com;
    ts::RecordingHost m_host;
    // Declared after m_com and m_host, so it is destroyed before them: the host and COM are still
    // there while the commands object goes.
    CDataFileCommands m_commands{m_host};
    std::wstring m_modules;
};

// A document of this many characters and more is above what the parser takes from a text.
std::wstring LargeDocument(size_t characters,
                           const std::wstring& item = L"<item>" + std::wstring(1000, L'x') + L"</item>")
{
    std::wstring big = L"<conf_data>";
    // The size is checked before an item is added, so the result is at least the size asked for,
    // plus up to one item and the closing tag.
    while (big.size() < characters) {
        big += item;
    }
    return big + L"</conf_data>";
}

// A save that does not load keeps the user's file whole, and the trace says why; a large one too.
TEST_F(DataFileCommandsTest, ASaveThatDoesNotLoadKeepsTheUsersFileAndTracesTheReason)
{
    ASSERT_TRUE(ts::MakeDirs(UserPath(L"Photo")));
    const std::string mine = "<conf_data><item>mine</item></conf_data>\n";
    ASSERT_TRUE(ts::WriteFileBytes(UserPath(L"Photo\\list.xml"), mine));
    // The root element is complete; the lone "<" behind it is what makes the text malformed, at
    // its very end.
    const std::wstring unclosed = LargeDocument(11u * 1000 * 1000) + L"<";
    // U+D800 is the first half of a surrogate pair, and the "<" that follows is no second half.
    // The items are short here, 14 characters each, so the text holds many such halves.
    const std::wstring brokenPair = LargeDocument(11u * 1000 * 1000, L"<item>\xD800</item>");
    struct Case {
        std::wstring xml;
        std::vector<std::wstring> reasons;
    } cases[] = {
        {L"<conf_data><item>",
         {L"load of a text of 17 characters failed: ", L"no reason given (",
          L"saveXMLFile Photo:list.xml not written: the document of 17 characters"}},
        {unclosed,
         {L"failed: ", L"saveXMLFile Photo:list.xml not written: the document of " + std::to_wstring(unclosed.size()) +
                           L" characters does not load"}},
        {brokenPair,
         {L"holds a broken surrogate pair", L"saveXMLFile Photo:list.xml not written: the document of " +
                                                std::to_wstring(brokenPair.size()) + L" characters does not load"}},
    };
    // The trace file is deleted for each case, so the reasons found below can only come from this
    // one save. The user's file is not written again: it has to survive all the cases in turn.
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

// A document above the parser's limit for a text (12 MB) was once never written: it is parsed from the
// temporary file of the save and written like any other.
TEST_F(DataFileCommandsTest, ADocumentAboveTheParsersTextLimitIsSaved)
{
    ASSERT_TRUE(ts::MakeDirs(UserPath(L"Photo")));
    ASSERT_TRUE(ts::WriteFileBytes(UserPath(L"Photo\\list.xml"), "<conf_data><item>mine</item></conf_data>\n"));
    const std::wstring big = LargeDocument(12u * 1000 * 1000, L"<item>\x65E5" + std::wstring(999, L'x') + L"</item>");
    // Guards the test itself: a document at or below the limit would pass without touching the
    // route through the temporary file.
    ASSERT_GT(big.size(), kXmlTextLoadLimit);
    m_commands.SaveXmlFile(L"saveXMLFile:Photo:list.xml", big);
    const std::string written = ts::ReadFileOr(UserPath(L"Photo\\list.xml"));
    // Bytes against characters: U+65E5 is one character in memory but three bytes in UTF-8, so the
    // file is longer than the text.
    ASSERT_GT(written.size(), big.size());
    EXPECT_EQ(written.find('\r'), std::string::npos);
    EXPECT_EQ(written.back(), '\n');
    CXmlDoc doc;
    ASSERT_EQ(doc.LoadFile(UserPath(L"Photo\\list.xml")), S_OK);
    fw::ComPtr<IXMLDOMNodeList> items;
    ASSERT_EQ(SelectXmlNodes(doc.Get(), L"/conf_data/item", items), S_OK);
    long count = 0;
    ASSERT_EQ(items->get_length(&count), S_OK);
    // The tags of the root take 11 + 12 = 23 characters, and an item takes 6 + 1 + 999 + 7 = 1013.
    // What remains without the root, divided by 1013, is the number of items that LargeDocument
    // added; a smaller count would mean a document cut short.
    EXPECT_EQ(size_t(count), (big.size() - 23) / 1013);
    std::wstring first;
    EXPECT_TRUE(SelectXmlText(doc.Get(), L"/conf_data/item[1]", first));
    EXPECT_EQ(first, L"\x65E5" + std::wstring(999, L'x'));
    EXPECT_TRUE(ts::TraceTexts(m_trace, L"datafile").empty());
}

// Counts the texts that hold the part, not its occurrences: a text with the part twice counts
// once.
size_t CountContaining(const std::vector<std::wstring>& texts, const std::wstring& part)
{
    return size_t(std::count_if(texts.begin(), texts.end(),
                                [&](const std::wstring& t) { return t.find(part) != std::wstring::npos; }));
}

// Three saves whose mutex another holder kept once held the board 30 s each and were lost. Now each returns at
// once (the holder lets go only after all three and a change behind them were asked for), and they are
// written in order as soon as the mutex is free.
TEST_F(DataFileCommandsTest, SavesWhoseMutexIsHeldElsewhereAreWrittenInOrderOnceItIsFree)
{
    ASSERT_TRUE(ts::MakeDirs(UserPath(L"Photo")));
    const std::string mine = "<conf_data><item>mine</item><other>o</other></conf_data>\n";
    ASSERT_TRUE(ts::WriteFileBytes(UserPath(L"Photo\\list.xml"), mine));
    // The name has to be the one that the save locks, or the saves would find their mutex free and
    // nothing would be put off.
    ts::MutexHolder holder(L"Photo/list.xml");
    ASSERT_TRUE(holder.Held());
    for (int i = 1; i <= 3; ++i) {
        m_commands.SaveXmlFile(L"saveXMLFile:Photo:list.xml",
                               L"<conf_data><item>save " + std::to_wstring(i) + L"</item><other>o</other></conf_data>");
    }
    // A change of the same file, under its own mutex (free), waits behind the saves.
    CXmlDoc modify;
    ASSERT_EQ(S_OK, modify.LoadXml(L"<arg><msg>modifyXMLFile</msg><module>Photo</module><file>list.xml</file>"
                                   L"<data><path>/conf_data/other</path><value>changed</value></data></arg>"));
    fw::ComPtr<IXMLDOMElement> arg;
    ASSERT_EQ(S_OK, modify.Root(arg));
    m_commands.ModifyXmlFile(arg.Get());
    // Three saves and one change. The file below is still the old one, so none of them has been
    // carried out ahead of its turn.
    EXPECT_EQ(m_commands.DeferredCount(), 4u);
    EXPECT_EQ(mine, ts::ReadFileOr(UserPath(L"Photo\\list.xml")));

    holder.Release();
    ASSERT_TRUE(ts::WaitUntil([&] { return m_commands.DeferredCount() == 0; }, 30000));
    CXmlDoc doc;
    ASSERT_EQ(doc.LoadFile(UserPath(L"Photo\\list.xml")), S_OK);
    std::wstring item;
    std::wstring other;
    EXPECT_TRUE(SelectXmlText(doc.Get(), L"/conf_data/item", item));
    EXPECT_TRUE(SelectXmlText(doc.Get(), L"/conf_data/other", other));
    EXPECT_EQ(item, L"save 3");
    // Each save writes "o" into this element, so "changed" can only remain if the change ran after
    // the last save.
    EXPECT_EQ(other, L"changed");
    const auto texts = ts::TraceTexts(m_trace, L"datafile");
    // Only the first save meets the held mutex itself; the second and third queue up behind it,
    // which gives 1 and 2. The four lines counted last are the three saves and the change.
    EXPECT_EQ(CountContaining(texts, L"saveXMLFile Photo:list.xml waits: its mutex is held elsewhere"), 1u);
    EXPECT_EQ(CountContaining(texts, L"saveXMLFile Photo:list.xml waits behind earlier saves"), 2u);
    EXPECT_EQ(CountContaining(texts, L" carried out once its mutex was free"), 4u);
}

// A save whose mutex is never freed is not lost without a word: the trace says so, and the user's file stays.
TEST_F(DataFileCommandsTest, ASaveWhoseMutexIsNeverFreedIsTracedAndKeepsTheFile)
{
    ASSERT_TRUE(ts::MakeDirs(UserPath(L"RSS")));
    const std::string mine = "<conf_data>mine</conf_data>\n";
    ASSERT_TRUE(ts::WriteFileBytes(UserPath(L"RSS\\data.xml"), mine));
    {
        // The bound has to be shortened before the save is asked for, and it stays short until the
        // block ends.
        testhooks::ScopedNamedMutexBound shortWait(300);
        // Two slashes here, against one in the name for Photo: this command gives no file name,
        // and the file it concerns is data.xml.
        ts::MutexHolder holder(L"RSS//data.xml");
        ASSERT_TRUE(holder.Held());
        m_commands.SaveXmlFile(L"saveXMLFile:RSS", L"<conf_data>new</conf_data>");
        // Waits inside the block, while the holder still has the mutex; leaving earlier would free
        // it and let the save succeed.
        EXPECT_TRUE(ts::WaitUntil([&] { return m_commands.DeferredCount() == 0; }, 20000));
    }
    EXPECT_EQ(mine, ts::ReadFileOr(UserPath(L"RSS\\data.xml")));
    // The text is compared only up to "waited ", since the time that follows differs from run to
    // run.
    EXPECT_EQ(CountContaining(ts::TraceTexts(m_trace, L"datafile"),
                              L"saveXMLFile RSS not written: its mutex was not free within the bound (waited "),
              1u);
}

TEST_F(DataFileCommandsTest, SavesThatAreRefusedSayWhy)
{
    // The reasons are beginnings of the traced line, cut at different lengths. A colon after the
    // module starts a file name even if nothing follows: "saveXMLFile:RSS:" is refused for its
    // empty name, while "saveXMLFile:RSS" is a valid save. Later colons belong to the name, as in
    // "C:\evil.xml".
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
        // The document itself is well formed, so the refusal has to come from the file name.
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
    // An assertion that fails leaves the test before the removal at its end, so remains of an
    // earlier run are cleared first.
    ts::RemoveTree(common + L"\\" + module);
    ASSERT_TRUE(ts::MakeDirs(common + L"\\" + module));
    ASSERT_TRUE(ts::WriteFileBytes(common + L"\\" + module + L"\\data.xml", "<conf_data><installed/></conf_data>\n"));
    ASSERT_TRUE(ts::MakeDirs(UserPath(module)));
    // The user's copy is malformed and differs from the installed one, so equal contents
    // afterwards show that it was replaced.
    ASSERT_TRUE(ts::WriteFileBytes(UserPath(module + L"\\data.xml"), "<conf_data><broken>"));

    CXmlDoc arg;
    // The folder carries a trailing slash, and the path names a second target that gets the reply
    // after the one passed to RestoreSetting.
    ASSERT_EQ(S_OK, arg.LoadXml(L"<arg><msg>restoreSetting</msg><folder>" + module +
                                L"/</folder><path>_root.a</path></arg>"));
    fw::ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(S_OK, arg.Root(root));
    EXPECT_TRUE(m_commands.RestoreSetting(L"_root.s", root.Get()));
    EXPECT_EQ("<conf_data><installed/></conf_data>\n", ts::ReadFileOr(UserPath(module + L"\\data.xml")));
    // The same folder again: the restored file did not help.
    EXPECT_FALSE(m_commands.RestoreSetting(L"_root.s", root.Get()));

    CXmlDoc missing;
    // No path element here, so the failure is answered to _root.t alone.
    ASSERT_EQ(S_OK, missing.LoadXml(L"<arg><msg>restoreSetting</msg><folder>NoSuchModule</folder></arg>"));
    fw::ComPtr<IXMLDOMElement> missingRoot;
    ASSERT_EQ(S_OK, missing.Root(missingRoot));
    EXPECT_FALSE(m_commands.RestoreSetting(L"_root.t", missingRoot.Get()));
    ts::RemoveTree(common + L"\\" + module);

    std::vector<std::wstring> calls;
    for (const auto& call : m_host.calls) {
        calls.push_back(call.target + L" " + call.label + L" " + call.xml);
    }
    // Two successful restores with two targets each, then one failure with one: five calls. The
    // repeat is still answered with true; only the return value of RestoreSetting tells it from
    // the first.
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
