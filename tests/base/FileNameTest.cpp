/*
 * Reads a list of media types and reserves empty files whose names are PI, a hexadecimal counter
 * and the extension of the type. The fixture writes a small list to a temporary folder and fixes
 * the tick count, so the first candidate is known in advance. Tests call Load with a target folder
 * and then CreateUniqueFile, which gives back the path. For the contention test the executable
 * starts itself again with a filter; two events line up the processes, and a text file brings the
 * helper's names back.
 */
#include "base/FileName.h"
#include "base/NamedMutexGuard.h"

#include "tests/support/MutexHolder.h"
#include "tests/support/TestSupport.h"
#include "framework/Handles.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

// A list with the entries the reader must skip: a four-letter extension, one without a type.
const char kList[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<fileExtList>\n"
                     "  <fileExt type=\"audio/mpeg\">mp3</fileExt>\n"
                     "  <fileExt type=\"audio/x-flac\">flac</fileExt>\n"
                     "  <fileExt>ogg</fileExt>\n"
                     "  <fileExt type=\"audio/mp3\">mp3</fileExt>\n"
                     "  <fileExt type=\"AUDIO/MPEG\">mpa</fileExt>\n"
                     "  <fileExt type=\"video/mp4\">MP4</fileExt>\n"
                     "  <other type=\"image/png\">png</other>\n"
                     "</fileExtList>\n";

// A global because the tick hook takes a plain function, which cannot carry state. FixedTick reads
// it at the time of the call, so a test may change it after SetUp has installed the hook.
DWORD g_tick = 0;
DWORD WINAPI FixedTick()
{
    return g_tick;
}

// The contention helper runs in a second process: the test's own executable with this filter.
constexpr wchar_t kHelperFilter[] = L"--gtest_filter=FileNameHelper.MakesNamesWhenStartedByTheContentionTest";
// These variables are the helper's parameters. In an ordinary run the folder variable is not set,
// and the helper test skips itself.
constexpr wchar_t kHelperFolderVar[] = L"DAYTIDE_FILENAME_FOLDER";
constexpr wchar_t kHelperListVar[] = L"DAYTIDE_FILENAME_LIST";
constexpr wchar_t kHelperOutVar[] = L"DAYTIDE_FILENAME_OUT";
constexpr wchar_t kHelperEventsVar[] = L"DAYTIDE_FILENAME_EVENTS";
constexpr int kNamesPerProcess = 150;
// Both processes try PI4242.mp3 first, so they meet at the same candidates from the start.
constexpr DWORD kContentionTick = 0x4242;

// On success GetEnvironmentVariableW returns the length without the terminator; for a buffer that
// is too small it returns the size needed, here above 1024. An unset, empty or too long variable
// therefore gives an empty string.
std::wstring EnvVar(const wchar_t* name)
{
    wchar_t buffer[1024] = {};
    DWORD n = ::GetEnvironmentVariableW(name, buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

// A null module handle stands for the running executable, which is both the program to start as
// helper and the guide to the folder beside it.
std::wstring OwnExe()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Cuts before the last backslash, so the caller has to add one when joining a name.
std::wstring OwnFolder()
{
    std::wstring path = OwnExe();
    return path.substr(0, path.find_last_of(L'\\'));
}

// Makes names from the same first counter value, so that both processes race for the same candidates.
std::vector<std::wstring> MakeNames(CFileName& names, int count)
{
    g_tick = kContentionTick;
    testhooks::SetUniqueNameTickSource(FixedTick);
    std::vector<std::wstring> made;
    for (int i = 0; i < count; ++i) {
        std::wstring path;
        // Stops at the first failure, so trouble shows up as a list shorter than the count, which
        // both processes check.
        if (!names.CreateUniqueFile(L"audio/mpeg", path)) {
            break;
        }
        made.push_back(path);
    }
    return made;
}

// Gives a test a known list, a fixed tick count and an empty work folder. The list folder and the
// tick source are set through free functions and outlive the fixture object, so TearDown has to
// reset them or the next test would inherit a folder that is gone.
class FileNameTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ts::WriteFileBytes(m_listDir / L"ftlist.xml", kList));
        testhooks::SetFileTypeListFolder(m_listDir.Path());
        // Has a bit above the low 16, so a name that kept the whole value would begin PI1ABCD
        // instead of PIABCD.
        g_tick = 0x1ABCD;
        testhooks::SetUniqueNameTickSource(FixedTick);
    }
    void TearDown() override
    {
        testhooks::SetFileTypeListFolder(std::wstring());
        testhooks::SetUniqueNameTickSource(nullptr);
    }

    // The first member is destroyed last, so COM stays initialised on this thread for the whole
    // test.
    fw::ScopedCoInit m_com;
    ts::TempDir m_listDir;
    ts::TempDir m_work;
};

} // namespace

TEST_F(FileNameTest, ReadsTheListSkippingEntriesWithoutTypeOrThreeLetters)
{
    CFileName names;
    names.Load(m_work.Path());

    struct Case {
        const wchar_t* type;
        const wchar_t* extension;
    } cases[] = {
        {L"audio/mpeg", L"mp3"}, // the first entry of a type wins over the later "AUDIO/MPEG"
        {L"Audio/MPEG", L"mp3"}, // types are compared without case
        {L"audio/mp3", L"mp3"},
        {L"video/mp4", L"MP4"},
        {L"audio/x-flac", L""}, // four letters: skipped
        {L"image/png", L""},    // not a fileExt element
        {L"", L""},             // the entry without a type is not kept
        {L"audio/mpeg ", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names.GetExtension(c.type), c.extension) << ts::Utf8(c.type);
    }

    // GetExtensions adds to what the list already holds. "mpa" is there and is not added again,
    // "mp3" belongs to two types and comes once, and "MP4" is added beside "mp4" because
    // extensions are compared with case.
    fw::CStringList list;
    list.AddTail(L"mpa");
    list.AddTail(L"mp4");
    names.GetExtensions(list);
    std::vector<std::wstring> got(list.begin(), list.end());
    EXPECT_EQ(got, (std::vector<std::wstring>{L"mpa", L"mp4", L"mp3", L"MP4"}));
}

TEST_F(FileNameTest, LoadsOnceButTriesAgainWhileTheListIsEmpty)
{
    ASSERT_TRUE(::DeleteFileW((m_listDir / L"ftlist.xml").c_str()));
    CFileName names;
    names.Load(m_work / L"first");
    std::wstring path;
    EXPECT_FALSE(names.CreateUniqueFile(L"audio/mpeg", path));

    // The XML breaks off inside the closing tag. Its one entry looks complete, yet a document that
    // does not parse adds nothing, so the list stays empty and the next Load reads again.
    ASSERT_TRUE(ts::WriteFileBytes(m_listDir / L"ftlist.xml", "<fileExtList><fileExt type='a/b'>abc</fileExt"));
    names.Load(m_work / L"second");
    EXPECT_EQ(names.GetExtension(L"a/b"), L"");

    ASSERT_TRUE(ts::WriteFileBytes(m_listDir / L"ftlist.xml", kList));
    names.Load(m_work / L"third");
    EXPECT_EQ(names.GetExtension(L"audio/mpeg"), L"mp3");
    // Filled now: neither the list nor the folder changes any more.
    ASSERT_TRUE(ts::WriteFileBytes(m_listDir / L"ftlist.xml", "<fileExtList/>"));
    names.Load(m_work / L"fourth");
    EXPECT_EQ(names.GetExtension(L"audio/mpeg"), L"mp3");
    ASSERT_TRUE(names.CreateUniqueFile(L"audio/mpeg", path));
    // The folder is the one from the Load that filled the list: "first" and "second" were dropped
    // along with their failed reads.
    EXPECT_EQ(path, m_work / L"third\\PIABCD.mp3");
}

TEST_F(FileNameTest, CreatesEmptyArchiveFilesInAFolderItMakes)
{
    // None of these three levels exists yet, so CreateUniqueFile has to make them one after
    // another.
    const std::wstring folder = m_work / L"Profile\\Daytide\\RSS";
    CFileName names;
    names.Load(folder);

    std::wstring first, second;
    ASSERT_TRUE(names.CreateUniqueFile(L"AUDIO/mpeg", first));
    EXPECT_EQ(first, folder + L"\\PIABCD.mp3"); // the low 16 bits of the tick count, upper-case hex
    ASSERT_TRUE(names.CreateUniqueFile(L"video/mp4", second));
    EXPECT_EQ(second, folder + L"\\PIABCD.MP4"); // another extension: the same counter is free
    std::wstring third;
    // This type shares the extension mp3 with the first one, so PIABCD.mp3 is taken and the
    // counter moves on by one.
    ASSERT_TRUE(names.CreateUniqueFile(L"audio/mp3", third));
    EXPECT_EQ(third, folder + L"\\PIABCE.mp3");

    for (const auto& path : {first, second, third}) {
        // Compared for equality, so an extra attribute such as hidden or read-only fails too.
        EXPECT_EQ(::GetFileAttributesW(path.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) << ts::Utf8(path);
        // Starts non-empty, so a read that left it untouched could not pass for an empty file.
        std::string bytes = "x";
        EXPECT_TRUE(ts::ReadFileBytes(path, &bytes));
        EXPECT_EQ(bytes, "");
    }
}

TEST_F(FileNameTest, SkipsTakenNamesAndWrapsAfterFFFF)
{
    // The low 16 bits are FFFF. PIFFFF.mp3 is a file, the counter wraps to 0, PI0.mp3 is a folder,
    // and PI1.mp3 is free. The counter is written without leading zeros.
    g_tick = 0x2FFFF;
    CFileName names;
    names.Load(m_work.Path());
    ASSERT_TRUE(ts::WriteFileBytes(m_work / L"PIFFFF.mp3", "kept"));
    ASSERT_TRUE(ts::MakeDirs(m_work / L"PI0.mp3")); // a folder takes the name too

    std::wstring path;
    ASSERT_TRUE(names.CreateUniqueFile(L"audio/mpeg", path));
    EXPECT_EQ(path, m_work / L"PI1.mp3");
    EXPECT_EQ(ts::ReadFileOr(m_work / L"PIFFFF.mp3"), "kept");
}

TEST_F(FileNameTest, UnknownTypeOrNoFolderMakesNoFile)
{
    const std::wstring folder = m_work / L"made\\anyway";
    CFileName names;
    names.Load(folder);
    std::wstring path;
    EXPECT_FALSE(names.CreateUniqueFile(L"audio/x-flac", path));
    EXPECT_TRUE(ts::Exists(folder)); // the folder is made before the type is looked up
    WIN32_FIND_DATAW found;
    // The pattern catches a PI name with whatever extension; FindFirstFileW reports no match as
    // INVALID_HANDLE_VALUE.
    HANDLE find = ::FindFirstFileW((folder + L"\\PI*").c_str(), &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE);
    if (find != INVALID_HANDLE_VALUE) {
        ::FindClose(find);
    }

    // Without a folder the names would fall into the root of the current drive.
    CFileName noFolder;
    // The list loads even without a folder, so the type is known and the refusal below comes from
    // the folder alone.
    noFolder.Load(std::wstring());
    EXPECT_EQ(noFolder.GetExtension(L"audio/mpeg"), L"mp3");
    EXPECT_FALSE(noFolder.CreateUniqueFile(L"audio/mpeg", path));
    EXPECT_FALSE(ts::Exists(L"\\PIABCD.mp3"));
}

TEST_F(FileNameTest, AReservationMutexKeptByAnotherHolderEndsTheWaitWithoutAFile)
{
    const std::wstring folder = m_work / L"held";
    CFileName names;
    names.Load(folder);
    bool made = true;
    std::wstring path;
    {
        // Has to be the very name that CreateUniqueFile waits for. With another name the holder
        // would block nothing and the call would succeed. A thread may take a mutex it already
        // owns again, so the holder must own it on a different thread.
        ts::MutexHolder holder(L"NqwhQhou532872627Vzmju");
        ASSERT_TRUE(holder.Held());
        // Shortens the wait for the mutex. Declared after the holder, so it ends first and the
        // mutex is let go last.
        testhooks::ScopedNamedMutexBound shortWait(50);
        made = names.CreateUniqueFile(L"audio/mpeg", path);
    }
    EXPECT_FALSE(made);
    // The mutex is waited for before the folder is made, so a wait that ends early leaves no trace
    // on disk.
    EXPECT_FALSE(ts::Exists(folder));
    // Free again, the reservation goes ahead.
    EXPECT_TRUE(names.CreateUniqueFile(L"audio/mpeg", path));
    EXPECT_TRUE(ts::Exists(path));
}

TEST_F(FileNameTest, FailsWhenEveryNameIsTaken)
{
    // Made by the build beside this executable: PI0.mp3 to PIFFFF.mp3.
    const std::wstring folder = OwnFolder() + L"\\filename-all-taken";
    // Shows that the prepared folder is there; without it the call below would find a free name.
    ASSERT_TRUE(ts::Exists(folder + L"\\PIFFFF.mp3"));
    CFileName names;
    names.Load(folder);
    std::wstring path;
    // A full round is 65536 candidates. The path holds the last one tried even though the call
    // fails, so the result, not the path, tells whether a file was made.
    EXPECT_FALSE(names.CreateUniqueFile(L"audio/mpeg", path));
    // Every counter once, from ABCD round to the one before it.
    EXPECT_EQ(path, folder + L"\\PIABCC.mp3");
}

TEST_F(FileNameTest, TheInstalledListKnowsThePodcastTypes)
{
    // Replaces the fixture's small list, and must come before Load, which reads the folder set
    // here.
    testhooks::SetFileTypeListFolder(ts::StagedAppDir());
    CFileName names;
    names.Load(m_work.Path());
    EXPECT_EQ(names.GetExtension(L"audio/mpeg"), L"mp3");
    EXPECT_EQ(names.GetExtension(L"audio/x-m4a"), L"m4a");
    EXPECT_EQ(names.GetExtension(L"video/mp4"), L"mp4");
    fw::CStringList list;
    names.GetExtensions(list);
    for (const auto& extension : list) {
        EXPECT_EQ(extension.size(), 3u) << ts::Utf8(extension);
    }
    EXPECT_EQ(&CFileName::Instance(), &CFileName::Instance());
}

TEST_F(FileNameTest, NamesMadeByTwoProcessesAtOnceNeverCollide)
{
    const std::wstring folder = m_work / L"shared";
    const std::wstring helperOut = m_work / L"helper.txt";
    // The helper says when it is ready; both sides then start when "go" is set.
    const std::wstring events = L"DaytideFileName" + std::to_wstring(::GetCurrentProcessId());
    // Both events must exist before the helper starts, because it only opens them. They are
    // manual-reset, so once set they stay set, and the process id keeps simultaneous test runs
    // apart.
    fw::UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, (events + L"Ready").c_str()));
    fw::UniqueHandle go(::CreateEventW(nullptr, TRUE, FALSE, (events + L"Go").c_str()));
    ASSERT_TRUE(ready && go);
    fw::UniqueHandle helper(ts::StartProcess(
        OwnExe(), kHelperFilter,
        {std::wstring(kHelperFolderVar) + L"=" + folder, std::wstring(kHelperListVar) + L"=" + m_listDir.Path(),
         std::wstring(kHelperOutVar) + L"=" + helperOut, std::wstring(kHelperEventsVar) + L"=" + events}));
    ASSERT_TRUE(helper);
    // The helper's own handle is in the wait as well: if it dies early, the wait ends at once with
    // WAIT_OBJECT_0 + 1 instead of running to the time limit.
    HANDLE waits[] = {ready.get(), helper.get()};
    ASSERT_EQ(::WaitForMultipleObjects(2, waits, FALSE, 60000), WAIT_OBJECT_0) << "the helper never got ready";
    ASSERT_TRUE(::SetEvent(go.get()));

    CFileName names;
    names.Load(folder);
    std::vector<std::wstring> ours = MakeNames(names, kNamesPerProcess);
    // The output is read only after the process has ended, so it is complete. A failed assertion
    // in the helper shows as a non-zero exit code.
    ts::ProcessResult result = ts::WaitProcess(helper.get(), 120000);
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0u);

    std::vector<std::wstring> theirs;
    std::wistringstream lines(ts::Wide(ts::ReadFileOr(helperOut)));
    for (std::wstring line; std::getline(lines, line);) {
        theirs.push_back(line);
    }
    EXPECT_EQ(ours.size(), static_cast<size_t>(kNamesPerProcess));
    EXPECT_EQ(theirs.size(), static_cast<size_t>(kNamesPerProcess));
    std::set<std::wstring> all;
    for (const auto& list : {ours, theirs}) {
        for (const auto& path : list) {
            // An insert that finds the path already in the set means that two calls were given the
            // same name, whichever process made them.
            EXPECT_TRUE(all.insert(path).second) << "given twice: " << ts::Utf8(path);
            EXPECT_TRUE(ts::Exists(path)) << ts::Utf8(path);
        }
    }
}

// Not a test of its own: the second process of the contention test.
TEST(FileNameHelper, MakesNamesWhenStartedByTheContentionTest)
{
    const std::wstring folder = EnvVar(kHelperFolderVar);
    if (folder.empty()) {
        GTEST_SKIP() << "runs only as the contention test's helper";
    }
    fw::ScopedCoInit com;
    // Hooks live in one process, so the fixed list has to be set again here; MakeNames does the
    // same for the tick source.
    testhooks::SetFileTypeListFolder(EnvVar(kHelperListVar));
    CFileName names;
    names.Load(folder);
    const std::wstring events = EnvVar(kHelperEventsVar);
    // Opened with just the rights used: changing the state for SetEvent, SYNCHRONIZE for the wait.
    fw::UniqueHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, (events + L"Ready").c_str()));
    fw::UniqueHandle go(::OpenEventW(SYNCHRONIZE, FALSE, (events + L"Go").c_str()));
    ASSERT_TRUE(ready && go);
    // Set only after the list is loaded, so the helper's start-up time does not eat into the race.
    ASSERT_TRUE(::SetEvent(ready.get()));
    ASSERT_EQ(::WaitForSingleObject(go.get(), 60000), WAIT_OBJECT_0);

    std::vector<std::wstring> made = MakeNames(names, kNamesPerProcess);
    std::wstring text;
    for (const auto& path : made) {
        // One path to a line. The line feed after the last one gives no extra entry, since getline
        // stops at the end of the text.
        text += path + L"\n";
    }
    ASSERT_TRUE(ts::WriteFileBytes(EnvVar(kHelperOutVar), ts::Utf8(text)));
    EXPECT_EQ(made.size(), static_cast<size_t>(kNamesPerProcess));
}
