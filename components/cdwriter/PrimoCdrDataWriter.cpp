/*
 * Implements a COM object through which clients drive CD and DVD writers. A typical method checks
 * the caller's pointers, finds the drive's WriterUnit in the shared WriterService, calls it and
 * turns the engine's result into an HRESULT. The ICdrDataWriter methods run their bodies through
 * Cdr() and the Xk interface's through Xk(); both hold the service lock meanwhile and turn
 * exceptions into codes, but Cdr() maps them a second time. FinalConstruct must have succeeded
 * before either wrapper runs, because both use m_service. The unit keeps the engine's last result,
 * so a body checks it right after the call it belongs to.
 */
#include "PrimoCdrDataWriter.h"

#include "components/CdGuard_win.h"
#include "contracts/primosdk/PrimoSdk.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace cdwriter {

using namespace primosdk;
using cdres::IsReadable;
using cdres::IsValidAnsi;
using cdres::IsValidArray;
using cdres::IsValidWide;
using cdres::IsWritable;
using cdres::OptionalOut;
using cdres::Throw;

namespace {

// Lets a caller pass null for a value it does not want. Both arguments must give the same T, which
// is why calls cast, as in Put(pulSense, ULONG(sense)).
template <typename T> void Put(T* out, T value)
{
    if (out) {
        *out = value;
    }
}

// Copies the values to a block that the COM client frees with CoTaskMemFree. An empty vector gives
// null without an allocation, so a null array with a count of 0 is a normal result. A failed
// allocation throws, and the caller must then free the blocks it already holds.
template <typename T> T* TaskArray(const std::vector<T>& values)
{
    if (values.empty()) {
        return nullptr;
    }
    T* block = static_cast<T*>(::CoTaskMemAlloc(values.size() * sizeof(T)));
    if (!block) {
        throw std::bad_alloc();
    }
    std::copy(values.begin(), values.end(), block);
    return block;
}

// CreateImage admits a null volume name; it arrives here and becomes empty text.
std::string AnsiOf(const wchar_t* text)
{
    return cdres::AnsiOfWide(text ? text : L"");
}

// The ECdrMediumType bit of an engine medium type; 0 for types without one.
LONG MediumBit(DWORD type)
{
    switch (type) {
    case kCdRom:
        return e_lCdrMedium_CDROM;
    case kCdR:
        return e_lCdrMedium_CDR;
    case kCdRw:
        return e_lCdrMedium_CDRW;
    case kDvdR:
        return e_lCdrMedium_DVDR;
    case kDvdRom:
        return e_lCdrMedium_DVDROM;
    case kDvdRam:
        return e_lCdrMedium_DVDRAM;
    case kDvdRw:
        return e_lCdrMedium_DVDRW;
    case kDvdPRw:
        return e_lCdrMedium_DVDPRW;
    case kDvdPR:
        return e_lCdrMedium_DVDPR;
    default:
        // Zero adds nothing to the mask that GetDriveInfo collects; GetMediumInfo passes it on as
        // a type with no bit set.
        return 0;
    }
}

// Gives one value, not a mask as MediumBit does for media. Types without a case, kDvdPR among
// them, become e_lCdrDrive_Unknown.
ECdrDriveType DriveTypeOf(DWORD unitType)
{
    switch (unitType) {
    case kCdRom:
        return e_lCdrDrive_CDROM;
    case kCdR:
        return e_lCdrDrive_CDR;
    case kCdRw:
        return e_lCdrDrive_CDRW;
    case kDvdR:
        return e_lCdrDrive_DVDR;
    case kDvdRom:
        return e_lCdrDrive_DVDROM;
    case kDvdRam:
        return e_lCdrDrive_DVDRAM;
    case kDvdRw:
        return e_lCdrDrive_DVDRW;
    case kDvdPRw:
        return e_lCdrDrive_DVDPRW;
    default:
        return e_lCdrDrive_Unknown;
    }
}

// Small drive codes for the Xk interface. Several engine types share one, so a code cannot be
// turned back: 514 and 516 both give 2. Types not listed give 5.
DWORD DriveTypeCode(DWORD unitType)
{
    switch (unitType) {
    case 513:
        return 1;
    case 514:
    case 516:
        return 2;
    case 515:
    case 518:
    case 519:
    case 521:
        return 3;
    case 517:
        return 4;
    default:
        return 5;
    }
}

// The numbering does not follow the engine's order: 516 gives 7 and 517 gives 6. The value 5 means
// a type without a code, and GetSupportedMediumTypes drops it. RowOfKindCode takes these codes, so
// a code added here also needs a row there.
DWORD MediumKindCode(DWORD type)
{
    switch (type) {
    case 513:
        return 1;
    case 514:
        return 2;
    case 515:
        return 3;
    case 517:
        return 6;
    case 516:
        return 7;
    case 519:
        return 8;
    case 528:
        return 9;
    case 521:
        return 10;
    case 518:
        return 11;
    case 529:
        return 12;
    case 530:
        return 13;
    case 531:
        return 14;
    default:
        return 5;
    }
}

// The speed row of a medium kind code; -1 when it has none.
int RowOfKindCode(DWORD kind)
{
    // Engine type 515 becomes kind 3 and so row 2, the row that GetDriveSpeedsX100 returns as the
    // rewriting speeds. Kind 5 falls to the default and has no speeds.
    switch (kind) {
    case 1:
    case 12:
        return 0;
    case 2:
    case 13:
        return 1;
    case 3:
    case 14:
        return 2;
    case 6:
        return 3;
    case 7:
    case 9:
        return 4;
    case 8:
    case 10:
    case 11:
        return 5;
    default:
        return -1;
    }
}

// Turns the engine's format code into one bit of ECdrMediumFormat. The shifts need the enumerators
// of each family to be successive bits in code order: 0xA3 moves e_lCdrMediumFormat_AudioDisc1 two
// places to the left.
ECdrMediumFormat FormatOf(DWORD code)
{
    if (code >= 0xA1 && code <= 0xA5) {
        return static_cast<ECdrMediumFormat>(e_lCdrMediumFormat_AudioDisc1 << (code - 0xA1));
    }
    if (code == 0xB1) {
        return e_lCdrMediumFormat_BlankDisc;
    }
    if (code >= 0xD1 && code <= 0xD9) {
        return static_cast<ECdrMediumFormat>(e_lCdrMediumFormat_DataDisc1 << (code - 0xD1));
    }
    if (code >= 0xE1 && code <= 0xE6) {
        return static_cast<ECdrMediumFormat>(e_lCdrMediumFormat_MultiDisc1 << (code - 0xE1));
    }
    // Codes outside the exact ranges still keep their family through the high four bits: 0xA7
    // gives OtherAudioDisc, while 0xB2 has no family here and gives Other.
    switch (code & 0xF0) {
    case 0xA0:
        return e_lCdrMediumFormat_OtherAudioDisc;
    case 0xD0:
        return e_lCdrMediumFormat_OtherDataDisc;
    case 0xE0:
        return e_lCdrMediumFormat_OtherMultiDisc;
    default:
        return e_lCdrMediumFormat_Other;
    }
}

// Clients name a symbolic speed by a small negative number. Other values pass through unscaled and
// unchecked, so 400 reaches the engine as 400.
DWORD SpeedOf(LONG speed)
{
    switch (speed) {
    case -1:
        return kSpeedBest;
    case -2:
        return kSpeedMin;
    case -3:
        return kSpeedMedium;
    case -4:
        return kSpeedMax;
    default:
        return DWORD(speed);
    }
}

// A running write's result in the writer's codes; `fileError` is the engine result that counts as the file
// error (0: none).
HRESULT RunningResult(DWORD result, DWORD fileError)
{
    switch (result) {
    case kOk:
        return S_OK;
    case kRunning:
        return cdres::kCdwRunning;
    case kUserAbort:
        return cdres::kCdwAborted;
    default:
        // The same engine result can give different codes by caller: GetRunningStatusXk passes
        // kFileError, GetLastRunningError passes kTmpOverflow and Abort passes 0. The test for
        // nonzero keeps that 0 from selecting the file error.
        return fileError && result == fileError ? cdres::kCdwFileError : cdres::kCdwWriteFailed;
    }
}

// For results that a body returns rather than throws. The outer mapping is the one that Cdr()
// applies to exceptions, so both ways end in the same set of codes.
HRESULT Translated(DWORD engineResult)
{
    return cdres::HresultFromEngineResult(cdres::EngineResultHresult(engineResult));
}

// Throws instead of returning, so that a body can use it as one statement. It has to be called
// inside a guarded body, because an exception must not leave a COM method. The ICdrDataWriter
// methods that change a unit or read its disc use it; the Xk bodies do not.
void RequireIdle(const WriterUnit& unit)
{
    if (unit.Busy() != kIdle) {
        Throw(cdres::kCdrNotReady);
    }
}

} // namespace

// Both IDs hand out the IPrimoCdrDataWriterXk pointer. That works for IID_ICdrDataWriter as long
// as the Xk interface derives from it, so that its method table starts with the same entries.
const fw::QiEntry PrimoCdrDataWriter::kQiTable[] = {
    FW_QI_ENTRY(PrimoCdrDataWriter, IPrimoCdrDataWriterXk, IID_IPrimoCdrDataWriterXk),
    FW_QI_ENTRY(PrimoCdrDataWriter, IPrimoCdrDataWriterXk, IID_ICdrDataWriter), FW_QI_END};

// Starts the module first and then takes the shared service; the destructor undoes the two in
// reverse order.
HRESULT PrimoCdrDataWriter::FinalConstruct()
{
    HRESULT hr = cdres::ModuleStart();
    if (FAILED(hr)) {
        return hr;
    }
    // Set before the service is acquired, so that the destructor balances ModuleStart even if the
    // next step fails.
    m_started = true;
    // Acquiring may throw, and the guard makes that an HRESULT. m_holder then stays null, which
    // tells the destructor that there is nothing to release.
    return fw::ComGuard(cdres::ThrownResult, [&]() -> HRESULT {
        m_holder = AcquireWriterService();
        m_service = &m_holder->Service();
        return S_OK;
    });
}

PrimoCdrDataWriter::~PrimoCdrDataWriter()
{
    if (m_holder) {
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // process. With it swallowed, ModuleStop below still runs.
        try {
            ReleaseWriterService();
        } catch (...) {
        }
    }
    if (m_started) {
        cdres::ModuleStop();
    }
}

// Runs the body of an ICdrDataWriter method. An exception becomes its ThrownResult and then goes
// through HresultFromEngineResult. A value that the body returns is not mapped, so a body returns
// a finished code or calls Translated itself.
template <typename Fn> HRESULT PrimoCdrDataWriter::Cdr(Fn&& body) noexcept
{
    return fw::ComGuard(
        [](const std::exception* e) noexcept { return cdres::HresultFromEngineResult(cdres::ThrownResult(e)); },
        [&]() -> HRESULT {
            // Taken inside the guard, so a failure to lock is turned into a code too, and
            // unwinding releases the lock when the body throws.
            std::lock_guard<ServiceLock> guard(m_service->Lock());
            return body();
        });
}

// The same frame for the Xk methods with one mapping less: the client gets the code of
// ThrownResult as it is. As in Cdr(), a returned value passes unchanged.
template <typename Fn> HRESULT PrimoCdrDataWriter::Xk(Fn&& body) noexcept
{
    return fw::ComGuard(cdres::ThrownResult, [&]() -> HRESULT {
        std::lock_guard<ServiceLock> guard(m_service->Lock());
        return body();
    });
}

// ICdrDataWriter

STDMETHODIMP PrimoCdrDataWriter::GetDriveList(ULONG* pulCount, BYTE** ppbyteDrives)
{
    CD_CHECK_ARG(IsWritable(pulCount) && IsWritable(ppbyteDrives));
    *pulCount = 0;
    *ppbyteDrives = nullptr;
    // Count and pointer are cleared before this, so S_FALSE and failures leave the client with 0
    // and null.
    return Cdr([&]() -> HRESULT {
        // The mode goes to the holder before the service refreshes its units. This method does not
        // put the previous mode back.
        m_holder->SetDriveInfoUpdateMode(kCacheGetDriveList);
        m_service->UpdateUnitInfos(0, false, false);
        std::vector<BYTE> letters;
        for (WriterUnit* unit : m_service->Attached()) {
            letters.push_back(BYTE(unit->DriveLetter()));
        }
        // No drive is a success with S_FALSE, so a client has to compare with S_OK and not just
        // test for failure.
        if (letters.empty()) {
            return S_FALSE;
        }
        *ppbyteDrives = TaskArray(letters);
        *pulCount = ULONG(letters.size());
        return S_OK;
    });
}

// Cuts the drive's one description into three names: the last four characters are the firmware
// version and the first space parts vendor from product. "AB CD-R1.05" gives "AB", "CD-R" and
// "1.05". The output strings are cleared first and written again just when everything has
// succeeded.
STDMETHODIMP PrimoCdrDataWriter::GetDriveInfo(BYTE byteDrive, ECdrDriveType* peDriveType, BSTR* pbstrVendorName,
                                              BSTR* pbstrProductName, BSTR* pbstrFirmWareVersion,
                                              LONG* plSupportedMediums, LONG* plCapabilities)
{
    CD_CHECK_ARG(IsWritable(peDriveType) && IsWritable(pbstrVendorName) && IsWritable(pbstrProductName) &&
                 IsWritable(pbstrFirmWareVersion) && IsWritable(plSupportedMediums) && IsWritable(plCapabilities));
    *pbstrVendorName = *pbstrProductName = *pbstrFirmWareVersion = nullptr;
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        std::string text = unit.Description();
        std::string firmware;
        // A description shorter than four characters stays whole, and the firmware version is then
        // empty.
        if (text.size() >= 4) {
            firmware = text.substr(text.size() - 4);
            text.erase(text.size() - 4);
        }
        // Replaces characters that Windows does not allow in file names. A double-byte character
        // is stepped over as a pair, because its second byte can have the value of a backslash
        // without being one.
        for (size_t i = 0; i < text.size(); ++i) {
            if (::IsDBCSLeadByte(BYTE(text[i])) && i + 1 < text.size()) {
                ++i;
                continue;
            }
            // strchr also finds the string's terminating zero, so without the second test a zero
            // byte in the text would become an underscore.
            if (std::strchr("\"*./:;<>?\\|", text[i]) && text[i] != '\0') {
                text[i] = '_';
            }
        }
        // Without a space the whole text serves as both vendor and product.
        size_t space = text.find(' ');
        std::string vendor = space == std::string::npos ? text : text.substr(0, space);
        std::string product = space == std::string::npos ? text : text.substr(space + 1);
        LONG mediums = 0;
        for (DWORD type : unit.SupportedTypes()) {
            mediums |= MediumBit(type);
        }
        LONG capabilities = 0;
        if (unit.Capabilities() & kCapBurnProof) {
            capabilities |= 1;
        }
        if (unit.UnitClass() == kXkClass) {
            capabilities |= 2;
        }
        if (unit.Capabilities() & kCapBest) {
            capabilities |= 4;
        }
        // This bit and the next are inverted: they are set when the unit lacks the flag. A unit of
        // another class than kXkClass with just kCapBurnProof and kCapOpenAfterTest gives 1 + 16 =
        // 17.
        if (!(unit.Capabilities() & kCapOpenAfterTest)) {
            capabilities |= 8;
        }
        if (!(unit.Capabilities() & kCapOpenAfterRecord)) {
            capabilities |= 16;
        }
        // The strings stay in locals until all three exist. If a later one fails, the earlier ones
        // are freed and the client's pointers remain null. SysFreeString accepts null, and f needs
        // no release because it is made last.
        BSTR v = cdres::BstrOfAnsi(vendor);
        BSTR p = nullptr;
        BSTR f = nullptr;
        try {
            p = cdres::BstrOfAnsi(product);
            f = cdres::BstrOfAnsi(firmware);
        } catch (...) {
            ::SysFreeString(v);
            ::SysFreeString(p);
            throw;
        }
        *peDriveType = DriveTypeOf(unit.UnitType());
        *pbstrVendorName = v;
        *pbstrProductName = p;
        *pbstrFirmWareVersion = f;
        *plSupportedMediums = mediums;
        *plCapabilities = capabilities;
        return S_OK;
    });
}

// Returns rows 0, 1 and 2 of the unit's speeds as reading, writing and rewriting speeds. A row
// without speeds comes back as a null array with a count of 0.
STDMETHODIMP PrimoCdrDataWriter::GetDriveSpeedsX100(BYTE byteDrive, ULONG* pulReadCount, LONG** pplReadingSpeeds,
                                                    ULONG* pulWriteCount, LONG** pplWritingSpeeds,
                                                    ULONG* pulReWriteCount, LONG** pplReWritingSpeeds)
{
    CD_CHECK_ARG(IsWritable(pulReadCount) && IsWritable(pplReadingSpeeds) && IsWritable(pulWriteCount) &&
                 IsWritable(pplWritingSpeeds) && IsWritable(pulReWriteCount) && IsWritable(pplReWritingSpeeds));
    *pplReadingSpeeds = *pplWritingSpeeds = *pplReWritingSpeeds = nullptr;
    *pulReadCount = *pulWriteCount = *pulReWriteCount = 0;
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        std::vector<LONG> rows[3];
        for (int r = 0; r < 3; ++r) {
            for (DWORD s : unit.Speeds(r)) {
                // The unit holds whole multiples and the interface hundredths, so 16 becomes 1600.
                rows[r].push_back(LONG(s * 100));
            }
        }
        // Allocated outside the try because nothing needs freeing yet if it fails. The other two
        // start as null, which CoTaskMemFree accepts, so the handler need not know which
        // allocation threw.
        LONG* read = TaskArray(rows[0]);
        LONG* write = nullptr;
        LONG* rewrite = nullptr;
        try {
            write = TaskArray(rows[1]);
            rewrite = TaskArray(rows[2]);
        } catch (...) {
            ::CoTaskMemFree(read);
            ::CoTaskMemFree(write);
            throw;
        }
        *pplReadingSpeeds = read;
        *pplWritingSpeeds = write;
        *pplReWritingSpeeds = rewrite;
        *pulReadCount = ULONG(rows[0].size());
        *pulWriteCount = ULONG(rows[1].size());
        *pulReWriteCount = ULONG(rows[2].size());
        return S_OK;
    });
}

// Tells whether a disc is in the drive and the unit's knowledge of it is current.
STDMETHODIMP PrimoCdrDataWriter::TestMediumReady(BYTE byteDrive, BOOL* pbReady)
{
    CD_CHECK_ARG(IsWritable(pbReady));
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        // Work in progress refuses just the threads that do not own the unit; the owner thread
        // gets an answer even while the unit is busy. A refusal leaves *pbReady unwritten.
        if (unit.OwnerThread() != ::GetCurrentThreadId() && (m_service->Busy() || unit.Busy() != kIdle)) {
            return cdres::kCdrNotReady;
        }
        *pbReady = unit.DiscPresent() && !unit.DiscOutOfDate();
        return S_OK;
    });
}

// Reports the values the unit already holds for its disc. The outputs are written together at the
// end, so a refusal leaves them untouched; it comes when the unit or the service is busy, no disc
// is present or the values are out of date.
STDMETHODIMP PrimoCdrDataWriter::GetMediumInfo(BYTE byteDrive, ECdrMediumFormat* peFormatType,
                                               ECdrMediumType* pePhysicalType, BOOL* pbWritable, BOOL* pbFormatable,
                                               ULONG* pulSessions, ULONG* pulUsedBytes, ULONG* pulFreeBytes)
{
    CD_CHECK_ARG(IsWritable(peFormatType) && IsWritable(pePhysicalType) && IsWritable(pbWritable) &&
                 IsWritable(pbFormatable) && IsWritable(pulSessions) && IsWritable(pulUsedBytes) &&
                 IsWritable(pulFreeBytes));
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        RequireIdle(unit);
        if (m_service->Busy() || !unit.DiscPresent() || unit.DiscOutOfDate()) {
            return cdres::kCdrNotReady;
        }
        const auto& disc = unit.DiscValues();
        const DWORD tracks = disc[3];
        ULONG sessions = 0;
        // Tracks are indexed by their number from 1, so the entry at the track count is the last
        // track, and its session number is the number of sessions. The size test covers a track
        // list shorter than the count.
        if (tracks > 0 && tracks < unit.Tracks().size()) {
            sessions = unit.Tracks()[tracks].session;
        }
        // Counted in units of 2048 bytes until the conversion below. With one session and 1000
        // units used, 12402 units or 25,399,296 bytes are reported.
        ULONG used = disc[4];
        if (sessions == 1) {
            used += 11402;
        } else if (sessions > 1) {
            used += 6902;
        }
        *peFormatType = FormatOf(disc[1]);
        *pePhysicalType = static_cast<ECdrMediumType>(MediumBit(unit.SecondKind()));
        *pbWritable = disc[0] == kCompliantGold || disc[0] == kBlank;
        *pbFormatable = disc[2] == 1;
        *pulSessions = sessions;
        *pulUsedBytes = used * 2048;
        *pulFreeBytes = disc[5] * 2048;
        return S_OK;
    });
}

// Gives the slowest and the fastest speed for the disc now in the drive, in hundredths.
STDMETHODIMP PrimoCdrDataWriter::GetMediumSpeedX100(BYTE byteDrive, LONG* plMinSpeed, LONG* plMaxSpeed)
{
    CD_CHECK_ARG(IsWritable(plMinSpeed) && IsWritable(plMaxSpeed));
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        RequireIdle(unit);
        if (m_service->Busy() || !unit.DiscPresent() || unit.DiscOutOfDate()) {
            return cdres::kCdrNotReady;
        }
        const auto& speeds = unit.DiscSpeeds();
        // Without a speed list a unit of kXkClass still succeeds and reports 1 for both, a plain 1
        // that is not multiplied by 100. For other units an empty list means not ready.
        if (speeds.empty()) {
            if (unit.UnitClass() != kXkClass) {
                return cdres::kCdrNotReady;
            }
            *plMinSpeed = 1;
            *plMaxSpeed = 1;
            return S_OK;
        }
        *plMinSpeed = LONG(speeds.front() * 100);
        *plMaxSpeed = LONG(speeds.back() * 100);
        return S_OK;
    });
}

// Opens the tray of an idle unit. A unit at work is refused before the engine is asked, so an
// eject cannot be started here in the middle of a write.
STDMETHODIMP PrimoCdrDataWriter::EjectMedium(BYTE byteDrive)
{
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        RequireIdle(unit);
        unit.MoveMedium(kOpenTrayEject);
        // Takes the result from the unit, not from a return value, so no other engine call may
        // come between the two lines.
        WriterService::ThrowIfEngineFailed(unit);
        return S_OK;
    });
}

// The user name is checked but goes no further: the service is given the drive and not who asked.
// The true passed here is what LockUnit calls bForWrite.
STDMETHODIMP PrimoCdrDataWriter::LockMediumAccess(BYTE byteDrive, BSTR bstrUserName)
{
    CD_CHECK_ARG(IsValidWide(bstrUserName));
    return Cdr([&]() -> HRESULT {
        m_service->LockUnit(byteDrive, true);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::UnlockMediumAccess(BYTE byteDrive, BSTR bstrUserName)
{
    CD_CHECK_ARG(IsValidWide(bstrUserName));
    return Cdr([&]() -> HRESULT {
        // The two unlock methods of this interface differ in the last argument: true here, the
        // value that UnlockUnit calls bHalf, and false in UnlockMediumRemoval.
        m_service->UnlockUnit(byteDrive, true);
        return S_OK;
    });
}

// Succeeds for a valid name without touching the drive or the service.
STDMETHODIMP PrimoCdrDataWriter::LockMediumRemoval(BYTE, BSTR bstrUserName)
{
    CD_CHECK_ARG(IsValidWide(bstrUserName));
    return S_OK;
}

STDMETHODIMP PrimoCdrDataWriter::UnlockMediumRemoval(BYTE byteDrive, BSTR bstrUserName)
{
    CD_CHECK_ARG(IsValidWide(bstrUserName));
    return Cdr([&]() -> HRESULT {
        m_service->UnlockUnit(byteDrive, false);
        return S_OK;
    });
}

// Starts a new image layout on the unit. The client's enumerators become engine flags before the
// lock is taken, so an unsupported choice returns kCdrUnsupported without touching the drive.
STDMETHODIMP PrimoCdrDataWriter::CreateImage(BYTE byteDrive, BSTR bstrVolumeName, BOOL bLoadWrittenData,
                                             ECdrWritingFormat eWritingFormat, ECdrWritingMode eWritingMode,
                                             ECdrWritingType eWritingType, ECdrWritingTempSize eWritingTempSize,
                                             BSTR bstrTempFolder, BOOL bCloseDisc)
{
    CD_CHECK_ARG((!bstrVolumeName || IsValidWide(bstrVolumeName)) && IsValidWide(bstrTempFolder));
    DWORD flags = 0;
    switch (eWritingFormat) {
    case e_lCdrWritingFormat_ISO9660Level1:
        flags = kSetNow | kIsoLevel1;
        break;
    case e_lCdrWritingFormat_Joliet:
        flags = kSetNow | kJoliet;
        break;
    case e_lCdrWritingFormat_UDF102:
        flags = kSetNow | kUdf;
        break;
    default:
        return cdres::kCdrUnsupported;
    }
    if (eWritingMode == e_lCdrWritingMode_Mode1) {
        flags |= kMode1;
    } else if (eWritingMode == e_lCdrWritingMode_Mode2) {
        flags |= kMode2;
    } else {
        return cdres::kCdrUnsupported;
    }
    if (eWritingType == e_lCdrWritingType_TAO) {
        flags |= kTao;
    } else if (eWritingType == e_lCdrWritingType_SAO) {
        flags |= kSao;
    } else {
        return cdres::kCdrUnsupported;
    }
    if (bCloseDisc) {
        flags |= kCloseDisc;
    }
    // The limit for temporary data in units of 1024 bytes, as the space check below uses it: 256
    // stands for 262,144 bytes. 0xFFFFFFFF is the value for "all" and is left out of that check.
    DWORD swap = 0;
    switch (eWritingTempSize) {
    case e_lCdrWritingTemp_None:
        swap = 0;
        break;
    case e_lCdrWritingTemp_Normal:
        swap = 256;
        break;
    case e_lCdrWritingTemp_All:
        swap = 0xFFFFFFFF;
        break;
    default:
        return cdres::kCdrUnsupported;
    }
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        RequireIdle(unit);
        WriterUnit::UseGuard use(unit);
        // Stays 0 when the client does not want the written data or the disc has no tracks.
        // Otherwise it takes the session number of the last track.
        DWORD trackToLoad = 0;
        const DWORD tracks = unit.DiscValues()[3];
        if (bLoadWrittenData && tracks > 0) {
            TrackRecord last;
            unit.TrackInfo(tracks, last);
            // Must come before last.session is used, as the record is of no use when the engine
            // could not read the track.
            WriterService::ThrowIfEngineFailed(unit);
            trackToLoad = last.session;
        }
        const std::string temp = AnsiOf(bstrTempFolder);
        unit.NewImage(AnsiOf(bstrVolumeName), trackToLoad, flags, swap, temp);
        const DWORD result = unit.LastResult();
        if (result == kOk) {
            return S_OK;
        }
        // The engine can answer kBadParam where the real cause is a full temporary drive. The free
        // space there is compared with the limit, and too little of it, or a path or drive that
        // cannot be queried, is reported as kCdrTmpOverflow. With enough space the engine's own
        // result is returned.
        if (result == kBadParam && swap != 0xFFFFFFFF) {
            char full[MAX_PATH] = {};
            DWORD length = ::GetFullPathNameA(temp.c_str(), MAX_PATH, full, nullptr);
            ULARGE_INTEGER available = {};
            char root[] = {full[0], ':', '\\', 0};
            if (length == 0 || length >= MAX_PATH || !::GetDiskFreeSpaceExA(root, &available, nullptr, nullptr) ||
                ULONGLONG(swap) * 1024 > available.QuadPart) {
                return cdres::kCdrTmpOverflow;
            }
        }
        return Translated(result);
    });
}

// Closes the layout that CreateImage began; AddFolder and AddFile fill it in between. Each of
// these steps wants the unit idle.
STDMETHODIMP PrimoCdrDataWriter::CloseImage(BYTE byteDrive)
{
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        RequireIdle(unit);
        unit.CloseLayout();
        WriterService::ThrowIfEngineFailed(unit);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::AddFolder(BYTE byteDrive, BSTR bstrFolder)
{
    CD_CHECK_ARG(IsValidWide(bstrFolder));
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        RequireIdle(unit);
        // The engine takes 8-bit text, hence the conversion of the client's wide string.
        unit.AddFolder(AnsiOf(bstrFolder));
        WriterService::ThrowIfEngineFailed(unit);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::AddFile(BYTE byteDrive, BSTR bstrDstFile, BSTR bstrSrcFile)
{
    CD_CHECK_ARG(IsValidWide(bstrDstFile) && IsValidWide(bstrSrcFile));
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        RequireIdle(unit);
        unit.AddFile(AnsiOf(bstrDstFile), AnsiOf(bstrSrcFile));
        WriterService::ThrowIfEngineFailed(unit);
        return S_OK;
    });
}

// Writes the image laid out on this unit, or tests the write. The method and speed are translated
// before the lock is taken, since they need nothing from the unit.
STDMETHODIMP PrimoCdrDataWriter::WriteImage(BYTE byteDrive, ECdrWritingMethod eWritingMethod, LONG lWritingSpeed,
                                            ULONG* pulActualSize)
{
    CD_CHECK_ARG(IsWritable(pulActualSize));
    DWORD flags = 0;
    switch (eWritingMethod) {
    case e_lCdrWrite_Test:
        flags = kTest;
        break;
    case e_lCdrWrite_TestBurnProof:
        flags = kTest | kBurnProof;
        break;
    case e_lCdrWrite_Write:
        flags = kWrite;
        break;
    case e_lCdrWrite_WriteBurnProof:
        flags = kWrite | kBurnProof;
        break;
    default:
        return cdres::kCdrUnsupported;
    }
    const DWORD speed = SpeedOf(lWritingSpeed);
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        RequireIdle(unit);
        DWORD size = 0;
        unit.WriteImage(flags, speed, size);
        WriterService::ThrowIfEngineFailed(unit);
        *pulActualSize = size;
        // Comes after the failure check, so a write that was refused starts no forecast. Blank and
        // used discs are separate kinds of forecast. The speed is the translated one, so a
        // client's -1 arrives as kSpeedBest.
        m_service->StartForecast(unit, unit.DiscValues()[0] == kBlank ? kForecastImageBlank : kForecastImageUsed, speed,
                                 size);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::FormatMedium(BYTE byteDrive, ECdrFormattingMethod eFormattingMethod)
{
    // Just the two known methods are let through; otherwise the choice below would turn an unknown
    // value into a full erase.
    if (eFormattingMethod != e_lCdrFormat_Quick && eFormattingMethod != e_lCdrFormat_Full) {
        return cdres::kCdrUnsupported;
    }
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        RequireIdle(unit);
        unit.EraseMedium(eFormattingMethod == e_lCdrFormat_Quick ? kEraseQuick : kEraseFull);
        WriterService::ThrowIfEngineFailed(unit);
        return S_OK;
    });
}

// Asks the service how far the write has come and converts sectors to bytes: 500 of 2000 sectors
// give 1,024,000 of 4,096,000 bytes.
STDMETHODIMP PrimoCdrDataWriter::GetRunningStatus(BYTE byteDrive, ULONG* pulCurrentBytes, ULONG* pulTotalBytes)
{
    CD_CHECK_ARG(IsWritable(pulCurrentBytes) && IsWritable(pulTotalBytes));
    return Cdr([&]() -> HRESULT {
        DWORD current = 0, total = 0;
        HRESULT hr = Translated(m_service->GetRunningStatus(byteDrive, kGetStatus, current, total));
        // A running job without a total has no progress to show yet. It gets a code of its own,
        // and the two outputs stay unwritten.
        if (hr == cdres::kCdrRunning && total == 0) {
            return cdres::kCdrPreparing;
        }
        *pulCurrentBytes = current * 2048;
        *pulTotalBytes = total * 2048;
        return hr;
    });
}

// Has no idle check, because the unit to be stopped is a busy one. The abort is a status query
// with kAbort; the positions it returns are dropped, and its result is the answer.
STDMETHODIMP PrimoCdrDataWriter::AbortWriting(BYTE byteDrive)
{
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        DWORD current = 0, total = 0;
        unit.RunningStatus(kAbort, current, total);
        return Translated(unit.LastResult());
    });
}

// Hands out the engine's last command and its sense values. They are written even when the query
// failed, unlike in GetUnitStatus, where a failure leaves the outputs alone.
STDMETHODIMP PrimoCdrDataWriter::GetDriveStatus(BYTE byteDrive, ULONG* pulCommand, ULONG* pulSense, ULONG* pulASC,
                                                ULONG* pulASCQ)
{
    CD_CHECK_ARG(OptionalOut(pulCommand) && OptionalOut(pulSense) && OptionalOut(pulASC) && OptionalOut(pulASCQ));
    return Cdr([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(byteDrive);
        DWORD command = 0, sense = 0, asc = 0, ascq = 0;
        unit.UnitStatus(command, sense, asc, ascq);
        Put(pulCommand, ULONG(command));
        Put(pulSense, ULONG(sense));
        Put(pulASC, ULONG(asc));
        Put(pulASCQ, ULONG(ascq));
        return Translated(unit.LastResult());
    });
}

// IPrimoCdrDataWriterXk

STDMETHODIMP PrimoCdrDataWriter::LockDrive(BYTE, BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP PrimoCdrDataWriter::Initialize(BSTR, DWORD*)
{
    return E_NOTIMPL;
}

STDMETHODIMP PrimoCdrDataWriter::UpdateUnitInfos(DWORD dwUnitMask, BOOL bMedia, BOOL bRemoved)
{
    return Xk([&]() -> HRESULT {
        // Comparing with FALSE makes a nonzero BOOL true, whatever its value. GetDriveList makes
        // the same call with mask 0 and both switches off.
        m_service->UpdateUnitInfos(dwUnitMask, bMedia != FALSE, bRemoved != FALSE);
        return S_OK;
    });
}

// The count bounds the index of GetDriveInfoFromIndex: with 2 units, 0 and 1 are valid.
STDMETHODIMP PrimoCdrDataWriter::GetUnitCount(LONG* plUnitCount)
{
    CD_CHECK_ARG(IsWritable(plUnitCount));
    return Xk([&]() -> HRESULT {
        *plUnitCount = LONG(m_service->Attached().size());
        return S_OK;
    });
}

// Fills the outputs that both drive info methods share; it runs under the lock that its caller
// holds. Null pointers and lengths too small for a terminator are skipped without an error.
HRESULT PrimoCdrDataWriter::DriveInfo(WriterUnit& unit, DWORD* pdwDriveLetter, DWORD* pdwDriveType, CHAR* pszDesc,
                                      DWORD szDescLen, DWORD* pdwWriteSpeeds, DWORD dwWriteSpeedsLen)
{
    // This is a position counted from 0 for drive A, not a character: drive D gives 3.
    Put(pdwDriveLetter, DWORD(unit.DriveIndex()));
    Put(pdwDriveType, DriveTypeCode(unit.UnitType()));
    if (pszDesc && szDescLen > 0) {
        const std::string& description = unit.Description();
        // Keeps one byte for the terminator: a description of 30 characters in a buffer of 16 is
        // cut to 15.
        size_t n = std::min<size_t>(description.size(), szDescLen - 1);
        std::memcpy(pszDesc, description.data(), n);
        pszDesc[n] = '\0';
    }
    // The length is in bytes, and fewer than 4 would not even hold the end mark.
    if (pdwWriteSpeeds && dwWriteSpeedsLen > 3) {
        const auto& row = unit.Speeds(1);
        // One entry is kept for kListEnd: 16 bytes are 4 entries, so at most 3 speeds are copied.
        // They are whole multiples here, not hundredths.
        size_t n = std::min<size_t>(row.size(), dwWriteSpeedsLen / 4 - 1);
        for (size_t i = 0; i < n; ++i) {
            pdwWriteSpeeds[i] = row[i];
        }
        pdwWriteSpeeds[n] = kListEnd;
    }
    return S_OK;
}

// Lets a client walk through the drives from index 0 upward; an index past the end gives
// E_INVALIDARG. The index is a position in the present list of attached units, so clients should
// keep the unit ID it returns and not the index.
STDMETHODIMP PrimoCdrDataWriter::GetDriveInfoFromIndex(DWORD dwNum, DWORD* pdwUnitId, DWORD* pdwDriveLetter,
                                                       DWORD* pdwDriveType, CHAR* pszDesc, DWORD szDescLen,
                                                       DWORD* pdwWriteSpeeds, DWORD dwWriteSpeedsLen)
{
    CD_CHECK_ARG(OptionalOut(pdwUnitId) && OptionalOut(pdwDriveLetter) && OptionalOut(pdwDriveType) &&
                 (!pszDesc || szDescLen == 0 || IsWritable(pszDesc, szDescLen)) &&
                 (!pdwWriteSpeeds || dwWriteSpeedsLen == 0 || IsWritable(pdwWriteSpeeds, dwWriteSpeedsLen)));
    return Xk([&]() -> HRESULT {
        const auto& attached = m_service->Attached();
        if (dwNum >= attached.size()) {
            return E_INVALIDARG;
        }
        WriterUnit& unit = *attached[dwNum];
        Put(pdwUnitId, unit.UnitId());
        return DriveInfo(unit, pdwDriveLetter, pdwDriveType, pszDesc, szDescLen, pdwWriteSpeeds, dwWriteSpeedsLen);
    });
}

STDMETHODIMP PrimoCdrDataWriter::GetDriveInfoXk(DWORD dwUnitId, DWORD* pdwDriveLetter, DWORD* pdwDriveType,
                                                CHAR* pszDesc, DWORD szDescLen, DWORD* pdwWriteSpeeds,
                                                DWORD dwWriteSpeedsLen)
{
    CD_CHECK_ARG(OptionalOut(pdwDriveLetter) && OptionalOut(pdwDriveType) &&
                 (!pszDesc || szDescLen == 0 || IsWritable(pszDesc, szDescLen)) &&
                 (!pdwWriteSpeeds || dwWriteSpeedsLen == 0 || IsWritable(pdwWriteSpeeds, dwWriteSpeedsLen)));
    return Xk([&]() -> HRESULT {
        // Get is used with a unit ID here and with a drive letter in the methods that take one.
        return DriveInfo(m_service->Get(dwUnitId), pdwDriveLetter, pdwDriveType, pszDesc, szDescLen, pdwWriteSpeeds,
                         dwWriteSpeedsLen);
    });
}

namespace {
// The common part of the four disc questions: it finds the unit with a refresh, so the test sees
// current values, and writes the answer. An unknown unit gives E_INVALIDARG and leaves the output
// as it was. It must be called with the service lock held, as the callers do through Xk().
template <typename Test> HRESULT RefreshedTest(WriterService& service, DWORD key, BOOL* out, Test&& test)
{
    WriterUnit* unit = service.FindRefreshed(key, true);
    if (!unit) {
        return E_INVALIDARG;
    }
    *out = test(*unit) ? TRUE : FALSE;
    return S_OK;
}
} // namespace

STDMETHODIMP PrimoCdrDataWriter::IsDiscExist(DWORD dwUnitId, BOOL* pbDiscExist)
{
    CD_CHECK_ARG(IsWritable(pbDiscExist));
    return Xk([&] {
        return RefreshedTest(*m_service, dwUnitId, pbDiscExist, [](WriterUnit& u) { return u.DiscPresent(); });
    });
}

STDMETHODIMP PrimoCdrDataWriter::IsDiscBlank(DWORD dwUnitId, BOOL* pbBlank)
{
    CD_CHECK_ARG(IsWritable(pbBlank));
    return Xk(
        [&] { return RefreshedTest(*m_service, dwUnitId, pbBlank, [](WriterUnit& u) { return u.IsBlankDisc(); }); });
}

STDMETHODIMP PrimoCdrDataWriter::IsDiscCDDA(DWORD dwUnitId, BOOL* pbDiscCDDA)
{
    CD_CHECK_ARG(IsWritable(pbDiscCDDA));
    return Xk(
        [&] { return RefreshedTest(*m_service, dwUnitId, pbDiscCDDA, [](WriterUnit& u) { return u.IsAudioDisc(); }); });
}

STDMETHODIMP PrimoCdrDataWriter::IsDiscCDRW(DWORD dwUnitId, BOOL* pbDiscCDRW)
{
    CD_CHECK_ARG(IsWritable(pbDiscCDRW));
    return Xk([&] {
        // The same test gives GetDiscInfo its pbErasable value.
        return RefreshedTest(*m_service, dwUnitId, pbDiscCDRW, [](WriterUnit& u) { return u.IsErasableDisc(); });
    });
}

// Looks at the type of the drive, not at the disc, and needs no refresh. The type has to be
// exactly kCdRw: a unit of another type answers FALSE even if it can also write such discs.
STDMETHODIMP PrimoCdrDataWriter::IsDriveCDRW(DWORD dwUnitId, BOOL* pbDriveCDRW)
{
    CD_CHECK_ARG(IsWritable(pbDriveCDRW));
    return Xk([&]() -> HRESULT {
        *pbDriveCDRW = m_service->Get(dwUnitId).UnitType() == kCdRw;
        return S_OK;
    });
}

// A condensed view of the disc with small codes of its own; GetDiscInfoEx hands out the engine's
// values instead. Without a disc it returns E_FAIL.
STDMETHODIMP PrimoCdrDataWriter::GetDiscInfo(DWORD dwUnitId, DWORD* pdwMediumType, DWORD* pdwMediumFormat,
                                             BOOL* pbErasable, DWORD* pdwTracks, DWORD* pdwUsed, DWORD* pdwFree)
{
    CD_CHECK_ARG(OptionalOut(pdwMediumType) && OptionalOut(pdwMediumFormat) && OptionalOut(pbErasable) &&
                 OptionalOut(pdwTracks) && OptionalOut(pdwUsed) && OptionalOut(pdwFree));
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        if (!unit.DiscPresent()) {
            return E_FAIL;
        }
        const auto& disc = unit.DiscValues();
        // The type is examined just when the client asks for it, so an unknown engine value raises
        // E_UNEXPECTED for those calls alone.
        if (pdwMediumType) {
            switch (disc[0]) {
            case kSilver:
            case kOtherGold:
                *pdwMediumType = 1;
                break;
            case kCompliantGold:
                *pdwMediumType = 2;
                break;
            case kBlank:
                *pdwMediumType = 3;
                break;
            default:
                Throw(E_UNEXPECTED);
            }
        }
        // The result for a format family that has no case below.
        DWORD format = 25;
        switch (disc[1] & 0xF0) {
        case 0xA0:
        case 0xD0:
        case 0xE0:
            format = 1;
            break;
        case 0xB0:
            // A blank disc is graded by its free sectors: 360,000 give 1, 650,000 give 2 and
            // 700,000 or more give 3.
            format = disc[5] < 600000 ? 1 : disc[5] < 700000 ? 2 : 3;
            break;
        case 0xF0:
            format = 3;
            break;
        default:
            break;
        }
        Put(pdwMediumFormat, format);
        Put(pbErasable, BOOL(unit.IsErasableDisc()));
        Put(pdwTracks, disc[3]);
        Put(pdwUsed, disc[4]);
        Put(pdwFree, disc[5]);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::GetTrackInfo(DWORD dwUnitId, DWORD dwTrackNumber, DWORD* pdwSessionNumber,
                                              DWORD* pdwTrackType, DWORD* pdwPreGap, DWORD* pdwStart, DWORD* pdwLength)
{
    // Tracks count from 1. Zero is refused before the lock is taken; the upper limit needs the
    // disc's track count and is tested inside.
    if (dwTrackNumber == 0) {
        return E_INVALIDARG;
    }
    CD_CHECK_ARG(OptionalOut(pdwSessionNumber) && OptionalOut(pdwTrackType) && OptionalOut(pdwPreGap) &&
                 OptionalOut(pdwStart) && OptionalOut(pdwLength));
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        if (!unit.DiscPresent()) {
            return E_FAIL;
        }
        if (dwTrackNumber > unit.DiscValues()[3]) {
            return E_INVALIDARG;
        }
        TrackRecord record;
        // The state is tested after the read, so values that turn out to be out of date by then
        // are not handed to the client.
        if (!unit.GetTrack(dwTrackNumber, record) || unit.DiscOutOfDate()) {
            return E_FAIL;
        }
        Put(pdwSessionNumber, record.session);
        Put(pdwTrackType, record.type);
        Put(pdwPreGap, record.preGap);
        Put(pdwStart, record.start);
        Put(pdwLength, record.length);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::ExtractAudioTrack(DWORD dwUnitId, DWORD dwNum, LPSTR pszFile, DWORD* pdwSize)
{
    CD_CHECK_ARG(IsValidAnsi(pszFile) && IsWritable(pdwSize));
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        DWORD size = 0;
        // The size goes to a local first, so the client's value changes just when the extraction
        // succeeded.
        unit.ExtractAudioTrack(dwNum, pszFile, size);
        WriterService::ThrowIfEngineFailed(unit);
        *pdwSize = size;
        return S_OK;
    });
}

// Writes a disc from an image file. The flag 1 means a real write and 2 a test; other values are
// refused before the drive is looked up.
STDMETHODIMP PrimoCdrDataWriter::WriteImageXk(DWORD dwUnitId, LPSTR pszFileName, DWORD dwFlags, DWORD dwSpeed)
{
    CD_CHECK_ARG(IsValidAnsi(pszFileName));
    if (dwFlags != 1 && dwFlags != 2) {
        return E_INVALIDARG;
    }
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        // The speed goes to the unit as given. The negative shorthand of WriteImage is not
        // translated on this path.
        unit.WriteGI(pszFileName, dwFlags == 1 ? kWrite : kTest, dwSpeed);
        WriterService::ThrowIfEngineFailed(unit);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::ReadImage(DWORD dwUnitId, LPSTR pszFileName)
{
    CD_CHECK_ARG(IsValidAnsi(pszFileName));
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        unit.ReadGI(pszFileName, kCopyPreGap);
        WriterService::ThrowIfEngineFailed(unit);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::GetUnitStatus(DWORD dwUnitId, DWORD* pdwCommand, DWORD* pdwSense, DWORD* pdwASC,
                                               DWORD* pdwASCQ)
{
    CD_CHECK_ARG(OptionalOut(pdwCommand) && OptionalOut(pdwSense) && OptionalOut(pdwASC) && OptionalOut(pdwASCQ));
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        DWORD command = 0, sense = 0, asc = 0, ascq = 0;
        unit.UnitStatus(command, sense, asc, ascq);
        // Stands before the outputs are written, so after a failure the client still has its old
        // values.
        WriterService::ThrowIfEngineFailed(unit);
        Put(pdwCommand, command);
        Put(pdwSense, sense);
        Put(pdwASC, asc);
        Put(pdwASCQ, ascq);
        return S_OK;
    });
}

// Gives the positions in sectors, without the conversion to bytes in GetRunningStatus. They are
// written whatever the result, and a job still running shows as kCdwRunning, not as an error.
STDMETHODIMP PrimoCdrDataWriter::GetRunningStatusXk(DWORD dwUnitId, DWORD* pdwCurSector, DWORD* pdwTotSector)
{
    CD_CHECK_ARG(IsWritable(pdwCurSector) && IsWritable(pdwTotSector));
    return Xk([&]() -> HRESULT {
        DWORD current = 0, total = 0;
        DWORD result = m_service->GetRunningStatus(dwUnitId, kGetStatus, current, total);
        *pdwCurSector = current;
        *pdwTotSector = total;
        return RunningResult(result, kFileError);
    });
}

STDMETHODIMP PrimoCdrDataWriter::MoveMedium(DWORD dwUnitId, BOOL bEject)
{
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        // Can also close the tray, which EjectMedium cannot.
        unit.MoveMedium(bEject ? kOpenTrayEject : kCloseTray);
        WriterService::ThrowIfEngineFailed(unit);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::EraseMedium(DWORD dwUnitId, BOOL bFullErase)
{
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        unit.EraseMedium(bFullErase ? kEraseFull : kEraseQuick);
        WriterService::ThrowIfEngineFailed(unit);
        return S_OK;
    });
}

// Goes through the service's status query with kAbort, where AbortWriting asks the unit directly.
// An engine answer of kUserAbort comes back as kCdwAborted.
STDMETHODIMP PrimoCdrDataWriter::Abort(DWORD dwUnitId)
{
    return Xk([&]() -> HRESULT {
        DWORD current = 0, total = 0;
        DWORD result = m_service->GetRunningStatus(dwUnitId, kAbort, current, total);
        return RunningResult(result, 0);
    });
}

STDMETHODIMP PrimoCdrDataWriter::LockUnit(DWORD dwUnitId, BOOL bForWrite)
{
    // The service answers with a plain yes or no, so a lock that was not granted becomes E_FAIL
    // without a more exact reason.
    return Xk([&]() -> HRESULT { return m_service->LockUnit(dwUnitId, bForWrite != FALSE) ? S_OK : E_FAIL; });
}

STDMETHODIMP PrimoCdrDataWriter::UnlockUnit(DWORD dwUnitId, BOOL bHalf)
{
    return Xk([&]() -> HRESULT {
        m_service->UnlockUnit(dwUnitId, bHalf != FALSE);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::IsUnitLocked(DWORD dwUnitId, BOOL* pbLocked)
{
    CD_CHECK_ARG(IsWritable(pbLocked));
    return Xk([&]() -> HRESULT {
        *pbLocked = m_service->IsUnitLocked(dwUnitId);
        return S_OK;
    });
}

// Begins the track list for an audio disc. This method and AddAudio name no drive: the list
// belongs to the service, and a unit comes in with WriteAudio or CloseAudio. Clients that share
// the service therefore share the list.
STDMETHODIMP PrimoCdrDataWriter::NewAudio()
{
    return Xk([&]() -> HRESULT {
        m_service->NewAudio();
        return S_OK;
    });
}

// Adds one track to the list, so the order of the calls matters to the client. The last parameter
// is ignored.
STDMETHODIMP PrimoCdrDataWriter::AddAudio(LPSTR pszFile, DWORD dwPreGap, DWORD)
{
    CD_CHECK_ARG(IsValidAnsi(pszFile));
    return Xk([&]() -> HRESULT {
        m_service->AddAudio(pszFile, dwPreGap);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::CloseAudio(DWORD dwUnitId)
{
    return Xk([&]() -> HRESULT {
        m_service->CloseAudio(dwUnitId);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::WriteAudio(DWORD dwUnitId, DWORD dwFlags, DWORD dwSpeed, BOOL bCDText)
{
    return Xk([&]() -> HRESULT {
        // A bad flag does not just refuse the call: CloseAudio runs first, where WriteImageXk
        // leaves the unit alone.
        if (dwFlags != 1 && dwFlags != 2) {
            m_service->CloseAudio(dwUnitId);
            return E_INVALIDARG;
        }
        m_service->WriteAudio(dwUnitId, dwFlags == 1 ? kWrite : kTest, dwSpeed, bCDText != FALSE);
        return S_OK;
    });
}

// Begins a data image that the service gathers without a drive, as NewAudio does for tracks.
// AddFolderXk and AddFileXk fill it, and WriteDataImage names the unit.
STDMETHODIMP PrimoCdrDataWriter::NewDataImage()
{
    return Xk([&]() -> HRESULT {
        m_service->NewDataImage();
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::CloseDataImage(DWORD dwUnitId)
{
    return Xk([&]() -> HRESULT {
        m_service->CloseDataImage(dwUnitId);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::AddFolderXk(LPSTR pszFolder)
{
    CD_CHECK_ARG(IsValidAnsi(pszFolder));
    // Paths on the disc are shorter than MAX_PATH, which also bounds their depth.
    if (std::strlen(pszFolder) >= MAX_PATH) {
        return E_INVALIDARG;
    }
    // Paths on the disc must begin at the root with a backslash. A missing one gives E_FAIL, while
    // a path that is too long gives E_INVALIDARG.
    if (pszFolder[0] != '\\') {
        return E_FAIL;
    }
    return Xk([&]() -> HRESULT {
        std::uint32_t outcome = m_service->AddFolder(pszFolder);
        // Just a name clash between a file and a folder is refused. A folder that is there already
        // counts as success, so a client may add the same folder twice.
        if (outcome == kImagePathNameIsFile || outcome == kImageFileNameIsFolder) {
            return cdres::kCdwImagePath;
        }
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::AddFileXk(LPSTR pszCDFile, LPSTR pszSourceFile)
{
    CD_CHECK_ARG(IsValidAnsi(pszCDFile) && IsValidAnsi(pszSourceFile));
    if (std::strlen(pszCDFile) >= MAX_PATH || std::strlen(pszSourceFile) >= MAX_PATH) {
        return E_INVALIDARG;
    }
    if (pszCDFile[0] != '\\') {
        return E_FAIL;
    }
    // The source has to exist and be a file when it is added. The disk is asked before the lock is
    // taken, so a slow drive does not hold up other users of the service.
    DWORD attributes = ::GetFileAttributesA(pszSourceFile);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return cdres::kCdwBadFile;
    }
    return Xk([&]() -> HRESULT {
        std::uint32_t outcome = m_service->AddFile(pszCDFile, pszSourceFile);
        // The two clashes get different codes: here a folder already has the file's own name,
        // below a file stands where the path needs a folder. Replacing an earlier file of the same
        // name is a success.
        if (outcome == kImageFileNameIsFolder) {
            return cdres::kCdwImageFile;
        }
        if (outcome == kImagePathNameIsFile) {
            return cdres::kCdwImagePath;
        }
        return S_OK;
    });
}

// Writes the gathered image to the unit, or tests the write with the flag 2. The unnamed parameter
// has no effect.
STDMETHODIMP PrimoCdrDataWriter::WriteDataImage(DWORD dwUnitId, LPSTR pszVolumeName, BOOL, BOOL bClose, DWORD dwFlags,
                                                DWORD dwSpeed, DWORD* pdwSize)
{
    CD_CHECK_ARG(IsValidAnsi(pszVolumeName) && IsWritable(pdwSize));
    return Xk([&]() -> HRESULT {
        // As in WriteAudio, the job is closed before a bad flag is refused, but the code here is
        // E_FAIL.
        if (dwFlags != 1 && dwFlags != 2) {
            m_service->CloseDataImage(dwUnitId);
            return E_FAIL;
        }
        DWORD size = 0;
        m_service->WriteDataImage(dwUnitId, pszVolumeName, dwFlags == 1 ? kWrite : kTest, bClose != FALSE, dwSpeed,
                                  size);
        *pdwSize = size;
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::GetMediumCapability(DWORD dwUnitId, DWORD* pdwCapability, DWORD* pdwCapabilityMask)
{
    CD_CHECK_ARG(IsWritable(pdwCapability) && IsWritable(pdwCapabilityMask));
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        // Bit 1 is set for whatever medium, and bit 2 just for CD-R and CD-RW. The mask of 3 tells
        // the client which bits have a meaning: a CD-R gives 3, a DVD-R gives 1.
        DWORD capability = 1;
        if (unit.SecondKind() == kCdR || unit.SecondKind() == kCdRw) {
            capability |= 2;
        }
        *pdwCapability = capability;
        *pdwCapabilityMask = 3;
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::GetSupportedMediumTypes(DWORD dwUnitId, LONG* plCount, DWORD** ppadwTypes)
{
    CD_CHECK_ARG(IsWritable(plCount) && OptionalOut(ppadwTypes));
    // The cast gives Put a DWORD* to deduce T from; a bare nullptr has a type of its own and would
    // not compile.
    Put(ppadwTypes, static_cast<DWORD*>(nullptr));
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        std::vector<DWORD> kinds;
        for (DWORD type : unit.SupportedTypes()) {
            DWORD kind = MediumKindCode(type);
            if (kind != 5) {
                kinds.push_back(kind);
            }
        }
        // std::unique removes just neighbours that are equal, so the list must be sorted first.
        std::sort(kinds.begin(), kinds.end());
        kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
        // With a null array pointer the client gets the count alone.
        if (ppadwTypes) {
            *ppadwTypes = TaskArray(kinds);
        }
        *plCount = LONG(kinds.size());
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::GetSupportedUnitSpeeds(DWORD dwUnitId, DWORD dwMediumType, LONG* plCount,
                                                        DWORD** ppadwSpeeds, DWORD* pdwCapabilities)
{
    CD_CHECK_ARG(OptionalOut(plCount) && OptionalOut(ppadwSpeeds) && OptionalOut(pdwCapabilities));
    // An array without a count would be useless to the client, as nothing in it marks the end.
    if (ppadwSpeeds && !plCount) {
        return E_INVALIDARG;
    }
    Put(ppadwSpeeds, static_cast<DWORD*>(nullptr));
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        // Takes a kind code as GetSupportedMediumTypes returns it: 7 selects row 4. A code without
        // a row is no error and gives a count of 0 and a null array.
        int row = RowOfKindCode(dwMediumType);
        std::vector<DWORD> speeds;
        if (row >= 0) {
            speeds = unit.Speeds(row);
        }
        if (ppadwSpeeds) {
            *ppadwSpeeds = TaskArray(speeds);
        }
        Put(plCount, LONG(speeds.size()));
        // Bit 1 stands for a unit of kXkClass and bit 2 for kCapBest, the same coding as in the
        // second word of GetSupportedUnitSpeedsAll.
        DWORD capabilities = (unit.UnitClass() == kXkClass ? 1 : 0) | ((unit.Capabilities() & kCapBest) ? 2 : 0);
        Put(pdwCapabilities, capabilities);
        return S_OK;
    });
}

// Packs the speed table of a unit into one block of DWORDs that the client frees once. First come
// the number of rows and the capability bits, then three words for each row (offset, number of
// kinds, number of speeds), then the kinds and speeds themselves. The size returned is in bytes,
// the offsets are in words from the start of the block.
STDMETHODIMP PrimoCdrDataWriter::GetSupportedUnitSpeedsAll(DWORD dwUnitId, LONG* plDataSize, DWORD** ppawData)
{
    CD_CHECK_ARG(IsWritable(plDataSize) && IsWritable(ppawData));
    *ppawData = nullptr;
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        struct Row {
            std::vector<DWORD> kinds;
            const std::vector<DWORD>* speeds;
        };
        std::vector<Row> rows;
        for (int r = 0; r < kSpeedRows; ++r) {
            // Points to the unit's own list instead of copying it; the lock is held until the
            // words are packed.
            Row row{{}, &unit.Speeds(r)};
            for (DWORD type : unit.SupportedTypes()) {
                DWORD kind = MediumKindCode(type);
                if (RowOfKindCode(kind) == r) {
                    row.kinds.push_back(kind);
                }
            }
            // A row that none of the unit's media uses is left out, so the position in the block
            // is not the row number.
            if (!row.kinds.empty()) {
                rows.push_back(row);
            }
        }
        std::vector<DWORD> words;
        words.push_back(DWORD(rows.size()));
        words.push_back((unit.UnitClass() == kXkClass ? 1 : 0) | ((unit.Capabilities() & kCapBest) ? 2 : 0));
        // The data starts after the header. Two rows with 1 kind and 3 speeds, then 2 kinds and 2
        // speeds, give a header of 8 words, the offsets 8 and 12, and 16 words or 64 bytes in all.
        DWORD offset = DWORD(2 + 3 * rows.size());
        for (const Row& row : rows) {
            words.push_back(offset);
            words.push_back(DWORD(row.kinds.size()));
            words.push_back(DWORD(row.speeds->size()));
            offset += DWORD(row.kinds.size() + row.speeds->size());
        }
        // Has to follow the order of the loop above, kinds before speeds, because the offsets were
        // computed for it.
        for (const Row& row : rows) {
            words.insert(words.end(), row.kinds.begin(), row.kinds.end());
            words.insert(words.end(), row.speeds->begin(), row.speeds->end());
        }
        *ppawData = TaskArray(words);
        *plDataSize = LONG(words.size() * 4);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::GetDiscInfo2(DWORD dwUnitId, DWORD* pdwMediaType, DWORD* pdwFlags)
{
    CD_CHECK_ARG(OptionalOut(pdwMediaType) && OptionalOut(pdwFlags));
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        Put(pdwMediaType, MediumKindCode(unit.SecondKind()));
        // Just the kPacketWritten bit is let out; other flags the unit holds are not shown to the
        // client.
        Put(pdwFlags, unit.DiscFlags() & kPacketWritten);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::GetSupportedCDTextCodePages(LONG* plCount, LONG** ppalCodePages)
{
    CD_CHECK_ARG(IsWritable(plCount) && IsWritable(ppalCodePages));
    *ppalCodePages = nullptr;
    return Xk([&]() -> HRESULT {
        std::vector<LONG> pages;
        for (DWORD page : m_service->CdTextCodePages()) {
            pages.push_back(LONG(page));
        }
        *ppalCodePages = TaskArray(pages);
        *plCount = LONG(pages.size());
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::IsSupportedCDTextCodePage(LONG lCodePage)
{
    return Xk([&]() -> HRESULT {
        const auto& pages = m_service->CdTextCodePages();
        // An unsupported page is S_FALSE, which SUCCEEDED accepts, so clients must compare with
        // S_OK.
        return std::find(pages.begin(), pages.end(), DWORD(lCodePage)) != pages.end() ? S_OK : S_FALSE;
    });
}

STDMETHODIMP PrimoCdrDataWriter::GetOneCDTextMaxLength(LONG* plMaxLength, LONG lCategoryID)
{
    CD_CHECK_ARG(IsWritable(plMaxLength));
    return Xk([&]() -> HRESULT {
        const auto& categories = m_service->CdTextCategories();
        // The length is the same for the known categories. An unknown one gives S_FALSE and leaves
        // the output unwritten.
        if (std::find(categories.begin(), categories.end(), DWORD(lCategoryID)) == categories.end()) {
            return S_FALSE;
        }
        *plMaxLength = 256;
        return S_OK;
    });
}

// A fixed answer that uses neither the service nor a drive, and so takes no lock.
STDMETHODIMP PrimoCdrDataWriter::GetMaxVolumeNameLengthOnCD(LONG* plMaxLength)
{
    CD_CHECK_ARG(IsWritable(plMaxLength));
    *plMaxLength = 16;
    return S_OK;
}

STDMETHODIMP PrimoCdrDataWriter::GetMaxFileNameLengthOnCD(LONG* plMaxLength)
{
    CD_CHECK_ARG(IsWritable(plMaxLength));
    *plMaxLength = 64;
    return S_OK;
}

STDMETHODIMP PrimoCdrDataWriter::GetDiscSpeed(DWORD dwUnitId, DWORD dwRequestedSpeed100thX, DWORD* pdwGottenSpeed100thX)
{
    CD_CHECK_ARG(IsWritable(pdwGottenSpeed100thX));
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        DWORD gotten = 0;
        unit.GetDiscSpeed(dwRequestedSpeed100thX, gotten);
        // Reports a failure as plain E_FAIL, where most Xk methods let ThrowIfEngineFailed choose
        // the code.
        if (unit.LastResult() != kOk) {
            return E_FAIL;
        }
        *pdwGottenSpeed100thX = gotten;
        return S_OK;
    });
}

// Hands out the six disc values in the engine's own coding. Unlike GetDiscInfo it does not ask
// whether a disc is present, and an unknown unit is E_INVALIDARG.
STDMETHODIMP PrimoCdrDataWriter::GetDiscInfoEx(DWORD dwUnitId, DWORD* pdwMediumType, DWORD* pdwMediumFormat,
                                               DWORD* pdwErasable, DWORD* pdwTracks, DWORD* pdwUsed, DWORD* pdwFree)
{
    CD_CHECK_ARG(OptionalOut(pdwMediumType) && OptionalOut(pdwMediumFormat) && OptionalOut(pdwErasable) &&
                 OptionalOut(pdwTracks) && OptionalOut(pdwUsed) && OptionalOut(pdwFree));
    return Xk([&]() -> HRESULT {
        WriterUnit* unit = m_service->FindRefreshed(dwUnitId, false);
        if (!unit) {
            return E_INVALIDARG;
        }
        const auto& disc = unit->DiscValues();
        Put(pdwMediumType, disc[0]);
        Put(pdwMediumFormat, disc[1]);
        Put(pdwErasable, disc[2]);
        Put(pdwTracks, disc[3]);
        Put(pdwUsed, disc[4]);
        Put(pdwFree, disc[5]);
        return S_OK;
    });
}

// Sends a raw command to the drive. The data buffer must be writable, since the drive may fill it,
// and it is checked just when a length is given.
STDMETHODIMP PrimoCdrDataWriter::DoCommand(DWORD dwUnitId, DWORD dwCmdLen, BYTE* pCmd, DWORD dwDataLen, BYTE* pData,
                                           DWORD dwFlag, DWORD dwTimeOut, DWORD* pdwSense, DWORD* pdwASC,
                                           DWORD* pdwASCQ)
{
    CD_CHECK_ARG(IsValidArray(pCmd, dwCmdLen, 1, false) &&
                 (dwDataLen == 0 || IsValidArray(pData, dwDataLen, 1, true)) && OptionalOut(pdwSense) &&
                 OptionalOut(pdwASC) && OptionalOut(pdwASCQ));
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        DWORD sense = 0, asc = 0, ascq = 0;
        // With a length of 0 the client's pointer was not checked, so null goes to the unit in its
        // place.
        unit.Command(dwCmdLen, pCmd, dwDataLen, dwDataLen ? pData : nullptr, dwFlag, dwTimeOut, sense, asc, ascq);
        // Written before the failure check, because the sense values explain why a command failed.
        Put(pdwSense, sense);
        Put(pdwASC, asc);
        Put(pdwASCQ, ascq);
        WriterService::ThrowIfEngineFailed(unit);
        return S_OK;
    });
}

// Turns a drive letter into the unit ID that other methods take. A character that is no letter is
// an error; a letter without a writer gives S_FALSE and the ID 0.
STDMETHODIMP PrimoCdrDataWriter::GetUnitId(DWORD dwDriveLetter, DWORD* pdwUnitId)
{
    CD_CHECK_ARG(IsWritable(pdwUnitId));
    const bool upper = dwDriveLetter >= 'A' && dwDriveLetter <= 'Z';
    const bool lower = dwDriveLetter >= 'a' && dwDriveLetter <= 'z';
    if (!upper && !lower) {
        return E_INVALIDARG;
    }
    return Xk([&]() -> HRESULT {
        for (WriterUnit* unit : m_service->Attached()) {
            // The index 3 matches both 'D' and 'd'.
            if (DWORD(unit->DriveIndex() + 'A') == dwDriveLetter || DWORD(unit->DriveIndex() + 'a') == dwDriveLetter) {
                *pdwUnitId = unit->UnitId();
                return S_OK;
            }
        }
        *pdwUnitId = 0;
        return S_FALSE;
    });
}

STDMETHODIMP PrimoCdrDataWriter::SetCdText(LONG lCodePageOnCD, LONG lPackType, LONG lTextLength, LPSTR pszTexts)
{
    // The sign is tested first, so a negative length never reaches the cast to size_t, where it
    // would become huge.
    CD_CHECK_ARG(lTextLength > 0 && IsValidArray(pszTexts, size_t(lTextLength), 1, false));
    return Xk([&]() -> HRESULT {
        // The text ends at its first zero byte or at the given length, so it needs no terminator:
        // "AB", a zero and more bytes give "AB".
        std::string text(pszTexts, strnlen(pszTexts, size_t(lTextLength)));
        m_service->SetCdText(DWORD(lCodePageOnCD), DWORD(lPackType), text);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::SetDriveInfoUpdateMode(_PW_CacheUpdateMode eCacheUpdateMode)
{
    return Xk([&]() -> HRESULT {
        m_holder->SetDriveInfoUpdateMode(DWORD(eCacheUpdateMode));
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::OnDeviceChange(DWORD dwUnitMask, BOOL bRemoved, BOOL bMediumOnly)
{
    return Xk([&]() -> HRESULT {
        // The order of the two switches differs from UpdateUnitInfos: here removal comes first and
        // the medium second.
        m_service->OnDeviceChange(dwUnitMask, bRemoved != FALSE, bMediumOnly != FALSE);
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::GetDiscSpeeds(DWORD dwUnitId, LONG* plCount, DWORD** ppadwSpeeds)
{
    CD_CHECK_ARG(IsWritable(plCount) && IsWritable(ppadwSpeeds));
    *ppadwSpeeds = nullptr;
    return Xk([&]() -> HRESULT {
        WriterUnit& unit = m_service->Get(dwUnitId);
        // Units of kXkClass offer three symbolic speeds instead of a list from the disc. Clients
        // must therefore expect these constants among the numbers.
        std::vector<DWORD> speeds =
            unit.UnitClass() == kXkClass ? std::vector<DWORD>{kSpeedMin, kSpeedMedium, kSpeedMax} : unit.DiscSpeeds();
        *ppadwSpeeds = TaskArray(speeds);
        *plCount = LONG(speeds.size());
        return S_OK;
    });
}

// Reads the result that the unit kept from its last run, without a new engine query. A full
// temporary drive counts as the file error here.
STDMETHODIMP PrimoCdrDataWriter::GetLastRunningError(ULONG ulDriveLetter)
{
    return Xk(
        [&]() -> HRESULT { return RunningResult(m_service->Get(ulDriveLetter).LastRunningResult(), kTmpOverflow); });
}

STDMETHODIMP PrimoCdrDataWriter::GetUnitName(ULONG ulDriveLetter, BSTR* pbstrUnitName)
{
    CD_CHECK_ARG(IsWritable(pbstrUnitName));
    *pbstrUnitName = nullptr;
    return Xk([&]() -> HRESULT {
        *pbstrUnitName = cdres::BstrOfAnsi(UnitNameOf(m_service->Get(ulDriveLetter).Description()));
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::GetUnitCapabilities(ULONG ulDriveLetter, ULONG* pulUnitCapabilities)
{
    CD_CHECK_ARG(IsWritable(pulUnitCapabilities));
    return Xk([&]() -> HRESULT {
        *pulUnitCapabilities = (m_service->Get(ulDriveLetter).Capabilities() & kCapCdText) ? 4 : 0;
        return S_OK;
    });
}

STDMETHODIMP PrimoCdrDataWriter::SetUnitDataRegistryKey(BSTR bstrSubKey)
{
    CD_CHECK_ARG(IsValidWide(bstrSubKey));
    return Xk([&]() -> HRESULT {
        m_service->SetUnitDataRegistryKey(AnsiOf(bstrSubKey));
        return S_OK;
    });
}

// Names no drive, because the forecast belongs to the service as a whole. WriteImage starts it for
// an image write.
STDMETHODIMP PrimoCdrDataWriter::GetBurningProgress(ULONG* pulElapsedTime, ULONG* pulTotalTimeForecast)
{
    CD_CHECK_ARG(IsWritable(pulElapsedTime) && IsWritable(pulTotalTimeForecast));
    return Xk([&]() -> HRESULT {
        std::uint32_t elapsed = 0, total = 0;
        m_service->Forecast().GetProgress(elapsed, total);
        *pulElapsedTime = elapsed;
        *pulTotalTimeForecast = total;
        return S_OK;
    });
}

} // namespace cdwriter
