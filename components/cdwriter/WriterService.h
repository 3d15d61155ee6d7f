#pragma once
// The one writer service of the process behind every CD data writer object: it binds the engine and runs its
// session, keeps the 26 drive-letter slots with their units, serialises all drive work under the service
// lock, takes the layered medium locks and keeps the machine awake while a unit is locked for writing. It also
// carries the two write flows (audio with CD-TEXT, data image), the running status and the burn-time forecast.
// Failures are thrown as CCommonException.
#include "BurningForecast.h"
#include "EngineBinding.h"
#include "ImageTree.h"
#include "WriterUnit.h"

#include <windows.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cdwriter {

enum CacheUpdateMode : DWORD {
    kCacheDefault = 0,
    kCacheGetDiscInfo = 1,
    kCacheGetDriveList = 2,
    kCacheOnDeviceChange = 3,
};

enum FlowState : int { kFlowNone = 0, kFlowAudio = 1, kFlowData = 2 };

constexpr DWORD kCodePageLatin = 0xFF000000;
constexpr DWORD kCodePageJapanese = 0xFF000080;
constexpr size_t kCdTextBufferBytes = 2000;

// One CD-TEXT line buffer: lines each followed by "\r\n", at most 2000 bytes with the terminating zero.
struct CdTextLines {
    std::string text;
    size_t lines = 0;
    void Clear()
    {
        text.clear();
        lines = 0;
    }
    // False when the line and its end would not fit.
    bool Append(const std::string& line);
};

// A recursive lock that COM methods and service operations both take.
class ServiceLock {
public:
    ServiceLock() { ::InitializeCriticalSection(&m_cs); }
    ~ServiceLock() { ::DeleteCriticalSection(&m_cs); }
    void lock() { ::EnterCriticalSection(&m_cs); }
    void unlock() { ::LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

class WriterServiceHolder;

class WriterService : public TraceLogger, public IUnitOwner {
public:
    WriterService(const std::string& componentFolder, WriterServiceHolder& holder);
    ~WriterService() override;

    void VPrintf(const char* format, va_list args) override;

    ServiceLock& Lock() { return m_lock; }
    void Start(bool sameHostLock);
    // Aborts every running write and waits for them together within one abort bound, the service lock taken
    // only for each round of polls; a write still running on the bound is given up. True when the engine runs
    // no write any more, none given up on earlier included.
    bool AbortWrites();
    void Stop();
    bool Started() const { return m_started; }
    bool EngineStarted() const { return m_engineStarted; }
    DWORD EngineRelease() const { return m_release; }

    void UpdateUnitInfos(DWORD mask, bool media, bool removed);
    void OnDeviceChange(DWORD mask, bool removed, bool mediumOnly);
    // The unit of a key (a unit id above 0xFF, else a letter byte) among the attached units; null when none.
    WriterUnit* Find(DWORD key);
    WriterUnit* FindRefreshed(DWORD key, bool useCache);
    // Throws E_INVALIDARG for an unknown key.
    WriterUnit& Get(DWORD key);
    const std::vector<WriterUnit*>& Attached() const { return m_attached; }
    bool Busy() const;

    bool LockUnit(DWORD key, bool forWrite);
    void UnlockUnit(DWORD key, bool half);
    bool IsUnitLocked(DWORD key);
    HRESULT LastError() const { return m_lastError; }

    // A unit's last engine result as the engine-result HRESULT, thrown when it is not 0.
    static void ThrowIfEngineFailed(const WriterUnit& unit);

    // Write flows.
    void NewAudio();
    void AddAudio(const std::string& path, DWORD preGap);
    void SetCdText(DWORD codePage, DWORD category, const std::string& text);
    void CloseAudio(DWORD key);
    void WriteAudio(DWORD key, DWORD flags, DWORD speed, bool cdText);
    void NewDataImage();
    std::uint32_t AddFolder(const std::string& path);
    std::uint32_t AddFile(const std::string& path, const std::string& source);
    void CloseDataImage(DWORD key);
    void WriteDataImage(DWORD key, const std::string& volumeName, DWORD flags, bool close, DWORD speed, DWORD& size);
    DWORD GetRunningStatus(DWORD key, DWORD flags, DWORD& current, DWORD& total);
    void StartForecast(WriterUnit& unit, int kind, DWORD speed, DWORD sectors);
    void SetUnitDataRegistryKey(const std::string& subKey);
    BurningForecast& Forecast() { return m_forecast; }
    int Flow() const { return m_flow; }
    const ImageTree& Tree() const { return m_tree; }

    const std::vector<DWORD>& CdTextCodePages() const { return m_codePages; }
    const std::vector<DWORD>& CdTextCategories() const { return m_categories; }
    const std::string& OwnerTag() const { return m_ownerTag; }

    // IUnitOwner
    DWORD BeginUnitSession(DWORD unitId, bool forWrite) override;
    void EndUnitSession(DWORD unitId, bool half, const SessionCounts& counts) override;
    void UseBegins(DWORD) override {}
    void UseEnds(DWORD) override {}

private:
    // The power and screen-saver counts of one write session, given back (restored at the last).
    void GiveBackWriteShare();
    void RefreshSlot(int index, int mode);
    void RebuildAttached();
    void ClearAudioFlow();
    // The path on the disc of an image entry without its leading backslash; false for a name that leaves its
    // folder or names a device. E_FAIL outside the data flow.
    bool ImageName(const std::string& path, std::wstring& name) const;
    void ClearFlowData();
    CdTextLines* CdTextBuffer(DWORD codePage, DWORD category);

    WriterServiceHolder& m_holder;
    ServiceLock m_lock;
    std::array<std::unique_ptr<WriterUnit>, 26> m_slots;
    std::vector<WriterUnit*> m_attached;
    std::string m_ownerTag;
    bool m_engineStarted = false;
    bool m_sameHost = false;
    int m_writeSessions = 0;
    ULONG m_savedExecutionState = 0;
    int m_screenSaverSessions = 0;
    BOOL m_savedScreenSaver = FALSE;
    bool m_inBegin = false;
    bool m_inEnd = false;
    HRESULT m_lastError = S_OK;
    int m_flow = kFlowNone;
    LCID m_locale = 0;
    std::vector<DWORD> m_codePages;
    std::vector<DWORD> m_categories;
    std::vector<std::array<CdTextLines, 3>> m_blocks;
    std::vector<std::pair<std::string, DWORD>> m_tracks;
    ImageTree m_tree;
    std::unique_ptr<IForecastStore> m_store;
    BurningForecast m_forecast;
    std::string m_forecastKey;
    DWORD m_forecastUnit = 0; // the unit whose write is being forecast; 0 when none
    bool m_started = false;
    DWORD m_release = 0;
};

// The process's holder of the writer service, counted by its acquirers.
class WriterServiceHolder {
public:
    CacheUpdateMode Mode() const { return m_mode; }
    void SetDriveInfoUpdateMode(DWORD mode);
    std::mutex& InfoLock() { return m_infoLock; }
    WriterService& Service() { return *m_service; }
    const std::string& LogPath() const { return m_logPath; }
    void WriteLog(const char* format, va_list args);
    DWORD Release() const { return m_release; }

private:
    friend WriterServiceHolder* AcquireWriterService();
    friend void ReleaseWriterService();
    friend class WriterService;
    WriterServiceHolder() = default;

    CacheUpdateMode m_mode = kCacheDefault;
    std::mutex m_infoLock;
    DWORD m_release = 0;
    bool m_sameHost = false;
    // Kept after the last release (with a module reference) while the engine still runs a write.
    bool m_keptForEngine = false;
    std::string m_logPath;
    std::mutex m_logLock;
    std::unique_ptr<WriterService> m_service;
};

// The first acquisition creates the holder and starts the service (engine files from the folder of the module
// that holds this code); failures throw. Each acquisition is given back once; the last release aborts what
// runs and stops the service, except while the engine still runs a write that did not heed its abort: then
// the service stays for the next acquisition or the process's end.
WriterServiceHolder* AcquireWriterService();
void ReleaseWriterService();

// The owner tag of a process: "<program file name without extension> (<pid as 8 hex digits>)".
std::string OwnerTagOf(const std::string& commandLine, DWORD processId);
// The unit's name for the forecast and callers: its description without the last 4 characters, "_" for " ".
std::string UnitNameOf(const std::string& description);

} // namespace cdwriter
