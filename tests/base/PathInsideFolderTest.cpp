/*
 * Runs tables of literal paths through three checks on names: whether a path lies below a folder,
 * whether a relative name has a parent or stream part, and whether a path opens a device. The
 * folder check returns the canonical path when it accepts and an empty string when it refuses, so
 * one comparison covers both the decision and the text. The other two checks answer yes or no. The
 * tests create no files or folders, and a failed row prints its input and lets the remaining rows
 * run.
 */
#include "base/PathInsideFolder.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// The path is made canonical before it is compared. In "Modules/RSS/./sub/../data.xml" the slashes
// turn, "." goes and "sub/.." cancels out, which leaves "Modules\RSS\data.xml".
// "Modules\RSS\..\..\evil.xml" climbs two levels to "Pellux\evil.xml" and is refused.
TEST(PathInsideFolder, OnlyPathsBelowTheFolderAreInside)
{
    // There is no separator at the end, so a row can append "X" or "-old" to make a sibling whose
    // text begins with the whole folder name. A plain prefix comparison would accept it.
    const std::wstring modules = L"C:\\Data\\Pellux\\Modules";
    struct Case {
        // A string object and not a pointer, because the last row has a null character in the
        // middle. A pointer would end the path there and hide the ".." parts behind it.
        std::wstring path;
        std::wstring folder;
        std::wstring inside; // empty: outside
    } cases[] = {
        {modules + L"\\RSS\\data.xml", modules, modules + L"\\RSS\\data.xml"},
        // Canonical first: separators, "." and ".." that stay below the folder.
        {modules + L"/RSS/./sub/../data.xml", modules, modules + L"\\RSS\\data.xml"},
        {modules + L"\\RSS\\", modules, modules + L"\\RSS"},
        {modules + L"\\..name.xml", modules, modules + L"\\..name.xml"},
        // Letter case does not matter; the path keeps its own.
        {L"c:\\data\\PELLUX\\modules\\rss", modules, L"c:\\data\\PELLUX\\modules\\rss"},
        {modules + L"\\RSS", modules + L"\\", modules + L"\\RSS"},
        {L"C:\\x.xml", L"C:\\", L"C:\\x.xml"},
        // Shares the folder's characters but lies beside it.
        {modules + L"X\\data.xml", modules, L""},
        {modules + L"-old", modules, L""},
        {modules + L"\\..\\ModulesX\\data.xml", modules, L""},
        {modules + L"\\RSS\\..\\..\\evil.xml", modules, L""},
        {modules + L"\\..", modules, L""},
        // The folder itself is no file of it.
        {modules, modules, L""},
        {modules + L"\\", modules, L""},
        {modules + L"\\RSS\\..", modules, L""},
        // Stream names and devices are no files of the folder.
        {modules + L"\\data.xml:secret", modules, L""},
        {modules + L"\\data.xml::$DATA", modules, L""},
        {modules + L"\\C:\\evil.xml", modules, L""},
        {modules + L"\\CON", modules, L""},
        {modules + L"\\nul.txt", modules, L""},
        {modules + L"\\RSS\\com1", modules, L""},
        {modules + L"\\LPT9.xml", modules, L""},
        {modules + L"\\aux \\x.xml", modules, L""},
        {modules + L"\\console.xml", modules, modules + L"\\console.xml"},
        {modules + L"\\COM10", modules, modules + L"\\COM10"},
        // No folder, no inside: never the drive root or the current folder.
        {modules + L"\\data.xml", L"", L""},
        {L"data.xml", L"", L""},
        {L"RSS\\data.xml", modules, L""},
        {L"\\Data\\Pellux\\Modules\\RSS", modules, L""},
        {L"C:Data\\Pellux\\Modules\\RSS", modules, L""},
        {L"\\\\?\\" + modules + L"\\RSS", modules, L""},
        {L"\\\\.\\" + modules + L"\\RSS", modules, L""},
        {modules + L"\\RSS", L"Modules", L""},
        {L"", modules, L""},
        {modules + std::wstring(1, L'\0') + L"\\..\\..\\evil", modules, L""},
    };
    for (const auto& c : cases) {
        // The comparison is exact, so an accepted path must also keep its own letter case and lose
        // a separator at its end.
        EXPECT_EQ(PathInsideFolder(c.path, c.folder), c.inside) << ts::Utf8(c.path) << " in " << ts::Utf8(c.folder);
    }
}

// The folder is the same for all rows. One refused path differs only by the "X" after the folder's
// name, the other lies on a different host.
TEST(PathInsideFolder, SharesAreComparedLikeDrives)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* inside;
    } cases[] = {
        {L"\\\\host\\share\\Modules\\RSS\\1.xml", L"\\\\host\\share\\Modules\\RSS\\1.xml"},
        {L"\\\\host\\share\\ModulesX\\1.xml", L""},
        {L"\\\\other\\share\\Modules\\1.xml", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathInsideFolder(c.path, L"\\\\host\\share\\Modules"), c.inside) << ts::Utf8(c.path);
    }
}

// This check sees a name without its folder, so it refuses a ".." part even where the result would
// stay inside, as in "RSS/Cache/..". Only a whole part counts: "a..b/c" and "..." pass. A colon
// refuses a drive as well as a stream, and an empty name is not refused.
TEST(PathInsideFolder, ParentAndStreamPartsOfARelativeName)
{
    struct Case {
        const wchar_t* name;
        bool refused;
    } cases[] = {
        {L"data.xml", false},    {L"RSS/Cache/1.xml", false},
        {L"a..b/c", false},      {L"...", false},
        {L"..", true},           {L"../x", true},
        {L"RSS\\..\\x", true},   {L"a/..", true},
        {L"RSS/Cache/..", true}, {L"x:stream", true},
        {L"C:\\x", true},        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasParentOrStreamPart(c.name), c.refused) << ts::Utf8(c.name);
    }
}

// A device name counts in any part of the path, in any letter case and with an extension: "nul
// .txt" without its extension and the space is "nul". Longer names such as "com10" and "CONSOLE"
// are ordinary files. The "\\?\" prefix is no device here, although PathInsideFolder refuses it.
TEST(PathInsideFolder, PathsThatOpenADevice)
{
    struct Case {
        const wchar_t* path;
        bool device;
    } cases[] = {
        {L"CON", true},
        {L"con.wma", true},
        {L"C:\\Music\\CON.wma", true},
        {L"C:\\Music\\nul .txt", true},
        {L"C:CON", true},
        {L"C:\\AUX\\song.wma", true},
        {L"C:/Music/com1.wma", true},
        {L"LPT9", true},
        {L"CONOUT$", true},
        {L"CON:stream", true},
        {L"\\\\.\\C:", true},
        {L"//./pipe/x", true},
        {L"C:\\Music\\song.wma", false},
        {L"C:\\Music\\CONSOLE.wma", false},
        {L"C:\\Music\\com10.wma", false},
        {L"C:\\Music\\com0", false},
        {L"C:\\Music\\icon.wma", false},
        {L"\\\\?\\C:\\Music\\song.wma", false},
        {L"\\\\host\\share\\a.wma", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NamesDevice(c.path), c.device) << ts::Utf8(c.path);
    }
}
