// The medium-lock helpers of older engine releases, VxBlock.dll (LockUnlockCd) and XpBlock.dll
// (XpWriteBlock): both hand the call to the engine stand-in, which keeps one log of every lock.
#include <windows.h>

#ifndef LOCK_HELPER_ENTRY
#error "LOCK_HELPER_ENTRY names the helper's entry"
#endif
#define LOCK_HELPER_TEXT2(x) #x
#define LOCK_HELPER_TEXT(x) LOCK_HELPER_TEXT2(x)

extern "C" BOOL __cdecl LOCK_HELPER_ENTRY(BOOL lock, char driveLetter, const char* appName)
{
    using Forward = BOOL(__cdecl*)(const char*, BOOL, char, const char*);
    HMODULE engine = ::GetModuleHandleA("PrimoSDK.dll");
    auto forward = engine ? reinterpret_cast<Forward>(::GetProcAddress(engine, "PrimoStandin_HelperLock")) : nullptr;
    return forward ? forward(LOCK_HELPER_TEXT(LOCK_HELPER_ENTRY), lock, driveLetter, appName) : TRUE;
}
