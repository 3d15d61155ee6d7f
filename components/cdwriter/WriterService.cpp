/*
 * Runs one disc-burning service per process on top of the PrimoSDK engine. AcquireWriterService
 * builds and starts it for the first user, and ReleaseWriterService aborts running writes and
 * stops it after the last. In between, drive slots are refreshed, audio tracks or a data tree are
 * collected in the current flow, a write is started on a unit, and polls of GetRunningStatus
 * report progress and end the flow. Session hooks keep the PC awake and lock sibling drives during
 * write sessions. Where both locks are needed, m_lock is taken before the holder's info lock.
 */
#include "WriterService.h"

#include "EngineCalls.h"
#include "ForecastStore_win.h"
#include "base/PathInsideFolder.h"
#include "components/CdGuard_win.h"
#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "framework/Trace.h"

#include <powrprof.h>

#include <algorithm>
#include <cstdio>

namespace cdwriter {

using namespace primosdk;
using cdres::Throw;

namespace {

constexpr const char* kSettingsKey = "Software\\Norvane Corporation\\Cadenzo\\CDR";
constexpr POWER_INFORMATION_LEVEL kSystemExecutionState = static_cast<POWER_INFORMATION_LEVEL>(16);

// Guards the three globals below; it is given up while a last release waits for writes, which is
// why the waiting releases are counted separately.
std::mutex g_acquireLock;
WriterServiceHolder* g_holder = nullptr;
long g_references = 0;
// Last releases that are waiting, without the lock, for running writes to stop.
long g_releasesWaiting = 0;

// Finds the module that contains this very function, so the result is the DLL's path and not the
// host program's. The unchanged-refcount flag means there is no module reference to give back.
std::string ModulePath()
{
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&ModulePath), &module);
    char path[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameA(module, path, MAX_PATH);
    // A return value equal to the buffer size means the path was cut off, so it is refused along
    // with a plain failure.
    if (length == 0 || length >= MAX_PATH) {
        Throw(E_UNEXPECTED);
    }
    return std::string(path, length);
}

// A missing key, a missing value or one that isn't a REG_DWORD reads as 0, so a setting is off
// unless it is explicitly set.
DWORD RegistryFlag(const char* name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    fw::UniqueHkey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return 0;
    }
    if (::RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size < 4) {
        return 0;
    }
    return value;
}

// Returns the system-wide execution state bits, or 0 if the query fails, which callers then treat
// as nothing being kept awake.
ULONG ExecutionState()
{
    ULONG state = 0;
    if (::CallNtPowerInformation(kSystemExecutionState, nullptr, 0, &state, sizeof state) != 0) {
        return 0;
    }
    return state;
}

std::wstring Wide(const std::string& s)
{
    return cdres::WideOfAnsi(s);
}

std::string Ansi(const std::u16string& s)
{
    return cdres::AnsiOfWide(std::wstring(s.begin(), s.end()));
}

// A path on the disc whose components name no current or parent folder and no device.
bool IsSafeDiscPath(const std::wstring& path)
{
    // Whole components are compared, so a..b passes while a\..\b is refused. The <= lets a
    // trailing separator yield one last empty component, which is harmless to the test.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(L"\\/", start);
        std::wstring part = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (part == L"." || part == L"..") {
            return false;
        }
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    return !NamesDevice(path);
}

// Runs a step of a burn: a failed step, or one that leaves an engine result other than 0, is E_FAIL.
template <typename Fn> void BurnStep(WriterUnit& unit, Fn&& step)
{
    // Engine steps fail in two ways, by exception or by a result left in the unit, so both are
    // checked. Exceptions of other types pass through unchanged.
    try {
        step();
    } catch (const cdres::CCommonException&) {
        Throw(E_FAIL);
    }
    if (unit.LastResult() != 0) {
        Throw(E_FAIL);
    }
}

} // namespace

bool CdTextLines::Append(const std::string& line)
{
    // The 2 is for the line end and the 1 for a closing zero: 10 bytes of text and a line of 5
    // need 18. If it doesn't fit, text and count stay as they were.
    if (text.size() + line.size() + 2 + 1 > kCdTextBufferBytes) {
        return false;
    }
    text += line;
    text += "\r\n";
    ++lines;
    return true;
}

// Builds the name shown as lock owner from the program's base name and the process id:
// "C:\Apps\Burn.exe" /x in process 0x1A2B gives Burn (00001A2B). Quotes decide where the program
// part ends, then folder and extension are cut off.
std::string OwnerTagOf(const std::string& commandLine, DWORD processId)
{
    std::string program;
    size_t i = 0;
    while (i < commandLine.size() && commandLine[i] == ' ') {
        ++i;
    }
    if (i < commandLine.size() && commandLine[i] == '"') {
        size_t end = commandLine.find('"', i + 1);
        program = commandLine.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    } else {
        size_t end = commandLine.find(' ', i);
        program = commandLine.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    size_t slash = program.find_last_of("\\/");
    if (slash != std::string::npos) {
        program.erase(0, slash + 1);
    }
    size_t dot = program.find_last_of('.');
    if (dot != std::string::npos) {
        program.erase(dot);
    }
    char tag[300];
    std::snprintf(tag, sizeof tag, "%s (%8.8lX)", program.c_str(), static_cast<unsigned long>(processId));
    return tag;
}

// Cuts the last four characters and turns spaces into underscores: "ABC DRIVE 1.02" becomes
// "ABC_DRIVE_". A description shorter than four characters is kept whole.
std::string UnitNameOf(const std::string& description)
{
    std::string name = description.size() >= 4 ? description.substr(0, description.size() - 4) : description;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

void WriterServiceHolder::SetDriveInfoUpdateMode(DWORD mode)
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    // kCacheGetDriveList takes effect only from the default mode, so it can't displace
    // kCacheOnDeviceChange; the other modes replace whatever is set.
    if (mode == kCacheGetDriveList && m_mode != kCacheDefault) {
        return;
    }
    m_mode = static_cast<CacheUpdateMode>(mode);
}

void WriterServiceHolder::WriteLog(const char* format, va_list args)
{
    std::lock_guard<std::mutex> guard(m_logLock);
    if (m_logPath.empty()) {
        return;
    }
    // An empty path means logging is off. The file is opened and closed for each message, so what
    // was logged is already written out if the process dies later.
    FILE* file = std::fopen(m_logPath.c_str(), "at");
    if (!file) {
        return;
    }
    std::vfprintf(file, format, args);
    std::fclose(file);
}

// Returns the shared holder and adds one reference. If a step of the first build throws, g_holder
// and the count are untouched and the unique_ptr frees the half-built holder, so a later call
// starts afresh. A holder that was kept for a running engine is reused without a new start.
WriterServiceHolder* AcquireWriterService()
{
    std::lock_guard<std::mutex> guard(g_acquireLock);
    if (!g_holder) {
        std::string path = ModulePath();
        // Keeps the trailing backslash, so file names can be appended to the folder directly.
        std::string folder = path.substr(0, path.find_last_of('\\') + 1);
        std::unique_ptr<WriterServiceHolder> holder(new WriterServiceHolder());
        holder->m_service = std::make_unique<WriterService>(folder, *holder);
        {
            std::lock_guard<std::mutex> info(holder->m_infoLock);
            holder->m_sameHost = RegistryFlag("LockSameHost") != 0;
            // The log path is set before Start, so that messages from starting the engine reach
            // the file too. It is the module's path with its extension replaced by .log.
            if (RegistryFlag("Debug") != 0) {
                size_t dot = path.find_last_of('.');
                holder->m_logPath = (dot == std::string::npos ? path : path.substr(0, dot)) + ".log";
            }
        }
        holder->m_service->Start(holder->m_sameHost);
        holder->m_release = holder->m_service->EngineRelease();
        g_holder = holder.release();
    }
    ++g_references;
    return g_holder;
}

void ReleaseWriterService()
{
    std::unique_lock<std::mutex> guard(g_acquireLock);
    // A surplus release is ignored instead of driving the count below zero.
    if (g_references == 0 || --g_references > 0) {
        return;
    }
    // Running writes are aborted and waited for without the process-wide lock, every drive within one bound:
    // an object made meanwhile takes the service as it is, and the last release that waited stops it.
    WriterServiceHolder* holder = g_holder;
    ++g_releasesWaiting;
    guard.unlock();
    bool idle = false;
    try {
        // The holder can't vanish during this unlocked wait, because deleting it needs
        // g_releasesWaiting to be back at 0. An exception leaves idle false, which counts as a
        // write still running.
        idle = holder->m_service->AbortWrites();
    } catch (...) {
    }
    guard.lock();
    if (--g_releasesWaiting > 0 || g_references > 0) {
        return;
    }
    if (!idle) {
        // Unloaded, an engine that goes on writing after its abort would run in freed code: it stays loaded with
        // its session, and this module with it, until a later last release finds the write ended, or the
        // process ends.
        if (!holder->m_keptForEngine) {
            holder->m_keptForEngine = true;
            fw::ComModuleAddRef();
            fw::Trace(L"cdwriter", L"the engine stays loaded: a write still runs after its abort");
        }
        return;
    }
    // Cleared under the lock, so the next acquire builds a new service. The kept flag is copied
    // first because the holder is gone by the time the module reference is returned.
    g_holder = nullptr;
    const bool kept = holder->m_keptForEngine;
    try {
        holder->m_service->Stop();
    } catch (...) {
    }
    delete holder;
    if (kept) {
        fw::ComModuleRelease();
    }
}

// The forecast gets its clock as a callable and the store as a raw pointer, so m_store has to be
// declared before m_forecast for the pointer to be valid here.
WriterService::WriterService(const std::string& componentFolder, WriterServiceHolder& holder)
    : TraceLogger(componentFolder), m_holder(holder), m_store(std::make_unique<CRegistryForecastStore>()),
      m_forecast([] { return static_cast<std::uint32_t>(::GetTickCount()); }, m_store.get())
{
}

WriterService::~WriterService()
{
    // Stop does nothing after an earlier Stop; the catch is needed because an exception leaving a
    // destructor ends the process.
    try {
        Stop();
    } catch (...) {
    }
}

void WriterService::VPrintf(const char* format, va_list args)
{
    m_holder.WriteLog(format, args);
}

// Loads the engine, starts it and derives from its release number how it has to be called. A
// second call is a no-op until Stop. An unexpected result of PrimoSDK_Init is recorded in
// m_engineStarted and does not raise an error.
void WriterService::Start(bool sameHostLock)
{
    if (m_started) {
        return;
    }
    m_lastError = S_OK;
    m_ownerTag = OwnerTagOf(::GetCommandLineA(), ::GetCurrentProcessId());
    SetLockOwnerName(m_ownerTag);
    LoadEngine();
    DWORD release = 0;
    DWORD result = engine::PrimoSDK_Init(&release);
    m_engineStarted = result == kCdDvdVersion || result == kDemoVersion;
    m_release = release;
    m_sameHost = sameHostLock;
    EngineSwitches& switches = CurrentEngineSwitches();
    // These switches depend on m_release, so they must be set after the engine has reported it and
    // before units are created.
    switches.lockHelpers = m_release < kReleaseOwnMediumLock;
    switches.engineClass = m_release >= kReleaseClass2 ? 2 : m_release >= kReleaseClass1 ? 1 : 0;
    switches.discSpeeds = m_release >= kReleaseDiscSpeed;
    m_locale = ::GetThreadLocale();
    if (PRIMARYLANGID(LANGIDFROMLCID(m_locale)) == LANG_JAPANESE && m_release >= kReleaseJapaneseCdText) {
        m_codePages = {kCodePageJapanese, kCodePageLatin};
    } else {
        m_codePages = {kCodePageLatin};
    }
    // m_blocks runs parallel to m_codePages, with three text blocks per page. Only categories 0
    // and 1 can be set by callers; the third block is merely padded with empty lines when CD text
    // is written.
    m_categories = {0, 1};
    m_blocks.assign(m_codePages.size(), std::array<CdTextLines, 3>());
    m_started = true;
}

// Asks every busy unit to abort, waits for them together and returns whether no write is left
// running. Units whose abort request isn't accepted are not polled, but the final check still
// counts them.
bool WriterService::AbortWrites()
{
    std::unique_lock<ServiceLock> guard(m_lock);
    // Each aborted unit's medium access lock is held across the wait (and given back before the lock is), so
    // that a poll does not give it back and wait for the engine to let go of the medium each time.
    std::vector<std::unique_ptr<WriterUnit::UseGuard>> uses;
    std::vector<WriterUnit*> running;
    if (!m_started) {
        return true;
    }
    for (auto& slot : m_slots) {
        try {
            if (slot && slot->Busy() != kIdle) {
                uses.push_back(std::make_unique<WriterUnit::UseGuard>(*slot));
                if (slot->RequestAbort()) {
                    running.push_back(slot.get());
                }
            }
        } catch (...) {
        }
    }
    const DWORD start = ::GetTickCount();
    while (!running.empty()) {
        // The unsigned difference survives the wrap of the tick counter: from 0xFFFFFF00 to 0x100
        // is 0x200, or 512 ms. One start time serves all drives, so several slow ones don't add up
        // their bounds.
        if (::GetTickCount() - start >= AbortBoundMs()) {
            for (WriterUnit* unit : running) {
                unit->GiveUpAbort();
            }
            break;
        }
        // Other drives' work and other objects go on between the polls.
        guard.unlock();
        ::Sleep(AbortPollMs());
        guard.lock();
        running.erase(std::remove_if(running.begin(), running.end(),
                                     [](WriterUnit* unit) {
                                         try {
                                             return !unit->AbortPending();
                                         } catch (...) {
                                             // A unit whose poll throws leaves the waiting list,
                                             // so it can't hold the loop; the check of the slots
                                             // below decides whether it is idle.
                                             return true;
                                         }
                                     }),
                      running.end());
    }
    bool idle = true;
    for (auto& slot : m_slots) {
        try {
            // A write given up at the bound may still be running in the engine although its unit
            // reads as idle, so it is asked for separately.
            if (slot && (slot->Busy() != kIdle || slot->AbandonedWriteRuns())) {
                idle = false;
            }
        } catch (...) {
            idle = false;
        }
    }
    return idle;
}

// Tears down in dependency order: writes, sessions, the flow, the raw pointers in m_attached, the
// slots they point into, the engine session, and last the engine's modules. Failures are swallowed
// step by step, so one bad drive can't keep the others from being closed.
void WriterService::Stop()
{
    if (!m_started) {
        return;
    }
    std::lock_guard<ServiceLock> guard(m_lock);
    for (auto& slot : m_slots) {
        if (slot) {
            try {
                slot->Abort();
            } catch (...) {
            }
        }
    }
    m_flow = kFlowNone;
    for (auto& slot : m_slots) {
        if (slot) {
            try {
                slot->EndAllSessions();
            } catch (...) {
            }
        }
    }
    ClearAudioFlow();
    m_attached.clear();
    for (auto& slot : m_slots) {
        slot.reset();
    }
    try {
        engine::PrimoSDK_End();
    } catch (...) {
    }
    UnloadAll();
    m_engineStarted = false;
    m_started = false;
}

// Brings one drive letter up to date. Mode 0 checks drive and disc, 1 the drive alone, 2 handles a
// removed drive, 3 a new medium and 4 a removed medium. The caller holds m_lock and the info lock,
// and must call RebuildAttached afterwards because the unit id may have changed.
void WriterService::RefreshSlot(int index, int mode)
{
    std::unique_ptr<WriterUnit>& slot = m_slots[size_t(index)];
    try {
        if (mode == 0 || mode == 1) {
            // Index 3 gives "D:\". A slot is created the first time its letter is a CD drive and
            // then stays until Stop, so pointers to units outlive a refresh.
            char root[] = {char('A' + index), ':', '\\', 0};
            if (::GetDriveTypeA(root) == DRIVE_CDROM) {
                if (!slot) {
                    slot = std::make_unique<WriterUnit>(index, this);
                    slot->Refresh(false);
                } else if (slot->UnitId() == 0) {
                    slot->Refresh(false);
                }
            } else if (slot) {
                slot->Refresh(true);
            }
            if (mode == 1 || !slot || slot->UnitId() == 0) {
                return;
            }
            // A disc is read again only if none was known or the known data is stale, so repeated
            // refreshes of an unchanged disc stay cheap. A drive that is no longer ready just has
            // its disc data marked.
            if (!slot->TestReady(false)) {
                if (slot->DiscPresent()) {
                    slot->MarkDiscInfo(false);
                }
            } else if (!slot->DiscPresent() || slot->DiscOutOfDate()) {
                slot->RefreshDiscInfo(true);
            }
        } else if (mode == 2) {
            if (slot) {
                slot->Refresh(true);
            }
        } else if (slot && slot->UnitId() != 0) {
            if (mode == 3) {
                slot->RefreshDiscInfo(true);
            } else {
                slot->MarkDiscInfo(false);
            }
        }
    } catch (const cdres::CCommonException&) {
        // The unit keeps what the failing step left; the walk goes on with the next letter.
    }
}

// Lists the units with an id other than 0, in letter order. Find returns the first match in this
// order, and same-host locks are taken along it and released against it.
void WriterService::RebuildAttached()
{
    m_attached.clear();
    for (auto& slot : m_slots) {
        if (slot && slot->UnitId() != 0) {
            m_attached.push_back(slot.get());
        }
    }
}

void WriterService::UpdateUnitInfos(DWORD mask, bool media, bool removed)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    std::lock_guard<std::mutex> info(m_holder.InfoLock());
    // Refreshing is skipped while a job is open or a unit is locked or working, so unit data
    // doesn't change under a burn.
    if (m_holder.Mode() == kCacheOnDeviceChange || Busy()) {
        return;
    }
    // A mask of 0 forces mode 0 whatever the flags say. Otherwise media with removed gives 4,
    // media alone 3, removed alone 2 and neither 1; mask 0x8 then touches index 3, which is D:.
    int mode = mask == 0 ? 0 : media ? (removed ? 4 : 3) : (removed ? 2 : 1);
    for (int i = 0; i < 26; ++i) {
        if (mask == 0 || (mask & (DWORD(1) << i))) {
            RefreshSlot(i, mode);
        }
    }
    RebuildAttached();
}

void WriterService::OnDeviceChange(DWORD mask, bool removed, bool mediumOnly)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    bool run = false;
    {
        std::lock_guard<std::mutex> info(m_holder.InfoLock());
        // The opposite condition to the one in UpdateUnitInfos, so for a given mode just one of
        // the two entry points does any work.
        run = m_holder.Mode() == kCacheOnDeviceChange && !Busy();
    }
    if (!run) {
        return;
    }
    std::lock_guard<std::mutex> info(m_holder.InfoLock());
    int mode = mask == 0 ? 0 : mediumOnly ? (removed ? 4 : 3) : (removed ? 2 : 1);
    for (int i = 0; i < 26; ++i) {
        if (mask == 0 || (mask & (DWORD(1) << i))) {
            RefreshSlot(i, mode);
        }
    }
    RebuildAttached();
}

WriterUnit* WriterService::Find(DWORD key)
{
    for (WriterUnit* unit : m_attached) {
        // A key up to 0xFF is a drive letter and is compared with the id's low byte, so 0x44 finds
        // drive D; a larger key must match the whole id.
        if (key > 0xFF ? unit->UnitId() == key : (unit->UnitId() & 0xFF) == key) {
            return unit;
        }
    }
    return nullptr;
}

// Looks a unit up after refreshing its slot. The refresh is skipped only if the caller allows
// cached data and the mode is one of the two caching ones. The result is null if the letter has no
// attached unit.
WriterUnit* WriterService::FindRefreshed(DWORD key, bool useCache)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    std::lock_guard<std::mutex> info(m_holder.InfoLock());
    DWORD index = (key & 0xFF) - 'A';
    // Uppercase letters only: 'd' is 0x64, which gives index 35 and is refused.
    if ((key & 0xFF) < 'A' || index >= 26) {
        Throw(E_INVALIDARG);
    }
    CacheUpdateMode mode = m_holder.Mode();
    if (!(useCache && (mode == kCacheGetDriveList || mode == kCacheOnDeviceChange))) {
        RefreshSlot(int(index), 0);
        RebuildAttached();
    }
    return Find(key);
}

// Throws where Find returns null. The reference is meant for use while m_lock is held, since a
// refresh can change the unit.
WriterUnit& WriterService::Get(DWORD key)
{
    WriterUnit* unit = Find(key);
    if (!unit) {
        Throw(E_INVALIDARG);
    }
    return *unit;
}

// An open flow counts as busy even before a write starts, because tracks or files are already
// being collected for it.
bool WriterService::Busy() const
{
    if (m_flow != kFlowNone) {
        return true;
    }
    for (const WriterUnit* unit : m_attached) {
        if (unit->LockCounts()[0] > 0 || unit->Busy() != kIdle) {
            return true;
        }
    }
    return false;
}

void WriterService::ThrowIfEngineFailed(const WriterUnit& unit)
{
    if (unit.LastResult() != 0) {
        Throw(cdres::EngineResultHresult(unit.LastResult()));
    }
}

// Reports failure through the return value and m_lastError instead of throwing; the engine's
// result is translated into an HRESULT for that.
bool WriterService::LockUnit(DWORD key, bool forWrite)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    WriterUnit* unit = Find(key);
    if (!unit) {
        m_lastError = E_INVALIDARG;
        return false;
    }
    SessionCounts counts;
    if (!unit->StartSession(forWrite, counts)) {
        m_lastError = cdres::EngineResultHresult(unit->LastResult());
        return false;
    }
    m_lastError = S_OK;
    return true;
}

void WriterService::UnlockUnit(DWORD key, bool half)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    WriterUnit* unit = Find(key);
    if (!unit) {
        m_lastError = E_INVALIDARG;
        return;
    }
    SessionCounts counts;
    unit->EndSession(half, counts);
    m_lastError = S_OK;
}

bool WriterService::IsUnitLocked(DWORD key)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    // An unknown key throws from Get and so is distinct from a unit that is merely unlocked.
    return Get(key).LockCounts()[0] > 0;
}

// Runs when a unit's session starts. 0 lets the session go on, another value is the engine result
// it fails with. Sessions not for writing pass straight through, and so do the sibling sessions
// started below, which would otherwise recurse.
DWORD WriterService::BeginUnitSession(DWORD unitId, bool forWrite)
{
    if (!forWrite || m_inBegin) {
        return 0;
    }
    m_inBegin = true;
    // Lowers the mark on every way out, exceptions included; left up, it would make later write
    // sessions skip their setup.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inBegin};
    // Only the step from 0 to 1 saves the old state. A second write session would save the state
    // this service set itself, and the original could not be restored.
    if (++m_writeSessions == 1) {
        m_savedExecutionState = ExecutionState();
        const ULONG both = ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;
        if ((m_savedExecutionState & both) != both) {
            ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
        }
    }
    if (++m_screenSaverSessions == 1) {
        BOOL active = FALSE;
        ::SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
        m_savedScreenSaver = active;
        if (active) {
            ::SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
        }
    }
    if (m_sameHost) {
        std::vector<WriterUnit*> taken;
        for (WriterUnit* other : m_attached) {
            // The top byte of the id groups drives by host: 0x01000044 and 0x01000045 share host
            // 1, so a write session on one locks the other as well.
            if (other->UnitId() == unitId || (other->UnitId() >> 24) != (unitId >> 24)) {
                continue;
            }
            SessionCounts counts;
            if (!other->StartSession(true, counts)) {
                DWORD result = other->LastResult();
                // While the begin mark is up the nested ends do nothing, so each undo gives back exactly its lock.
                for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
                    SessionCounts released;
                    (*it)->EndSession(false, released);
                }
                // The lock is not taken, so this session holds no power or screen-saver share either.
                GiveBackWriteShare();
                // A sibling may refuse with its last result at 0, which the caller would read as
                // success, so kNotReady takes its place.
                return result ? result : DWORD(kNotReady);
            }
            taken.push_back(other);
        }
    }
    return 0;
}

// Undoes one write session's share; the counters are checked first so they can't go below zero.
// Settings are put back when the last share goes.
void WriterService::GiveBackWriteShare()
{
    if (m_screenSaverSessions > 0 && --m_screenSaverSessions == 0) {
        BOOL active = FALSE;
        ::SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
        // The screen saver is switched on again only if it was on before the first session and is
        // still off now, so a user's own setting is respected.
        if (!active && m_savedScreenSaver) {
            ::SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
        }
    }
    if (m_writeSessions > 0 && --m_writeSessions == 0) {
        ULONG state = ExecutionState();
        if ((state & (ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED)) && state != m_savedExecutionState) {
            ::SetThreadExecutionState(ES_CONTINUOUS);
        }
    }
}

void WriterService::EndUnitSession(DWORD unitId, bool, const SessionCounts& counts)
{
    // Only a session for writing holds the power guard and the same-host locks; a sibling's end inside a begin
    // (its failure, or the begin's own undo) is the begin's to handle.
    if (m_inEnd || m_inBegin || !counts.write) {
        return;
    }
    // Ending a sibling's session below can lead back here; the mark makes that nested call return
    // at once.
    m_inEnd = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inEnd};
    GiveBackWriteShare();
    if (m_sameHost) {
        for (auto it = m_attached.rbegin(); it != m_attached.rend(); ++it) {
            WriterUnit* other = *it;
            if (other->UnitId() == unitId || (other->UnitId() >> 24) != (unitId >> 24)) {
                continue;
            }
            SessionCounts released;
            other->EndSession(false, released);
        }
    }
}

// Both values are looked up before they are used as indexes into m_blocks; an unknown code page or
// category gives null.
CdTextLines* WriterService::CdTextBuffer(DWORD codePage, DWORD category)
{
    auto page = std::find(m_codePages.begin(), m_codePages.end(), codePage);
    if (page == m_codePages.end() ||
        std::find(m_categories.begin(), m_categories.end(), category) == m_categories.end()) {
        return nullptr;
    }
    return &m_blocks[size_t(page - m_codePages.begin())][category];
}

void WriterService::ClearAudioFlow()
{
    m_tracks.clear();
    // The blocks are emptied but not removed, so m_blocks keeps matching m_codePages for the next
    // job.
    for (auto& block : m_blocks) {
        for (auto& lines : block) {
            lines.Clear();
        }
    }
}

void WriterService::ClearFlowData()
{
    if (m_flow == kFlowAudio) {
        ClearAudioFlow();
    } else if (m_flow == kFlowData) {
        m_tree.Reset();
    }
    m_flow = kFlowNone;
}

void WriterService::NewAudio()
{
    std::lock_guard<ServiceLock> guard(m_lock);
    ClearAudioFlow();
    m_flow = kFlowAudio;
}

void WriterService::AddAudio(const std::string& path, DWORD preGap)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    if (m_flow != kFlowAudio) {
        Throw(E_FAIL);
    }
    // The path is only remembered here; the engine first gets the file in WriteAudio.
    m_tracks.emplace_back(path, preGap);
}

void WriterService::SetCdText(DWORD codePage, DWORD category, const std::string& text)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    if (m_flow != kFlowAudio) {
        Throw(E_FAIL);
    }
    CdTextLines* buffer = CdTextBuffer(codePage, category);
    if (!buffer) {
        Throw(E_INVALIDARG);
    }
    // The old text is dropped before the new is checked, so a refused line doesn't bring the
    // earlier text back. "Album\nOne\nTwo" makes three lines, and a line feed at the very end adds
    // none.
    buffer->Clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Read as unsigned char, so the bytes from 0x80 up that double-byte code pages use are not
        // taken for negative control characters.
        for (unsigned char c : line) {
            if (c < 0x20) {
                Throw(E_INVALIDARG);
            }
        }
        if (!buffer->Append(line)) {
            Throw(E_INVALIDARG);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
}

void WriterService::CloseAudio(DWORD key)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    // Looked up first, so an unknown key throws before the job is touched.
    WriterUnit& unit = Get(key);
    unit.Abort();
    ClearAudioFlow();
    m_flow = kFlowNone;
}

// Hands the collected tracks to the engine and starts the burn. The flow stays open afterwards and
// is closed by the GetRunningStatus poll that finds the unit idle.
void WriterService::WriteAudio(DWORD key, DWORD flags, DWORD speed, bool cdText)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    if (m_flow != kFlowAudio || m_tracks.empty()) {
        Throw(E_FAIL);
    }
    WriterUnit& unit = Get(key);
    WriterUnit::UseGuard use(unit);
    try {
        unit.NewAudio();
    } catch (const cdres::CCommonException&) {
        Throw(E_FAIL);
    }
    // An engine result other than 0 gets one more try after a second; an exception from the first
    // try does not.
    if (unit.LastResult() != 0) {
        ::Sleep(1000);
        BurnStep(unit, [&] { unit.NewAudio(); });
    }
    DWORD sectors = 0;
    for (const auto& track : m_tracks) {
        DWORD size = 0;
        BurnStep(unit, [&] { unit.AddAudioTrack(track.first, track.second, size); });
        sectors += size;
    }
    if (cdText && (unit.Capabilities() & kCapCdText)) {
        // Each block must hold one line more than there are tracks: 12 tracks need 13 lines.
        // Surplus lines fail the burn, while short blocks are filled up with empty lines.
        const size_t wanted = m_tracks.size() + 1;
        for (auto& block : m_blocks) {
            for (auto& lines : block) {
                if (lines.lines > wanted) {
                    Throw(E_FAIL);
                }
                while (lines.lines < wanted) {
                    if (!lines.Append("")) {
                        Throw(E_FAIL);
                    }
                }
            }
        }
        // The Latin page is in both lists that Start can build, so this lookup can't miss; the
        // Japanese page has to be tested for.
        auto latin = std::find(m_codePages.begin(), m_codePages.end(), kCodePageLatin) - m_codePages.begin();
        auto japanese = std::find(m_codePages.begin(), m_codePages.end(), kCodePageJapanese);
        const auto& e = m_blocks[size_t(latin)];
        if (japanese != m_codePages.end()) {
            const auto& j = m_blocks[size_t(japanese - m_codePages.begin())];
            BurnStep(unit, [&] { unit.AddCDTextEJ(e[0].text, e[1].text, e[2].text, j[0].text, j[1].text, j[2].text); });
        } else {
            BurnStep(unit, [&] { unit.AddCDText(e[0].text, e[1].text, e[2].text); });
        }
    }
    BurnStep(unit, [&] { unit.WriteAudio(flags | kCloseDisc, speed); });
    StartForecast(unit, kForecastAudio, speed, sectors);
}

void WriterService::NewDataImage()
{
    std::lock_guard<ServiceLock> guard(m_lock);
    m_tree.Reset();
    m_flow = kFlowData;
}

// Strips the leading separator, whatever character it is, so \Music\a.mp3 becomes Music\a.mp3.
// Returns false for a refused name and throws if no data job is open.
bool WriterService::ImageName(const std::string& path, std::wstring& name) const
{
    if (m_flow != kFlowData) {
        Throw(E_FAIL);
    }
    name = Wide(path.substr(path.empty() ? 0 : 1));
    return IsSafeDiscPath(name);
}

std::uint32_t WriterService::AddFolder(const std::string& path)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    std::wstring name;
    if (!ImageName(path, name)) {
        return kImagePathNameIsFile;
    }
    // A folder's name is stored with a trailing separator, which is what sets its record apart
    // from a file's.
    if (name.empty() || (name.back() != L'\\' && name.back() != L'/')) {
        name += L'\\';
    }
    ImageFileRecord record;
    record.name.assign(name.begin(), name.end());
    return m_tree.AddPath(std::move(record));
}

std::uint32_t WriterService::AddFile(const std::string& path, const std::string& source)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    std::wstring name;
    if (!ImageName(path, name)) {
        return kImagePathNameIsFile;
    }
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ImageFileRecord record;
    // If the attributes can't be read, the file is still added and its record keeps its initial
    // size.
    if (::GetFileAttributesExA(source.c_str(), GetFileExInfoStandard, &data)) {
        record.size = data.nFileSizeLow;
    }
    record.name.assign(name.begin(), name.end());
    record.source = source;
    return m_tree.AddPath(std::move(record));
}

void WriterService::CloseDataImage(DWORD key)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    WriterUnit& unit = Get(key);
    unit.Abort();
    m_tree.Reset();
    m_flow = kFlowNone;
}

// Builds the image from the collected tree and starts writing it. An empty disc gets default
// flags, while a used one has its last track loaded and its mode matched.
void WriterService::WriteDataImage(DWORD key, const std::string& volumeName, DWORD flags, bool close, DWORD speed,
                                   DWORD& size)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    if (m_flow != kFlowData) {
        Throw(E_FAIL);
    }
    WriterUnit& unit = Get(key);
    WriterUnit::UseGuard use(unit);
    // Flags and the track to load follow the disc: a stale view of it could end a multi-session disc.
    if (unit.DiscOutOfDate()) {
        BurnStep(unit, [&] { unit.RefreshDiscInfo(true); });
    }
    const bool blank = unit.DiscValues()[0] == kBlank;
    DWORD engineFlags = kMode1 | kOrigDate | kJoliet;
    DWORD trackToLoad = 0;
    if (!blank) {
        const DWORD tracks = unit.DiscValues()[3];
        trackToLoad = tracks;
        // Rewritable DVDs load track 1 on newer engine releases, though the mode is still taken
        // from the last track.
        if (m_release > kReleaseDvdRwTrackLoad && (unit.SecondKind() == kDvdRw || unit.SecondKind() == kDvdPRw)) {
            trackToLoad = 1;
        }
        // Tracks() is indexed by track number, so with 3 tracks entry 3 is read and the list must
        // have at least 4 entries.
        if (tracks == 0 || tracks >= unit.Tracks().size()) {
            Throw(E_FAIL);
        }
        DWORD type = unit.Tracks()[tracks].type;
        if (type == 1) {
            engineFlags = kMode1 | kOrigDate | kJoliet;
        } else if (type == 2) {
            engineFlags = kMode2 | kOrigDate | kJoliet;
        } else {
            Throw(E_FAIL);
        }
    }
    if (close) {
        engineFlags |= kCloseDisc;
    }
    char temp[MAX_PATH + 1] = {};
    DWORD tempLength = ::GetTempPathA(MAX_PATH + 1, temp);
    // On success the length excludes the closing zero; a value above MAX_PATH is the size that
    // would have been needed.
    if (tempLength == 0 || tempLength > MAX_PATH) {
        Throw(E_FAIL);
    }
    BurnStep(unit, [&] { unit.NewImage(volumeName, trackToLoad, engineFlags, 0, temp); });
    // Files of a folder first, then each sub-folder and what it holds, in the order of the lists; a stack of
    // folders in place of recursion.
    struct Frame {
        const ImageFolder* folder;
        std::string path;
        size_t next;
    };
    std::vector<Frame> frames;
    auto enter = [&](const ImageFolder& folder, const std::string& path) {
        for (const ImageFileRecord& file : folder.Files()) {
            std::string onDisc = "\\" + path + Ansi(file.name);
            BurnStep(unit, [&] { unit.AddFile(onDisc, file.source); });
        }
        frames.push_back(Frame{&folder, path, 0});
    };
    enter(m_tree.Root(), "");
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.folder->Folders().size()) {
            frames.pop_back();
            continue;
        }
        // next is advanced before enter runs, since its push_back may move the frames and leave
        // top dangling. sub refers to the tree, which doesn't move.
        const ImageFolder& sub = top.folder->Folders()[top.next++];
        const std::string path = top.path + Ansi(sub.Name()) + "\\";
        BurnStep(unit, [&] { unit.AddFolder("\\" + path); });
        enter(sub, path);
    }
    DWORD writeFlags = flags;
    if (unit.Capabilities() & kCapBurnProof) {
        writeFlags |= kBurnProof;
    }
    BurnStep(unit, [&] { unit.WriteImage(writeFlags, speed, size); });
    StartForecast(unit, blank ? kForecastDataBlank : kForecastDataUsed, speed, size);
}

DWORD WriterService::GetRunningStatus(DWORD key, DWORD flags, DWORD& current, DWORD& total)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    WriterUnit& unit = Get(key);
    // Only the polls of the write being forecast move the forecast: an idle drive always reports 0.
    const bool forecastRun = m_forecastUnit != 0 && unit.UnitId() == m_forecastUnit && unit.Busy() != kIdle;
    // This call can turn the unit idle, so forecastRun had to be worked out before it.
    unit.RunningStatus(flags, current, total);
    const DWORD result = unit.LastResult();
    if (forecastRun && result != kRunning) {
        // A failed or aborted write teaches nothing; the forecast stays as it is until the next start.
        m_forecastUnit = 0;
        if (result == kOk) {
            m_forecast.Finish();
        }
    } else if (forecastRun) {
        m_forecast.Update(current, total);
        std::uint32_t elapsed = 0, forecastTotal = 0;
        m_forecast.GetProgress(elapsed, forecastTotal);
        if (forecastTotal != 0) {
            // Replaces the engine's position by the time-based share: 30 of 120 forecast units
            // with a total of 300000 gives 75000. MulDiv keeps the product in 64 bits, so it
            // doesn't overflow.
            current = DWORD(::MulDiv(int(elapsed), int(total), int(forecastTotal)));
        }
    }
    // With the unit idle the job's data is dropped and the flow closed, which also lets drive
    // refreshes work again.
    if (unit.Busy() == kIdle && m_flow != kFlowNone) {
        ClearFlowData();
    }
    return result;
}

void WriterService::StartForecast(WriterUnit& unit, int kind, DWORD speed, DWORD sectors)
{
    ForecastUnit view;
    view.description = Wide(unit.Description());
    for (DWORD s : unit.DiscSpeeds()) {
        view.speeds.push_back(double(s));
    }
    m_forecast.SetKey(Wide(m_forecastKey));
    m_forecastUnit = unit.UnitId();
    // The speed is read as signed, so 0xFFFFFFFF reaches the forecast as -1 and not as a huge
    // number.
    m_forecast.StartForecast(view, kind, double(static_cast<std::int32_t>(speed)), sectors);
}

void WriterService::SetUnitDataRegistryKey(const std::string& subKey)
{
    std::lock_guard<ServiceLock> guard(m_lock);
    // Only stored here; it takes effect at the next StartForecast, so a running forecast keeps its
    // key.
    m_forecastKey = subKey;
}

} // namespace cdwriter
