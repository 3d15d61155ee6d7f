// CD-TEXT packs: block choice by character set and language, texts across packs, tab repeats.
#include "components/CdText.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cdtext;

namespace {

// Packs of one block built by hand: the strings of a pack type laid out over 12-byte packs.
class PackWriter {
public:
    // Writes the block's title packs, its performer packs and then two size packs. The sequence
    // number runs on from one block to the next, so blocks must be added in the order they should
    // appear.
    void Block(int block, int charCode, const std::vector<std::string>& titles,
               const std::vector<std::string>& performers, bool doubleByte = false)
    {
        Texts(kPackTitle, block, titles, doubleByte);
        Texts(kPackPerformer, block, performers, doubleByte);
        // The first size pack carries the character code in its first payload byte, at offset 4.
        // The array's remaining bytes, the two checksum bytes at the end included, are zero.
        std::uint8_t pack[18] = {kPackSizeInfo, 0, m_seq++, std::uint8_t(block << 4), std::uint8_t(charCode)};
        m_packs.insert(m_packs.end(), pack, pack + 18);
        std::uint8_t more[18] = {kPackSizeInfo, 1, m_seq++, std::uint8_t(block << 4)};
        m_packs.insert(m_packs.end(), more, more + 18);
    }
    std::vector<std::uint8_t> Data() const
    {
        std::vector<std::uint8_t> data(4);
        // The big-endian length leaves out its own two bytes but counts the two that follow: four
        // packs are 72 bytes, so it reads 74 and the whole buffer is 76 bytes.
        size_t length = m_packs.size() + 2;
        data[0] = std::uint8_t(length >> 8);
        data[1] = std::uint8_t(length);
        data.insert(data.end(), m_packs.begin(), m_packs.end());
        return data;
    }

private:
    void Texts(std::uint8_t type, int block, const std::vector<std::string>& strings, bool doubleByte)
    {
        std::vector<std::uint8_t> stream;
        // Runs parallel to the stream and holds the track each byte belongs to, terminators
        // included.
        std::vector<int> track;
        for (size_t t = 0; t < strings.size(); ++t) {
            for (char c : strings[t]) {
                stream.push_back(std::uint8_t(c));
                track.push_back(int(t));
            }
            // Double-byte text ends in a double-byte zero.
            for (int z = 0; z < (doubleByte ? 2 : 1); ++z) {
                stream.push_back(0);
                track.push_back(int(t));
            }
        }
        for (size_t at = 0; at < stream.size(); at += 12) {
            // A pack names the track of its first byte only. The 25-character album title and its
            // zero fill 26 bytes, so the third pack starts at byte 24 with track 0 yet also holds
            // "One" and "Two"; a reader must count terminators to place them. In byte 3, a
            // double-byte pack of block 1 gets 0x90.
            std::uint8_t pack[18] = {type, std::uint8_t(track[at]), m_seq++,
                                     std::uint8_t((doubleByte ? 0x80 : 0) | (block << 4))};
            // A short last pack keeps the zeros from its initialisation as padding.
            for (size_t i = 0; i < 12 && at + i < stream.size(); ++i) {
                pack[4 + i] = stream[at + i];
            }
            m_packs.insert(m_packs.end(), pack, pack + 18);
        }
    }
    std::vector<std::uint8_t> m_packs;
    std::uint8_t m_seq = 0;
};

// Stands in for the text conversion and returns the bytes as they are, so the tests can compare
// plain strings.
std::string Plain(const std::string& bytes, int)
{
    return bytes;
}

// Selects a block and parses it in one step. SelectBlock's return value is dropped, so a test that
// cares about it calls SelectBlock itself; an unmatched selection still goes to ParseTexts.
Texts Parse(const std::vector<std::uint8_t>& data, std::int32_t requested, int language, Selection* out = nullptr)
{
    Selection selection;
    SelectBlock(data.data(), data.size(), requested, language, selection);
    if (out) {
        *out = selection;
    }
    return ParseTexts(data.data(), data.size(), selection, Plain);
}

} // namespace

TEST(CdText, TitlesAndPerformersOfEachTrackAcrossPackBoundaries)
{
    PackWriter writer;
    writer.Block(0, 0x00, {"A Rather Long Album Title", "One", "Two"}, {"The Band", "Singer", "\t"});
    auto data = writer.Data();
    Texts texts = Parse(data, -1, 0x09);
    EXPECT_EQ("A Rather Long Album Title", texts.titles[0]);
    EXPECT_EQ("One", texts.titles[1]);
    EXPECT_EQ("Two", texts.titles[2]);
    EXPECT_EQ("The Band", texts.performers[0]);
    EXPECT_EQ("Singer", texts.performers[2]) << "a tab repeats the previous track's entry";
    // Asking for 12 tracks gives 13 entries, since index 0 is the album; tracks without a text get
    // an empty string.
    auto entries = EntriesFor(texts.titles, 12);
    EXPECT_EQ(13u, entries.size());
    EXPECT_EQ("", entries[12]);
}

TEST(CdText, BlockChoiceByRequestAndUserLanguage)
{
    PackWriter writer;
    writer.Block(0, 0x00, {"Latin"}, {"L"});
    writer.Block(1, 0x80, {"JJ"}, {"JJ"}, true);
    auto data = writer.Data();
    // Each character set found adds one bit: 1 for code 0x00 and 4 for 0x80, together 5. The
    // requests below use the same bits, and -1 leaves the choice to the user's language.
    EXPECT_EQ(5u, CharsetFlags(data.data(), data.size()));
    struct Case {
        std::int32_t requested;
        int language;
        const char* title;
    };
    const Case cases[] = {
        {-1, 0x11, "JJ"},                                            // Japanese user: the MS-JIS block
        {-1, 0x09, "Latin"},                                         // anyone else: the ISO 8859-1 block
        {4, 0x09, "JJ"},     {1, 0x11, "Latin"}, {8, 0x09, "Latin"}, // no Korean block: falls back on the Latin one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.title, Parse(data, c.requested, c.language).titles[0]) << c.requested << "/" << c.language;
    }
    Selection selection;
    // False marks a request that is not accepted, here 3. Finding no block is a different outcome:
    // the call returns true with matched unset.
    EXPECT_FALSE(SelectBlock(data.data(), data.size(), 3, 0x09, selection));
}

TEST(CdText, NoMatchingBlockGivesEmptyTexts)
{
    PackWriter writer;
    writer.Block(0, 0x80, {"JJ"}, {"JJ"}, true);
    auto data = writer.Data();
    Selection selection;
    // The only block is Japanese and the user is not, so nothing is chosen in its place; index 0
    // can still be read and is empty.
    Texts texts = Parse(data, -1, 0x09, &selection);
    EXPECT_FALSE(selection.matched);
    EXPECT_EQ("", texts.titles[0]);
}

TEST(CdText, TruncatedAndHeaderOnlyDataHoldNoTexts)
{
    // A length of 2 covers just the rest of the header, so no packs follow.
    const std::uint8_t header[] = {0x00, 0x02, 0x00, 0x00};
    EXPECT_EQ(0u, CharsetFlags(header, sizeof header));
    Selection selection;
    EXPECT_TRUE(SelectBlock(header, sizeof header, -1, 0x09, selection));
    EXPECT_FALSE(selection.matched);
    PackWriter writer;
    writer.Block(0, 0x00, {"Album", "One"}, {"Band", "Singer"});
    auto data = writer.Data();
    // Titles and performers take one pack each, followed by two size packs, 76 bytes in all.
    // Cutting 7 leaves 69, so only the second size pack is incomplete; the character code in the
    // first one survives and the flags below still read 1.
    data.resize(data.size() - 7); // the last pack cut short is read past
    EXPECT_EQ(1u, CharsetFlags(data.data(), data.size()));
    Texts texts = Parse(data, -1, 0x09);
    EXPECT_EQ("Album", texts.titles[0]);
    EXPECT_EQ("Singer", texts.performers[1]);
}
