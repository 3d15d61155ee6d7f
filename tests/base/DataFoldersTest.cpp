/*
 * Asks for per-user module folders below a temporary application-data folder and for the folders
 * of the running program. The fixture's hook redirects the lookup before a test and is reset
 * afterwards, so expected paths come from Base(). The flag of GetModuleDataFolder chooses between
 * looking and creating; an empty result means a missing subfolder or a refused path. The last test
 * does without the fixture and reads the real program folders.
 */
#include "base/DataFolders.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <thread>
#include <vector>

namespace {

// Every test gets its own application-data folder, so the user's Modules folder is never touched.
class DataFoldersTest : public testing::Test {
protected:
    void SetUp() override { testhooks::SetAppDataFolder(m_appData.Path()); }
    void TearDown() override { testhooks::SetAppDataFolder(L""); }

    std::wstring Base() const { return m_appData.Path() + L"\\Norvane Corporation\\Pellux Daytide\\Modules"; }

    // A member, so the folder exists before SetUp reads its path and is destroyed after TearDown
    // has reset the hook.
    ts::TempDir m_appData;
};

} // namespace

TEST_F(DataFoldersTest, MissingBaseIsNamedWithoutCachingThenCreatedLevelByLevel)
{
    // A missing base is still named, while a missing subfolder gives an empty string; neither call
    // may create a level.
    EXPECT_EQ(GetModuleDataFolder(false), Base());
    EXPECT_FALSE(ts::Exists(m_appData / L"Norvane Corporation"));
    EXPECT_EQ(GetModuleDataFolder(false, L"RSS"), L"");

    // Had the first call cached the missing folder, this one would not create it.
    EXPECT_EQ(GetModuleDataFolder(true), Base());
    EXPECT_TRUE(ts::Exists(Base()));
}

TEST_F(DataFoldersTest, SubFoldersAreCreatedLevelByLevelWithEitherSeparator)
{
    std::wstring nested = Base() + L"\\Music\\Cache\\Art";
    EXPECT_EQ(GetModuleDataFolder(false, L"Music/Cache/Art"), L"");
    EXPECT_EQ(GetModuleDataFolder(true, L"Music/Cache/Art"), nested);
    EXPECT_TRUE(ts::Exists(nested));
    EXPECT_EQ(GetModuleDataFolder(false, L"Music\\Cache\\Art"), nested);
    EXPECT_EQ(GetModuleDataFolder(false, L"Music/Cache/Art"), nested);
    // Created again: already there is fine.
    EXPECT_EQ(GetModuleDataFolder(true, L"Music\\Cache\\Art"), nested);
}

TEST_F(DataFoldersTest, PathsOutsideTheModulesFolderAreRefused)
{
    ASSERT_EQ(GetModuleDataFolder(true), Base());
    // The parent of Modules. "..\MODULES\Music" climbs to it and comes back in, so it is accepted
    // without regard to case and returned as spelled.
    std::wstring product = m_appData.Path() + L"\\Norvane Corporation\\Pellux Daytide";
    struct Case {
        const wchar_t* sub;
        std::wstring expected; // empty: refused
    } cases[] = {
        {L"..", L""},
        {L"../Other", L""},
        {L"RSS\\..\\..\\Other", L""},
        {L"../../../../Escaped", L""},
        // Shares the base's characters but lies beside it.
        {L"..\\ModulesX", L""},
        {L"../Modules-old/RSS", L""},
        {L"RSS/../Photo", Base() + L"\\Photo"},
        {L".\\Calendar", Base() + L"\\Calendar"},
        {L"..\\MODULES\\Music", product + L"\\MODULES\\Music"},
    };
    // Creating goes first: an accepted folder must exist before the second call can find it.
    for (const auto& c : cases) {
        EXPECT_EQ(GetModuleDataFolder(true, c.sub), c.expected) << ts::Utf8(c.sub);
        EXPECT_EQ(GetModuleDataFolder(false, c.sub), c.expected) << ts::Utf8(c.sub);
    }
    EXPECT_FALSE(ts::Exists(product + L"\\Other"));
    EXPECT_FALSE(ts::Exists(product + L"\\ModulesX"));
    EXPECT_FALSE(ts::Exists(product + L"\\Modules-old"));
    EXPECT_FALSE(ts::Exists(m_appData / L"Escaped"));
}

TEST_F(DataFoldersTest, ConcurrentFirstCallersAllGetTheirFolders)
{
    // The base folder is missing: every thread races to create the three levels and to cache them.
    constexpr int kThreads = 8;
    // Sized before the threads start, so a thread writes its own element and the vector never
    // moves.
    std::vector<std::wstring> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i, &results] { results[i] = GetModuleDataFolder(true, L"T" + std::to_wstring(i)); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], Base() + L"\\T" + std::to_wstring(i));
        EXPECT_TRUE(ts::Exists(results[i]));
    }
}

TEST(ProgramFolders, CommonAndProgramFolders)
{
    std::wstring common;
    EXPECT_TRUE(GetCommonModulesFolder(common));
    EXPECT_EQ(::lstrcmpiW(common.c_str(), ts::CommonModulesDir().c_str()), 0) << ts::Utf8(common);

    wchar_t exe[MAX_PATH] = {};
    ASSERT_NE(::GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    std::wstring name = ::PathFindFileNameW(exe);
    std::wstring folder, path;
    GetProgramFolder(folder);
    GetProgramFolderPath(name, path);
    // The folder comes without a trailing backslash, so joining it with the name needs exactly
    // one.
    EXPECT_NE(folder.back(), L'\\');
    EXPECT_EQ(path, folder + L"\\" + name);
    EXPECT_EQ(::lstrcmpiW(path.c_str(), exe), 0);
}
