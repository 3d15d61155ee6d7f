/*
 * Plays audio CDs through the Windows MCI command interface and reports track changes and the end
 * of playback to a client callback. A hidden window receives the timers and MCI notifications, so
 * it must exist before anything plays. StartPlay issues the play command and starts a monitor
 * timer, whose ticks compare the device's track and position with the remembered ones. Scanning
 * leaves the device paused and moves a separate position, from which playback later restarts.
 * One-shot flags swallow the Play or open call that a client makes in answer to an event.
 * Positions are milliseconds from the disc's start, and m_current counts tracks from zero.
 */
#include "ZelCdaPlayer.h"

#include "base/RegistryUtil.h"
#include "framework/Handles.h"
#include "framework/Result.h"
#include "framework/Trace.h"
#include "plugins/kit/MediaProperties.h"

#include <algorithm>

namespace zelcda {

const fw::QiEntry CZelCdaPlayer::kQiTable[] = {
    FW_QI_ENTRY(CZelCdaPlayer, IZelCdaPlayer, kIidPlayer), FW_QI_ENTRY(CZelCdaPlayer, IKavCsPlayer, IID_IKavCsPlayer),
    FW_QI_ENTRY(CZelCdaPlayer, IKavCsTrackControl, IID_IKavCsTrackControl), FW_QI_END};

namespace {

constexpr const wchar_t* kTraceContext = L"cd audio player";

// The three timers share one window, so their ids must differ; OnWindowMessage tells them apart by
// id.
constexpr UINT_PTR kTimerMonitor = 101;
constexpr UINT_PTR kTimerForward = 909;
constexpr UINT_PTR kTimerRewind = 707;
// Milliseconds between monitor ticks. The end-of-track window in OnTrackMonitor reaches 333 ms to
// either side, about one period in total, so change both together.
constexpr UINT kMonitorPeriod = 667;
constexpr UINT kScanPeriod = 400;
// GetPlayMode hands these two values to clients as they are, so changing one changes the
// interface.
constexpr LONG kCustomOrder = 8;
constexpr LONG kDiscOrder = 1;
constexpr DWORD kSpinUpWait = 3000;
constexpr HRESULT kRangeInCustomOrder = static_cast<HRESULT>(0x80041201);

// Keeps the MCI error code as the thread's last error, because the E_FAIL returned for every
// failure does not carry it. Read GetLastError before another call overwrites it.
HRESULT MciResult(MCIERROR error)
{
    if (error == 0) {
        return S_OK;
    }
    ::SetLastError(error);
    return E_FAIL;
}

DWORD ReadExtraPotion()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (!GetRegBinary(HKEY_LOCAL_MACHINE, L"Software\\Norvane Corporation\\Vaultune Jukebox\\CDRipper", L"ExtraPotion",
                      &value, size)) {
        return 0;
    }
    return value;
}

} // namespace

HRESULT CZelCdaPlayer::Create(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<CZelCdaPlayer> object;
        object.Attach(new CZelCdaPlayer());
        RETURN_IF_FAILED(object->Initialise());
        return object->QueryInterface(iid, out);
    });
}

// Must succeed before the object is used: the timers and the MCI notification both need this
// window's handle. A failed version query counts as the NT platform.
HRESULT CZelCdaPlayer::Initialise()
{
    m_extraPotion = ReadExtraPotion();
    OSVERSIONINFOW version = {sizeof(version)};
    m_platformNt = !::GetVersionExW(&version) || version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    m_window = std::make_unique<fw::CHiddenWindow>();
    return m_window->Create([this](UINT msg, WPARAM w, LPARAM l) { return OnWindowMessage(msg, w, l); });
}

CZelCdaPlayer::~CZelCdaPlayer()
{
    // With the callback gone, SendEvent returns at once, so nothing raised during the shutdown
    // below reaches the client.
    m_callback = nullptr;
    (void)Stop();
    (void)CloseCdaPlayer();
    m_order.clear();
}

STDMETHODIMP CZelCdaPlayer::SetPlayerCallback(const GUID*, IUnknown* unknown)
{
    return kavcs::KeepUnheld(unknown, kIidPlayerCallback, &m_callback);
}

STDMETHODIMP CZelCdaPlayer::OpenCdaPlayer(LONG drive, LONG flag)
{
    m_scanning = false;
    m_scanOffset = 0;
    m_stuckTicks = 0;
    m_firstTrackTicks = 0;
    // PlayMovedTrack has already started or queued the new track, so the open that follows a move
    // must not reset the device. An open while playing or paused is ignored for the same reason.
    if (m_skipOpen || m_state == kavcs::kStatePlaying || m_state == kavcs::kStatePaused) {
        m_skipOpen = false;
        m_selectionPending = false;
        return S_OK;
    }
    if (m_open) {
        CloseCdaPlayer();
    }
    // Drive 0 is A: and 25 is Z:, so 3 gives "D:". A number outside that span, like a device that
    // fails to open below, still returns S_OK; GetTrackCount then fails because nothing is open.
    if (drive < 0 || drive > 25) {
        return S_OK;
    }
    m_direction = kNone;
    m_scanStep = 4000;
    m_deviceName[0] = static_cast<wchar_t>(L'A' + drive);
    m_deviceName[1] = L':';
    m_deviceName[2] = 0;
    m_openFlag = flag;
    if (FAILED(OpenDevice())) {
        return S_OK;
    }
    if (m_selectionPending) {
        SelectInternal(m_current);
    }
    return ReadDisc();
}

// Clearing the name is what separates this from CloseDevice: OpenDevice refuses an empty name, so
// a later Play cannot reopen the drive. After a plain Stop the name remains and Play can.
STDMETHODIMP CZelCdaPlayer::CloseCdaPlayer()
{
    CloseDevice();
    m_deviceName[0] = 0;
    return S_OK;
}

HRESULT CZelCdaPlayer::OpenDevice()
{
    if (m_open) {
        return S_OK;
    }
    if (!m_deviceName[0]) {
        return E_FAIL;
    }
    MCI_OPEN_PARMSW open = {};
    // With MCI_OPEN_TYPE_ID the device type field carries a numeric id instead of a string
    // pointer, hence the cast.
    open.lpstrDeviceType = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(MCI_DEVTYPE_CD_AUDIO));
    open.lpstrElementName = m_deviceName;
    DWORD flags = MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID | MCI_OPEN_ELEMENT | MCI_WAIT;
    if (m_openFlag == 1) {
        flags |= MCI_OPEN_SHAREABLE;
    }
    HRESULT hr = MciResult(::mciSendCommandW(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&open)));
    if (FAILED(hr)) {
        fw::TraceHr(kTraceContext, L"opening the CD audio device", HRESULT_FROM_WIN32(::GetLastError()));
        return hr;
    }
    m_device = open.wDeviceID;
    // Set before the calls below because Status refuses to work on a closed device; on failure
    // CloseDevice undoes it and closes the MCI handle.
    m_open = true;
    MCI_SET_PARMS set = {};
    // Every position and length in this class relies on this format, so a device that refuses it
    // is closed again.
    set.dwTimeFormat = MCI_FORMAT_MILLISECONDS;
    DWORD_PTR start = 0;
    if (FAILED(MciResult(
            ::mciSendCommandW(m_device, MCI_SET, MCI_SET_TIME_FORMAT | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&set)))) ||
        FAILED(Status(MCI_STATUS_POSITION, 0, &start))) {
        CloseDevice();
        return E_FAIL;
    }
    // MCI_STATUS_START: the start of the disc.
    MCI_STATUS_PARMS status = {};
    status.dwItem = MCI_STATUS_POSITION;
    if (::mciSendCommandW(m_device, MCI_STATUS, MCI_STATUS_ITEM | MCI_STATUS_START | MCI_WAIT,
                          reinterpret_cast<DWORD_PTR>(&status)) == 0) {
        start = status.dwReturn;
    }
    m_rangeStart = static_cast<LONG>(start);
    // -1 means no end limit. Since each reopening passes here, a range end set by SetPlayRange
    // lasts only until the device is closed, which Stop also does.
    m_rangeEnd = -1;
    return S_OK;
}

// May be called when nothing is open. It keeps m_deviceName, so Play can open the same drive
// again. The window is checked because the destructor can run after Initialise failed to create
// it.
void CZelCdaPlayer::CloseDevice()
{
    if (m_open) {
        MCI_GENERIC_PARMS close = {};
        (void)::mciSendCommandW(m_device, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&close));
    }
    if (m_window && m_window->GetSafeHwnd()) {
        ::KillTimer(m_window->GetSafeHwnd(), kTimerMonitor);
        ::KillTimer(m_window->GetSafeHwnd(), kTimerForward);
        ::KillTimer(m_window->GetSafeHwnd(), kTimerRewind);
    }
    m_device = 0;
    m_open = false;
    m_state = kavcs::kStateStopped;
}

// Track numbers here are MCI's, counted from one; zero leaves out MCI_TRACK and asks about the
// disc or the device as a whole. On failure the caller's value is left untouched.
HRESULT CZelCdaPlayer::Status(DWORD item, DWORD track, DWORD_PTR* value) const
{
    if (!m_open) {
        return E_FAIL;
    }
    MCI_STATUS_PARMS status = {};
    status.dwItem = item;
    status.dwTrack = track;
    DWORD flags = MCI_STATUS_ITEM | MCI_WAIT | (track ? MCI_TRACK : 0);
    RETURN_IF_FAILED(MciResult(::mciSendCommandW(m_device, MCI_STATUS, flags, reinterpret_cast<DWORD_PTR>(&status))));
    *value = status.dwReturn;
    return S_OK;
}

// Takes a track counted from zero and adds one for MCI, so track 0 asks for MCI track 1. Returns
// -1 on failure, since 0 could pass for a position.
LONG CZelCdaPlayer::TrackStart(LONG track) const
{
    DWORD_PTR value = 0;
    return SUCCEEDED(Status(MCI_STATUS_POSITION, static_cast<DWORD>(track + 1), &value)) ? static_cast<LONG>(value)
                                                                                         : -1;
}

LONG CZelCdaPlayer::TrackLength(LONG track) const
{
    DWORD_PTR value = 0;
    return SUCCEEDED(Status(MCI_STATUS_LENGTH, static_cast<DWORD>(track + 1), &value)) ? static_cast<LONG>(value) : 0;
}

LONG CZelCdaPlayer::MciPosition() const
{
    DWORD_PTR value = 0;
    return SUCCEEDED(Status(MCI_STATUS_POSITION, 0, &value)) ? static_cast<LONG>(value) : 0;
}

// Counts from one as MCI does, with 0 for failure; callers subtract one, so a failure becomes -1.
LONG CZelCdaPlayer::MciCurrentTrack() const
{
    DWORD_PTR value = 0;
    return SUCCEEDED(Status(MCI_STATUS_CURRENT_TRACK, 0, &value)) ? static_cast<LONG>(value) : 0;
}

HRESULT CZelCdaPlayer::ReadDisc()
{
    DWORD_PTR count = 0;
    RETURN_IF_FAILED(Status(MCI_STATUS_NUMBER_OF_TRACKS, 0, &count));
    m_trackCount = static_cast<LONG>(count);
    if (m_trackCount <= 0) {
        m_discEnd = 0;
        return S_OK;
    }
    DWORD_PTR start = 0;
    DWORD_PTR length = 0;
    // m_trackCount is also the MCI number of the last track, so it goes in without adding one. A
    // last track that starts at 3000000 and lasts 240000 puts the disc's end at 3240000.
    RETURN_IF_FAILED(Status(MCI_STATUS_POSITION, static_cast<DWORD>(m_trackCount), &start));
    RETURN_IF_FAILED(Status(MCI_STATUS_LENGTH, static_cast<DWORD>(m_trackCount), &length));
    m_discEnd = static_cast<LONG>(start + length);
    return S_OK;
}

// The order matters: during a scan, or with a seek kept from a pause, the device still stands at
// the old place and its own position would be out of date.
LONG CZelCdaPlayer::CurrentPosition() const
{
    if (m_scanning) {
        return m_scanPosition;
    }
    if (m_pendingSeek) {
        return m_pendingPosition;
    }
    return MciPosition();
}

// Plays from one position to another, where -1 leaves that bound open; with both open it starts at
// CurrentPosition. Callers set m_state afterwards, because a state still at stopped is what
// selects the spin-up wait. That wait blocks the calling thread for three seconds.
HRESULT CZelCdaPlayer::StartPlay(LONG from, LONG to)
{
    RETURN_HR_IF(E_FAIL, !m_open);
    MCI_PLAY_PARMS play = {};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(m_window->GetSafeHwnd());
    // Makes MCI post MM_MCINOTIFY to the hidden window when the play command finishes, which is
    // how the end of playback is noticed.
    DWORD flags = MCI_NOTIFY;
    if (from == -1 && to == -1) {
        from = CurrentPosition();
    }
    if (from != -1) {
        flags |= MCI_FROM;
        play.dwFrom = static_cast<DWORD>(from);
    }
    if (to != -1) {
        flags |= MCI_TO;
        play.dwTo = static_cast<DWORD>(to);
    }
    RETURN_IF_FAILED(MciResult(::mciSendCommandW(m_device, MCI_PLAY, flags, reinterpret_cast<DWORD_PTR>(&play))));
    // A drive that starts from a stop, or after a long pause, needs time to spin up.
    if (m_state == kavcs::kStateStopped || m_longPause) {
        ::Sleep(kSpinUpWait);
        m_longPause = false;
    }
    ::SetTimer(m_window->GetSafeHwnd(), kTimerMonitor, kMonitorPeriod, nullptr);
    return S_OK;
}

void CZelCdaPlayer::SelectInternal(LONG track)
{
    m_current = track;
    // Forgets the old position so that the monitor does not take a match with it for a stalled
    // device.
    m_lastPosition = 0;
}

// Returns the first match if a track occurs more than once, or -1 if the order does not hold it.
int CZelCdaPlayer::OrderPosition(LONG track) const
{
    auto it = std::find(m_order.begin(), m_order.end(), track);
    return it == m_order.end() ? -1 : static_cast<int>(it - m_order.begin());
}

STDMETHODIMP CZelCdaPlayer::GetPlayCaps(ULONG*)
{
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::Play()
{
    // Swallows one Play after the player has already started the track itself. A paused player is
    // let through, since there Play means resume.
    if (m_suppressPlay && m_state != kavcs::kStatePaused) {
        m_suppressPlay = false;
        return S_OK;
    }
    // Stop closes the device, so a Play after it reopens the drive by its kept name and reads the
    // disc again.
    if (!m_open && (FAILED(OpenDevice()) || FAILED(ReadDisc()))) {
        return S_OK;
    }
    if (m_state == kavcs::kStatePaused) {
        return Pause(0);
    }
    if (m_orderMode == kCustomOrder) {
        int at = OrderPosition(m_current);
        if (at >= 0) {
            m_orderIndex = at;
        }
    }
    RETURN_IF_FAILED(StartPlay(TrackStart(m_current), m_rangeEnd));
    m_state = kavcs::kStatePlaying;
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::Stop()
{
    if (m_window && m_window->GetSafeHwnd()) {
        ::KillTimer(m_window->GetSafeHwnd(), kTimerMonitor);
    }
    if (!m_open) {
        return E_FAIL;
    }
    MCI_GENERIC_PARMS stop = {};
    (void)MciResult(::mciSendCommandW(m_device, MCI_STOP, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&stop)));
    // The flags are cleared along with the state so that the next Play starts the track afresh and
    // is not swallowed or sent to an old seek position.
    m_state = kavcs::kStateStopped;
    m_pendingSeek = false;
    m_lastPosition = 0;
    m_suppressPlay = false;
    m_scanning = false;
    CloseDevice();
    return S_OK;
}

// Non-zero pauses and zero resumes. Resuming issues a new play command from CurrentPosition, which
// is how a seek or track move made during the pause takes effect.
STDMETHODIMP CZelCdaPlayer::Pause(LONG pause)
{
    HWND window = m_window->GetSafeHwnd();
    if (pause) {
        if (!m_open) {
            return E_FAIL;
        }
        MCI_GENERIC_PARMS parms = {};
        RETURN_IF_FAILED(
            MciResult(::mciSendCommandW(m_device, MCI_PAUSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parms))));
        ::KillTimer(window, kTimerMonitor);
        // The state is saved on the first pause only; a second one would save "paused" and the
        // resume could not tell that the disc had been playing.
        if (m_state != kavcs::kStatePaused) {
            m_savedState = m_state;
            m_state = kavcs::kStatePaused;
            m_pauseSeconds = ::GetTickCount() / 1000;
        }
        return S_OK;
    }
    if (m_scanning) {
        // The device stays paused under a scan: playback goes on from the scanned position.
        ::KillTimer(window, kTimerForward);
        ::KillTimer(window, kTimerRewind);
        // Turns the scanned position into a pending seek that the resume below picks up. The saved
        // state is forced to playing because switching from one scan to the other saves a scan
        // state there, which would skip the restart.
        m_pendingSeek = true;
        m_pendingPosition = m_scanPosition;
        m_pendingTrack = m_current;
        m_scanning = false;
        m_savedState = kavcs::kStatePlaying;
        m_state = kavcs::kStatePaused;
    }
    if (m_state == kavcs::kStatePaused && m_savedState == kavcs::kStatePlaying) {
        // Whole seconds are compared, so paused at second 100 and resumed at 111 counts as long,
        // while 110 does not. StartPlay then waits for the drive to spin up.
        if (::GetTickCount() / 1000 - m_pauseSeconds > 10) {
            m_longPause = true;
        }
        if (FAILED(StartPlay(CurrentPosition(), m_rangeEnd))) {
            return E_FAIL;
        }
        m_suppressPlay = true;
    }
    // Cleared after StartPlay, because CurrentPosition reads the pending seek to find where to
    // resume.
    m_state = m_savedState;
    m_pendingSeek = false;
    ::SetTimer(window, kTimerMonitor, kMonitorPeriod, nullptr);
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::SetRate(double)
{
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::GetRate(double*)
{
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::FastForward()
{
    if (m_state == kavcs::kStatePaused) {
        return E_FAIL;
    }
    RETURN_HR_IF(E_FAIL, !m_open);
    m_scanOffset = 0;
    // Taken before the pause as the first scanned position; the timer steps then add a growing
    // offset to where the paused device stands.
    m_scanPosition = MciPosition();
    if (m_state != kavcs::kStatePaused) {
        RETURN_IF_FAILED(Pause(1));
    }
    m_scanning = true;
    // Pause has just set the state to paused, so the scan state must be written after it.
    m_state = kavcs::kStateFastForward;
    // A rewind that runs gives way: both steps would move the one scan position.
    ::KillTimer(m_window->GetSafeHwnd(), kTimerRewind);
    ::SetTimer(m_window->GetSafeHwnd(), kTimerForward, kScanPeriod, nullptr);
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::Rewind()
{
    if (m_state == kavcs::kStatePaused) {
        return E_FAIL;
    }
    RETURN_HR_IF(E_FAIL, !m_open);
    m_scanOffset = 0;
    m_scanPosition = MciPosition();
    if (m_state != kavcs::kStatePaused) {
        RETURN_IF_FAILED(Pause(1));
    }
    m_scanning = true;
    m_state = kavcs::kStateRewind;
    ::KillTimer(m_window->GetSafeHwnd(), kTimerForward);
    ::SetTimer(m_window->GetSafeHwnd(), kTimerRewind, kScanPeriod, nullptr);
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::StopScan()
{
    if (!m_scanning) {
        return S_OK;
    }
    ::KillTimer(m_window->GetSafeHwnd(), kTimerForward);
    ::KillTimer(m_window->GetSafeHwnd(), kTimerRewind);
    m_scanning = false;
    // The scanned position is passed explicitly, as m_scanning is already off and CurrentPosition
    // would answer with the place where the scan began.
    RETURN_IF_FAILED(StartPlay(m_scanPosition, -1));
    m_state = kavcs::kStatePlaying;
    m_suppressPlay = true;
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::SetScanRate(LONG, LONG skip)
{
    // The step in milliseconds is half of skip, cut to a whole number: 8000 gives 4000, the
    // default. At one step per 400 ms that moves ten seconds of audio each second.
    m_scanStep = static_cast<LONG>(skip * 0.5);
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::GetScanRate(LONG*, LONG*)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CZelCdaPlayer::GetDuration(LONGLONG* duration)
{
    if (!duration) {
        return E_POINTER;
    }
    *duration = TrackLength(m_current);
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::GetPosition(LONGLONG* position)
{
    if (!position) {
        return E_POINTER;
    }
    // Makes the disc position relative to the track: device at 250000 and track start at 240000
    // give 10000. An unknown start counts as 0.
    LONG start = TrackStart(m_current);
    *position = static_cast<LONGLONG>(CurrentPosition()) - (start < 0 ? 0 : start);
    return S_OK;
}

// The distance is counted in milliseconds from the current track's start. While paused the target
// is only stored and used at the resume; otherwise playback jumps at once, which fails if the
// device is closed.
STDMETHODIMP CZelCdaPlayer::Seek(LONGLONG distance)
{
    m_lastPosition = 0;
    if (distance == 0) {
        m_suppressPlay = true;
    }
    LONG start = TrackStart(m_current);
    LONG target = (start < 0 ? 0 : start) + static_cast<LONG>(distance);
    if (m_state == kavcs::kStatePaused) {
        m_pendingSeek = true;
        m_pendingTrack = m_current;
        m_pendingPosition = target;
        return S_OK;
    }
    return StartPlay(target, m_rangeEnd);
}

STDMETHODIMP CZelCdaPlayer::GetTimeFormatCaps(ULONG*)
{
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::GetTimeFormat(LONG*)
{
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::SetTimeFormat(LONG)
{
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::GetState(LONG* state)
{
    if (!state) {
        return E_POINTER;
    }
    *state = m_state;
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::GetTrackCount(LONG* count)
{
    if (!count) {
        return E_POINTER;
    }
    DWORD_PTR value = 0;
    RETURN_HR_IF(E_FAIL, !m_open);
    RETURN_IF_FAILED(Status(MCI_STATUS_NUMBER_OF_TRACKS, 0, &value));
    *count = static_cast<LONG>(value);
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::SetPlayMode(LONG)
{
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::GetPlayMode(LONG* mode)
{
    if (!mode) {
        return E_POINTER;
    }
    *mode = m_orderMode;
    return S_OK;
}

// A custom order's entry plays at once; the Play that follows does nothing unless the player is paused.
HRESULT CZelCdaPlayer::PlayOrderEntry(int index)
{
    // The index must lie within m_order; NextTrack and PreviousTrack check it before calling.
    m_orderIndex = index;
    m_current = m_order[index];
    RETURN_IF_FAILED(StartPlay(TrackStart(m_current), m_rangeEnd));
    m_suppressPlay = true;
    return S_OK;
}

// After a move to the next or previous track: a paused player keeps it as a pending seek; Play resumes.
HRESULT CZelCdaPlayer::PlayMovedTrack()
{
    if (m_state == kavcs::kStatePaused) {
        m_pendingSeek = true;
        m_pendingTrack = m_current;
        m_pendingPosition = TrackStart(m_current);
    }
    m_lastPosition = TrackStart(m_current);
    // Lets the next OpenCdaPlayer pass without effect, so a client that reopens after each move
    // does not disturb the new track.
    m_skipOpen = true;
    return Play();
}

STDMETHODIMP CZelCdaPlayer::NextTrack()
{
    // While a change reported by the monitor is pending, the direction and reference track are
    // left alone, as the device moved by itself.
    if (!m_changePending) {
        m_direction = kNext;
        m_referenceTrack = m_current;
    }
    // The monitor sets this flag before it reports a change and then moves the track itself, so a
    // client that answers the event with this call does not skip a track.
    if (m_suppressPlay && m_state != kavcs::kStatePaused) {
        return S_OK;
    }
    if (m_orderMode == kCustomOrder) {
        if (m_order.empty() || m_orderIndex + 1 >= static_cast<int>(m_order.size())) {
            return E_FAIL;
        }
        RETURN_IF_FAILED(PlayOrderEntry(m_orderIndex + 1));
    } else {
        if (m_current + 1 >= m_trackCount) {
            ::SetLastError(MCIERR_OUTOFRANGE);
            return E_FAIL;
        }
        m_current = m_current + 1;
    }
    return PlayMovedTrack();
}

STDMETHODIMP CZelCdaPlayer::PreviousTrack()
{
    if (!m_changePending) {
        m_direction = kPrevious;
        m_referenceTrack = m_current;
    }
    m_selectionPending = true;
    if (m_suppressPlay && m_state != kavcs::kStatePaused) {
        return S_OK;
    }
    if (m_orderMode == kCustomOrder) {
        // At the first entry of a custom order this returns S_FALSE, while at the disc's first
        // track it returns S_OK; neither moves.
        if (m_order.empty() || m_orderIndex <= 0) {
            return S_FALSE;
        }
        RETURN_IF_FAILED(PlayOrderEntry(m_orderIndex - 1));
    } else {
        if (m_current <= 0) {
            return S_OK;
        }
        m_current = m_current - 1;
    }
    return PlayMovedTrack();
}

STDMETHODIMP CZelCdaPlayer::SelectTrack(LONG track)
{
    m_selectionPending = true;
    int at = OrderPosition(track);
    if (at >= 0) {
        m_orderIndex = at;
    }
    m_current = track;
    LONG start = m_open ? TrackStart(track) : 0;
    if (m_state == kavcs::kStatePaused) {
        m_pendingSeek = true;
        m_pendingTrack = track;
        m_pendingPosition = start < 0 ? 0 : start;
    }
    // An explicit selection must start the track, so a flag left from an earlier start may not
    // swallow the Play below.
    m_suppressPlay = false;
    m_direction = kSelect;
    m_referenceTrack = track;
    return Play();
}

// Tracks are counted from one here, both ends included, and -1 leaves an end open. If track 5
// starts at 900000 and lasts 200000, a last of 5 ends the range at 1100000. A playing disc takes
// the new end at its next StartPlay.
STDMETHODIMP CZelCdaPlayer::SetPlayRange(LONG first, LONG last)
{
    if (m_orderMode == kCustomOrder) {
        return kRangeInCustomOrder;
    }
    if (first == -1) {
        m_rangeStart = -1;
    } else {
        LONG start = TrackStart(first - 1);
        RETURN_HR_IF(E_FAIL, start < 0);
        m_rangeStart = start;
    }
    if (last == -1) {
        m_rangeEnd = -1;
    } else {
        LONG start = TrackStart(last - 1);
        RETURN_HR_IF(E_FAIL, start < 0);
        m_rangeEnd = start + TrackLength(last - 1);
    }
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::GetCurrentTrack(LONG* track)
{
    if (!track) {
        return E_POINTER;
    }
    if (!m_open) {
        return E_FAIL;
    }
    if (m_pendingSeek) {
        *track = m_pendingTrack;
        return S_OK;
    }
    LONG reported = MciCurrentTrack() - 1;
    // After a move the device may still report the old track. A selection therefore answers with
    // the chosen track until the device gets there; with 4 selected and 3 reported, the caller
    // gets 4. Once reached, the device's own report is used.
    const bool reached = (m_direction == kNext && reported > m_referenceTrack) ||
                         (m_direction == kPrevious && reported < m_referenceTrack) ||
                         (m_direction == kSelect && reported == m_referenceTrack);
    if (m_direction == kSelect && !reached) {
        *track = m_referenceTrack;
        return S_OK;
    }
    if (reached) {
        m_direction = kNone;
    }
    *track = reported;
    return S_OK;
}

STDMETHODIMP CZelCdaPlayer::SetTrackOrder(LONG count, LONG* tracks)
{
    m_orderMode = kDiscOrder;
    m_order.clear();
    if (count > 0) {
        if (!tracks) {
            return E_POINTER;
        }
        return fw::ComGuard([&]() -> HRESULT {
            m_order.assign(tracks, tracks + count);
            // A list that matches the disc's sequence stays in disc order: 0, 1, 2 does, while 2,
            // 0, 1 sets the custom mode.
            for (LONG i = 0; i < count; ++i) {
                if (m_order[i] != i) {
                    m_orderMode = kCustomOrder;
                }
            }
            m_orderIndex = 0;
            return S_OK;
        });
    }
    m_orderIndex = 0;
    return S_OK;
}

void CZelCdaPlayer::SendEvent(LONG event, LONG state)
{
    if (!m_callback) {
        return;
    }
    VARIANT data;
    ::VariantInit(&data);
    data.vt = VT_I4;
    data.lVal = 0;
    (void)m_callback->OnCdaPlayerEvent(event, state, data);
}

bool CZelCdaPlayer::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_TIMER) {
        switch (wParam) {
        case kTimerMonitor:
            OnTrackMonitor();
            return true;
        case kTimerForward:
            OnFastForwardStep();
            return true;
        case kTimerRewind:
            OnRewindStep();
            return true;
        default:
            return false;
        }
    }
    if (msg == MM_MCINOTIFY) {
        // Other codes, such as a play command superseded by a newer one, do not mean the end. The
        // device is closed before the event so that the client's handler finds the player stopped
        // and may start it again.
        if (wParam == MCI_NOTIFY_SUCCESSFUL) {
            CloseDevice();
            SendEvent(kEventPlayEnded, kavcs::kStateStopped);
        }
        return true;
    }
    return false;
}

void CZelCdaPlayer::OnTrackMonitor()
{
    DWORD_PTR reported = 0;
    if (FAILED(Status(MCI_STATUS_CURRENT_TRACK, 0, &reported))) {
        return;
    }
    LONG t = static_cast<LONG>(reported) - 1;
    // An audio CD holds at most 99 tracks, 0 to 98 here, so a higher number is no real track and
    // the current one is kept.
    if (t >= 99) {
        t = m_current;
    }
    const LONG p = MciPosition();
    bool change = t != m_current;
    // The device would run on into the next track on the disc, so a custom order must catch the
    // end by position. For a track ending at 300000, a tick between 299667 and 300333 counts.
    if (m_orderMode == kCustomOrder && t == m_current) {
        LONG end = TrackStart(m_current) + TrackLength(m_current);
        change = change || (p >= end - 333 && p <= end + 333);
    }
    if (p >= m_discEnd && p == m_lastPosition) {
        change = true;
    }
    // The last track has no successor whose number could show the change, so a standing position
    // is counted instead. The fourth unmoved tick in a row, after about 2.7 seconds, counts as the
    // end.
    if (m_current == m_trackCount - 1) {
        if (p == m_lastPosition) {
            ++m_stuckTicks;
            change = change || m_stuckTicks > 3;
        } else {
            m_stuckTicks = 0;
        }
    }
    if (!change) {
        m_changePending = false;
        m_lastPosition = p;
        return;
    }
    if (m_callback) {
        // Set before the event because the client may call Play or NextTrack from within its
        // handler.
        m_suppressPlay = true;
        if (t != 0) {
            m_changePending = true;
            SendEvent(kEventTrackChanged, m_state);
        } else {
            m_suppressPlay = false;
            m_changePending = false;
            // Changes that report the first track are held back until the third one; the counter
            // is reset by OpenCdaPlayer.
            if (++m_firstTrackTicks >= 3) {
                SendEvent(kEventTrackChanged, m_state);
            }
        }
    }
    if (m_orderMode != kCustomOrder) {
        // A standing position means the disc has run out, so the selection returns to the first
        // track; otherwise it follows the device.
        if (p == m_lastPosition) {
            m_current = 0;
            SelectInternal(0);
        } else {
            m_current = t;
        }
    } else if (m_orderIndex + 1 < static_cast<int>(m_order.size())) {
        (void)Pause(1);
        // The jump runs as a pause, a pending seek and a resume: Pause(0) starts the device at the
        // pending position, so that position must be set between the two calls.
        ++m_orderIndex;
        SelectInternal(m_order[m_orderIndex]);
        m_pendingSeek = true;
        m_pendingTrack = m_current;
        m_pendingPosition = TrackStart(m_current);
        (void)Pause(0);
    } else {
        SendEvent(kEventTrackChanged, m_state);
        return;
    }
    m_lastPosition = p;
}

void CZelCdaPlayer::OnFastForwardStep()
{
    // The offset grows with each tick while the paused device stays put, so with a step of 4000
    // the targets lie 4000, 8000 and 12000 past the start of the scan.
    m_scanOffset += m_scanStep;
    LONG target = MciPosition() + m_scanOffset;
    LONG current = m_current;
    (void)GetCurrentTrack(&current);
    const LONG end = TrackStart(current) + TrackLength(current);
    // Holds the scan one second before the track's end: with an end of 300000, a target of 298500
    // becomes 299000. On the last track reaching this zone stops the player instead.
    if (target >= end - 2000) {
        target = end - 1000;
        if (current == m_trackCount - 1) {
            m_scanPosition = target;
            (void)Stop();
            return;
        }
    }
    m_scanPosition = target;
}

void CZelCdaPlayer::OnRewindStep()
{
    m_scanOffset += m_scanStep;
    LONG target = MciPosition() - m_scanOffset;
    if (target <= 0) {
        target = TrackStart(0);
    } else {
        LONG current = m_current;
        (void)GetCurrentTrack(&current);
        // Holds the scan at the start of the track the device reports, so a rewind does not run
        // back into the one before.
        target = std::max(target, TrackStart(current));
    }
    m_scanPosition = target;
}

} // namespace zelcda
