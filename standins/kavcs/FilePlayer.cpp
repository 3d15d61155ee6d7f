/*
 * Plays one file through a DirectShow graph and reports its progress to a callback. The player's
 * methods work on a shared PlayerCore under its lock, and so does an event thread that
 * OpenConverter starts once the graph is built. State changes are queued under the lock and
 * delivered by that thread with the lock free, so a callback may call the player. A source has to
 * be set before opening; playing, pausing and seeking need an open graph; CloseConverter ends the
 * thread first and then releases the graph.
 */
#include "FilePlayer.h"

#include "FileObject.h"
#include "base/FileUtil.h"
#include "KavCsLog.h"
#include "KavCsStandin.h"
#include "Media.h"
#include "AudioGraph.h"
#include "Renderer.h"

#include "framework/Result.h"

#include <control.h>
#include <dshow.h>
#include <evcode.h>
#include <qedit.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

namespace kavcs_standin {

namespace {

// DirectShow positions count in units of 100 ns, so 1500 ms are 15,000,000 units.
constexpr LONGLONG kUnitsPerMs = 10000;
constexpr LONGLONG kUnitsPerSecond = 10000000;
// Used for the lag when the renderer's input tells no sample rate.
constexpr LONG kDefaultRate = 44100;
// A callback that does not return within this bound is left to finish on its own.
constexpr DWORD kJoinBoundMs = 10000;

// What one call of OnEvent will carry. The data is the error code after an abort and 0 otherwise.
struct PendingEvent {
    LONG event;
    LONG state;
    LONG data;
};

} // namespace

// Shared by the player and the event thread's function, so a thread that does not end within the
// join bound still finds valid state after the player is gone.
struct PlayerCore {
    std::mutex lock; // guards everything below; graph state changes are made under it
    fw::ComPtr<IGraphBuilder> graph;
    fw::ComPtr<IMediaControl> control;
    fw::ComPtr<IMediaSeeking> seeking;
    fw::ComPtr<IMediaEventEx> events;
    fw::ComPtr<IBaseFilter> renderer;
    RendererKind rendererKind = RendererKind::Null; // the renderer in the graph now
    RendererKind playKind = RendererKind::Null;     // the one it plays to: the sound device is taken only to play
    LONGLONG lag = 0;   // 100-ns units subtracted from the stream position (Null Renderer only)
    LONGLONG floor = 0; // the position of the last start or seek: the lag never reports less
    LONG state = kavcs::kStateStopped;
    // Lets the playing event go out once per run: going on after a pause sends no second one, and
    // StopGraph arms it again.
    bool startedSinceStop = false;
    // In hundredths of a decibel, as IBasicAudio takes it: 0 is full volume, -10000 silence.
    LONG volume = 0;
    LONG balance = 0;
    double rate = 1.0;
    LONG scanPlay = 0;
    LONG scanSkip = 0;

    fw::ComPtr<IKavCsManager> manager;
    fw::ComPtr<IKavCsMedia> source;
    fw::ComPtr<IKavCsMedia> destination;
    // The source's key, sent along with each event so that the user can tell what it belongs to.
    // hasKey tells a missing key from an empty one.
    std::wstring key;
    bool hasKey = false;
    IKavCsConverterCallback* callback = nullptr; // not held: the user keeps it alive until CloseConverter

    std::deque<PendingEvent> pending;
    fw::UniqueHandle wake; // auto-reset: pending events to deliver
    fw::UniqueHandle stop; // manual-reset: the event thread ends
    fw::UniqueHandle thread;
    DWORD threadId = 0;

    // The graph stands for the whole set: BuildGraph fills it together with the other interfaces
    // and ReleaseCoreGraph clears them together. Methods that have checked this use control and
    // seeking without a null check.
    bool Open() const { return static_cast<bool>(graph); }
};

namespace {

// Needs the lock. The callback is not called from here because the caller still holds that lock;
// the event thread does it after the wake.
void QueueEvent(PlayerCore& core, LONG event, LONG state, LONG data)
{
    core.pending.push_back({event, state, data});
    ::SetEvent(core.wake.get());
}

// Events queued by the graph before a state change the user makes are stale: an end reached before a seek
// or a stop must not stop what follows.
void DiscardGraphEvents(PlayerCore& core)
{
    long code;
    LONG_PTR p1;
    LONG_PTR p2;
    // With a timeout of 0 the call fails at once when the queue is empty, which ends the loop.
    // Each event taken has to be given back through FreeEventParams.
    while (core.events && core.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        core.events->FreeEventParams(code, p1, p2);
    }
}

HRESULT SetStreamPosition(PlayerCore& core, LONGLONG units)
{
    // Moves the current position only; the stop position stays as it is.
    return core.seeking->SetPositions(&units, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

void UpdateLag(PlayerCore& core);

// Under the lock: the volume and balance kept, given to a renderer that takes them.
void ApplyAudio(PlayerCore& core)
{
    // Failures are ignored: a renderer without volume control is a normal case, and the values
    // stay in the core for the next renderer.
    fw::ComPtr<IBasicAudio> audio;
    if (core.graph && SUCCEEDED(core.graph.As(IID_IBasicAudio, audio))) {
        audio->put_Volume(core.volume);
        audio->put_Balance(core.balance);
    }
}

// Under the lock, with the graph stopped: a renderer of `kind` in place of the one there, fed by the same pin.
// An open sound device keeps Wine's mixer running, so a player that does not play holds the Null Renderer.
// On failure the path stays as it was.
HRESULT SwapRenderer(PlayerCore& core, RendererKind kind)
{
    if (core.rendererKind == kind) {
        return S_OK;
    }
    // The feeding pin is taken from the present connection, so filters that InsertFilter put
    // before the renderer stay in the path.
    fw::ComPtr<IPin> rendererIn = FirstPin(core.renderer.Get(), PINDIR_INPUT);
    fw::ComPtr<IPin> upstream;
    if (!rendererIn || FAILED(rendererIn->ConnectedTo(upstream.Put()))) {
        return E_FAIL;
    }
    fw::ComPtr<IBaseFilter> next;
    RETURN_IF_FAILED(CreateRenderer(kind, next.Put()));
    RETURN_IF_FAILED(core.graph->AddFilter(next.Get(), kind == RendererKind::Sound ? L"Audio Renderer" : L"Standby"));
    // Each call breaks one side of a connection only, so both pins need one.
    core.graph->Disconnect(upstream.Get());
    core.graph->Disconnect(rendererIn.Get());
    // The old renderer is still in the graph at this point, which is what allows the failure
    // branch to connect it again.
    HRESULT hr = core.graph->Connect(upstream.Get(), FirstPin(next.Get(), PINDIR_INPUT).Get());
    if (FAILED(hr)) {
        core.graph->RemoveFilter(next.Get());
        core.graph->Connect(upstream.Get(), rendererIn.Get());
        return hr;
    }
    // The graph keeps the old renderer's clock, and with it the device: it takes the new one's (or none).
    fw::ComPtr<IMediaFilter> timing;
    if (SUCCEEDED(core.graph.As(IID_IMediaFilter, timing))) {
        timing->SetSyncSource(nullptr);
    }
    core.graph->RemoveFilter(core.renderer.Get());
    // Chosen after the old renderer has left the graph, so that its clock cannot be picked again.
    core.graph->SetDefaultSyncSource();
    core.renderer = std::move(next);
    core.rendererKind = kind;
    // The lag depends on the kind of renderer, and a new renderer knows nothing of the volume and
    // balance set earlier.
    UpdateLag(core);
    ApplyAudio(core);
    Log(std::wstring(L"renderer\t") + RendererName(kind));
    return S_OK;
}

// Needs the lock and an open graph. Stop comes first because the renderer can be swapped only in a
// stopped graph, and the position goes to 0 so that the next Play starts from the beginning. If
// the swap fails the player is stopped all the same and just keeps its renderer.
void StopGraph(PlayerCore& core)
{
    core.control->Stop();
    SetStreamPosition(core, 0);
    core.state = kavcs::kStateStopped;
    core.startedSinceStop = false;
    core.floor = 0;
    (void)SwapRenderer(core, RendererKind::Null);
}

// Turns a number of samples into time at the stream's rate: 4410 samples at 44,100 Hz would be
// 4410 * 10,000,000 / 44,100 = 1,000,000 units, or 100 ms. Any other renderer has no lag. It has
// to run again whenever the renderer or what feeds it changes.
void UpdateLag(PlayerCore& core)
{
    core.lag = 0;
    if (core.rendererKind != RendererKind::Null) {
        return;
    }
    LONG rate = ConnectedRate(FirstPin(core.renderer.Get(), PINDIR_INPUT).Get());
    if (rate <= 0) {
        rate = kDefaultRate;
    }
    core.lag = kavcs_standin::kNullRendererLagSamples * kUnitsPerSecond / rate;
}

// Under the lock: what the graph reported since the last look.
void HandleGraphEvents(PlayerCore& core)
{
    long code;
    LONG_PTR p1;
    LONG_PTR p2;
    while (core.events && core.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        // Releases what the parameters may own. For EC_ERRORABORT p1 is the error code itself, not
        // a pointer, so it can still be read below.
        core.events->FreeEventParams(code, p1, p2);
        // An end that arrives when the player is already stopped is dropped, so the user does not
        // hear of it twice. The graph is stopped before the event is queued: when the callback
        // runs, the player is rewound and can be started again.
        if (code == EC_COMPLETE && core.state != kavcs::kStateStopped) {
            StopGraph(core);
            QueueEvent(core, kavcs::kEventItemEnded, kavcs::kStateStopped, 0);
        } else if ((code == EC_ERRORABORT || code == EC_USERABORT) && core.state != kavcs::kStateStopped) {
            StopGraph(core);
            QueueEvent(core, kavcs::kEventStateChange, kavcs::kStateStopped,
                       code == EC_ERRORABORT ? static_cast<LONG>(p1) : E_ABORT);
        }
    }
}

// Runs on the event thread and takes one event per round. The callback and key are read anew each
// time, so a callback that is replaced or removed takes effect from the next event on. The lock is
// released before the call, since the callback may use the player's methods, which take it.
void DeliverPending(PlayerCore& core)
{
    for (;;) {
        PendingEvent event;
        IKavCsConverterCallback* callback = nullptr;
        std::wstring key;
        bool hasKey = false;
        {
            std::lock_guard<std::mutex> guard(core.lock);
            if (core.pending.empty()) {
                return;
            }
            event = core.pending.front();
            core.pending.pop_front();
            callback = core.callback;
            key = core.key;
            hasKey = core.hasKey;
        }
        Log(L"event\t" + std::to_wstring(event.event) + L"\t" + std::to_wstring(event.state) + L"\t" +
            std::to_wstring(event.data));
        // Without a callback the event is logged and dropped, not kept for a later one.
        if (!callback) {
            continue;
        }
        // A null string means that the source has no key; an empty key is sent as an empty string.
        // The string is freed right after the call, so a callback that needs it longer has to copy
        // it.
        BSTR keyText = hasKey ? ::SysAllocStringLen(key.data(), static_cast<UINT>(key.size())) : nullptr;
        VARIANT data;
        data.vt = VT_I4;
        data.lVal = event.data;
        callback->OnEvent(keyText, event.event, event.state, data);
        ::SysFreeString(keyText);
    }
}

// Under the lock: the graph on the file, rendered to one renderer of the kind given.
HRESULT BuildGraph(PlayerCore& core, const std::wstring& path, RendererKind kind)
{
    // Built in a local first, so a failure leaves the core untouched and OpenConverter can try
    // again with another renderer.
    AudioGraph built;
    RETURN_IF_FAILED(BuildAudioGraph(path, kind, &built));
    core.graph = std::move(built.graph);
    core.control = std::move(built.control);
    core.seeking = std::move(built.seeking);
    core.events = std::move(built.events);
    core.renderer = std::move(built.renderer);
    core.rendererKind = kind;
    // Kept for Play: the swap below changes rendererKind, but not the kind to play to.
    core.playKind = kind;
    UpdateLag(core);
    // Built on the renderer it plays to, so that the graph is the one that plays; held on the Null Renderer
    // until then (a failed swap keeps the device).
    (void)SwapRenderer(core, RendererKind::Null);
    return S_OK;
}

// Needs the lock, and does no harm on a core that was never opened. Undelivered events are
// dropped, while source, destination, volume and balance stay for a later open.
void ReleaseCoreGraph(PlayerCore& core)
{
    if (core.control) {
        core.control->Stop();
    }
    core.events.Reset();
    core.seeking.Reset();
    core.control.Reset();
    core.renderer.Reset();
    core.graph.Reset();
    core.state = kavcs::kStateStopped;
    core.startedSinceStop = false;
    core.pending.clear();
}

// Ends the event thread: joined unless this is that thread (a callback closing its converter).
void EndEventThread(PlayerCore& core)
{
    fw::UniqueHandle thread;
    DWORD threadId = 0;
    {
        // Only the handle is moved out under the lock. The join must run without it, because the
        // thread takes the same lock to finish its work and would otherwise hang until the bound.
        // With the callback cleared, the thread picks up no further call to the user.
        std::lock_guard<std::mutex> guard(core.lock);
        thread = std::move(core.thread);
        threadId = core.threadId;
        core.threadId = 0;
        core.callback = nullptr;
    }
    if (!EndSignalThread(core.stop.get(), thread, threadId, kJoinBoundMs)) {
        Log(L"player-thread\tnot ended");
    }
}

HRESULT StartEventThread(const std::shared_ptr<PlayerCore>& core)
{
    fw::UniqueHandle graphEvent;
    RETURN_IF_FAILED(DuplicateGraphEvent(core->events.Get(), &graphEvent));
    // The order matters: index 0 ends the thread, 1 is the wake and 2 the graph's event, which the
    // function below tests for. The raw handle is copied into the list before its owner moves to
    // the thread.
    std::vector<HANDLE> handles = {core->stop.get(), core->wake.get(), graphEvent.get()};
    return StartSignalThread(
        std::move(handles), std::move(graphEvent),
        [core](DWORD index) {
            if (index == 2) {
                std::lock_guard<std::mutex> guard(core->lock);
                HandleGraphEvents(*core);
            }
            // Runs for either signal, so an event queued just above goes out in the same pass. The
            // wake it set then causes one more pass, which finds the queue empty.
            DeliverPending(*core);
        },
        &core->thread, &core->threadId);
}

} // namespace

const fw::QiEntry CFilePlayer::kQiTable[] = {FW_QI_ENTRY(CFilePlayer, IKavCsConverter, IID_IKavCsConverter),
                                             FW_QI_ENTRY(CFilePlayer, IKavCsPlayer, IID_IKavCsPlayer),
                                             FW_QI_ENTRY(CFilePlayer, IKavCsPlayerGraph, IID_IKavCsPlayerGraph),
                                             FW_QI_ENTRY(CFilePlayer, IKavCsAudioControl, IID_IKavCsAudioControl),
                                             FW_QI_END};

CFilePlayer::CFilePlayer() : m_core(std::make_shared<PlayerCore>())
{
    m_core->wake.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    m_core->stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // A constructor has no result to return, so the failure is thrown.
    if (!m_core->wake || !m_core->stop) {
        throw std::bad_alloc();
    }
}

CFilePlayer::~CFilePlayer()
{
    // The event thread holds the core too; without this it would go on waiting, and keep graph and
    // core alive, after the player is gone.
    CloseConverter();
}

STDMETHODIMP CFilePlayer::QueryInterface(REFIID iid, void** out)
{
    // Asked before the table, so that the graph interface can be withheld although the table lists
    // it.
    if (::IsEqualIID(iid, IID_IKavCsPlayerGraph) && Refused(L"graph")) {
        if (out) {
            *out = nullptr;
        }
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, out);
}

STDMETHODIMP CFilePlayer::SetConverterCsManager(const GUID* riid, IUnknown* unknown)
{
    fw::ComPtr<IKavCsManager> manager;
    if (unknown) {
        HRESULT hr = unknown->QueryInterface(IID_IKavCsManager, manager.PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    m_core->manager = std::move(manager);
    return S_OK;
}

STDMETHODIMP CFilePlayer::SetConverterSource(const GUID* riidSource, IKavCsMedia* source)
{
    if (!source) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<IKavCsMedia> copy;
        // A copy, so later changes to the caller's object do not reach the player. The copying and
        // the reading of the key are done before the lock is taken, as both run the media object's
        // code.
        RETURN_IF_FAILED(source->Clone(&IID_IKavCsMedia, copy.PutVoid()));
        fw::ScopedVariant key;
        bool hasKey = SUCCEEDED(copy->GetProperty(kavcs::kPropKey, key.Put())) && key.Get().vt == VT_BSTR;
        std::lock_guard<std::mutex> guard(m_core->lock);
        m_core->source = std::move(copy);
        m_core->hasKey = hasKey;
        // The stored length is used, so a key with embedded null characters survives. A null
        // string of type VT_BSTR counts as a key that is empty.
        m_core->key = hasKey && key.Get().bstrVal ? std::wstring(key.Get().bstrVal, ::SysStringLen(key.Get().bstrVal))
                                                  : std::wstring();
        return S_OK;
    });
}

STDMETHODIMP CFilePlayer::SetConverterDestination(const GUID* riidDestination, IKavCsMedia* destination)
{
    if (!destination) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<IKavCsMedia> copy;
        RETURN_IF_FAILED(destination->Clone(&IID_IKavCsMedia, copy.PutVoid()));
        std::lock_guard<std::mutex> guard(m_core->lock);
        m_core->destination = std::move(copy);
        return S_OK;
    });
}

STDMETHODIMP CFilePlayer::SetConverterCallback(const GUID* riid, IUnknown* unknown)
{
    // Stays null for a null argument, which removes the callback.
    IKavCsConverterCallback* callback = nullptr;
    if (unknown) {
        HRESULT hr = unknown->QueryInterface(IID_IKavCsConverterCallback, reinterpret_cast<void**>(&callback));
        if (FAILED(hr)) {
            return hr;
        }
        // Kept without a reference, as the contract says.
        callback->Release();
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    m_core->callback = callback;
    return S_OK;
}

STDMETHODIMP CFilePlayer::OpenConverter(LONG option)
{
    return fw::ComGuard([&]() -> HRESULT {
        std::wstring path;
        HRESULT hr = S_OK;
        RendererKind kind = ChooseRenderer();
        {
            std::lock_guard<std::mutex> guard(m_core->lock);
            // Opening twice is a success that changes nothing; a new source takes effect only
            // after CloseConverter.
            if (m_core->Open()) {
                return S_OK;
            }
            path = StringProperty(m_core->source.Get(), kavcs::kPropPath);
            if (Refused(L"open") || path.empty()) {
                hr = E_FAIL;
            } else if (!IsPlainFile(path)) {
                hr = KAVCS_E_FILE_MISSING;
            } else {
                hr = BuildGraph(*m_core, path, kind);
                RendererKind forced;
                // A forced renderer is not replaced: its failure goes to the caller.
                if (FAILED(hr) && kind == RendererKind::Sound && !ForcedRenderer(&forced)) {
                    // A device that is listed but cannot take the stream: play on without sound.
                    kind = RendererKind::Null;
                    hr = BuildGraph(*m_core, path, kind);
                }
            }
            if (SUCCEEDED(hr)) {
                // Started with the lock held, so the thread cannot touch the core before opening
                // is complete.
                hr = StartEventThread(m_core);
                if (FAILED(hr)) {
                    // Without its thread the player could not report an end, so it is left closed
                    // rather than half open.
                    ReleaseCoreGraph(*m_core);
                }
            }
        }
        Log(L"player-open\t" + path + L"\t" + RendererName(kind) + L"\t" + HrText(hr));
        return hr;
    });
}

STDMETHODIMP CFilePlayer::CloseConverter()
{
    return fw::ComGuard([&]() -> HRESULT {
        // The thread goes before the graph, since it reads the graph's events. When a callback
        // closes the player, this runs on that very thread: it is not joined and ends after the
        // callback has returned.
        EndEventThread(*m_core);
        bool wasOpen = false;
        {
            std::lock_guard<std::mutex> guard(m_core->lock);
            wasOpen = m_core->Open();
            ReleaseCoreGraph(*m_core);
        }
        if (wasOpen) {
            Log(L"player-close");
        }
        return S_OK;
    });
}

STDMETHODIMP CFilePlayer::GetPlayCaps(ULONG* caps)
{
    return S_OK;
}

STDMETHODIMP CFilePlayer::Play()
{
    HRESULT hr = fw::ComGuard([&]() -> HRESULT {
        std::lock_guard<std::mutex> guard(m_core->lock);
        PlayerCore& core = *m_core;
        if (!core.Open()) {
            return E_FAIL;
        }
        if (core.state == kavcs::kStatePlaying) {
            return S_OK;
        }
        DiscardGraphEvents(core);
        // Only a start from stop changes the renderer. A paused graph keeps its renderer, its
        // position and its floor.
        if (core.state == kavcs::kStateStopped) {
            // A device that cannot take the stream: play on without sound.
            if (FAILED(SwapRenderer(core, core.playKind))) {
                Log(std::wstring(L"renderer\t") + RendererName(core.playKind) + L"\tfailed");
            }
            LONGLONG position = 0;
            // Usually 0, or the target of a seek made while stopped. From here on GetPosition
            // reports nothing earlier, even while the lag is larger than what has been played.
            core.floor = SUCCEEDED(core.seeking->GetCurrentPosition(&position)) ? position : 0;
        }
        RETURN_IF_FAILED(core.control->Run());
        core.state = kavcs::kStatePlaying;
        // Set only after Run succeeded, so a failed start reports nothing and the next try still
        // sends its event.
        if (!core.startedSinceStop) {
            core.startedSinceStop = true;
            QueueEvent(core, kavcs::kEventStateChange, kavcs::kStatePlaying, 0);
        }
        return S_OK;
    });
    Log(L"play\t" + HrText(hr));
    return hr;
}

STDMETHODIMP CFilePlayer::Stop()
{
    HRESULT hr = fw::ComGuard([&]() -> HRESULT {
        std::lock_guard<std::mutex> guard(m_core->lock);
        if (!m_core->Open()) {
            return E_FAIL;
        }
        DiscardGraphEvents(*m_core);
        // Queues no event: the callback hears of ends and aborts, not of a stop the user asked
        // for. On a stopped player this succeeds too and takes the position back to 0.
        StopGraph(*m_core);
        return S_OK;
    });
    Log(L"stop\t" + HrText(hr));
    return hr;
}

STDMETHODIMP CFilePlayer::Pause(LONG pause)
{
    HRESULT hr = fw::ComGuard([&]() -> HRESULT {
        std::lock_guard<std::mutex> guard(m_core->lock);
        PlayerCore& core = *m_core;
        if (!core.Open()) {
            return E_FAIL;
        }
        if (core.state == kavcs::kStateStopped) {
            return S_FALSE; // nothing to pause or resume
        }
        // Pausing a paused player or resuming a playing one changes nothing and succeeds.
        if (pause && core.state == kavcs::kStatePlaying) {
            RETURN_IF_FAILED(core.control->Pause());
            core.state = kavcs::kStatePaused;
        } else if (!pause && core.state == kavcs::kStatePaused) {
            DiscardGraphEvents(core);
            RETURN_IF_FAILED(core.control->Run());
            core.state = kavcs::kStatePlaying;
        }
        return S_OK;
    });
    Log(L"pause\t" + std::to_wstring(pause) + L"\t" + HrText(hr));
    return hr;
}

STDMETHODIMP CFilePlayer::SetRate(double rate)
{
    // Written as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(rate > 0.0)) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    if (m_core->seeking) {
        HRESULT hr = m_core->seeking->SetRate(rate);
        // A rate the graph refuses is not recorded, so GetRate keeps answering the last one
        // accepted.
        if (FAILED(hr)) {
            return hr;
        }
    }
    m_core->rate = rate;
    return S_OK;
}

STDMETHODIMP CFilePlayer::GetRate(double* rate)
{
    if (!rate) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    *rate = m_core->rate;
    return S_OK;
}

STDMETHODIMP CFilePlayer::FastForward()
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFilePlayer::Rewind()
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFilePlayer::StopScan()
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFilePlayer::SetScanRate(LONG play, LONG skip)
{
    if (play < 0 || skip < 0) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    m_core->scanPlay = play;
    m_core->scanSkip = skip;
    return S_OK;
}

STDMETHODIMP CFilePlayer::GetScanRate(LONG* play, LONG* skip)
{
    if (!play || !skip) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    *play = m_core->scanPlay;
    *skip = m_core->scanSkip;
    return S_OK;
}

STDMETHODIMP CFilePlayer::GetDuration(LONGLONG* duration)
{
    if (!duration) {
        return E_POINTER;
    }
    *duration = 0;
    std::lock_guard<std::mutex> guard(m_core->lock);
    if (!m_core->Open()) {
        return E_FAIL;
    }
    // The graph answers in 100-ns units, and the division drops what is below a millisecond:
    // 12,345,678 units become 1234 ms.
    LONGLONG units = 0;
    HRESULT hr = m_core->seeking->GetDuration(&units);
    if (FAILED(hr)) {
        return hr;
    }
    *duration = units / kUnitsPerMs;
    return S_OK;
}

STDMETHODIMP CFilePlayer::GetPosition(LONGLONG* position)
{
    if (!position) {
        return E_POINTER;
    }
    *position = 0;
    std::lock_guard<std::mutex> guard(m_core->lock);
    PlayerCore& core = *m_core;
    if (!core.Open()) {
        return E_FAIL;
    }
    LONGLONG units = 0;
    HRESULT hr = core.seeking->GetCurrentPosition(&units);
    if (FAILED(hr)) {
        return hr;
    }
    // With a floor of 50,000,000 and a lag of 1,000,000, a stream position of 50,600,000 is held
    // at the floor and gives 5000 ms, while 53,000,000 becomes 52,000,000 and gives 5200 ms. A
    // stopped graph's position is taken without the lag.
    if (core.state != kavcs::kStateStopped) {
        units = std::max(core.floor, units - core.lag);
    }
    LONGLONG duration = 0;
    // Caps the position at the length of the file; when the length cannot be read, the cap is left
    // out.
    if (SUCCEEDED(core.seeking->GetDuration(&duration))) {
        units = std::min(units, duration);
    }
    *position = std::max<LONGLONG>(0, units) / kUnitsPerMs;
    return S_OK;
}

STDMETHODIMP CFilePlayer::Seek(LONGLONG distance)
{
    HRESULT hr = fw::ComGuard([&]() -> HRESULT {
        std::lock_guard<std::mutex> guard(m_core->lock);
        PlayerCore& core = *m_core;
        if (!core.Open() || Refused(L"seek")) {
            return E_FAIL;
        }
        LONGLONG duration = 0;
        RETURN_IF_FAILED(core.seeking->GetDuration(&duration));
        LONGLONG target = distance * kUnitsPerMs;
        // The exact end is a valid target; anything beyond it or below 0 is refused before the
        // graph is touched.
        if (distance < 0 || target > duration) {
            return E_INVALIDARG;
        }
        DiscardGraphEvents(core);
        RETURN_IF_FAILED(SetStreamPosition(core, target));
        // Moved only once the graph has accepted the position. The state is left alone, so a seek
        // works while playing, paused or stopped.
        core.floor = target;
        return S_OK;
    });
    Log(L"seek\t" + std::to_wstring(distance) + L"\t" + HrText(hr));
    return hr;
}

STDMETHODIMP CFilePlayer::GetTimeFormatCaps(ULONG* caps)
{
    if (!caps) {
        return E_POINTER;
    }
    *caps = kavcs::kTimeMilliseconds;
    return S_OK;
}

STDMETHODIMP CFilePlayer::GetTimeFormat(LONG* format)
{
    if (!format) {
        return E_POINTER;
    }
    *format = kavcs::kTimeMilliseconds;
    return S_OK;
}

STDMETHODIMP CFilePlayer::SetTimeFormat(LONG format)
{
    return format == kavcs::kTimeMilliseconds ? S_OK : KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFilePlayer::GetState(LONG* state)
{
    if (!state) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    *state = m_core->state;
    return S_OK;
}

STDMETHODIMP CFilePlayer::InsertFilter(const GUID* clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin,
                                       const GUID* riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!clsid || !riid) {
        return E_POINTER;
    }
    HRESULT hr = fw::ComGuard([&]() -> HRESULT {
        if (Refused(L"insert")) {
            return E_FAIL;
        }
        std::lock_guard<std::mutex> guard(m_core->lock);
        PlayerCore& core = *m_core;
        if (!core.Open()) {
            return E_FAIL;
        }
        // The splice breaks and remakes pin connections, which DirectShow allows only in a stopped
        // graph.
        if (core.state != kavcs::kStateStopped) {
            return VFW_E_NOT_STOPPED;
        }
        // Holds references to the same graph and renderer, so the splice acts on the player's own
        // graph and nothing has to be copied back.
        AudioGraph parts;
        parts.graph = core.graph;
        parts.renderer = core.renderer;
        HRESULT result = SpliceBeforeRenderer(parts, *clsid, name, inputPin, outputPin, *riid, ppv);
        // The new filter may deliver another sample rate to the renderer, and the lag is computed
        // from that rate.
        UpdateLag(core);
        return result;
    });
    Log(L"insert\t" + GuidText(*clsid) + L"\t" + (name ? name : L"") + L"\t" + HrText(hr));
    return hr;
}

STDMETHODIMP CFilePlayer::FindAudioFilter(const GUID* riid, void** ppv)
{
    if (!riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    std::lock_guard<std::mutex> guard(m_core->lock);
    // This is the renderer in the graph at the moment. Play and Stop may exchange it, so a pointer
    // got while stopped may not be the one that sounds.
    return m_core->renderer ? m_core->renderer->QueryInterface(*riid, ppv) : E_FAIL;
}

STDMETHODIMP CFilePlayer::FindVideoFilter(const GUID* riid, void** ppv)
{
    if (ppv) {
        *ppv = nullptr;
    }
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFilePlayer::QueryGraphInterface(const GUID* riid, void** ppv)
{
    if (!riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    std::lock_guard<std::mutex> guard(m_core->lock);
    // The caller then works on the graph directly, outside the core's lock; state changes made
    // that way are not seen in the core's state.
    return m_core->graph ? m_core->graph->QueryInterface(*riid, ppv) : E_FAIL;
}

STDMETHODIMP CFilePlayer::FindFilter(LPCWSTR name, const GUID* riid, void** ppv)
{
    if (!name || !riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    std::lock_guard<std::mutex> guard(m_core->lock);
    if (!m_core->graph) {
        return E_FAIL;
    }
    fw::ComPtr<IBaseFilter> filter;
    HRESULT hr = m_core->graph->FindFilterByName(name, filter.Put());
    // FindFilterByName's reference is released with the local pointer; the caller keeps the one
    // that QueryInterface adds.
    return FAILED(hr) ? hr : filter->QueryInterface(*riid, ppv);
}

STDMETHODIMP CFilePlayer::CreateGraph()
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFilePlayer::ReleaseGraph()
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFilePlayer::ConnectPins(const GUID*, IUnknown*, LPCWSTR, const GUID*, IUnknown*, LPCWSTR)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFilePlayer::AddFilter(const GUID*, void*, IBaseFilter** filter)
{
    if (filter) {
        *filter = nullptr;
    }
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFilePlayer::DisconnectPin(const GUID*, IUnknown*, LPCWSTR, const GUID*, void** ppPin,
                                        void** ppConnectedPin)
{
    if (ppPin) {
        *ppPin = nullptr;
    }
    if (ppConnectedPin) {
        *ppConnectedPin = nullptr;
    }
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CFilePlayer::SetVolume(LONG volume)
{
    // The scale is attenuation in hundredths of a decibel, so -600 is 6 dB down and nothing above
    // 0 can be asked for.
    if (volume < -10000 || volume > 0) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    m_core->volume = volume;
    // Does nothing without a graph; the value kept above reaches a renderer when SwapRenderer next
    // puts one in.
    ApplyAudio(*m_core);
    return S_OK;
}

STDMETHODIMP CFilePlayer::GetVolume(LONG* volume)
{
    if (!volume) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    *volume = m_core->volume;
    return S_OK;
}

STDMETHODIMP CFilePlayer::SetBalance(LONG balance)
{
    // On the IBasicAudio scale 0 is the centre, -10000 silences the right channel and 10000 the
    // left.
    if (balance < -10000 || balance > 10000) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    m_core->balance = balance;
    ApplyAudio(*m_core);
    return S_OK;
}

STDMETHODIMP CFilePlayer::GetBalance(LONG* balance)
{
    if (!balance) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    *balance = m_core->balance;
    return S_OK;
}

} // namespace kavcs_standin
