/*
 * Declares a COM object that puts two families of calls over one writer service: calls that name a
 * drive by a BYTE, and calls that take a DWORD unit id. The object keeps little of its own, a
 * holder pointer, a service pointer and a flag; the track list, the data image tree and the drive
 * locks live in the service. Two objects in one process therefore share the same open job, and
 * NewAudio or NewDataImage in the service discards what was collected before. The order for a burn
 * is New, Add, Write, then polling the running status until the unit is idle.
 */
#pragma once
// The one creatable class of PrimoWriterXk: both writer interfaces over the process's writer service.
#include "PrimoWriterXk.h"
#include "WriterService.h"
#include "framework/ComServer.h"

namespace cdwriter {

class PrimoCdrDataWriter : public fw::ComObject<PrimoCdrDataWriter, IPrimoCdrDataWriterXk> {
public:
    static const fw::QiEntry kQiTable[];
    PrimoCdrDataWriter() = default;
    // Holds the writer service for the object's life; the service's failure fails the creation.
    HRESULT FinalConstruct();

    // ICdrDataWriter
    STDMETHODIMP GetDriveList(ULONG* pulCount, BYTE** ppbyteDrives) override;
    // By the COM rules for out parameters, the three returned BSTRs belong to the caller, who
    // frees each with SysFreeString.
    STDMETHODIMP GetDriveInfo(BYTE byteDrive, ECdrDriveType* peDriveType, BSTR* pbstrVendorName, BSTR* pbstrProductName,
                              BSTR* pbstrFirmWareVersion, LONG* plSupportedMediums, LONG* plCapabilities) override;
    // Each array comes back through a double pointer with its own count, so the caller passes no
    // buffer; by the COM rules such memory is released with CoTaskMemFree.
    STDMETHODIMP GetDriveSpeedsX100(BYTE byteDrive, ULONG* pulReadCount, LONG** pplReadingSpeeds, ULONG* pulWriteCount,
                                    LONG** pplWritingSpeeds, ULONG* pulReWriteCount,
                                    LONG** pplReWritingSpeeds) override;
    STDMETHODIMP TestMediumReady(BYTE byteDrive, BOOL* pbReady) override;
    STDMETHODIMP GetMediumInfo(BYTE byteDrive, ECdrMediumFormat* peFormatType, ECdrMediumType* pePhysicalType,
                               BOOL* pbWritable, BOOL* pbFormatable, ULONG* pulSessions, ULONG* pulUsedBytes,
                               ULONG* pulFreeBytes) override;
    STDMETHODIMP GetMediumSpeedX100(BYTE byteDrive, LONG* plMinSpeed, LONG* plMaxSpeed) override;
    STDMETHODIMP EjectMedium(BYTE byteDrive) override;
    // An incoming BSTR stays the caller's property: code behind this call must copy the name if it
    // is needed after the return, and must not free it.
    STDMETHODIMP LockMediumAccess(BYTE byteDrive, BSTR bstrUserName) override;
    STDMETHODIMP UnlockMediumAccess(BYTE byteDrive, BSTR bstrUserName) override;
    STDMETHODIMP LockMediumRemoval(BYTE byteDrive, BSTR bstrUserName) override;
    STDMETHODIMP UnlockMediumRemoval(BYTE byteDrive, BSTR bstrUserName) override;
    STDMETHODIMP CreateImage(BYTE byteDrive, BSTR bstrVolumeName, BOOL bLoadWrittenData,
                             ECdrWritingFormat eWritingFormat, ECdrWritingMode eWritingMode,
                             ECdrWritingType eWritingType, ECdrWritingTempSize eWritingTempSize, BSTR bstrTempFolder,
                             BOOL bCloseDisc) override;
    STDMETHODIMP CloseImage(BYTE byteDrive) override;
    STDMETHODIMP AddFolder(BYTE byteDrive, BSTR bstrFolder) override;
    STDMETHODIMP AddFile(BYTE byteDrive, BSTR bstrDstFile, BSTR bstrSrcFile) override;
    STDMETHODIMP WriteImage(BYTE byteDrive, ECdrWritingMethod eWritingMethod, LONG lWritingSpeed,
                            ULONG* pulActualSize) override;
    STDMETHODIMP FormatMedium(BYTE byteDrive, ECdrFormattingMethod eFormattingMethod) override;
    STDMETHODIMP GetRunningStatus(BYTE byteDrive, ULONG* pulCurrentBytes, ULONG* pulTotalBytes) override;
    STDMETHODIMP AbortWriting(BYTE byteDrive) override;
    STDMETHODIMP GetDriveStatus(BYTE byteDrive, ULONG* pulCommand, ULONG* pulSense, ULONG* pulASC,
                                ULONG* pulASCQ) override;

    // IPrimoCdrDataWriterXk
    STDMETHODIMP LockDrive(BYTE bDriveLetter, BOOL bLock) override;
    STDMETHODIMP Initialize(BSTR bstrAppNameOnLock, DWORD* pdwVersion) override;
    // Bit 0 of the mask stands for A:, so 0x8 refreshes D:, and a mask of 0 walks all 26 letters.
    // The service ignores the request while a job is open, a unit is locked or working, or the
    // cache mode is kCacheOnDeviceChange.
    STDMETHODIMP UpdateUnitInfos(DWORD dwUnitMask, BOOL bMedia, BOOL bRemoved) override;
    STDMETHODIMP GetUnitCount(LONG* plUnitCount) override;
    // Here the caller supplies the buffers: pszDesc and pdwWriteSpeeds come with their lengths,
    // unlike the calls that hand back an array through a double pointer.
    STDMETHODIMP GetDriveInfoFromIndex(DWORD dwNum, DWORD* pdwUnitId, DWORD* pdwDriveLetter, DWORD* pdwDriveType,
                                       CHAR* pszDesc, DWORD szDescLen, DWORD* pdwWriteSpeeds,
                                       DWORD dwWriteSpeedsLen) override;
    STDMETHODIMP GetDriveInfoXk(DWORD dwUnitId, DWORD* pdwDriveLetter, DWORD* pdwDriveType, CHAR* pszDesc,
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
    STDMETHODIMP ExtractAudioTrack(DWORD dwUnitId, DWORD dwNum, LPSTR pszFile, DWORD* pdwSize) override;
    STDMETHODIMP WriteImageXk(DWORD dwUnitId, LPSTR pszFileName, DWORD dwFlags, DWORD dwSpeed) override;
    STDMETHODIMP ReadImage(DWORD dwUnitId, LPSTR pszFileName) override;
    STDMETHODIMP GetUnitStatus(DWORD dwUnitId, DWORD* pdwCommand, DWORD* pdwSense, DWORD* pdwASC,
                               DWORD* pdwASCQ) override;
    STDMETHODIMP GetRunningStatusXk(DWORD dwUnitId, DWORD* pdwCurSector, DWORD* pdwTotSector) override;
    STDMETHODIMP MoveMedium(DWORD dwUnitId, BOOL bEject) override;
    STDMETHODIMP EraseMedium(DWORD dwUnitId, BOOL bFullErase) override;
    STDMETHODIMP Abort(DWORD dwUnitId) override;
    // Locks are counted per unit in the service, so each successful lock needs its own UnlockUnit.
    // A lock for writing also keeps the PC awake and can lock the other drives of the same host.
    STDMETHODIMP LockUnit(DWORD dwUnitId, BOOL bForWrite) override;
    STDMETHODIMP UnlockUnit(DWORD dwUnitId, BOOL bHalf) override;
    STDMETHODIMP IsUnitLocked(DWORD dwUnitId, BOOL* pbLocked) override;
    STDMETHODIMP NewAudio() override;
    // The service takes tracks only after NewAudio and fails with E_FAIL otherwise; tracks are
    // burned in the order they were added.
    STDMETHODIMP AddAudio(LPSTR pszFile, DWORD dwPreGap, DWORD dwReserved) override;
    STDMETHODIMP CloseAudio(DWORD dwUnitId) override;
    STDMETHODIMP WriteAudio(DWORD dwUnitId, DWORD dwFlags, DWORD dwSpeed, BOOL bCDText) override;
    STDMETHODIMP NewDataImage() override;
    STDMETHODIMP CloseDataImage(DWORD dwUnitId) override;
    // The service drops the first character of the path, so a folder is given with a leading
    // separator, as in \Music.
    STDMETHODIMP AddFolderXk(LPSTR pszFolder) override;
    STDMETHODIMP AddFileXk(LPSTR pszCDFile, LPSTR pszSourceFile) override;
    STDMETHODIMP WriteDataImage(DWORD dwUnitId, LPSTR pszVolumeName, BOOL bTrackLoad, BOOL bClose, DWORD dwFlags,
                                DWORD dwSpeed, DWORD* pdwSize) override;
    STDMETHODIMP GetMediumCapability(DWORD dwUnitId, DWORD* pdwCapability, DWORD* pdwCapabilityMask) override;
    STDMETHODIMP GetSupportedMediumTypes(DWORD dwUnitId, LONG* plCount, DWORD** ppadwTypes) override;
    STDMETHODIMP GetSupportedUnitSpeeds(DWORD dwUnitId, DWORD dwMediumType, LONG* plCount, DWORD** ppadwSpeeds,
                                        DWORD* pdwCapabilities) override;
    STDMETHODIMP GetSupportedUnitSpeedsAll(DWORD dwUnitId, LONG* plDataSize, DWORD** ppawData) override;
    STDMETHODIMP GetDiscInfo2(DWORD dwUnitId, DWORD* pdwMediaType, DWORD* pdwFlags) override;
    STDMETHODIMP GetSupportedCDTextCodePages(LONG* plCount, LONG** ppalCodePages) override;
    STDMETHODIMP IsSupportedCDTextCodePage(LONG lCodePage) override;
    STDMETHODIMP GetOneCDTextMaxLength(LONG* plMaxLength, LONG lCategoryID) override;
    STDMETHODIMP GetMaxVolumeNameLengthOnCD(LONG* plMaxLength) override;
    STDMETHODIMP GetMaxFileNameLengthOnCD(LONG* plMaxLength) override;
    STDMETHODIMP GetDiscSpeed(DWORD dwUnitId, DWORD dwRequestedSpeed100thX, DWORD* pdwGottenSpeed100thX) override;
    STDMETHODIMP GetDiscInfoEx(DWORD dwUnitId, DWORD* pdwMediumType, DWORD* pdwMediumFormat, DWORD* pdwErasable,
                               DWORD* pdwTracks, DWORD* pdwUsed, DWORD* pdwFree) override;
    STDMETHODIMP DoCommand(DWORD dwUnitId, DWORD dwCmdLen, BYTE* pCmd, DWORD dwDataLen, BYTE* pData, DWORD dwFlag,
                           DWORD dwTimeOut, DWORD* pdwSense, DWORD* pdwASC, DWORD* pdwASCQ) override;
    STDMETHODIMP GetUnitId(DWORD dwDriveLetter, DWORD* pdwUnitId) override;
    // Lines are separated by a bare line feed; the service refuses other control characters, a
    // carriage return included. A call replaces the earlier text of the same code page and
    // category.
    STDMETHODIMP SetCdText(LONG lCodePageOnCD, LONG lPackType, LONG lTextLength, LPSTR pszTexts) override;
    STDMETHODIMP SetDriveInfoUpdateMode(_PW_CacheUpdateMode eCacheUpdateMode) override;
    // Acts in the service only in the kCacheOnDeviceChange mode, the one mode in which
    // UpdateUnitInfos does nothing.
    STDMETHODIMP OnDeviceChange(DWORD dwUnitMask, BOOL bRemoved, BOOL bMediumOnly) override;
    STDMETHODIMP GetDiscSpeeds(DWORD dwUnitId, LONG* plCount, DWORD** ppadwSpeeds) override;
    STDMETHODIMP GetLastRunningError(ULONG ulDriveLetter) override;
    STDMETHODIMP GetUnitName(ULONG ulDriveLetter, BSTR* pbstrUnitName) override;
    STDMETHODIMP GetUnitCapabilities(ULONG ulDriveLetter, ULONG* pulUnitCapabilities) override;
    STDMETHODIMP SetUnitDataRegistryKey(BSTR bstrSubKey) override;
    STDMETHODIMP GetBurningProgress(ULONG* pulElapsedTime, ULONG* pulTotalTimeForecast) override;

private:
    // Private, so the object can't live on the stack or be deleted by outside code; its life has
    // to end through the reference count.
    ~PrimoCdrDataWriter() override;
    // Takes a method's body as a callable. Because this is noexcept, an exception that got out
    // would end the process, so what the service throws, such as E_INVALIDARG for an unknown
    // drive, has to become an HRESULT in here.
    template <typename Fn> HRESULT Cdr(Fn&& body) noexcept;
    template <typename Fn> HRESULT Xk(Fn&& body) noexcept;
    // Has the same output parameters as GetDriveInfoFromIndex and GetDriveInfoXk, but takes a unit
    // that is already resolved.
    HRESULT DriveInfo(WriterUnit& unit, DWORD* pdwDriveLetter, DWORD* pdwDriveType, CHAR* pszDesc, DWORD szDescLen,
                      DWORD* pdwWriteSpeeds, DWORD dwWriteSpeedsLen);

    // Shared with the other objects of the process, so it is not this object's to delete. Each
    // successful AcquireWriterService must be matched by one ReleaseWriterService, or the service
    // never stops.
    WriterServiceHolder* m_holder = nullptr;
    // The holder owns its service through a unique_ptr, so a pointer to it must not be used after
    // the reference on the holder is given back.
    WriterService* m_service = nullptr;
    bool m_started = false;
};

} // namespace cdwriter
