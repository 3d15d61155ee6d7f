/*
 * Checks VersionLine against a version.txt rewritten for each case: the line takes the file's
 * first line, or a default version when that line is empty or missing.
 */
#include "settings/CWVersion.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {
TEST(VersionPage, TheFirstLineOfVersionTxt)
{
    ts::TempDir dir;
    const std::wstring file = dir / L"version.txt";
    struct Case {
        const char* name;
        const char* content; // null: no file
        const wchar_t* line;
    } cases[] = {
        {"no file", nullptr, L"Pellux Daytide Version 1.0.00.07110"},
        {"empty first line", "\r\n2.0.0.1\r\n", L"Pellux Daytide Version 1.0.00.07110"},
        {"empty file", "", L"Pellux Daytide Version 1.0.00.07110"},
        {"first line only", "2.1.03.12190\r\nbuilt on a Friday\r\n", L"Pellux Daytide Version 2.1.03.12190"},
        {"no line end", "3.0", L"Pellux Daytide Version 3.0"},
    };
    for (const auto& c : cases) {
        ::DeleteFileW(file.c_str());
        // Null leaves the file absent, since the previous case's copy was just deleted, while an
        // empty string still writes a file of no bytes.
        if (c.content) {
            ASSERT_TRUE(ts::WriteFileBytes(file, c.content));
        }
        EXPECT_EQ(VersionLine(L"Pellux Daytide", file), c.line) << c.name;
    }
}
} // namespace
