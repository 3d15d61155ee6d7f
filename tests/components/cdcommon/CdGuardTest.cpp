// The pointer checks made before any lock.
#include "components/CdGuard_win.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

using namespace cdres;

namespace {

// A new-handler of the program's own, in place before the module starts.
void OutsideHandler()
{
    // Only this function's address matters below, where it is compared with the handler currently
    // installed.
    throw std::bad_alloc();
}

} // namespace

TEST(CdGuard, StringsMustEndBelow65536Characters)
{
    // The limit counts characters without the terminator: 65535 pass and 65536 fail.
    std::string shortText(65535, 'a');
    std::string longText(65536, 'a');
    EXPECT_TRUE(IsValidAnsi(shortText.c_str()));
    EXPECT_FALSE(IsValidAnsi(longText.c_str()));
    EXPECT_FALSE(IsValidAnsi(nullptr));
    std::wstring wideLong(65536, L'a');
    EXPECT_TRUE(IsValidWide(L""));
    EXPECT_FALSE(IsValidWide(wideLong.c_str()));
    EXPECT_FALSE(IsValidWide(nullptr));
}

TEST(CdGuard, ArraysNeedACountAndReachableMemory)
{
    DWORD words[4] = {};
    EXPECT_TRUE(IsValidArray(words, 4, sizeof(DWORD), true));
    EXPECT_FALSE(IsValidArray(words, 0, sizeof(DWORD), true));
    // 0x7FFFFFFF / 4 + 1 is 0x20000000 elements; at 4 bytes each that makes 0x80000000 bytes, one
    // more than a signed 32-bit size can hold.
    EXPECT_FALSE(IsValidArray(words, 0x7FFFFFFFu / 4 + 1, sizeof(DWORD), false));
    EXPECT_FALSE(IsValidArray(nullptr, 1, 1, false));
    // Windows keeps the lowest 64 KB of the address space unmapped, so 0x10 is never writable.
    EXPECT_FALSE(IsWritable(reinterpret_cast<void*>(0x10)));
}

TEST(CdGuard, ExceptionsInsideAMethodBecomeItsResult)
{
    EXPECT_EQ(HRESULT(kCdrBur), fw::ComGuard(ThrownResult, []() -> HRESULT { throw CCommonException(kCdrBur); }));
    EXPECT_EQ(E_OUTOFMEMORY, fw::ComGuard(ThrownResult, []() -> HRESULT { throw std::bad_alloc(); }));
    // An int has no std::exception base, so this passes only if the guard catches every type.
    EXPECT_EQ(E_FAIL, fw::ComGuard(ThrownResult, []() -> HRESULT { throw 42; }));
}

TEST(CdGuard, TheFirstStartInstallsAThrowingNewHandlerAndTheLastStopPutsTheOldOneBack)
{
    // The handler found here goes back in the last line, so other tests in the process are
    // unaffected.
    std::new_handler outside = std::set_new_handler(&OutsideHandler);
    ASSERT_EQ(S_OK, ModuleStart());
    std::new_handler installed = std::get_new_handler();
    ASSERT_NE(nullptr, installed);
    EXPECT_NE(&OutsideHandler, installed);
    // A new-handler that returns without freeing memory makes operator new loop, so it has to
    // throw.
    EXPECT_THROW(installed(), std::bad_alloc);
    // Starts nest. The second one must not record the module's own handler as the old one, or the
    // last stop would put back the wrong handler.
    ASSERT_EQ(S_OK, ModuleStart());
    EXPECT_EQ(installed, std::get_new_handler());
    ModuleStop();
    EXPECT_EQ(installed, std::get_new_handler()) << "not the last stop";
    ModuleStop();
    EXPECT_EQ(&OutsideHandler, std::get_new_handler());
    ModuleStop(); // one stop too many changes nothing
    EXPECT_EQ(&OutsideHandler, std::get_new_handler());
    std::set_new_handler(outside);
}
