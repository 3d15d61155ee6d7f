/*
 * Runs the file helpers on real files in temporary folders: checking for a file, copying files and
 * trees, rewriting line ends, reading counted strings, replacing a file through a temporary one
 * and writing UTF-8. Several tests walk a table of cases and compare the result with the bytes on
 * disk. Where a call fails or changes nothing, the folder is often listed as well, so that a stray
 * temporary file shows up. Some helpers report success when they leave a file alone, so the tests
 * check contents and not just the return value.
 */
#include "base/FileUtil.h"

#include "tests/support/TestSupport.h"
#include "framework/Handles.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

// A set compares without regard to the order in which the folder is listed. The ts:: prefix is
// needed, as the bare name would mean this function itself.
std::set<std::wstring> FolderEntries(const std::wstring& folder)
{
    const std::vector<std::wstring> names = ts::FolderEntries(folder);
    return std::set<std::wstring>(names.begin(), names.end());
}

// Starts 3, 10, 17 and repeats after 256 bytes. As 7 is odd, a full period holds each byte value
// once, zero, carriage return and line feed among them, so a copy that treats the data as text
// would change it.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    }
    return bytes;
}

} // namespace

TEST(FileUtil, ExistsForFilesAndFoldersAPlainFileOnlyForFiles)
{
    ts::TempDir dir;
    ASSERT_TRUE(ts::WriteFileBytes(dir / L"f.txt", "x"));
    EXPECT_TRUE(FileExists(dir / L"f.txt"));
    EXPECT_TRUE(FileExists(dir.Path()));
    EXPECT_FALSE(FileExists(dir / L"missing.txt"));

    EXPECT_TRUE(IsPlainFile(dir / L"f.txt"));
    // CON, nul.wma and \\.\COM1 name devices, which must not count as files even when the name is
    // joined to a real folder. An empty path is no file either.
    for (const std::wstring& path : {dir.Path(), dir / L"missing.txt", std::wstring(), std::wstring(L"CON"),
                                     dir / L"nul.wma", std::wstring(L"\\\\.\\COM1")}) {
        EXPECT_FALSE(IsPlainFile(path)) << ts::Utf8(path);
    }
}

TEST(FileUtil, CopyFileReplaceKeepsOrReplacesTheDestination)
{
    ts::TempDir dir;
    std::string source = Pattern(5000); // several copy blocks and a partial one
    ASSERT_TRUE(ts::WriteFileBytes(dir / L"src.bin", source));

    EXPECT_TRUE(CopyFileReplace(dir / L"new.bin", dir / L"src.bin", 0));
    EXPECT_EQ(ts::ReadFileOr(dir / L"new.bin"), source);

    // Only overwrite 1 replaces an existing file, a read-only one too.
    ASSERT_TRUE(ts::WriteFileBytes(dir / L"old.bin", "old"));
    ASSERT_TRUE(::SetFileAttributesW((dir / L"old.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    // Overwrite is compared with 1 and not taken as true or false: 2 and -1 keep the old file just
    // as 0 does. Keeping it still returns true, so true means that the destination is there, not
    // that it was copied.
    for (int overwrite : {0, 2, -1}) {
        EXPECT_TRUE(CopyFileReplace(dir / L"old.bin", dir / L"src.bin", overwrite));
        EXPECT_EQ(ts::ReadFileOr(dir / L"old.bin"), "old") << overwrite;
    }
    EXPECT_TRUE(CopyFileReplace(dir / L"old.bin", dir / L"src.bin", 1));
    EXPECT_EQ(ts::ReadFileOr(dir / L"old.bin"), source);

    // A failed copy leaves neither a cut-short file nor a stray copy behind, and an old file as it was.
    ASSERT_TRUE(ts::WriteFileBytes(dir / L"kept.bin", "kept"));
    EXPECT_FALSE(CopyFileReplace(dir / L"none.bin", dir / L"missing.bin", 1));
    EXPECT_FALSE(CopyFileReplace(dir / L"kept.bin", dir / L"missing.bin", 1));
    EXPECT_EQ(ts::ReadFileOr(dir / L"kept.bin"), "kept");
    EXPECT_FALSE(CopyFileReplace(dir / L"no-folder\\x.bin", dir / L"src.bin", 0));
    // The exact listing shows that none.bin was never left behind and that no temporary copy
    // remains.
    EXPECT_EQ(FolderEntries(dir.Path()), (std::set<std::wstring>{L"src.bin", L"new.bin", L"old.bin", L"kept.bin"}));
}

TEST(FileUtil, CopyFolderTreeFollowsDepthAndOverwrite)
{
    ts::TempDir dir;
    std::wstring src = dir / L"src";
    ASSERT_TRUE(ts::MakeDirs(src + L"\\sub\\deeper\\deepest"));
    ASSERT_TRUE(ts::MakeDirs(src + L"\\empty"));
    ASSERT_TRUE(ts::WriteFileBytes(src + L"\\main.swf", "movie"));
    ASSERT_TRUE(ts::WriteFileBytes(src + L"\\sub\\data.xml", "<conf_data/>"));
    ASSERT_TRUE(ts::WriteFileBytes(src + L"\\sub\\deeper\\c.txt", "c"));
    ASSERT_TRUE(ts::WriteFileBytes(src + L"\\sub\\deeper\\deepest\\d.txt", "d"));

    // Depth counts folder levels with the source itself as the first: 1 copies only its own files,
    // 2 adds sub and empty, 3 adds sub\deeper, and 4 reaches deepest.
    struct Case {
        int depth;
        bool sub, deeper, deepest;
    } cases[] = {{1, false, false, false}, {2, true, false, false}, {3, true, true, false}, {4, true, true, true}};
    for (const auto& c : cases) {
        std::wstring dst = dir / (L"dst" + std::to_wstring(c.depth));
        // The destination must exist beforehand: the walk makes subfolders but not its own top
        // folder, as the last check of this test shows.
        ASSERT_TRUE(ts::MakeDirs(dst));
        EXPECT_TRUE(CopyFolderTree(dst, src, c.depth, 0)) << c.depth;
        EXPECT_EQ(ts::ReadFileOr(dst + L"\\main.swf"), "movie") << c.depth;
        EXPECT_EQ(ts::Exists(dst + L"\\sub\\data.xml"), c.sub) << c.depth;
        // An empty folder is copied too. It lies on the same level as sub, so it shares that
        // column.
        EXPECT_EQ(ts::Exists(dst + L"\\empty"), c.sub) << c.depth;
        EXPECT_EQ(ts::Exists(dst + L"\\sub\\deeper\\c.txt"), c.deeper) << c.depth;
        EXPECT_EQ(ts::Exists(dst + L"\\sub\\deeper\\deepest\\d.txt"), c.deepest) << c.depth;
    }

    // The user's files stay unless overwrite is 1; missing ones are added either way.
    std::wstring user = dir / L"user";
    ASSERT_TRUE(ts::MakeDirs(user + L"\\sub"));
    ASSERT_TRUE(ts::WriteFileBytes(user + L"\\sub\\data.xml", "<mine/>"));
    // With overwrite 0 the user's data.xml is kept while main.swf, which was missing, is added;
    // the walk still succeeds.
    EXPECT_TRUE(CopyFolderTree(user, src, 3, 0));
    EXPECT_EQ(ts::ReadFileOr(user + L"\\sub\\data.xml"), "<mine/>");
    EXPECT_EQ(ts::ReadFileOr(user + L"\\main.swf"), "movie");
    EXPECT_TRUE(CopyFolderTree(user, src, 3, 1));
    EXPECT_EQ(ts::ReadFileOr(user + L"\\sub\\data.xml"), "<conf_data/>");

    EXPECT_FALSE(CopyFolderTree(dir / L"dst1", dir / L"missing", 3, 0));
    // A destination that cannot take the files fails the walk.
    EXPECT_FALSE(CopyFolderTree(dir / L"missing-dst", src, 1, 0));
}

TEST(FileUtil, RewriteFileTrimmedMakesLineFeedsAndKeepsEveryLine)
{
    ts::TempDir dir;
    std::wstring path = dir / L"data.xml";
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        // A last line without a line end is the user's data and stays.
        {"a\r\nb", "a\nb"},
        {"<?xml version=\"1.0\"?>\r\n<conf_data><v>1</v></conf_data>",
         "<?xml version=\"1.0\"?>\n<conf_data><v>1</v></conf_data>"},
        {"a\nb\n", "a\nb\n"},
        {"a\r\n\r\n", "a\n\n"},
        {"", ""},
        {"single", "single"},
        // Stray carriage returns at the end go; one inside a line stays, as a text-mode read keeps it.
        {"a\r", "a"},
        {"a\r\r\n", "a\n"},
        {"a\rb\r\n", "a\rb\n"},
        {std::string("a\0b\n\0c", 6), std::string("a\0b\n\0c", 6)},
    };
    // The row "a\r\r\n" is one line, "a\r\r", before its line feed; both carriage returns at its
    // end go and "a\n" is left. The row with zero bytes gives its length of 6 explicitly, since
    // the text would otherwise end at the first zero.
    for (const auto& c : cases) {
        ASSERT_TRUE(ts::WriteFileBytes(path, c.in));
        EXPECT_TRUE(RewriteFileTrimmed(path, L"\n", L""));
        // The fallback text keeps a missing file apart from an empty one, which matters for the
        // row whose result is empty.
        EXPECT_EQ(ts::ReadFileOr(path, "<missing>"), c.out) << c.in;
    }

    // Any other mode writes the line ends as pairs again.
    ASSERT_TRUE(ts::WriteFileBytes(path, "a\nb\r\nc"));
    // The input mixes both kinds of line end. Existing pairs are not doubled, and the last line
    // still gets no line end.
    EXPECT_TRUE(RewriteFileTrimmed(path, L"\r\n", L""));
    EXPECT_EQ(ts::ReadFileOr(path), "a\r\nb\r\nc");

    // To a new path, the original unchanged; a missing file is no error and creates nothing.
    ASSERT_TRUE(ts::WriteFileBytes(path, "x\r\ny"));
    EXPECT_TRUE(RewriteFileTrimmed(path, L"\n", dir / L"copy.xml"));
    EXPECT_EQ(ts::ReadFileOr(dir / L"copy.xml"), "x\ny");
    EXPECT_EQ(ts::ReadFileOr(path), "x\r\ny");
    EXPECT_TRUE(RewriteFileTrimmed(dir / L"missing.xml", L"\n", L""));
    // True comes back although the target's folder is missing and nothing is written, so the
    // result does not tell whether a copy exists. The listing below does.
    EXPECT_TRUE(RewriteFileTrimmed(path, L"\n", dir / L"no-folder\\copy.xml"));
    EXPECT_EQ(FolderEntries(dir.Path()), (std::set<std::wstring>{L"data.xml", L"copy.xml"}));
}

TEST(FileUtil, RewriteThatCannotReplaceLeavesTheFileWhole)
{
    ts::TempDir dir;
    std::wstring path = dir / L"memo.xml";
    ASSERT_TRUE(ts::WriteFileBytes(path, "<memo>\r\nkeep me\r\n</memo>\r\n"));
    // Another reader that does not share deletion keeps the file from being replaced.
    HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Being unable to replace the file also counts as true here; what matters is that the old
    // contents survive whole and that no temporary file stays.
    EXPECT_TRUE(RewriteFileTrimmed(path, L"\n", L""));
    ::CloseHandle(reader);
    EXPECT_EQ(ts::ReadFileOr(path), "<memo>\r\nkeep me\r\n</memo>\r\n");
    EXPECT_EQ(FolderEntries(dir.Path()), (std::set<std::wstring>{L"memo.xml"}));
}

TEST(FileUtil, ReadCountedStringChecksCountAgainstMaximumAndFile)
{
    ts::TempDir dir;
    // Builds the stored form: a four-byte count followed by two-byte units. Count and text are
    // passed separately, so a row can claim more or fewer units than it holds.
    auto counted = [](DWORD count, const std::wstring& units) {
        std::string bytes(reinterpret_cast<const char*>(&count), 4);
        bytes.append(reinterpret_cast<const char*>(units.data()), units.size() * 2);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        DWORD maximum;
        bool ok;
        std::wstring value;
        // The file position after the call, 4 + 2 * count on success: the row "three" ends at 4 +
        // 6 = 10 and leaves "def" unread. A refused count leaves it at 4. In "file too short" 5
        // units need 10 bytes and 8 are left, which is noticed before reading. With -1 the
        // position is not checked.
        LONGLONG positionAfter;
    } cases[] = {
        {"empty", counted(0, L""), 260, true, L"", 4},
        {"three", counted(3, L"abcdef"), 260, true, L"abc", 10},
        {"at maximum", counted(4, L"wxyz"), 4, true, L"wxyz", 12},
        // Refused before any unit is read.
        {"over maximum", counted(5, L"vwxyz"), 4, false, L"", 4},
        {"negative", counted(0xFFFFFFFF, L"ab"), 260, false, L"", 4},
        {"file too short", counted(5, L"abcd"), 260, false, L"", 4},
        {"no count", std::string("\x01\x00", 2), 260, false, L"", -1},
        {"nothing", "", 260, false, L"", -1},
    };
    for (const auto& c : cases) {
        std::wstring path = dir / L"strings.dat";
        ASSERT_TRUE(ts::WriteFileBytes(path, c.bytes));
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // A failed read must leave the caller's string as it was, so it starts with a value that
        // no row expects.
        std::wstring value = L"unchanged";
        EXPECT_EQ(ReadCountedString(file, c.maximum, value), c.ok) << c.name;
        EXPECT_EQ(value, c.ok ? c.value : L"unchanged") << c.name;
        // A move by zero from the current position changes nothing and just reports where the file
        // pointer is.
        LARGE_INTEGER zero = {}, position = {};
        ::SetFilePointerEx(file, zero, &position, FILE_CURRENT);
        if (c.positionAfter >= 0) {
            EXPECT_EQ(position.QuadPart, c.positionAfter) << c.name;
        }
        ::CloseHandle(file);
    }

    // Strings follow one another in a file.
    std::wstring path = dir / L"list.dat";
    // The records take 8, 14 and 4 bytes. The fourth read therefore starts at the end of the file,
    // finds no count and fails, whereas the empty third string is a success.
    ASSERT_TRUE(ts::WriteFileBytes(path, counted(2, L"RS") + counted(5, L"Photo") + counted(0, L"")));
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::wstring a, b, c, d;
    EXPECT_TRUE(ReadCountedString(file, 260, a));
    EXPECT_TRUE(ReadCountedString(file, 260, b));
    EXPECT_TRUE(ReadCountedString(file, 260, c));
    EXPECT_FALSE(ReadCountedString(file, 260, d));
    EXPECT_EQ(a, L"RS");
    EXPECT_EQ(b, L"Photo");
    EXPECT_EQ(c, L"");
    ::CloseHandle(file);
}

TEST(FileUtil, ReplaceFileSafelyReplacesOnlyAWholeNewFile)
{
    // The state of the target before the call. The two held states keep a reader open on it, and
    // kHeldReadOnly also sets the attribute.
    enum class Target { kMissing, kPlain, kReadOnly, kFolder, kHeld, kHeldReadOnly };
    struct Case {
        const char* name;
        Target target;
        bool writes; // the writer fills the temporary file and reports success
        bool throws; // the writer throws after writing part of the file
        bool replaced;
    } cases[] = {
        {"new file", Target::kMissing, true, false, true},
        {"plain file", Target::kPlain, true, false, true},
        {"read-only file", Target::kReadOnly, true, false, true},
        {"writer fails", Target::kPlain, false, false, false},
        {"writer fails, no file yet", Target::kMissing, false, false, false},
        {"writer throws", Target::kPlain, false, true, false},
        {"folder", Target::kFolder, true, false, false},
        // A reader that does not share deletion keeps the file from being replaced.
        {"held open", Target::kHeld, true, false, false},
        // The attribute taken away for the move comes back when the move fails.
        {"read-only and held", Target::kHeldReadOnly, true, false, false},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so the count of entries at the end belongs to that row alone.
        ts::TempDir dir;
        const std::wstring path = dir / L"list.xml";
        fw::UniqueHandle reader;
        if (c.target == Target::kFolder) {
            ASSERT_TRUE(ts::MakeDirs(path)) << c.name;
        } else if (c.target != Target::kMissing) {
            ASSERT_TRUE(ts::WriteFileBytes(path, "old")) << c.name;
        }
        // Comes after the contents are written, because a read-only file could not be opened for
        // writing.
        if (c.target == Target::kReadOnly || c.target == Target::kHeldReadOnly) {
            ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)) << c.name;
        }
        if (c.target == Target::kHeld || c.target == Target::kHeldReadOnly) {
            // Without FILE_SHARE_DELETE Windows refuses to delete the file or move another over it
            // while this handle is open.
            reader.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(reader) << c.name;
        }
        std::wstring seen;
        // The temporary file is written before the callback fails or throws, so in those rows
        // there is something to clean up. Nothing here catches the exception: ReplaceFileSafely
        // has to turn it into false.
        bool result = ReplaceFileSafely(path, L"tst", [&](const std::wstring& temp) {
            seen = temp;
            if (!ts::WriteFileBytes(temp, "new")) {
                return false;
            }
            if (c.throws) {
                throw std::runtime_error("cut off");
            }
            return c.writes;
        });
        // Lets go of the target before the checks, whatever the row; for the others this does
        // nothing.
        reader.reset();
        EXPECT_EQ(result, c.replaced) << c.name;
        if (c.target == Target::kFolder) {
            // A folder as target is refused before the writer is called, so no temporary path was
            // ever handed out. The checks further down expect a file, hence the continue.
            EXPECT_TRUE(seen.empty()) << c.name;
            EXPECT_TRUE(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) << c.name;
            continue;
        }
        // The temporary file lay beside the target and is gone either way.
        EXPECT_EQ(seen.substr(0, dir.Path().size() + 4), dir.Path() + L"\\tst") << c.name;
        EXPECT_FALSE(ts::Exists(seen)) << c.name;
        // After a failure the old contents remain, or there is still no file if there was none
        // before.
        const std::string expected = c.replaced ? "new" : c.target == Target::kMissing ? "<none>" : "old";
        EXPECT_EQ(ts::ReadFileOr(path, "<none>"), expected) << c.name;
        // One entry if the target exists, none when the writer fails and there was no file. A
        // temporary file left behind would add one.
        EXPECT_EQ(FolderEntries(dir.Path()).size(), c.replaced || c.target != Target::kMissing ? 1u : 0u) << c.name;
        if (c.target == Target::kHeldReadOnly) {
            EXPECT_TRUE(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY) << c.name;
        }
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A text is written as UTF-8 as it is, its characters beyond the basic plane too; one that has no UTF-8 form
// (a surrogate without its partner) is refused and leaves no file.
TEST(FileUtil, WriteUtf8FileWritesEveryCharacterAndRefusesALoneSurrogate)
{
    // The pair D83D DE00 stands for 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, which takes four
    // bytes in UTF-8. The expected bytes also show that no byte order mark is put in front and
    // that "\r\n" is written unchanged.
    const struct {
        const char* name;
        std::wstring text;
        bool written;
        std::string bytes;
    } cases[] = {
        {"empty", L"", true, ""},
        {"ASCII and accents", L"caf\u00E9\r\n", true, "caf\xC3\xA9\r\n"},
        {"a pair beyond the basic plane", L"\xD83D\xDE00!", true, "\xF0\x9F\x98\x80!"},
        {"a high surrogate alone", L"x\xD83Dy", false, ""},
        {"a low surrogate alone", L"\xDE00", false, ""},
        {"a pair the wrong way round", L"\xDE00\xD83D", false, ""},
        {"a high surrogate at the end", L"ok\xD83D", false, ""},
    };
    for (const auto& c : cases) {
        ts::TempDir dir;
        const std::wstring path = dir / L"out.txt";
        EXPECT_EQ(c.written, WriteUtf8File(path, c.text)) << c.name;
        // The row decides about the file as well as the result: an empty text still makes an empty
        // file, and a refused one makes none.
        EXPECT_EQ(c.written, ts::Exists(path)) << c.name;
        if (c.written) {
            EXPECT_EQ(c.bytes, ts::ReadFileOr(path)) << c.name;
        }
    }
}
