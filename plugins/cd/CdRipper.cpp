/*
 * Rips CD tracks to files through a DirectShow graph that runs from the CD source through the WAVE
 * parser to the writer. Play starts a worker that builds the graph, splits the track list into
 * runs of neighbouring tracks and plays each run into the writer. The filters report progress and
 * failure through Notify, which moves m_item on and ends the worker's wait through m_waiting. The
 * source must be set before the destination, because output paths are numbered from the source's
 * tracks. RunOnce holds m_lock while it sets up a run and gives it up for the wait, so that Stop
 * and Pause can get in.
 */
#include "CdRipper.h"

#include "CdConverters.h"

#include "framework/Result.h"
#include "framework/Trace.h"
#include "plugins/kit/MediaProperties.h"

#include <algorithm>
#include <cwchar>

namespace cdplugin {

const fw::QiEntry CCdRipper::kQiTable[] = {FW_QI_ENTRY(CCdRipper, IKavCsConverter, IID_IKavCsConverter),
                                           FW_QI_ENTRY(CCdRipper, IKavCsPlayer, IID_IKavCsPlayer),
                                           FW_QI_ENTRY(CCdRipper, IKavCsCdNotify, zelcd::kIidCdNotify), FW_QI_END};

namespace {

constexpr const wchar_t* kTraceContext = L"cd ripper";
constexpr CLSID kClsidWaveParser = {0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};
// Rip refuses a longer list outright; it does not shorten it.
constexpr size_t kMaxItems = 100;
// How long a close waits for a stopped rip's worker: it leaves its wait within a second, then sends its events.
constexpr DWORD kWorkerStopBoundMs = 10000;
// Used as a mask: SetTimeFormat accepts a format that shares a bit with it.
constexpr ULONG kTimeCaps = kavcs::kTimeMilliseconds | kavcs::kTimePercent;

// A VT_I4 variant owns no memory, so callers may drop the result without VariantClear.
VARIANT I4(LONG value)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Turns the reader's error kind into an HRESULT. Several kinds share one result, for example 1 and
// 13 both give KAVCS_E_READ_FAILED, and an unlisted kind gives the general reader error. Kind 0
// would land there too, so Notify handles it before calling.
HRESULT ReaderError(LONG kind)
{
    switch (kind) {
    case 1:
    case 13:
        return KAVCS_E_READ_FAILED;
    case 7:
    case 20:
        return E_OUTOFMEMORY;
    case 8:
    case 23:
        return E_INVALIDARG;
    case 9:
        return KAVCS_E_READ_REFUSED;
    case 21:
        return E_FAIL;
    default:
        return KAVCS_E_READER_ERROR;
    }
}

// A plain file of that name gives false, as does a path that cannot be queried.
bool FolderExists(const std::wstring& folder)
{
    DWORD attributes = ::GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

HRESULT CreateRipper(REFIID iid, void** out)
{
    return CCdRipper::Create(iid, out);
}

HRESULT CCdRipper::Create(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        // The ComPtr holds the object throughout, so an early return releases it. On success the
        // caller keeps the reference that QueryInterface added.
        fw::ComPtr<CCdRipper> object;
        object.Attach(new CCdRipper());
        RETURN_IF_FAILED(object->Initialise());
        return object->QueryInterface(iid, out);
    });
}

HRESULT CCdRipper::Initialise()
{
    m_window = std::make_unique<fw::CHiddenWindow>();
    return m_window->Create(nullptr);
}

CCdRipper::~CCdRipper()
{
    // The worker holds a reference while it uses the graph: here none uses it any more.
    ReleaseGraph();
}

STDMETHODIMP CCdRipper::SetConverterCsManager(const GUID*, IUnknown* unknown)
{
    // The old manager goes first, so null simply clears it and a failed query leaves none.
    // NewDescriptor then creates its media objects directly.
    m_manager.Reset();
    if (!unknown) {
        return S_OK;
    }
    return unknown->QueryInterface(IID_IKavCsManager, m_manager.PutVoid());
}

// Keeps a clone of the source and copies drive letter, key, track numbers and item keys out of it,
// so Rip works on its own lists. Without a drive property the letter stays as it was; drive 3
// gives D.
STDMETHODIMP CCdRipper::SetConverterSource(const GUID*, IKavCsMedia* source)
{
    if (!source) {
        return E_INVALIDARG;
    }
    // A rip still ending after its Stop reads the lists to its last event.
    if (m_worker.Running()) {
        return KAVCS_E_NOT_STOPPED;
    }
    return fw::ComGuard([&]() -> HRESULT {
        RETURN_IF_FAILED(source->Clone(&IID_IKavCsMedia, m_source.PutVoid()));
        LONG drive = 0;
        if (kavcs::ReadLong(source, kavcs::kPropDrive, &drive)) {
            m_letter = static_cast<wchar_t>(L'A' + (drive & 0xFFFF));
        }
        kavcs::ReadString(source, kavcs::kPropKey, m_key.Put());
        fw::ComPtr<IKavCsMediaList> list;
        RETURN_IF_FAILED(m_source.As(IID_IKavCsMediaList, list));
        LONG count = 0;
        RETURN_IF_FAILED(list->GetItemCount(&count));
        m_tracks.clear();
        m_keys.clear();
        for (LONG i = 0; i < count; ++i) {
            fw::ScopedVariant track;
            fw::ScopedVariant key;
            (void)list->GetItemProperty(i, kavcs::kPropTrackNumber, track.Put());
            (void)list->GetItemProperty(i, kavcs::kPropKey, key.Put());
            fw::ScopedVariant number;
            // A value that cannot be converted to a number stays -1, which Rip later refuses with
            // E_INVALIDARG. Valid numbers count from 0, so RunOnce adds 1 when it asks the CD
            // source.
            LONG index = -1;
            if (SUCCEEDED(::VariantChangeType(number.Put(), const_cast<VARIANT*>(&track.Get()), 0, VT_I4))) {
                index = number.Get().lVal;
            }
            // Both lists grow together in each round, so m_keys[i] belongs to m_tracks[i].
            m_tracks.push_back(index);
            m_keys.push_back(key.Get().vt == VT_BSTR && key.Get().bstrVal ? key.Get().bstrVal : L"");
        }
        return S_OK;
    });
}

// Keeps a clone of the destination and works out the file type, bit rate and one output path per
// item. Call it after SetConverterSource: the path numbers come from m_tracks, and an item with no
// track there is numbered by its list position instead.
STDMETHODIMP CCdRipper::SetConverterDestination(const GUID*, IKavCsMedia* destination)
{
    if (!destination) {
        return E_INVALIDARG;
    }
    if (m_worker.Running()) {
        return KAVCS_E_NOT_STOPPED;
    }
    return fw::ComGuard([&]() -> HRESULT {
        RETURN_IF_FAILED(destination->Clone(&IID_IKavCsMedia, m_destination.PutVoid()));
        LONG major = 0;
        LONG minor = 0;
        kavcs::ReadLong(destination, kavcs::kPropFileType, &major);
        kavcs::ReadLong(destination, kavcs::kPropCodec, &minor);
        // Major type in the high 16 bits, minor in the low 16: major 1 and minor 2 give
        // 0x00010002. The mask keeps a negative minor from spilling into the major half.
        m_fileType = (static_cast<ULONG>(major) << 16) | (static_cast<ULONG>(minor) & 0xFFFF);
        LONG rate = 0;
        if (kavcs::ReadLong(destination, kavcs::kPropBitRate, &rate)) {
            m_bitRate = rate;
        }
        fw::ComPtr<IKavCsMediaList> list;
        RETURN_IF_FAILED(m_destination.As(IID_IKavCsMediaList, list));
        LONG count = 0;
        RETURN_IF_FAILED(list->GetItemCount(&count));
        m_paths.clear();
        for (LONG i = 0; i < count; ++i) {
            fw::ScopedVariant path;
            (void)list->GetItemProperty(i, kavcs::kPropPath, path.Put());
            std::wstring text = path.Get().vt == VT_BSTR && path.Get().bstrVal ? path.Get().bstrVal : L"";
            // An empty path is kept as it is, so that the paths stay in step with the tracks;
            // RunOnce refuses the run when it meets one.
            const LONG track = static_cast<size_t>(i) < m_tracks.size() ? m_tracks[i] : i;
            m_paths.push_back(text.empty() ? text : NumberedPath(text, track));
        }
        return S_OK;
    });
}

STDMETHODIMP CCdRipper::SetConverterCallback(const GUID*, IUnknown* unknown)
{
    // A failed query leaves no callback, and the ripper goes on without one.
    (void)kavcs::CallbackOf(unknown, &m_callback);
    return S_OK;
}

STDMETHODIMP CCdRipper::OpenConverter(LONG)
{
    // With no start times TrackLengthMs answers 0 until BuildGraph has read the disc again.
    m_startMs.clear();
    return S_OK;
}

// The order matters: Stop makes the worker leave its wait, then the worker is waited for, and only
// then is the graph released. Releasing it earlier would take the filters away from a worker still
// using them.
STDMETHODIMP CCdRipper::CloseConverter()
{
    (void)Stop();
    if (m_workerThread == ::GetCurrentThreadId()) {
        return S_OK; // from the worker's own events: the worker still holds the graph, Stop ends its rip
    }
    // No lock is held here. RunOnce takes m_lock again after its wait, so holding it would keep
    // the worker from ending until the time ran out.
    if (!m_worker.Stop(kWorkerStopBoundMs)) {
        fw::Trace(kTraceContext, L"the rip's worker did not end after the stop; its graph is left to it");
        return S_OK;
    }
    ReleaseGraph();
    return S_OK;
}

// Takes the graph apart and can be called again at no cost, as BuildGraph and the destructor do.
// The notify pointers are withdrawn before the filters are released, because a filter that
// outlives this graph must not call back into the ripper.
void CCdRipper::ReleaseGraph()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_writerControl) {
        (void)m_writerControl->SetNotify(&zelcd::kIidCdNotify, nullptr);
    }
    m_writerControl.Reset();
    m_writer.Reset();
    m_sourceFilter.ClearNotify(static_cast<IKavCsCdNotify*>(this));
    // The source filter is held apart from the graph and can outlast it. A filter belongs to one
    // graph at a time, so it is taken out before the graph goes.
    if (m_graph && m_sourceFilter.Filter()) {
        (void)m_graph->RemoveFilter(m_sourceFilter.Filter());
    }
    m_sourceFilter.Release();
    m_seeking.Reset();
    m_control.Reset();
    m_events.Reset();
    m_graph.Reset();
}

STDMETHODIMP CCdRipper::GetPlayCaps(ULONG*)
{
    return S_OK;
}

// Returns as soon as the worker has started. How the rip went is told by the events sent to the
// callback, not by this result.
STDMETHODIMP CCdRipper::Play()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // One rip at a time: a second worker would share this one's graph and items.
    if (m_worker.Running()) {
        return KAVCS_E_NOT_STOPPED;
    }
    // Reset here and not in Rip, so that a Stop arriving after Play but before the worker gets
    // going still counts.
    m_stopped = false;
    fw::ComPtr<CCdRipper> self(this); // the worker's reference, given back when it has sent its last event
    const bool started = m_worker.Start(L"cd ripper", [self](const StopFlag&) mutable {
        // Lets CloseConverter see that it was called from one of the worker's own events, where
        // waiting for the worker would mean waiting for itself.
        self->m_workerThread = ::GetCurrentThreadId();
        {
            fw::ScopedCoInit com(COINIT_MULTITHREADED);
            try {
                // A failed rip is only traced here, since Play has already returned.
                fw::TraceIfFailed(self->Rip(), kTraceContext, L"the rip");
            } catch (...) {
                fw::Trace(kTraceContext, L"the rip failed");
            }
        }
        // Cleared before the reference is given back, as the object may go with it.
        self->m_workerThread = 0;
        self.Reset();
    });
    return started ? S_OK : E_FAIL;
}

// A track's length is the distance to the next start, so the table needs one entry more than there
// are tracks. With starts 0, 200000, 380000 track 1 lasts 180000 ms, while track 2 has no
// following entry and gives 0.
LONGLONG CCdRipper::TrackLengthMs(LONG track) const
{
    if (track < 0 || static_cast<size_t>(track) + 1 >= m_startMs.size()) {
        return 0;
    }
    return m_startMs[track + 1] - m_startMs[track];
}

// Asks the manager for the media object when one was set, otherwise creates the class directly.
HRESULT CCdRipper::NewDescriptor(fw::ComPtr<IKavCsMedia>& media)
{
    if (m_manager) {
        return m_manager->CreateMedia(kavcs::kDescriptorPlain, &IID_IKavCsMedia, media.PutVoid());
    }
    return CreateBeside(kFrameworkFile, CLSID_KavCsMedia, IID_IKavCsMedia, media.PutVoid());
}

// The source key goes with the event, except for item-started, which gets null in its place. The
// pointer is read once, so the test and the call use the same callback.
void CCdRipper::SendEvent(LONG event, LONG state, const VARIANT& data)
{
    IKavCsConverterCallback* callback = m_callback;
    if (callback) {
        (void)callback->OnEvent(event == kavcs::kEventItemStarted ? nullptr : m_key.Get(), event, state, data);
    }
}

// Builds a fresh descriptor for the item and sends it as the event's data. If no descriptor can be
// made the event is dropped and the rip goes on.
void CCdRipper::SendItemEvent(LONG event, size_t item, bool withPath, bool withLength)
{
    if (!m_callback || item >= m_paths.size()) {
        return;
    }
    fw::ComPtr<IKavCsMedia> descriptor;
    if (FAILED(NewDescriptor(descriptor))) {
        return;
    }
    if (withPath) {
        (void)kavcs::PutString(descriptor.Get(), kavcs::kPropPath, m_paths[item].c_str());
    }
    // The size property carries the track's length in milliseconds here, not bytes.
    if (withLength) {
        (void)kavcs::PutLongLong(descriptor.Get(), kavcs::kPropSize, TrackLengthMs(m_tracks[item]));
    }
    if (item < m_keys.size()) {
        (void)kavcs::PutString(descriptor.Get(), kavcs::kPropKey, m_keys[item].c_str());
    }
    VARIANT data;
    ::VariantInit(&data);
    data.vt = VT_UNKNOWN;
    // Borrowed without AddRef: the local ComPtr keeps the descriptor alive for the call, and the
    // variant must not be cleared. A callback that wants to keep the object takes its own
    // reference.
    data.punkVal = descriptor.Get();
    SendEvent(event, event == kavcs::kEventItemStarted ? kavcs::kStateRipping : m_state.load(), data);
}

// The worker's whole job: check the drive and the list, build the graph, play the runs, then clean
// up and report the end. Failures reach the end in three ways: as hr from BuildGraph or RunOnce,
// as m_aborted set by a notification, or as m_stopped set by the user.
HRESULT CCdRipper::Rip()
{
    const wchar_t root[4] = {m_letter, L':', L'\\', 0};
    if (::GetFileAttributesW(root) == INVALID_FILE_ATTRIBUTES || !IsCdRoot(root)) {
        return E_INVALIDARG;
    }
    m_aborted = false;
    if (m_tracks.size() > kMaxItems || m_tracks.empty()) {
        return E_INVALIDARG;
    }
    // Track numbers count from 0 here, so 0 to 99 is accepted.
    for (LONG track : m_tracks) {
        if (track < 0 || track > 99) {
            return E_INVALIDARG;
        }
    }
    m_item = 0;
    m_written = 0;
    m_runFirst = 0;
    m_runFiles.clear();
    HRESULT hr = m_stopped ? S_OK : BuildGraph();
    size_t first = 0;
    while (SUCCEEDED(hr) && !m_aborted && !m_stopped && first < m_tracks.size()) {
        // Neighbouring tracks go into one run, which needs a single seek and plays through without
        // a break. Tracks 2, 3, 4, 7, 8 give the runs 2-4 and 7-8; a list in falling order gives
        // one run per track.
        size_t count = 1;
        while (first + count < m_tracks.size() && m_tracks[first + count] == m_tracks[first + count - 1] + 1) {
            ++count;
        }
        hr = RunOnce(first, count);
        first += count;
    }
    // A stopped rip, like a failed one, leaves no file of the item it was writing. A file it had not begun
    // (before its first run, between runs) is an older one of the user's and stays.
    const bool failed = FAILED(hr) || m_aborted || m_stopped;
    m_state = kavcs::kStateStopped;
    if (failed) {
        // m_item counts over the whole list, m_runFiles only over the current run. With a run
        // starting at item 3, item 4 is m_runFiles[1]. If the next run failed during its setup,
        // m_item already lies past the old run's files, so nothing is deleted; a skipped track has
        // an empty path and is passed over too.
        const size_t item = m_item;
        const std::wstring begun =
            item >= m_runFirst && item - m_runFirst < m_runFiles.size() ? m_runFiles[item - m_runFirst] : L"";
        if (!begun.empty() && !::DeleteFileW(begun.c_str())) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
                fw::TraceHr(kTraceContext, L"deleting the failed file " + begun, HRESULT_FROM_WIN32(error));
            }
        }
        // Only for errors returned as hr. An abort has already sent its reason from Abort.
        if (FAILED(hr)) {
            SendEvent(kavcs::kEventStateChange, kavcs::kStateStopped, I4(hr));
        }
    }
    // Sent after success, failure and stop alike, so a callback can take it as the end of the rip.
    SendEvent(kavcs::kEventOrderEnded, kavcs::kStateStopped, I4(0));
    return hr;
}

// Builds the graph afresh for each rip and leaves it connected but not running. It also fills
// m_startMs, which the seeks and the item lengths depend on, and gives the writer its file type,
// bit rate and encoder settings.
HRESULT CCdRipper::BuildGraph()
{
    ReleaseGraph();
    RETURN_IF_FAILED(
        ::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, m_graph.PutVoid()));
    RETURN_IF_FAILED(m_graph.As(IID_IMediaEventEx, m_events));
    RETURN_IF_FAILED(m_graph.As(IID_IMediaControl, m_control));
    RETURN_IF_FAILED(m_graph.As(IID_IMediaSeeking, m_seeking));
    (void)m_seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);

    RETURN_IF_FAILED(m_sourceFilter.Acquire());
    IZelCdSrcControl* source = m_sourceFilter.Control();
    RETURN_IF_FAILED(m_graph->AddFilter(m_sourceFilter.Filter(), L"CD Source"));
    fw::ComPtr<IPin> sourcePin;
    RETURN_IF_FAILED(FindPinByName(m_sourceFilter.Filter(), L"Output", sourcePin));
    RETURN_IF_FAILED(m_sourceFilter.SetNotify(static_cast<IKavCsCdNotify*>(this)));
    fw::ComPtr<IFileSourceFilter> file;
    RETURN_IF_FAILED(fw::ComPtr<IBaseFilter>(m_sourceFilter.Filter()).As(IID_IFileSourceFilter, file));
    const wchar_t root[4] = {static_cast<wchar_t>(::towupper(m_letter)), L':', L'\\', 0};
    RETURN_IF_FAILED(file->Load(root, nullptr));
    fw::ComPtr<IBaseFilter> parser;
    RETURN_IF_FAILED(AddNewFilter(m_graph.Get(), kClsidWaveParser, L"Wave Parser", parser));
    fw::ComPtr<IPin> parserInput;
    RETURN_IF_FAILED(FindPinByName(parser.Get(), L"input pin", parserInput));
    (void)sourcePin->Disconnect();
    // ConnectDirect puts no other filter in between; if the two pins do not agree, the build
    // fails.
    RETURN_IF_FAILED(m_graph->ConnectDirect(sourcePin.Get(), parserInput.Get(), nullptr));
    fw::ComPtr<IPin> parserOutput;
    RETURN_IF_FAILED(FindPinByName(parser.Get(), L"output", parserOutput));

    RETURN_IF_FAILED(CreateBeside(zelcd::kWriterFile, zelcd::kClsidCdWriter, IID_IBaseFilter, m_writer.PutVoid()));
    RETURN_IF_FAILED(m_graph->AddFilter(m_writer.Get(), L"CD Writer"));
    LONG count = 0;
    RETURN_IF_FAILED(source->GetTrackCount(&count));
    RETURN_HR_IF(E_FAIL, count <= 0);
    // Start times are running sums beginning with 0: durations 200000 and 180000 give 0, 200000,
    // 380000. The first track that cannot be read ends the table. GetTrackData is called for its
    // success alone; its block is fetched again in RunOnce.
    m_startMs.assign(1, 0);
    for (LONG n = 1; n <= count; ++n) {
        LONG duration = 0;
        BYTE* block = nullptr;
        LONG value = 0;
        if (FAILED(source->GetTrackDuration(n, &duration)) || FAILED(source->GetTrackData(n, &block, &value))) {
            break;
        }
        m_startMs.push_back(m_startMs.back() + duration);
    }
    RETURN_IF_FAILED(m_writer.As(zelcd::kIidCdWriterControl, m_writerControl));
    RETURN_IF_FAILED(m_writerControl->SetMode(0));
    RETURN_IF_FAILED(m_writerControl->SetKey(kZelCdWriterKey));
    RETURN_IF_FAILED(m_writerControl->SetNotify(&zelcd::kIidCdNotify, static_cast<IKavCsCdNotify*>(this)));
    fw::ComPtr<IPin> writerInput;
    RETURN_IF_FAILED(FindPinByName(m_writer.Get(), L"Input", writerInput));
    RETURN_IF_FAILED(m_graph->ConnectDirect(parserOutput.Get(), writerInput.Get(), nullptr));

    // WAV output needs no encoder settings. For the other types the encoder makes settings for the
    // type and bit rate, and the destination's own values are then laid over them.
    if (m_fileType != zelcd::kFileTypeWav) {
        fw::ComPtr<IZelEncoder> encoder;
        RETURN_IF_FAILED(
            CreateBeside(zelcd::kEncoderFile, zelcd::kClsidEncoder, zelcd::kIidEncoder, encoder.PutVoid()));
        fw::ComPtr<IZelEncoderSettings> settings;
        RETURN_IF_FAILED(
            encoder->CreateSettings(m_fileType, m_bitRate, &zelcd::kIidEncoderSettings, settings.PutVoid()));
        for (LONG id : {kavcs::kPropBitRate, kavcs::kPropChannels, kavcs::kPropSamplingRate}) {
            fw::ScopedVariant value;
            // A property that is missing or not VT_I4 leaves what CreateSettings chose.
            if (SUCCEEDED(m_destination->GetProperty(id, value.Put())) && value.Get().vt == VT_I4) {
                RETURN_IF_FAILED(settings->PutValue(id, value.Get()));
            }
        }
        RETURN_IF_FAILED(m_writerControl->SetEncoderSettings(&zelcd::kIidEncoderSettings, settings.Get()));
    }
    RETURN_IF_FAILED(m_writerControl->SetFileType(m_fileType));
    return m_writerControl->SetBitRate(m_bitRate);
}

// Plays one run of neighbouring tracks into the writer and returns when it has ended for whatever
// reason. S_OK does not mean the run was completed: Rip looks at m_aborted and m_stopped for that.
HRESULT CCdRipper::RunOnce(size_t first, size_t count)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // Stop may have come between two runs, or while the graph was being built.
    if (m_stopped) {
        return S_OK;
    }
    RETURN_HR_IF(E_FAIL, !m_writerControl || !m_sourceFilter.Control());
    m_item = first;
    std::vector<std::wstring> files(count); // the paths the writer takes, empty for a track it skips
    RETURN_IF_FAILED(m_writerControl->SetRunTrackCount(static_cast<LONG>(count)));
    for (size_t k = 0; k < count; ++k) {
        const LONG track = m_tracks[first + k];
        // Three countings meet here: m_tracks counts from 0 over the disc, the source from 1 over
        // the disc, the writer from 1 within the run. In a run of tracks 4 and 5 the second has k
        // 1, is track 6 to the source and track 2 to the writer.
        const LONG n = static_cast<LONG>(k + 1);
        LONG size = 0;
        BYTE* block = nullptr;
        LONG value = 0;
        RETURN_IF_FAILED(m_sourceFilter.Control()->GetTrackSize(track + 1, &size));
        RETURN_IF_FAILED(m_writerControl->SetTrackSize(n, size));
        RETURN_IF_FAILED(m_sourceFilter.Control()->GetTrackData(track + 1, &block, &value));
        RETURN_IF_FAILED(m_writerControl->SetTrackData(n, block, value));
        const std::wstring& path = first + k < m_paths.size() ? m_paths[first + k] : std::wstring();
        // Refused before StartWriting, so an item without a path stops the run before any of its
        // files is touched.
        RETURN_HR_IF(E_INVALIDARG, path.empty());
        const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
        if (!FolderExists(folder)) {
            fw::TraceIfFailed(CreateFolderChain(folder), kTraceContext, L"the output folder");
        }
        LONG skipped = 0;
        // If the writer cannot say whether it skips the track, the track gets no path either, and
        // Rip will not delete a file for it.
        if (SUCCEEDED(m_writerControl->IsTrackSkipped(n, &skipped)) && skipped == 0) {
            RETURN_IF_FAILED(m_writerControl->SetTrackPath(n, path.c_str()));
            files[k] = path;
        }
    }
    const LONG firstTrack = m_tracks[first];
    // Media time counts in units of 100 ns, so milliseconds are multiplied by 10000: a start at
    // 200000 ms becomes 2000000000.
    LONGLONG target = (static_cast<size_t>(firstTrack) < m_startMs.size() ? m_startMs[firstTrack] : 0) * 10000;
    RETURN_IF_FAILED(
        m_seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    RETURN_IF_FAILED(m_writerControl->StartWriting());
    // From here the writer writes these files, over whatever lay at their paths.
    m_runFirst = first;
    m_runFiles = std::move(files);
    // The end of the previous run may still be queued: this run's wait must not take it for its own.
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // A timeout of 0 makes GetEvent return at once when the queue is empty. Each event's
    // parameters have to be freed with FreeEventParams.
    while (m_events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        (void)m_events->FreeEventParams(code, param1, param2);
    }
    const HRESULT run = m_control->Run();
    if (FAILED(run)) {
        // The writer may already hold the run's first file open: it lets go, so that the file can be deleted.
        fw::TraceIfFailed(m_writerControl->StopWriting(), kTraceContext, L"the writer's stop");
        (void)m_control->Stop();
        return run;
    }
    m_state = kavcs::kStateRipping;
    // Given up before the callbacks and the wait: with the lock held, Stop and Pause from another
    // thread would block until the run was over.
    guard.unlock();
    // Announces the run's first item. The items after it are announced by ItemWritten as the
    // writer moves from one to the next.
    if (m_callback) {
        fw::ComPtr<IKavCsMedia> descriptor;
        if (SUCCEEDED(NewDescriptor(descriptor))) {
            (void)kavcs::PutString(descriptor.Get(), kavcs::kPropKey, m_keys[first].c_str());
            VARIANT data;
            ::VariantInit(&data);
            data.vt = VT_UNKNOWN;
            data.punkVal = descriptor.Get();
            SendEvent(kavcs::kEventNextOutput, m_state, data);
        }
        SendItemEvent(kavcs::kEventItemStarted, first, true, true);
    }
    WaitLoop();
    guard.lock();
    // The writer is stopped as well as the graph: a run that ends early leaves the writer holding the current
    // file open, and a failed rip could then not delete it.
    if (m_writerControl) {
        fw::TraceIfFailed(m_writerControl->StopWriting(), kTraceContext, L"the writer's stop");
    }
    if (m_control) {
        (void)m_control->Stop();
    }
    return S_OK;
}

// Waits until the run is over: Notify, Abort or Stop clears m_waiting, the writer counts a
// completion, or the graph reports its end or an error. GetEvent blocks for at most 1000 ms, so a
// cleared flag is noticed within about a second.
void CCdRipper::WaitLoop()
{
    m_waiting = true;
    while (m_waiting) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        LONG done = 0;
        if (m_writerControl && SUCCEEDED(m_writerControl->GetCompletionCount(&done)) && done > 0) {
            break;
        }
        // The graph's completion as an event of its queue (drained before the run): Wine's WaitForCompletion
        // can still report the previous run's end.
        long code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        if (!m_events) {
            break;
        }
        if (m_events->GetEvent(&code, &param1, &param2, 1000) == S_OK) {
            // Read before the parameters are freed. The error events carry an HRESULT here, but
            // EC_USERABORT carries none: its 0 is no failure code, so Abort gets E_FAIL.
            const HRESULT reason = static_cast<HRESULT>(param1);
            (void)m_events->FreeEventParams(code, param1, param2);
            if (code == EC_COMPLETE) {
                break;
            }
            if (code == EC_ERRORABORT || code == EC_USERABORT || code == EC_STREAM_ERROR_STOPPED) {
                // The graph gave up: the run failed, whether or not a filter said so itself.
                Abort(FAILED(reason) ? reason : E_FAIL);
                break;
            }
        }
    }
    m_waiting = false;
}

void CCdRipper::Abort(HRESULT code)
{
    // Outside a wait there is no run to abort. Since m_waiting is cleared below, a later report of
    // the same failure sends no second event.
    if (!m_waiting) {
        return;
    }
    SendEvent(kavcs::kEventStateChange, m_state, I4(code));
    // Set before m_waiting is cleared, so that a worker leaving its wait on that flag finds the
    // abort and starts no further run.
    m_aborted = true;
    m_waiting = false;
}

// Closes the current item and opens the next. It acts only if the next track was announced before,
// and uses that announcement up, so a repeated report does not move the rip on twice.
void CCdRipper::ItemWritten()
{
    const size_t item = m_item;
    if (!m_waiting || !m_announced || item >= m_tracks.size()) {
        return;
    }
    SendItemEvent(kavcs::kEventItemEnded, item, true, false);
    if (item + 1 < m_tracks.size()) {
        SendItemEvent(kavcs::kEventNextOutput, item + 1, true, false);
        SendItemEvent(kavcs::kEventItemStarted, item + 1, true, true);
    }
    // Moved on after the events, so a callback that asks for the duration from within them still
    // gets the item that just ended.
    m_item = item + 1;
    ++m_written;
    m_announced = false;
}

// Called by the source and the writer, so it may run while the worker waits. It takes no lock and
// works through the flags that WaitLoop and Rip read.
STDMETHODIMP CCdRipper::Notify(LONG code, LONG wParam, LONG lParam)
{
    if (!m_callback) {
        return S_OK;
    }
    switch (code) {
    case zelcd::kNotifyReadStopped:
    case zelcd::kNotifyWriterFailed:
        // These two codes bring an HRESULT in wParam, while a lost disc brings an error kind that
        // still has to be translated.
        Abort(static_cast<HRESULT>(wParam));
        break;
    case zelcd::kNotifyDiscGone:
        // Kind 0 is the disc itself gone: what was read of the item so far is no whole track either.
        Abort(wParam != 0 ? ReaderError(wParam) : KAVCS_E_READ_FAILED);
        break;
    case zelcd::kNotifyItemWritten:
        ItemWritten();
        break;
    case zelcd::kNotifyRunWritten:
        if (m_waiting) {
            m_waiting = false;
        }
        break;
    case zelcd::kNotifyReaderStopped:
        Abort(KAVCS_E_READER_STOPPED);
        break;
    case zelcd::kNotifyNextAnnounced:
        if (m_waiting) {
            m_announced = lParam != 0;
        }
        break;
    default:
        break;
    }
    return S_OK;
}

// Ends the current run and bars the ones to come. It does not wait for the worker, which may still
// be sending events; CloseConverter does that.
STDMETHODIMP CCdRipper::Stop()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Kept for a worker that has not built its graph yet, and for the runs still to come.
    m_stopped = true;
    // Cleared before the writer is stopped, so the worker leaves its wait even if StopWriting
    // fails and this returns early. RunOnce then stops writer and graph itself.
    m_waiting = false;
    if (!m_graph) {
        return S_OK;
    }
    m_state = kavcs::kStateStopped;
    if (m_writerControl) {
        RETURN_IF_FAILED(m_writerControl->StopWriting());
    }
    HRESULT hr = S_OK;
    // Up to three tries, with a second's sleep after each failed one. m_lock is held all the
    // while, so other calls that need it wait as well.
    for (int attempt = 0; attempt < 3 && m_control; ++attempt) {
        hr = m_control->Stop();
        if (SUCCEEDED(hr)) {
            break;
        }
        ::Sleep(1000);
    }
    return hr;
}

// A resumed rip goes on from where the graph paused: the paused item and its file stay as they were.
STDMETHODIMP CCdRipper::Pause(LONG pause)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_control) {
        return E_FAIL;
    }
    // m_waiting stays set during a pause, so the worker keeps polling and is still there when the
    // graph runs again.
    if (pause) {
        m_state = kavcs::kStateRipPaused;
        return m_control->Pause();
    }
    const HRESULT run = m_control->Run();
    if (FAILED(run)) {
        // The writer may already hold the run's first file open: it lets go, so that the file can be deleted.
        fw::TraceIfFailed(m_writerControl->StopWriting(), kTraceContext, L"the writer's stop");
        (void)m_control->Stop();
        return run;
    }
    m_state = kavcs::kStateRipping;
    return S_OK;
}

// Rate, scan and seek calls are refused without touching the rip.
STDMETHODIMP CCdRipper::SetRate(double)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CCdRipper::GetRate(double*)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CCdRipper::FastForward()
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CCdRipper::Rewind()
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CCdRipper::StopScan()
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CCdRipper::SetScanRate(LONG, LONG)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CCdRipper::GetScanRate(LONG*, LONG*)
{
    return KAVCS_E_UNSUPPORTED;
}

// The current item's length in milliseconds, whatever time format is set; GetPosition relies on
// that for its percentage. It is 0 with an empty list or before the disc has been read.
STDMETHODIMP CCdRipper::GetDuration(LONGLONG* duration)
{
    if (!duration) {
        return E_INVALIDARG;
    }
    // After the last item the ripper reports the last one, done.
    const size_t item = std::min<size_t>(m_item, m_tracks.empty() ? 0 : m_tracks.size() - 1);
    *duration = item < m_tracks.size() ? TrackLengthMs(m_tracks[item]) : 0;
    return S_OK;
}

STDMETHODIMP CCdRipper::GetPosition(LONGLONG* position)
{
    if (!position) {
        return E_INVALIDARG;
    }
    *position = 0;
    if (!m_writerControl) {
        return E_FAIL;
    }
    LONGLONG samples = 0;
    RETURN_IF_FAILED(m_writerControl->GetSamplesWritten(&samples));
    // At 44100 samples a second, 441000 samples are 10000 ms. Multiplying first keeps the
    // fraction: 22050 samples give 500 ms, where dividing first would give 0.
    const LONGLONG ms = samples * 1000 / 44100;
    if (m_timeFormat == kavcs::kTimeMilliseconds) {
        *position = ms;
        return S_OK;
    }
    // Percent of the current item: 30000 ms of 200000 give 15. A length under 100 ms, which
    // includes the 0 of an unknown track, answers 0 and so never divides by zero.
    LONGLONG length = 0;
    (void)GetDuration(&length);
    *position = length < 100 ? 0 : ms * 100 / length;
    return S_OK;
}

STDMETHODIMP CCdRipper::Seek(LONGLONG)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CCdRipper::GetTimeFormatCaps(ULONG* caps)
{
    if (!caps) {
        return E_INVALIDARG;
    }
    *caps = kTimeCaps;
    return S_OK;
}

STDMETHODIMP CCdRipper::GetTimeFormat(LONG* format)
{
    if (!format) {
        return E_INVALIDARG;
    }
    *format = m_timeFormat;
    return S_OK;
}

STDMETHODIMP CCdRipper::SetTimeFormat(LONG format)
{
    if ((static_cast<ULONG>(format) & kTimeCaps) == 0) {
        return KAVCS_E_UNSUPPORTED;
    }
    // Refused while a rip runs or is paused, so the unit of GetPosition does not change under a
    // caller that is polling it.
    if (m_state != kavcs::kStateStopped) {
        return KAVCS_E_NOT_STOPPED;
    }
    m_timeFormat = format;
    return S_OK;
}

STDMETHODIMP CCdRipper::GetState(LONG* state)
{
    if (!state) {
        return E_INVALIDARG;
    }
    *state = m_state;
    return S_OK;
}

} // namespace cdplugin
