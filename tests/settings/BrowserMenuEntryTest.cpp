// The browser's context-menu entry: the script page names the settings program exactly, and the entry is
// written to and removed from the current user's hive.
#include "tests/support/TestSupport.h"
#include "base/RegistryUtil.h"
#include "settings/BrowserMenuEntry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const wchar_t kText[] = L"Add RSS feed to Daytide Tests";

std::wstring EntryKey(const std::wstring& text)
{
    return std::wstring(kBrowserMenuKey) + L"\\" + text;
}

bool KeyExists(const std::wstring& key)
{
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(opened);
    return true;
}

// The script string literal that holds the program's path, as the page writes it.
std::string PathLiteral(const std::string& page)
{
    const std::string open = "shell.run(\"\\\"\" + '";
    const size_t at = page.find(open);
    if (at == std::string::npos) {
        return std::string();
    }
    const size_t from = at + open.size();
    for (size_t i = from; i < page.size(); ++i) {
        if (page[i] == '\\') {
            ++i;
        } else if (page[i] == '\'') {
            return page.substr(from, i - from);
        }
    }
    return std::string();
}

} // namespace

TEST(BrowserScriptPage, ThePathStandsInTheLiteralWithEveryRiskyCharacterEscaped)
{
    const struct {
        const char* name;
        std::wstring path;
        std::string literal;
    } cases[] = {
        {"plain", L"C:\\Program Files\\Pellux\\PeldaySetting.exe",
         "C:\\\\Program Files\\\\Pellux\\\\PeldaySetting.exe"},
        {"a quote that would end the literal", L"C:\\O'Neil\\PeldaySetting.exe", "C:\\\\O\\'Neil\\\\PeldaySetting.exe"},
        {"letters beyond ASCII", L"C:\\Caf\u00E9\\\u30C7\\PeldaySetting.exe",
         "C:\\\\Caf\\u00E9\\\\\\u30C7\\\\PeldaySetting.exe"},
    };
    for (const auto& c : cases) {
        const std::string page = BuildBrowserScriptPage(c.path);
        EXPECT_EQ(c.literal, PathLiteral(page)) << c.name;
        EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](char ch) { return ch > 0 && ch < 0x7F; })) << c.name;
    }
    const std::string page = BuildBrowserScriptPage(L"C:\\x.exe");
    // The link's or the page's address, with its double quotes encoded, as one argument after -addrss.
    EXPECT_NE(std::string::npos, page.find("external.menuArguments"));
    EXPECT_NE(std::string::npos, page.find("url.replace(/\"/g, \"%22\")"));
    EXPECT_NE(std::string::npos, page.find("' + \"\\\" -addrss \\\"\" + url + \"\\\"\", 1);"));
    EXPECT_NE(std::string::npos, page.find("new ActiveXObject(\"WScript.Shell\")"));
}

TEST(BrowserScriptPage, IsWrittenWholeOverAnOldPage)
{
    ts::TempDir dir;
    const std::wstring page = dir / L"lutan.html";
    ASSERT_TRUE(ts::WriteFileBytes(page, std::string(5000, 'o')));
    ::SetFileAttributesW(page.c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(WriteBrowserScriptPage(page, L"C:\\Pellux\\PeldaySetting.exe"));
    EXPECT_EQ(BuildBrowserScriptPage(L"C:\\Pellux\\PeldaySetting.exe"), ts::ReadFileOr(page));
    EXPECT_FALSE(WriteBrowserScriptPage(dir / L"no such folder\\lutan.html", L"C:\\x.exe"));
}

TEST(BrowserMenuEntry, IsWrittenForTheCurrentUserAndRemovedAgain)
{
    const std::wstring key = EntryKey(kText);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    SetBrowserMenuEntry(true, kText, L"C:\\Pellux\\lutan.html");
    std::wstring page;
    DWORD contexts = 0;
    EXPECT_TRUE(GetRegString(HKEY_CURRENT_USER, key, L"", page));
    EXPECT_EQ(L"C:\\Pellux\\lutan.html", page);
    EXPECT_TRUE(GetRegDword(HKEY_CURRENT_USER, key, L"Contexts", contexts));
    EXPECT_EQ(0x22u, contexts);

    SetBrowserMenuEntry(false, kText, L"C:\\Pellux\\lutan.html");
    EXPECT_FALSE(KeyExists(key));
    EXPECT_TRUE(KeyExists(kBrowserMenuKey)) << "only the entry goes";
}

TEST(BrowserMenuEntry, WithoutAUsableTextTheMenuKeyIsNotTouched)
{
    const std::wstring other = EntryKey(L"Another program's entry");
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, other, L"", L"C:\\other.html"));
    for (const wchar_t* text : {L"", L"a\\b"}) {
        SetBrowserMenuEntry(true, text, L"C:\\Pellux\\lutan.html");
        std::wstring value = L"unset";
        EXPECT_FALSE(GetRegString(HKEY_CURRENT_USER, kBrowserMenuKey, L"", value)) << ts::Utf8(text);
        EXPECT_FALSE(KeyExists(EntryKey(L"a"))) << ts::Utf8(text);
        SetBrowserMenuEntry(false, text, L"C:\\Pellux\\lutan.html");
        EXPECT_TRUE(KeyExists(other)) << ts::Utf8(text);
    }
    ::RegDeleteKeyW(HKEY_CURRENT_USER, other.c_str());
}
