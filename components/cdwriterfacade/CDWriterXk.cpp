/*
 * Offers CD and DVD writing to COM clients as a layer over one inner writer that all objects in
 * the process share. A CDWriterXk object takes a counted reference to that writer in
 * FinalConstruct and gives it back in its destructor. Calls with pointers check them first, then
 * mostly reach the inner writer through Forward, which reduces a success to S_OK, or through Pass,
 * which keeps the exact HRESULT. Both hold the object's own lock during the call and turn
 * exceptions into results. GetDiscInfoEx and GetUnitId also refresh the unit information
 * beforehand, throttled by a time stamp that the objects share.
 */
#include "CDWriterXk.h"

#include "components/CdGuard_win.h"
#include "base/ComponentLoader.h"

#include <memory>
#include <mutex>
#include <new>

namespace cdfacade {

using cdres::IsValidAnsi;
using cdres::IsValidArray;
using cdres::IsWritable;
using cdres::OptionalOut;

namespace {

// Compares the whole DWORD, so a value with higher bits set is refused rather than cut to a
// character: 0x41 ('A') passes, 0x141 does not.
bool IsDriveLetter(DWORD letter)
{
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

// In milliseconds, the unit of GetTickCount, with which ThrottledRefresh compares it.
constexpr DWORD kRefreshInterval = 1000;

} // namespace

// The one inner writer of the process, with the time of its last unit refresh.
class InnerWriterHolder {
public:
    // Creates the inner writer on the first call and counts a reference on each one; every
    // successful Acquire needs exactly one Release. When creation or the first refresh fails it
    // throws with s_holder still null and the count unchanged, so the next caller starts afresh.
    static InnerWriterHolder* Acquire()
    {
        // Held through creation and first refresh, so two objects constructed at once cannot
        // create two inner writers; the second waits and then finds s_holder set.
        std::lock_guard<std::mutex> guard(ProcessLock());
        if (!s_holder) {
            // Owned by the unique_ptr until all steps have succeeded. If one throws, the holder's
            // destructor releases whatever inner writer it already has.
            std::unique_ptr<InnerWriterHolder> holder(new InnerWriterHolder());
            HRESULT hr = CreateInstanceFromModuleFolderA(
                fw::ComModuleHandle(), "PrimoWriterXk.dll", CLSID_PrimoCdrDataWriterXk, nullptr, CLSCTX_INPROC_SERVER,
                IID_IPrimoCdrDataWriterXk, reinterpret_cast<void**>(&holder->m_inner));
            if (FAILED(hr)) {
                cdres::Throw(hr);
            }
            // A new holder has m_last at 0, so this refresh is never skipped. It runs before the
            // holder is published in s_holder, so no object gets a writer whose first refresh
            // failed.
            holder->ThrottledRefresh();
            s_holder = holder.release();
        }
        ++s_references;
        return s_holder;
    }

    // Gives back one reference from Acquire; the last one deletes the holder and with it the inner
    // writer. Clearing s_holder lets a later Acquire build a new one, whose refresh time starts
    // again from 0.
    static void Release()
    {
        std::lock_guard<std::mutex> guard(ProcessLock());
        if (s_references > 0 && --s_references == 0) {
            delete s_holder;
            s_holder = nullptr;
        }
    }

    // Returns a borrowed pointer without AddRef. It stays valid only while the caller holds its
    // reference from Acquire, so callers must not release it themselves.
    IPrimoCdrDataWriterXk* Inner() const { return m_inner; }

    // The inner writer's units are refreshed at most once a second.
    void ThrottledRefresh()
    {
        // Held across the update too: a second object that arrives meanwhile waits, then finds the
        // new m_last and returns without another refresh.
        std::lock_guard<std::mutex> guard(m_lock);
        DWORD now = ::GetTickCount();
        // The unsigned subtraction stays right when the tick count wraps. With m_last at
        // 0xFFFFFF00 and now at 0x100 the difference is 0x200, or 512 ms, so the refresh is
        // skipped; at 1000 ms or more it runs.
        if (m_last != 0 && now - m_last < kRefreshInterval) {
            return;
        }
        // A failure throws before m_last is set, so the next call tries again at once instead of
        // waiting out the interval.
        HRESULT hr = m_inner->UpdateUnitInfos(0, FALSE, FALSE);
        if (FAILED(hr)) {
            cdres::Throw(hr);
        }
        // Zero is reserved for "not yet refreshed", so a tick count of exactly 0 is stored as 1.
        m_last = now ? now : 1;
    }

    // Runs for the last Release and also when Acquire gives up halfway, which is why m_inner may
    // still be null here.
    ~InnerWriterHolder()
    {
        if (m_inner) {
            m_inner->Release();
        }
    }

private:
    InnerWriterHolder() = default;
    // A function-local static is built on first use, under the language's own guard against
    // concurrent initialization. It protects s_holder and s_references, which must not be touched
    // without it.
    static std::mutex& ProcessLock()
    {
        static std::mutex lock;
        return lock;
    }

    // Guards m_last and the refresh. It is taken inside the process lock in Acquire and inside an
    // object's lock in GetDiscInfoEx and GetUnitId; to keep that order, code holding it must take
    // neither of those.
    std::mutex m_lock;
    IPrimoCdrDataWriterXk* m_inner = nullptr;
    DWORD m_last = 0;
    static InnerWriterHolder* s_holder;
    static long s_references;
};

InnerWriterHolder* InnerWriterHolder::s_holder = nullptr;
long InnerWriterHolder::s_references = 0;

const fw::QiEntry CDWriterXk::kQiTable[] = {FW_QI_ENTRY(CDWriterXk, ICDWriterXk, IID_ICDWriterXk), FW_QI_END};

// The critical section is made here rather than in FinalConstruct, so the destructor can delete it
// even when FinalConstruct has failed.
CDWriterXk::CDWriterXk()
{
    ::InitializeCriticalSection(&m_lock);
}

// Undoes only what FinalConstruct completed, in reverse order: the shared writer's reference goes
// back before ModuleStop. m_inner needs no release of its own because the holder owns it.
CDWriterXk::~CDWriterXk()
{
    if (m_holder) {
        InnerWriterHolder::Release();
    }
    if (m_started) {
        cdres::ModuleStop();
    }
    ::DeleteCriticalSection(&m_lock);
}

// Takes the module start first, then the shared writer. If Acquire throws, m_holder stays null
// while m_started is already true, so the destructor stops the module but gives back no reference
// that was never taken.
HRESULT CDWriterXk::FinalConstruct()
{
    HRESULT hr = cdres::ModuleStart();
    if (FAILED(hr)) {
        return hr;
    }
    m_started = true;
    // Acquire reports failure by throwing; the guard turns that into an HRESULT, so the exception
    // does not cross the COM boundary.
    return fw::ComGuard(cdres::ThrownResult, [&]() -> HRESULT {
        m_holder = InnerWriterHolder::Acquire();
        m_inner = m_holder->Inner();
        return S_OK;
    });
}

namespace {
// Scope lock on a critical section. It is also left when Throw unwinds through Forward or Pass, so
// a failed call cannot leave the object locked.
struct ObjectLock {
    explicit ObjectLock(CRITICAL_SECTION& cs) : m_cs(cs) { ::EnterCriticalSection(&m_cs); }
    ~ObjectLock() { ::LeaveCriticalSection(&m_cs); }
    CRITICAL_SECTION& m_cs;
};
} // namespace

// For calls whose caller needs only success or failure. A failed HRESULT is thrown and comes back
// through ThrownResult, while any success code becomes S_OK. A method whose S_FALSE or other
// status code matters must use Pass instead, or that code is lost.
template <typename Fn> HRESULT CDWriterXk::Forward(Fn&& call) noexcept
{
    return fw::ComGuard(cdres::ThrownResult, [&]() -> HRESULT {
        ObjectLock lock(m_lock);
        HRESULT hr = call();
        if (FAILED(hr)) {
            cdres::Throw(hr);
        }
        return S_OK;
    });
}

// Returns the HRESULT of the call unchanged, successes and failures alike, under the same lock and
// exception guard as Forward. The status, lock and CD-Text support queries use it because their
// codes carry meaning beyond plain success.
template <typename Fn> HRESULT CDWriterXk::Pass(Fn&& call) noexcept
{
    return fw::ComGuard(cdres::ThrownResult, [&]() -> HRESULT {
        ObjectLock lock(m_lock);
        return call();
    });
}

// Succeeds without doing anything, since FinalConstruct has already connected the object to the
// inner writer.
STDMETHODIMP CDWriterXk::Initialize()
{
    return S_OK;
}

// Drops nothing: the reference to the inner writer lasts until the object is destroyed, so calls
// after this one still work. ForceUnInitialize behaves the same.
STDMETHODIMP CDWriterXk::UnInitialize()
{
    return S_OK;
}

STDMETHODIMP CDWriterXk::ForceUnInitialize()
{
    return S_OK;
}

STDMETHODIMP CDWriterXk::GetCDRomDriveCount(DWORD* pdwDriveCount)
{
    CD_CHECK_ARG(IsWritable(pdwDriveCount));
    // The cast is sound because DWORD and LONG are both 32 bits wide on Windows; only the
    // signedness differs.
    return Forward([&] { return m_inner->GetUnitCount(reinterpret_cast<LONG*>(pdwDriveCount)); });
}

STDMETHODIMP CDWriterXk::GetCDRomDriveInfo(DWORD dwNum, DWORD* pdwUnitId, DWORD* pdwDriveLetter, DWORD* pdwDriveType,
                                           CHAR* pszDesc, DWORD szDescLen, DWORD* pdwWriteSpeeds,
                                           DWORD dwWriteSpeedsLen)
{
    // A buffer is probed only when its pointer is non-null and its length non-zero. A null pszDesc
    // with length 80 therefore passes, and so does any pointer with length 0; both go on to the
    // inner writer as given.
    CD_CHECK_ARG(OptionalOut(pdwUnitId) && OptionalOut(pdwDriveLetter) && OptionalOut(pdwDriveType) &&
                 (!pszDesc || szDescLen == 0 || IsWritable(pszDesc, szDescLen)) &&
                 (!pdwWriteSpeeds || dwWriteSpeedsLen == 0 || IsWritable(pdwWriteSpeeds, dwWriteSpeedsLen)));
    return Forward([&] {
        return m_inner->GetDriveInfoFromIndex(dwNum, pdwUnitId, pdwDriveLetter, pdwDriveType, pszDesc, szDescLen,
                                              pdwWriteSpeeds, dwWriteSpeedsLen);
    });
}

STDMETHODIMP CDWriterXk::GetCDRomDriveInfoFromID(DWORD dwUnitId, DWORD* pdwDriveLetter, DWORD* pdwDriveType,
                                                 CHAR* pszDesc, DWORD szDescLen, DWORD* pdwWriteSpeeds,
                                                 DWORD dwWriteSpeedsLen)
{
    CD_CHECK_ARG(OptionalOut(pdwDriveLetter) && OptionalOut(pdwDriveType) &&
                 (!pszDesc || szDescLen == 0 || IsWritable(pszDesc, szDescLen)) &&
                 (!pdwWriteSpeeds || dwWriteSpeedsLen == 0 || IsWritable(pdwWriteSpeeds, dwWriteSpeedsLen)));
    return Forward([&] {
        return m_inner->GetDriveInfoXk(dwUnitId, pdwDriveLetter, pdwDriveType, pszDesc, szDescLen, pdwWriteSpeeds,
                                       dwWriteSpeedsLen);
    });
}

// Generates a yes/no disc or drive query. Name serves as both the facade method and the inner
// method it calls, so a query can be added here only if both interfaces spell it alike.
#define FACADE_DISC_TEST(Name)                                                                                         \
    STDMETHODIMP CDWriterXk::Name(DWORD dwUnitId, BOOL* pb)                                                            \
    {                                                                                                                  \
        CD_CHECK_ARG(IsWritable(pb));                                                                                  \
        return Forward([&] { return m_inner->Name(dwUnitId, pb); });                                                   \
    }
FACADE_DISC_TEST(IsDiscExist)
FACADE_DISC_TEST(IsDiscBlank)
FACADE_DISC_TEST(IsDiscCDDA)
FACADE_DISC_TEST(IsDiscCDRW)
FACADE_DISC_TEST(IsDriveCDRW)
#undef FACADE_DISC_TEST

STDMETHODIMP CDWriterXk::GetDiscInfo(DWORD dwUnitId, DWORD* pdwMediumType, DWORD* pdwMediumFormat, BOOL* pbErasable,
                                     DWORD* pdwTracks, DWORD* pdwUsed, DWORD* pdwFree)
{
    CD_CHECK_ARG(OptionalOut(pdwMediumType) && OptionalOut(pdwMediumFormat) && OptionalOut(pbErasable) &&
                 OptionalOut(pdwTracks) && OptionalOut(pdwUsed) && OptionalOut(pdwFree));
    return Forward([&] {
        return m_inner->GetDiscInfo(dwUnitId, pdwMediumType, pdwMediumFormat, pbErasable, pdwTracks, pdwUsed, pdwFree);
    });
}

STDMETHODIMP CDWriterXk::GetTrackInfo(DWORD dwUnitId, DWORD dwTrackNumber, DWORD* pdwSessionNumber, DWORD* pdwTrackType,
                                      DWORD* pdwPreGap, DWORD* pdwStart, DWORD* pdwLength)
{
    // Track numbers start at 1; 0 is refused before the pointers are looked at and before the lock
    // is taken.
    if (dwTrackNumber == 0) {
        return E_INVALIDARG;
    }
    CD_CHECK_ARG(OptionalOut(pdwSessionNumber) && OptionalOut(pdwTrackType) && OptionalOut(pdwPreGap) &&
                 OptionalOut(pdwStart) && OptionalOut(pdwLength));
    return Forward([&] {
        return m_inner->GetTrackInfo(dwUnitId, dwTrackNumber, pdwSessionNumber, pdwTrackType, pdwPreGap, pdwStart,
                                     pdwLength);
    });
}

// GetDiscInfo treats each output as optional, so the one value asked for is checked here as
// mandatory. The nulls for the others rely on that optional handling, and the lock is taken inside
// GetDiscInfo.
STDMETHODIMP CDWriterXk::GetFreeSectors(DWORD dwUnitId, DWORD* pdwFree)
{
    CD_CHECK_ARG(IsWritable(pdwFree));
    return GetDiscInfo(dwUnitId, nullptr, nullptr, nullptr, nullptr, nullptr, pdwFree);
}

STDMETHODIMP CDWriterXk::GetUsedSectors(DWORD dwUnitId, DWORD* pdwUsed)
{
    CD_CHECK_ARG(IsWritable(pdwUsed));
    return GetDiscInfo(dwUnitId, nullptr, nullptr, nullptr, nullptr, pdwUsed, nullptr);
}

STDMETHODIMP CDWriterXk::ExtractAudioTrack(DWORD dwUnitId, DWORD dwNum, LPSTR pszFile, DWORD* pdwSize)
{
    CD_CHECK_ARG(IsValidAnsi(pszFile) && IsWritable(pdwSize));
    return Forward([&] { return m_inner->ExtractAudioTrack(dwUnitId, dwNum, pszFile, pdwSize); });
}

STDMETHODIMP CDWriterXk::WriteImage(DWORD dwUnitId, LPSTR pszFileName, DWORD dwFlags, DWORD dwSpeed)
{
    CD_CHECK_ARG(IsValidAnsi(pszFileName));
    return Forward([&] { return m_inner->WriteImageXk(dwUnitId, pszFileName, dwFlags, dwSpeed); });
}

STDMETHODIMP CDWriterXk::ReadImage(DWORD dwUnitId, LPSTR pszFileName)
{
    CD_CHECK_ARG(IsValidAnsi(pszFileName));
    return Forward([&] { return m_inner->ReadImage(dwUnitId, pszFileName); });
}

STDMETHODIMP CDWriterXk::CloseDataImage(DWORD dwUnitId)
{
    return Forward([&] { return m_inner->CloseDataImage(dwUnitId); });
}

STDMETHODIMP CDWriterXk::AddFolder(LPSTR pszFolder)
{
    CD_CHECK_ARG(IsValidAnsi(pszFolder));
    // Folder paths on the disc must begin at the root: "\Music" is accepted, "Music" and an empty
    // string give E_FAIL. The pointer must be validated first, since this reads its first
    // character.
    if (pszFolder[0] != '\\') {
        return E_FAIL;
    }
    return Forward([&] { return m_inner->AddFolderXk(pszFolder); });
}

STDMETHODIMP CDWriterXk::AddFile(LPSTR pszCDFile, LPSTR pszSourceFile)
{
    CD_CHECK_ARG(IsValidAnsi(pszCDFile) && IsValidAnsi(pszSourceFile));
    if (pszCDFile[0] != '\\') {
        return E_FAIL;
    }
    // The source must exist and be a file. A path whose attributes cannot be read gets the same
    // kCdwBadFile as a directory, and the inner writer is not called for either.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExA(pszSourceFile, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return cdres::kCdwBadFile;
    }
    return Forward([&] { return m_inner->AddFileXk(pszCDFile, pszSourceFile); });
}

STDMETHODIMP CDWriterXk::GetUnitStatus(DWORD dwUnitId, DWORD* pdwCommand, DWORD* pdwSense, DWORD* pdwASC,
                                       DWORD* pdwASCQ)
{
    CD_CHECK_ARG(IsWritable(pdwCommand) && IsWritable(pdwSense) && IsWritable(pdwASC) && IsWritable(pdwASCQ));
    // Pass is needed here because success is reported as kCdwCompleted, which Forward would
    // flatten to S_OK.
    return Pass([&]() -> HRESULT {
        HRESULT hr = m_inner->GetUnitStatus(dwUnitId, pdwCommand, pdwSense, pdwASC, pdwASCQ);
        if (SUCCEEDED(hr)) {
            return cdres::kCdwCompleted;
        }
        // Failures that carry no engine result, such as a bad argument, go back untouched; only
        // engine results are sorted into the two facade codes below.
        if (!cdres::IsEngineResultHresult(hr)) {
            return hr;
        }
        // Engine result 0 keeps the original HRESULT. Results 11, 13, 30 and 31 become
        // kCdwDeviceError and every other one kCdwWriteFailed, so 12, for instance, is a write
        // failure.
        switch (cdres::EngineResultOf(hr)) {
        case 0:
            return hr;
        case 11:
        case 13:
        case 30:
        case 31:
            return cdres::kCdwDeviceError;
        default:
            return cdres::kCdwWriteFailed;
        }
    });
}

STDMETHODIMP CDWriterXk::GetRunningStatus(DWORD dwUnitId, DWORD* pdwCurSector, DWORD* pdwTotSector)
{
    CD_CHECK_ARG(IsWritable(pdwCurSector) && IsWritable(pdwTotSector));
    return Pass([&]() -> HRESULT {
        HRESULT hr = m_inner->GetRunningStatusXk(dwUnitId, pdwCurSector, pdwTotSector);
        // A poller must be able to tell a running or aborted operation from a finished one, so
        // those two codes and all failures pass through. Whatever other success the inner writer
        // gives, S_OK included, means completed.
        if (hr == cdres::kCdwRunning || hr == cdres::kCdwAborted || FAILED(hr)) {
            return hr;
        }
        return cdres::kCdwCompleted;
    });
}

STDMETHODIMP CDWriterXk::MoveMedium(DWORD dwUnitId, BOOL bEject)
{
    return Forward([&] { return m_inner->MoveMedium(dwUnitId, bEject); });
}

STDMETHODIMP CDWriterXk::EraseMedium(DWORD dwUnitId, BOOL bFullErase)
{
    return Forward([&] { return m_inner->EraseMedium(dwUnitId, bFullErase); });
}

STDMETHODIMP CDWriterXk::Abort(DWORD dwUnitId)
{
    return Forward([&] { return m_inner->Abort(dwUnitId); });
}

// Locks only a unit that is not locked yet, and otherwise returns kCdwAlreadyLocked without adding
// a lock. The query and the lock share one Pass call, so no other forwarded call on this object
// can come between them.
STDMETHODIMP CDWriterXk::LockAndBlock(DWORD dwUnitId, BOOL bAction)
{
    return Pass([&]() -> HRESULT {
        if (!bAction) {
            return m_inner->UnlockUnit(dwUnitId, FALSE);
        }
        BOOL locked = FALSE;
        HRESULT hr = m_inner->IsUnitLocked(dwUnitId, &locked);
        if (FAILED(hr)) {
            return hr;
        }
        if (locked) {
            return cdres::kCdwAlreadyLocked;
        }
        return m_inner->LockUnit(dwUnitId, TRUE);
    });
}

// Unlike LockAndBlock, flag 1 locks without asking whether the unit is locked already. Flags 0 and
// 2 both unlock and differ only in the second argument to UnlockUnit; any other flag is refused
// with no effect on the unit.
STDMETHODIMP CDWriterXk::LockAndBlock3(DWORD dwUnitId, DWORD flFlags)
{
    return Pass([&]() -> HRESULT {
        switch (flFlags) {
        case 0:
            return m_inner->UnlockUnit(dwUnitId, FALSE);
        case 1:
            return m_inner->LockUnit(dwUnitId, TRUE);
        case 2:
            return m_inner->UnlockUnit(dwUnitId, TRUE);
        default:
            return E_INVALIDARG;
        }
    });
}

STDMETHODIMP CDWriterXk::EjectAfterBurn(DWORD dwUnitId)
{
    return Pass([&]() -> HRESULT {
        // The eject result is kept and returned, while the unlock that follows runs whether or not
        // the eject worked. A failed eject thus does not skip the unlock, and a failed unlock is
        // not reported.
        HRESULT hr = m_inner->MoveMedium(dwUnitId, TRUE);
        (void)m_inner->UnlockUnit(dwUnitId, FALSE);
        return hr;
    });
}

STDMETHODIMP CDWriterXk::AddAudio(LPSTR pszFile, DWORD dwPreGap, DWORD dwReserved)
{
    CD_CHECK_ARG(IsValidAnsi(pszFile));
    return Forward([&] { return m_inner->AddAudio(pszFile, dwPreGap, dwReserved); });
}

STDMETHODIMP CDWriterXk::CloseAudio(DWORD dwUnitId)
{
    return Forward([&] { return m_inner->CloseAudio(dwUnitId); });
}

STDMETHODIMP CDWriterXk::NewAudio()
{
    return Forward([&] { return m_inner->NewAudio(); });
}

STDMETHODIMP CDWriterXk::NewDataImage()
{
    return Forward([&] { return m_inner->NewDataImage(); });
}

STDMETHODIMP CDWriterXk::WriteAudio(DWORD dwUnitId, DWORD dwFlags, DWORD dwSpeed, BOOL bCDText)
{
    return Forward([&] { return m_inner->WriteAudio(dwUnitId, dwFlags, dwSpeed, bCDText); });
}

STDMETHODIMP CDWriterXk::WriteDataImage(DWORD dwUnitId, LPSTR pszVolumeName, BOOL bTrackLoad, BOOL bClose,
                                        DWORD dwFlags, DWORD dwSpeed, DWORD* pdwSize)
{
    CD_CHECK_ARG(IsValidAnsi(pszVolumeName) && IsWritable(pdwSize));
    return Forward([&] {
        return m_inner->WriteDataImage(dwUnitId, pszVolumeName, bTrackLoad, bClose, dwFlags, dwSpeed, pdwSize);
    });
}

STDMETHODIMP CDWriterXk::GetMediumCapability(DWORD dwUnitId, DWORD* pdwCapability, DWORD* pdwCapabilityMask)
{
    CD_CHECK_ARG(IsWritable(pdwCapability) && IsWritable(pdwCapabilityMask));
    return Forward([&] { return m_inner->GetMediumCapability(dwUnitId, pdwCapability, pdwCapabilityMask); });
}

STDMETHODIMP CDWriterXk::GetSupportedMediumTypes(DWORD dwUnitId, LONG* plCount, DWORD** ppadwTypes)
{
    // The count is mandatory but the array is optional, whereas GetSupportedUnitSpeeds lets the
    // caller leave out any of its outputs.
    CD_CHECK_ARG(IsWritable(plCount) && OptionalOut(ppadwTypes));
    return Forward([&] { return m_inner->GetSupportedMediumTypes(dwUnitId, plCount, ppadwTypes); });
}

STDMETHODIMP CDWriterXk::GetSupportedUnitSpeeds(DWORD dwUnitId, DWORD dwMediumType, LONG* plCount, DWORD** ppadwSpeeds,
                                                DWORD* pdwCapabilities)
{
    CD_CHECK_ARG(OptionalOut(plCount) && OptionalOut(ppadwSpeeds) && OptionalOut(pdwCapabilities));
    return Forward(
        [&] { return m_inner->GetSupportedUnitSpeeds(dwUnitId, dwMediumType, plCount, ppadwSpeeds, pdwCapabilities); });
}

STDMETHODIMP CDWriterXk::GetSupportedUnitSpeedsAll(DWORD dwUnitId, LONG* plDataSize, DWORD** ppawData)
{
    CD_CHECK_ARG(IsWritable(plDataSize) && IsWritable(ppawData));
    return Forward([&] { return m_inner->GetSupportedUnitSpeedsAll(dwUnitId, plDataSize, ppawData); });
}

STDMETHODIMP CDWriterXk::GetDiscInfo2(DWORD dwUnitId, DWORD* pdwMediaType, DWORD* pdwFlags)
{
    CD_CHECK_ARG(OptionalOut(pdwMediaType) && OptionalOut(pdwFlags));
    return Forward([&] { return m_inner->GetDiscInfo2(dwUnitId, pdwMediaType, pdwFlags); });
}

STDMETHODIMP CDWriterXk::GetSupportedCDTextCodePages(LONG* plCount, LONG** ppalCodePages)
{
    CD_CHECK_ARG(IsWritable(plCount) && IsWritable(ppalCodePages));
    return Forward([&] { return m_inner->GetSupportedCDTextCodePages(plCount, ppalCodePages); });
}

STDMETHODIMP CDWriterXk::IsSupportedCDTextCodePage(LONG lCodePage)
{
    return Pass([&]() -> HRESULT {
        HRESULT hr = m_inner->IsSupportedCDTextCodePage(lCodePage);
        // S_FALSE is kept as the "no" answer and failures as they are; any other success becomes
        // S_OK. GetOneCDTextMaxLength folds its result the same way.
        return FAILED(hr) || hr == S_FALSE ? hr : S_OK;
    });
}

STDMETHODIMP CDWriterXk::GetOneCDTextMaxLength(LONG* plMaxLength, LONG lCategoryID)
{
    CD_CHECK_ARG(IsWritable(plMaxLength));
    return Pass([&]() -> HRESULT {
        HRESULT hr = m_inner->GetOneCDTextMaxLength(plMaxLength, lCategoryID);
        return FAILED(hr) || hr == S_FALSE ? hr : S_OK;
    });
}

STDMETHODIMP CDWriterXk::GetMaxVolumeNameLengthOnCD(LONG* plMaxLength)
{
    CD_CHECK_ARG(IsWritable(plMaxLength));
    return m_inner->GetMaxVolumeNameLengthOnCD(plMaxLength);
}

STDMETHODIMP CDWriterXk::GetMaxFileNameLengthOnCD(LONG* plMaxLength)
{
    CD_CHECK_ARG(IsWritable(plMaxLength));
    return m_inner->GetMaxFileNameLengthOnCD(plMaxLength);
}

STDMETHODIMP CDWriterXk::GetDiscSpeed(DWORD dwUnitId, DWORD dwRequestedSpeed100thX, DWORD* pdwGottenSpeed100thX)
{
    CD_CHECK_ARG(IsWritable(pdwGottenSpeed100thX));
    return Forward([&] { return m_inner->GetDiscSpeed(dwUnitId, dwRequestedSpeed100thX, pdwGottenSpeed100thX); });
}

// Stored in this object alone and handed back by GetMode; it is not passed to the inner writer, so
// other objects do not see it.
STDMETHODIMP CDWriterXk::SetMode(DWORD dwMode)
{
    m_mode = dwMode;
    return S_OK;
}

STDMETHODIMP CDWriterXk::GetMode(DWORD* pdwMode)
{
    CD_CHECK_ARG(IsWritable(pdwMode));
    *pdwMode = m_mode;
    return S_OK;
}

STDMETHODIMP CDWriterXk::GetDiscInfoEx(DWORD dwUnitId, DWORD* pdwMediumType, DWORD* pdwMediumFormat, DWORD* pdwErasable,
                                       DWORD* pdwTracks, DWORD* pdwUsed, DWORD* pdwFree)
{
    CD_CHECK_ARG(OptionalOut(pdwMediumType) && OptionalOut(pdwMediumFormat) && OptionalOut(pdwErasable) &&
                 OptionalOut(pdwTracks) && OptionalOut(pdwUsed) && OptionalOut(pdwFree));
    return Forward([&] {
        // Runs before the query so that the answer rests on unit information at most about a
        // second old. A failed refresh throws, and the query is then not made.
        m_holder->ThrottledRefresh();
        return m_inner->GetDiscInfoEx(dwUnitId, pdwMediumType, pdwMediumFormat, pdwErasable, pdwTracks, pdwUsed,
                                      pdwFree);
    });
}

STDMETHODIMP CDWriterXk::DoCommand(DWORD dwUnitId, DWORD dwCmdLen, BYTE* pCmd, DWORD dwDataLen, BYTE* pData,
                                   DWORD dwFlag, DWORD dwTimeOut, DWORD* pdwSense, DWORD* pdwASC, DWORD* pdwASCQ)
{
    // The command bytes are always checked, but the data buffer only when dwDataLen is non-zero,
    // so a command without a data phase may pass a null pData.
    CD_CHECK_ARG(IsValidArray(pCmd, dwCmdLen, 1, false) &&
                 (dwDataLen == 0 || IsValidArray(pData, dwDataLen, 1, true)) && OptionalOut(pdwSense) &&
                 OptionalOut(pdwASC) && OptionalOut(pdwASCQ));
    return Forward([&] {
        return m_inner->DoCommand(dwUnitId, dwCmdLen, pCmd, dwDataLen, pData, dwFlag, dwTimeOut, pdwSense, pdwASC,
                                  pdwASCQ);
    });
}

STDMETHODIMP CDWriterXk::GetUnitId(DWORD dwDriveLetter, DWORD* pdwUnitId)
{
    // A wrong letter is refused before any lock or refresh. Both cases are accepted, and the
    // letter goes on as given, without conversion to upper case.
    if (!IsDriveLetter(dwDriveLetter)) {
        return E_INVALIDARG;
    }
    CD_CHECK_ARG(IsWritable(pdwUnitId));
    return Forward([&] {
        m_holder->ThrottledRefresh();
        return m_inner->GetUnitId(dwDriveLetter, pdwUnitId);
    });
}

STDMETHODIMP CDWriterXk::SetCdText(LONG lCodePageOnCD, LONG lPackType, LONG lTextLength, LPSTR pszTexts)
{
    // The sign test must come first: a length of -1 cast to size_t would become a huge count. The
    // explicit length also means the block is checked by size, not up to a first terminator.
    CD_CHECK_ARG(lTextLength > 0 && IsValidArray(pszTexts, size_t(lTextLength), 1, false));
    return Forward([&] { return m_inner->SetCdText(lCodePageOnCD, lPackType, lTextLength, pszTexts); });
}

STDMETHODIMP CDWriterXk::LockDrive(DWORD dwUnitId, BOOL bLock)
{
    // Locks with FALSE as the second argument, where LockAndBlock and LockAndBlock3 pass TRUE. The
    // unlock is the same UnlockUnit call with FALSE that those two use for action or flag 0.
    return Forward([&] { return bLock ? m_inner->LockUnit(dwUnitId, FALSE) : m_inner->UnlockUnit(dwUnitId, FALSE); });
}

STDMETHODIMP CDWriterXk::SetDriveInfoUpdateMode(_PW_CacheUpdateMode eCacheUpdateMode)
{
    return Forward([&] { return m_inner->SetDriveInfoUpdateMode(eCacheUpdateMode); });
}

STDMETHODIMP CDWriterXk::OnDeviceChange(DWORD dwUnitMask, BOOL bRemoved, BOOL bMediumOnly)
{
    return Forward([&] { return m_inner->OnDeviceChange(dwUnitMask, bRemoved, bMediumOnly); });
}

STDMETHODIMP CDWriterXk::GetDiscSpeeds(DWORD dwUnitId, LONG* plCount, DWORD** ppadwSpeeds)
{
    CD_CHECK_ARG(IsWritable(plCount) && IsWritable(ppadwSpeeds));
    return Forward([&] { return m_inner->GetDiscSpeeds(dwUnitId, plCount, ppadwSpeeds); });
}

STDMETHODIMP CDWriterXk::GetUnitCapabilities(ULONG ulDriveLetter, ULONG* pulUnitCapabilities)
{
    CD_CHECK_ARG(IsWritable(pulUnitCapabilities));
    return Forward([&] { return m_inner->GetUnitCapabilities(ulDriveLetter, pulUnitCapabilities); });
}

} // namespace cdfacade
