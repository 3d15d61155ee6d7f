/*
 * Cuts the PCM byte stream arriving at the input pin into one WAVE file per item of a run. The
 * control side first calls SetRunTrackCount, then SetTrackSize and SetTrackPath for each item, and
 * StartWriting once the key is set too. From then on the pin's OnReceive passes each sample to
 * Write, which opens files through OpenNext and finishes them through CloseFile. The run's state
 * is shared between the control's calls and the streaming thread under m_lock; the sink has its
 * own m_sinkLock, and notifications go out only after m_lock is released.
 */
#include "CdWriter.h"

#include "standins/common/StandinLog.h"
#include "standins/virtualdisc/VirtualDisc.h"

#include <cstring>
#include <cwchar>

namespace zelcdwriter {

const fw::QiEntry CCdWriter::kQiTable[] = {FW_QI_ENTRY(CCdWriter, IZelCdSrcWriterControl, zelcd::kIidCdWriterControl),
                                           FW_QI_END};

namespace {

void Log(const std::wstring& line)
{
    standin::AppendLogLine(L"ZELCDWRITER_LOG", line);
}

} // namespace

CCdWriterPin::CCdWriterPin(CCdWriter* filter) : InputPin(filter, L"Input", true), m_writer(filter) {}

// S_FALSE refuses a type. The format type and cbFormat are tested before the cast, so a short or
// foreign block is never read as a WAVEFORMATEX. Fixing 16-bit stereo here is what lets
// GetSamplesWritten count 4 bytes per sample.
HRESULT CCdWriterPin::CheckMediaType(const AM_MEDIA_TYPE* type)
{
    if (!type || !::IsEqualGUID(type->majortype, MEDIATYPE_Audio) || !::IsEqualGUID(type->subtype, MEDIASUBTYPE_PCM) ||
        !::IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) || type->cbFormat < sizeof(WAVEFORMATEX)) {
        return S_FALSE;
    }
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    return format->nSamplesPerSec == 44100 && format->nChannels == 2 && format->wBitsPerSample == 16 ? S_OK : S_FALSE;
}

HRESULT CCdWriterPin::OnReceive(IMediaSample* sample)
{
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) {
        return E_FAIL;
    }
    return m_writer->Write(data, sample->GetActualDataLength());
}

CCdWriter::CCdWriter() : m_pin(this)
{
    // An empty value keeps the default of -1, which turns the limit off. Zero is a real limit: the
    // first part of any size already exceeds it.
    std::wstring fail = standin::EnvValue(L"ZELCDWRITER_FAIL_AFTER");
    if (!fail.empty()) {
        m_failAfter = std::wcstoll(fail.c_str(), nullptr, 10);
    }
    std::wstring pace = standin::EnvValue(L"ZELCDWRITER_PACE_MS");
    if (!pace.empty()) {
        m_paceMs = static_cast<DWORD>(std::wcstoul(pace.c_str(), nullptr, 10));
    }
    std::wstring abort = standin::EnvValue(L"ZELCDWRITER_ABORT_AFTER");
    if (!abort.empty()) {
        m_abortAfter = std::wcstoll(abort.c_str(), nullptr, 10);
    }
    m_openOnStart = standin::EnvValue(L"ZELCDWRITER_OPEN_ON_START") == L"1";
}

CCdWriter::~CCdWriter()
{
    CloseFile(false);
}

// The sink is copied under the lock and called outside it, so the sink may call SetNotify from its
// handler, and a sink replaced meanwhile stays referenced until this call returns.
void CCdWriter::Notify(LONG code, LONG wParam, LONG lParam)
{
    fw::ComPtr<IKavCsCdNotify> sink;
    {
        std::lock_guard<std::mutex> guard(m_sinkLock);
        sink = m_sink;
    }
    if (sink) {
        sink->Notify(code, wParam, lParam);
    }
}

// A complete file gets its header; an incomplete one is left as it is (the ripper deletes it).
void CCdWriter::CloseFile(bool complete)
{
    if (m_file == INVALID_HANDLE_VALUE) {
        return;
    }
    if (complete) {
        BYTE header[44];
        vdisc::WaveHeader(static_cast<DWORD>(m_fileBytes), header);
        DWORD done = 0;
        ::SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
        ::WriteFile(m_file, header, sizeof(header), &done, nullptr);
    }
    ::CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
}

// Writes 44 zero bytes to reserve the header's place, since CloseFile fills in the real header
// only once the data is complete. CREATE_ALWAYS empties an existing file. When the header write
// fails the handle stays in m_file, for CloseFile to release.
bool CCdWriter::OpenNext()
{
    const Item& item = m_items[m_current];
    m_file = ::CreateFileW(item.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BYTE header[44] = {};
    DWORD done = 0;
    m_fileBytes = 0;
    return ::WriteFile(m_file, header, sizeof(header), &done, nullptr) && done == sizeof(header);
}

// Runs on the streaming thread. The pacing sleep comes before m_lock is taken, so control calls
// aren't held up by it.
HRESULT CCdWriter::Write(const BYTE* data, LONG size)
{
    if (m_paceMs > 0) {
        ::Sleep(m_paceMs);
    }
    std::vector<std::pair<LONG, LONG>> notes; // (code, lParam), wParam 0 unless failed
    LONG failure = 0;
    bool aborted = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // One sample may span several files. With items of 1000 and 500 bytes, a first sample of
        // 1200 gives a part of 1000, which completes item one, then a part of 200 that opens item
        // two. Data beyond the last item is dropped, because m_writing is cleared there.
        while (m_writing && !m_failed && size > 0 && m_current < m_items.size()) {
            if (m_file == INVALID_HANDLE_VALUE && !OpenNext()) {
                failure = static_cast<LONG>(::GetLastError());
                break;
            }
            LONG room = m_items[m_current].bytes - m_fileBytes;
            LONG part = size < room ? size : room;
            // Tested before the write, so a part that would cross the limit isn't written at all.
            // With a limit of 1000 and parts of 400, two are written and the third fails (1200 >
            // 1000), leaving 800 bytes.
            if (m_failAfter >= 0 && m_written + part > m_failAfter) {
                failure = ERROR_DISK_FULL;
                break;
            }
            if (m_abortAfter >= 0 && m_written + part > m_abortAfter) {
                // The device failed: the graph hears of it, the ripper's own notifications do not.
                m_writing = false;
                aborted = true;
                break;
            }
            DWORD done = 0;
            if (!::WriteFile(m_file, data, static_cast<DWORD>(part), &done, nullptr) || done != DWORD(part)) {
                failure = static_cast<LONG>(::GetLastError());
                break;
            }
            m_fileBytes += part;
            m_written += part;
            data += part;
            size -= part;
            if (m_fileBytes == m_items[m_current].bytes) {
                CloseFile(true);
                Log(L"written " + m_items[m_current].path);
                ++m_current;
                notes.emplace_back(zelcd::kNotifyNextAnnounced, 1);
                // m_current has already moved on, so it equals the finished item's number counted
                // from 1: the first file reports 1.
                notes.emplace_back(zelcd::kNotifyItemWritten, static_cast<LONG>(m_current));
                if (m_current == m_items.size()) {
                    m_writing = false;
                    ++m_completions;
                    notes.emplace_back(zelcd::kNotifyRunWritten, 0);
                }
            }
        }
        if (failure) {
            // m_failed outlasts StartWriting; only SetRunTrackCount clears it, so a failed run has
            // to be set up again before data is written.
            m_failed = true;
            m_writing = false;
            CloseFile(false);
        }
    }
    // Sent in the order collected and without m_lock, which isn't recursive: a sink that asks
    // GetCompletionCount or calls StopWriting from its handler would otherwise deadlock.
    for (const auto& note : notes) {
        Notify(note.first, 0, note.second);
    }
    if (failure) {
        Log(L"failed " + std::to_wstring(failure));
        Notify(zelcd::kNotifyWriterFailed, HRESULT_FROM_WIN32(failure), 0);
    }
    if (aborted) {
        Log(L"error abort");
        NotifyEvent(EC_ERRORABORT, HRESULT_FROM_WIN32(ERROR_IO_DEVICE), 0);
        return E_FAIL;
    }
    // A failed write also ends here, so upstream keeps delivering and later samples are discarded.
    // Only the abort returns an error to the pin.
    return S_OK;
}

STDMETHODIMP CCdWriter::GetSamplesWritten(LONGLONG* samples)
{
    if (!samples) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    *samples = m_fileBytes / 4;
    return S_OK;
}

// The value is stored even when refused, so a wrong key after a right one makes StartWriting fail
// again.
STDMETHODIMP CCdWriter::SetKey(LONG value)
{
    Log(L"key " + std::to_wstring(value));
    m_key = value;
    return value == kZelCdWriterKey ? S_OK : E_ACCESSDENIED;
}

STDMETHODIMP CCdWriter::GetCompletionCount(LONG* count)
{
    if (!count) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    *count = m_completions;
    return S_OK;
}

// Taking m_lock waits for a Write in progress to leave its loop. The unfinished file keeps its
// zeroed header.
STDMETHODIMP CCdWriter::StopWriting()
{
    Log(L"stop");
    std::lock_guard<std::mutex> guard(m_lock);
    m_writing = false;
    CloseFile(false);
    return S_OK;
}

// Must precede the sizes and paths, since it replaces every item with an empty one. An audio CD
// holds at most 99 tracks.
STDMETHODIMP CCdWriter::SetRunTrackCount(LONG count)
{
    if (count < 1 || count > 99) {
        return E_INVALIDARG;
    }
    Log(L"run " + std::to_wstring(count));
    std::lock_guard<std::mutex> guard(m_lock);
    CloseFile(false);
    m_items.assign(static_cast<size_t>(count), Item());
    m_current = 0;
    m_written = 0;
    m_completions = 0;
    m_failed = false;
    m_writing = false;
    return S_OK;
}

STDMETHODIMP CCdWriter::SetTrackSize(LONG n, LONG bytes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (n < 1 || n > static_cast<LONG>(m_items.size()) || bytes <= 0) {
        return E_INVALIDARG;
    }
    m_items[n - 1].bytes = bytes;
    return S_OK;
}

// Only checks its arguments; the block is neither read nor kept.
STDMETHODIMP CCdWriter::SetTrackData(LONG n, BYTE* block, LONG)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return n >= 1 && n <= static_cast<LONG>(m_items.size()) && block ? S_OK : E_INVALIDARG;
}

// The log line shows the size known at this moment, so it reads 0 when SetTrackSize hasn't been
// called for the item yet.
STDMETHODIMP CCdWriter::SetTrackPath(LONG n, LPCWSTR path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (n < 1 || n > static_cast<LONG>(m_items.size()) || !path) {
        return E_INVALIDARG;
    }
    m_items[n - 1].path = path;
    Log(L"track " + std::to_wstring(n) + L" " + std::to_wstring(m_items[n - 1].bytes) + L" " + path);
    return S_OK;
}

STDMETHODIMP CCdWriter::SetFileType(ULONG type)
{
    Log(L"type " + std::to_wstring(type));
    return S_OK;
}

STDMETHODIMP CCdWriter::StartWriting()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_key != kZelCdWriterKey || m_items.empty()) {
        return E_UNEXPECTED;
    }
    for (const Item& item : m_items) {
        if (item.bytes <= 0 || item.path.empty()) {
            return E_UNEXPECTED;
        }
    }
    Log(L"start");
    m_writing = true;
    // Opening here returns a creation error to the caller directly. Without this setting the file
    // is created by the first Write, and the same error reaches the sink instead.
    if (m_openOnStart && m_file == INVALID_HANDLE_VALUE && m_current < m_items.size() && !OpenNext()) {
        m_writing = false;
        return HRESULT_FROM_WIN32(::GetLastError());
    }
    return S_OK;
}

STDMETHODIMP CCdWriter::SetBitRate(LONG rate)
{
    Log(L"rate " + std::to_wstring(rate));
    return S_OK;
}

STDMETHODIMP CCdWriter::SetMode(LONG)
{
    return S_OK;
}

STDMETHODIMP CCdWriter::IsTrackSkipped(LONG n, LONG* skipped)
{
    if (!skipped) {
        return E_POINTER;
    }
    *skipped = 0;
    return S_OK;
}

// A null sink clears the current one. A sink lacking the notification interface is refused and the
// previous one stays.
STDMETHODIMP CCdWriter::SetNotify(const GUID*, IUnknown* sink)
{
    fw::ComPtr<IKavCsCdNotify> notify;
    if (sink && FAILED(sink->QueryInterface(zelcd::kIidCdNotify, notify.PutVoid()))) {
        return E_NOINTERFACE;
    }
    std::lock_guard<std::mutex> guard(m_sinkLock);
    m_sink = notify;
    return S_OK;
}

STDMETHODIMP CCdWriter::SetEncoderSettings(const GUID*, IUnknown*)
{
    Log(L"settings");
    return S_OK;
}

} // namespace zelcdwriter
