/*
 * Serves a disc as one seekable byte stream, a 44-byte WAVE header followed by the PCM of all
 * tracks, to a downstream filter that pulls data through IAsyncReader on the output pin. Load or
 * OpenDrive must succeed first; without a disc the length is zero and reads return nothing. Both
 * synchronous reads and queued requests end in ReadStream, which also works out which track and
 * script notifications a read has earned. m_discLock guards the disc, m_sinkLock the sink and the
 * pin's m_lock its request queue; notifications are sent with none of them held.
 */
#include "CdSource.h"

#include "standins/common/StandinLog.h"
#include "framework/MediaType.h"

#include <cstring>
#include <cwchar>
#include <sstream>
#include <thread>

namespace zelcdsrc {

// IAsyncReader is missing here on purpose: it belongs to the output pin, which offers it through
// QueryPinInterface.
const fw::QiEntry CCdSource::kQiTable[] = {FW_QI_ENTRY(CCdSource, IFileSourceFilter, IID_IFileSourceFilter),
                                           FW_QI_ENTRY(CCdSource, IZelCdSrcControl, zelcd::kIidCdSourceControl),
                                           FW_QI_END};

namespace {

constexpr ULONGLONG kHeaderBytes = 44;
constexpr LONGLONG kUnitsPerByte = 10000000; // IAsyncReader sample times are byte positions in 100 ns units

void Log(const std::wstring& line)
{
    standin::AppendLogLine(L"ZELCDSRC_LOG", line);
}

} // namespace

CCdSourcePin::CCdSourcePin(CCdSource* filter) : BasePin(filter, L"Output", PINDIR_OUTPUT), m_source(filter) {}

// Only the major type counts; any subtype is accepted. A null type is S_FALSE, not an error code,
// so callers must compare with S_OK instead of using SUCCEEDED.
HRESULT CCdSourcePin::CheckMediaType(const AM_MEDIA_TYPE* type)
{
    return type && ::IsEqualGUID(type->majortype, MEDIATYPE_Stream) ? S_OK : S_FALSE;
}

HRESULT CCdSourcePin::GetMediaType(int index, AM_MEDIA_TYPE* type)
{
    if (index != 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    // Clearing the structure leaves it without a format block or pUnk, so Connect can let its copy
    // go out of scope with nothing to free.
    std::memset(type, 0, sizeof(*type));
    type->majortype = MEDIATYPE_Stream;
    type->subtype = MEDIASUBTYPE_WAVE;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = 1;
    return S_OK;
}

HRESULT CCdSourcePin::QueryPinInterface(REFIID iid, void** out)
{
    if (::IsEqualIID(iid, IID_IAsyncReader)) {
        *out = static_cast<IAsyncReader*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP CCdSourcePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type)
{
    if (!receiver) {
        return E_POINTER;
    }
    std::lock_guard<std::recursive_mutex> guard(m_source->StateLock());
    if (IsConnected()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    AM_MEDIA_TYPE offered = {};
    GetMediaType(0, &offered);
    // The caller's type is only a filter on the major type, with GUID_NULL meaning no preference.
    // What the receiver is offered is always this pin's own type.
    if (type && !::IsEqualGUID(type->majortype, GUID_NULL) && CheckMediaType(type) != S_OK) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT hr = receiver->ReceiveConnection(this, &offered);
    if (FAILED(hr)) {
        return hr;
    }
    // The receiver has already accepted at this point, so if this side cannot record the
    // connection the receiver is disconnected again; otherwise only one end would believe it is
    // connected.
    hr = AttachConnection(receiver, offered);
    if (FAILED(hr)) {
        receiver->Disconnect();
    }
    return hr;
}

// Connections start from the output side in Connect, so nothing may connect to this pin as if it
// were an input.
STDMETHODIMP CCdSourcePin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*)
{
    return E_UNEXPECTED;
}

STDMETHODIMP CCdSourcePin::EndOfStream()
{
    return E_UNEXPECTED;
}

// IPin and IAsyncReader share BeginFlush and EndFlush; an output pin is never flushed as a pin, so both are
// the reader's: pending requests end with VFW_E_WRONG_STATE until the flush ends.
STDMETHODIMP CCdSourcePin::BeginFlush()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_flushing = true;
    // Wakes threads in WaitForNext at once; without it they would notice the flush only when their
    // timeout ran out.
    m_ready.notify_all();
    return S_OK;
}

STDMETHODIMP CCdSourcePin::EndFlush()
{
    // The queue is not emptied here. During the flush the client collects its requests with
    // WaitForNext, which hands back one unfilled sample per call until the sample comes back null.
    std::lock_guard<std::mutex> guard(m_lock);
    m_flushing = false;
    return S_OK;
}

STDMETHODIMP CCdSourcePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double)
{
    return S_OK;
}

STDMETHODIMP CCdSourcePin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                            IMemAllocator** actual)
{
    if (!properties || !actual) {
        return E_POINTER;
    }
    *actual = nullptr;
    ALLOCATOR_PROPERTIES wanted = *properties;
    if (wanted.cbAlign == 0) {
        wanted.cbAlign = 1;
    }
    ALLOCATOR_PROPERTIES got = {};
    // The caller owns a reference to *actual either way: the preferred allocator gets an extra
    // one, while the allocator created below passes on the one from its creation.
    if (preferred && SUCCEEDED(preferred->SetProperties(&wanted, &got))) {
        preferred->AddRef();
        *actual = preferred;
        return S_OK;
    }
    IMemAllocator* allocator = nullptr;
    HRESULT hr = ::CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                    reinterpret_cast<void**>(&allocator));
    if (FAILED(hr)) {
        return hr;
    }
    hr = allocator->SetProperties(&wanted, &got);
    if (FAILED(hr)) {
        allocator->Release();
        return hr;
    }
    *actual = allocator;
    return S_OK;
}

// The sample's times select the bytes. A start of 440000000 is byte 44, the first PCM byte, and a
// stop of 41400000000 is byte 4140, so 4096 bytes are wanted, cut to the sample's buffer size.
HRESULT CCdSourcePin::Fill(IMediaSample* sample)
{
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr)) {
        return hr;
    }
    BYTE* buffer = nullptr;
    hr = sample->GetPointer(&buffer);
    if (FAILED(hr)) {
        return hr;
    }
    const ULONGLONG offset = static_cast<ULONGLONG>(start / kUnitsPerByte);
    LONGLONG want = (stop - start) / kUnitsPerByte;
    if (want > sample->GetSize()) {
        want = sample->GetSize();
    }
    DWORD read = m_source->ReadStream(offset, buffer, static_cast<DWORD>(want < 0 ? 0 : want));
    sample->SetActualDataLength(static_cast<LONG>(read));
    // At the end of the stream the stop time is moved back to match the data. If 1000 bytes are
    // wanted at byte 44 and 600 arrive, the stop becomes 644 * 10000000 and S_FALSE marks the
    // short read.
    if (read < want) {
        REFERENCE_TIME end = static_cast<REFERENCE_TIME>(offset + read) * kUnitsPerByte;
        sample->SetTime(&start, &end);
        return S_FALSE;
    }
    return S_OK;
}

// Only queues the sample; the reading is done later in WaitForNext, on the thread that calls it.
// The reference taken here keeps the sample alive in between.
STDMETHODIMP CCdSourcePin::Request(IMediaSample* sample, DWORD_PTR user)
{
    if (!sample) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_flushing) {
        return VFW_E_WRONG_STATE;
    }
    sample->AddRef();
    m_requests.emplace_back(sample, user);
    m_ready.notify_all();
    return S_OK;
}

STDMETHODIMP CCdSourcePin::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user)
{
    if (!sample || !user) {
        return E_POINTER;
    }
    *sample = nullptr;
    *user = 0;
    std::pair<IMediaSample*, DWORD_PTR> next{nullptr, 0};
    bool flushing = false;
    {
        // The lock covers only the queue and is released before Fill, so a slow read, or a sink
        // called from it, does not block Request or BeginFlush.
        std::unique_lock<std::mutex> guard(m_lock);
        // An INFINITE wait is cut to 60 seconds, after which the caller gets VFW_E_TIMEOUT like
        // any other.
        m_ready.wait_for(guard, std::chrono::milliseconds(timeout == INFINITE ? 60000 : timeout),
                         [this] { return !m_requests.empty() || m_flushing; });
        flushing = m_flushing;
        if (m_requests.empty()) {
            return flushing ? VFW_E_WRONG_STATE : VFW_E_TIMEOUT;
        }
        next = m_requests.front();
        m_requests.pop_front();
    }
    // The caller takes over the reference that Request took.
    *sample = next.first;
    *user = next.second;
    // A request caught by a flush is still handed back, unfilled, so that the caller can release
    // the sample.
    if (flushing) {
        return VFW_E_WRONG_STATE;
    }
    return Fill(next.first);
}

STDMETHODIMP CCdSourcePin::SyncReadAligned(IMediaSample* sample)
{
    return sample ? Fill(sample) : E_POINTER;
}

// Takes a plain byte position instead of sample times and ignores the flush state. A read that
// runs past the end copies what there is and returns S_FALSE.
STDMETHODIMP CCdSourcePin::SyncRead(LONGLONG position, LONG length, BYTE* buffer)
{
    if (!buffer || position < 0 || length < 0) {
        return E_INVALIDARG;
    }
    DWORD read = m_source->ReadStream(static_cast<ULONGLONG>(position), buffer, static_cast<DWORD>(length));
    return read == static_cast<DWORD>(length) ? S_OK : S_FALSE;
}

STDMETHODIMP CCdSourcePin::Length(LONGLONG* total, LONGLONG* available)
{
    if (!total || !available) {
        return E_POINTER;
    }
    *total = *available = static_cast<LONGLONG>(m_source->StreamLength());
    return S_OK;
}

CCdSource::CCdSource() : m_pin(this) {}

CCdSource::~CCdSource() = default;

// Everything kept from the previous disc is reset before the result is checked, so a failed load
// leaves no stale tracks or script entries. Reloading also allows the one-time notifications to be
// sent again.
HRESULT CCdSource::LoadRoot(const std::wstring& root)
{
    std::lock_guard<std::mutex> guard(m_discLock);
    m_loaded = m_disc.Load(root);
    m_goneTold = false;
    m_scripted.clear();
    m_trackBlocks.clear();
    if (!m_loaded) {
        return HRESULT_FROM_WIN32(ERROR_NOT_READY);
    }
    if (!m_disc.Script(L"source-refuse-load").empty()) {
        m_loaded = false;
        return E_FAIL;
    }
    // The entry is four numbers: PCM byte, code, wParam and lParam. With "176400 5 0 1", Notify(5,
    // 0, 1) is sent once a read reaches byte 176400; an incomplete entry is ignored.
    std::wistringstream scripted(m_disc.Script(L"source-notify"));
    Scripted entry = {};
    if (scripted >> entry.byte >> entry.code >> entry.wParam >> entry.lParam) {
        m_scripted.push_back(entry);
    }
    for (size_t i = 0; i < m_disc.Tracks().size(); ++i) {
        m_trackBlocks.push_back(m_disc.StartByte(i));
    }
    return S_OK;
}

STDMETHODIMP CCdSource::Load(LPCOLESTR name, const AM_MEDIA_TYPE*)
{
    if (!name) {
        return E_POINTER;
    }
    std::wstring text(name);
    Log(L"load " + text);
    wchar_t letter = 0;
    // Two forms name a drive: ":CDDA:E" gives E, and a path such as "D:\Track01.cda" gives D. Both
    // lead to the drive's root, so the whole disc is loaded, not the single track.
    if (text.size() == 7 && text.compare(0, 6, L":CDDA:") == 0) {
        letter = text[6];
    } else if (text.size() >= 2 && text[1] == L':') {
        letter = text[0];
    }
    if (!letter) {
        return E_INVALIDARG;
    }
    // Stored before the disc is tried, so GetCurFile returns the name even when the load fails.
    m_name = text;
    return LoadRoot(std::wstring(1, letter) + L":\\");
}

STDMETHODIMP CCdSource::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type)
{
    if (!name) {
        return E_POINTER;
    }
    size_t bytes = (m_name.size() + 1) * sizeof(wchar_t);
    *name = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
    if (!*name) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*name, m_name.c_str(), bytes);
    if (type) {
        std::memset(type, 0, sizeof(*type));
        type->majortype = MEDIATYPE_Stream;
        type->subtype = MEDIASUBTYPE_WAVE;
    }
    return S_OK;
}

STDMETHODIMP CCdSource::OpenDrive(LPCWSTR root)
{
    if (!root) {
        return E_POINTER;
    }
    Log(std::wstring(L"open-drive ") + root);
    return LoadRoot(root);
}

STDMETHODIMP CCdSource::GetTrackCount(LONG* count)
{
    if (!count) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_discLock);
    *count = m_loaded ? static_cast<LONG>(m_disc.Tracks().size()) : 0;
    return m_loaded ? S_OK : E_FAIL;
}

STDMETHODIMP CCdSource::GetTrackSize(LONG track, LONG* bytes)
{
    if (!bytes) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_discLock);
    // Track numbers start at 1 while the disc's list starts at 0, hence the range check and the
    // `track - 1`.
    if (!m_loaded || track < 1 || track > static_cast<LONG>(m_disc.Tracks().size())) {
        return E_INVALIDARG;
    }
    *bytes = static_cast<LONG>(m_disc.Tracks()[track - 1].bytes);
    return S_OK;
}

STDMETHODIMP CCdSource::GetTrackDuration(LONG track, LONG* ms)
{
    if (!ms) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_discLock);
    if (!m_loaded || track < 1 || track > static_cast<LONG>(m_disc.Tracks().size())) {
        return E_INVALIDARG;
    }
    *ms = m_disc.LengthMs(static_cast<size_t>(track - 1));
    return S_OK;
}

// The range is only logged; the stream still covers the whole disc.
STDMETHODIMP CCdSource::SetPlayRange(LONG first, LONG last)
{
    Log(L"play-range " + std::to_wstring(first) + L" " + std::to_wstring(last));
    return S_OK;
}

STDMETHODIMP CCdSource::SetScanMode(LONG mode)
{
    Log(L"scan-mode " + std::to_wstring(mode));
    return S_OK;
}

// The block points at this filter's own copy of the track's start byte. The caller must not free
// it, and it is valid only until the next load clears m_trackBlocks.
STDMETHODIMP CCdSource::GetTrackData(LONG track, BYTE** block, LONG* value)
{
    if (!block || !value) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_discLock);
    if (!m_loaded || track < 1 || track > static_cast<LONG>(m_trackBlocks.size())) {
        return E_INVALIDARG;
    }
    *block = reinterpret_cast<BYTE*>(&m_trackBlocks[track - 1]);
    *value = track;
    return S_OK;
}

STDMETHODIMP CCdSource::IsDriveChecked(LPCWSTR, LONG* checked)
{
    if (!checked) {
        return E_POINTER;
    }
    *checked = 1;
    return S_OK;
}

STDMETHODIMP CCdSource::StartCheckDrive(LPCWSTR, LONG)
{
    LONG status = 0;
    {
        std::lock_guard<std::mutex> guard(m_discLock);
        std::wistringstream scripted(m_disc.Script(L"check-notify"));
        // Without a scripted status the check starts successfully but no notification follows.
        if (!(scripted >> status)) {
            return S_OK;
        }
    }
    // The check ends on a thread of the filter's own, as a drive's check does.
    IBaseFilter* held = this;
    // The thread is detached and nobody joins it, so this reference is what keeps the filter alive
    // until Notify returns. The filter may be destroyed on that thread if the reference turns out
    // to be the last.
    held->AddRef();
    std::thread([this, held, status] {
        Notify(0, 0, status);
        held->Release();
    }).detach();
    return S_OK;
}

STDMETHODIMP CCdSource::StopCheckDrive()
{
    return S_OK;
}

STDMETHODIMP CCdSource::GetCheckDriveProgress(LONG* progress, USHORT* status)
{
    if (progress) {
        *progress = 60;
    }
    if (status) {
        *status = 0;
    }
    return S_OK;
}

STDMETHODIMP CCdSource::SetRecMode(ULONG)
{
    return S_OK;
}

STDMETHODIMP CCdSource::SetNotify(const GUID*, IUnknown* sink)
{
    fw::ComPtr<IKavCsCdNotify> notify;
    // A sink without the notify interface is refused and the previous one stays in place; a null
    // sink clears it.
    if (sink && FAILED(sink->QueryInterface(zelcd::kIidCdNotify, notify.PutVoid()))) {
        return E_NOINTERFACE;
    }
    Log(sink ? L"set-notify set" : L"set-notify cleared");
    std::lock_guard<std::mutex> guard(m_sinkLock);
    m_sink = notify;
    return S_OK;
}

void CCdSource::Notify(LONG code, LONG wParam, LONG lParam)
{
    fw::ComPtr<IKavCsCdNotify> sink;
    {
        std::lock_guard<std::mutex> guard(m_sinkLock);
        // The sink is copied under the lock and called outside it, so a sink may call SetNotify
        // from its own callback, and one that is replaced meanwhile stays alive until the call
        // returns.
        sink = m_sink;
    }
    Log(L"notify " + std::to_wstring(code) + L" " + std::to_wstring(lParam));
    if (sink) {
        sink->Notify(code, wParam, lParam);
    }
}

ULONGLONG CCdSource::StreamLength()
{
    std::lock_guard<std::mutex> guard(m_discLock);
    return m_loaded ? kHeaderBytes + m_disc.TotalBytes() : 0;
}

DWORD CCdSource::ReadStream(ULONGLONG offset, BYTE* buffer, DWORD count)
{
    std::vector<std::pair<LONG, LONG>> crossed; // (code, lParam) to send once the lock is gone
    std::vector<Scripted> scripted;
    DWORD done = 0;
    {
        std::lock_guard<std::mutex> guard(m_discLock);
        if (!m_loaded) {
            return 0;
        }
        const ULONGLONG pcm = m_disc.TotalBytes();
        // A read may straddle the header. With offset 40 and count 100, the last 4 header bytes
        // are copied first, then 96 PCM bytes are read from position 0.
        if (offset < kHeaderBytes) {
            BYTE header[kHeaderBytes];
            vdisc::WaveHeader(static_cast<DWORD>(pcm), header);
            DWORD part = static_cast<DWORD>(kHeaderBytes - offset);
            part = part < count ? part : count;
            std::memcpy(buffer, header + offset, part);
            done = part;
        }
        if (done < count) {
            ULONGLONG at = offset + done - kHeaderBytes;
            DWORD read = m_disc.Read(at, buffer + done, count - done);
            // A short read is normal at the end of the PCM; short of that it means the disc is
            // gone, which is told once per load.
            if (read < count - done && at + read < pcm && !m_goneTold) {
                // The disc went away under the reading.
                m_goneTold = true;
                crossed.emplace_back(zelcd::kNotifyDiscGone, 0);
            }
            const ULONGLONG end = at + read;
            const size_t n = m_disc.Tracks().size();
            for (size_t k = 1; k < n; ++k) {
                const ULONGLONG boundary = m_disc.StartByte(k);
                // A boundary belongs to the read that reaches it: with a track starting at 1000, a
                // read of 900 to 1000 reports it and the next read, from 1000, does not. The loop
                // starts at the second track, so the first is never announced.
                if (at < boundary && boundary <= end) {
                    crossed.emplace_back(zelcd::kNotifyTrackBegan, static_cast<LONG>(k + 1));
                }
            }
            // Requiring the read to start before the end keeps further reads past the end from
            // reporting the last track again.
            if (read > 0 && end >= pcm && at < pcm) {
                crossed.emplace_back(zelcd::kNotifyLastTrackEnded, static_cast<LONG>(n));
            }
            for (Scripted& entry : m_scripted) {
                // Positions here count PCM bytes without the header. Unlike track boundaries,
                // which are reported again when re-read, an entry is sent once per load.
                if (!entry.sent && end >= entry.byte) {
                    entry.sent = true;
                    scripted.push_back(entry);
                }
            }
            done += read;
        }
    }
    // Sent only now because a sink may call back into methods that take m_discLock, and a
    // std::mutex locked twice by one thread would hang. The calls run on the reading thread,
    // before the data is returned to its caller.
    for (const auto& c : crossed) {
        Notify(c.first, 0, c.second);
    }
    for (const Scripted& entry : scripted) {
        Notify(entry.code, entry.wParam, entry.lParam);
    }
    return done;
}

} // namespace zelcdsrc
