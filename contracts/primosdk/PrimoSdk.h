#pragma once
// The recording engine's contract: the values and entry points that the CD data writer binds by name at run
// time from PrimoSDK.dll, and the two medium-lock helpers of older engine releases (VxBlock.dll,
// XpBlock.dll). The engine is outside the suite; its stand-in implements this header.
#include <windows.h>

namespace primosdk {

// Results.
enum : DWORD {
    kOk = 0,
    kCmdSequence = 1,
    kNoAspi = 2,
    kInterr = 3,
    kBadParam = 4,
    kAlreadyExist = 6,
    kNotReadable = 7,
    kNoSpace = 8,
    kInvalidMedium = 9,
    kRunning = 10,
    kBur = 11,
    kScsiError = 12,
    kUnitError = 13,
    kNotReady = 14,
    kInvalidSource = 16,
    kIncompatible = 17,
    kFileError = 18,
    kItsADemo = 23,
    kUserAbort = 24,
    kBadHandle = 25,
    kBadUnit = 26,
    kErrorLoading = 27,
    kNoAinControl = 29,
    kReadError = 30,
    kWriteError = 31,
    kTmpOverflow = 32,
    kDvdStructError = 33,
    kFileTooLarge = 34,
    kDemoVersion = 1025,
    kCdDvdVersion = 1028,
};

// Unit and medium types.
enum : DWORD {
    kCdRom = 513,
    kCdR = 514,
    kCdRw = 515,
    kDvdR = 516,
    kDvdRom = 517,
    kDvdRam = 518,
    kDvdRw = 519,
    kRobotics = 520,
    kDvdPRw = 521,
    kDvdPR = 528,
    kDdCdRom = 529,
    kDdCdR = 530,
    kDdCdRw = 531,
    kOther = 544,
};

// Disc kinds (the medium type of DiscInfo).
enum : DWORD {
    kSilver = 769,
    kCompliantGold = 770,
    kOtherGold = 771,
    kBlank = 772,
};

// Flags.
enum : DWORD {
    kOpenTrayEject = 0x1,
    kCloseTray = 0x2,
    kLock = 0x4,
    kUnlock = 0x8,
    kTest = 0x10,
    kWrite = 0x20,
    kImmediate = 0x40,
    kBurnProof = 0x80,
    kIsoLevel1 = 0x100,
    kJoliet = 0x200,
    kUdf = 0x400,
    kDvdPrQuick = 0x800,
    kOrigDate = 0x1000,
    kSetNow = 0x2000,
    kMode1 = 0x4000,
    kMode2 = 0x8000,
    kCloseDisc = 0x10000,
    kCopyPreGap = 0x20000,
    kNoPreGap = 0x40000,
    kResetDrives = 0x80000,
    kSao = 0x800000,
    kTao = 0x1000000,
    kVideoCd = 0x2000000,
    kCheckDupli = 0x4000000,
    // Running status.
    kGetStatus = 0x1000000,
    kAbort = 0x2000000,
    // Erase.
    kEraseQuick = 0x1,
    kEraseFull = 0x2,
    kEraseLast = 0x4,
    // Command directions.
    kNoData = 0,
    kDataIn = 1,
    kDataOut = 2,
    // Disc information 2 flags.
    kPacketWritten = 0x1,
};

// Named speeds.
enum : DWORD {
    kSpeedMax = 0,
    kSpeedMedium = 0xFFFFF000,
    kSpeedMin = 0xFFFFFF00,
    kSpeedBest = 0xFFFFFFF0,
};

// Capability bits of UnitSpeeds.
enum : DWORD {
    kCapBurnProof = 0x1,
    kCapCdText = 0x2,
    kCapBest = 0x4,
    kCapDvdRom = 0x8,
    kCapOpenAfterTest = 0x10,
    kCapOpenAfterRecord = 0x20,
};

constexpr DWORD kXkClass = 8000;
// Ends unit lists, type lists and speed lists.
constexpr DWORD kListEnd = 0xFFFFFFFF;
// Each speed list of UnitSpeeds holds at most this many speeds before its end mark.
constexpr int kMaxSpeeds = 256;
// UnitInfo2's type list holds at most this many types before its end mark.
constexpr int kMaxTypes = 256;

using Init = DWORD(WINAPI*)(PDWORD release);
using End = DWORD(WINAPI*)();
using GetHandle = DWORD(WINAPI*)(PDWORD handle);
using ReleaseHandle = DWORD(WINAPI*)(DWORD handle);
using UnitReady = DWORD(WINAPI*)(DWORD handle, PDWORD unit);
using DiscInfo = DWORD(WINAPI*)(DWORD handle, PDWORD unit, PDWORD mediumType, PDWORD mediumFormat, PDWORD erasable,
                                PDWORD tracks, PDWORD used, PDWORD free);
using DiscInfo2 = DWORD(WINAPI*)(DWORD handle, PDWORD unit, PDWORD type, PDWORD protectedDvd, PDWORD flags,
                                 PDWORD type2, PDWORD rfu3);
using GetDiscSpeed = DWORD(WINAPI*)(DWORD handle, PDWORD unit, DWORD requested100, PDWORD gotten100);
using TrackInfo = DWORD(WINAPI*)(DWORD handle, DWORD track, PDWORD session, PDWORD trackType, PDWORD preGap,
                                 PDWORD start, PDWORD length);
using MoveMedium = DWORD(WINAPI*)(DWORD handle, PDWORD unit, DWORD flags);
using UnitAIN = DWORD(WINAPI*)(DWORD handle, PDWORD unit, DWORD flags);
using UnitLock = DWORD(WINAPI*)(DWORD handle, PDWORD unit, DWORD flags);
using EraseMedium = DWORD(WINAPI*)(DWORD handle, PDWORD unit, DWORD flags);
using CloseImage = DWORD(WINAPI*)(DWORD handle);
using WriteImage = DWORD(WINAPI*)(DWORD handle, DWORD flags, DWORD speed, PDWORD size);
using CloseAudio = DWORD(WINAPI*)(DWORD handle);
using WriteAudio = DWORD(WINAPI*)(DWORD handle, DWORD flags, DWORD speed);
using RunningStatus = DWORD(WINAPI*)(DWORD handle, DWORD flags, PDWORD current, PDWORD total);
using UnitStatus = DWORD(WINAPI*)(DWORD handle, PDWORD unit, PDWORD command, PDWORD sense, PDWORD asc, PDWORD ascq);
using UnitInfo = DWORD(WINAPI*)(DWORD handle, PDWORD unit, PDWORD type, LPSTR description, PDWORD ready);
using UnitInfo2 = DWORD(WINAPI*)(DWORD handle, PDWORD unit, PDWORD types, PDWORD unitClass, PDWORD rfu1, PDWORD rfu2);
// Each speed array holds three lists (ROM, write-once, rewrite), each ended by kListEnd.
using UnitSpeeds = DWORD(WINAPI*)(DWORD handle, PDWORD unit, PDWORD cdSpeeds, PDWORD dvdSpeeds, PDWORD capabilities);
using UnitVxBlock = DWORD(WINAPI*)(DWORD handle, PDWORD unit, DWORD flags, LPSTR appName);
using ReadGI = DWORD(WINAPI*)(DWORD handle, PDWORD unit, LPSTR imageFile, DWORD flags);
using WriteGI = DWORD(WINAPI*)(DWORD handle, PDWORD units, LPSTR imageFile, DWORD flags, DWORD speed);
using NewImage = DWORD(WINAPI*)(DWORD handle, PDWORD units, LPSTR volumeName, DWORD trackToLoad, DWORD flags,
                                DWORD swapThreshold, LPSTR tempFolder);
using AddFolder = DWORD(WINAPI*)(DWORD handle, LPSTR folder);
using AddFile = DWORD(WINAPI*)(DWORD handle, LPSTR fileOnCd, LPSTR sourceFile);
using NewAudio = DWORD(WINAPI*)(DWORD handle, PDWORD units);
using AddAudioTrack = DWORD(WINAPI*)(DWORD handle, LPSTR track, DWORD preGap, PDWORD size);
// Texts of one disc: lines separated by "\r\n", the disc's line first, then one per track.
using AddCDText = DWORD(WINAPI*)(DWORD handle, DWORD flags, LPSTR title, LPSTR performer, LPSTR composer);
using AddCDTextEJ = DWORD(WINAPI*)(DWORD handle, DWORD flags, LPSTR titleE, LPSTR performerE, LPSTR composerE,
                                   LPSTR titleJ, LPSTR performerJ, LPSTR composerJ);
using ExtractAudioTrack = DWORD(WINAPI*)(DWORD handle, PDWORD unit, DWORD track, LPSTR waveFile, PDWORD size);
using Command = DWORD(WINAPI*)(DWORD handle, PDWORD unit, DWORD cmdLength, LPBYTE cmd, DWORD dataLength, LPBYTE data,
                               DWORD flags, DWORD timeout, PDWORD sense, PDWORD asc, PDWORD ascq);
// The helpers take the lower-case drive letter and succeed with TRUE.
using LockUnlockCd = BOOL(__cdecl*)(BOOL lock, char driveLetter, const char* appName);
using XpWriteBlock = BOOL(__cdecl*)(BOOL lock, char driveLetter, const char* appName);

// Lowest release words of the features that depend on the engine release.
constexpr DWORD kReleaseOwnMediumLock = 0x0101014A;
constexpr DWORD kReleaseClass1 = 0x01010156;
constexpr DWORD kReleaseClass2 = 0x01010158;
constexpr DWORD kReleaseDiscSpeed = 0x01010166;
constexpr DWORD kReleaseJapaneseCdText = 0x0101016F;
constexpr DWORD kReleaseDvdRwTrackLoad = 0x01010180;

} // namespace primosdk
