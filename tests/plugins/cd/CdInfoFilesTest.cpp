// The Enhanced-CD information file readers, on byte images (CdInfoImages.h).
#include "CdInfoImages.h"
#include "plugins/cd/infofiles/CdInfoFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using cdimages::Bytes;
using cdimages::InfoFile;
using cdimages::Item;
using cdimages::SubInfoFile;

} // namespace

// Entry order in the file decides, not a preference between languages: "fr", "en", "ja" gives
// English because "en" precedes "ja", and the unknown "fr" is passed over.
TEST(CdInfoFiles, LanguageIsTheFirstKnownEntry)
{
    struct Row {
        std::vector<std::string> codes;
        cdinfo::Language language;
        const char* suffix;
    } rows[] = {
        {{"en"}, cdinfo::Language::English, "en"},
        {{"ja", "en"}, cdinfo::Language::Japanese, "ja"},
        {{"fr", "en", "ja"}, cdinfo::Language::English, "en"},
        {{"fr", "de"}, cdinfo::Language::None, "ja"},
        {{}, cdinfo::Language::None, "ja"},
    };
    for (const Row& row : rows) {
        Bytes file = InfoFile(row.codes);
        // Starts as English so that the None rows pass only if the reader writes its result even
        // when no entry is known.
        cdinfo::Language language = cdinfo::Language::English;
        ASSERT_TRUE(cdinfo::ReadInfoLanguage(file.data(), file.size(), &language)) << row.codes.size();
        EXPECT_EQ(row.language, language) << row.codes.size();
        // None still has a suffix, "ja", so a file without a known language leads to the same name
        // as a Japanese one.
        EXPECT_STREQ(row.suffix, cdinfo::SubInfoSuffix(language));
    }
}

TEST(CdInfoFiles, ShortFilesAreUnreadable)
{
    Bytes info = InfoFile({"en", "ja"});
    cdinfo::Language language;
    // Two entries make 48 + 2 * 10 = 68 bytes; at 67 the last entry is incomplete, and the whole
    // read fails although "en" is intact.
    EXPECT_FALSE(cdinfo::ReadInfoLanguage(info.data(), info.size() - 1, &language));
    // 20 bytes end before the entry count at offset 32.
    EXPECT_FALSE(cdinfo::ReadInfoLanguage(info.data(), 20, &language));
    Bytes sub = SubInfoFile({});
    std::vector<cdinfo::TextItem> items;
    // The item count fills bytes 44 and 45, so 45 bytes cut it in half, while 46 hold a complete
    // file of no items.
    EXPECT_FALSE(cdinfo::ReadSubInfoTexts(sub.data(), 45, &items));
    EXPECT_TRUE(cdinfo::ReadSubInfoTexts(sub.data(), 46, &items));
    EXPECT_TRUE(items.empty());
}

TEST(CdInfoFiles, ItemsSelectRecordsAndCarryTexts)
{
    // An odd length (5) takes 2 + 6 bytes: the item after it must still be read.
    Bytes sub = SubInfoFile({{6, "Early"},
                             {1, "00"},
                             {2, "Album"},
                             {8, "Band"},
                             {1, "07"},
                             {3, "skip"},
                             {6, "Seven"},
                             {1, "x9"},
                             {6, "Nowhere"},
                             {1, "99"},
                             {6, "Last"}});
    std::vector<cdinfo::TextItem> items;
    ASSERT_TRUE(cdinfo::ReadSubInfoTexts(sub.data(), sub.size(), &items));
    // Of eleven items four remain: "Early" precedes any record number, type 3 is not carried,
    // "Nowhere" follows the unreadable number "x9" and does not fall back to record 7, and the
    // type 1 items only select. The assertion also guards the indexing below.
    ASSERT_EQ(4u, items.size());
    EXPECT_EQ(0, items[0].record);
    EXPECT_EQ(cdinfo::TextKind::Album, items[0].kind);
    EXPECT_EQ("Album", items[0].text);
    EXPECT_EQ(cdinfo::TextKind::Artist, items[1].kind);
    EXPECT_EQ("Band", items[1].text);
    EXPECT_EQ(7, items[2].record);
    EXPECT_EQ(cdinfo::TextKind::Title, items[2].kind);
    EXPECT_EQ("Seven", items[2].text);
    EXPECT_EQ(99, items[3].record);
}

TEST(CdInfoFiles, AnItemPastTheEndEndsTheWalk)
{
    Bytes sub = SubInfoFile({{1, "01"}, {6, "Kept"}, {6, "Cut short"}});
    // "Cut short" has 9 characters and a padding byte; losing 3 bytes leaves 7 of the 9, so the
    // item is dropped whole, yet the read succeeds.
    sub.resize(sub.size() - 3);
    std::vector<cdinfo::TextItem> items;
    ASSERT_TRUE(cdinfo::ReadSubInfoTexts(sub.data(), sub.size(), &items));
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ("Kept", items[0].text);
    // A count larger than the items present stops at the end as well.
    Bytes declared = SubInfoFile({{1, "02"}, {6, "Two"}}, 500);
    ASSERT_TRUE(cdinfo::ReadSubInfoTexts(declared.data(), declared.size(), &items));
    // The vector still held "Kept" from the first read: a size of 1 shows that a read replaces
    // earlier items.
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ(2, items[0].record);
}
