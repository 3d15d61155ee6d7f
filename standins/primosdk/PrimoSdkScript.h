#pragma once
// How tests script the recording-engine stand-in PrimoSDK.dll: its drives and discs, results and faults of
// single entries, the release word, the pace of a write on the virtual clock; and its log, one line per
// entry call ("<entry> <arguments>"). The exports are bound from the loaded stand-in by name.
#include <windows.h>

#include <string>
#include <type_traits>

namespace primostandin {

// Unit types and disc kinds are the engine's values (contracts/primosdk/PrimoSdk.h).
struct Script {
    void(__cdecl* Reset)();
    void(__cdecl* SetRelease)(DWORD release);
    // A drive on `letter` (upper case) with default speeds and supported media for its type.
    void(__cdecl* AddDrive)(char letter, const char* description, DWORD unitType, DWORD hostAdapter,
                            DWORD capabilities);
    // List 0..5: CD read, CD write-once, CD rewrite, DVD read, DVD write-once, DVD rewrite.
    void(__cdecl* SetSpeeds)(char letter, int list, const DWORD* speeds, int count);
    void(__cdecl* SetUnitClass)(char letter, DWORD unitClass);
    void(__cdecl* SetDisc)(char letter, DWORD mediumType, DWORD mediumFormat, DWORD erasable, DWORD used, DWORD free);
    void(__cdecl* AddTrack)(char letter, DWORD session, DWORD type, DWORD preGap, DWORD start, DWORD length);
    void(__cdecl* RemoveDisc)(char letter);
    // Raw READ TOC format 5 data of the disc: header and packs.
    void(__cdecl* SetCdText)(char letter, const BYTE* data, DWORD size);
    // While held, another program keeps the drive's medium access lock: taking it fails (result 14, or FALSE
    // from the lock helpers).
    void(__cdecl* HoldDrive)(char letter, BOOL held);
    // While stuck, the drive's write reports running at every poll and ignores an abort, as an engine whose
    // write hangs; once no longer stuck, an abort asked meanwhile ends it at the next poll.
    void(__cdecl* SetWriteStuck)(char letter, BOOL stuck);
    // The next `times` calls of `entry` (-1: every call) return `result` and do nothing else; for the lock
    // helpers ("LockUnlockCd", "XpWriteBlock") a result of 0 is FALSE.
    void(__cdecl* SetResult)(const char* entry, DWORD result, int times);
    // The next `times` calls of `entry` fault with an access violation.
    void(__cdecl* SetFault)(const char* entry, int times);
    // Each running-status poll writes `sectorsPerPoll`; the first `preparingPolls` polls report a total of 0.
    void(__cdecl* SetWriteStep)(DWORD sectorsPerPoll, DWORD preparingPolls);
    // How many times the medium lock of a level (1 access, 2 auto-insert off, 3 removal) is held.
    DWORD(__cdecl* LockCount)(char letter, int level);
    // The log as text; the size needed with its terminator.
    DWORD(__cdecl* GetLog)(char* buffer, DWORD size);
    void(__cdecl* ClearLog)();
    // The most engine calls that were ever inside the engine at one time.
    int(__cdecl* MostCallsAtOnce)();

    // Binds the exports of the loaded stand-in; false when one is missing.
    bool Bind(HMODULE module)
    {
        bool ok = true;
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::GetProcAddress(module, name));
            ok = ok && fn;
        };
        bind(Reset, "PrimoStandin_Reset");
        bind(SetRelease, "PrimoStandin_SetRelease");
        bind(AddDrive, "PrimoStandin_AddDrive");
        bind(SetSpeeds, "PrimoStandin_SetSpeeds");
        bind(SetUnitClass, "PrimoStandin_SetUnitClass");
        bind(SetDisc, "PrimoStandin_SetDisc");
        bind(AddTrack, "PrimoStandin_AddTrack");
        bind(RemoveDisc, "PrimoStandin_RemoveDisc");
        bind(SetCdText, "PrimoStandin_SetCdText");
        bind(HoldDrive, "PrimoStandin_HoldDrive");
        bind(SetWriteStuck, "PrimoStandin_SetWriteStuck");
        bind(SetResult, "PrimoStandin_SetResult");
        bind(SetFault, "PrimoStandin_SetFault");
        bind(SetWriteStep, "PrimoStandin_SetWriteStep");
        bind(LockCount, "PrimoStandin_LockCount");
        bind(GetLog, "PrimoStandin_GetLog");
        bind(ClearLog, "PrimoStandin_ClearLog");
        bind(MostCallsAtOnce, "PrimoStandin_MostCallsAtOnce");
        return ok;
    }

    std::string Log() const
    {
        DWORD size = GetLog(nullptr, 0);
        std::string text(size, '\0');
        GetLog(&text[0], size);
        text.resize(size ? size - 1 : 0);
        return text;
    }
};

} // namespace primostandin
