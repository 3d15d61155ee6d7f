#pragma once
// One traced wrapper per engine entry, with the entry's own name, arguments and result. Each binds the entry
// through the process's trace logger (EngineBinding.h) and writes one trace record. The wrappers marked
// "faults: 3" survive a missing entry, an exception or a processor fault inside the engine as the result 3
// (PRIMOSDK_INTERR); the others let the exception pass to the caller.
#include "contracts/primosdk/PrimoSdk.h"

#include <string>

namespace cdwriter {
namespace engine {

DWORD PrimoSDK_Init(PDWORD pdwRelease);
DWORD PrimoSDK_End();
DWORD PrimoSDK_GetHandle(PDWORD pdwHandle);
DWORD PrimoSDK_ReleaseHandle(DWORD dwHandle);
DWORD PrimoSDK_UnitReady(DWORD dwHandle, PDWORD pdwUnit); // faults: 3
DWORD PrimoSDK_DiscInfo(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwMediumType, PDWORD pdwMediumFormat,
                        PDWORD pdwErasable, PDWORD pdwTracks, PDWORD pdwUsed, PDWORD pdwFree); // faults: 3
DWORD PrimoSDK_DiscInfo2(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwType, PDWORD pdwProtectedDVD, PDWORD pdwFlags,
                         PDWORD pdwType2, PDWORD pdwRFU3); // faults: 3
DWORD PrimoSDK_GetDiscSpeed(DWORD dwHandle, PDWORD pdwUnit, DWORD dwRequestedSpeed100thX,
                            PDWORD pdwGottenSpeed100thX); // faults: 3
DWORD PrimoSDK_TrackInfo(DWORD dwHandle, DWORD dwTrackNumber, PDWORD pdwSessionNumber, PDWORD pdwTrackType,
                         PDWORD pdwPreGap, PDWORD pdwStart, PDWORD pdwLength); // faults: 3
DWORD PrimoSDK_MoveMedium(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags);
DWORD PrimoSDK_UnitAIN(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags);
DWORD PrimoSDK_UnitLock(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags);
DWORD PrimoSDK_EraseMedium(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags);
DWORD PrimoSDK_CloseImage(DWORD dwHandle);
DWORD PrimoSDK_WriteImage(DWORD dwHandle, DWORD dwFlags, DWORD dwSpeed, PDWORD pdwSize);
DWORD PrimoSDK_CloseAudio(DWORD dwHandle);
DWORD PrimoSDK_WriteAudio(DWORD dwHandle, DWORD dwFlags, DWORD dwSpeed);
DWORD PrimoSDK_RunningStatus(DWORD dwHandle, DWORD dwFlags, PDWORD pdwCurSector, PDWORD pdwTotSector);
DWORD PrimoSDK_UnitStatus(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwCommand, PDWORD pdwSense, PDWORD pdwASC,
                          PDWORD pdwASCQ);
DWORD PrimoSDK_UnitInfo(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwType, LPSTR szDescr, PDWORD pdwReady); // 3
DWORD PrimoSDK_UnitInfo2(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwTypes, PDWORD pdwClass, PDWORD pdwRFU1,
                         PDWORD pdwRFU2); // faults: 3
DWORD PrimoSDK_UnitSpeeds(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwCDSpeeds, PDWORD pdwDVDSpeeds,
                          PDWORD pdwCapabilities);                                          // faults: 3
DWORD PrimoSDK_UnitVxBlock(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags, LPSTR szAppName); // faults: 3
DWORD PrimoSDK_ReadGI(DWORD dwHandle, PDWORD pdwUnit, LPSTR szGIFileName, DWORD dwFlags);
DWORD PrimoSDK_WriteGI(DWORD dwHandle, PDWORD pdwUnits, LPSTR szGIFileName, DWORD dwFlags, DWORD dwSpeed);
DWORD PrimoSDK_NewImage(DWORD dwHandle, PDWORD pdwUnits, LPSTR szVolumeName, DWORD dwTrackToLoad, DWORD dwFlags,
                        DWORD dwSwapThreshold, LPSTR szTemp);
DWORD PrimoSDK_AddFolder(DWORD dwHandle, LPSTR szFolder);
DWORD PrimoSDK_AddFile(DWORD dwHandle, LPSTR szFileOnCD, LPSTR szSourceFile);
DWORD PrimoSDK_NewAudio(DWORD dwHandle, PDWORD pdwUnits);
DWORD PrimoSDK_AddAudioTrack(DWORD dwHandle, LPSTR szTrack, DWORD dwPreGap, PDWORD pdwSize);
DWORD PrimoSDK_AddCDText(DWORD dwHandle, DWORD dwFlags, LPSTR szTitle, LPSTR szPerformer, LPSTR szComposer);
DWORD PrimoSDK_AddCDTextEJ(DWORD dwHandle, DWORD dwFlags, LPSTR szTitleE, LPSTR szPerformerE, LPSTR szComposerE,
                           LPSTR szTitleJ, LPSTR szPerformerJ, LPSTR szComposerJ);
DWORD PrimoSDK_ExtractAudioTrack(DWORD dwHandle, PDWORD pdwUnit, DWORD dwNum, LPSTR szWaveFile, PDWORD pdwSize);
DWORD PrimoSDK_Command(DWORD dwHandle, PDWORD pdwUnit, DWORD dwCmdLen, LPBYTE pCmd, DWORD dwDataLen, LPBYTE pData,
                       DWORD dwFlag, DWORD dwTimeOut, PDWORD pdwSense, PDWORD pdwASC, PDWORD pdwASCQ); // 3
// The callers pass the upper-case drive letter; the helper receives the lower-case one.
BOOL LockUnlockCd(BOOL bLock, char chDriveLetter, const char* pszAppName);
BOOL XpWriteBlock(BOOL bLock, char chDriveLetter, const char* pszAppName);

} // namespace engine

// Value names as the trace writes them; "?" for unknown values.
const char* EngineResultName(DWORD result);
const char* UnitTypeName(DWORD type);
std::string FlagNames(DWORD flags);

} // namespace cdwriter
