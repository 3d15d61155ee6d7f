/*
 * Feeds the spectrum with the audio being played. Insert puts a sample grabber into the player's
 * graph and stores the type it connected with; each sample passed to Receive then goes to the
 * shared CWaveData buffer with a running end time. The format is read from the sample itself or,
 * failing that, from the stored type, which is reached under m_mediaTypeLock. Remove cuts the
 * callback before letting the grabber go, and Insert and the destructor both run it before they
 * replace or free the stored type.
 */
#include "SpectrumTap.h"

#include "framework/Result.h"
#include "framework/Trace.h"

#include <mmreg.h>

#include <utility>

extern "C" const CLSID CLSID_SampleGrabber; // in strmiids, declared nowhere

namespace {

constexpr const wchar_t* kTraceContext = L"music";
// KSDATAFORMAT_SUBTYPE_PCM, which no import library here defines.
const GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Releases what the type owns but not the struct itself; a heap-allocated one, as in Receive,
// still needs its own CoTaskMemFree.
void FreeMediaType(AM_MEDIA_TYPE& type)
{
    if (type.pbFormat) {
        ::CoTaskMemFree(type.pbFormat);
    }
    if (type.pUnk) {
        type.pUnk->Release();
    }
    type = AM_MEDIA_TYPE{};
}

// The first pin of `filter` that points in `direction`.
HRESULT FindPin(IBaseFilter* filter, PIN_DIRECTION direction, fw::ComPtr<IPin>& pin)
{
    fw::ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.Put());
    if (FAILED(hr)) {
        return hr;
    }
    fw::ComPtr<IPin> candidate;
    while (pins->Next(1, candidate.Put(), nullptr) == S_OK) {
        PIN_DIRECTION found;
        if (SUCCEEDED(candidate->QueryDirection(&found)) && found == direction) {
            pin = candidate;
            return S_OK;
        }
    }
    return E_FAIL;
}

struct TaskString {
    LPWSTR text = nullptr;
    ~TaskString() { ::CoTaskMemFree(text); }
};

} // namespace

CSpectrumTap::~CSpectrumTap()
{
    Remove();
    std::lock_guard<std::mutex> guard(m_mediaTypeLock);
    FreeMediaType(m_mediaType);
}

void CSpectrumTap::ReadFormat(const AM_MEDIA_TYPE& type)
{
    unsigned channels = 0;
    unsigned blockAlign = 0;
    DWORD rate = 0;
    // PCMWAVEFORMAT is WAVEFORMATEX without its trailing cbSize, so a 16-byte block is enough for
    // the basic fields read below.
    if (type.formattype == FORMAT_WaveFormatEx && type.pbFormat && type.cbFormat >= sizeof(PCMWAVEFORMAT)) {
        const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
        bool pcm = format->wFormatTag == WAVE_FORMAT_PCM;
        if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && type.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
            pcm = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->SubFormat == kSubtypePcm;
        }
        if (pcm) {
            // Stereo 16-bit sound at 44100 Hz gives 2, 4 and 44100; SetFormat then derives 4 / 2 =
            // 2 bytes per sample.
            channels = format->nChannels;
            blockAlign = format->nBlockAlign;
            rate = format->nSamplesPerSec;
        }
    }
    // Anything else is kept as unreadable: the buffers that follow capture nothing.
    m_buffer.SetFormat(channels, blockAlign, rate);
}

HRESULT CSpectrumTap::Receive(IMediaSample* sample)
{
    if (m_buffer.NeedsFormat()) {
        AM_MEDIA_TYPE* own = nullptr;
        // GetMediaType answers S_FALSE and no type when the format has not changed since the
        // sample before; the stored type has to serve then.
        if (sample->GetMediaType(&own) == S_OK && own) {
            ReadFormat(*own);
            FreeMediaType(*own);
            ::CoTaskMemFree(own);
        } else {
            std::lock_guard<std::mutex> guard(m_mediaTypeLock);
            ReadFormat(m_mediaType);
        }
    }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    std::int64_t clock = m_buffer.CaptureClock();
    if (SUCCEEDED(sample->GetTime(&start, &end))) {
        // The clock adds up durations and ignores where a sample starts: at 500000, a sample from
        // 200000 to 300000 moves it to 600000, the end time given to AddSamples. Without times it
        // stays put.
        clock = m_buffer.AdvanceCaptureClock(end - start);
    }
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (SUCCEEDED(hr)) {
        const long length = sample->GetActualDataLength();
        const long size = sample->GetSize();
        // The smaller count keeps the read inside the sample's buffer; a negative one becomes 0,
        // and AddSamples then appends nothing but still records the end time.
        const long usable = length < size ? length : size;
        m_buffer.AddSamples(data, clock, usable > 0 ? static_cast<std::size_t>(usable) : 0);
    }
    return hr;
}

HRESULT CSpectrumTap::Insert(IKavCsPlayer* player, ISampleGrabberCB* callback)
{
    m_buffer.SetCaptureClock(0);
    Remove();
    fw::ComPtr<IKavCsPlayerGraph> graph;
    RETURN_IF_FAILED(player->QueryInterface(IID_IKavCsPlayerGraph, graph.PutVoid()));
    // The probe only supplies the pin ids that InsertFilter is given; the grabber that gets the
    // callback is the one InsertFilter hands back.
    fw::ComPtr<ISampleGrabber> probe;
    RETURN_IF_FAILED(
        ::CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleGrabber, probe.PutVoid()));
    fw::ComPtr<IBaseFilter> filter;
    RETURN_IF_FAILED(probe.As(IID_IBaseFilter, filter));
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = MEDIATYPE_Audio;
    wanted.subtype = MEDIASUBTYPE_PCM;
    wanted.formattype = FORMAT_WaveFormatEx;
    RETURN_IF_FAILED(probe->SetMediaType(&wanted));
    fw::ComPtr<IPin> input;
    fw::ComPtr<IPin> output;
    RETURN_IF_FAILED(FindPin(filter.Get(), PINDIR_INPUT, input));
    RETURN_IF_FAILED(FindPin(filter.Get(), PINDIR_OUTPUT, output));
    TaskString inputId;
    TaskString outputId;
    RETURN_IF_FAILED(input->QueryId(&inputId.text));
    RETURN_IF_FAILED(output->QueryId(&outputId.text));

    fw::ComPtr<ISampleGrabber> grabber;
    RETURN_IF_FAILED(graph->InsertFilter(&CLSID_SampleGrabber, L"Grabber", inputId.text, outputId.text,
                                         &IID_ISampleGrabber, grabber.PutVoid()));
    RETURN_HR_IF(E_NOINTERFACE, !grabber);
    fw::TraceIfFailed(grabber->SetOneShot(FALSE), kTraceContext, L"grabber one-shot");
    fw::TraceIfFailed(grabber->SetBufferSamples(FALSE), kTraceContext, L"grabber buffering");
    // The connected type is read before the callback can run; a callback of the previous grabber may still
    // be reading the old one, so the two are swapped under the lock and the old one freed after it.
    AM_MEDIA_TYPE connected{};
    fw::TraceIfFailed(grabber->GetConnectedMediaType(&connected), kTraceContext, L"grabber media type");
    {
        std::lock_guard<std::mutex> guard(m_mediaTypeLock);
        std::swap(connected, m_mediaType);
    }
    FreeMediaType(connected);
    // Method 0 selects SampleCB, which is handed the IMediaSample that Receive needs; 1 would
    // select BufferCB.
    RETURN_IF_FAILED(grabber->SetCallback(callback, 0));
    // Kept only once the callback is set, so a failure above leaves m_grabber empty.
    m_grabber = grabber;
    return S_OK;
}

void CSpectrumTap::Silence()
{
    if (m_grabber) {
        fw::TraceIfFailed(m_grabber->SetCallback(nullptr, 0), kTraceContext, L"grabber callback removal");
    }
}

void CSpectrumTap::Remove()
{
    if (m_grabber) {
        Silence();
        m_grabber.Reset();
    }
}
