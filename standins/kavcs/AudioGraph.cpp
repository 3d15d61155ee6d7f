/*
 * Builds a DirectShow graph that plays one audio file, splices a filter in ahead of its renderer,
 * and runs a thread that reports signalled handles. BuildAudioGraphForMachine picks the renderer
 * and leaves the work to BuildAudioGraph; SpliceBeforeRenderer then needs the graph this filled
 * in. StartSignalThread returns a thread and its id, and EndSignalThread needs both, together with
 * the stop event that was first in the handle list.
 */
#include "AudioGraph.h"

#include "framework/Result.h"

#include <evcode.h>
#include <qedit.h>

#include <memory>

namespace kavcs_standin {

namespace {

// Declared by no header of the toolchain, or not linkable from it.
constexpr CLSID kClsidSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr IID kIidSampleGrabber = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};

// Frees what the structure points to, not the structure itself, and clears the pointers so that a
// second call finds nothing to free.
void FreeMediaType(AM_MEDIA_TYPE& type)
{
    ::CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

// Travels to the thread as a raw pointer. Once the thread exists it owns this object, so owned
// lives until the thread ends and the handle in it stays open during the waits.
struct SignalStart {
    std::vector<HANDLE> handles;
    fw::UniqueHandle owned;
    std::function<void(DWORD)> onSignal;
};

DWORD WINAPI SignalThread(void* parameter)
{
    std::unique_ptr<SignalStart> start(static_cast<SignalStart*>(parameter));
    fw::ScopedCoInit com(COINIT_MULTITHREADED);
    const DWORD count = static_cast<DWORD>(start->handles.size());
    for (;;) {
        DWORD woke = ::WaitForMultipleObjects(count, start->handles.data(), FALSE, INFINITE);
        // Index 0 is the stop handle, and the lowest signalled index is reported, so a stop wins
        // over other handles signalled at the same time. A failed wait lies above the range and
        // ends the loop too. With three handles, only 1 and 2 reach onSignal.
        if (woke <= WAIT_OBJECT_0 || woke >= WAIT_OBJECT_0 + count) {
            break;
        }
        // An exception leaving the thread procedure would end the process; it is dropped here and
        // the waiting goes on.
        try {
            start->onSignal(woke - WAIT_OBJECT_0);
        } catch (...) {
        }
    }
    return 0;
}

} // namespace

// The list must hold at least the stop event, at index 0. That event is reset before the thread
// starts, since one left set from an earlier run would end the new thread at once.
HRESULT StartSignalThread(std::vector<HANDLE> handles, fw::UniqueHandle owned,
                          std::function<void(DWORD index)> onSignal, fw::UniqueHandle* thread, DWORD* threadId)
{
    auto* start = new (std::nothrow) SignalStart{std::move(handles), std::move(owned), std::move(onSignal)};
    if (!start) {
        return E_OUTOFMEMORY;
    }
    ::ResetEvent(start->handles.at(0));
    DWORD id = 0;
    HANDLE created = ::CreateThread(nullptr, 0, SignalThread, start, 0, &id);
    if (!created) {
        // The error is read before the delete, whose cleanup could overwrite it. No thread took
        // the object over, so it is still owned here.
        HRESULT hr = fw::HresultFromLastError();
        delete start;
        return hr;
    }
    thread->reset(created);
    *threadId = id;
    return S_OK;
}

// False means that the thread was not seen to end within boundMs, so whatever onSignal uses must
// stay alive. Called from the signal thread itself, it only sets the event and returns true,
// because waiting there would be waiting for itself; the loop ends after the current callback
// returns.
bool EndSignalThread(HANDLE stop, const fw::UniqueHandle& thread, DWORD threadId, DWORD boundMs)
{
    if (!thread) {
        return true;
    }
    ::SetEvent(stop);
    return threadId == ::GetCurrentThreadId() || ::WaitForSingleObject(thread.get(), boundMs) == WAIT_OBJECT_0;
}

// The event belongs to the graph, which may close it when released. The duplicate has its own
// lifetime and allows waiting only.
HRESULT DuplicateGraphEvent(IMediaEventEx* events, fw::UniqueHandle* out)
{
    OAEVENT event = 0;
    RETURN_IF_FAILED(events->GetEventHandle(&event));
    HANDLE duplicate = nullptr;
    RETURN_IF_WIN32_FALSE(::DuplicateHandle(::GetCurrentProcess(), reinterpret_cast<HANDLE>(event),
                                            ::GetCurrentProcess(), &duplicate, SYNCHRONIZE, FALSE, 0));
    out->reset(duplicate);
    return S_OK;
}

// Takes the first pin of the direction whether or not it is connected. The result is empty for a
// null filter or when no pin matches.
fw::ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction)
{
    fw::ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.Put()))) {
        return {};
    }
    fw::ComPtr<IPin> pin;
    while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) {
            return pin;
        }
    }
    return {};
}

// A null or empty id stands for the first pin of the direction. A named pin must have that
// direction as well, or the result is empty.
fw::ComPtr<IPin> PinById(IBaseFilter* filter, LPCWSTR id, PIN_DIRECTION direction)
{
    if (!id || !*id) {
        return FirstPin(filter, direction);
    }
    fw::ComPtr<IPin> pin;
    if (FAILED(filter->FindPin(id, pin.Put()))) {
        return {};
    }
    PIN_DIRECTION d;
    if (FAILED(pin->QueryDirection(&d)) || d != direction) {
        return {};
    }
    return pin;
}

// Returns 0 when there is no connection or its format is not a WAVEFORMATEX of full size. Once
// ConnectionMediaType succeeds, the format block belongs to this function and must be freed
// whichever way the check goes.
LONG ConnectedRate(IPin* pin)
{
    AM_MEDIA_TYPE type = {};
    if (!pin || FAILED(pin->ConnectionMediaType(&type))) {
        return 0;
    }
    LONG rate = 0;
    if (type.formattype == FORMAT_WaveFormatEx && type.pbFormat && type.cbFormat >= sizeof(WAVEFORMATEX)) {
        rate = static_cast<LONG>(reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->nSamplesPerSec);
    }
    FreeMediaType(type);
    return rate;
}

HRESULT BuildAudioGraph(const std::wstring& path, RendererKind kind, AudioGraph* out)
{
    fw::ComPtr<IGraphBuilder> graph;
    RETURN_IF_FAILED(
        ::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid()));
    fw::ComPtr<IBaseFilter> renderer;
    RETURN_IF_FAILED(CreateRenderer(kind, renderer.Put()));
    // Added before any pin is rendered: the RenderEx flag used below allows only renderers already
    // in the graph.
    RETURN_IF_FAILED(
        graph->AddFilter(renderer.Get(), kind == RendererKind::Sound ? L"Audio Renderer" : L"Null Renderer"));
    fw::ComPtr<IBaseFilter> sourceFilter;
    RETURN_IF_FAILED(graph->AddSourceFilter(path.c_str(), L"Source", sourceFilter.Put()));
    fw::ComPtr<IFilterGraph2> graph2;
    RETURN_IF_FAILED(graph.As(IID_IFilterGraph2, graph2));
    // The Null Renderer takes any stream, even the file's raw bytes: a sample grabber that accepts audio
    // only stands in front of it, so that the graph decodes first.
    fw::ComPtr<IBaseFilter> audioOnly;
    if (kind == RendererKind::Null) {
        RETURN_IF_FAILED(::CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                            audioOnly.PutVoid()));
        fw::ComPtr<ISampleGrabber> grabber;
        RETURN_IF_FAILED(audioOnly.As(kIidSampleGrabber, grabber));
        AM_MEDIA_TYPE type = {};
        type.majortype = MEDIATYPE_Audio;
        // Only the major type is set, so any audio subtype is accepted. The structure points to
        // nothing that needs freeing.
        RETURN_IF_FAILED(grabber->SetMediaType(&type));
        RETURN_IF_FAILED(graph->AddFilter(audioOnly.Get(), L"Audio Only"));
    }
    fw::ComPtr<IEnumPins> pins;
    RETURN_IF_FAILED(sourceFilter->EnumPins(pins.Put()));
    fw::ComPtr<IPin> pin;
    HRESULT rendered = VFW_E_CANNOT_RENDER;
    while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
            // Connect may put decoders between the two pins, which is how the grabber gets decoded
            // audio.
            HRESULT hr = audioOnly ? graph->Connect(pin.Get(), FirstPin(audioOnly.Get(), PINDIR_INPUT).Get())
                                   : graph2->RenderEx(pin.Get(), AM_RENDEREX_RENDERTOEXISTINGRENDERERS, nullptr);
            // A success is never replaced by a failure: failure, success, failure ends as the
            // success. A source without output pins keeps VFW_E_CANNOT_RENDER.
            if (SUCCEEDED(hr) || FAILED(rendered)) {
                rendered = hr;
            }
        }
    }
    if (audioOnly) {
        RETURN_IF_FAILED(rendered);
        RETURN_IF_FAILED(graph->ConnectDirect(FirstPin(audioOnly.Get(), PINDIR_OUTPUT).Get(),
                                              FirstPin(renderer.Get(), PINDIR_INPUT).Get(), nullptr));
    }
    fw::ComPtr<IPin> rendererIn = FirstPin(renderer.Get(), PINDIR_INPUT);
    fw::ComPtr<IPin> upstream;
    // A successful render call does not prove that the stream reached this renderer, so its input
    // pin is asked for a peer.
    if (!rendererIn || FAILED(rendererIn->ConnectedTo(upstream.Put()))) {
        return FAILED(rendered) ? rendered : VFW_E_CANNOT_RENDER;
    }
    fw::ComPtr<IMediaControl> control;
    fw::ComPtr<IMediaSeeking> seeking;
    fw::ComPtr<IMediaEventEx> events;
    RETURN_IF_FAILED(graph.As(IID_IMediaControl, control));
    RETURN_IF_FAILED(graph.As(IID_IMediaSeeking, seeking));
    RETURN_IF_FAILED(graph.As(IID_IMediaEventEx, events));
    // Filled last, so a failure at an earlier step leaves the caller's graph untouched.
    out->graph = std::move(graph);
    out->control = std::move(control);
    out->seeking = std::move(seeking);
    out->events = std::move(events);
    out->renderer = std::move(renderer);
    out->rendererKind = kind;
    return S_OK;
}

HRESULT BuildAudioGraphForMachine(const std::wstring& path, AudioGraph* out)
{
    RendererKind kind = ChooseRenderer();
    HRESULT hr = BuildAudioGraph(path, kind, out);
    RendererKind forced;
    // Only the result of ForcedRenderer matters here; the kind it writes is not used. With a
    // forced renderer the first error is returned.
    if (FAILED(hr) && kind == RendererKind::Sound && !ForcedRenderer(&forced)) {
        // A device that is listed but cannot take the stream: play on without sound.
        hr = BuildAudioGraph(path, RendererKind::Null, out);
    }
    return hr;
}

// Needs a renderer that is already connected, and a stopped graph, as DirectShow pins generally
// refuse to disconnect while running. Failures up to AddFilter return with the graph unchanged.
HRESULT SpliceBeforeRenderer(AudioGraph& graph, const GUID& clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin,
                             const GUID& riid, void** ppv)
{
    fw::ComPtr<IBaseFilter> filter;
    RETURN_IF_FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()));
    fw::ComPtr<IPin> rendererIn = FirstPin(graph.renderer.Get(), PINDIR_INPUT);
    fw::ComPtr<IPin> upstream;
    if (!rendererIn || FAILED(rendererIn->ConnectedTo(upstream.Put()))) {
        return E_FAIL;
    }
    RETURN_IF_FAILED(graph.graph->AddFilter(filter.Get(), name));
    fw::ComPtr<IPin> in = PinById(filter.Get(), inputPin, PINDIR_INPUT);
    fw::ComPtr<IPin> out = PinById(filter.Get(), outputPin, PINDIR_OUTPUT);
    HRESULT result = (in && out) ? S_OK : VFW_E_NOT_FOUND;
    if (SUCCEEDED(result)) {
        // Each pin keeps its own side of a connection, so both ends must be disconnected.
        graph.graph->Disconnect(upstream.Get());
        graph.graph->Disconnect(rendererIn.Get());
        result = graph.graph->Connect(upstream.Get(), in.Get());
        if (SUCCEEDED(result)) {
            result = graph.graph->Connect(out.Get(), rendererIn.Get());
        }
    }
    if (SUCCEEDED(result)) {
        // Part of the splice: a filter that lacks the wanted interface is taken out again as well.
        result = filter->QueryInterface(riid, ppv);
    }
    if (FAILED(result)) {
        // Back to the path as it was: the filter leaves the graph, the stream goes to the renderer.
        graph.graph->RemoveFilter(filter.Get());
        // The peer may be a converter that Connect inserted, so upstream is asked for it before
        // both ends are freed.
        fw::ComPtr<IPin> connected;
        if (SUCCEEDED(upstream->ConnectedTo(connected.Put()))) {
            graph.graph->Disconnect(connected.Get());
            graph.graph->Disconnect(upstream.Get());
        }
        graph.graph->Disconnect(rendererIn.Get());
        graph.graph->Connect(upstream.Get(), rendererIn.Get());
    }
    // After a rollback this is still the error that caused it, not the outcome of reconnecting.
    return result;
}

} // namespace kavcs_standin
