// The engine binding and its trace, against the engine stand-in beside the test program.
#include "EngineTestSupport.h"

#include "components/CdResults.h"
#include "components/cdwriter/EngineCalls.h"

#include <regex>
#include <vector>

namespace e = cdwriter::engine;
using cdtest::CapturingLogger;
using cdtest::EngineFixture;

namespace {

// Matches one bracketed time stamp with four decimals. The brackets and the dot are escaped
// because the text is pasted into larger patterns.
constexpr const char* kStamp = R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{4}\])";

// A failed call is recorded but does not stop the test, which then goes on with handle 0.
DWORD NewHandle()
{
    DWORD handle = 0;
    EXPECT_EQ(0u, e::PrimoSDK_GetHandle(&handle));
    return handle;
}

} // namespace

using EngineBindingTest = EngineFixture;

TEST_F(EngineBindingTest, AUnitReadyRecordHoldsInputsResultOutputsAndBothStamps)
{
    script.AddDrive('D', "NORV CDRW 1.00", primosdk::kCdRw, 1, 3);
    DWORD handle = NewHandle();
    // Drops the record of the GetHandle call, since the pattern below has to match the whole text.
    logger->text.clear();
    DWORD unit = 'D';
    ASSERT_EQ(0u, e::PrimoSDK_UnitReady(handle, &unit));
    char handleText[16];
    std::snprintf(handleText, sizeof handleText, "0x%8.8X", unsigned(handle));
    // The unit appears twice because it is both input and output: 'D' is 0x44 before the call and
    // after it. Stars, bars and brackets are escaped as they are special in a regex.
    std::string expected = std::string("^") + kStamp + " PrimoSDK_UnitReady \\(Enter\\) \\|\\| dwHandle=" + handleText +
                           ", \\*pdwUnit=0x00000044 \\|\\| Return=0 \\(PRIMOSDK_OK\\), \\*pdwUnit=0x00000044 \\|\\| "
                           "PrimoSDK_UnitReady \\(Exit\\) " +
                           kStamp + "\n\n$";
    EXPECT_TRUE(std::regex_match(logger->text, std::regex(expected))) << logger->text;

    // A failure writes no outputs.
    script.RemoveDisc('D');
    logger->text.clear();
    EXPECT_EQ(primosdk::kNotReady, e::PrimoSDK_UnitReady(handle, &unit));
    // The result is followed directly by the exit piece, so a match proves that no output was
    // written between them.
    EXPECT_NE(std::string::npos, logger->text.find("|| Return=14 (PRIMOSDK_NOTREADY) || PrimoSDK_UnitReady (Exit)"))
        << logger->text;
}

TEST_F(EngineBindingTest, ItemFormsOfFlagsSpeedsReleasesBuffersAndHelpers)
{
    script.AddDrive('D', "NORV CDRW 1.00", primosdk::kCdRw, 1, 3);
    DWORD handle = NewHandle();
    DWORD unit = 'D';
    std::vector<BYTE> data(300, 0xAB);
    BYTE cmd[12] = {0x43, 0, 5};
    // The title has to reach the trace uncut, and the logger's 8192-byte piece leaves room for it.
    const std::string titles(1997, 't'); // a CD-TEXT line buffer at its limit
    // The last case keeps a pointer into this string, so it must outlive the table.
    const std::string titlesItem = "szTitle=" + titles + ", szPerformer=";
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* expected;
    };
    // Each case makes one call and names a fragment its record must contain. The fragments that
    // end in bars also prove that nothing follows the value, as with a speed of 8, which has no
    // name. The speed 0xFFFFFFF0 is read as signed, hence -16.
    const Case cases[] = {
        {"no named bit", [&] { e::PrimoSDK_MoveMedium(handle, &unit, 0x00100000); }, "dwFlags=0x00100000 ()"},
        {"named bits", [&] { e::PrimoSDK_MoveMedium(handle, &unit, 0x10020); },
         "dwFlags=0x00010020 (PRIMOSDK_WRITE,PRIMOSDK_CLOSEDISC)"},
        {"named speed", [&] { e::PrimoSDK_WriteAudio(handle, 0x20, 0xFFFFFFF0); }, "dwSpeed=-16 (PRIMOSDK_BEST)"},
        {"plain speed", [&] { e::PrimoSDK_WriteAudio(handle, 0x20, 8); }, "dwSpeed=8 ||"},
        {"release",
         [&] {
             DWORD release = 0;
             e::PrimoSDK_Init(&release);
         },
         "Return=1028 (PRIMOSDK_CDDVDVERSION), *pdwRelease=1.1.512 ||"},
        {"long buffer",
         [&] { e::PrimoSDK_Command(handle, &unit, 12, cmd, 300, data.data(), 2, 1000, nullptr, nullptr, nullptr); },
         "ab,... }"},
        {"null buffer",
         [&] { e::PrimoSDK_Command(handle, &unit, 12, cmd, 0, nullptr, 2, 1000, nullptr, nullptr, nullptr); },
         "dwDataLen=0, pData=null, dwFlag=2 (PRIMOSDK_DATAOUT), dwTimeOut=1000 ([msec])"},
        {"lock helper", [&] { e::LockUnlockCd(TRUE, 'D', "player (000004D2)"); },
         "bLock=TRUE, chDriveLetter=d, pszAppName=player (000004D2) || bResult=TRUE ||"},
        {"long text",
         [&] {
             // The call takes writable buffers, so it gets a copy of the constant text.
             std::string title = titles;
             char performer[] = "", composer[] = "";
             e::PrimoSDK_AddCDText(handle, 0, &title[0], performer, composer);
         },
         titlesItem.c_str()},
    };
    for (const Case& c : cases) {
        // Without this, a fragment left by an earlier case could satisfy the search.
        logger->text.clear();
        c.call();
        EXPECT_NE(std::string::npos, logger->text.find(c.expected)) << c.name << ": " << logger->text;
    }
    // 256 bytes shown of 300, then the mark.
    data.assign(300, 0xAB);
    logger->text.clear();
    e::PrimoSDK_Command(handle, &unit, 12, cmd, 300, data.data(), 2, 1000, nullptr, nullptr, nullptr);
    size_t shown = 0;
    // Steps over both characters of a match, so each byte shown counts once. The count holds
    // because "ab" occurs nowhere else in the record; the handle is printed with capital hex
    // digits.
    for (size_t at = logger->text.find("ab"); at != std::string::npos; at = logger->text.find("ab", at + 2)) {
        ++shown;
    }
    EXPECT_EQ(256u, shown);
}

TEST(EngineBindingFiles, MissingEntriesGiveResultThreeOrAnExceptionAfterTheExitPiece)
{
    // An "engine" that exports none of the engine's entries.
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    // The process id keeps test programs running at the same time out of each other's folder.
    std::string folder = std::string(temp) + "cdwriter-empty-engine-" + std::to_string(::GetCurrentProcessId()) + "\\";
    ::CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(
        ::CopyFileA((cdtest::ProgramFolder() + "VxBlock.dll").c_str(), (folder + "PrimoSDK.dll").c_str(), FALSE));
    {
        // The block ends the logger before the copied DLL is deleted, as Windows refuses to delete
        // a DLL that is still loaded.
        CapturingLogger logger(folder);
        DWORD unit = 'D';
        EXPECT_EQ(primosdk::kInterr, e::PrimoSDK_UnitReady(0, &unit));
        EXPECT_NE(std::string::npos, logger.text.find("|| Return=3 (PRIMOSDK_INTERR) || PrimoSDK_UnitReady (Exit)"))
            << logger.text;

        logger.text.clear();
        DWORD size = 0;
        try {
            // Unlike UnitReady, this call reports a missing entry by throwing instead of returning
            // 3.
            e::PrimoSDK_WriteImage(0, 0x20, 0, &size);
            ADD_FAILURE() << "no exception";
        } catch (const cdres::CCommonException& ex) {
            EXPECT_EQ(cdres::kUnexpected, ex.Result());
        }
        // The pattern is anchored at the end, so the exit piece must be complete before the
        // exception leaves the call.
        EXPECT_TRUE(std::regex_search(logger.text,
                                      std::regex(std::string("PrimoSDK_WriteImage \\(Exit\\) ") + kStamp + "\n\n$")))
            << logger.text;

        EXPECT_FALSE(logger.IsEntryAvailable("PrimoSDK_DiscInfo2"));
        // Asked twice on purpose: the failed lookup is remembered, so the count below rises by one
        // and not by two.
        EXPECT_FALSE(logger.IsEntryAvailable("PrimoSDK_DiscInfo2"));
        EXPECT_EQ(3u, logger.Engine().Lookups()); // UnitReady, WriteImage, DiscInfo2 once
    }
    ::DeleteFileA((folder + "PrimoSDK.dll").c_str());
    ::RemoveDirectoryA(folder.c_str());
}

TEST(EngineBindingFiles, AnEngineLoadedElsewhereIsBorrowedAndSurvivesUnloadAll)
{
    {
        CapturingLogger logger;
        EXPECT_TRUE(logger.LoadEngine());
        EXPECT_FALSE(logger.Engine().Borrowed());
        logger.UnloadAll();
        // The engine must be gone here, or the next part could not tell its own load from a
        // leftover one.
        EXPECT_EQ(nullptr, ::GetModuleHandleA("PrimoSDK.dll"));
    }
    HMODULE other = ::LoadLibraryA((cdtest::ProgramFolder() + "PrimoSDK.dll").c_str());
    ASSERT_NE(nullptr, other);
    {
        CapturingLogger logger;
        // False here means that the logger did not load the engine itself, not that none is
        // available.
        EXPECT_FALSE(logger.LoadEngine());
        EXPECT_TRUE(logger.Engine().Borrowed());
        logger.UnloadAll();
        // The test holds the one reference it took above. If UnloadAll released a module it had
        // not loaded, that reference would be used up and the lookup would return null.
        EXPECT_EQ(other, ::GetModuleHandleA("PrimoSDK.dll"));
    }
    ::FreeLibrary(other);
}

TEST(EngineBindingFiles, OneLoggerPerProcessAndTheEngineOnlyFromTheComponentFolder)
{
    // Expects the construction to throw with the unexpected result; getting past make() is the
    // failure.
    auto expectUnexpected = [](const std::function<void()>& make) {
        try {
            make();
            ADD_FAILURE() << "constructed";
        } catch (const cdres::CCommonException& ex) {
            EXPECT_EQ(cdres::kUnexpected, ex.Result());
        }
    };
    {
        CapturingLogger first;
        expectUnexpected([] { CapturingLogger second; });
        // The failed second construction must not replace or clear the registered logger.
        EXPECT_EQ(&first, cdwriter::TraceLogger::Current());
    }
    EXPECT_EQ(nullptr, cdwriter::TraceLogger::Current());
    char windows[MAX_PATH] = {};
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    // An engine does lie beside the test program, so this shows that there is no falling back to
    // it from another folder. The path is returned without a closing backslash, which is added
    // here.
    expectUnexpected([&] { CapturingLogger elsewhere(std::string(windows) + "\\"); });
}

TEST_F(EngineBindingTest, AFaultInsideAnEngineEntryBecomesResultThree)
{
    script.AddDrive('D', "NORV CDRW 1.00", primosdk::kCdRw, 1, 3);
    DWORD handle = NewHandle();
    DWORD unit = 'D';
    DWORD v[6] = {};
    // The 1 limits the fault to one call: the first DiscInfo returns 3 and the second works, so a
    // caught fault leaves the binding usable.
    script.SetFault("PrimoSDK_DiscInfo", 1);
    EXPECT_EQ(primosdk::kInterr, e::PrimoSDK_DiscInfo(handle, &unit, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
    EXPECT_EQ(primosdk::kOk, e::PrimoSDK_DiscInfo(handle, &unit, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
    EXPECT_EQ(primosdk::kBlank, v[0]);
}
