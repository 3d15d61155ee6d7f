/*
 * Drives one CD/DVD unit through the PrimoSDK engine: it identifies the unit, reads its disc,
 * builds audio or data layouts and starts and polls long operations. Engine work mostly runs
 * inside a use session, which takes counted drive locks and gives them back at the end. Engine
 * results land in m_lastResult for the caller to check, while calls made in the wrong state throw.
 * A started operation sets m_busy, and RunningStatus must then be polled until it clears. A layout
 * goes from NewAudio or NewImage through the add calls to a write, and is closed when that write
 * ends.
 */
#include "WriterUnit.h"

#include "EngineBinding.h"
#include "EngineCalls.h"
#include "components/CdResults.h"
#include "framework/Trace.h"

#include <winioctl.h>

#include <algorithm>
#include <cwchar>

namespace cdwriter {

using namespace primosdk;
namespace e = engine;

namespace {

EngineSwitches g_switches;
std::string g_lockOwner = "Norvane";
constexpr DWORD kAbortIntervalMs = 500;
constexpr DWORD kAbortBoundMs = 30000;
DWORD g_abortIntervalMs = kAbortIntervalMs;
DWORD g_abortBoundMs = kAbortBoundMs;

// Asks the storage driver for the bus type of the drive at this index, 0 being A:. A drive that
// cannot be opened or queried counts as not USB, so its speeds stay uncapped in Refresh.
bool NtUsbProbe(int driveIndex, const std::string&)
{
    char path[] = "\\\\.\\A:";
    path[4] = char('A' + driveIndex);
    HANDLE device = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        return false;
    }
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    BYTE answer[40] = {};
    DWORD returned = 0;
    BOOL ok = ::DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer, sizeof answer,
                                &returned, nullptr);
    ::CloseHandle(device);
    // The answer may be cut short, so BusType is read only when enough bytes came back: it sits at
    // offset 28 and takes 4, so at least 32 of the 40 bytes are needed.
    return ok && returned >= offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(STORAGE_BUS_TYPE) &&
           reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(answer)->BusType == BusTypeUsb;
}

UsbProbe g_usbProbe = NtUsbProbe;

DWORD SystemTicks()
{
    return ::GetTickCount();
}

void SystemSleep(DWORD milliseconds)
{
    ::Sleep(milliseconds);
}

SettleTicks g_settleTicks = SystemTicks;
SettleSleep g_settleSleep = SystemSleep;

// The supported medium types of a unit type, for engines without UnitInfo2.
std::vector<DWORD> TypesOfUnitType(DWORD type)
{
    // An unknown unit type yields an empty list, so such a unit counts as supporting no medium
    // type.
    switch (type) {
    case 513:
        return {513};
    case 514:
        return {513, 514};
    case 515:
        return {513, 514, 515};
    case 516:
        return {513, 514, 517, 516};
    case 517:
        return {513, 517};
    case 518:
        return {513, 514, 515, 517, 516, 519, 528, 521, 518};
    case 519:
        return {513, 514, 515, 517, 516, 519};
    case 521:
        return {513, 514, 515, 517, 516, 519, 528, 521};
    case 529:
        return {513, 529};
    case 530:
        return {513, 514, 529, 530};
    case 531:
        return {513, 514, 515, 529, 530, 531};
    default:
        return {};
    }
}

// Copies values up to the kListEnd mark; max bounds the walk when the mark is absent.
std::vector<DWORD> ReadList(const DWORD* p, size_t max)
{
    std::vector<DWORD> list;
    for (size_t i = 0; i < max && p[i] != kListEnd; ++i) {
        list.push_back(p[i]);
    }
    return list;
}

// The speed row of a disc's second medium kind; -1 for kinds without one.
int SpeedRowOfKind(DWORD kind)
{
    // Rows 0 to 2 are the three lists of the first array PrimoSDK_UnitSpeeds fills and rows 3 to 5
    // those of the second, in the order Refresh stores them in m_speeds. Both places must change
    // together.
    switch (kind) {
    case 513:
    case 529:
        return 0;
    case 514:
    case 530:
        return 1;
    case 515:
    case 531:
        return 2;
    case 517:
        return 3;
    case 516:
    case 528:
        return 4;
    case 518:
    case 519:
    case 521:
        return 5;
    default:
        return -1;
    }
}

} // namespace

EngineSwitches& CurrentEngineSwitches()
{
    return g_switches;
}

// A name of 260 characters or more is refused and the old one stays. The name is read anew at each
// lock and unlock, so changing it while a lock is held makes the release use a different name.
void SetLockOwnerName(const std::string& name)
{
    if (name.size() >= 260) {
        cdres::Throw(E_UNEXPECTED);
    }
    g_lockOwner = name;
}

const std::string& LockOwnerName()
{
    return g_lockOwner;
}

// Zero for either value brings back its default, 500 ms between polls and 30000 ms in all. The
// values are shared by all units.
void SetAbortWait(DWORD intervalMs, DWORD boundMs)
{
    g_abortIntervalMs = intervalMs ? intervalMs : kAbortIntervalMs;
    g_abortBoundMs = boundMs ? boundMs : kAbortBoundMs;
}

void SetUsbProbe(UsbProbe probe)
{
    g_usbProbe = probe ? probe : NtUsbProbe;
}

// RefreshDiscInfo takes its time and its pauses from these two, so they should be replaced as a
// pair: a clock that does not advance with the sleeps distorts the 20-second limit. Null restores
// the system function.
void SetSettleClock(SettleTicks ticks, SettleSleep sleep)
{
    g_settleTicks = ticks ? ticks : SystemTicks;
    g_settleSleep = sleep ? sleep : SystemSleep;
}

// Owns one engine handle, with 0 meaning that none was obtained. It is shared between m_handle and
// m_lockHandle, so the handle a lock was taken with lives until both let go of it.
struct WriterUnit::HandleHolder {
    DWORD handle = 0;
    HandleHolder()
    {
        if (e::PrimoSDK_GetHandle(&handle) != kOk) {
            handle = 0;
        }
    }
    ~HandleHolder()
    {
        if (handle) {
            // A destructor must not let an exception out, so a failing release is swallowed.
            try {
                e::PrimoSDK_ReleaseHandle(handle);
            } catch (...) {
            }
        }
    }
};

WriterUnit::WriterUnit(int driveIndex, IUnitOwner* owner) : m_driveIndex(driveIndex), m_owner(owner) {}

// Stops a running operation first, then unwinds the sessions, then releases whatever lock levels
// are still counted, the last taken going first. Each stage has its own try block, so a failure in
// one does not keep the next from running. The handles go last because the unlock calls need them.
WriterUnit::~WriterUnit()
{
    try {
        Abort();
    } catch (...) {
    }
    try {
        EndAllSessions();
    } catch (...) {
    }
    m_sessions.clear();
    try {
        DWORD unit = m_lockUnit ? m_lockUnit : m_unitId;
        DWORD handle = m_lockHandle ? m_lockHandle->handle : 0;
        if (m_lockCounts[2]) {
            e::PrimoSDK_UnitLock(handle, &unit, kUnlock);
        }
        if (m_lockCounts[1]) {
            e::PrimoSDK_UnitAIN(handle, &unit, kUnlock);
        }
        if (m_lockCounts[0]) {
            TakeAccessLock(false);
        }
    } catch (...) {
    }
    m_lockHandle.reset();
    m_handle.reset();
}

// Gets the engine handle on first use and keeps it until Refresh(true) or the destructor drops it.
DWORD WriterUnit::Handle()
{
    if (!m_handle) {
        m_handle = std::make_shared<HandleHolder>();
    }
    return m_handle->handle;
}

// Opens a session with the access lock only. A failed start leaves its code in m_lastResult, which
// is where GuardedStart looks for it.
bool WriterUnit::BeginUse(SessionCounts& counts)
{
    m_owner->UseBegins(m_unitId);
    return StartSession(false, counts);
}

void WriterUnit::EndUse(SessionCounts& counts)
{
    EndSession(false, counts);
    m_owner->UseEnds(m_unitId);
}

// Takes or releases the lowest lock level, through the two helper calls or through the engine,
// depending on the lockHelpers switch. The outcome is returned and kept in m_lockResult rather
// than m_lastResult, so releasing the lock at the end of a use does not overwrite the result of
// the operation before it.
DWORD WriterUnit::TakeAccessLock(bool take)
{
    DWORD unit = m_lockUnit;
    DWORD handle = m_lockHandle ? m_lockHandle->handle : 0;
    const char* owner = g_lockOwner.c_str();
    // The low byte of the unit id serves as the drive letter, so 0x44 gives 'D'.
    const char letter = char(unit & 0xFF);
    if (g_switches.lockHelpers) {
        if (take) {
            if (!e::LockUnlockCd(TRUE, letter, owner)) {
                return m_lockResult = kNotReady;
            }
            if (!e::XpWriteBlock(TRUE, letter, owner)) {
                // The two helper locks are held together or not at all, so the first goes back
                // when the second fails.
                e::LockUnlockCd(FALSE, letter, owner);
                return m_lockResult = kNotReady;
            }
            return m_lockResult = kOk;
        }
        e::XpWriteBlock(FALSE, letter, owner);
        e::LockUnlockCd(FALSE, letter, owner);
        return m_lockResult = kOk;
    }
    // The engine takes a writable character pointer, hence the local copy of the name.
    std::string name = g_lockOwner;
    return m_lockResult = e::PrimoSDK_UnitVxBlock(handle, &unit, take ? kLock : kUnlock, &name[0]);
}

// Pushes a session record and climbs the lock levels: access, then auto-insert and removal when
// removalLock is set. The engine is called only when a level's count is 0; nested sessions just
// count up. A write session leaves the counts at 1, 1, 1, a use nested in it makes them 2, 1, 1,
// and ending that use returns to 1, 1, 1 without an engine call.
bool WriterUnit::StartSession(bool removalLock, SessionCounts& counts)
{
    SessionCounts fresh;
    fresh.write = removalLock;
    m_sessions.push_back(fresh);
    DWORD result = m_owner->BeginUnitSession(m_unitId, removalLock);
    m_lastResult = result;
    if (result != 0) {
        m_sessions.pop_back();
        return false;
    }
    DWORD failed = kOk;
    if (m_lockCounts[0] == 0) {
        // Unit id and handle are remembered at the first lock, because m_unitId may change while
        // the lock is held: Refresh sets it to 0 when PrimoSDK_UnitInfo fails inside a session.
        // The release must still name the unit that was locked.
        m_lockUnit = m_unitId;
        Handle();
        m_lockHandle = m_handle;
        failed = TakeAccessLock(true);
    }
    // A level is counted in the unit's totals and in the session's record only once it is really
    // held, so ReleaseLevels can undo exactly what this session took.
    if (failed == kOk) {
        ++m_lockCounts[0];
        ++m_sessions.back().access;
    }
    if (failed == kOk && removalLock) {
        DWORD unit = m_unitId;
        if (m_lockCounts[1] == 0) {
            failed = e::PrimoSDK_UnitAIN(Handle(), &unit, kLock);
        }
        if (failed == kOk) {
            ++m_lockCounts[1];
            ++m_sessions.back().autoInsert;
            if (m_lockCounts[2] == 0) {
                failed = e::PrimoSDK_UnitLock(Handle(), &unit, kLock);
            }
        }
        if (failed == kOk) {
            ++m_lockCounts[2];
            ++m_sessions.back().removal;
        }
    }
    if (failed != kOk) {
        // What this call took goes back, so the stack and the engine's locks are as they were.
        SessionCounts taken = m_sessions.back();
        // ReleaseLevels zeroes the record it is given, so it works on a copy while taken still
        // tells the owner what was held.
        SessionCounts undo = taken;
        ReleaseLevels(undo, false);
        m_sessions.pop_back();
        m_owner->EndUnitSession(m_unitId, false, taken);
        m_lastResult = failed;
        return false;
    }
    counts = m_sessions.back();
    m_lastResult = 0;
    // Only a write session records its thread. The value is cleared when the last session ends,
    // not when the write session itself does.
    if (removalLock) {
        m_ownerThread = ::GetCurrentThreadId();
    }
    return true;
}

// Gives back the levels in a record, in the reverse order of taking. With half set only the
// removal lock goes, and the auto-insert and access levels stay in the record for a later full
// end.
void WriterUnit::ReleaseLevels(SessionCounts& record, bool half)
{
    DWORD unit = m_lockUnit ? m_lockUnit : m_unitId;
    DWORD handle = m_lockHandle ? m_lockHandle->handle : Handle();
    if (record.removal) {
        // The engine unlocks only when the last holder leaves, so the count is tested before it is
        // lowered.
        if (m_lockCounts[2] == 1) {
            e::PrimoSDK_UnitLock(handle, &unit, kUnlock);
        }
        // Refresh(true) zeroes the totals without touching the session records, so a record can
        // hold more than the total. The minimum keeps the subtraction from going below zero.
        m_lockCounts[2] -= std::min(m_lockCounts[2], record.removal);
        record.removal = 0;
    }
    record.write = false;
    if (!half) {
        if (record.autoInsert) {
            if (m_lockCounts[1] == 1) {
                e::PrimoSDK_UnitAIN(handle, &unit, kUnlock);
            }
            m_lockCounts[1] -= std::min(m_lockCounts[1], record.autoInsert);
            record.autoInsert = 0;
        }
        if (record.access) {
            if (m_lockCounts[0] == 1) {
                TakeAccessLock(false);
            }
            m_lockCounts[0] -= std::min(m_lockCounts[0], record.access);
            record.access = 0;
        }
    }
}

// Ends the innermost session. After a half end of a write session the record still holds access
// and auto-insert, so it stays on the stack and a second, full end is needed to pop it. With no
// session open, counts is left untouched and m_lastResult becomes E_UNEXPECTED.
void WriterUnit::EndSession(bool half, SessionCounts& counts)
{
    if (m_sessions.empty()) {
        m_lastResult = static_cast<DWORD>(E_UNEXPECTED);
        return;
    }
    SessionCounts& top = m_sessions.back();
    // The counts are copied before the release because the owner is told what the session held,
    // and ReleaseLevels clears the record.
    counts = top;
    ReleaseLevels(top, half);
    if (top.Empty()) {
        m_sessions.pop_back();
    }
    m_owner->EndUnitSession(m_unitId, half, counts);
    if (m_sessions.empty()) {
        m_ownerThread = 0;
    }
}

void WriterUnit::EndAllSessions()
{
    DWORD start = ::GetTickCount();
    while (!m_sessions.empty()) {
        SessionCounts counts;
        EndSession(false, counts);
        // The 10-second limit is checked after each ended session, so it cannot interrupt a single
        // slow unlock. The unsigned subtraction stays right when the tick counter wraps.
        if (::GetTickCount() - start >= 10000) {
            cdres::Throw(E_FAIL);
        }
    }
}

// Turns a session start that ended in kNotReady into an exception and forgets the disc. It has to
// come directly after the UseGuard, before an engine call overwrites m_lastResult.
void WriterUnit::GuardedStart()
{
    if (m_lastResult == kNotReady) {
        DiscGone();
        cdres::Throw(E_UNEXPECTED);
    }
}

// Keeps a second operation or a layout change from starting while one runs. m_busy is cleared by
// RunningStatus when it sees the end, or by GiveUpAbort, so a caller that stops polling leaves the
// unit blocked.
void WriterUnit::RequireIdle() const
{
    if (m_busy != kIdle) {
        cdres::Throw(E_UNEXPECTED);
    }
}

// An absent disc is a known state, not a stale one, so m_outOfDate is cleared. GetTrack then does
// not refresh by itself, and with a track count of 0 it rejects every track number.
void WriterUnit::DiscGone()
{
    m_discPresent = false;
    m_disc.fill(0);
    m_discKind = m_protected = m_discFlags = m_secondKind = 0;
    m_discSpeeds.clear();
    m_outOfDate = false;
}

void WriterUnit::MarkDiscInfo(bool gone)
{
    if (gone) {
        DiscGone();
    } else {
        // The old values stay in place, but the Is...Disc tests answer false until a refresh
        // succeeds.
        m_outOfDate = true;
    }
}

// Tries up to three times, pausing 200 ms after each kNotReady, or just once without wait. Any
// other error ends the test at once and leaves the disc record alone; only a drive that stays not
// ready drops it.
bool WriterUnit::UnitReadyTest(bool wait)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD r = e::PrimoSDK_UnitReady(Handle(), &m_unitId);
        m_lastResult = r;
        if (r == kOk) {
            return true;
        }
        if (r != kNotReady) {
            return false;
        }
        if (!wait) {
            break;
        }
        ::Sleep(200);
    }
    if (m_discPresent) {
        DiscGone();
    }
    return false;
}

// With clear set, forgets the unit's id, speeds, lock counts and handles without any unlock call.
// Otherwise it identifies the unit again and, if it changed, reloads its medium types and speeds.
// An id of 0 afterwards means that an engine query failed and the unit is unusable for now.
void WriterUnit::Refresh(bool clear)
{
    if (clear) {
        m_unitId = 0;
        for (auto& row : m_speeds) {
            row.clear();
        }
        m_lockCounts.fill(0);
        m_lockUnit = 0;
        m_lockHandle.reset();
        m_lockResult = 0;
        m_handle.reset();
        return;
    }
    if (m_unitId == 0) {
        // Without a known id the query starts from the drive letter, so index 3 gives 'D'. The
        // engine receives a pointer to the id and may replace it.
        m_unitId = DWORD(BYTE('A' + m_driveIndex));
    }
    const DWORD previousId = m_unitId;
    const std::string previousDescription = m_description;
    {
        UseGuard use(*this);
        DWORD type = 0, ready = 0;
        char description[260] = {};
        DWORD r = e::PrimoSDK_UnitInfo(Handle(), &m_unitId, &type, description, &ready);
        m_lastResult = r;
        if (r != kOk) {
            m_unitId = 0;
            return;
        }
        m_description.assign(description, strnlen(description, 128));
        m_unitType = type;
        if (!ready) {
            DiscGone();
        }
    }
    // The same id and description mean the same drive, so the type and speed queries are skipped.
    // The first refresh has no earlier description and therefore goes on.
    if (m_unitId == previousId && m_description == previousDescription && !previousDescription.empty()) {
        return;
    }
    if (TraceLogger::Current() && TraceLogger::Current()->IsEntryAvailable("PrimoSDK_UnitInfo2")) {
        DWORD types[kMaxTypes + 1] = {};
        DWORD unitClass = 0, rfu1 = 0, rfu2 = 0;
        // The end mark is set beforehand, so an array the engine leaves untouched reads as an
        // empty list.
        types[0] = kListEnd;
        DWORD r = e::PrimoSDK_UnitInfo2(Handle(), &m_unitId, types, &unitClass, &rfu1, &rfu2);
        m_lastResult = r;
        if (r != kOk) {
            m_unitId = 0;
            return;
        }
        m_types = ReadList(types, kMaxTypes);
        m_unitClass = unitClass;
    } else {
        m_unitClass = 0;
        m_types = TypesOfUnitType(m_unitType);
    }
    // Each array receives three lists, one behind the other, each closed by kListEnd. Filling it
    // with that mark first makes lists the engine does not write come out empty.
    std::vector<DWORD> cd(3 * (kMaxSpeeds + 1), kListEnd);
    std::vector<DWORD> dvd(3 * (kMaxSpeeds + 1), kListEnd);
    DWORD capabilities = 0;
    DWORD r = e::PrimoSDK_UnitSpeeds(Handle(), &m_unitId, cd.data(), dvd.data(), &capabilities);
    m_lastResult = r;
    if (r != kOk) {
        m_unitId = 0;
        return;
    }
    m_capabilities = capabilities;
    // Splits each array into three rows, stepping over the end mark after each list. For example
    // 4, 8, end, 10, end, end gives {4, 8}, {10} and an empty row.
    for (int kind = 0; kind < 2; ++kind) {
        const std::vector<DWORD>& lists = kind == 0 ? cd : dvd;
        size_t at = 0;
        for (int list = 0; list < 3; ++list) {
            std::vector<DWORD> speeds;
            while (at < lists.size() && lists[at] != kListEnd && speeds.size() < size_t(kMaxSpeeds)) {
                speeds.push_back(lists[at++]);
            }
            ++at;
            m_speeds[size_t(kind * 3 + list)] = speeds;
        }
    }
    if (m_unitType == kDvdRom && m_speeds[0].empty()) {
        m_speeds[0] = {1};
    }
    // On USB, speeds above 8 are dropped: {4, 8, 16} becomes {4, 8}. A row with only faster
    // speeds, such as {16, 24}, becomes {8}, so that the kind of medium still has a speed. Rows
    // that were empty stay empty.
    if (g_usbProbe(m_driveIndex, m_description)) {
        for (auto& row : m_speeds) {
            if (row.empty()) {
                continue;
            }
            row.erase(std::remove_if(row.begin(), row.end(), [](DWORD s) { return s > 8; }), row.end());
            if (row.empty()) {
                row = {8};
            }
        }
    }
}

bool WriterUnit::TestReady(bool wait)
{
    if (m_unitId == 0) {
        return false;
    }
    UseGuard use(*this);
    // Unlike GuardedStart, a drive that is not ready is an ordinary answer here and gives false
    // instead of an exception.
    if (m_lastResult == kNotReady) {
        DiscGone();
        return false;
    }
    return UnitReadyTest(wait);
}

// Settles the disc's first and second medium kind, from the engine, from the basic disc record in
// m_disc, or from both. Without PrimoSDK_DiscInfo2 both kinds are derived. With it, engine class 0
// still derives both, class 1 only the second, and class 2 or higher takes the engine's values. If
// the call fails, the earlier values stay.
void WriterUnit::ReadDiscInfo2()
{
    const int c = g_switches.engineClass;
    bool derive = true;
    int cls = 0;
    if (TraceLogger::Current() && TraceLogger::Current()->IsEntryAvailable("PrimoSDK_DiscInfo2")) {
        DWORD type = 0, prot = 0, flags = 0, type2 = 0, rfu3 = 0;
        DWORD r = e::PrimoSDK_DiscInfo2(Handle(), &m_unitId, &type, &prot, &flags, &type2, &rfu3);
        m_lastResult = r;
        if (r == kOk) {
            m_discKind = type;
            m_protected = prot;
            m_discFlags = flags;
            m_secondKind = type2;
            derive = c < 2;
            cls = c;
        } else {
            derive = false;
        }
    } else {
        m_protected = 0;
        m_discFlags = 0;
    }
    if (!derive) {
        return;
    }
    const DWORD type = m_disc[0];
    const DWORD format = m_disc[1];
    const bool erasable = m_disc[2] == 1;
    const bool writeOnce = type == kCompliantGold || type == kBlank;
    // The upper four bits of the format select the family: 0xA0, 0xB0, 0xD0 and 0xE0 lead to the
    // CD kinds, 0xF0 to the DVD kinds. Any other value leaves the kinds as they are, unless the
    // exact formats below match.
    const DWORD formatClass = format & 0xF0;
    if (formatClass == 0xA0 || formatClass == 0xB0 || formatClass == 0xD0 || formatClass == 0xE0) {
        if (cls < 1) {
            m_discKind = erasable ? kCdRw : writeOnce ? kCdR : kCdRom;
        }
        if (cls < 2) {
            // The sum is widened to 64 bits so that it cannot wrap. For example, 200000 + 450000 =
            // 650000 reaches the limit and gives a double-density second kind, while 350000 in all
            // repeats the first kind.
            bool doubleDensity = DWORDLONG(m_disc[4]) + m_disc[5] >= 600000;
            m_secondKind = doubleDensity ? (erasable ? kDdCdRw : writeOnce ? kDdCdR : kDdCdRom) : m_discKind;
        }
    } else if (formatClass == 0xF0) {
        if (cls < 1) {
            m_discKind = erasable ? kDvdRw : writeOnce ? kDvdR : kDvdRom;
        }
        if (cls < 2) {
            m_secondKind = m_discKind;
        }
    }
    // These formats name the kind exactly and override the guess made from the erasable flag.
    // Format 250 is 0xFA, so an erasable disc is first taken as kDvdRw and then corrected to
    // kDvdRam.
    if (cls < 1) {
        DWORD exact = 0;
        if (format == 241) {
            exact = kDvdRom;
        } else if (format == 243 || format == 248) {
            exact = kDvdR;
        } else if (format == 250) {
            exact = kDvdRam;
        }
        if (exact) {
            m_discKind = m_secondKind = exact;
        }
    }
}

// Reads the disc in stages: ready test, repeated basic info until it settles, medium kinds,
// tracks, then speeds. The record stays marked out of date until the end, so a run that breaks off
// is not taken for complete.
void WriterUnit::RefreshDiscInfo(bool wait)
{
    if (m_unitId == 0) {
        DiscGone();
        return;
    }
    UseGuard use(*this);
    GuardedStart();
    m_outOfDate = true;
    if (!UnitReadyTest(wait)) {
        return;
    }
    m_discPresent = true;
    const DWORD start = g_settleTicks();
    std::vector<std::array<DWORD, 6>> good;
    int failures = 0;
    bool settled = false;
    // A freshly loaded disc may report changing values, so three equal readings in a row are
    // required, which takes at least 600 ms. A failed reading starts the count again, and three
    // failures in a row mean that there is no disc.
    while (g_settleTicks() - start <= 20000) {
        g_settleSleep(200);
        std::array<DWORD, 6> v{};
        DWORD r = e::PrimoSDK_DiscInfo(Handle(), &m_unitId, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        m_lastResult = r;
        if (r != kOk) {
            good.clear();
            if (++failures >= 3) {
                DiscGone();
                return;
            }
            continue;
        }
        failures = 0;
        good.push_back(v);
        if (good.size() > 3) {
            good.erase(good.begin());
        }
        // A blank disc whose last value is still 0 does not count as settled, even when the
        // readings agree.
        if (good.size() == 3 && good[0] == good[1] && good[1] == good[2] && !(v[0] == kBlank && v[5] == 0)) {
            settled = true;
            break;
        }
    }
    // When the 20 seconds run out without agreement, the latest good reading is used.
    if (!good.empty()) {
        m_disc = good.back();
    }
    (void)settled;
    if (m_outOfDate) {
        ReadDiscInfo2();
        // Track numbers start at 1, so the list has one extra entry and index 0 is unused.
        m_tracks.assign(size_t(m_disc[3]) + 1, TrackRecord());
        for (DWORD t = 1; t <= m_disc[3]; ++t) {
            TrackRecord& rec = m_tracks[t];
            DWORD r = e::PrimoSDK_TrackInfo(Handle(), t, &rec.session, &rec.type, &rec.preGap, &rec.start, &rec.length);
            m_lastResult = r;
            // The failing code stays in m_lastResult, so the check at the end keeps the record out
            // of date and GetTrack reports failure rather than handing out an empty entry.
            if (r != kOk) {
                break;
            }
        }
    }
    int row = SpeedRowOfKind(m_secondKind);
    if (row >= 0) {
        m_discSpeeds = m_speeds[size_t(row)];
        if (g_switches.discSpeeds) {
            // Asks the engine which speed it would really use on this disc, in hundredths, and
            // rounds to the nearest whole: 16 is asked as 1600, and an answer of 1580 gives (1580
            // + 50) / 100 = 16. A failed query keeps the listed speed and does not touch
            // m_lastResult.
            for (DWORD& s : m_discSpeeds) {
                DWORD gotten = 0;
                if (e::PrimoSDK_GetDiscSpeed(Handle(), &m_unitId, s * 100, &gotten) == kOk) {
                    s = (gotten + 50) / 100;
                }
            }
            // Several requested speeds may end on the same real one, so {8, 16, 16} shrinks to {8,
            // 16}. std::unique removes only neighbours, hence the sort first.
            std::sort(m_discSpeeds.begin(), m_discSpeeds.end());
            m_discSpeeds.erase(std::unique(m_discSpeeds.begin(), m_discSpeeds.end()), m_discSpeeds.end());
        }
    }
    if (m_outOfDate && m_lastResult == kOk) {
        m_discPresent = true;
        m_outOfDate = false;
    }
}

// Serves the stored record, refreshing it first when it is stale. False means that the disc could
// not be read; a track number outside the disc throws instead.
bool WriterUnit::GetTrack(DWORD track, TrackRecord& record)
{
    if (m_outOfDate) {
        RefreshDiscInfo(true);
        if (m_outOfDate) {
            return false;
        }
    }
    if (track < 1 || track > m_disc[3] || track >= m_tracks.size()) {
        cdres::Throw(E_INVALIDARG);
    }
    record = m_tracks[track];
    return true;
}

// False also covers a missing disc and stale information, so it does not prove that the disc has
// content.
bool WriterUnit::IsBlankDisc() const
{
    return !m_outOfDate && m_discPresent && m_disc[0] == kBlank;
}

bool WriterUnit::IsAudioDisc() const
{
    return !m_outOfDate && m_discPresent && ((m_disc[1] >= 161 && m_disc[1] <= 165) || m_disc[1] == 225);
}

bool WriterUnit::IsErasableDisc() const
{
    return !m_outOfDate && m_discPresent && m_disc[2] == 1;
}

void WriterUnit::TrackInfo(DWORD track, TrackRecord& record)
{
    UseGuard use(*this);
    GuardedStart();
    m_lastResult = e::PrimoSDK_TrackInfo(Handle(), track, &record.session, &record.type, &record.preGap, &record.start,
                                         &record.length);
}

void WriterUnit::UnitStatus(DWORD& command, DWORD& sense, DWORD& asc, DWORD& ascq)
{
    UseGuard use(*this);
    GuardedStart();
    m_lastResult = e::PrimoSDK_UnitStatus(Handle(), &m_unitId, &command, &sense, &asc, &ascq);
}

// The speed is passed in the engine's own scale, where RefreshDiscInfo uses 100 times the listed
// speed.
void WriterUnit::GetDiscSpeed(DWORD requested, DWORD& gotten)
{
    UseGuard use(*this);
    GuardedStart();
    m_lastResult = e::PrimoSDK_GetDiscSpeed(Handle(), &m_unitId, requested, &gotten);
}

void WriterUnit::MoveMedium(DWORD flags)
{
    m_lastResult = e::PrimoSDK_MoveMedium(Handle(), &m_unitId, flags);
    // The disc record is dropped whatever the flags or the result, since the medium may no longer
    // be the one that was read.
    DiscGone();
}

// Only starts the extraction; on success m_busy is set and the caller follows it through
// RunningStatus. A drive that is not ready leaves kNotReady in m_lastResult and returns, where the
// other start methods throw.
void WriterUnit::ExtractAudioTrack(DWORD track, const std::string& waveFile, DWORD& size)
{
    RequireIdle();
    if (m_layout != kLayoutNone) {
        cdres::Throw(E_UNEXPECTED);
    }
    if (track == 0) {
        cdres::Throw(E_INVALIDARG);
    }
    UseGuard use(*this);
    if (m_lastResult == kNotReady) {
        DiscGone();
        return;
    }
    std::string file = waveFile;
    m_lastResult = e::PrimoSDK_ExtractAudioTrack(Handle(), &m_unitId, track, &file[0], &size);
    if (m_lastResult == kOk) {
        m_busy = kBusyExtract;
    }
}

void WriterUnit::ReadGI(const std::string& imageFile, DWORD flags)
{
    RequireIdle();
    if (m_layout != kLayoutNone) {
        cdres::Throw(E_UNEXPECTED);
    }
    UseGuard use(*this);
    GuardedStart();
    std::string file = imageFile;
    m_lastResult = e::PrimoSDK_ReadGI(Handle(), &m_unitId, &file[0], flags);
    if (m_lastResult == kOk) {
        m_busy = kBusyReadImageFile;
    }
}

void WriterUnit::WriteGI(const std::string& imageFile, DWORD flags, DWORD speed)
{
    RequireIdle();
    if (m_layout != kLayoutNone) {
        cdres::Throw(E_UNEXPECTED);
    }
    UseGuard use(*this);
    GuardedStart();
    // The engine takes a list of units closed by kListEnd, here always with one entry.
    DWORD units[2] = {m_unitId, kListEnd};
    // The burn-proof flag is added only for a unit whose capabilities, read in Refresh, include
    // it.
    if (m_capabilities & kCapBurnProof) {
        flags |= kBurnProof;
    }
    std::string file = imageFile;
    m_lastResult = e::PrimoSDK_WriteGI(Handle(), units, &file[0], flags, speed);
    if (m_lastResult == kOk) {
        m_busy = kBusyWriteImageFile;
    }
}

void WriterUnit::EraseMedium(DWORD flags)
{
    RequireIdle();
    if (m_layout != kLayoutNone) {
        cdres::Throw(E_UNEXPECTED);
    }
    UseGuard use(*this);
    GuardedStart();
    m_lastResult = e::PrimoSDK_EraseMedium(Handle(), &m_unitId, flags);
    if (m_lastResult == kOk) {
        m_busy = kBusyErase;
    }
}

// Writes the layout built since NewAudio, which already named the unit. The layout stays open
// while the write runs and is closed by RunningStatus at its end.
void WriterUnit::WriteAudio(DWORD flags, DWORD speed)
{
    RequireIdle();
    if (m_layout != kLayoutAudio) {
        cdres::Throw(E_UNEXPECTED);
    }
    UseGuard use(*this);
    GuardedStart();
    if (m_capabilities & kCapBurnProof) {
        flags |= kBurnProof;
    }
    m_lastResult = e::PrimoSDK_WriteAudio(Handle(), flags, speed);
    if (m_lastResult == kOk) {
        m_busy = kBusyWriteAudio;
    }
}

void WriterUnit::WriteImage(DWORD flags, DWORD speed, DWORD& size)
{
    RequireIdle();
    if (m_layout != kLayoutData) {
        cdres::Throw(E_UNEXPECTED);
    }
    UseGuard use(*this);
    GuardedStart();
    if (m_capabilities & kCapBurnProof) {
        flags |= kBurnProof;
    }
    m_lastResult = e::PrimoSDK_WriteImage(Handle(), flags, speed, &size);
    if (m_lastResult == kOk) {
        m_busy = kBusyWriteDataImage;
    }
}

// Polls the running operation, or aborts it when flags say so, and does the closing work once it
// is no longer running. On an idle unit it reports 0 and leaves current and total as they were.
void WriterUnit::RunningStatus(DWORD flags, DWORD& current, DWORD& total)
{
    if (m_busy == kIdle) {
        m_lastResult = 0;
        return;
    }
    {
        UseGuard use(*this);
        GuardedStart();
        m_lastResult = e::PrimoSDK_RunningStatus(Handle(), flags, &current, &total);
    }
    if (m_lastResult != kRunning) {
        // A kOk here only says that nothing runs any more; how the operation ended comes from the
        // unit status.
        if (m_lastResult == kOk) {
            DWORD command = 0, sense = 0, asc = 0, ascq = 0;
            m_lastResult = e::PrimoSDK_UnitStatus(Handle(), &m_unitId, &command, &sense, &asc, &ascq);
        }
        m_busy = kIdle;
        // CloseLayout stores its own result in m_lastResult, so the outcome of the operation is
        // saved around it.
        const DWORD kept = m_lastResult;
        CloseLayout();
        m_lastResult = kept;
        // A finished write changed the disc.
        m_outOfDate = true;
    }
    // Kept separately because later engine calls overwrite m_lastResult.
    m_lastRunningResult = m_lastResult;
}

// Blocks the calling thread until the engine stops or the bound is reached. With the defaults that
// is a poll every 500 ms for up to about 30 seconds.
void WriterUnit::Abort()
{
    if (!RequestAbort()) {
        return;
    }
    const DWORD start = ::GetTickCount();
    do {
        if (::GetTickCount() - start >= g_abortBoundMs) {
            GiveUpAbort();
            return;
        }
        ::Sleep(g_abortIntervalMs);
    } while (AbortPending());
}

// True only when the operation still runs after the abort request, so the caller has to go on with
// AbortPending. If the engine stops at once, RunningStatus has already closed everything; an idle
// unit just loses its open layout.
bool WriterUnit::RequestAbort()
{
    if (m_busy == kIdle) {
        CloseLayout();
        return false;
    }
    DWORD current = 0, total = 0;
    RunningStatus(kAbort, current, total);
    return m_lastResult == kRunning && m_busy != kIdle;
}

bool WriterUnit::AbortPending()
{
    DWORD current = 0, total = 0;
    RunningStatus(kGetStatus, current, total);
    return m_lastResult == kRunning && m_busy != kIdle;
}

void WriterUnit::GiveUpAbort()
{
    if (m_busy == kIdle) {
        return;
    }
    // Callers hold the service lock: an engine that never stops must not hold it, nor the service's stop, for
    // ever. The write counts as abandoned, which keeps the engine loaded.
    wchar_t text[160];
    std::swprintf(text, 160,
                  L"drive %c: the engine still reports a running write %lu ms after the abort; "
                  L"given up",
                  DriveLetter(), static_cast<unsigned long>(g_abortBoundMs));
    fw::Trace(L"cdwriter", text);
    // With m_busy cleared the unit accepts new operations again, while m_abandoned remembers the
    // write the engine still reports.
    m_busy = kIdle;
    m_abandoned = true;
    CloseLayout();
    m_outOfDate = true;
    // Set after CloseLayout, which would otherwise replace the code with its own result.
    m_lastResult = kRunning;
    m_lastRunningResult = kRunning;
}

// Asks the engine again about a write that was given up. Once it reports anything but kRunning the
// flag is cleared, and later calls answer false without touching the drive.
bool WriterUnit::AbandonedWriteRuns()
{
    if (!m_abandoned) {
        return false;
    }
    UseGuard use(*this);
    GuardedStart();
    DWORD current = 0, total = 0;
    m_abandoned = e::PrimoSDK_RunningStatus(Handle(), kGetStatus, &current, &total) == kRunning;
    return m_abandoned;
}

DWORD AbortPollMs()
{
    return g_abortIntervalMs;
}

DWORD AbortBoundMs()
{
    return g_abortBoundMs;
}

// Closes an open layout with the engine call that matches its kind; without one it does nothing.
void WriterUnit::CloseLayout()
{
    if (m_layout == kLayoutAudio || m_layout == kLayoutData) {
        const int layout = m_layout;
        // Cleared before the guarded part, so that a throw from GuardedStart cannot leave a layout
        // that is closed a second time.
        m_layout = kLayoutNone;
        UseGuard use(*this);
        GuardedStart();
        m_lastResult = layout == kLayoutAudio ? e::PrimoSDK_CloseAudio(Handle()) : e::PrimoSDK_CloseImage(Handle());
    }
    m_layout = kLayoutNone;
}

void WriterUnit::NewAudio()
{
    RequireIdle();
    CloseLayout();
    UseGuard use(*this);
    GuardedStart();
    DWORD units[2] = {m_unitId, kListEnd};
    // Set before the engine call, so that even after a failed start CloseLayout makes the matching
    // close call.
    m_layout = kLayoutAudio;
    m_lastResult = e::PrimoSDK_NewAudio(Handle(), units);
}

void WriterUnit::AddAudioTrack(const std::string& trackFile, DWORD preGap, DWORD& size)
{
    RequireIdle();
    if (m_layout != kLayoutAudio) {
        cdres::Throw(E_UNEXPECTED);
    }
    UseGuard use(*this);
    GuardedStart();
    std::string file = trackFile;
    m_lastResult = e::PrimoSDK_AddAudioTrack(Handle(), &file[0], preGap, &size);
}

// Valid only between NewAudio and the write. The engine takes writable pointers, so copies are
// passed; for an empty text &t[0] still points at a terminating zero.
void WriterUnit::AddCDText(const std::string& title, const std::string& performer, const std::string& composer)
{
    RequireIdle();
    if (m_layout != kLayoutAudio) {
        cdres::Throw(E_UNEXPECTED);
    }
    UseGuard use(*this);
    GuardedStart();
    std::string t = title, p = performer, c = composer;
    m_lastResult = e::PrimoSDK_AddCDText(Handle(), 0, &t[0], &p[0], &c[0]);
}

void WriterUnit::AddCDTextEJ(const std::string& titleE, const std::string& performerE, const std::string& composerE,
                             const std::string& titleJ, const std::string& performerJ, const std::string& composerJ)
{
    RequireIdle();
    if (m_layout != kLayoutAudio) {
        cdres::Throw(E_UNEXPECTED);
    }
    UseGuard use(*this);
    GuardedStart();
    std::string te = titleE, pe = performerE, ce = composerE, tj = titleJ, pj = performerJ, cj = composerJ;
    m_lastResult = e::PrimoSDK_AddCDTextEJ(Handle(), 0, &te[0], &pe[0], &ce[0], &tj[0], &pj[0], &cj[0]);
}

// Discards any open layout and starts a data layout, which AddFolder and AddFile then fill. As
// with audio, success shows only in m_lastResult.
void WriterUnit::NewImage(const std::string& volumeName, DWORD trackToLoad, DWORD flags, DWORD swapThreshold,
                          const std::string& tempFolder)
{
    RequireIdle();
    CloseLayout();
    UseGuard use(*this);
    GuardedStart();
    DWORD units[2] = {m_unitId, kListEnd};
    std::string volume = volumeName, temp = tempFolder;
    m_layout = kLayoutData;
    m_lastResult = e::PrimoSDK_NewImage(Handle(), units, &volume[0], trackToLoad, flags, swapThreshold, &temp[0]);
}

void WriterUnit::AddFolder(const std::string& folder)
{
    RequireIdle();
    if (m_layout != kLayoutData) {
        cdres::Throw(E_UNEXPECTED);
    }
    UseGuard use(*this);
    GuardedStart();
    std::string f = folder;
    m_lastResult = e::PrimoSDK_AddFolder(Handle(), &f[0]);
}

// Needs an open data layout. A refused file does not throw, so the caller has to check
// m_lastResult after each one.
void WriterUnit::AddFile(const std::string& fileOnDisc, const std::string& sourceFile)
{
    RequireIdle();
    if (m_layout != kLayoutData) {
        cdres::Throw(E_UNEXPECTED);
    }
    UseGuard use(*this);
    GuardedStart();
    std::string d = fileOnDisc, s = sourceFile;
    m_lastResult = e::PrimoSDK_AddFile(Handle(), &d[0], &s[0]);
}

// Passes a raw device command through, with no idle check. The caller's buffers go to the engine
// as they are and must hold at least the lengths given.
void WriterUnit::Command(DWORD cmdLength, BYTE* cmd, DWORD dataLength, BYTE* data, DWORD flags, DWORD timeout,
                         DWORD& sense, DWORD& asc, DWORD& ascq)
{
    UseGuard use(*this);
    GuardedStart();
    m_lastResult =
        e::PrimoSDK_Command(Handle(), &m_unitId, cmdLength, cmd, dataLength, data, flags, timeout, &sense, &asc, &ascq);
}

} // namespace cdwriter
