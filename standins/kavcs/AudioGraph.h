#pragma once
// The stand-in playback path, shared by the framework's file player and the protected-audio handlers' players:
// a DirectShow graph on one file rendered to one audio renderer (Renderer.h), and the splice of a filter in
// front of that renderer.
#include "Renderer.h"

#include "framework/Handles.h"

#include <control.h>
#include <dshow.h>

#include <functional>
#include <string>
#include <vector>

namespace kavcs_standin {

struct AudioGraph {
    fw::ComPtr<IGraphBuilder> graph;
    fw::ComPtr<IMediaControl> control;
    fw::ComPtr<IMediaSeeking> seeking;
    fw::ComPtr<IMediaEventEx> events;
    fw::ComPtr<IBaseFilter> renderer;
    RendererKind rendererKind = RendererKind::Null;
};

// The first pin of a filter in one direction, in the filter's order.
fw::ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction);
// The pin of that id and direction; the first of the direction for a null or empty id.
fw::ComPtr<IPin> PinById(IBaseFilter* filter, LPCWSTR id, PIN_DIRECTION direction);
// The sample rate of the audio a pin carries; 0 when it is not a wave format.
LONG ConnectedRate(IPin* pin);

// The graph on the file, rendered to one renderer of the kind given (decoded first: the Null Renderer would
// take the file's raw bytes).
[[nodiscard]] HRESULT BuildAudioGraph(const std::wstring& path, RendererKind kind, AudioGraph* out);
// The same with the renderer the machine offers, falling back to the Null Renderer when a listed sound
// device cannot take the stream and no renderer is forced.
[[nodiscard]] HRESULT BuildAudioGraphForMachine(const std::wstring& path, AudioGraph* out);

// Creates the filter, splices it between the renderer and the pin feeding it through the named pins, and
// answers riid of it; on failure the path is put back as it was.
[[nodiscard]] HRESULT SpliceBeforeRenderer(AudioGraph& graph, const GUID& clsid, LPCWSTR name, LPCWSTR inputPin,
                                           LPCWSTR outputPin, const GUID& riid, void** ppv);

// The thread a player reports from: it waits on `handles`, ends when the first (a manual-reset stop event)
// is set, and runs `onSignal` with the index of any other that is set (COM initialised multithreaded). The
// handles stay the caller's, but `owned`, which the thread closes at its end.
[[nodiscard]] HRESULT StartSignalThread(std::vector<HANDLE> handles, fw::UniqueHandle owned,
                                        std::function<void(DWORD index)> onSignal, fw::UniqueHandle* thread,
                                        DWORD* threadId);
// Sets the stop event and joins the thread unless it is the calling one (a callback closing its player);
// false when it did not end within the bound.
bool EndSignalThread(HANDLE stop, const fw::UniqueHandle& thread, DWORD threadId, DWORD boundMs);
// A handle of the graph's event for a thread to wait on (closed by its owner).
[[nodiscard]] HRESULT DuplicateGraphEvent(IMediaEventEx* events, fw::UniqueHandle* out);

} // namespace kavcs_standin
