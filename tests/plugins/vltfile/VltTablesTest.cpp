// The protected-audio plug-in's translation tables, without Windows: built into the plug-in's tests and
// natively with the sanitizers.
#include "plugins/vltfile/tables/VltTables.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace vlttables;

TEST(VltTables, EveryRowIsFoundFromBothSidesAndNoIdentifierRepeats)
{
    size_t count = 0;
    const PropertyRow* rows = Rows(&count);
    ASSERT_EQ(35u, count);
    std::set<std::int32_t> framework;
    std::set<std::int32_t> handler;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(&rows[i], RowByFrameworkId(rows[i].frameworkId));
        EXPECT_EQ(&rows[i], RowByHandlerId(rows[i].handlerId));
        EXPECT_TRUE(framework.insert(rows[i].frameworkId).second);
        EXPECT_TRUE(handler.insert(rows[i].handlerId).second);
        EXPECT_NE(Converter::Invalid, rows[i].toHandler) << rows[i].frameworkId;
        EXPECT_NE(Converter::Invalid, rows[i].toFramework) << rows[i].frameworkId;
    }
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
    EXPECT_EQ(Converter::Invalid, DerivedConverter(kVtBstr, kVtI4));
}

TEST(VltTables, NarrowTakesOnlyValuesThatFitIn32Bits)
{
    std::int32_t out = 0;
    EXPECT_FALSE(Narrow(5000000000LL, &out));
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
    for (std::int32_t code = 257; code <= 272; ++code) {
        if (code == 269 || code == 270 || code == 271) {
            continue; // no file format of these codes
        }
        EXPECT_EQ(code, FormatToFramework(FormatToHandler(code))) << code;
    }
    // 256 goes out as 256, which the handler's side reads back as no format.
    EXPECT_EQ(0, FormatToFramework(FormatToHandler(256)));
    for (std::int32_t code = 256; code <= 279; ++code) {
        std::int32_t expected = (code >= 274 && code <= 276) ? 0 : code;
        EXPECT_EQ(expected, CodecToFramework(CodecToHandler(code))) << code;
    }
    for (std::int32_t code = 1; code <= 23; ++code) {
        std::int32_t expected = (code == 15 || code == 20) ? 0 : code;
        EXPECT_EQ(expected, CodecToHandler(CodecToFramework(code))) << code;
    }
}

TEST(VltTables, ErrorsStatusesAndResults)
{
    EXPECT_EQ(0x8004040Bu, TranslateError(0x80040810u));
    EXPECT_EQ(0x8004040Bu, TranslateError(0x80040802u));
    EXPECT_EQ(0x8004040Bu, TranslateError(0x80040813u));
    EXPECT_EQ(0x8004040Bu, TranslateError(0x80040815u));
    EXPECT_EQ(0x80040816u, TranslateError(0x80040816u));
    EXPECT_EQ(0x80040801u, TranslateError(0x80040801u));
    EXPECT_EQ(0x80040400u, TranslateError(0x80040A05u));
    EXPECT_EQ(0x80041401u, TranslateError(0x8004090Au));
    EXPECT_EQ(kSOk, TranslateError(kSOk));
    EXPECT_EQ(1u, TranslateError(1u));
    EXPECT_EQ(kEFail, TranslateStatus(0x8001u));
    EXPECT_EQ(kSOk, TranslateStatus(0x0001u));
    EXPECT_EQ(0x80040403u, TranslateStatus(0xD003u));
    EXPECT_EQ(0x80041400u, TranslateStatus(0xA005u));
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
    EXPECT_EQ(0, out);
    ASSERT_TRUE(PictureIdToFramework(8707, &out));
    EXPECT_EQ(11188, out);
    EXPECT_FALSE(PictureIdToFramework(8708, &out));
    EXPECT_STREQ(L"image/png", MimeOfImageCode(0x204));
    EXPECT_EQ(nullptr, MimeOfImageCode(0x202));

    out = -1;
    ASSERT_TRUE(HandlerStateToFramework(13, &out));
    EXPECT_EQ(7, out);
    out = -1;
    EXPECT_FALSE(HandlerStateToFramework(1, &out));
    EXPECT_EQ(-1, out);
    ASSERT_TRUE(HandlerEventToFramework(12, &out));
    EXPECT_EQ(10, out);
    EXPECT_FALSE(HandlerEventToFramework(2, &out));
}

} // namespace
