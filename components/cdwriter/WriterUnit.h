#pragma once
// One CD or DVD drive inside the CD data writer: its engine handle, what the engine reports of the drive and
// of the disc in it, the layered medium locks it holds (a stack of sessions), the busy state of a long
// operation, the layout (audio or data image) being built, and the last engine result. Every engine call
// goes through the traced wrappers; the writer service calls the unit under its lock.
#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cdwriter {

// How many of the three medium locks (access, auto-insert off, removal) one session took, and whether it is a
// session for writing whose share of the owner (power, screen saver, same-host locks) is still to be given back.
struct SessionCounts {
    DWORD access = 0;
    DWORD autoInsert = 0;
    DWORD removal = 0;
    bool write = false;
    bool Empty() const { return access == 0 && autoInsert == 0 && removal == 0 && !write; }
};

// The unit list of the writer service, told of every session and use of a unit.
class IUnitOwner {
public:
    virtual DWORD BeginUnitSession(DWORD unitId, bool forWrite) = 0;
    virtual void EndUnitSession(DWORD unitId, bool half, const SessionCounts& counts) = 0;
    virtual void UseBegins(DWORD unitId) = 0;
    virtual void UseEnds(DWORD unitId) = 0;

protected:
    ~IUnitOwner() = default;
};

// Switches that follow the engine release; set by the writer service at its start.
struct EngineSwitches {
    bool lockHelpers = false; // medium access lock through VxBlock.dll and XpBlock.dll
    int engineClass = 0;      // how much of the second disc information the engine gives itself
    bool discSpeeds = false;  // the engine is asked for each disc speed
};
EngineSwitches& CurrentEngineSwitches();
// The owner name that every medium lock passes; E_UNEXPECTED for 260 characters or more.
void SetLockOwnerName(const std::string& name);
const std::string& LockOwnerName();

// Whether a drive is on the USB bus; a seam for tests, since Wine reports every bus alike.
using UsbProbe = bool (*)(int driveIndex, const std::string& description);
void SetUsbProbe(UsbProbe probe);
// The clock that the disc-information settle loop reads and sleeps on; a seam for tests, which would
// otherwise wait out the loop's 20 s. Null for either: the system's.
using SettleTicks = DWORD (*)();
using SettleSleep = void (*)(DWORD milliseconds);
void SetSettleClock(SettleTicks ticks, SettleSleep sleep);

// How an abort waits for the engine to stop reporting a running write: a poll every `intervalMs`, giving up
// after `boundMs` in all. A seam for tests; 0 and 0 give back the defaults (500 ms, 30 s).
void SetAbortWait(DWORD intervalMs, DWORD boundMs);
DWORD AbortPollMs();
DWORD AbortBoundMs();

struct TrackRecord {
    DWORD session = 0, type = 0, preGap = 0, start = 0, length = 0;
};

enum BusyState : int {
    kIdle = 0,
    kBusyExtract = 1,
    kBusyWriteImageFile = 2,
    kBusyReadImageFile = 3,
    kBusyErase = 4,
    kBusyWriteAudio = 5,
    kBusyWriteDataImage = 6,
};
enum LayoutState : int { kLayoutNone = 0, kLayoutAudio = 1, kLayoutData = 2 };

// The six speed rows: CD read, CD write-once, CD rewrite, DVD read, DVD write-once, DVD rewrite.
constexpr int kSpeedRows = 6;

class WriterUnit {
public:
    WriterUnit(int driveIndex, IUnitOwner* owner);
    virtual ~WriterUnit();
    WriterUnit(const WriterUnit&) = delete;
    WriterUnit& operator=(const WriterUnit&) = delete;

    // The use guard around every guarded operation: a plain access lock.
    virtual bool BeginUse(SessionCounts& counts);
    virtual void EndUse(SessionCounts& counts);

    bool StartSession(bool removalLock, SessionCounts& counts);
    void EndSession(bool half, SessionCounts& counts);
    void EndAllSessions();

    void Refresh(bool clear);
    bool TestReady(bool wait);
    void RefreshDiscInfo(bool wait);
    void MarkDiscInfo(bool gone);
    // False when the disc information stays out of date.
    bool GetTrack(DWORD track, TrackRecord& record);
    bool IsBlankDisc() const;
    bool IsAudioDisc() const;
    bool IsErasableDisc() const;

    void TrackInfo(DWORD track, TrackRecord& record);
    void UnitStatus(DWORD& command, DWORD& sense, DWORD& asc, DWORD& ascq);
    void GetDiscSpeed(DWORD requested, DWORD& gotten);
    void MoveMedium(DWORD flags);
    void ExtractAudioTrack(DWORD track, const std::string& waveFile, DWORD& size);
    void ReadGI(const std::string& imageFile, DWORD flags);
    void WriteGI(const std::string& imageFile, DWORD flags, DWORD speed);
    void EraseMedium(DWORD flags);
    void WriteAudio(DWORD flags, DWORD speed);
    void WriteImage(DWORD flags, DWORD speed, DWORD& size);
    void RunningStatus(DWORD flags, DWORD& current, DWORD& total);
    // Aborts a running write and waits, within a bound, until the engine reports it stopped; on the bound the
    // give-up is traced and the unit counts as idle, so that the service and the process go on.
    void Abort();
    // The same in steps, for a caller that waits on several units at once: the abort asked (an idle unit only
    // closes its layout), a poll, each true while the write still runs; and the give-up on the bound.
    bool RequestAbort();
    bool AbortPending();
    void GiveUpAbort();
    // Whether a write given up on may still run in the engine, which is asked again; an engine running a
    // write must stay loaded.
    bool AbandonedWriteRuns();
    void NewAudio();
    void AddAudioTrack(const std::string& trackFile, DWORD preGap, DWORD& size);
    void AddCDText(const std::string& title, const std::string& performer, const std::string& composer);
    void AddCDTextEJ(const std::string& titleE, const std::string& performerE, const std::string& composerE,
                     const std::string& titleJ, const std::string& performerJ, const std::string& composerJ);
    void NewImage(const std::string& volumeName, DWORD trackToLoad, DWORD flags, DWORD swapThreshold,
                  const std::string& tempFolder);
    void AddFolder(const std::string& folder);
    void AddFile(const std::string& fileOnDisc, const std::string& sourceFile);
    void Command(DWORD cmdLength, BYTE* cmd, DWORD dataLength, BYTE* data, DWORD flags, DWORD timeout, DWORD& sense,
                 DWORD& asc, DWORD& ascq);
    void CloseLayout();

    int DriveIndex() const { return m_driveIndex; }
    char DriveLetter() const { return char('A' + m_driveIndex); }
    DWORD UnitId() const { return m_unitId; }
    const std::string& Description() const { return m_description; }
    DWORD UnitType() const { return m_unitType; }
    DWORD UnitClass() const { return m_unitClass; }
    const std::vector<DWORD>& SupportedTypes() const { return m_types; }
    const std::vector<DWORD>& Speeds(int row) const { return m_speeds[static_cast<size_t>(row)]; }
    DWORD Capabilities() const { return m_capabilities; }
    DWORD LastResult() const { return m_lastResult; }
    void SetLastResult(DWORD result) { m_lastResult = result; }
    DWORD LastRunningResult() const { return m_lastRunningResult; }
    bool DiscOutOfDate() const { return m_outOfDate; }
    bool DiscPresent() const { return m_discPresent; }
    // Medium type, medium format, erasable, tracks, used sectors, free sectors.
    const std::array<DWORD, 6>& DiscValues() const { return m_disc; }
    DWORD DiscKind() const { return m_discKind; }
    DWORD SecondKind() const { return m_secondKind; }
    DWORD DiscFlags() const { return m_discFlags; }
    const std::vector<TrackRecord>& Tracks() const { return m_tracks; }
    const std::vector<DWORD>& DiscSpeeds() const { return m_discSpeeds; }
    int Busy() const { return m_busy; }
    int Layout() const { return m_layout; }
    // Locks held: access, auto-insert off, removal.
    const std::array<DWORD, 3>& LockCounts() const { return m_lockCounts; }
    size_t SessionDepth() const { return m_sessions.size(); }
    DWORD OwnerThread() const { return m_ownerThread; }

    // Holds a plain access lock for one guarded operation or flow step; ends only the session it began.
    class UseGuard {
    public:
        explicit UseGuard(WriterUnit& unit) : m_unit(unit) { m_started = m_unit.BeginUse(m_counts); }
        ~UseGuard()
        {
            try {
                if (m_started) {
                    m_unit.EndUse(m_counts);
                } else {
                    m_unit.m_owner->UseEnds(m_unit.m_unitId);
                }
            } catch (...) {
            }
        }
        UseGuard(const UseGuard&) = delete;
        UseGuard& operator=(const UseGuard&) = delete;

    private:
        WriterUnit& m_unit;
        SessionCounts m_counts;
        bool m_started = false;
    };

private:
    struct HandleHolder;

    DWORD Handle();
    DWORD TakeAccessLock(bool take);
    // Gives back the levels a record holds (only removal when `half`), each from the engine by its last holder.
    void ReleaseLevels(SessionCounts& record, bool half);
    void GuardedStart();
    void RequireIdle() const;
    void ReadDiscInfo2();
    void DiscGone();
    bool UnitReadyTest(bool wait);
    DWORD* UnitPtr() { return &m_unitId; }

    int m_driveIndex;
    IUnitOwner* m_owner;
    DWORD m_unitId = 0;
    std::string m_description;
    DWORD m_unitType = 0;
    DWORD m_unitClass = 0;
    std::vector<DWORD> m_types;
    std::array<std::vector<DWORD>, kSpeedRows> m_speeds;
    DWORD m_capabilities = 0;
    DWORD m_lastResult = 0;
    DWORD m_lastRunningResult = 0;
    std::shared_ptr<HandleHolder> m_handle;
    bool m_outOfDate = true;
    bool m_discPresent = false;
    std::array<DWORD, 6> m_disc{};
    DWORD m_discKind = 0, m_protected = 0, m_discFlags = 0, m_secondKind = 0;
    std::vector<TrackRecord> m_tracks;
    std::vector<DWORD> m_discSpeeds;
    // The medium lock record.
    std::shared_ptr<HandleHolder> m_lockHandle;
    DWORD m_lockUnit = 0;
    std::array<DWORD, 3> m_lockCounts{};
    DWORD m_lockResult = 0;
    std::vector<SessionCounts> m_sessions;
    DWORD m_ownerThread = 0;
    int m_layout = kLayoutNone;
    int m_busy = kIdle;
    bool m_abandoned = false;
};

} // namespace cdwriter
