// Result codes: the engine-result translation and the exception's conversion.
#include "components/CdResults.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using namespace cdres;

TEST(CdResults, EngineResultsTranslateByTheTable)
{
    struct Row {
        std::uint32_t engine;
        Hr expected;
    };
    // Success is matched by exact value, not by range: 1025 and 1028 give kOk while 1026 and 1029
    // give kUnexpected. Gaps such as 5 and 23, and 35 just past the last small code, are
    // unexpected too.
    const Row rows[] = {
        {0, kOk},
        {1025, kOk},
        {1028, kOk},
        {1, kCdrCmdSequence},
        {3, kFail},
        {4, kInvalidArg},
        {8, kCdrNoSpace},
        {10, kCdrRunning},
        {14, kCdrNotReady},
        {18, kCdrFileError},
        {24, kCdrUserAbort},
        {25, kHandle},
        {32, kCdrTmpOverflow},
        {33, kFail},
        {34, kCdrFileTooLarge},
        {5, kUnexpected},
        {23, kUnexpected},
        {35, kUnexpected},
        {1026, kUnexpected},
        {1029, kUnexpected},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.expected, HresultFromEngineResult(EngineResultHresult(row.engine))) << row.engine;
    }
}

TEST(CdResults, OtherHresultsPassUnchanged)
{
    // 0x82000004 and 0x00010004 end in 4, which the table would turn into kInvalidArg; they stay
    // unchanged because their upper part is not the engine's.
    for (Hr hr : {kOk, kPointer, kInvalidArg, kFail, kCdwWriteFailed, static_cast<Hr>(0x82000004), Hr(0x00010004)}) {
        EXPECT_EQ(hr, HresultFromEngineResult(hr)) << std::hex << hr;
    }
    EXPECT_TRUE(IsEngineResultHresult(EngineResultHresult(14)));
    // The engine's number sits in the low bits under 0x81000000: 14 is 0x0E, giving 0x8100000E.
    EXPECT_EQ(static_cast<Hr>(0x8100000E), EngineResultHresult(14));
}

TEST(CdResults, ExceptionsBecomeTheirHresults)
{
    EXPECT_EQ(kCdrBur, HresultOfException(CCommonException(kCdrBur)));
    EXPECT_EQ(kOutOfMemory, HresultOfException(std::bad_alloc()));
    // Exceptions that carry no result of their own fall back on kFail.
    EXPECT_EQ(kFail, HresultOfException(std::runtime_error("other")));
    EXPECT_STREQ("CCommonException", CCommonException(kOk).what());
}
