// The protected-audio plug-in's translation tables, without Windows: built into the plug-in's tests and
// natively with the sanitizers.
#include "plugins/vltfile/tables/VltTables.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vlttables;

// The 35 rows as the table is written, in its order: a mistyped identifier, type or converter in any row
// fails here, and every row is found from both sides.
TEST(VltTables, TheRowsAreTheTableAsWritten)
{
    // Short name that keeps the rows below in the width of the written table.
    constexpr Converter C = Converter::Copy;
    // Kept by hand, apart from the table under test. A row added, removed or moved there needs the
    // same change here, at the same position.
    const PropertyRow expected[] = {
        {-3, kVtBstr, 4615, kVtBstr, C, C},
        {304, kVtDate, 5121, kVtDate, C, C},
        {305, kVtDate, 5122, kVtDate, C, C},
        {500, kVtBstr, 4677, kVtBstr, C, C},
        {400, kVtI8, 4356, kVtI4, Converter::Narrow, Converter::Widen},
        {107, kVtI4, 4353, kVtI4, Converter::FormatOut, Converter::FormatIn},
        {108, kVtI4, 4354, kVtI4, Converter::CodecOut, Converter::CodecIn},
        {401, kVtI8, 4378, kVtI4, Converter::Narrow, Converter::Widen},
        {110, kVtI4, 4355, kVtI4, C, C},
        {113, kVtI4, 4370, kVtI4, C, C},
        {114, kVtI4, 4368, kVtI4, C, C},
        {130, kVtI4, 4364, kVtI4, C, C},
        {211, kVtBstr, 4656, kVtBstr, C, C},
        {212, kVtBstr, 4616, kVtBstr, C, C},
        {214, kVtBstr, 4624, kVtBstr, C, C},
        {218, kVtBstr, 4617, kVtBstr, C, C},
        {219, kVtBstr, 4658, kVtBstr, C, C},
        {220, kVtBstr, 4618, kVtBstr, C, C},
        {503, kVtBstr, 4619, kVtBstr, C, C},
        {11182, kVtUnknown, 4647, kVtUnknown, Converter::PictureOut, Converter::PictureIn},
        {226, kVtBstr, 4610, kVtBstr, C, C},
        {227, kVtBstr, 4611, kVtBstr, C, C},
        {145, kVtI4, 4362, kVtI4, C, C},
        {11134, kVtI4, 4361, kVtI4, C, C},
        {309, kVtDate, 5123, kVtDate, C, C},
        {11184, kVtUnknown, 4640, kVtUnknown, Converter::PictureOut, Converter::PictureIn},
        {11185, kVtUnknown, 4643, kVtUnknown, Converter::PictureOut, Converter::PictureIn},
        {11186, kVtUnknown, 4644, kVtUnknown, Converter::PictureOut, Converter::PictureIn},
        {511, kVtBstr, 4646, kVtBstr, C, C},
        {512, kVtBstr, 5385, kVtBstr, C, C},
        {513, kVtBstr, 5426, kVtBstr, C, C},
        {514, kVtBstr, 5386, kVtBstr, C, C},
        {216, kVtBstr, 4620, kVtBstr, C, C},
        {221, kVtBstr, 4614, kVtBstr, C, C},
        {129, kVtI4, 4357, kVtI4, C, C},
    };
    size_t count = 0;
    const PropertyRow* rows = Rows(&count);
    // Has to stop the test when the counts differ, because the loop reads both tables with the
    // same index.
    ASSERT_EQ(std::size(expected), count);
    for (size_t i = 0; i < count; ++i) {
        const PropertyRow& want = expected[i];
        // Rows are counted from 1 in the message, so "row 5" is expected[4], the one with
        // framework id 400.
        SCOPED_TRACE("row " + std::to_string(i + 1) + ", framework id " + std::to_string(want.frameworkId));
        EXPECT_EQ(want.frameworkId, rows[i].frameworkId);
        EXPECT_EQ(want.frameworkType, rows[i].frameworkType);
        EXPECT_EQ(want.handlerId, rows[i].handlerId);
        EXPECT_EQ(want.handlerType, rows[i].handlerType);
        EXPECT_EQ(want.toHandler, rows[i].toHandler);
        EXPECT_EQ(want.toFramework, rows[i].toFramework);
        // Compares addresses: the lookup must return this very row. If an identifier stood in two
        // rows, a lookup could return only one of them and the other row would fail.
        EXPECT_EQ(&rows[i], RowByFrameworkId(want.frameworkId));
        EXPECT_EQ(&rows[i], RowByHandlerId(want.handlerId));
    }
    // Identifiers without a row give null, which callers have to check before they use the result.
    EXPECT_EQ(nullptr, RowByFrameworkId(9999));
    EXPECT_EQ(nullptr, RowByHandlerId(4352));
}

TEST(VltTables, RowsWithoutNamedConvertersFollowTheTypeRule)
{
    struct Case {
        std::int32_t id;
        Converter toHandler;
        Converter toFramework;
    };
    // One or more rows for each kind of converter. 400 and 401 go from 64 to 32 bits and so narrow
    // on the way out and widen on the way back, while rows with equal types, such as -3 and 304,
    // copy.
    const Case cases[] = {
        {-3, Converter::Copy, Converter::Copy},
        {400, Converter::Narrow, Converter::Widen},
        {401, Converter::Narrow, Converter::Widen},
        {107, Converter::FormatOut, Converter::FormatIn},
        {108, Converter::CodecOut, Converter::CodecIn},
        {11182, Converter::PictureOut, Converter::PictureIn},
        {11186, Converter::PictureOut, Converter::PictureIn},
        {304, Converter::Copy, Converter::Copy},
    };
    for (const Case& c : cases) {
        const PropertyRow* row = RowByFrameworkId(c.id);
        ASSERT_NE(nullptr, row) << c.id;
        EXPECT_EQ(c.toHandler, row->toHandler) << c.id;
        EXPECT_EQ(c.toFramework, row->toFramework) << c.id;
    }
    // Different types do not convert just because both are known: a text to a 32-bit number has no
    // rule and is Invalid.
    EXPECT_EQ(Converter::Invalid, DerivedConverter(kVtBstr, kVtI4));
}

TEST(VltTables, NarrowTakesOnlyValuesThatFitIn32Bits)
{
    std::int32_t out = 0;
    EXPECT_FALSE(Narrow(5000000000LL, &out));
    // One below INT32_MIN, the nearest value that must be refused; INT32_MIN itself is taken
    // further down.
    EXPECT_FALSE(Narrow(-2147483649LL, &out));
    ASSERT_TRUE(Narrow(-7, &out));
    EXPECT_EQ(-7, out);
    ASSERT_TRUE(Narrow(INT32_MIN, &out));
    EXPECT_EQ(INT32_MIN, out);
}

TEST(VltTables, FormatAndCodecCodes)
{
    struct Case {
        std::int32_t (*convert)(std::int32_t);
        std::int32_t in;
        std::int32_t out;
    };
    // 999 stands for an unknown format, which goes out as 1, the same as 257. In the other
    // direction an unknown code gives 0, as 7 does for formats and 15 and 20 for codecs. Format 0
    // from the handler is no failure, though: it reads as 256.
    const Case cases[] = {
        {FormatToHandler, 257, 1},      {FormatToHandler, 256, 256}, {FormatToHandler, 999, 1},
        {FormatToHandler, 263, 0x1001}, {FormatToFramework, 0, 256}, {FormatToFramework, 7, 0},
        {FormatToFramework, 9, 272},    {CodecToFramework, 7, 262},  {CodecToFramework, 16, 270},
        {CodecToFramework, 15, 0},      {CodecToFramework, 20, 0},   {CodecToHandler, 268, 13},
        {CodecToHandler, 274, 0},       {CodecToHandler, 279, 23},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.out, c.convert(c.in)) << c.in;
    }
}

// What goes to the handler comes back as it was, for every code that has a partner.
TEST(VltTables, CodesRoundTrip)
{
    // Starts at 257, because 256 does not come back and is checked on its own below.
    for (std::int32_t code = 257; code <= 272; ++code) {
        if (code == 269 || code == 270 || code == 271) {
            continue; // no file format of these codes
        }
        EXPECT_EQ(code, FormatToFramework(FormatToHandler(code))) << code;
    }
    // 256 goes out as 256, which the handler's side reads back as no format.
    EXPECT_EQ(0, FormatToFramework(FormatToHandler(256)));
    for (std::int32_t code = 256; code <= 279; ++code) {
        // 274 to 276 have no codec on the handler's side. They go out as 0, and 0 has to come back
        // as 0, not as some real codec.
        std::int32_t expected = (code >= 274 && code <= 276) ? 0 : code;
        EXPECT_EQ(expected, CodecToFramework(CodecToHandler(code))) << code;
    }
    for (std::int32_t code = 1; code <= 23; ++code) {
        // The same trip from the handler's side, where 15 and 20 are the gaps.
        std::int32_t expected = (code == 15 || code == 20) ? 0 : code;
        EXPECT_EQ(expected, CodecToHandler(CodecToFramework(code))) << code;
    }
}

TEST(VltTables, ErrorsStatusesAndResults)
{
    // Every pair of the error table as written, the range one code at a time.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> errors = {
        {0x80040A05u, 0x80040400u}, {0x8004040Fu, 0x80040401u}, {0x80040412u, 0x80040402u}, {0x8004040Eu, 0x80040403u},
        {0x80040A08u, 0x80040404u}, {0x80040413u, 0x80040405u}, {0x80040A04u, 0x80040408u}, {0x80040A09u, 0x80040409u},
        {0x80040814u, 0x8004040Au}, {0x80040815u, 0x8004040Bu}, {0x80040A02u, 0x80041400u}, {0x8004090Au, 0x80041401u},
    };
    // All 18 codes from 0x80040802 to 0x80040813 fall on one result, which 0x80040815 shares.
    // 0x80040814 lies right behind the range but has its own result, 0x8004040A.
    for (std::uint32_t code = 0x80040802u; code <= 0x80040813u; ++code) {
        errors.push_back({code, 0x8004040Bu});
    }
    for (const auto& pair : errors) {
        EXPECT_EQ(pair.second, TranslateError(pair.first)) << std::hex << pair.first;
    }
    const std::pair<std::uint32_t, std::uint32_t> statuses[] = {
        {0x9003u, 0x80040403u}, {0xD003u, 0x80040403u}, {0xA005u, 0x80041400u},
        {0xE005u, 0x80041400u}, {0xE006u, 0x80040402u},
    };
    for (const auto& pair : statuses) {
        EXPECT_EQ(pair.second, TranslateStatus(pair.first)) << std::hex << pair.first;
    }
    // The nearest codes on both sides of the translated block, 0x80040816 above and 0x80040801
    // below, pass through unchanged. This catches a range that is one too wide.
    EXPECT_EQ(0x80040816u, TranslateError(0x80040816u));
    EXPECT_EQ(0x80040801u, TranslateError(0x80040801u));
    EXPECT_EQ(0x80040400u, TranslateError(0x80040A05u));
    EXPECT_EQ(0x80041401u, TranslateError(0x8004090Au));
    EXPECT_EQ(kSOk, TranslateError(kSOk));
    // Success codes other than kSOk must pass through as they are too.
    EXPECT_EQ(1u, TranslateError(1u));
    // A refused status without a row still has to become a failure, here the general one, while
    // 0x0001 is not refused and gives kSOk.
    EXPECT_EQ(kEFail, TranslateStatus(0x8001u));
    EXPECT_EQ(kSOk, TranslateStatus(0x0001u));
    EXPECT_EQ(0x80040403u, TranslateStatus(0xD003u));
    EXPECT_EQ(0x80041400u, TranslateStatus(0xA005u));
    // The status wins when it is refused, even over kSOk. In the next line status 1 is not
    // refused, so the error code is translated instead.
    EXPECT_EQ(0x80040402u, TranslateResult(kSOk, 0xE006u));
    EXPECT_EQ(0x80040400u, TranslateResult(0x80040A05u, 1u));
    EXPECT_EQ(kEFail, TranslateResult(kSOk, 0x8123u));
}

TEST(VltTables, PicturesStatesAndEvents)
{
    std::int32_t out = -1;
    ASSERT_TRUE(PictureIdToHandler(107, &out));
    EXPECT_EQ(8705, out);
    EXPECT_FALSE(PictureIdToHandler(108, &out));
    // A failed picture lookup writes 0 over the old value, here the 8705 from the call before.
    EXPECT_EQ(0, out);
    ASSERT_TRUE(PictureIdToFramework(8707, &out));
    EXPECT_EQ(11188, out);
    EXPECT_FALSE(PictureIdToFramework(8708, &out));
    EXPECT_STREQ(L"image/png", MimeOfImageCode(0x204));
    // A code without a type gives null and not an empty text, so the result needs a check before
    // it is used as a string.
    EXPECT_EQ(nullptr, MimeOfImageCode(0x202));

    out = -1;
    ASSERT_TRUE(HandlerStateToFramework(13, &out));
    EXPECT_EQ(7, out);
    // Set back to -1 to show that a failed state lookup leaves the output alone, unlike the
    // picture lookup above. Callers that ignore the result would go on with their old value.
    out = -1;
    EXPECT_FALSE(HandlerStateToFramework(1, &out));
    EXPECT_EQ(-1, out);
    ASSERT_TRUE(HandlerEventToFramework(12, &out));
    EXPECT_EQ(10, out);
    // Event 2 has no partner; the player test sees the same event dropped before it reaches the
    // callback.
    EXPECT_FALSE(HandlerEventToFramework(2, &out));
}

} // namespace
