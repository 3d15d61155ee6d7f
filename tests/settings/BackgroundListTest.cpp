// The background list as bytes (portable: also built natively).
#include "settings/BackgroundList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the background list's byte format in memory, without files. One test pins the exact bytes
// the encoder writes; the others pair encoder and decoder, or join pieces from Int32() and
// Counted() into damaged lists. Those helpers use the program's own append functions, so only the
// first test fixes the byte order.
ByteBuffer Bytes(const std::string& s)
{
    return ByteBuffer(s.begin(), s.end());
}

const std::string kMagic("\x01\xEE\x12\xEC", 4);

std::string Int32(std::int32_t value)
{
    ByteBuffer out;
    AppendInt32(out, value);
    return std::string(out.begin(), out.end());
}

std::string Counted(const std::u16string& text)
{
    ByteBuffer out;
    AppendCountedString(out, text);
    return std::string(out.begin(), out.end());
}

} // namespace

TEST(BackgroundList, WritesMagicCountAndPaths)
{
    EXPECT_EQ(Bytes(kMagic + std::string("\0\0\0\0", 4)), EncodeBackgroundList({}));
    // Each path is a 32-bit count of UTF-16 units and then the units, low byte first, with no
    // terminator: "a.j" takes 4 + 6 = 10 bytes.
    EXPECT_EQ(Bytes(kMagic + std::string("\x02\0\0\0", 4) + std::string("\x03\0\0\0a\0.\0j\0", 10) +
                    std::string("\x01\0\0\0\x42\x30", 6)),
              EncodeBackgroundList({u"a.j", u"\u3042"}));
}

TEST(BackgroundList, LeavesOutWhatTheReaderWouldStopAt)
{
    // 260 units is the longest path kept. The one of 261 and the one with an embedded zero are
    // left out, and the paths after them survive.
    const std::u16string longest(260, u'x');
    const std::u16string tooLong(261, u'y');
    const std::u16string withNul(u"a\0b", 3);
    std::vector<std::u16string> read;
    ASSERT_TRUE(DecodeBackgroundList(EncodeBackgroundList({u"first", tooLong, withNul, longest, u"last"}), read));
    EXPECT_EQ((std::vector<std::u16string>{u"first", longest, u"last"}), read);

    // Five paths over the limit are cut off, as the reader would refuse the whole list for its
    // count.
    std::vector<std::u16string> many(size_t(kMaxBackgroundPaths) + 5, u"p");
    ASSERT_TRUE(DecodeBackgroundList(EncodeBackgroundList(many), read));
    EXPECT_EQ(size_t(kMaxBackgroundPaths), read.size());
}

TEST(BackgroundList, ReaderChecksMagicAndCountAndKeepsThePathsBeforeABadOne)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::vector<std::u16string> paths;
    };
    // A bad magic or a count outside 0..10000 fails the whole list. A bad path only ends the
    // reading: the call succeeds with the paths before it, and "c.jpg" after the 261 units is
    // lost. In the last case 5 units are announced but one follows.
    const Case cases[] = {
        {"empty list", kMagic + Int32(0), true, {}},
        {"two paths", kMagic + Int32(2) + Counted(u"a.jpg") + Counted(u"b.swf"), true, {u"a.jpg", u"b.swf"}},
        {"count at the limit, data short", kMagic + Int32(10000) + Counted(u"a.jpg"), true, {u"a.jpg"}},
        {"count 10001", kMagic + Int32(10001) + Counted(u"a.jpg"), false, {}},
        {"negative count", kMagic + Int32(-1) + Counted(u"a.jpg"), false, {}},
        {"wrong magic", std::string("\x02\xEE\x12\xEC", 4) + Int32(1) + Counted(u"a.jpg"), false, {}},
        {"no count", kMagic, false, {}},
        {"nothing", "", false, {}},
        {"second path 261 units",
         kMagic + Int32(3) + Counted(u"a.jpg") + Counted(std::u16string(261, u'x')) + Counted(u"c.jpg"),
         true,
         {u"a.jpg"}},
        {"path cut short", kMagic + Int32(2) + Counted(u"a.jpg") + std::string("\x05\0\0\0b\0", 6), true, {u"a.jpg"}},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> paths{u"stale"};
        EXPECT_EQ(c.ok, DecodeBackgroundList(Bytes(c.bytes), paths)) << c.name;
        EXPECT_EQ(c.paths, paths) << c.name;
    }
}
