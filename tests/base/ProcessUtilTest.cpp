#include "base/DeferredDelete.h"
#include "base/ProcessUtil.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(TokenPrivilege, UnknownNameFailsAndHeldPrivilegeToggles)
{
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    EXPECT_FALSE(SetTokenPrivilege(token, L"SeNoSuchPrivilege", true));
    EXPECT_TRUE(SetTokenPrivilege(token, L"SeShutdownPrivilege", true));
    EXPECT_TRUE(SetTokenPrivilege(token, L"SeShutdownPrivilege", false));
    ::CloseHandle(token);
}

TEST(SidText, WellKnownSidAndTruncation)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(sid);
    ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size));
    wchar_t text[128];
    ASSERT_TRUE(SidToString(sid, text, 128));
    EXPECT_STREQ(L"S-1-5-32-544", text);
    // At most the given number of characters, the terminator included.
    ASSERT_TRUE(SidToString(sid, text, 6));
    EXPECT_STREQ(L"S-1-5", text);
}

TEST(DeferredDelete, DeletesListedFilesAndEmptiesTheList)
{
    ts::TempDir dir;
    std::wstring a = dir / L"a.mp3", b = dir / L"missing.mp3";
    ASSERT_TRUE(ts::WriteFileBytes(a, "x"));
    DeferredDeleteList().AddTail(a);
    DeferredDeleteList().AddTail(b);
    DeleteDeferredFiles();
    EXPECT_FALSE(ts::Exists(a));
    EXPECT_TRUE(DeferredDeleteList().IsEmpty());
}

TEST(TerminateByName, EndsProcessesOfThatNameOnly)
{
    // A copy of a windowed program under a unique name, so no other test's process is touched;
    // it ends on the posted WM_CLOSE.
    ts::TempDir dir;
    std::wstring exe = dir / L"DaytideSleeper.exe";
    ASSERT_TRUE(::CopyFileW((ts::KnownFolder(CSIDL_SYSTEM) + L"\\notepad.exe").c_str(), exe.c_str(), FALSE));
    HANDLE p = ts::StartProcess(exe, L"");
    ASSERT_NE(nullptr, p);
    ::WaitForInputIdle(p, 5000);
    EXPECT_EQ(1, TerminateProcessesByName(L"daytidesleeper.EXE", false));
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(p, 5000));
    ::CloseHandle(p);
    EXPECT_EQ(0, TerminateProcessesByName(L"DaytideSleeper.exe", true));
}

TEST(StartDetached, StartsAProgramWithItsParameters)
{
    ts::TempDir dir;
    const std::wstring mark = dir / L"started.txt";
    ASSERT_TRUE(StartDetached(L"cmd.exe", L"/c echo x>\"" + mark + L"\"", SW_HIDE));
    EXPECT_TRUE(ts::WaitUntil([&] { return ts::Exists(mark); }, 10000));
}

TEST(ShellOpen, AProgramInItsFolderADocumentByItsDefaultActionAndNoBoxForAMissingFile)
{
    ts::TempDir dir;
    // A program started in a folder: what it writes by a bare name lands there.
    ASSERT_TRUE(ShellOpen(nullptr, L"open", L"cmd.exe", L"/c echo x>started.txt", dir.Path(), SW_HIDE));
    // Without a verb the shell takes the file's default action: a command file runs.
    const std::wstring opened = dir / L"opened.txt";
    ASSERT_TRUE(ts::WriteFileBytes(dir / L"run.cmd", "echo y>\"" + ts::Utf8(opened) + "\"\r\n"));
    ASSERT_TRUE(ShellOpen(nullptr, nullptr, dir / L"run.cmd", std::wstring(), std::wstring(), SW_HIDE));
    EXPECT_TRUE(ts::WaitUntil([&] { return ts::Exists(dir / L"started.txt") && ts::Exists(opened); }, 10000));
    // A file that is not there answers at once: the shell shows no box of its own that would hold the caller.
    INT_PTR code = 99;
    EXPECT_FALSE(ShellOpen(nullptr, L"open", dir / L"missing.exe", std::wstring(), std::wstring(), SW_HIDE, &code));
    EXPECT_LE(code, 32);
}
