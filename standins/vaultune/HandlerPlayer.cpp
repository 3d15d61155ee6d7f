#include "HandlerPlayer.h"

#include "StandinSupport.h"
#include "VltStandinFile.h"

#include "framework/Result.h"
#include "standins/kavcs/AudioGraph.h"

#include <evcode.h>

#include <mutex>

namespace vaultune_standin {

const fw::QiEntry CHandlerPlayer::kQiTable[] = {FW_QI_ENTRY(CHandlerPlayer, IVltPlayer, IID_IVltPlayer),
                                                FW_QI_ENTRY(CHandlerPlayer, IVltPlayerGraph, IID_IVltPlayerGraph),
                                                FW_QI_ENTRY(CHandlerPlayer, IVltPlayerEx, IID_IVltPlayerEx),
                                                FW_QI_ENTRY(CHandlerPlayer, IVltPlayerSource, IID_IVltPlayerSource),
                                                FW_QI_END};

namespace {

constexpr LONGLONG kUnitsPerMs = 10000;
constexpr DWORD kJoinBoundMs = 10000;
constexpr wchar_t kRendererName[] = L"AudioRenderer";

std::wstring TextOf(BSTR text)
{
    return text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
}

} // namespace

struct HandlerPlayerCore {
    std::mutex lock; // guards everything below
    kavcs_standin::AudioGraph graph;
    SHORT state = kStateStopped;
    double rate = 1.0;
    HWND window = nullptr;
    UINT message = 0;
    fw::UniqueHandle stop; // manual-reset: the event thread ends
    fw::UniqueHandle thread;
    DWORD threadId = 0;

    bool Open() const { return static_cast<bool>(graph.graph); }
    void Post(WPARAM event)
    {
        Log(L"event\t" + std::to_wstring(event));
        if (window && message) {
            ::PostMessageW(window, message, event, 0);
        }
    }
    void StopGraph()
    {
        graph.control->Stop();
        LONGLONG zero = 0;
        graph.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        state = kStateStopped;
    }
    void DiscardGraphEvents()
    {
        long code;
        LONG_PTR p1;
        LONG_PTR p2;
        while (graph.events && graph.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            graph.events->FreeEventParams(code, p1, p2);
        }
    }
    // The renderer now in the graph: the one built, or the one a caller put there in its place.
    fw::ComPtr<IBaseFilter> Renderer()
    {
        if (graph.renderer) {
            FILTER_INFO info = {};
            if (SUCCEEDED(graph.renderer->QueryFilterInfo(&info)) && info.pGraph) {
                info.pGraph->Release();
                return graph.renderer;
            }
        }
        fw::ComPtr<IBaseFilter> named;
        if (graph.graph && SUCCEEDED(graph.graph->FindFilterByName(kRendererName, named.Put()))) {
            graph.renderer = named;
        }
        return named;
    }
};

namespace {

void HandleGraphEvents(HandlerPlayerCore& core)
{
    std::lock_guard<std::mutex> guard(core.lock);
    long code;
    LONG_PTR p1;
    LONG_PTR p2;
    while (core.graph.events && core.graph.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        core.graph.events->FreeEventParams(code, p1, p2);
        if ((code == EC_COMPLETE || code == EC_ERRORABORT) && core.state != kStateStopped) {
            core.StopGraph();
            core.Post(kEventEnded);
        }
    }
}

void EndEventThread(HandlerPlayerCore& core)
{
    fw::UniqueHandle thread;
    DWORD threadId = 0;
    {
        std::lock_guard<std::mutex> guard(core.lock);
        thread = std::move(core.thread);
        threadId = core.threadId;
        core.threadId = 0;
    }
    if (!kavcs_standin::EndSignalThread(core.stop.get(), thread, threadId, kJoinBoundMs)) {
        Log(L"player-thread\tnot ended");
    }
}

HRESULT StartEventThread(const std::shared_ptr<HandlerPlayerCore>& core)
{
    fw::UniqueHandle graphEvent;
    RETURN_IF_FAILED(kavcs_standin::DuplicateGraphEvent(core->graph.events.Get(), &graphEvent));
    std::vector<HANDLE> handles = {core->stop.get(), graphEvent.get()};
    return kavcs_standin::StartSignalThread(
        std::move(handles), std::move(graphEvent), [core](DWORD) { HandleGraphEvents(*core); }, &core->thread,
        &core->threadId);
}

} // namespace

HRESULT CHandlerPlayer::Create(REFIID iid, void** out)
{
    return fw::CreateComInstance<CHandlerPlayer>(iid, out);
}

CHandlerPlayer::CHandlerPlayer() : m_core(std::make_shared<HandlerPlayerCore>())
{
    m_core->stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_core->stop) {
        throw std::bad_alloc();
    }
}

CHandlerPlayer::~CHandlerPlayer()
{
    Close();
}

STDMETHODIMP CHandlerPlayer::QueryInterface(REFIID iid, void** out)
{
    if ((::IsEqualIID(iid, IID_IVltPlayerSource) && standin::EnvValue(kSourceVariable) != L"1") ||
        (::IsEqualIID(iid, IID_IVltPlayerGraph) && Refused(L"graph"))) {
        if (out) {
            *out = nullptr;
        }
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, out);
}

HRESULT CHandlerPlayer::OpenFile(BSTR path, LONG mode)
{
    HRESULT hr = fw::ComGuard([&]() -> HRESULT {
        Close();
        std::wstring file = TextOf(path);
        FileContent content;
        if (!ReadProtectedFile(file, &content)) {
            return kHandlerNoFile;
        }
        if (!content.isProtected) {
            return kHandlerNotProtected;
        }
        std::lock_guard<std::mutex> guard(m_core->lock);
        RETURN_IF_FAILED(kavcs_standin::BuildAudioGraphForMachine(file, &m_core->graph));
        m_core->state = kStateStopped;
        HRESULT started = StartEventThread(m_core);
        if (FAILED(started)) {
            m_core->graph = kavcs_standin::AudioGraph();
        }
        return started;
    });
    Log(L"player-open\t" + std::to_wstring(mode) + L"\t" + TextOf(path) + L"\t" +
        HexText(static_cast<unsigned long>(hr)));
    return hr;
}

STDMETHODIMP CHandlerPlayer::Open(BSTR path, LONG mode)
{
    return OpenFile(path, mode);
}

STDMETHODIMP CHandlerPlayer::Close()
{
    return fw::ComGuard([&]() -> HRESULT {
        EndEventThread(*m_core);
        std::lock_guard<std::mutex> guard(m_core->lock);
        if (!m_core->Open()) {
            return S_OK;
        }
        m_core->graph.control->Stop();
        m_core->graph = kavcs_standin::AudioGraph();
        m_core->state = kStateStopped;
        Log(L"player-close");
        return S_OK;
    });
}

STDMETHODIMP CHandlerPlayer::Play()
{
    return fw::ComGuard([&]() -> HRESULT {
        std::lock_guard<std::mutex> guard(m_core->lock);
        if (!m_core->Open()) {
            return E_UNEXPECTED;
        }
        Log(L"play");
        if (m_core->state == kStatePlaying) {
            return S_OK;
        }
        bool fromStop = m_core->state == kStateStopped;
        m_core->DiscardGraphEvents();
        RETURN_IF_FAILED(m_core->graph.control->Run());
        m_core->state = kStatePlaying;
        if (fromStop) {
            m_core->Post(kEventStarted);
        }
        return S_OK;
    });
}

STDMETHODIMP CHandlerPlayer::Stop()
{
    std::lock_guard<std::mutex> guard(m_core->lock);
    if (!m_core->Open()) {
        return S_OK; // nothing plays
    }
    Log(L"stop");
    m_core->DiscardGraphEvents();
    m_core->StopGraph();
    return S_OK;
}

STDMETHODIMP CHandlerPlayer::Pause()
{
    std::lock_guard<std::mutex> guard(m_core->lock);
    if (!m_core->Open()) {
        return E_UNEXPECTED;
    }
    Log(L"pause");
    if (m_core->state != kStatePlaying) {
        return S_FALSE;
    }
    RETURN_IF_FAILED(m_core->graph.control->Pause());
    m_core->state = kStatePaused;
    return S_OK;
}

STDMETHODIMP CHandlerPlayer::Resume()
{
    std::lock_guard<std::mutex> guard(m_core->lock);
    if (!m_core->Open()) {
        return E_UNEXPECTED;
    }
    Log(L"resume");
    if (m_core->state != kStatePaused) {
        return S_FALSE;
    }
    RETURN_IF_FAILED(m_core->graph.control->Run());
    m_core->state = kStatePlaying;
    return S_OK;
}

STDMETHODIMP CHandlerPlayer::SetRate(double rate)
{
    if (!(rate > 0.0)) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    if (m_core->Open()) {
        RETURN_IF_FAILED(m_core->graph.seeking->SetRate(rate));
    }
    m_core->rate = rate;
    return S_OK;
}

STDMETHODIMP CHandlerPlayer::GetRate(double* rate)
{
    if (!rate) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    *rate = m_core->rate;
    return S_OK;
}

STDMETHODIMP CHandlerPlayer::GetDuration(LONG* duration)
{
    if (!duration) {
        return E_POINTER;
    }
    *duration = 0;
    std::lock_guard<std::mutex> guard(m_core->lock);
    if (!m_core->Open()) {
        return E_UNEXPECTED;
    }
    LONGLONG units = 0;
    RETURN_IF_FAILED(m_core->graph.seeking->GetDuration(&units));
    *duration = static_cast<LONG>(units / kUnitsPerMs);
    return S_OK;
}

STDMETHODIMP CHandlerPlayer::GetPosition(LONG* position)
{
    if (!position) {
        return E_POINTER;
    }
    *position = 0;
    std::lock_guard<std::mutex> guard(m_core->lock);
    if (!m_core->Open()) {
        return E_UNEXPECTED;
    }
    LONGLONG units = 0;
    RETURN_IF_FAILED(m_core->graph.seeking->GetCurrentPosition(&units));
    *position = static_cast<LONG>(units / kUnitsPerMs);
    return S_OK;
}

STDMETHODIMP CHandlerPlayer::Seek(LONG position, LONG)
{
    std::lock_guard<std::mutex> guard(m_core->lock);
    if (!m_core->Open()) {
        return E_UNEXPECTED;
    }
    Log(L"seek\t" + std::to_wstring(position));
    LONGLONG units = static_cast<LONGLONG>(position) * kUnitsPerMs;
    m_core->DiscardGraphEvents();
    return m_core->graph.seeking->SetPositions(&units, AM_SEEKING_AbsolutePositioning, nullptr,
                                               AM_SEEKING_NoPositioning);
}

STDMETHODIMP CHandlerPlayer::GetState(SHORT* state)
{
    if (!state) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_core->lock);
    *state = m_core->state;
    return S_OK;
}

STDMETHODIMP CHandlerPlayer::SetEventWindow(HWND window, UINT message)
{
    std::lock_guard<std::mutex> guard(m_core->lock);
    m_core->window = window;
    m_core->message = message;
    return S_OK;
}

STDMETHODIMP CHandlerPlayer::InsertFilter(const GUID* clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin,
                                          const GUID* riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!clsid || !riid) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        std::lock_guard<std::mutex> guard(m_core->lock);
        if (!m_core->Open() || m_core->state != kStateStopped) {
            return E_UNEXPECTED;
        }
        kavcs_standin::AudioGraph parts = m_core->graph;
        parts.renderer = m_core->Renderer();
        return kavcs_standin::SpliceBeforeRenderer(parts, *clsid, name, inputPin, outputPin, *riid, ppv);
    });
}

STDMETHODIMP CHandlerPlayer::FindAudioFilter(const GUID* riid, void** ppv)
{
    if (!riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    std::lock_guard<std::mutex> guard(m_core->lock);
    fw::ComPtr<IBaseFilter> renderer = m_core->Renderer();
    return renderer ? renderer->QueryInterface(*riid, ppv) : E_FAIL;
}

STDMETHODIMP CHandlerPlayer::QueryGraphInterface(const GUID* riid, void** ppv)
{
    if (!riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    std::lock_guard<std::mutex> guard(m_core->lock);
    return m_core->graph.graph ? m_core->graph.graph->QueryInterface(*riid, ppv) : E_FAIL;
}

STDMETHODIMP CHandlerPlayer::FindFilter(LPCWSTR name, const GUID* riid, void** ppv)
{
    if (!name || !riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    std::lock_guard<std::mutex> guard(m_core->lock);
    if (!m_core->graph.graph) {
        return E_FAIL;
    }
    fw::ComPtr<IBaseFilter> filter;
    HRESULT hr = m_core->graph.graph->FindFilterByName(name, filter.Put());
    return FAILED(hr) ? hr : filter->QueryInterface(*riid, ppv);
}

STDMETHODIMP CHandlerPlayer::AddFilter(const GUID*, void*, IBaseFilter** filter)
{
    if (filter) {
        *filter = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CHandlerPlayer::DisconnectPin(const GUID*, IUnknown* filter, LPCWSTR pin, const GUID* riidPin,
                                           void** ppPin, void** ppConnectedPin)
{
    if (!ppPin || !ppConnectedPin || !filter || !riidPin) {
        return E_POINTER;
    }
    *ppPin = nullptr;
    *ppConnectedPin = nullptr;
    HRESULT hr = fw::ComGuard([&]() -> HRESULT {
        std::lock_guard<std::mutex> guard(m_core->lock);
        if (!m_core->Open()) {
            return E_UNEXPECTED;
        }
        fw::ComPtr<IBaseFilter> base;
        RETURN_IF_FAILED(filter->QueryInterface(IID_IBaseFilter, base.PutVoid()));
        fw::ComPtr<IPin> own;
        RETURN_IF_FAILED(base->FindPin(pin, own.Put()));
        fw::ComPtr<IPin> other;
        RETURN_IF_FAILED(own->ConnectedTo(other.Put()));
        RETURN_IF_FAILED(m_core->graph.graph->Disconnect(own.Get()));
        RETURN_IF_FAILED(m_core->graph.graph->Disconnect(other.Get()));
        RETURN_IF_FAILED(own->QueryInterface(*riidPin, ppPin));
        return other->QueryInterface(*riidPin, ppConnectedPin);
    });
    Log(L"disconnect\t" + HexText(static_cast<unsigned long>(hr)));
    return hr;
}

STDMETHODIMP CHandlerPlayer::OpenWithValue(BSTR path, const BYTE* value20, LONG size, LONG extended, LONG reserved)
{
    std::wstring hex;
    for (int i = 0; i < 20 && value20; ++i) {
        wchar_t pair[4];
        ::swprintf(pair, 4, L"%02X", value20[i]);
        hex += pair;
    }
    Log(L"player-value\t" + hex + L"\t" + std::to_wstring(size) + L"\t" + std::to_wstring(extended) + L"\t" +
        std::to_wstring(reserved));
    return OpenFile(path, -1);
}

STDMETHODIMP CHandlerPlayer::SetValue(LONG value)
{
    Log(L"player-set-value\t" + std::to_wstring(value));
    return S_OK;
}

STDMETHODIMP CHandlerPlayer::Open(BSTR path, BSTR secondText)
{
    Log(L"source-open\t" + TextOf(path) + L"\t" + TextOf(secondText));
    return OpenFile(path, -2);
}

STDMETHODIMP CHandlerPlayer::SetDescription(BSTR description)
{
    Log(L"description\t" + TextOf(description));
    return S_OK;
}

} // namespace vaultune_standin
