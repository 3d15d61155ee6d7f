// The counted strings and the two change files as bytes (portable: also built natively).
#include "base/changes/ChangeLists.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Callers build the string with an explicit length, because a plain literal would end at its first
// zero byte. This copies the embedded zeros too.
ByteBuffer Bytes(const std::string& s)
{
    return ByteBuffer(s.begin(), s.end());
}

} // namespace

TEST(CountedString, WritesCountAndUnitsUpToTheFirstNul)
{
    ByteBuffer out;
    // The count is in UTF-16 units, not bytes: 3 units give 4 + 3 * 2 = 10 bytes. U+3042 is stored
    // low byte first, as 0x42 0x30.
    AppendCountedString(out, u"Ab\u3042");
    EXPECT_EQ(Bytes(std::string("\x03\0\0\0A\0b\0\x42\x30", 10)), out);
    out.clear();
    // The string holds 4 units, but the count written is 2 and the "S" behind the NUL is dropped:
    // 4 + 2 * 2 = 8 bytes.
    AppendCountedString(out, std::u16string(u"RS\0S", 4));
    EXPECT_EQ(Bytes(std::string("\x02\0\0\0R\0S\0", 8)), out);
    out.clear();
    AppendCountedString(out, u"");
    EXPECT_EQ(Bytes(std::string("\0\0\0\0", 4)), out);
}

TEST(CountedString, ReaderChecksCountAgainstMaximumAndData)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t maximum;
        bool ok;
        // The text after the read. A refused read has to leave the preset "keep" untouched.
        std::u16string text;
    };
    // The maximum is inclusive: count 2 passes at maximum 2, count 3 fails although its data is
    // complete. The negative count is 0xFFFFFFFF when unsigned, one above the maximum given. In
    // "units cut short", 3 units need 6 bytes and 5 are there.
    const Case cases[] = {
        {"exact", std::string("\x02\0\0\0h\0i\0", 8), 260, true, u"hi"},
        {"empty", std::string("\0\0\0\0", 4), 0, true, u""},
        {"count at the maximum", std::string("\x02\0\0\0h\0i\0", 8), 2, true, u"hi"},
        {"count above the maximum", std::string("\x03\0\0\0a\0b\0c\0", 10), 2, false, u"keep"},
        {"negative count",
         std::string("\xFF\xFF\xFF\xFF"
                     "a\0",
                     6),
         0xFFFFFFFFu - 1, false, u"keep"},
        {"units cut short", std::string("\x03\0\0\0a\0b\0c", 9), 260, false, u"keep"},
        {"count cut short", std::string("\x01\0\0", 3), 260, false, u"keep"},
    };
    for (const auto& c : cases) {
        ByteBuffer data = Bytes(c.bytes);
        CountedReader reader(data);
        std::u16string text = u"keep";
        EXPECT_EQ(c.ok, reader.ReadCountedString(c.maximum, text)) << c.name;
        EXPECT_EQ(c.text, text) << c.name;
        if (!c.ok) {
            // The position goes back to before the count, even where the count itself was read.
            EXPECT_EQ(data.size(), reader.Remaining()) << c.name << ": a failed read keeps the position";
        }
    }
}

TEST(ChangedModules, EncodesFlagCountAndNamesInOrder)
{
    CSettingChangeList list;
    list.flag = 1;
    list.names = {u"", u"Photo", u"RSS"};
    EXPECT_EQ(Bytes(std::string("\x01\0\0\0\x03\0\0\0"
                                "\0\0\0\0"
                                "\x05\0\0\0P\0h\0o\0t\0o\0"
                                "\x03\0\0\0R\0S\0S\0",
                                8 + 4 + 14 + 10)),
              EncodeChangedModules(list));
    // The flag alone makes a list worth writing: 8 bytes, flag 1 and count 0.
    CSettingChangeList wakeupOnly;
    wakeupOnly.flag = 1;
    EXPECT_FALSE(wakeupOnly.IsEmpty());
    EXPECT_EQ(Bytes(std::string("\x01\0\0\0\0\0\0\0", 8)), EncodeChangedModules(wakeupOnly));
    EXPECT_TRUE(CSettingChangeList().IsEmpty());
}

TEST(ChangedModules, ReaderTakesWhatTheWriterWrote)
{
    CSettingChangeList list;
    // The empty name at the front is an entry like the others and must survive the round trip. The
    // flag stays at its default and is read back as 0.
    list.names = {u"", u"Clock", u"Calendar", u"Music", u"Visualizer", u"RSS"};
    CSettingChangeList read;
    ASSERT_TRUE(DecodeChangedModules(EncodeChangedModules(list), read));
    EXPECT_EQ(list.names, read.names);
    EXPECT_EQ(0, read.flag);
}

TEST(ChangedModules, ReaderRefusesCountsOutOfRangeAndStopsAtABadName)
{
    // The names of an earlier read go whatever comes; the wake-up flag is taken once its bytes are there, so
    // that the board still tells the movie of a wake-up change.
    struct Case {
        const char* name;
        std::string bytes;
        std::int32_t flag;
    };
    // 0xE9 0x03 is 1001, low byte first. The first three rows hold four whole flag bytes, so flag
    // 1 is taken although the decoding fails. The last row has only three, so the preset 7 stays.
    const Case refused[] = {
        {"1001 names", std::string("\x01\0\0\0\xE9\x03\0\0", 8), 1},
        {"negative count", std::string("\x01\0\0\0\xFF\xFF\xFF\xFF", 8), 1},
        {"flag without count", std::string("\x01\0\0\0\x01\0", 6), 1},
        {"not even a flag", std::string("\x01\0\0", 3), 7},
    };
    CSettingChangeList read;
    for (const auto& c : refused) {
        // Set again for each row, so that a cleared list and a taken flag can be told from values
        // left by the row before.
        read.names = {u"old"};
        read.flag = 7;
        EXPECT_FALSE(DecodeChangedModules(Bytes(c.bytes), read)) << c.name;
        EXPECT_TRUE(read.names.empty()) << c.name;
        EXPECT_EQ(c.flag, read.flag) << c.name;
    }

    // A name above 260 units ends the reading with the names before it.
    ByteBuffer bytes;
    // Three names are announced and the second has 261 units. The result is still true, with
    // "Photo" alone: the well-formed "Clock" behind the bad name is not picked up.
    AppendInt32(bytes, 0);
    AppendInt32(bytes, 3);
    AppendCountedString(bytes, u"Photo");
    AppendCountedString(bytes, std::u16string(261, u'x'));
    AppendCountedString(bytes, u"Clock");
    ASSERT_TRUE(DecodeChangedModules(bytes, read));
    EXPECT_EQ(std::vector<std::u16string>{u"Photo"}, read.names);

    // A file cut short keeps what was read.
    bytes.clear();
    AppendInt32(bytes, 1);
    AppendInt32(bytes, 2);
    // 260 units is the longest name accepted. The lone byte 4 after it is a count cut short, which
    // ends the reading without making it a failure.
    AppendCountedString(bytes, std::u16string(260, u'y'));
    bytes.push_back(4);
    ASSERT_TRUE(DecodeChangedModules(bytes, read));
    EXPECT_EQ(1, read.flag);
    EXPECT_EQ(std::vector<std::u16string>{std::u16string(260, u'y')}, read.names);
}

TEST(AddedFeeds, EncodesPairsOldestFirstAndReadsThemBack)
{
    const std::vector<AddedFeed> feeds = {{u"http://a/rss", u"A"}, {u"http://b/feed", u""}};
    const ByteBuffer bytes = EncodeAddedFeeds(feeds);
    // Each string takes 4 bytes of count plus 2 per unit: 12 units give 28, 1 gives 6, 13 give 30,
    // and the empty title is just its count of 4.
    EXPECT_EQ(Bytes(std::string("\x02\0\0\0"
                                "\x0C\0\0\0h\0t\0t\0p\0:\0/\0/\0a\0/\0r\0s\0s\0"
                                "\x01\0\0\0A\0"
                                "\x0D\0\0\0h\0t\0t\0p\0:\0/\0/\0b\0/\0f\0e\0e\0d\0"
                                "\0\0\0\0",
                                4 + 28 + 6 + 30 + 4)),
              bytes);
    std::vector<AddedFeed> read;
    ASSERT_TRUE(DecodeAddedFeeds(bytes, read));
    ASSERT_EQ(2u, read.size());
    EXPECT_EQ(u"http://b/feed", read[1].url);
    EXPECT_EQ(u"", read[1].title);
}

TEST(AddedFeeds, ACutShortFileKeepsThePairsBeforeTheDamage)
{
    ByteBuffer bytes = EncodeAddedFeeds({{u"http://a/", u"A"}, {u"http://b/", u"B"}});
    // The lost byte belongs to the second title. Its URL is whole, yet the pair is left out, and
    // unlike the changed modules the result is false.
    bytes.resize(bytes.size() - 1);
    std::vector<AddedFeed> read;
    EXPECT_FALSE(DecodeAddedFeeds(bytes, read));
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ(u"http://a/", read[0].url);
    read.clear();
    // Two bytes cannot hold the four-byte pair count.
    EXPECT_FALSE(DecodeAddedFeeds(Bytes(std::string("\x01\0", 2)), read));
    EXPECT_TRUE(read.empty());
}
