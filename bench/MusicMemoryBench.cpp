// What one change of tune costs in memory, run by hand (bench/music_memory_bench.sh runs it in the staged prefix):
// the same loop of track changes (open, play a moment, stop, close) in one of these ways, printing the process's
// memory every so many changes:
//   idle        no music, the same time spent (the floor)
//   graph       Wine's DirectShow alone, as the framework stand-in calls it: a graph on the file to the sound
//               renderer, run, stop, release (a tiny client of the same calls)
//   grabber     the same with a sample grabber spliced in front of the renderer, its callback counting buffers
//   graph-null  the graph to the Null Renderer (no sound device)
//   parse       the graph built on the file to the sound renderer and released, never run
//   renderer    the sound renderer alone, made and released
//   parse-null  the file's source and parser connected through an audio-only grabber to the Null Renderer and
//               released, never run (the parser without the sound device)
//   controller  the music controller over the framework stand-in (KavCs.dll beside this program): PlayFile, Play,
//               the spectrum's reads every 50 ms, Stop
//   music_memory_bench <mode> <changes> <play ms> [<report every>]
// Each report: changes, the resident and the anonymous resident memory, the bytes in use in the process's Windows
// heaps (HeapWalk: what Windows code allocated, Wine's DLLs included, beside what their Unix side does) and the
// thread count.
#include "music/KavCsMusicController.h"
#include "music/MusicOwner.h"
#include "tests/support/MusicTestSupport.h"

#include "framework/Handles.h"

#include <windows.h>

#include <dshow.h>
#include <qedit.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

extern "C" const CLSID CLSID_SampleGrabber; // in strmiids, declared nowhere

namespace {

struct Owner : IMusicOwner {
    std::atomic<int> posts{0};
    bool PostCommonMessage(WPARAM, LPARAM) override { return ++posts, true; }
    void PostFlashCall(const std::wstring&, const std::wstring&, const std::wstring&) override {}
    void SetSpectrumTimer(bool) override {}
    HWND GetOwnerWindow() const override { return nullptr; }
};

// The process's resident and anonymous resident memory in KB: under Wine the working set is /proc's VmRSS and
// the page-file usage its RssAnon (and swap).
void MemoryKb(unsigned long* resident, unsigned long* anonymous)
{
    PROCESS_MEMORY_COUNTERS counters = {sizeof counters};
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
        counters = PROCESS_MEMORY_COUNTERS{};
    }
    *resident = static_cast<unsigned long>(counters.WorkingSetSize / 1024);
    *anonymous = static_cast<unsigned long>(counters.PagefileUsage / 1024);
}

// Bytes in use in every heap of the process.
unsigned long long HeapBusyBytes()
{
    std::vector<HANDLE> heaps(256);
    DWORD count = ::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    heaps.resize(count < heaps.size() ? count : heaps.size());
    unsigned long long busy = 0;
    for (HANDLE heap : heaps) {
        if (!::HeapLock(heap)) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry = {};
        while (::HeapWalk(heap, &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                busy += entry.cbData;
            }
        }
        ::HeapUnlock(heap);
    }
    return busy;
}

int ThreadCount()
{
    fw::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry = {sizeof entry};
    int n = 0;
    for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
        n += entry.th32OwnerProcessID == ::GetCurrentProcessId() ? 1 : 0;
    }
    return n;
}

void Report(int changes)
{
    unsigned long resident = 0;
    unsigned long anonymous = 0;
    MemoryKb(&resident, &anonymous);
    std::printf("%6d %9lu %9lu %11.1f %7d\n", changes, resident, anonymous, HeapBusyBytes() / 1024.0, ThreadCount());
    std::fflush(stdout);
}

struct CountingGrabber : ISampleGrabberCB {
    std::atomic<long> buffers{0};
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample*) override { return ++buffers, S_OK; }
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return S_OK; }
};

fw::ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction)
{
    fw::ComPtr<IEnumPins> pins;
    fw::ComPtr<IPin> pin;
    if (SUCCEEDED(filter->EnumPins(pins.Put()))) {
        while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
            PIN_DIRECTION d;
            if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) {
                return pin;
            }
        }
    }
    return {};
}

// {C1F400A4-3F08-11D3-9F0B-006008039E37}
constexpr CLSID kClsidNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

enum class Steps { RendererOnly, Build, Run };

// One change of tune with DirectShow alone: the graph the stand-in builds for a file, run for a moment.
bool GraphChange(const std::wstring& file, DWORD playMs, CountingGrabber* callback, const CLSID& rendererClass,
                 Steps steps)
{
    fw::ComPtr<IGraphBuilder> graph;
    fw::ComPtr<IBaseFilter> renderer;
    if (FAILED(::CoCreateInstance(rendererClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.PutVoid()))) {
        return false;
    }
    if (steps == Steps::RendererOnly) {
        return true;
    }
    if (FAILED(
            ::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid())) ||
        FAILED(graph->AddFilter(renderer.Get(), L"Audio Renderer")) ||
        FAILED(graph->RenderFile(file.c_str(), nullptr))) {
        return false;
    }
    if (steps == Steps::Build) {
        return true;
    }
    if (callback) {
        fw::ComPtr<IBaseFilter> grabberFilter;
        fw::ComPtr<ISampleGrabber> grabber;
        fw::ComPtr<IPin> rendererIn = FirstPin(renderer.Get(), PINDIR_INPUT);
        fw::ComPtr<IPin> upstream;
        AM_MEDIA_TYPE wanted{};
        wanted.majortype = MEDIATYPE_Audio;
        wanted.subtype = MEDIASUBTYPE_PCM;
        wanted.formattype = FORMAT_WaveFormatEx;
        if (FAILED(::CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      grabberFilter.PutVoid())) ||
            FAILED(grabberFilter.As(IID_ISampleGrabber, grabber)) || FAILED(grabber->SetMediaType(&wanted)) ||
            FAILED(rendererIn->ConnectedTo(upstream.Put())) ||
            FAILED(graph->AddFilter(grabberFilter.Get(), L"Grabber"))) {
            return false;
        }
        graph->Disconnect(upstream.Get());
        graph->Disconnect(rendererIn.Get());
        if (FAILED(graph->Connect(upstream.Get(), FirstPin(grabberFilter.Get(), PINDIR_INPUT).Get())) ||
            FAILED(graph->Connect(FirstPin(grabberFilter.Get(), PINDIR_OUTPUT).Get(), rendererIn.Get())) ||
            FAILED(grabber->SetCallback(callback, 0))) {
            return false;
        }
    }
    fw::ComPtr<IMediaControl> control;
    if (FAILED(graph.As(IID_IMediaControl, control)) || FAILED(control->Run())) {
        return false;
    }
    ::Sleep(playMs);
    control->Stop();
    return true;
}

// The file decoded for the Null Renderer, as the stand-in builds it without a sound device: the Null Renderer
// would take the file's raw bytes, so an audio-only grabber stands in front of it.
bool ParseForNullRenderer(const std::wstring& file)
{
    fw::ComPtr<IGraphBuilder> graph;
    fw::ComPtr<IBaseFilter> renderer;
    fw::ComPtr<IBaseFilter> audioOnly;
    fw::ComPtr<ISampleGrabber> grabber;
    fw::ComPtr<IBaseFilter> source;
    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    return SUCCEEDED(::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                        graph.PutVoid())) &&
           SUCCEEDED(::CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        renderer.PutVoid())) &&
           SUCCEEDED(::CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        audioOnly.PutVoid())) &&
           SUCCEEDED(audioOnly.As(IID_ISampleGrabber, grabber)) && SUCCEEDED(grabber->SetMediaType(&audio)) &&
           SUCCEEDED(graph->AddFilter(renderer.Get(), L"Null Renderer")) &&
           SUCCEEDED(graph->AddFilter(audioOnly.Get(), L"Audio Only")) &&
           SUCCEEDED(graph->AddSourceFilter(file.c_str(), L"Source", source.Put())) &&
           SUCCEEDED(graph->Connect(FirstPin(source.Get(), PINDIR_OUTPUT).Get(),
                                    FirstPin(audioOnly.Get(), PINDIR_INPUT).Get())) &&
           SUCCEEDED(graph->ConnectDirect(FirstPin(audioOnly.Get(), PINDIR_OUTPUT).Get(),
                                          FirstPin(renderer.Get(), PINDIR_INPUT).Get(), nullptr));
}

bool ControllerChange(CKavCsMusicController& controller, const std::wstring& file, DWORD playMs)
{
    if (FAILED(controller.PlayFile(file)) || FAILED(controller.Play())) {
        return false;
    }
    // The spectrum's tick: trims the buffer to the playback position and reads it.
    for (DWORD waited = 0; waited < playMs; waited += 50) {
        ::Sleep(50);
        const double* left = nullptr;
        const double* right = nullptr;
        if (controller.GetSamples(left, right, 2048)) {
            controller.Unlock();
        }
    }
    return SUCCEEDED(controller.Stop());
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: music_memory_bench <mode> <changes> <play ms> [every]\n");
        return 2;
    }
    const std::wstring mode = argv[1];
    const int changes = _wtoi(argv[2]);
    const DWORD playMs = static_cast<DWORD>(_wtoi(argv[3]));
    const int every = argc > 4 ? _wtoi(argv[4]) : 25;
    fw::ScopedCoInit com(COINIT_MULTITHREADED);
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring file = std::wstring(temp) + L"music_memory_bench.wav";
    if (!mt::WriteToneWav(file, 2, 16, 44100, 5.0, 440.0)) {
        std::fprintf(stderr, "music_memory_bench: the tone file could not be written\n");
        return 1;
    }
    ::SetEnvironmentVariableW(L"KAVCS_STANDIN_RENDERER", L"sound");
    Owner owner;
    CKavCsMusicController controller;
    if (mode == L"controller" && FAILED(controller.Init(&owner))) {
        std::fprintf(stderr, "music_memory_bench: no media framework beside the program\n");
        return 1;
    }
    CountingGrabber grabber;
    std::printf("%6s %9s %9s %11s %7s\n", "change", "rss KB", "anon KB", "heap KB", "threads");
    Report(0);
    const ULONGLONG started = ::GetTickCount();
    for (int i = 1; i <= changes; ++i) {
        bool ok = true;
        if (mode == L"idle") {
            ::Sleep(playMs);
        } else if (mode == L"graph" || mode == L"grabber") {
            ok = GraphChange(file, playMs, mode == L"grabber" ? &grabber : nullptr, CLSID_DSoundRender, Steps::Run);
        } else if (mode == L"graph-null") {
            ok = GraphChange(file, playMs, nullptr, kClsidNullRenderer, Steps::Run);
        } else if (mode == L"parse-null") {
            ok = ParseForNullRenderer(file);
        } else if (mode == L"parse" || mode == L"renderer") {
            ok = GraphChange(file, playMs, nullptr, CLSID_DSoundRender,
                             mode == L"parse" ? Steps::Build : Steps::RendererOnly);
        } else if (mode == L"controller") {
            ok = ControllerChange(controller, file, playMs);
        } else {
            std::fprintf(stderr, "music_memory_bench: no mode %ls\n", mode.c_str());
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "music_memory_bench: change %d failed\n", i);
            return 1;
        }
        if (i % every == 0) {
            Report(i);
        }
    }
    std::printf("%d changes in %.1f s; %d player events, %ld grabbed buffers\n", changes,
                (::GetTickCount() - started) / 1000.0, owner.posts.load(), grabber.buffers.load());
    ::DeleteFileW(file.c_str());
    return 0;
}
