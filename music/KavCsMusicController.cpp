/*
 * Plays a file or a CD track through the media framework and reports back to the owner by
 * messages. A source descriptor and a sound-device descriptor are joined by a converter, and the
 * player face of that converter is kept as the one current player that the transport methods work
 * on. Methods take a counted copy of it under the lock and call it outside the lock; ClosePlayer
 * swaps it out and tears it down. Framework callbacks enter on other threads, pass a gate, and are
 * turned away once teardown has begun. Init or InitWithManager must come first, and PlayFile only
 * opens: Play starts the sound.
 */
#include "KavCsMusicController.h"

#include "base/FileUtil.h"
#include "framework/Result.h"
#include "framework/Trace.h"
#include "base/CommonMessage.h"
#include "music/MusicRegistry.h"
#include "base/ComponentLoader.h"
#include "plugins/kit/MediaProperties.h"
#include "base/TextCompare.h"

#include <cwchar>
#include <utility>
#include <new>

namespace {

constexpr const wchar_t* kTraceContext = L"music";
constexpr LONGLONG kSkipMs = 5000;
constexpr wchar_t kInvalidPathMarker[] = L"INVALID_PATH";
// How long teardown waits for a framework callback that is under way.
constexpr DWORD kCallbackDrainMs = 5000;

} // namespace

CKavCsMusicController::CKavCsMusicController() = default;

// When this body runs the derived part is already gone, so a virtual call such as OnTrackPlayed
// would reach the empty version of this class. That is why a derived layer detaches first, in its
// own destructor, and this call covers an object without one.
CKavCsMusicController::~CKavCsMusicController()
{
    DetachCallbacks();
}

void CKavCsMusicController::DetachCallbacks()
{
    if (m_manager) {
        ClosePlayer();
        // The manager keeps the callback without a reference and may outlive this object.
        fw::TraceIfFailed(m_manager->SetDeviceCallback(&IID_IKavCsDeviceCallback, nullptr), kTraceContext,
                          L"device callback removal");
    }
    // ClosePlayer removes the tap only when it finds a player, so this call covers the case
    // without a player or without a manager.
    m_tap.Remove();
    // A framework thread may have taken a callback pointer just before it was removed: the calls under way end
    // before the object goes, and later ones are turned away.
    if (!m_callbacks.CloseAndWait(kCallbackDrainMs)) {
        fw::Trace(kTraceContext, L"a framework callback was still running when the controller was torn down");
    }
}

HRESULT CKavCsMusicController::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // Several bases bring their own IUnknown, so each face needs its own cast. IUnknown is
    // answered with the converter callback's pointer every time, because COM compares objects by
    // that pointer.
    if (riid == IID_IUnknown || riid == IID_IKavCsConverterCallback) {
        *ppv = static_cast<IKavCsConverterCallback*>(this);
    } else if (riid == IID_IKavCsDeviceCallback) {
        *ppv = static_cast<IKavCsDeviceCallback*>(this);
    } else if (riid == IID_ISampleGrabberCB) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CKavCsMusicController::AddRef()
{
    return ++m_refs;
}

ULONG CKavCsMusicController::Release()
{
    return --m_refs;
}

void CKavCsMusicController::Post(WPARAM code, LPARAM lParam)
{
    if (!m_owner || !m_owner->PostCommonMessage(code, lParam)) {
        fw::Trace(kTraceContext, L"a player event found no window to post to");
    }
}

// Runs on framework threads, and on the caller's thread when FastForward reports an ended track.
// It answers S_OK in every case, also for an unknown event or a closed gate, and catches
// everything because no C++ exception may cross a COM call.
HRESULT CKavCsMusicController::OnEvent(BSTR, LONG event, LONG state, VARIANT)
{
    // Declared first and therefore destroyed last: the player copies taken below are released
    // while this call still counts as under way.
    CCallbackGate::Pass pass(m_callbacks);
    if (!pass) {
        return S_OK;
    }
    try {
        switch (event) {
        case kavcs::kEventStateChange:
            // A file player starts each track with it (the protected-audio player with state 0); a CD player
            // sends it only when it stopped on an error or an ejected disc.
            if (!CCdPlayback::IsCdPlayer(Player().Get())) {
                OnTrackPlayed();
            }
            break;
        case kavcs::kEventItemEnded: {
            Post(WP_MUSIC_CONVERTER, 0);
            fw::ComPtr<IKavCsPlayer> player = Player();
            m_cd.OnTrackEnded(player.Get());
            // Either CD player goes on to the next track by itself; after an eject it sends this stopped, back
            // on track 1, and plays nothing.
            if (CCdPlayback::IsCdPlayer(player.Get()) && state != kavcs::kStateStopped) {
                OnTrackPlayed();
            }
            break;
        }
        case kavcs::kEventOrderEnded:
            Post(WP_MUSIC_CONVERTER, 0);
            break;
        default:
            break;
        }
    } catch (...) {
        fw::Trace(kTraceContext, L"a converter event failed");
    }
    return S_OK;
}

// The device and its interface id are not looked at: the message tells that a disc came or went,
// not in which drive. Other events are dropped.
HRESULT CKavCsMusicController::OnDeviceEvent(const GUID*, IUnknown*, LONG event, VARIANT)
{
    CCallbackGate::Pass pass(m_callbacks);
    if (!pass) {
        return S_OK;
    }
    if (event == kavcs::kDiscInserted) {
        Post(WP_MUSIC_DEVICE, 1);
    } else if (event == kavcs::kDiscRemoved) {
        Post(WP_MUSIC_DEVICE, 0);
    }
    return S_OK;
}

// The copy holds its own reference, so a player that ClosePlayer swaps out meanwhile stays
// allocated until the caller is done. It may be stopped and closed by then, so calls on it can
// fail.
fw::ComPtr<IKavCsPlayer> CKavCsMusicController::Player() const
{
    std::lock_guard<std::mutex> guard(m_playerLock);
    return m_player;
}

// The result 0 stands for no player and for a failed query as well as for a state 0 that the
// player reports itself. A caller that must tell these apart passes `known`, which is true only
// after a successful query.
LONG CKavCsMusicController::PlayerState(bool* known)
{
    if (known) {
        *known = false;
    }
    fw::ComPtr<IKavCsPlayer> player = Player();
    LONG state = 0;
    if (!player || FAILED(player->GetState(&state))) {
        return 0;
    }
    if (known) {
        *known = true;
    }
    return state;
}

std::int64_t CKavCsMusicController::GetCurrentPosition()
{
    fw::ComPtr<IKavCsPlayer> player = Player();
    LONG state = 0;
    if (!player || FAILED(player->GetState(&state))) {
        return 0;
    }
    if (state != kavcs::kStatePlaying && state != kavcs::kStatePaused) {
        return 0;
    }
    LONGLONG position = 0;
    if (FAILED(player->GetPosition(&position))) {
        return 0;
    }
    // The player counts in milliseconds and the capture side in 100-ns units: 1500 ms becomes
    // 15,000,000.
    return position * kUnitsPerMs;
}

// Runs for each sample on the streaming thread. A closed gate answers S_OK, so that samples still
// in flight during teardown do not look like errors to the graph; an exception is turned into a
// result code.
HRESULT CKavCsMusicController::SampleCB(double, IMediaSample* sample)
{
    if (!sample) {
        return E_POINTER;
    }
    CCallbackGate::Pass pass(m_callbacks);
    if (!pass) {
        return S_OK;
    }
    try {
        return m_tap.Receive(sample);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// The grabber calls one of its two callback methods, chosen when the callback is set. The samples
// are taken in SampleCB, so there is nothing to do here.
HRESULT CKavCsMusicController::BufferCB(double, BYTE*, LONG)
{
    return S_OK;
}

HRESULT CKavCsMusicController::Init(IMusicOwner* owner)
{
    if (!owner) {
        return E_INVALIDARG;
    }
    m_owner = owner;
    fw::ComPtr<IKavCsManager> manager;
    HRESULT hr = CreateInstanceFromModuleFolder(nullptr, L"KavCs.dll", CLSID_KavCsManager, nullptr,
                                                CLSCTX_INPROC_SERVER, IID_IKavCsManager, manager.PutVoid());
    if (FAILED(hr)) {
        fw::TraceHr(kTraceContext, L"media framework creation", hr);
        return hr;
    }
    return InitWithManager(owner, manager.Get());
}

HRESULT CKavCsMusicController::InitWithManager(IMusicOwner* owner, IKavCsManager* manager)
{
    if (!owner || !manager) {
        return E_INVALIDARG;
    }
    // Set before the device callback is registered below: an event may arrive as soon as that is
    // done, and Post needs the owner.
    m_owner = owner;
    m_manager = fw::ComPtr<IKavCsManager>(manager);
    m_albumArt = std::make_shared<CAlbumArtWriter>(m_manager);
    RETURN_IF_FAILED(m_manager->OpenManager(0, 4, 0, 0));
    return m_manager->SetDeviceCallback(&IID_IKavCsDeviceCallback, static_cast<IKavCsDeviceCallback*>(this));
}

bool CKavCsMusicController::IsPlaying()
{
    bool known = false;
    // The left side of && is complete before the right side is read, so `known` already holds the
    // outcome of this query. Turning the two round would test it while it is still false.
    return PlayerState(&known) == kavcs::kStatePlaying && known;
}

bool CKavCsMusicController::IsPaused()
{
    bool known = false;
    return PlayerState(&known) == kavcs::kStatePaused && known;
}

bool CKavCsMusicController::IsStopped()
{
    bool known = false;
    return PlayerState(&known) == kavcs::kStateStopped && known;
}

HRESULT CKavCsMusicController::Play()
{
    fw::ComPtr<IKavCsPlayer> player = Player();
    if (!player) {
        return E_ABORT;
    }
    // A CD player tells of no track that starts: a play from a stop is counted here.
    const bool cdFromStop = CCdPlayback::IsCdPlayer(player.Get()) && IsStopped();
    // The stop state has to be read before this call, since afterwards the player no longer
    // reports it. Only S_OK counts as started; another success code is returned without a status
    // or a counted track.
    HRESULT hr = player->Play();
    if (hr == S_OK) {
        WriteMusicStatus(kMusicStatusPlaying);
        if (cdFromStop) {
            OnTrackPlayed();
        }
    }
    return hr;
}

HRESULT CKavCsMusicController::Pause(bool pause)
{
    fw::ComPtr<IKavCsPlayer> player = Player();
    if (!player) {
        return E_ABORT;
    }
    HRESULT hr = player->Pause(pause ? 1 : 0);
    if (hr == S_OK) {
        WriteMusicStatus(pause ? kMusicStatusPaused : kMusicStatusPlaying);
    }
    return hr;
}

HRESULT CKavCsMusicController::PlayPause()
{
    fw::ComPtr<IKavCsPlayer> player = Player();
    if (!player) {
        return E_ABORT;
    }
    // A 0, also from a failed query, is taken as not playing and leads to Play. States outside
    // these four, such as a seek under way, are refused.
    switch (PlayerState()) {
    case 0:
    case kavcs::kStateStopped:
        return Play();
    case kavcs::kStatePlaying:
        return Pause(true);
    case kavcs::kStatePaused:
        return Pause(false);
    default:
        return E_UNEXPECTED;
    }
}

HRESULT CKavCsMusicController::Stop()
{
    fw::ComPtr<IKavCsPlayer> player = Player();
    if (!player) {
        return E_NOTIMPL;
    }
    // The tap goes quiet before the player stops. When the stop then fails, the player is kept
    // open and the error is returned.
    m_tap.Silence();
    HRESULT hr = player->Stop();
    if (FAILED(hr)) {
        return hr;
    }
    ClosePlayer();
    // ClosePlayer stops the player a second time, and that call need not answer S_OK on a stopped
    // player. The status therefore follows the first answer.
    if (hr == S_OK) {
        WriteMusicStatus(kMusicStatusStopped);
    }
    return hr;
}

HRESULT CKavCsMusicController::Seek(LONGLONG positionMs)
{
    fw::ComPtr<IKavCsPlayer> player = Player();
    if (!player) {
        return E_ABORT;
    }
    // The capture clock moves ahead of the player, so that samples arriving while the seek runs
    // are met by the new time: 30,000 ms sets it to 300,000,000. If the seek fails, the clock goes
    // back to where the player really is.
    SetCaptureClock(positionMs * kUnitsPerMs);
    HRESULT hr = player->Seek(positionMs);
    if (FAILED(hr)) {
        SetCaptureClock(GetCurrentPosition());
    }
    return hr;
}

HRESULT CKavCsMusicController::Rewind()
{
    fw::ComPtr<IKavCsPlayer> player = Player();
    if (!player || PlayerState() == kavcs::kStateStopped) {
        return E_FAIL;
    }
    LONGLONG position = 0;
    if (FAILED(player->GetPosition(&position))) {
        position = 0;
    }
    LONGLONG target = position - kSkipMs;
    // From 12,000 ms the target is 7,000. From 3,000 ms it would be -2,000 and becomes 1, and so
    // does a position that could not be read.
    if (target <= 0) {
        target = 1;
    }
    return Seek(target);
}

HRESULT CKavCsMusicController::FastForward()
{
    fw::ComPtr<IKavCsPlayer> player = Player();
    if (!player || PlayerState() == kavcs::kStateStopped) {
        return E_FAIL;
    }
    LONGLONG duration = 0;
    LONGLONG position = 0;
    if (FAILED(player->GetDuration(&duration))) {
        duration = 0;
    }
    if (FAILED(player->GetPosition(&position))) {
        position = 0;
    }
    LONGLONG target = position + kSkipMs;
    bool end = false;
    // A target in the last second or beyond counts as the end. With a duration of 200,000 ms, a
    // position of 193,000 gives a plain seek to 198,000, while 194,000 gives 199,000 and therefore
    // goes to 200,000.
    if (target >= duration - 1000) {
        target = duration;
        end = true;
    }
    HRESULT hr = Seek(target);
    if (hr != S_OK && end) {
        // A player that refuses to seek to its end: go on as if the track had ended.
        VARIANT data;
        ::VariantInit(&data);
        data.vt = VT_I4;
        data.lVal = 0;
        // Goes through the same gate and switch as a framework event; the key and the data are not
        // read there. The caller still gets the result of the refused seek.
        OnEvent(nullptr, kavcs::kEventItemEnded, 0, data);
    }
    return hr;
}

std::wstring CKavCsMusicController::GetStatusAttributes()
{
    fw::ComPtr<IKavCsPlayer> player = Player();
    if (!player) {
        return std::wstring();
    }
    LONG state = 0;
    if (FAILED(player->GetState(&state))) {
        state = 0;
    }
    LONGLONG position = 0;
    LONGLONG duration = 0;
    if (FAILED(player->GetPosition(&position))) {
        position = 0;
    }
    if (FAILED(player->GetDuration(&duration))) {
        duration = 0;
    }
    // Keeps the position inside the track. A duration that could not be read counts as 0 and pulls
    // the position down to 0 with it.
    if (position > duration) {
        position = duration;
    }
    const wchar_t* status = L"Stop";
    if (state == kavcs::kStatePlaying) {
        status = L"Play";
    } else if (state == kavcs::kStatePaused) {
        status = L"Pause";
    } else if (state >= 4 && state <= 6) {
        status = L"Seek";
    }
    // The longest text has 61 characters: "Pause" and two numbers of 11 characters each with their
    // attribute names, so 96 leaves room for the terminator.
    wchar_t text[96];
    ::swprintf(text, 96, L" status=\"%ls\" position=\"%d\" duration=\"%d\"", status, static_cast<int>(position),
               static_cast<int>(duration));
    return text;
}

HRESULT CKavCsMusicController::NewDescriptor(fw::ComPtr<IKavCsMedia>& media)
{
    return m_manager->CreateMedia(kavcs::kDescriptorPlain, &IID_IKavCsMedia, media.PutVoid());
}

// `converter` and m_player are filled only when every step has succeeded; after a failure both are
// as before and the new converter is closed. A former player is overwritten without being closed,
// so callers get rid of it first.
HRESULT CKavCsMusicController::OpenConverter(IKavCsMedia* source, IKavCsMedia* destination,
                                             fw::ComPtr<IKavCsConverter>& converter)
{
    fw::ComPtr<IKavCsConverter> opened;
    RETURN_IF_FAILED(m_manager->GetConverter(&IID_IKavCsMedia, source, &IID_IKavCsMedia, destination,
                                             &IID_IKavCsConverter, opened.PutVoid()));
    HRESULT hr = opened->OpenConverter(0);
    if (FAILED(hr)) {
        opened->CloseConverter();
        return hr;
    }
    fw::ComPtr<IKavCsPlayer> player;
    // The player is another face of the converter object, not a separate one; ClosePlayer goes the
    // opposite way to find the converter again.
    if (FAILED(opened.As(IID_IKavCsPlayer, player))) {
        opened->CloseConverter();
        return E_NOINTERFACE;
    }
    {
        std::lock_guard<std::mutex> guard(m_playerLock);
        m_player = player;
    }
    converter = opened;
    return S_OK;
}

// Sound matters more than the spectrum. A player without a graph is kept and plays with the
// grabber marked as absent. If the graph is there but the tap cannot be inserted, that player is
// thrown away and a fresh one is opened without a tap, because the failed insertion may have left
// its graph half changed.
HRESULT CKavCsMusicController::OpenSpectrumPlayer(IKavCsMedia* source)
{
    fw::ComPtr<IKavCsMedia> destination;
    RETURN_IF_FAILED(NewDescriptor(destination));
    RETURN_IF_FAILED(kavcs::PutLong(destination.Get(), kavcs::kPropMediaKind, kavcs::kKindSoundDevice));

    fw::ComPtr<IKavCsConverter> converter;
    RETURN_IF_FAILED(OpenConverter(source, destination.Get(), converter));
    fw::ComPtr<IKavCsPlayerGraph> graph;
    fw::ComPtr<IKavCsPlayer> player = Player();
    if (FAILED(player.As(IID_IKavCsPlayerGraph, graph))) {
        SetNoGrabber(true);
    } else if (FAILED(m_tap.Insert(player.Get(), static_cast<ISampleGrabberCB*>(this)))) {
        SetNoGrabber(true);
        {
            // The pointers to the first player go before its converter is closed, so none of them
            // is left on a closed converter. If the second opening fails, m_player stays empty.
            std::lock_guard<std::mutex> guard(m_playerLock);
            m_player.Reset();
        }
        player.Reset();
        graph.Reset();
        converter->CloseConverter();
        converter.Reset();
        RETURN_IF_FAILED(OpenConverter(source, destination.Get(), converter));
    }
    // Set last, on the converter that is kept: a first one that was thrown away above never had
    // the callback.
    HRESULT hr =
        converter->SetConverterCallback(&IID_IKavCsConverterCallback, static_cast<IKavCsConverterCallback*>(this));
    if (FAILED(hr)) {
        // No player is kept that points at the closed converter.
        ClosePlayer();
        return hr;
    }
    return S_OK;
}

HRESULT CKavCsMusicController::PlayFile(const std::wstring& path)
{
    if (!m_manager) {
        return E_ABORT;
    }
    // Comes before the path is tested, so asking for a missing file also ends what was playing.
    ClosePlayer();
    if (!IsPlainFile(path) && !EqualsNoCase(path, kInvalidPathMarker)) {
        return E_FAIL;
    }
    fw::ComPtr<IKavCsMedia> source;
    RETURN_IF_FAILED(NewDescriptor(source));
    RETURN_IF_FAILED(kavcs::PutLong(source.Get(), kavcs::kPropMediaKind, kavcs::kKindFile));
    RETURN_IF_FAILED(kavcs::PutString(source.Get(), kavcs::kPropPath, path.c_str()));
    RETURN_IF_FAILED(OpenSpectrumPlayer(source.Get()));
    PlayerState();
    // Set only once the player is open; ClosePlayer clears it again, so it never outlasts the
    // player it was set for.
    m_capturing = true;
    return S_OK;
}

HRESULT CKavCsMusicController::GetCdTrackCount(LONG* count)
{
    return m_cd.TrackCount(count);
}

HRESULT CKavCsMusicController::OpenCdPlayer()
{
    return m_cd.OpenPlayer();
}

// m_cd opens its player through the ICdPlayerSite face of this class, which leads to the same
// OpenSpectrumPlayer as a file. A CD player thus ends up in m_player and is closed by ClosePlayer
// too.
HRESULT CKavCsMusicController::PlayCdTrack(int index)
{
    const HRESULT hr = m_cd.PlayTrack(index);
    if (SUCCEEDED(hr)) {
        m_capturing = true;
    }
    return hr;
}

int CKavCsMusicController::CloseIfCdPlayer()
{
    m_cdListStale = true;
    if (CCdPlayback::IsCdPlayer(Player().Get())) {
        ClosePlayer();
        return 0;
    }
    return 1;
}

void CKavCsMusicController::ClosePlayer()
{
    m_capturing = false;
    SetNoGrabber(false);
    fw::ComPtr<IKavCsPlayer> player;
    {
        std::lock_guard<std::mutex> guard(m_playerLock);
        // Only the swap is under the lock. The stop and the close below call into the framework,
        // and a callback that asks for Player() meanwhile must find the lock free and the member
        // already null.
        player.Swap(m_player);
    }
    if (player) {
        // The tap leaves while the player still exists, before the stop.
        m_tap.Remove();
        if (player->Stop() == S_OK) {
            WriteMusicStatus(kMusicStatusStopped);
        }
        // The plug-in contract's order: the converter opened for the player is closed after its stop. The
        // callback goes first: a converter that outlives this player must not call back into it.
        fw::ComPtr<IKavCsConverter> converter;
        if (SUCCEEDED(player.As(IID_IKavCsConverter, converter))) {
            fw::TraceIfFailed(converter->SetConverterCallback(&IID_IKavCsConverterCallback, nullptr), kTraceContext,
                              L"converter callback removal");
            fw::TraceIfFailed(converter->CloseConverter(), kTraceContext, L"closing the converter");
        }
        player.Reset();
    }
    // Runs without a player too: a repeated call finds nothing to stop but still clears the flags
    // and the captured data.
    Reset();
}

HRESULT CKavCsMusicController::SaveAlbumArt(const std::wstring& sourcePath, const std::wstring& outputBase)
{
    return m_albumArt ? m_albumArt->Save(sourcePath, outputBase) : E_ABORT;
}
