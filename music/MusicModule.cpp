/*
 * Serves the movie's music commands: each arrives as XML with a target, is looked up by its
 * message name in a table and handled by a method that calls the player and, where an answer is
 * due, posts a call back through the host's window. Init creates the player and leaves the library
 * to a start-up thread. Until that is done commands wait in a queue, and a refresh or wake-up
 * music is only noted; ProcessQueuedCommands then catches up on all three. Terminate has to end or
 * abandon the thread before the player and the queue's lock can go.
 */
#include "MusicModule.h"

#include "base/CommonMessage.h"
#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/NamedMutexGuard.h"
#include "base/RegistryUtil.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/Thread.h"
#include "framework/Trace.h"
#include "music/MusicPlayer.h"
#include "music/MusicRegistry.h"
#include "base/RegistryKeys.h"
#include "base/TextCompare.h"

#include <cstdlib>
#include <mutex>
#include <ctime>
#include <cwctype>

namespace {

constexpr wchar_t kTraceContext[] = L"music module";
constexpr const wchar_t* kTimerKey = regkey::kOrvelTimer;
// A name under Local is shared by all processes of the session, so the lock also works between
// processes that use the same data file.
constexpr wchar_t kMusicDataMutex[] = L"Local\\MusicDataFileOrvel110008260";
constexpr DWORD kMusicDataMutexBoundMs = 5000;
constexpr wchar_t kExitMarker[] = L"exit";

// A failed command named in the trace by its message, so that a reader knows which one the movie got wrong.
void TraceCommandFailure(HRESULT hr, const CFlashCall& call, const wchar_t* what)
{
    if (SUCCEEDED(hr)) {
        return;
    }
    // The XML is parsed a second time only for a failed command, so one that succeeds costs
    // nothing extra.
    CXmlDoc doc;
    std::wstring name;
    if (FAILED(doc.Create(kXmlFromOutside)) || FAILED(doc.LoadXml(call.m_xml)) ||
        !SelectXmlText(doc.Get(), L"/arg/msg/text()", name) || name.empty()) {
        name = L"(without a message name)";
    }
    (void)fw::TraceIfFailed(hr, kTraceContext, std::wstring(what) + L" " + name + L" to " + call.m_target);
}

// The movie's numbers: leading decimal digits, 0 without any.
int Number(const std::wstring& text)
{
    // A sign is accepted as well: "-1" gives -1, "12abc" gives 12 and "abc" gives 0.
    return _wtoi(text.c_str());
}

// Holds the queue lock for a scope; Held() is false when the bounded wait gave up, which is traced.
class QueueLock {
public:
    explicit QueueLock(HANDLE mutex) : m_guard(mutex, CMusicModule::kQueueLockBoundMs)
    {
        // A null handle, as after Terminate, is not traced: there is no lock then that could have
        // been late.
        if (mutex && !m_guard.Held()) {
            fw::Trace(kTraceContext, L"the music command queue's lock was not free in time");
        }
    }
    bool Held() const { return m_guard.Held(); }

private:
    CMutexGuard m_guard;
};

} // namespace

// What the start-up thread shares with the module. Once Terminate has given up on the thread, `abandoned`
// keeps the thread away from the module, and the player is left alive for it (the process is ending).
struct CMusicModule::StartupShared {
    CMusicModule* module = nullptr;
    // Not owned here. The module holds the player in m_player, or in m_parked after Detach.
    CMusicPlayer* player = nullptr;
    // Guards `abandoned`. The thread also keeps it while it touches the module, so Terminate
    // cannot go on in the middle of that.
    std::mutex lock;
    bool abandoned = false;
};

// Read once, when the module is constructed: a changed value counts only for a module made later.
// SetSpectrumTimer hands the number on as it is.
DWORD ReadSpectrumInterval()
{
    DWORD interval = 50;
    GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"SPS", interval);
    return interval;
}

CMusicModule::CMusicModule(IModuleHost& host)
    : m_host(host), m_queueLock(::CreateMutexW(nullptr, FALSE, nullptr)), m_spectrumInterval(ReadSpectrumInterval())
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

CMusicModule::~CMusicModule()
{
    Terminate();
}

// A second call with a player in place does nothing. Failures of the player's Init, the event or
// the thread are traced and not returned, so S_OK does not say that music can be played.
HRESULT CMusicModule::Init()
{
    if (m_player) {
        return S_OK;
    }
    m_player = std::make_unique<CMusicPlayer>();
    if (m_playerSetup) {
        // The hook sees the player before its Init, so whatever it sets up is in place when Init
        // runs.
        m_playerSetup(*m_player);
    }
    (void)fw::TraceIfFailed(m_player->Init(this), kTraceContext, L"CMusicPlayer::Init");
    ReadAutoplaySetting();
    m_queueEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_queueEvent) {
        // No queue to wait in: the library is built here and commands run at once.
        fw::TraceIfFalse(FALSE, kTraceContext, L"creating the queue event");
        (void)m_player->BuildLibrary();
        return S_OK;
    }
    m_startup = std::make_shared<StartupShared>();
    m_startup->module = this;
    m_startup->player = m_player.get();
    // Raised before the thread starts, because the thread lowers it at its end. Set afterwards, it
    // could overwrite the lowering done by a quick thread, and commands would go on being queued.
    m_startupRunning = true;
    // The thread gets its own share of the record, which therefore outlives the reset of m_startup
    // in Terminate when the thread has to be left running.
    std::shared_ptr<StartupShared> shared = m_startup;
    if (!m_startupWorker.Start(L"music start-up", [shared](const StopFlag&) { RunStartup(shared); })) {
        fw::TraceIfFalse(FALSE, kTraceContext, L"starting the music start-up thread");
        // Undone, so that PostCommand runs commands at once. The library is then built on this
        // thread, and no ready message is posted on this path.
        m_startupRunning = false;
        m_startup.reset();
        (void)m_player->BuildLibrary();
    }
    return S_OK;
}

void CMusicModule::RunStartup(const std::shared_ptr<StartupShared>& shared)
{
    try {
        // The Microsoft C runtime keeps the state of rand for each thread, so the seeding in the
        // constructor does not reach this one.
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        fw::ScopedCoInit com;
        (void)shared->player->BuildLibrary();
        // Taken only after the build, which can be long: Terminate must be able to set `abandoned`
        // while the build is still running. From here to the end of the scope the module is
        // certain to exist.
        std::lock_guard<std::mutex> guard(shared->lock);
        if (!shared->abandoned) {
            CMusicModule& module = *shared->module;
            // Posted rather than served here, so that the waiting commands run on the thread that
            // handles the message. If posting fails, the flag below is still lowered and later
            // commands run directly.
            if (!module.m_host.PostCommonMessage(WP_MUSIC_READY, 0)) {
                fw::Trace(kTraceContext, L"the music-ready message was not posted");
            }
            module.m_startupRunning = false;
        }
    } catch (...) {
        fw::Trace(kTraceContext, L"the music start-up thread failed");
    }
}

void CMusicModule::Terminate()
{
    if (m_startupWorker.Started()) {
        {
            QueueLock lock(m_queueLock.get());
            if (!m_queue.empty()) {
                // The marker replaces the oldest entry, or stands alone in an empty queue.
                // ProcessQueuedCommands works from the back and stops when it meets the marker:
                // with A, B and C queued, the marker takes the place of A.
                m_queue.front().m_name = kExitMarker;
            } else {
                CFlashCall marker;
                marker.m_name = kExitMarker;
                m_queue.push_back(marker);
            }
            if (m_queueEvent) {
                ::SetEvent(m_queueEvent.get());
            }
        }
        // After Detach the player sits in m_parked, but the thread still works with the same
        // object, so its wait has to be cancelled there.
        CMusicPlayer* player = m_player ? m_player.get() : m_parked.get();
        if (player) {
            // An importer wait ends at once rather than run into the bound below.
            player->CancelImporterWait();
        }
        if (!m_startupWorker.StopOrAbandon(kStartupEndBoundMs)) {
            // Getting this lock means that the thread is not in its final block. It either
            // finished that before, or will find `abandoned` set and leave the module alone.
            std::lock_guard<std::mutex> guard(m_startup->lock);
            m_startup->abandoned = true;
            fw::Trace(kTraceContext, L"the music start-up thread still runs; its player is left to it");
            // The thread may still be inside the library build: freeing the player would pull it from under
            // it. It stays allocated until the process ends.
            (void)m_player.release();
            (void)m_parked.release();
        }
        // Reached with the thread ended or abandoned. The record, the event and then the queue's
        // lock are let go only now, because a running thread may still need the module.
        m_startupRunning = false;
        m_startup.reset();
        m_queueEvent.reset();
    }
    m_queueLock.reset();
    m_queue.clear();
    if (m_player) {
        m_player.reset();
    } else {
        m_parked.reset();
    }
    // The status left behind is paused, whatever the player was doing, and also when Init was
    // never called, since the destructor comes through here too.
    WriteMusicStatus(kMusicStatusPaused);
}

// Only ever raises m_autoplay: a missing folder or file, a busy lock, unreadable XML or any text
// other than a lower-case "true" leaves it as it was. RegisterStatus uses the flag up.
void CMusicModule::ReadAutoplaySetting()
{
    const std::wstring folder = GetModuleDataFolder(false, L"Music");
    if (folder.empty()) {
        return;
    }
    const std::wstring path = folder + L"\\data.xml";
    // Held until the method returns, so the file is loaded under the lock as well. The wait is
    // bounded, and giving up means no autoplay.
    CNamedMutexGuard guard(kMusicDataMutex, kMusicDataMutexBoundMs);
    if (!guard.Held() || !FileExists(path)) {
        return;
    }
    CXmlDoc doc;
    if (FAILED(doc.LoadFile(path))) {
        return;
    }
    std::wstring text;
    if (SelectXmlText(doc.Get(), L"./conf_data/main/autoplay", text) && text == L"true") {
        m_autoplay = true;
    }
}

struct CMusicModule::Command {
    const wchar_t* name;
    // One signature for every command, so a table row is all that DispatchCommand needs. `root`
    // belongs to a document that lives only for the call, and `target` is where an answer goes.
    HRESULT (CMusicModule::*serve)(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target);
    // What IsOwnCommand answers for the name. With false, as for refreshPlaylist, the command is
    // not claimed there, yet DispatchCommand still serves it.
    bool handedOnAsItComes;
};

const CMusicModule::Command CMusicModule::kCommands[] = {
    {L"getMusicPlaylist", &CMusicModule::GetPlaylist, true},
    {L"controlMusicPlayer", &CMusicModule::ControlPlayer, true},
    {L"setCustomPlaylist", &CMusicModule::SetCustomPlaylist, true},
    {L"shuffleMusicPlaylist", &CMusicModule::ShufflePlaylist, true},
    {L"changeMusicMode", &CMusicModule::ChangeMode, true},
    {L"setVolume", &CMusicModule::SetVolume, true},
    {L"registerForMusicStatusChanged", &CMusicModule::RegisterStatus, true},
    {L"registerForMusicPlaylistChanged", &CMusicModule::RegisterPlaylists, true},
    {L"unregisterForMusicStatusChanged", &CMusicModule::UnregisterStatus, true},
    {L"unregisterForMusicPlaylistChanged", &CMusicModule::UnregisterPlaylists, true},
    {L"refreshPlaylist", &CMusicModule::RefreshPlaylist, false},
};

// The match is exact, case included. The result points into the static table and needs no release;
// null means an unknown name.
const CMusicModule::Command* CMusicModule::FindCommand(const std::wstring& name)
{
    for (const Command& command : kCommands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

bool CMusicModule::IsOwnCommand(const std::wstring& message)
{
    const Command* command = FindCommand(message);
    return command && command->handedOnAsItComes;
}

// Returns E_ABORT on every path, whether the command was queued, run or given up, so the result
// says nothing about its success. A failure of the command itself shows up only in the trace.
HRESULT CMusicModule::PostCommand(const CFlashCall& call)
{
    {
        QueueLock lock(m_queueLock.get());
        // Without the lock the command is neither queued nor run.
        if (!lock.Held()) {
            return E_ABORT;
        }
        if (m_startupRunning) {
            m_queue.push_back(call);
            if (m_queueEvent) {
                ::SetEvent(m_queueEvent.get());
            }
            return E_ABORT;
        }
    }
    // Out of the lock: the command calls the player and the movie.
    TraceCommandFailure(DispatchCommand(call), call, L"the music command");
    return E_ABORT;
}

size_t CMusicModule::QueuedCount() const
{
    QueueLock lock(m_queueLock.get());
    return m_queue.size();
}

void CMusicModule::ProcessQueuedCommands()
{
    for (;;) {
        CFlashCall call;
        {
            QueueLock lock(m_queueLock.get());
            // The lock is taken anew for each command, so others can reach the queue while one is
            // being served. The loop ends on an empty queue, on the exit marker or when the lock
            // is not free in time.
            if (!lock.Held() || m_queue.empty() || m_queue.back().m_name == kExitMarker) {
                break;
            }
            // Newest first, on purpose: the last of a burst of commands is the one the user meant.
            call = m_queue.back();
            m_queue.pop_back();
        }
        // Out of the lock: the command calls the player and the movie.
        TraceCommandFailure(DispatchCommand(call), call, L"the queued music command");
    }
    {
        QueueLock lock(m_queueLock.get());
        m_queue.clear();
        // Lowered under the lock under which PostCommand tests it. From then on commands run at
        // once instead of waiting in a queue that is no longer worked off.
        m_startupRunning = false;
    }
    // Must follow the lowering of m_startupRunning: while that is set, both the refresh and the
    // wake-up would only put themselves off again. The refresh goes first, so the wake-up music
    // starts from the refreshed library.
    if (m_refreshDeferred) {
        m_refreshDeferred = false;
        (void)fw::TraceIfFailed(RefreshPlaylists(), kTraceContext, L"the refresh deferred by the library load");
    }
    StartDeferredWakeup();
}

// Serves one command on the calling thread. XML that cannot be parsed and unknown message names
// are passed over with S_OK; no message name at all gives E_INVALIDARG, and no player, as after
// Detach, gives E_ABORT.
HRESULT CMusicModule::DispatchCommand(const CFlashCall& call)
{
    CMusicPlayer* player = m_player.get();
    if (!player) {
        return E_ABORT;
    }
    CXmlDoc doc;
    if (FAILED(doc.Create(kXmlFromOutside)) || FAILED(doc.LoadXml(call.m_xml))) {
        return S_OK;
    }
    IXMLDOMNode* root = doc.Get();
    // The name is taken from the XML; the m_name of the call is not used here.
    std::wstring name;
    if (!SelectXmlText(root, L"/arg/msg/text()", name)) {
        return E_INVALIDARG;
    }
    const Command* command = FindCommand(name);
    return command ? (this->*command->serve)(*player, root, call.m_target) : S_OK;
}

namespace {
// The page of a playlist command: its head and its length; false when either is missing.
bool ReadPage(IXMLDOMNode* root, std::wstring& head, std::wstring& length)
{
    return SelectXmlText(root, L"/arg/head/text()", head) && SelectXmlText(root, L"/arg/length/text()", length);
}
} // namespace

HRESULT CMusicModule::GetPlaylist(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target)
{
    std::wstring head, length;
    if (!ReadPage(root, head, length)) {
        return E_INVALIDARG;
    }
    // The page is not returned but posted to the movie that asked, as a call of its own. Head and
    // length go through Number, so text without digits asks for 0.
    PostFlashCall(target, L"setMusicPlaylist", player.GetPlaylistPage(Number(head), Number(length)));
    return S_OK;
}

HRESULT CMusicModule::ShufflePlaylist(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring&)
{
    std::wstring head, length;
    if (!ReadPage(root, head, length)) {
        return E_INVALIDARG;
    }
    player.ShufflePlaylist(Number(head), Number(length));
    return S_OK;
}

HRESULT CMusicModule::SetCustomPlaylist(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target)
{
    std::vector<std::wstring> paths;
    fw::ComPtr<IXMLDOMNodeList> nodes;
    // Without matching nodes the list stays empty and is still handed to the player below.
    if (SelectXmlNodes(root, L"/arg/item/path", nodes) == S_OK) {
        for (;;) {
            // A new pointer for every round, so each node is released before the next is fetched.
            // At the end of the list nextNode answers S_FALSE with a null node, which ends the
            // loop.
            fw::ComPtr<IXMLDOMNode> node;
            if (nodes->nextNode(node.Put()) != S_OK || !node) {
                break;
            }
            std::wstring path;
            // Nodes without readable text are left out; the others keep their order.
            if (SUCCEEDED(GetXmlNodeText(node.Get(), path)) && !path.empty()) {
                paths.push_back(path);
            }
        }
    }
    (void)fw::TraceIfFailed(player.SetCustomPlaylist(target, paths), kTraceContext, L"CMusicPlayer::SetCustomPlaylist");
    return S_OK;
}

HRESULT CMusicModule::ChangeMode(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring&)
{
    std::wstring mode;
    // The result is not tested: the player is asked even when the command names no mode, and it
    // decides what to do with the empty text.
    SelectXmlText(root, L"/arg/mode/text()", mode);
    (void)fw::TraceIfFailed(player.ChangeMode(mode), kTraceContext, L"CMusicPlayer::ChangeMode");
    return S_OK;
}

HRESULT CMusicModule::RefreshPlaylist(CMusicPlayer& player, IXMLDOMNode*, const std::wstring&)
{
    (void)fw::TraceIfFailed(player.Refresh(), kTraceContext, L"CMusicPlayer::Refresh");
    // Cleared after a failed refresh too, so one failure does not keep the request standing.
    m_refreshRequested = false;
    return S_OK;
}

HRESULT CMusicModule::SetVolume(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring&)
{
    std::wstring volume, mute;
    const bool hasVolume = SelectXmlText(root, L"/arg/volume/text()", volume);
    const bool hasMute = SelectXmlText(root, L"/arg/mute/text()", mute);
    const bool muted = EqualsNoCase(mute, L"true");
    // Both values together go to the player in one call. For example, volume 40 with mute "TRUE"
    // becomes SetVolumeAndMute(40, true), while mute alone leaves the volume out of it. Any mute
    // text other than "true" in some case means unmuted. With neither value nothing is set, and
    // only NotifyVolume is called.
    if (hasVolume && hasMute) {
        (void)fw::TraceIfFailed(player.SetVolumeAndMute(Number(volume), muted), kTraceContext,
                                L"CMusicPlayer::SetVolumeAndMute");
    } else if (hasVolume) {
        (void)fw::TraceIfFailed(player.SetVolumeLevel(Number(volume)), kTraceContext, L"CMusicPlayer::SetVolumeLevel");
    } else if (hasMute) {
        (void)fw::TraceIfFailed(player.SetMute(muted), kTraceContext, L"CMusicPlayer::SetMute");
    } else {
        player.NotifyVolume(false);
    }
    return S_OK;
}

HRESULT CMusicModule::RegisterStatus(CMusicPlayer& player, IXMLDOMNode*, const std::wstring& target)
{
    (void)fw::TraceIfFailed(player.RegisterStatusListener(target), kTraceContext,
                            L"CMusicPlayer::RegisterStatusListener");
    // Autoplay waits for the first status listener, so that there is a movie to hear about the
    // playing. The flag goes down before Play, and later registrations do not start the music
    // again.
    if (m_autoplay) {
        m_autoplay = false;
        (void)fw::TraceIfFailed(player.Play(), kTraceContext, L"CMusicPlayer::Play");
    }
    return S_OK;
}

HRESULT CMusicModule::RegisterPlaylists(CMusicPlayer& player, IXMLDOMNode*, const std::wstring& target)
{
    // Registering also yields the answer: the text returned by the player is posted to the new
    // listener at once.
    PostFlashCall(target, L"setMusicAllPlaylist", player.RegisterPlaylistListener(target));
    return S_OK;
}

HRESULT CMusicModule::UnregisterStatus(CMusicPlayer& player, IXMLDOMNode*, const std::wstring& target)
{
    (void)fw::TraceIfFailed(player.UnregisterStatusListener(target), kTraceContext,
                            L"CMusicPlayer::UnregisterStatusListener");
    return S_OK;
}

HRESULT CMusicModule::UnregisterPlaylists(CMusicPlayer& player, IXMLDOMNode*, const std::wstring& target)
{
    (void)fw::TraceIfFailed(player.UnregisterPlaylistListener(target), kTraceContext,
                            L"CMusicPlayer::UnregisterPlaylistListener");
    return S_OK;
}

// PlayPause and Stop need no value. Seek, MoveTrack and SetTrack without one are passed over, as
// are unknown commands. The result is S_OK throughout, because errors of the player are traced
// here.
HRESULT CMusicModule::ControlPlayer(CMusicPlayer& player, IXMLDOMNode* doc, const std::wstring&)
{
    std::wstring command, value;
    if (!SelectXmlText(doc, L"/arg/command/text()", command)) {
        return S_OK;
    }
    if (command == L"PlayPause") {
        (void)fw::TraceIfFailed(player.PlayPause(), kTraceContext, L"CMusicPlayer::PlayPause");
        return S_OK;
    }
    if (command == L"Stop") {
        (void)fw::TraceIfFailed(player.Stop(false), kTraceContext, L"CMusicPlayer::Stop");
        return S_OK;
    }
    const bool needsValue = command == L"Seek" || command == L"MoveTrack" || command == L"SetTrack";
    // The value is read only for the commands that need it, since the first test cuts the second
    // one off.
    if (!needsValue || !SelectXmlText(doc, L"/arg/value/text()", value)) {
        return S_OK;
    }
    // A position is read with 64 bits, unlike the track numbers below, which fit an int.
    if (command == L"Seek") {
        (void)fw::TraceIfFailed(player.Seek(_wtoi64(value.c_str())), kTraceContext, L"CMusicPlayer::Seek");
    } else if (command == L"MoveTrack") {
        (void)fw::TraceIfFailed(player.MoveTrack(Number(value)), kTraceContext, L"CMusicPlayer::MoveTrack");
    } else {
        (void)fw::TraceIfFailed(player.SetTrack(Number(value)), kTraceContext, L"CMusicPlayer::SetTrack");
    }
    return S_OK;
}

void CMusicModule::PostFlashCall(const std::wstring& target, const std::wstring& name, const std::wstring& xml)
{
    HWND window = m_host.Window();
    // With no window there is nobody to receive the call, and it is dropped without a trace.
    if (!window) {
        return;
    }
    // The window takes the record back only while it is one of ours in flight.
    if (!CPostedFlashCalls::Post(window, WP_MUSIC_NOTIFY, std::make_unique<CFlashCall>(target, name, xml))) {
        fw::Trace(kTraceContext, L"a movie call was not posted: " + name);
    }
}

void CMusicModule::SetSpectrumTimer(bool on)
{
    if (!m_host.Window()) {
        return;
    }
    if (on) {
        fw::TraceIfFalse(m_host.StartTimer(kSpectrumTimerId, m_spectrumInterval), kTraceContext,
                         L"starting the spectrum timer");
    } else {
        m_host.StopTimer(kSpectrumTimerId);
    }
}

bool CMusicModule::StartPump(const std::wstring& target, int bands, int type)
{
    if (!m_player || target.empty()) {
        return false;
    }
    return m_player->AddPumpTarget(target, bands, type);
}

void CMusicModule::StopPump(const std::wstring& target)
{
    if (m_player) {
        m_player->RemovePumpTarget(target);
    }
}

void CMusicModule::PumpSpectrum()
{
    if (m_player) {
        m_player->PumpSpectrum();
    }
}

void CMusicModule::SetPowerSavingMode(bool on)
{
    if (m_player) {
        m_player->SetPumpActive(!on);
    }
}

// Copies the timer's choice of song into the music settings and then lets the player restore from
// them. The settings and the status are written even when there is no player or the library is
// still loading, so the outcome of those cases is only visible in the result: E_NOTIMPL or
// S_FALSE.
HRESULT CMusicModule::StartWakeupMusic()
{
    SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Mode", 3);
    std::wstring song, playlist;
    if (GetRegString(HKEY_CURRENT_USER, kTimerKey, L"SongID", song)) {
        SetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", song);
        if (GetRegString(HKEY_CURRENT_USER, kTimerKey, L"PlaylistID", playlist)) {
            SetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"PlaylistID", playlist);
        } else {
            // A playlist left from earlier must not be paired with the timer's song.
            DeleteRegValue(HKEY_CURRENT_USER, kMusicRegKey, L"PlaylistID");
        }
    } else {
        // No song was chosen for the timer: both stored ids go, and the mode 3 written above is
        // replaced by 0.
        DeleteRegValue(HKEY_CURRENT_USER, kMusicRegKey, L"PlaylistID");
        DeleteRegValue(HKEY_CURRENT_USER, kMusicRegKey, L"SongID");
        SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Mode", 0);
    }
    WriteMusicStatus(kMusicStatusPlaying);
    if (!m_player) {
        return E_NOTIMPL;
    }
    if (m_startupRunning) {
        // The library is still loading: restoring now would find no tracks. The stored values above are
        // what the restore reads once it is ready.
        m_wakeupPending = true;
        // StartDeferredWakeup later calls this whole method again, so the timer's values are
        // copied anew as they stand then.
        return S_FALSE;
    }
    const HRESULT hr = m_player->RefreshAndPlay();
    DWORD setVolume = 0;
    DWORD volume = 0;
    // The volume is applied only when the timer asks for it and has one stored. Muting is lifted
    // with it, because a muted wake-up would not be heard. Errors here do not change the result,
    // which is that of starting the music.
    if (GetRegDword(HKEY_CURRENT_USER, kTimerKey, L"SetVolume", setVolume) && setVolume != 0 &&
        GetRegDword(HKEY_CURRENT_USER, kTimerKey, L"Volume", volume)) {
        (void)m_player->SetVolumeLevel(static_cast<int>(volume));
        (void)m_player->SetMute(false);
    }
    return hr;
}

void CMusicModule::StartDeferredWakeup()
{
    if (m_wakeupPending) {
        // Lowered before the call, because StartWakeupMusic raises it again if the library should
        // still be loading.
        m_wakeupPending = false;
        (void)fw::TraceIfFailed(StartWakeupMusic(), kTraceContext, L"the deferred wake-up music");
    }
}

int CMusicModule::Detach()
{
    if (!m_player) {
        return 1;
    }
    (void)m_player->Stop(true);
    // Parked and not destroyed: the start-up thread may still hold a plain pointer to this player.
    // Terminate frees it once that thread has ended. Until then m_player is null, and the methods
    // below answer as if there were no player.
    m_parked = std::move(m_player);
    return 0;
}

HRESULT CMusicModule::NotifyStatus()
{
    // A current track of 0 is treated as none, so there is no status to tell.
    if (!m_player || m_player->CurrentTrack() == 0) {
        return E_FAIL;
    }
    return m_player->NotifyStatus();
}

bool CMusicModule::IsPlaying() const
{
    return m_player && m_player->IsPlaying();
}

// The forwards from here to OnCdChanged follow one rule: without a player, as before Init or after
// Detach, they answer E_ABORT; otherwise the player's own result is passed through.
HRESULT CMusicModule::Play()
{
    return m_player ? m_player->Play() : E_ABORT;
}

HRESULT CMusicModule::Stop(bool clearSelection)
{
    return m_player ? m_player->Stop(clearSelection) : E_ABORT;
}

HRESULT CMusicModule::Pause()
{
    return m_player ? m_player->Pause() : E_ABORT;
}

HRESULT CMusicModule::PlayPause()
{
    return m_player ? m_player->PlayPause() : E_ABORT;
}

HRESULT CMusicModule::FastForward()
{
    return m_player ? m_player->FastForward() : E_ABORT;
}

HRESULT CMusicModule::Rewind()
{
    return m_player ? m_player->Rewind() : E_ABORT;
}

HRESULT CMusicModule::NextTrack()
{
    return m_player ? m_player->NextTrack() : E_ABORT;
}

HRESULT CMusicModule::PreviousTrack()
{
    return m_player ? m_player->PreviousTrack() : E_ABORT;
}

HRESULT CMusicModule::NextTrackWrap()
{
    return m_player ? m_player->NextTrackWrap() : E_ABORT;
}

HRESULT CMusicModule::OnCdChanged(bool discPresent)
{
    return m_player ? m_player->OnCdChanged(discPresent) : E_ABORT;
}

HRESULT CMusicModule::ToggleMute()
{
    bool mute = false;
    // The present setting has to be known before it can be reversed, so a failed query changes
    // nothing and gives E_ABORT.
    if (!m_player || FAILED(m_player->GetMute(&mute))) {
        return E_ABORT;
    }
    return m_player->SetMute(!mute);
}

HRESULT CMusicModule::VolumeUp()
{
    int volume = 0;
    if (!m_player || FAILED(m_player->GetVolume(&volume))) {
        return E_ABORT;
    }
    // One step is 5, counted from the volume the player reports now. The sum is passed on as it
    // is, without a limit in this method; VolumeDown does the same downwards, so 3 would ask for
    // -2.
    return m_player->SetVolumeLevel(volume + 5);
}

HRESULT CMusicModule::VolumeDown()
{
    int volume = 0;
    if (!m_player || FAILED(m_player->GetVolume(&volume))) {
        return E_ABORT;
    }
    return m_player->SetVolumeLevel(volume - 5);
}

HRESULT CMusicModule::OnVolumeChanged()
{
    if (!m_player) {
        return E_ABORT;
    }
    m_player->NotifyVolume(true);
    return S_OK;
}

HRESULT CMusicModule::RefreshPlaylists()
{
    // While the start-up thread still builds the library a rebuild here would change the same track list
    // unlocked: the refresh waits for the library to be ready.
    if (m_startupRunning) {
        // A flag and not a count: several requests during the loading end in a single refresh,
        // which ProcessQueuedCommands makes. S_FALSE tells the caller that it is still to come.
        m_refreshDeferred = true;
        return S_FALSE;
    }
    return m_player ? m_player->Refresh() : E_ABORT;
}
