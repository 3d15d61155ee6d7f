/*
 * Plays an audio CD through a DirectShow graph that runs from the shared CD source through a wave
 * parser to a renderer. Opening needs the source set first, since the drive letter comes from it;
 * it then builds the graph, reads the track tables and sets the natural track order. Transport
 * calls drive the graph and record the outcome in m_state, while m_current and m_orderIndex hold
 * the place on the disc and in the order. Source notifications and scan timers both arrive as
 * messages at a hidden window, whose handlers change tracks and send the client its events, so the
 * window's thread must pump messages.
 */
#include "CdPlayer.h"

#include "CdConverters.h"

#include "framework/Result.h"
#include "framework/Trace.h"
#include "plugins/kit/MediaProperties.h"

#include <mmsystem.h>

#include <algorithm>
#include <cwchar>

namespace cdplugin {

const fw::QiEntry CCdPlayer::kQiTable[] = {FW_QI_ENTRY(CCdPlayer, IKavCsConverter, IID_IKavCsConverter),
                                           FW_QI_ENTRY(CCdPlayer, IKavCsPlayer, IID_IKavCsPlayer),
                                           FW_QI_ENTRY(CCdPlayer, IKavCsTrackControl, IID_IKavCsTrackControl),
                                           FW_QI_ENTRY(CCdPlayer, IKavCsPlayerGraph, IID_IKavCsPlayerGraph),
                                           FW_QI_ENTRY(CCdPlayer, IKavCsAudioControl, IID_IKavCsAudioControl),
                                           FW_QI_ENTRY(CCdPlayer, IKavCsCdNotify, zelcd::kIidCdNotify),
                                           FW_QI_END};

namespace {

constexpr const wchar_t* kTraceContext = L"cd player";

// {D51BD5A1-7548-11CF-A520-0080C77EF58A}
constexpr CLSID kClsidWaveParser = {0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};
// {E30629D1-27E5-11CE-875D-00608CB78066}
constexpr CLSID kClsidAudioRenderer = {0xE30629D1, 0x27E5, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};

// The ids come back in the wParam of WM_TIMER, by which OnTimer picks its branch. The two paused
// ids tick every 500 ms, the other two at the interval given to SetScanRate.
constexpr UINT_PTR kTimerForward = 101;
constexpr UINT_PTR kTimerBackward = 102;
constexpr UINT_PTR kTimerPausedForward = 103;
constexpr UINT_PTR kTimerPausedBackward = 104;
// In this mode the end of a track selects the same track again and the order is not followed.
constexpr LONG kRepeat = 2;
// DirectShow media time counts in units of 100 ns.
constexpr LONGLONG kUnitsPerMs = 10000;
constexpr LONGLONG kNextTrackGuard = 15000000; // 1.5 s before the next track
// The top bit makes this a failure code, so FAILED() holds for it although the same request can
// succeed a moment later.
constexpr HRESULT kPending = static_cast<HRESULT>(0x8000000A);

LONGLONG ByteToMedia(LONGLONG bytes)
{
    // kBytesPer10Ms bytes come out as 100000 units of 100 ns, which is 10 ms. Multiplying before
    // dividing keeps the part below 10 ms.
    return bytes * 100000 / kBytesPer10Ms;
}

// timeSetEvent needs a callback; the periodic timer of FastForward has no work to do in it.
void CALLBACK IdleTimer(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

} // namespace

HRESULT CreateDirectShowPlayer(REFIID iid, void** out)
{
    return CCdPlayer::Create(iid, out);
}

HRESULT CCdPlayer::Create(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<CCdPlayer> object;
        object.Attach(new CCdPlayer());
        RETURN_IF_FAILED(object->Initialise());
        return object->QueryInterface(iid, out);
    });
}

HRESULT CCdPlayer::Initialise()
{
    m_window = std::make_unique<fw::CHiddenWindow>();
    // The handler captures a bare this, so the window must not outlive the player.
    return m_window->Create([this](UINT msg, WPARAM w, LPARAM l) { return OnWindowMessage(msg, w, l); });
}

CCdPlayer::~CCdPlayer()
{
    (void)CloseConverter();
}

STDMETHODIMP CCdPlayer::SetConverterCsManager(const GUID*, IUnknown* unknown)
{
    // The old manager goes first, so a null argument clears it and a failed query does not leave
    // the former one in use. BuildGraph asks the manager for a renderer.
    m_manager.Reset();
    if (!unknown) {
        return S_OK;
    }
    return unknown->QueryInterface(IID_IKavCsManager, m_manager.PutVoid());
}

STDMETHODIMP CCdPlayer::SetConverterSource(const GUID*, IKavCsMedia* source)
{
    if (!source) {
        return E_INVALIDARG;
    }
    RETURN_IF_FAILED(source->Clone(&IID_IKavCsMedia, m_sourceClone.PutVoid()));
    LONG drive = 0;
    // The drive is a zero-based index: 3 gives the letter D. Without the property the letter stays
    // as it was.
    if (kavcs::ReadLong(source, kavcs::kPropDrive, &drive)) {
        m_letter = static_cast<wchar_t>(L'A' + (drive & 0xFFFF));
    }
    // SendEvent passes this key with each event, so that the client can tell which source it
    // concerns.
    kavcs::ReadString(source, kavcs::kPropKey, m_key.Put());
    return S_OK;
}

STDMETHODIMP CCdPlayer::SetConverterDestination(const GUID*, IKavCsMedia* destination)
{
    if (!destination) {
        return E_INVALIDARG;
    }
    // The copy has a use only in BuildGraph, where the manager picks a renderer for it; setting it
    // after the open does not change a running graph.
    return destination->Clone(&IID_IKavCsMedia, m_destination.PutVoid());
}

STDMETHODIMP CCdPlayer::SetConverterCallback(const GUID*, IUnknown* unknown)
{
    return kavcs::CallbackOf(unknown, &m_callback);
}

STDMETHODIMP CCdPlayer::OpenConverter(LONG)
{
    return fw::ComGuard([&]() -> HRESULT {
        const wchar_t root[4] = {m_letter, L':', L'\\', 0};
        // A drive without a readable disc has no attributes for its root, so it is refused here,
        // before the current graph is torn down.
        if (!IsCdRoot(root) || ::GetFileAttributesW(root) == INVALID_FILE_ATTRIBUTES) {
            return E_INVALIDARG;
        }
        (void)CloseConverter();
        // CloseConverter ran just before, so the build starts without a graph. If it fails
        // halfway, the partly built graph and the source are given up again.
        HRESULT hr = BuildGraph();
        if (FAILED(hr)) {
            (void)Stop();
            (void)CloseConverter();
        }
        return hr;
    });
}

HRESULT CCdPlayer::BuildGraph()
{
    if (!m_graph) {
        RETURN_IF_FAILED(
            ::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, m_graph.PutVoid()));
        RETURN_IF_FAILED(m_graph.As(IID_IMediaEventEx, m_events));
        RETURN_IF_FAILED(m_graph.As(IID_IMediaSeeking, m_seeking));
        RETURN_IF_FAILED(m_graph.As(IID_IMediaControl, m_control));
        (void)m_seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    }
    RETURN_IF_FAILED(m_source.Acquire());
    // The source reports track changes through this registration. CloseConverter has to withdraw
    // it with the same pointer.
    RETURN_IF_FAILED(m_source.SetNotify(static_cast<IKavCsCdNotify*>(this)));
    RETURN_IF_FAILED(m_graph->AddFilter(m_source.Filter(), L"CD Source"));
    fw::ComPtr<IPin> sourcePin;
    RETURN_IF_FAILED(FindPinByName(m_source.Filter(), L"Output", sourcePin));
    fw::ComPtr<IFileSourceFilter> file;
    RETURN_IF_FAILED(fw::ComPtr<IBaseFilter>(m_source.Filter()).As(IID_IFileSourceFilter, file));
    // For drive d the name is ":CDDA:D"; seven characters and the terminator fill the array.
    const wchar_t name[8] = {L':', L'C', L'D', L'D', L'A', L':', static_cast<wchar_t>(::towupper(m_letter)), 0};
    RETURN_IF_FAILED(file->Load(name, nullptr));

    fw::ComPtr<IBaseFilter> parser;
    RETURN_IF_FAILED(AddNewFilter(m_graph.Get(), kClsidWaveParser, L"Wave Parser", parser));
    fw::ComPtr<IPin> parserInput;
    RETURN_IF_FAILED(FindPinByName(parser.Get(), L"input pin", parserInput));
    (void)sourcePin->Disconnect();
    // Connect needs two free pins. The source filter is shared and its pin may still carry a
    // connection, hence the Disconnect just before, whose result does not matter if the pin was
    // free.
    RETURN_IF_FAILED(m_graph->Connect(sourcePin.Get(), parserInput.Get()));
    fw::ComPtr<IPin> parserOutput;
    RETURN_IF_FAILED(FindPinByName(parser.Get(), L"output", parserOutput));

    fw::ComPtr<IBaseFilter> renderer;
    // A renderer from the manager has pin names that are not known here, so Render finds the way
    // from the parser to it. Without a manager, or when it offers none, the system's audio
    // renderer is joined by its known input pin.
    if (m_manager &&
        SUCCEEDED(
            m_manager->GetRenderer(&IID_IKavCsMedia, m_destination.Get(), &IID_IBaseFilter, renderer.PutVoid())) &&
        renderer) {
        RETURN_IF_FAILED(m_graph->AddFilter(renderer.Get(), L"Renderer"));
        RETURN_IF_FAILED(m_graph->Render(parserOutput.Get()));
    } else {
        RETURN_IF_FAILED(AddNewFilter(m_graph.Get(), kClsidAudioRenderer, L"Audio Renderer", renderer));
        fw::ComPtr<IPin> rendererInput;
        RETURN_IF_FAILED(FindPinByName(renderer.Get(), L"Audio Input pin (rendered)", rendererInput));
        RETURN_IF_FAILED(m_graph->Connect(parserOutput.Get(), rendererInput.Get()));
    }
    // A failure here is only traced, but while m_trackCount is still 0 the SetTrackOrder below
    // returns E_FAIL, and the open fails with it.
    fw::TraceIfFailed(ReadTrackTables(), kTraceContext, L"the track tables");
    return SetTrackOrder(0, nullptr);
}

// Adds up the track lengths into two tables of start positions, in milliseconds and in bytes.
// Tracks of 200000 and 180000 ms give 0, 200000 and 380000: entry i is where zero-based track i
// starts, and the extra last entry is the end of the disc.
HRESULT CCdPlayer::ReadTrackTables()
{
    IZelCdSrcControl* control = m_source.Control();
    RETURN_HR_IF(E_FAIL, !control);
    LONG count = 0;
    RETURN_IF_FAILED(control->GetTrackCount(&count));
    RETURN_HR_IF(E_FAIL, count <= 0);
    // The tables need one entry more than the number of tracks, so their size has to follow
    // kMaxTracks.
    count = std::min<LONG>(count, kMaxTracks);
    m_trackCount = count;
    LONGLONG ms = 0;
    LONGLONG bytes = 0;
    for (LONG n = 1; n <= count; ++n) {
        m_startMs[n - 1] = ms;
        m_startByte[n - 1] = bytes;
        // m_tableCount is the highest index filled so far. If the read fails at the third track,
        // entries 0 to 2 are valid and TrackStartMs answers 0 beyond them.
        m_tableCount = n - 1;
        LONG duration = 0;
        LONG size = 0;
        // The source counts tracks from 1, the tables from 0.
        RETURN_IF_FAILED(control->GetTrackDuration(n, &duration));
        RETURN_IF_FAILED(control->GetTrackSize(n, &size));
        ms += duration;
        bytes += static_cast<ULONG>(size);
    }
    m_startMs[count] = ms;
    m_startByte[count] = bytes;
    m_tableCount = count;
    return S_OK;
}

// Takes the player down in an order that matters: the graph is stopped while m_control still
// exists, notifications end before the interfaces go, and the shared source leaves the graph
// before it is released. OpenConverter and the destructor run it too, also when nothing is open.
STDMETHODIMP CCdPlayer::CloseConverter()
{
    (void)Stop();
    // Needed besides Stop, which returns early for a stopped player or one without a control.
    KillScanTimers();
    m_source.ClearNotify(static_cast<IKavCsCdNotify*>(this));
    m_control.Reset();
    m_seeking.Reset();
    if (m_events) {
        (void)m_events->SetNotifyWindow(0, 0, 0);
    }
    m_events.Reset();
    if (m_graph && m_source.Filter()) {
        (void)m_graph->RemoveFilter(m_source.Filter());
    }
    m_graph.Reset();
    m_source.Release();
    return S_OK;
}

STDMETHODIMP CCdPlayer::GetPlayCaps(ULONG*)
{
    return S_OK;
}

STDMETHODIMP CCdPlayer::Play()
{
    // The mutex is recursive because the transport methods call one another with it held, as Pause
    // and StopScan do with Play.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_graph || !m_seeking || !m_control) {
        return E_FAIL;
    }
    if (m_state == kavcs::kStatePlaying) {
        return S_OK;
    }
    (void)EndScan();
    // The scan is ended first, which puts the rate back to 1.0, so that Run goes on at normal
    // speed.
    RETURN_IF_FAILED(m_control->Run());
    m_state = kavcs::kStatePlaying;
    return S_OK;
}

STDMETHODIMP CCdPlayer::Stop()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Stopping twice, or with no graph, counts as success.
    if (m_state == kavcs::kStateStopped || !m_control) {
        return S_OK;
    }
    RETURN_IF_FAILED(m_control->Stop());
    // Set before the scan is ended: EndScan runs the graph again unless the state is stopped or
    // paused.
    m_state = kavcs::kStateStopped;
    // A scan ends with the play: its timers would go on moving the stopped position.
    (void)EndScan();
    // EndScan leaves the timers and flags alone when the source refuses to leave scan mode, so
    // they are cleared here in any case.
    KillScanTimers();
    m_pausedForward = false;
    m_pausedBackward = false;
    return S_OK;
}

STDMETHODIMP CCdPlayer::Pause(LONG pause)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_graph || !m_control) {
        return E_FAIL;
    }
    if (pause) {
        // The scan that runs now is what the resume continues.
        const LONG from = m_state;
        (void)EndScan();
        RETURN_IF_FAILED(m_control->Pause());
        m_pausedFrom = from;
        m_state = kavcs::kStatePaused;
        return S_OK;
    }
    const LONG from = m_pausedFrom;
    // The stored state serves one resume; the next starts from plain playing unless a new pause
    // stores another.
    m_pausedFrom = kavcs::kStatePlaying;
    RETURN_IF_FAILED(Play());
    if (from == kavcs::kStateFastForward) {
        return FastForward();
    }
    if (from == kavcs::kStateRewind) {
        return Rewind();
    }
    return S_OK;
}

STDMETHODIMP CCdPlayer::SetRate(double rate)
{
    return m_seeking ? m_seeking->SetRate(rate) : E_FAIL;
}

STDMETHODIMP CCdPlayer::GetRate(double* rate)
{
    if (!rate) {
        return E_POINTER;
    }
    *rate = 1.0;
    return m_seeking ? m_seeking->GetRate(rate) : E_FAIL;
}

void CCdPlayer::KillScanTimers()
{
    HWND window = m_window ? m_window->GetSafeHwnd() : nullptr;
    for (UINT_PTR id : {kTimerForward, kTimerBackward, kTimerPausedForward, kTimerPausedBackward}) {
        ::KillTimer(window, id);
    }
    // The id is zeroed so that a second call does not kill a timer that is gone.
    if (m_mmTimer) {
        ::timeKillEvent(m_mmTimer);
        m_mmTimer = 0;
    }
}

// Brings a scan back to normal play: timers off, paused flags cleared, rate 1.0. Returns S_FALSE
// and changes nothing when the source has no control or refuses scan mode 0. Callers ignore the
// result and go on.
HRESULT CCdPlayer::EndScan()
{
    if (!m_graph) {
        return E_FAIL;
    }
    if (!m_source.Control() || FAILED(m_source.Control()->SetScanMode(0))) {
        return S_FALSE;
    }
    KillScanTimers();
    m_pausedForward = false;
    m_pausedBackward = false;
    (void)SetRate(1.0);
    // A paused or stopped graph must stay so; Play and Stop count on that when they call in.
    if (m_state != kavcs::kStatePaused && m_state != kavcs::kStateStopped && m_control) {
        (void)m_control->Run();
    }
    if (m_state == kavcs::kStateFastForward || m_state == kavcs::kStateRewind) {
        m_state = kavcs::kStatePlaying;
    }
    return S_OK;
}

STDMETHODIMP CCdPlayer::FastForward()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    LONGLONG position = 0;
    RETURN_IF_FAILED(GetPosition(&position));
    // The scan position counts from the start of the disc, not of the track: 5000 ms into a track
    // that starts at 200000 is 205000.
    m_scanPosition = position + TrackStartMs(m_current);
    HWND window = m_window->GetSafeHwnd();
    // While paused, m_state stays paused and a flag marks the scan; a 500 ms timer then moves the
    // position. If the opposite paused scan already runs, the request changes nothing and still
    // returns S_OK.
    if (m_state == kavcs::kStatePaused) {
        if (!m_pausedBackward) {
            ::SetTimer(window, kTimerPausedForward, 500, nullptr);
            m_pausedForward = true;
        }
        return S_OK;
    }
    (void)EndScan();
    // Must follow EndScan, which would set the rate back to 1.0.
    RETURN_IF_FAILED(SetRate(2.0));
    m_state = kavcs::kStateFastForward;
    // While this timer exists, the speed comes from the doubled rate alone. Only if it cannot be
    // made does kTimerForward also jump the position, by m_scanSkip on each tick.
    m_mmTimer = ::timeSetEvent(3000, 10, IdleTimer, 0, TIME_PERIODIC);
    if (!m_mmTimer) {
        ::SetTimer(window, kTimerForward, static_cast<UINT>(m_scanPlay), nullptr);
    }
    return S_OK;
}

STDMETHODIMP CCdPlayer::Rewind()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_graph) {
        return E_FAIL;
    }
    if (m_state == kavcs::kStateRewind) {
        return S_OK;
    }
    LONGLONG position = 0;
    RETURN_IF_FAILED(GetPosition(&position));
    m_scanPosition = position + TrackStartMs(m_current);
    HWND window = m_window->GetSafeHwnd();
    if (m_state == kavcs::kStatePaused) {
        if (!m_pausedForward) {
            ::SetTimer(window, kTimerPausedBackward, 500, nullptr);
            m_pausedBackward = true;
        }
        return S_OK;
    }
    (void)EndScan();
    // The graph still plays forward between the ticks, slightly faster than normal. The backward
    // movement comes from kTimerBackward, which takes m_scanSkip off the scan position on each
    // tick and seeks there.
    RETURN_IF_FAILED(SetRate(1.2));
    m_state = kavcs::kStateRewind;
    ::SetTimer(window, kTimerBackward, static_cast<UINT>(m_scanPlay), nullptr);
    return S_OK;
}

STDMETHODIMP CCdPlayer::StopScan()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    (void)EndScan();
    // After a scan EndScan has already set the state to playing and Play returns at once; a paused
    // or stopped player is started here.
    return Play();
}

STDMETHODIMP CCdPlayer::SetScanRate(LONG play, LONG skip)
{
    if (play < 0 || skip < 0) {
        return E_INVALIDARG;
    }
    // A new interval takes effect when the next scan sets its timer, a new skip already at the
    // next tick. An interval of 0 is accepted; SetTimer raises it to its minimum of 10 ms.
    m_scanPlay = play;
    m_scanSkip = skip;
    return S_OK;
}

STDMETHODIMP CCdPlayer::GetScanRate(LONG* play, LONG* skip)
{
    if (!play || !skip) {
        return E_POINTER;
    }
    *play = m_scanPlay;
    *skip = m_scanSkip;
    return S_OK;
}

LONGLONG CCdPlayer::TrackStartMs(LONG track) const
{
    // The index one past the last track is valid and gives the end of the disc, which GetDuration
    // needs for the last track.
    return track >= 0 && track <= m_tableCount ? m_startMs[track] : 0;
}

STDMETHODIMP CCdPlayer::GetDuration(LONGLONG* duration)
{
    if (!duration) {
        return E_POINTER;
    }
    *duration = TrackStartMs(m_current + 1) - TrackStartMs(m_current);
    return S_OK;
}

LONGLONG CCdPlayer::MediaTime()
{
    LONGLONG now = 0;
    // The time is that of the whole disc in 100 ns units; a failed query reads as 0, the start of
    // the disc.
    return m_seeking && SUCCEEDED(m_seeking->GetCurrentPosition(&now)) ? now : 0;
}

STDMETHODIMP CCdPlayer::GetPosition(LONGLONG* position)
{
    if (!position) {
        return E_POINTER;
    }
    *position = 0;
    if (!m_graph || !m_seeking) {
        return E_FAIL;
    }
    // The disc time is turned into milliseconds, less the start of the track: 205000 less 200000
    // is 5000. It is held between 0 and the duration because the stream can be past a track
    // boundary before m_current follows.
    LONGLONG duration = 0;
    (void)GetDuration(&duration);
    *position = std::clamp<LONGLONG>(MediaTime() / kUnitsPerMs - TrackStartMs(m_current), 0, duration);
    return S_OK;
}

STDMETHODIMP CCdPlayer::Seek(LONGLONG ms)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // WaitForTrackEnd dispatches messages, so a client can call in while a notification is being
    // handled. A seek then would move the position the wait is watching.
    if (m_inNotify) {
        return E_FAIL;
    }
    if (!m_seeking || !m_control) {
        return E_FAIL;
    }
    // The track's length in milliseconds, taken from the byte table; ms counts from the start of
    // the track and must lie below it.
    const LONGLONG length = (m_startByte[m_current + 1] - m_startByte[m_current]) * 10 / kBytesPer10Ms;
    if (ms < 0 || ms >= length) {
        return E_INVALIDARG;
    }
    LONGLONG target = ByteToMedia(m_startByte[m_current]) + ms * kUnitsPerMs;
    // Keeps the target 1.5 s short of the following track: if that starts at 380000 ms, a seek to
    // 379500 lands on 378500. The last track of the disc has no such limit.
    if (m_current + 1 < m_trackCount) {
        target = std::min(target, ByteToMedia(m_startByte[m_current + 1]) - kNextTrackGuard);
    }
    // m_state is not touched by this stop, so it reads playing throughout, and the graph runs
    // again even if the seek failed.
    const bool playing = m_state == kavcs::kStatePlaying;
    if (playing) {
        (void)m_control->Stop();
    }
    HRESULT hr = m_seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    if (playing) {
        (void)m_control->Run();
    }
    return hr;
}

STDMETHODIMP CCdPlayer::GetTimeFormatCaps(ULONG*)
{
    return S_OK;
}

STDMETHODIMP CCdPlayer::GetTimeFormat(LONG*)
{
    return S_OK;
}

STDMETHODIMP CCdPlayer::SetTimeFormat(LONG)
{
    return S_OK;
}

STDMETHODIMP CCdPlayer::GetState(LONG* state)
{
    if (!state) {
        return E_POINTER;
    }
    *state = m_state;
    // A paused scan is reported as the scan itself, although m_state stays paused. SendEvent
    // passes the bare m_state, so an event can show paused where this method shows a scan.
    if (m_state == kavcs::kStatePaused && m_pausedForward) {
        *state = kavcs::kStateFastForward;
    } else if (m_state == kavcs::kStatePaused && m_pausedBackward) {
        *state = kavcs::kStateRewind;
    }
    return S_OK;
}

STDMETHODIMP CCdPlayer::GetTrackCount(LONG* count)
{
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    if (!m_source.Control()) {
        return E_FAIL;
    }
    // Asks the source directly, so the answer is not cut to kMaxTracks as m_trackCount is.
    return m_source.Control()->GetTrackCount(count);
}

STDMETHODIMP CCdPlayer::SetPlayMode(LONG mode)
{
    if (mode != 1 && mode != kRepeat) {
        return E_INVALIDARG;
    }
    m_playMode = mode;
    return S_OK;
}

STDMETHODIMP CCdPlayer::GetPlayMode(LONG* mode)
{
    if (!mode) {
        return E_POINTER;
    }
    *mode = m_playMode;
    return S_OK;
}

STDMETHODIMP CCdPlayer::NextTrack()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Shortly before a track change the source is already on the next track: a request then would skip one.
    const LONGLONG left = TrackStartMs(m_current + 1) - MediaTime() / kUnitsPerMs;
    // With the next track at 380000 ms, a request at 377000 leaves 3000 and is put off; at 378000
    // it leaves 2000 and goes through.
    if (left > 2500 && left < 4000) {
        return kPending;
    }
    if (m_order.empty()) {
        return E_FAIL;
    }
    // The end of the order is no error: S_FALSE is a success code, and the current track plays on.
    if (m_orderIndex + 1 >= static_cast<LONG>(m_order.size())) {
        return S_FALSE;
    }
    return SelectTrack(m_order[m_orderIndex + 1]);
}

STDMETHODIMP CCdPlayer::PreviousTrack()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_order.empty()) {
        return E_FAIL;
    }
    if (m_orderIndex < 1) {
        return S_FALSE;
    }
    // A current track outside the order leaves the index past its end: the previous entry is the last.
    const LONG at = std::min<LONG>(m_orderIndex, static_cast<LONG>(m_order.size()));
    // With the order {0, 2, 4} and an index of 10, at is 3, so the last entry, track 4, is
    // selected.
    return SelectTrack(m_order[at - 1]);
}

STDMETHODIMP CCdPlayer::SelectTrack(LONG track)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (track < 0 || track > 98 || track > m_trackCount) {
        return E_INVALIDARG;
    }
    if (!m_graph || !m_seeking) {
        return E_FAIL;
    }
    // Track numbers here are zero-based. The byte table gives an exact start, where durations in
    // whole milliseconds would add up their rounding.
    LONGLONG target = ByteToMedia(m_startByte[track]);
    const bool playing = m_state == kavcs::kStatePlaying;
    if (playing) {
        (void)Pause(1);
    }
    RETURN_IF_FAILED(
        m_seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    // A track outside the order leaves m_orderIndex alone, so NextTrack goes on from the old
    // place. For a repeated track the first place counts: in {3, 5, 3}, selecting 3 gives index 0.
    auto at = std::find(m_order.begin(), m_order.end(), track);
    if (at != m_order.end()) {
        m_orderIndex = static_cast<LONG>(at - m_order.begin());
    }
    // Set only after the seek has worked, so a failed selection keeps the old current track.
    m_current = track;
    if (playing) {
        RETURN_IF_FAILED(Pause(0));
    }
    return S_OK;
}

STDMETHODIMP CCdPlayer::SetPlayRange(LONG first, LONG last)
{
    // These numbers are one-based, as the source counts them, unlike those of SelectTrack and
    // SetTrackOrder.
    if (first < 1 || first > last || last > kMaxTracks) {
        return E_INVALIDARG;
    }
    return m_source.Control() ? m_source.Control()->SetPlayRange(first, last) : E_FAIL;
}

STDMETHODIMP CCdPlayer::GetCurrentTrack(LONG* track)
{
    if (!track) {
        return E_POINTER;
    }
    *track = m_current;
    return S_OK;
}

STDMETHODIMP CCdPlayer::SetTrackOrder(LONG count, LONG* tracks)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return fw::ComGuard([&]() -> HRESULT {
        std::vector<LONG> order;
        // A count of 0 or less asks for the natural order, 0 to m_trackCount - 1, and fails as
        // long as no track count has been read.
        if (count <= 0) {
            if (m_trackCount == 0) {
                return E_FAIL;
            }
            for (LONG i = 0; i < m_trackCount; ++i) {
                order.push_back(i);
            }
        } else {
            if (!tracks) {
                return E_POINTER;
            }
            order.assign(tracks, tracks + count);
        }
        // Setting the same order again keeps m_orderIndex, and with it the place among repeated
        // entries.
        if (order == m_order) {
            return S_OK;
        }
        m_order = std::move(order);
        auto at = std::find(m_order.begin(), m_order.end(), m_current);
        // If the current track is not in the order, m_trackCount serves as an index past the end.
        // For an order no longer than the disc, NextTrack then finds no successor and
        // PreviousTrack takes the last entry.
        m_orderIndex = at != m_order.end() ? static_cast<LONG>(at - m_order.begin()) : m_trackCount;
        return S_OK;
    });
}

// Knows the renderer by what it implements, not by its name: the first filter in the graph that
// answers for iid, here IBasicAudio or IBasicVideo, is taken.
HRESULT CCdPlayer::FindRenderer(fw::ComPtr<IBaseFilter>& renderer, IID iid)
{
    renderer.Reset();
    RETURN_HR_IF(E_FAIL, !m_graph);
    fw::ComPtr<IEnumFilters> filters;
    RETURN_IF_FAILED(m_graph->EnumFilters(filters.Put()));
    fw::ComPtr<IBaseFilter> each;
    while (filters->Next(1, each.Put(), nullptr) == S_OK) {
        fw::ComPtr<IUnknown> probe;
        if (SUCCEEDED(each->QueryInterface(iid, probe.PutVoid()))) {
            renderer = each;
            return S_OK;
        }
    }
    return E_FAIL;
}

// Splices a new filter in between the audio renderer and the pin that feeds it. Pins as a rule
// refuse this while their filters run, so the player should be stopped first.
STDMETHODIMP CCdPlayer::InsertFilter(const GUID* clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin,
                                     const GUID* riid, void** ppv)
{
    if (!clsid || !riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, !m_graph);
        fw::ComPtr<IBaseFilter> filter;
        RETURN_IF_FAILED(AddNewFilter(m_graph.Get(), *clsid, name, filter));
        fw::ComPtr<IBaseFilter> renderer;
        RETURN_IF_FAILED(FindRenderer(renderer, IID_IBasicAudio));
        fw::ComPtr<IEnumPins> pins;
        RETURN_IF_FAILED(renderer->EnumPins(pins.Put()));
        fw::ComPtr<IPin> rendererInput;
        RETURN_HR_IF(E_FAIL, pins->Next(1, rendererInput.Put(), nullptr) != S_OK);
        fw::ComPtr<IPin> upstream;
        // The feeding pin must be fetched while the connection stands; after the disconnect it
        // could not be found from here.
        RETURN_IF_FAILED(rendererInput->ConnectedTo(upstream.Put()));
        // The graph's Disconnect frees one pin at a time, so both ends need a call.
        RETURN_IF_FAILED(m_graph->Disconnect(upstream.Get()));
        RETURN_IF_FAILED(m_graph->Disconnect(rendererInput.Get()));
        fw::ComPtr<IPin> in;
        fw::ComPtr<IPin> out;
        // FindPin looks for pin identifiers, whereas ConnectPins and DisconnectPin go through
        // FindPinByName.
        RETURN_IF_FAILED(filter->FindPin(inputPin, in.Put()));
        RETURN_IF_FAILED(filter->FindPin(outputPin, out.Put()));
        RETURN_IF_FAILED(m_graph->Connect(upstream.Get(), in.Get()));
        RETURN_IF_FAILED(m_graph->Connect(out.Get(), rendererInput.Get()));
        return filter->QueryInterface(*riid, ppv);
    });
}

STDMETHODIMP CCdPlayer::FindAudioFilter(const GUID* riid, void** ppv)
{
    if (!riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    fw::ComPtr<IBaseFilter> filter;
    RETURN_IF_FAILED(FindRenderer(filter, IID_IBasicAudio));
    return filter->QueryInterface(*riid, ppv);
}

STDMETHODIMP CCdPlayer::FindVideoFilter(const GUID* riid, void** ppv)
{
    if (!riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    fw::ComPtr<IBaseFilter> filter;
    RETURN_IF_FAILED(FindRenderer(filter, IID_IBasicVideo));
    return filter->QueryInterface(*riid, ppv);
}

STDMETHODIMP CCdPlayer::QueryGraphInterface(const GUID* riid, void** ppv)
{
    if (!riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    return m_graph ? m_graph->QueryInterface(*riid, ppv) : E_FAIL;
}

STDMETHODIMP CCdPlayer::FindFilter(LPCWSTR name, const GUID* riid, void** ppv)
{
    if (!riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    RETURN_HR_IF(E_FAIL, !m_graph);
    fw::ComPtr<IBaseFilter> filter;
    RETURN_IF_FAILED(m_graph->FindFilterByName(name, filter.Put()));
    return filter->QueryInterface(*riid, ppv);
}

// Gives the client an empty graph to fill through AddFilter and ConnectPins, without the CD
// source. Its events are announced to the hidden window, which empties the queue in
// OnWindowMessage.
STDMETHODIMP CCdPlayer::CreateGraph()
{
    fw::ComPtr<IGraphBuilder> graph;
    if (FAILED(
            ::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid()))) {
        return E_FAIL;
    }
    fw::ComPtr<IMediaEventEx> events;
    fw::ComPtr<IMediaSeeking> seeking;
    fw::ComPtr<IMediaControl> control;
    RETURN_HR_IF(E_FAIL, FAILED(graph.As(IID_IMediaEventEx, events)) || FAILED(graph.As(IID_IMediaSeeking, seeking)) ||
                             FAILED(graph.As(IID_IMediaControl, control)));
    (void)seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    (void)events->SetNotifyWindow(reinterpret_cast<OAHWND>(m_window->GetSafeHwnd()), Messages().playEvent, 0);
    // The members change only once each interface is at hand, so a failure above leaves the former
    // graph in place.
    m_graph = graph;
    m_events = events;
    m_seeking = seeking;
    m_control = control;
    return S_OK;
}

STDMETHODIMP CCdPlayer::ReleaseGraph()
{
    // Drops the graph interfaces alone; ending timers and notifications and giving back the source
    // is the part of CloseConverter.
    m_control.Reset();
    m_seeking.Reset();
    m_events.Reset();
    m_graph.Reset();
    return S_OK;
}

STDMETHODIMP CCdPlayer::ConnectPins(const GUID*, IUnknown* filter1, LPCWSTR pin1, const GUID*, IUnknown* filter2,
                                    LPCWSTR pin2)
{
    RETURN_HR_IF(E_FAIL, !m_graph);
    RETURN_HR_IF(E_POINTER, !filter1 || !filter2);
    fw::ComPtr<IBaseFilter> a;
    fw::ComPtr<IBaseFilter> b;
    RETURN_IF_FAILED(filter1->QueryInterface(IID_IBaseFilter, a.PutVoid()));
    RETURN_IF_FAILED(filter2->QueryInterface(IID_IBaseFilter, b.PutVoid()));
    fw::ComPtr<IPin> out;
    fw::ComPtr<IPin> in;
    RETURN_IF_FAILED(FindPinByName(a.Get(), pin1, out));
    RETURN_IF_FAILED(FindPinByName(b.Get(), pin2, in));
    // The graph's Connect may put further filters in between if the two pins do not agree on a
    // format directly.
    return m_graph->Connect(out.Get(), in.Get());
}

STDMETHODIMP CCdPlayer::AddFilter(const GUID* clsid, void*, IBaseFilter** filter)
{
    if (!clsid || !filter) {
        return E_POINTER;
    }
    *filter = nullptr;
    RETURN_HR_IF(E_FAIL, !m_graph);
    // The graph keeps its own reference to the filter; the one held here passes to the caller, who
    // must release it.
    fw::ComPtr<IBaseFilter> made;
    RETURN_IF_FAILED(AddNewFilter(m_graph.Get(), *clsid, nullptr, made));
    *filter = made.Detach();
    return S_OK;
}

STDMETHODIMP CCdPlayer::DisconnectPin(const GUID*, IUnknown* filter, LPCWSTR pin, const GUID* riidPin, void** ppPin,
                                      void** ppConnectedPin)
{
    RETURN_HR_IF(E_POINTER, !filter || !riidPin || !ppPin || !ppConnectedPin);
    *ppPin = nullptr;
    *ppConnectedPin = nullptr;
    RETURN_HR_IF(E_FAIL, !m_graph);
    fw::ComPtr<IBaseFilter> base;
    RETURN_IF_FAILED(filter->QueryInterface(IID_IBaseFilter, base.PutVoid()));
    fw::ComPtr<IPin> own;
    RETURN_IF_FAILED(FindPinByName(base.Get(), pin, own));
    fw::ComPtr<IPin> peer;
    // An unconnected pin fails here, before anything is changed. The peer has to be fetched now
    // because the pin forgets it on disconnecting.
    RETURN_IF_FAILED(own->ConnectedTo(peer.Put()));
    RETURN_IF_FAILED(m_graph->Disconnect(own.Get()));
    RETURN_IF_FAILED(m_graph->Disconnect(peer.Get()));
    // Both freed pins go back to the caller, who can then connect something between them.
    RETURN_IF_FAILED(own->QueryInterface(*riidPin, ppPin));
    return peer->QueryInterface(*riidPin, ppConnectedPin);
}

HRESULT CCdPlayer::Audio(fw::ComPtr<IBasicAudio>& audio) const
{
    audio.Reset();
    // Asked of the graph anew on each call, so volume and balance follow whichever graph is
    // current and fail with E_FAIL when there is none.
    return m_graph && SUCCEEDED(m_graph.As(IID_IBasicAudio, audio)) ? S_OK : E_FAIL;
}

STDMETHODIMP CCdPlayer::SetVolume(LONG volume)
{
    fw::ComPtr<IBasicAudio> audio;
    RETURN_IF_FAILED(Audio(audio));
    // DirectShow counts volume in hundredths of a decibel, with 0 as full volume: -600 is 6 dB
    // down.
    return audio->put_Volume(volume);
}

STDMETHODIMP CCdPlayer::GetVolume(LONG* volume)
{
    fw::ComPtr<IBasicAudio> audio;
    RETURN_IF_FAILED(Audio(audio));
    return audio->get_Volume(volume);
}

STDMETHODIMP CCdPlayer::SetBalance(LONG balance)
{
    fw::ComPtr<IBasicAudio> audio;
    RETURN_IF_FAILED(Audio(audio));
    return audio->put_Balance(balance);
}

STDMETHODIMP CCdPlayer::GetBalance(LONG* balance)
{
    fw::ComPtr<IBasicAudio> audio;
    RETURN_IF_FAILED(Audio(audio));
    return audio->get_Balance(balance);
}

STDMETHODIMP CCdPlayer::Notify(LONG code, LONG wParam, LONG lParam)
{
    if (code >= zelcd::kNotifyTrackBegan && code <= zelcd::kNotifyDiscGone && m_window) {
        // Posting lets the source's thread go on at once, while the handling can wait for the end
        // of a track. Code 101 becomes WM_USER + 1 and reaches OnSourceNotify as 1.
        const UINT message = WM_USER + static_cast<UINT>(code - 100);
        fw::TraceIfFalse(::PostMessageW(m_window->GetSafeHwnd(), message, static_cast<WPARAM>(wParam), lParam),
                         kTraceContext, L"a CD source notification");
    }
    return S_OK;
}

void CCdPlayer::SendEvent(LONG event, LONG data)
{
    if (!m_callback) {
        return;
    }
    VARIANT value;
    ::VariantInit(&value);
    value.vt = VT_I4;
    // The state goes out as it is at this moment, so a caller that wants the client to see the
    // stop has to stop first.
    value.lVal = data;
    (void)m_callback->OnEvent(m_key.Get(), event, m_state, value);
}

HRESULT CCdPlayer::MoveTo(LONGLONG ms)
{
    if (!m_seeking) {
        return E_FAIL;
    }
    // The position counts from the start of the disc, unlike that of Seek, and neither m_current
    // nor m_state changes.
    LONGLONG target = ms * kUnitsPerMs;
    return m_seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

LONG CCdPlayer::PreviousEntry() const
{
    // Same limit as in PreviousTrack for an index past the end. Its callers use the result as
    // event data, with -1 for no earlier entry.
    const LONG at = std::min<LONG>(m_orderIndex, static_cast<LONG>(m_order.size()));
    return at >= 1 ? m_order[at - 1] : -1;
}

// Moves to the next entry of the order. False means either that the order has ended or that the
// seek failed, and selectFailed tells the two apart.
bool CCdPlayer::AdvanceInOrder(bool* selectFailed)
{
    *selectFailed = false;
    if (m_orderIndex + 1 >= static_cast<LONG>(m_order.size())) {
        return false;
    }
    const LONG next = m_order[m_orderIndex + 1];
    // In the order {0, 1, 4} the step from 0 to 1 only moves the two indexes, while the step from
    // 1 to 4 needs SelectTrack.
    if (next == m_current + 1) {
        // The stream runs on into the physically next track: no seek.
        m_orderIndex += 1;
        m_current = next;
        return true;
    }
    if (FAILED(SelectTrack(next))) {
        *selectFailed = true;
        return false;
    }
    return true;
}

// Waits until playback has reached the end of the current track, since the source reports a change
// ahead of what is heard. Messages are dispatched meanwhile, so the state can change during the
// call.
HRESULT CCdPlayer::WaitForTrackEnd()
{
    const LONGLONG end = ByteToMedia(m_startByte[m_current + 1]);
    LONGLONG remaining = (end - MediaTime()) / kUnitsPerMs;
    // With 2000 ms left, each of the four rounds sleeps 500 ms. If the end is already past, the
    // step is 0.
    const DWORD step = remaining > 0 ? static_cast<DWORD>(remaining / 4) : 0;
    for (int round = 0; round < 4; ++round) {
        MSG msg;
        // The limit of 40 messages a round keeps a busy queue from holding up the check of the
        // position.
        for (int n = 0; n < 40 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        // A stop that arrived through the dispatched messages ends the wait; this is its one
        // failure.
        if (m_state == kavcs::kStateStopped) {
            return E_FAIL;
        }
        if (MediaTime() >= end) {
            return 0;
        }
        ::Sleep(step);
    }
    // 255 is not a failure code, so callers go on after a wait that ran out just as after one that
    // reached the end.
    return MediaTime() >= end ? 0 : 255;
}

void CCdPlayer::OnSourceNotify(UINT code, LPARAM lParam)
{
    const LONG data = static_cast<LONG>(lParam);
    // Rewinding and paused scans change tracks in OnTimer, so notices from the source are ignored
    // during them. Fast forward is not among them: it plays on into the next track and advances
    // here.
    const bool scanning = m_state == kavcs::kStateRewind || m_pausedForward || m_pausedBackward;
    switch (code) {
    case 1: {
        // The source's number is one-based and m_current zero-based: with m_current 3, the fourth
        // track, the one that follows is number 5. Notices for other tracks, such as after a seek,
        // are dropped.
        if (data != m_current + 2 || scanning) {
            return;
        }
        if (FAILED(WaitForTrackEnd())) {
            return;
        }
        // The stream has already run on into the next track, so repeating needs a seek back.
        if (m_playMode == kRepeat) {
            (void)SelectTrack(m_current);
            SendEvent(kavcs::kEventItemEnded, data);
            return;
        }
        bool failed = false;
        if (!AdvanceInOrder(&failed)) {
            (void)Stop();
            SendEvent(kavcs::kEventOrderEnded, data);
            return;
        }
        SendEvent(kavcs::kEventItemEnded, data);
        return;
    }
    case 2: {
        // This notice counts only on the disc's last track, after which no further track can begin
        // and trigger case 1.
        if (m_current != m_trackCount - 1 || scanning) {
            return;
        }
        // Unlike in case 1, a stop during the wait is still reported as the end of the order.
        if (FAILED(WaitForTrackEnd())) {
            m_state = kavcs::kStateStopped;
            SendEvent(kavcs::kEventOrderEnded, data);
            return;
        }
        if (m_playMode == kRepeat) {
            (void)SelectTrack(m_current);
            SendEvent(kavcs::kEventItemEnded, data);
            return;
        }
        bool failed = false;
        // The order may go on after the disc's last track: with {9, 0} on ten tracks, track 0 is
        // selected next.
        if (!AdvanceInOrder(&failed)) {
            (void)Stop();
            SendEvent(kavcs::kEventOrderEnded, data);
            return;
        }
        SendEvent(kavcs::kEventItemEnded, data);
        return;
    }
    case 3:
        (void)Stop();
        SendEvent(kavcs::kEventStateChange, data);
        return;
    // Goes further than case 3: the client hears of the stop first, then track 0 is selected and a
    // second event follows.
    case 4:
        (void)Stop();
        SendEvent(kavcs::kEventStateChange, data);
        (void)SelectTrack(0);
        SendEvent(kavcs::kEventItemEnded, data);
        return;
    default:
        return;
    }
}

void CCdPlayer::OnTimer(UINT_PTR id)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const LONGLONG start = TrackStartMs(m_current);
    switch (id) {
    case kTimerForward: {
        m_scanPosition += m_scanSkip;
        // Held short of the next track's start, so that the scan stays on the current one.
        const LONGLONG bound = TrackStartMs(m_current + 1) - 2000;
        // With the next track at 380000 ms the scan gets no further than 378000 and stays there
        // until it is ended.
        m_scanPosition = std::min(m_scanPosition, bound);
        if (FAILED(MoveTo(m_scanPosition))) {
            SendEvent(kavcs::kEventItemEnded, 0);
        }
        return;
    }
    case kTimerBackward: {
        // A WM_TIMER already in the queue still arrives after KillTimer, so a tick can come when
        // the rewind is over.
        if (m_state != kavcs::kStateRewind) {
            return;
        }
        m_scanPosition -= m_scanSkip;
        if (m_scanPosition <= 0) {
            m_scanPosition = 0;
            // The event carries the track the client should turn to: 0 when repeating, else the
            // previous entry of the order, or -1 if there is none.
            const LONG data = m_playMode == kRepeat ? 0 : PreviousEntry();
            m_current = 0;
            SendEvent(kavcs::kEventNextOutput, data);
            (void)MoveTo(0);
            (void)EndScan();
            (void)Stop();
        } else if (m_scanPosition < start + 500) {
            m_scanPosition = start + 500;
            // Reached within 500 ms of the track's start. The player does not go to the earlier
            // track itself; it reports the index, the same track when repeating, and stops.
            const LONG data = m_playMode == kRepeat ? m_current : m_order.empty() ? m_current - 1 : PreviousEntry();
            SendEvent(kavcs::kEventNextOutput, data);
            (void)EndScan();
            (void)Stop();
        } else {
            (void)MoveTo(m_scanPosition);
        }
        return;
    }
    case kTimerPausedForward: {
        if (m_state != kavcs::kStatePaused) {
            return;
        }
        // At one tick per 500 ms this runs at three times normal speed.
        m_scanPosition += 1500;
        const LONGLONG discEnd = TrackStartMs(m_trackCount);
        // The margin of 1800 ms exceeds one step. With the next track at 380000 the change comes
        // from 378200 on, so a jump cannot land beyond the boundary.
        if (m_scanPosition >= discEnd || m_scanPosition >= TrackStartMs(m_current + 1) - 1800) {
            if (m_playMode == kRepeat) {
                (void)SelectTrack(m_current);
                SendEvent(kavcs::kEventItemEnded, 0);
            } else {
                bool failed = false;
                if (!AdvanceInOrder(&failed)) {
                    KillScanTimers();
                    m_pausedForward = false;
                    (void)Stop();
                    // A failed seek and a finished order both end the scan, but the client gets a
                    // different event for each.
                    SendEvent(failed ? kavcs::kEventItemEnded : kavcs::kEventOrderEnded, 0);
                    return;
                }
                SendEvent(kavcs::kEventItemEnded, 0);
            }
            // AdvanceInOrder may have moved only the indexes, so the position is set to the new
            // track's start and the seek below brings the graph there.
            m_scanPosition = TrackStartMs(m_current);
        }
        (void)MoveTo(m_scanPosition);
        return;
    }
    case kTimerPausedBackward: {
        if (m_state != kavcs::kStatePaused) {
            return;
        }
        m_scanPosition -= 1500;
        if (m_scanPosition <= 0) {
            m_scanPosition = 0;
            const LONG data = m_playMode == kRepeat ? 0 : PreviousEntry();
            m_current = 0;
            SendEvent(kavcs::kEventNextOutput, data);
            KillScanTimers();
            m_pausedBackward = false;
            (void)Stop();
        } else if (m_scanPosition < start + 2500) {
            // With a track start of 200000 ms, a position below 202500 ends the scan and is put at
            // 200800, just inside the track, before the stop.
            m_scanPosition = start + 800;
            const LONG data = m_playMode == kRepeat ? m_current : m_order.empty() ? m_current - 1 : PreviousEntry();
            SendEvent(kavcs::kEventNextOutput, data);
            (void)MoveTo(m_scanPosition);
            KillScanTimers();
            m_pausedBackward = false;
            (void)Stop();
        } else {
            (void)MoveTo(m_scanPosition);
        }
        return;
    }
    default:
        return;
    }
}

bool CCdPlayer::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER) {
        OnTimer(wParam);
        return true;
    }
    // This range must match the messages that Notify posts.
    if (msg >= WM_USER + 1 && msg <= WM_USER + 4) {
        // The wait for a track's end pumps messages: the player must outlive the call.
        fw::ComPtr<CCdPlayer> hold(this);
        // Makes Seek refuse for as long as the notification is handled.
        m_inNotify = true;
        try {
            OnSourceNotify(msg - WM_USER, lParam);
        } catch (...) {
            fw::Trace(kTraceContext, L"a CD source notification failed");
        }
        m_inNotify = false;
        return true;
    }
    if (msg == Messages().playEvent && m_events) {
        long code = 0;
        LONG_PTR a = 0;
        LONG_PTR b = 0;
        // One message can stand for several events, so the queue is emptied without waiting. Each
        // event's parameters have to be freed, or what they hold leaks.
        while (m_events && m_events->GetEvent(&code, &a, &b, 0) == S_OK) {
            (void)m_events->FreeEventParams(code, a, b);
        }
        return true;
    }
    return false;
}

} // namespace cdplugin
