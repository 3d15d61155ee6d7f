// The change files on disk: cmf.dat written safely only when there is something to tell, arf.dat queued and
// taken under its mutex.
#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "base/changes/ChangeFiles.h"

#include <gtest/gtest.h>

namespace {

class ChangeFilesTest : public testing::Test {
protected:
    // The hook is set before each test body, so the paths built by Modules() and those used by the
    // code under test share one temporary root.
    void SetUp() override { testhooks::SetAppDataFolder(m_dir.Path()); }
    void TearDown() override { testhooks::SetAppDataFolder(L""); }
    std::wstring Modules() const { return m_dir / L"Norvane Corporation\\Pellux Daytide\\Modules"; }

    ts::TempDir m_dir;
};

} // namespace

TEST_F(ChangeFilesTest, NothingToTellWritesNoFile)
{
    // A default list has no names and no flag. False here means that nothing was due, which the
    // missing file confirms.
    EXPECT_FALSE(WriteChangedModules(CSettingChangeList()));
    EXPECT_FALSE(ts::Exists(Modules() + L"\\cmf.dat"));
}

TEST_F(ChangeFilesTest, TheBoardsReaderReadsWhatTheDialogWrote)
{
    CSettingChangeList list;
    list.flag = 1;
    list.names = {u"", u"Photo", u"RSS"};
    ASSERT_TRUE(WriteChangedModules(list));
    std::string bytes;
    ASSERT_TRUE(ts::ReadFileBytes(Modules() + L"\\cmf.dat", &bytes));
    // The file has to match the encoder byte for byte, so the layout itself is pinned only once,
    // in ChangeListsTest.
    const ByteBuffer expected = EncodeChangedModules(list);
    EXPECT_EQ(std::string(expected.begin(), expected.end()), bytes);
    CSettingChangeList read;
    ASSERT_TRUE(ReadChangedModules(read));
    EXPECT_EQ(list.names, read.names);
    EXPECT_EQ(1, read.flag);
    EXPECT_TRUE(ts::Exists(Modules() + L"\\cmf.dat")) << "the reader leaves the file";

    // A read-only file of an earlier run is replaced whole; no temporary file stays beside it.
    ::SetFileAttributesW((Modules() + L"\\cmf.dat").c_str(), FILE_ATTRIBUTE_READONLY);
    // A shorter list with the other flag value: bytes left from the longer first file, or names
    // left in the reused `read`, would show up below.
    list.names = {u"Clock"};
    list.flag = 0;
    ASSERT_TRUE(WriteChangedModules(list));
    ASSERT_TRUE(ReadChangedModules(read));
    EXPECT_EQ(std::vector<std::u16string>{u"Clock"}, read.names);
    WIN32_FIND_DATAW found;
    // FindFirstFileW gives INVALID_HANDLE_VALUE when no name matches, which is the wanted outcome.
    // A search handle exists, and needs closing, only if a match turned up.
    HANDLE find = ::FindFirstFileW((Modules() + L"\\*.tmp").c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, find);
    if (find != INVALID_HANDLE_VALUE) {
        ::FindClose(find);
    }
}

TEST_F(ChangeFilesTest, AddedFeedsQueueInOrderAndAreTakenOnce)
{
    ASSERT_TRUE(AppendAddedFeed(u"http://a/rss", u"A"));
    ASSERT_TRUE(AppendAddedFeed(u"http://b/rss", u"B"));
    std::vector<AddedFeed> feeds;
    ASSERT_TRUE(TakeAddedFeeds(feeds));
    ASSERT_EQ(2u, feeds.size());
    EXPECT_EQ(u"http://a/rss", feeds[0].url);
    EXPECT_EQ(u"B", feeds[1].title);
    // Taking removes the file, so the second take finds no queue and returns false.
    EXPECT_FALSE(ts::Exists(Modules() + L"\\RSS\\arf.dat"));
    feeds.clear();
    EXPECT_FALSE(TakeAddedFeeds(feeds));
}

TEST_F(ChangeFilesTest, ADamagedQueueIsReplacedByTheNewPairAlone)
{
    ASSERT_TRUE(ts::MakeDirs(Modules() + L"\\RSS"));
    // The explicit length of 10 keeps the embedded zeros. The bytes announce 2 pairs and a URL of
    // 5 units, but a single unit follows, so the first pair already fails.
    ASSERT_TRUE(ts::WriteFileBytes(Modules() + L"\\RSS\\arf.dat", std::string("\x02\0\0\0\x05\0\0\0h\0", 10)));
    std::vector<AddedFeed> feeds;
    EXPECT_FALSE(TakeAddedFeeds(feeds));
    EXPECT_TRUE(ts::Exists(Modules() + L"\\RSS\\arf.dat")) << "a queue that does not read stays for the append";
    ASSERT_TRUE(AppendAddedFeed(u"http://c/", u"C"));
    feeds.clear();
    ASSERT_TRUE(TakeAddedFeeds(feeds));
    // One pair and not three: the append drops the unreadable content instead of adding to its
    // count of 2.
    ASSERT_EQ(1u, feeds.size());
    EXPECT_EQ(u"http://c/", feeds[0].url);
}
