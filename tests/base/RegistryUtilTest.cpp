/*
 * Stores and reads values under the current user's hive through the string, path, binary, DWORD
 * and delete helpers. Two fixture functions go to the registry directly: one writes values of
 * types that the setters do not produce, the other reads back the stored type and size, so that a
 * setter is not judged by its own getter alone. The string, path and DWORD readers must leave the
 * caller's variable alone when they fail. The tests therefore load it with a known value first and
 * compare it after the failures.
 */
#include "base/RegistryUtil.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The test framework builds a new fixture for each test, so the key path in m_key is set up anew
// each time.
class RegistryUtilTest : public testing::Test {
protected:
    // Writes a value of any type the way another program might have.
    void WriteRaw(const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        // Opens the scratch key without creating it, so it must exist already. A failure here
        // leaves only this function, and the calling test goes on.
        ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, m_key.Path().c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        // The size is in bytes and is stored as given, so the caller decides whether a terminator
        // is included. A null name writes the key's default value. A failed check does not return,
        // so the key is still closed.
        EXPECT_EQ(::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    // A missing key and a missing value both give false; a caller cannot tell them apart.
    bool QueryRaw(const std::wstring& sub, const wchar_t* name, DWORD* type, DWORD* size)
    {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
            return false;
        }
        // No data buffer is passed, so the registry reports only the type and the size in bytes.
        // The code is kept until the key is closed.
        LONG rc = ::RegQueryValueExW(key, name, nullptr, type, nullptr, size);
        ::RegCloseKey(key);
        return rc == ERROR_SUCCESS;
    }
    std::wstring Sub(const wchar_t* below = nullptr) const
    {
        // Without an argument this is the scratch key itself; "a\b" names a key two levels below
        // it.
        return below ? m_key.Path() + L"\\" + below : m_key.Path();
    }

    ts::RegScratch m_key;
};

} // namespace

TEST_F(RegistryUtilTest, StringsOfAnyLengthWithoutTerminatorAndOnlyRegSz)
{
    // The setter creates missing keys. (Its size counts no terminator, but the system adds one when the
    // character after the string is one, as std::wstring's always is.)
    std::wstring longText(5000, L'x');
    // The text is now 5003 characters, 10006 bytes without a terminator. The different ending
    // makes a value that was cut short easy to see.
    longText += L"end";
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, Sub(L"a\\b"), L"Long", longText));
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, Sub(L"a\\b"), L"Empty", L""));
    DWORD type = 0, size = 0;
    ASSERT_TRUE(QueryRaw(Sub(L"a\\b"), L"Long", &type, &size));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

    std::wstring value = L"preset";
    EXPECT_TRUE(GetRegString(HKEY_CURRENT_USER, Sub(L"a\\b"), L"Long", value));
    EXPECT_EQ(value, longText);
    // The variable still holds the long text, so success must also replace it with the empty
    // string. An empty value is not a missing one.
    EXPECT_TRUE(GetRegString(HKEY_CURRENT_USER, Sub(L"a\\b"), L"Empty", value));
    EXPECT_EQ(value, L"");

    // A value written with its terminator, as most programs do, reads the same; the default value too.
    const wchar_t withTerminator[] = L"http://127.0.0.1/";
    // sizeof includes the terminator, so it is stored as part of the data. The reader has to drop
    // it, or the string would be one character longer and compare unequal.
    WriteRaw(L"Terminated", REG_SZ, withTerminator, sizeof(withTerminator));
    WriteRaw(nullptr, REG_SZ, withTerminator, sizeof(withTerminator));
    EXPECT_TRUE(GetRegString(HKEY_CURRENT_USER, Sub(), L"Terminated", value));
    EXPECT_EQ(value, withTerminator);
    // Both values hold the same text, so without clearing, a read that returned true but wrote
    // nothing would go unnoticed.
    value.clear();
    // An empty name reads the default value, which was written above under a null name.
    EXPECT_TRUE(GetRegString(HKEY_CURRENT_USER, Sub(), L"", value));
    EXPECT_EQ(value, withTerminator);

    // Other types, missing values and missing keys fail and leave the preset alone.
    const wchar_t expand[] = L"%TEMP%";
    DWORD number = 7;
    WriteRaw(L"Expand", REG_EXPAND_SZ, expand, sizeof(expand));
    WriteRaw(L"Number", REG_DWORD, &number, sizeof(number));
    value = L"preset";
    // The four failures share one check at the end: if any of them wrote to the variable, "preset"
    // would be gone.
    EXPECT_FALSE(GetRegString(HKEY_CURRENT_USER, Sub(), L"Expand", value));
    EXPECT_FALSE(GetRegString(HKEY_CURRENT_USER, Sub(), L"Number", value));
    EXPECT_FALSE(GetRegString(HKEY_CURRENT_USER, Sub(), L"Missing", value));
    EXPECT_FALSE(GetRegString(HKEY_CURRENT_USER, Sub(L"nokey"), L"Long", value));
    EXPECT_EQ(value, L"preset");
}

// A profile folder as the system stores it: REG_EXPAND_SZ, expanded; REG_SZ as it is; nothing else.
TEST_F(RegistryUtilTest, PathsReadExpandedAndOnlyFromStrings)
{
    ::SetEnvironmentVariableW(L"DAYTIDE_TEST_PROFILES", L"C:\\users");
    const wchar_t expand[] = L"%DAYTIDE_TEST_PROFILES%\\other";
    const wchar_t plain[] = L"C:\\users\\plain";
    DWORD number = 7;
    WriteRaw(L"Expand", REG_EXPAND_SZ, expand, sizeof(expand));
    WriteRaw(L"Plain", REG_SZ, plain, sizeof(plain));
    WriteRaw(L"Number", REG_DWORD, &number, sizeof(number));
    std::wstring value;
    EXPECT_TRUE(GetRegPath(HKEY_CURRENT_USER, Sub(), L"Expand", value));
    EXPECT_EQ(L"C:\\users\\other", value);
    EXPECT_TRUE(GetRegPath(HKEY_CURRENT_USER, Sub(), L"Plain", value));
    EXPECT_EQ(plain, value);
    value = L"preset";
    EXPECT_FALSE(GetRegPath(HKEY_CURRENT_USER, Sub(), L"Number", value));
    EXPECT_FALSE(GetRegPath(HKEY_CURRENT_USER, Sub(), L"Missing", value));
    EXPECT_EQ(L"preset", value);
    ::SetEnvironmentVariableW(L"DAYTIDE_TEST_PROFILES", nullptr);
}

// The size goes both ways: it enters as the buffer's capacity and leaves as the stored size. It
// has to be set again before each call.
TEST_F(RegistryUtilTest, BinaryReadsAnyTypeWithinTheGivenSize)
{
    const BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(SetRegBinary(HKEY_CURRENT_USER, Sub(L"new"), L"Bytes", data, sizeof(data)), ERROR_SUCCESS);
    DWORD type = 0, stored = 0;
    ASSERT_TRUE(QueryRaw(Sub(L"new"), L"Bytes", &type, &stored));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

    BYTE buffer[16] = {};
    // Goes in as 16 and must come back as 8.
    DWORD size = sizeof(buffer);
    EXPECT_TRUE(GetRegBinary(HKEY_CURRENT_USER, Sub(L"new"), L"Bytes", buffer, size));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(memcmp(buffer, data, 8), 0);
    // A buffer of exactly the stored size is enough.
    size = 8;
    EXPECT_TRUE(GetRegBinary(HKEY_CURRENT_USER, Sub(L"new"), L"Bytes", buffer, size));

    // Too small a buffer fails and tells the stored size.
    BYTE small[4] = {9, 9, 9, 9};
    // The capacity of 4 must come back as 8, so a caller can learn the size it needs from the
    // failed call. The first byte must still be 9, so no partial data was written there.
    size = sizeof(small);
    EXPECT_FALSE(GetRegBinary(HKEY_CURRENT_USER, Sub(L"new"), L"Bytes", small, size));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(small[0], 9);

    // A DWORD reads as its four bytes.
    DWORD number = 0x01020304;
    WriteRaw(L"Number", REG_DWORD, &number, sizeof(number));
    DWORD read = 0;
    size = sizeof(read);
    EXPECT_TRUE(GetRegBinary(HKEY_CURRENT_USER, Sub(), L"Number", &read, size));
    EXPECT_EQ(read, number);

    size = sizeof(buffer);
    EXPECT_FALSE(GetRegBinary(HKEY_CURRENT_USER, Sub(), L"Missing", buffer, size));
    EXPECT_FALSE(GetRegBinary(HKEY_CURRENT_USER, Sub(L"nokey"), L"Bytes", buffer, size));
}

TEST_F(RegistryUtilTest, DwordsOnlyOfTypeDword)
{
    // Neither "x" nor "y" has been created before, so the setter has to make both levels.
    EXPECT_EQ(SetRegDword(HKEY_CURRENT_USER, Sub(L"x\\y"), L"SPS", 50), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    ASSERT_TRUE(QueryRaw(Sub(L"x\\y"), L"SPS", &type, &size));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
    DWORD value = 0;
    EXPECT_TRUE(GetRegDword(HKEY_CURRENT_USER, Sub(L"x\\y"), L"SPS", value));
    EXPECT_EQ(value, 50u);

    // Four bytes of another type are not a DWORD.
    DWORD bytes = 1;
    // The size would fit, so the refusal can only come from the type. GetRegBinary is the reader
    // that ignores it.
    WriteRaw(L"Binary", REG_BINARY, &bytes, sizeof(bytes));
    value = 123;
    EXPECT_FALSE(GetRegDword(HKEY_CURRENT_USER, Sub(), L"Binary", value));
    EXPECT_FALSE(GetRegDword(HKEY_CURRENT_USER, Sub(), L"Missing", value));
    EXPECT_FALSE(GetRegDword(HKEY_CURRENT_USER, Sub(L"nokey"), L"SPS", value));
    EXPECT_EQ(value, 123u);
}

// Deleting separates two kinds of absence: a missing value gives ERROR_FILE_NOT_FOUND, while a
// missing key counts as success because nothing is left to delete.
TEST_F(RegistryUtilTest, DeleteReportsTheRegistryCodeButNotAMissingKey)
{
    ASSERT_EQ(SetRegDword(HKEY_CURRENT_USER, Sub(), L"Status", 1), ERROR_SUCCESS);
    EXPECT_EQ(DeleteRegValue(HKEY_CURRENT_USER, Sub(), L"Status"), ERROR_SUCCESS);
    DWORD value = 0;
    EXPECT_FALSE(GetRegDword(HKEY_CURRENT_USER, Sub(), L"Status", value));
    // The second delete finds the key but no longer the value.
    EXPECT_EQ(DeleteRegValue(HKEY_CURRENT_USER, Sub(), L"Status"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DeleteRegValue(HKEY_CURRENT_USER, Sub(L"nokey"), L"Status"), ERROR_SUCCESS);
    HKEY key = nullptr;
    // The delete above must not have created the key on its way, so opening it has to fail.
    EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, Sub(L"nokey").c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
}
