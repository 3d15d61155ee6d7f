/*
 * Checks the tree of folders and files built from image paths. Each test adds paths and compares
 * the returned outcome, the running totals or the resulting folders and records. Names are
 * compared without regard to case, and a path ending in a separator stands for a folder. The tree
 * keeps the totals, while the folder level reports to its caller what it made or replaced.
 */
#include "components/cdwriter/ImageTree.h"

#include <gtest/gtest.h>

namespace {
ImageFileRecord File(const char16_t* path, std::uint32_t size = 0, const char* source = "")
{
    ImageFileRecord r;
    r.name = path;
    r.size = size;
    r.source = source;
    return r;
}

struct Totals {
    std::uint32_t folders, files, bytes;
    bool operator==(const Totals& o) const { return folders == o.folders && files == o.files && bytes == o.bytes; }
};
// Lets a failed comparison print the three totals in readable form.
std::ostream& operator<<(std::ostream& out, const Totals& t)
{
    return out << t.folders << " folders, " << t.files << " files, " << t.bytes << " bytes";
}
Totals Of(const ImageTree& tree)
{
    return {tree.FolderCount(), tree.FileCount(), tree.ByteCount()};
}

TEST(ImageTree, OutcomesAndTotals)
{
    struct Step {
        const char16_t* path;
        std::uint32_t size;
        std::uint32_t outcome;
        Totals after;
    };
    // Each case runs its steps in order on a fresh tree and checks the totals after each one.
    // Refused paths must leave them unchanged. Replacing a 10-byte file by one of 7 keeps the file
    // count at 1 but brings the bytes to 17.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a file twice: replaced, the byte total holds both sizes",
         {{u"a\\b.txt", 10, kImageFileAdded, {1, 1, 10}}, {u"a\\b.txt", 7, kImageFileReplaced, {1, 1, 17}}}},
        {"a file, then a path through it",
         {{u"a", 1, kImageFileAdded, {0, 1, 1}}, {u"a\\b.txt", 2, kImagePathNameIsFile, {0, 1, 1}}}},
        {"a folder, then a file of its name",
         {{u"a\\", 0, kImageFolderAdded, {1, 0, 0}}, {u"a", 3, kImageFileNameIsFolder, {1, 0, 0}}}},
        {"two folders at once, then again",
         {{u"a\\b\\", 0, kImageFolderAdded, {2, 0, 0}}, {u"a\\b\\", 0, kImageFolderExists, {2, 0, 0}}}},
        {"an existing folder below a new one",
         {{u"a\\", 0, kImageFolderAdded, {1, 0, 0}},
          {u"a\\b\\c\\", 0, kImageFolderAdded, {3, 0, 0}},
          {u"A\\B\\c.txt", 5, kImageFileAdded, {3, 1, 5}}}},
        {"a file at the root", {{u"x.txt", 4, kImageFileAdded, {0, 1, 4}}}},
    };
    for (const auto& c : cases) {
        ImageTree tree;
        for (const auto& s : c.steps) {
            EXPECT_EQ(tree.AddPath(File(s.path, s.size)), s.outcome) << c.name;
            EXPECT_EQ(Of(tree), s.after) << c.name;
        }
    }
}

TEST(ImageTree, FolderLevelCountsTheFoldersItMade)
{
    ImageFolder root;
    std::uint32_t replaced = 0;
    // The folder level adds the number of folders it made to the outcome code: one for a here, two
    // for x and y next, and none once both exist.
    EXPECT_EQ(root.AddPath(File(u"a\\b.txt"), replaced), kImageFileAdded + 1);
    EXPECT_EQ(root.AddPath(File(u"x\\y\\"), replaced), kImageFolderAdded + 2);
    EXPECT_EQ(root.AddPath(File(u"x\\y\\z.txt", 9), replaced), kImageFileAdded);
    EXPECT_EQ(root.AddPath(File(u"x\\y\\z.txt", 1), replaced), kImageFileReplaced);
    // The size of the replaced file, 9, is handed back, not that of the new one.
    EXPECT_EQ(replaced, 9u);
}

TEST(ImageTree, NamesAndSeparators)
{
    ImageTree tree;
    tree.AddPath(File(u"a\\y.txt"));
    tree.AddPath(File(u"A\\x.txt")); // the folder a, its first spelling kept
    ASSERT_EQ(tree.Root().Folders().size(), 1u);
    const ImageFolder& a = tree.Root().Folders()[0];
    EXPECT_EQ(a.Name(), u"a");
    ASSERT_EQ(a.Files().size(), 2u);
    EXPECT_EQ(a.Files()[1].name, u"x.txt");

    // A slash separates only where no backslash follows.
    ImageTree slashes;
    // After the split at the backslash, b/c.txt holds no further one, so its slash separates too.
    // Both this path and the next lead to the same file.
    slashes.AddPath(File(u"a\\b/c.txt"));
    slashes.AddPath(File(u"a/b/c.txt", 2));
    ASSERT_EQ(slashes.Root().Folders().size(), 1u);
    const ImageFolder& sa = slashes.Root().Folders()[0];
    ASSERT_EQ(sa.Folders().size(), 1u);
    EXPECT_EQ(sa.Folders()[0].Name(), u"b");
    EXPECT_EQ(sa.Folders()[0].Files().size(), 1u);
    // Here a backslash follows the slash, so a/b is one folder name, and a second root folder
    // appears beside a.
    EXPECT_EQ(slashes.AddPath(File(u"a/b\\c.txt")), kImageFileAdded);
    EXPECT_EQ(slashes.Root().Folders()[1].Name(), u"a/b");

    // The record keeps its source; the replacement takes the new one.
    ImageTree sources;
    sources.AddPath(File(u"d\\f.wav", 1, "C:\\one.wav"));
    // A replaced file takes the new spelling as well, whereas a folder keeps its first one.
    sources.AddPath(File(u"D\\F.WAV", 2, "C:\\two.wav"));
    const ImageFileRecord& f = sources.Root().Folders()[0].Files()[0];
    EXPECT_EQ(f.source, "C:\\two.wav");
    EXPECT_EQ(f.name, u"F.WAV");

    // Case is ignored for accented letters too, in both directions.
    EXPECT_TRUE(SameImageName(u"\u00C9t\u00E9", u"\u00E9T\u00C9"));
    // A name that is just the beginning of another does not match it.
    EXPECT_FALSE(SameImageName(u"ab", u"abc"));

    tree.Reset();
    EXPECT_EQ(Of(tree), (Totals{0, 0, 0}));
    EXPECT_TRUE(tree.Root().Folders().empty());
}

TEST(ImageTree, FindSearchesFromTheLastEntry)
{
    ImageTree tree;
    tree.AddPath(File(u"a\\"));
    tree.AddPath(File(u"b\\"));
    // The result is an index into the folder list, or -1 when nothing matches.
    EXPECT_EQ(tree.Root().FindFolder(u"B"), 1);
    EXPECT_EQ(tree.Root().FindFolder(u"c"), -1);
    // Folders and files are searched apart, so the folder a is not found as a file.
    EXPECT_EQ(tree.Root().FindFile(u"a"), -1);
}
} // namespace
