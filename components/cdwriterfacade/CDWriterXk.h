/*
 * Declares the COM object that clients of ICDWriterXk hold in front of an inner
 * IPrimoCdrDataWriterXk. Creation takes two steps, the constructor and then FinalConstruct, after
 * which the inner writer is held until the object dies. Forward and Pass are the two frames for a
 * call to it: both take the object lock, and they differ in whether a success code other than S_OK
 * reaches the client. The lock, the mode and the started flag belong to one object while the inner
 * writer is shared, so the lock puts no order between calls made through two facade objects.
 */
#pragma once
// The facade's class: ICDWriterXk over the one CD data writer object that every facade object of the process
// shares, each object with a lock of its own.
#include "NorvaneCDWriterXk.h"
#include "PrimoWriterXk.h"
#include "framework/ComServer.h"

namespace cdfacade {

// Only a pointer to it is kept here, so includers of this header need no definition; code that
// uses or deletes the holder does.
class InnerWriterHolder;

class CDWriterXk : public fw::ComObject<CDWriterXk, ICDWriterXk> {
public:
    static const fw::QiEntry kQiTable[];
    // A constructor has no HRESULT to return, so the step that can fail is left to FinalConstruct;
    // m_holder and m_inner start out null until then.
    CDWriterXk();
    // Holds the shared inner writer for the object's life; its failure fails the creation.
    HRESULT FinalConstruct();

    // With override, a signature that drifts from the interface stops the build instead of quietly
    // adding a method that no client can reach through its interface pointer.
    STDMETHODIMP Initialize() override;
    STDMETHODIMP UnInitialize() override;
    STDMETHODIMP GetCDRomDriveCount(DWORD* pdwDriveCount) override;
    STDMETHODIMP GetCDRomDriveInfo(DWORD dwNum, DWORD* pdwUnitId, DWORD* pdwDriveLetter, DWORD* pdwDriveType,
                                   CHAR* pszDesc, DWORD szDescLen, DWORD* pdwWriteSpeeds,
                                   DWORD dwWriteSpeedsLen) override;
    STDMETHODIMP GetCDRomDriveInfoFromID(DWORD dwUnitId, DWORD* pdwDriveLetter, DWORD* pdwDriveType, CHAR* pszDesc,
                                         DWORD szDescLen, DWORD* pdwWriteSpeeds, DWORD dwWriteSpeedsLen) override;
    STDMETHODIMP IsDiscExist(DWORD dwUnitId, BOOL* pbDiscExist) override;
    STDMETHODIMP IsDiscBlank(DWORD dwUnitId, BOOL* pbBlank) override;
    STDMETHODIMP IsDiscCDDA(DWORD dwUnitId, BOOL* pbDiscCDDA) override;
    STDMETHODIMP IsDiscCDRW(DWORD dwUnitId, BOOL* pbDiscCDRW) override;
    STDMETHODIMP IsDriveCDRW(DWORD dwUnitId, BOOL* pbDriveCDRW) override;
    STDMETHODIMP GetDiscInfo(DWORD dwUnitId, DWORD* pdwMediumType, DWORD* pdwMediumFormat, BOOL* pbErasable,
                             DWORD* pdwTracks, DWORD* pdwUsed, DWORD* pdwFree) override;
    STDMETHODIMP GetTrackInfo(DWORD dwUnitId, DWORD dwTrackNumber, DWORD* pdwSessionNumber, DWORD* pdwTrackType,
                              DWORD* pdwPreGap, DWORD* pdwStart, DWORD* pdwLength) override;
    STDMETHODIMP GetFreeSectors(DWORD dwUnitId, DWORD* pdwFree) override;
    STDMETHODIMP GetUsedSectors(DWORD dwUnitId, DWORD* pdwUsed) override;
    STDMETHODIMP ExtractAudioTrack(DWORD dwUnitId, DWORD dwNum, LPSTR pszFile, DWORD* pdwSize) override;
    STDMETHODIMP WriteImage(DWORD dwUnitId, LPSTR pszFileName, DWORD dwFlags, DWORD dwSpeed) override;
    STDMETHODIMP ReadImage(DWORD dwUnitId, LPSTR pszFileName) override;
    STDMETHODIMP CloseDataImage(DWORD dwUnitId) override;
    STDMETHODIMP AddFolder(LPSTR pszFolder) override;
    STDMETHODIMP AddFile(LPSTR pszCDFile, LPSTR pszSourceFile) override;
    STDMETHODIMP GetUnitStatus(DWORD dwUnitId, DWORD* pdwCommand, DWORD* pdwSense, DWORD* pdwASC,
                               DWORD* pdwASCQ) override;
    STDMETHODIMP GetRunningStatus(DWORD dwUnitId, DWORD* pdwCurSector, DWORD* pdwTotSector) override;
    STDMETHODIMP MoveMedium(DWORD dwUnitId, BOOL bEject) override;
    STDMETHODIMP EraseMedium(DWORD dwUnitId, BOOL bFullErase) override;
    STDMETHODIMP Abort(DWORD dwUnitId) override;
    STDMETHODIMP LockAndBlock(DWORD dwUnitId, BOOL bAction) override;
    STDMETHODIMP AddAudio(LPSTR pszFile, DWORD dwPreGap, DWORD dwReserved) override;
    STDMETHODIMP CloseAudio(DWORD dwUnitId) override;
    STDMETHODIMP NewAudio() override;
    STDMETHODIMP NewDataImage() override;
    STDMETHODIMP WriteAudio(DWORD dwUnitId, DWORD dwFlags, DWORD dwSpeed, BOOL bCDText) override;
    STDMETHODIMP WriteDataImage(DWORD dwUnitId, LPSTR pszVolumeName, BOOL bTrackLoad, BOOL bClose, DWORD dwFlags,
                                DWORD dwSpeed, DWORD* pdwSize) override;
    STDMETHODIMP ForceUnInitialize() override;
    STDMETHODIMP GetMediumCapability(DWORD dwUnitId, DWORD* pdwCapability, DWORD* pdwCapabilityMask) override;
    STDMETHODIMP GetSupportedMediumTypes(DWORD dwUnitId, LONG* plCount, DWORD** ppadwTypes) override;
    STDMETHODIMP GetSupportedUnitSpeeds(DWORD dwUnitId, DWORD dwMediumType, LONG* plCount, DWORD** ppadwSpeeds,
                                        DWORD* pdwCapabilities) override;
    STDMETHODIMP GetSupportedUnitSpeedsAll(DWORD dwUnitId, LONG* plDataSize, DWORD** ppawData) override;
    STDMETHODIMP GetDiscInfo2(DWORD dwUnitId, DWORD* pdwMediaType, DWORD* pdwFlags) override;
    STDMETHODIMP GetSupportedCDTextCodePages(LONG* plCount, LONG** ppalCodePages) override;
    // There is no out parameter, so an answer can only travel in the HRESULT. The choice of frame
    // matters for such a method: an inner S_FALSE (1) comes back as 1 through Pass but as S_OK (0)
    // through Forward.
    STDMETHODIMP IsSupportedCDTextCodePage(LONG lCodePage) override;
    STDMETHODIMP GetOneCDTextMaxLength(LONG* plMaxLength, LONG lCategoryID) override;
    STDMETHODIMP GetMaxVolumeNameLengthOnCD(LONG* plMaxLength) override;
    STDMETHODIMP GetMaxFileNameLengthOnCD(LONG* plMaxLength) override;
    STDMETHODIMP GetDiscSpeed(DWORD dwUnitId, DWORD dwRequestedSpeed100thX, DWORD* pdwGottenSpeed100thX) override;
    STDMETHODIMP LockAndBlock3(DWORD dwUnitId, DWORD flFlags) override;
    STDMETHODIMP EjectAfterBurn(DWORD dwUnitId) override;
    STDMETHODIMP SetMode(DWORD dwMode) override;
    STDMETHODIMP GetMode(DWORD* pdwMode) override;
    // Differs from GetDiscInfo in the erasable result, which is a DWORD here and a BOOL there, so
    // the two pointers are not interchangeable.
    STDMETHODIMP GetDiscInfoEx(DWORD dwUnitId, DWORD* pdwMediumType, DWORD* pdwMediumFormat, DWORD* pdwErasable,
                               DWORD* pdwTracks, DWORD* pdwUsed, DWORD* pdwFree) override;
    STDMETHODIMP DoCommand(DWORD dwUnitId, DWORD dwCmdLen, BYTE* pCmd, DWORD dwDataLen, BYTE* pData, DWORD dwFlag,
                           DWORD dwTimeOut, DWORD* pdwSense, DWORD* pdwASC, DWORD* pdwASCQ) override;
    STDMETHODIMP GetUnitId(DWORD dwDriveLetter, DWORD* pdwUnitId) override;
    STDMETHODIMP SetCdText(LONG lCodePageOnCD, LONG lPackType, LONG lTextLength, LPSTR pszTexts) override;
    STDMETHODIMP LockDrive(DWORD dwUnitId, BOOL bLock) override;
    STDMETHODIMP SetDriveInfoUpdateMode(_PW_CacheUpdateMode eCacheUpdateMode) override;
    STDMETHODIMP OnDeviceChange(DWORD dwUnitMask, BOOL bRemoved, BOOL bMediumOnly) override;
    STDMETHODIMP GetDiscSpeeds(DWORD dwUnitId, LONG* plCount, DWORD** ppadwSpeeds) override;
    // Takes a drive letter where the neighbouring calls take a unit id; both are plain 32-bit
    // integers, so the compiler will not catch a mix-up.
    STDMETHODIMP GetUnitCapabilities(ULONG ulDriveLetter, ULONG* pulUnitCapabilities) override;

private:
    // Private, so outside code can neither put the object on the stack nor delete it directly; its
    // life ends through the reference count and the virtual destructor of the base.
    ~CDWriterXk() override;
    // The frame of a forwarded call: the object lock, the inner call, its failure returned, S_OK otherwise.
    template <typename Fn> HRESULT Forward(Fn&& call) noexcept;
    // The inner call's own result, failures and success codes alike, under the object lock.
    template <typename Fn> HRESULT Pass(Fn&& call) noexcept;

    // Has to be initialised before the first call enters it and deleted after the last one leaves.
    // A thread that already owns it may enter again, while other threads on the same object wait
    // for the whole inner call.
    CRITICAL_SECTION m_lock;
    DWORD m_mode = 0;
    InnerWriterHolder* m_holder = nullptr;
    IPrimoCdrDataWriterXk* m_inner = nullptr;
    bool m_started = false;
};

} // namespace cdfacade
