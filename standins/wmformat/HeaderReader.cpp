/*
 * Opens an ASF file on a worker thread and then answers questions about its streams through the
 * reader and profile interfaces. The worker parses the header, publishes the stream list and the
 * open flag together under the lock, and only then reports the result to the callback. Stream
 * queries therefore make sense once that status has arrived, and fail before it or after closing.
 * Each stream handed out is a separate object with its own copy of the stream's data, so it
 * outlives a close or another open. Playback and profile editing are not implemented.
 */
#include "HeaderReader.h"

#include "AsfFile.h"
#include "framework/Handles.h"

#include <cstring>

namespace {

using Guard = std::lock_guard<std::mutex>;

// The library's name for the kind of an ASF stream; the ASF type itself when it has none.
GUID StreamKind(const asf::Guid& type)
{
    // These two types have no constant in AsfHeader.h, so they are spelled out here.
    const asf::Guid kDegradableJpeg = {0x35907DE0, 0xE415, 0x11CF, {0xA9, 0x17, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
    const asf::Guid kFileTransfer = {0x91BD222C, 0xF21C, 0x497A, {0x8B, 0x6D, 0x5A, 0xA8, 0x6B, 0xFC, 0x01, 0x85}};
    if (type == asf::kAudioMedia) {
        return WMMEDIATYPE_Audio;
    }
    if (type == asf::kVideoMedia) {
        return WMMEDIATYPE_Video;
    }
    if (type == asf::kCommandMedia) {
        return kWmMediaTypeScript;
    }
    // Both image types become one kind, so a caller cannot tell them apart by it.
    if (type == asf::kJfifMedia || type == kDegradableJpeg) {
        return kWmMediaTypeImage;
    }
    if (type == kFileTransfer) {
        return kWmMediaTypeFileTransfer;
    }
    GUID guid;
    // Both structs lay out the same 16 bytes (4, 2, 2 and 8), so a byte copy converts one to the
    // other.
    std::memcpy(&guid, &type, sizeof(guid));
    return guid;
}

// One stream's description, offered both as its configuration and as its media properties. It
// keeps a copy of the stream and never goes back to the reader, so it needs no lock.
class CStreamConfig : public fw::ComObject<CStreamConfig, IWMStreamConfig, IWMMediaProps> {
public:
    static const fw::QiEntry kQiTable[];
    explicit CStreamConfig(const asf::Stream& stream) : m_stream(stream) {}

    STDMETHODIMP GetStreamType(GUID* type) override
    {
        if (!type) {
            return E_POINTER;
        }
        *type = StreamKind(m_stream.type);
        return S_OK;
    }
    STDMETHODIMP GetStreamNumber(WORD* number) override
    {
        if (!number) {
            return E_POINTER;
        }
        *number = m_stream.number;
        return S_OK;
    }
    // The setters refuse because the description is read-only; the names, bitrate and buffer
    // window are not provided either.
    STDMETHODIMP SetStreamNumber(WORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamName(WCHAR*, WORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE) override { return E_NOTIMPL; }
    STDMETHODIMP GetConnectionName(WCHAR*, WORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE) override { return E_NOTIMPL; }
    STDMETHODIMP GetBitrate(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetBitrate(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetBufferWindow(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetBufferWindow(DWORD) override { return E_NOTIMPL; }

    STDMETHODIMP GetType(GUID* type) override { return GetStreamType(type); }
    // The media type, followed by its format block (an audio stream's WAVEFORMATEX).
    STDMETHODIMP GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override
    {
        if (!size) {
            return E_POINTER;
        }
        // Only an audio stream with at least 16 bytes of type data gets a format block. A shorter
        // one is described like the other kinds, by its major type alone, which also keeps the
        // reads of the tag bytes below within the data.
        bool audio = m_stream.type == asf::kAudioMedia && m_stream.typeData.size() >= 16;
        DWORD format = audio ? static_cast<DWORD>(m_stream.typeData.size()) : 0;
        // With 18 bytes of type data the caller needs sizeof(WM_MEDIA_TYPE) + 18. A call with a
        // null `type` only learns this number; the second call passes a buffer of that size.
        DWORD needed = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE)) + format;
        if (!type) {
            *size = needed;
            return S_OK;
        }
        if (*size < needed) {
            *size = needed;
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        }
        // Only the record is cleared; for a stream without a format block, the subtype, format
        // type and format pointer stay zero.
        std::memset(type, 0, sizeof(*type));
        type->majortype = StreamKind(m_stream.type);
        if (audio) {
            // The format tag is the first field, little-endian: bytes 61 01 give 0x0161. Placed in
            // Data1 of the base GUID, it forms the audio subtype.
            WORD tag = static_cast<WORD>(m_stream.typeData[0] | (m_stream.typeData[1] << 8));
            type->subtype = WMMEDIASUBTYPE_Base;
            type->subtype.Data1 = tag;
            type->bFixedSizeSamples = TRUE;
            type->formattype = kWmFormatWaveFormatEx;
            type->cbFormat = format;
            // The block sits right behind the record in the caller's buffer, so the pointer is
            // valid only as long as that buffer is and must not be freed on its own.
            type->pbFormat = reinterpret_cast<BYTE*>(type + 1);
            std::memcpy(type->pbFormat, m_stream.typeData.data(), format);
        }
        *size = needed;
        return S_OK;
    }
    STDMETHODIMP SetMediaType(WM_MEDIA_TYPE*) override { return E_NOTIMPL; }

private:
    asf::Stream m_stream;
};
const fw::QiEntry CStreamConfig::kQiTable[] = {FW_QI_ENTRY(CStreamConfig, IWMStreamConfig, IID_IWMStreamConfig),
                                               FW_QI_ENTRY(CStreamConfig, IWMMediaProps, IID_IWMMediaProps), FW_QI_END};

} // namespace

const fw::QiEntry CHeaderReader::kQiTable[] = {FW_QI_ENTRY(CHeaderReader, IWMReader, IID_IWMReader),
                                               FW_QI_ENTRY(CHeaderReader, IWMProfile, IID_IWMProfile), FW_QI_END};

// A std::thread that is still joinable when destroyed ends the process, so the opener is joined or
// detached first.
CHeaderReader::~CHeaderReader()
{
    JoinOpener();
}

// Call this without holding m_lock: the opener takes that lock to publish its result, and waiting
// for it with the lock held would never end. On the opener's own thread, as when the callback
// calls Close or the opener drops the last reference, a join is impossible, so the thread is
// detached instead.
void CHeaderReader::JoinOpener()
{
    // The opener never waits for this object, so joining it cannot deadlock.
    if (m_opener.joinable() && m_opener.get_id() != std::this_thread::get_id()) {
        m_opener.join();
    } else if (m_opener.joinable()) {
        m_opener.detach();
    }
}

// S_OK means only that the opener was started; whether the file could be opened and parsed arrives
// as the status of WMT_OPENED, together with the caller's `context`.
STDMETHODIMP CHeaderReader::Open(const WCHAR* url, IWMReaderCallback* callback, void* context)
{
    if (!url || !callback) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        // A previous opener must be finished first: assigning to a joinable std::thread ends the
        // process, and a late one could publish its streams over the new state. This can block
        // until the earlier callback returns.
        JoinOpener();
        {
            Guard lock(m_lock);
            m_streams.clear();
            m_open = false;
        }
        // The path is copied because the caller's string may be gone by the time the thread runs.
        std::wstring path(url);
        fw::ComPtr<IWMReaderCallback> sink(callback);
        // The reader stays alive until its opener has told the callback.
        fw::ComPtr<IWMReader> self(static_cast<IWMReader*>(this));
        m_opener = std::thread([this, path, sink, self, context]() {
            wmformat_standin::AsfFile file;
            HRESULT hr = file.Open(path, GENERIC_READ, FILE_SHARE_READ);
            // On failure the list stays empty and the reader stays closed, as set before the
            // thread started.
            if (SUCCEEDED(hr)) {
                Guard lock(m_lock);
                m_streams = file.Header().streams;
                m_open = true;
            }
            // The file is closed and the lock released before the callback runs, so the callback
            // may query the streams or call Close from inside OnStatus.
            file.Close();
            sink->OnStatus(WMT_OPENED, hr, WMT_TYPE_DWORD, nullptr, context);
        });
        return S_OK;
    });
}

STDMETHODIMP CHeaderReader::Close()
{
    // Joined before the lock is taken, so that an opener still running cannot publish its streams
    // after they have been cleared here.
    JoinOpener();
    Guard lock(m_lock);
    m_streams.clear();
    m_open = false;
    return S_OK;
}

// The output and playback methods from here to Resume are not implemented and leave their out
// parameters untouched.
STDMETHODIMP CHeaderReader::GetOutputCount(DWORD* outputs)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::GetOutputProps(DWORD, IWMOutputMediaProps**)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::SetOutputProps(DWORD, IWMOutputMediaProps*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::GetOutputFormatCount(DWORD, DWORD*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::GetOutputFormat(DWORD, DWORD, IWMOutputMediaProps**)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::Start(QWORD, QWORD, float, void*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::Stop()
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::Pause()
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::Resume()
{
    return E_NOTIMPL;
}

// A fixed answer, not read from the file and given even when nothing is open.
STDMETHODIMP CHeaderReader::GetVersion(WMT_VERSION* version)
{
    if (!version) {
        return E_POINTER;
    }
    *version = WMT_VER_9_0;
    return S_OK;
}
STDMETHODIMP CHeaderReader::GetName(WCHAR*, DWORD*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::SetName(const WCHAR*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::GetDescription(WCHAR*, DWORD*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::SetDescription(const WCHAR*)
{
    return E_NOTIMPL;
}

// Before a successful open the count is still written, as 0, along with E_UNEXPECTED.
STDMETHODIMP CHeaderReader::GetStreamCount(DWORD* streams)
{
    if (!streams) {
        return E_POINTER;
    }
    Guard lock(m_lock);
    *streams = static_cast<DWORD>(m_streams.size());
    return m_open ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP CHeaderReader::GetStream(DWORD index, IWMStreamConfig** config)
{
    if (!config) {
        return E_POINTER;
    }
    *config = nullptr;
    // Copied under the lock and turned into an object after it is released, so a Close on another
    // thread cannot pull the entry away in between.
    asf::Stream stream;
    {
        Guard lock(m_lock);
        if (!m_open) {
            return E_UNEXPECTED;
        }
        if (index >= m_streams.size()) {
            return E_INVALIDARG;
        }
        stream = m_streams[index];
    }
    return fw::CreateComInstance<CStreamConfig>(IID_IWMStreamConfig, reinterpret_cast<void**>(config), stream);
}

// Takes the number the file gives the stream, not its position: with streams numbered 2 and 5,
// number 5 finds index 1. If a number occurs twice, the first entry wins. A closed reader has an
// empty list, so it answers E_INVALIDARG here, where GetStream answers E_UNEXPECTED.
STDMETHODIMP CHeaderReader::GetStreamByNumber(WORD number, IWMStreamConfig** config)
{
    if (!config) {
        return E_POINTER;
    }
    *config = nullptr;
    Guard lock(m_lock);
    for (DWORD i = 0; i < m_streams.size(); ++i) {
        if (m_streams[i].number == number) {
            asf::Stream stream = m_streams[i];
            return fw::CreateComInstance<CStreamConfig>(IID_IWMStreamConfig, reinterpret_cast<void**>(config), stream);
        }
    }
    return E_INVALIDARG;
}

// The profile is read-only, so the methods that would change its streams refuse.
STDMETHODIMP CHeaderReader::RemoveStream(IWMStreamConfig*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::RemoveStreamByNumber(WORD)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::AddStream(IWMStreamConfig*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::ReconfigStream(IWMStreamConfig*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::CreateNewStream(REFGUID, IWMStreamConfig**)
{
    return E_NOTIMPL;
}
// Reports 0 rather than E_NOTIMPL, so a caller that loops over the count simply finds nothing and
// never reaches GetMutualExclusion.
STDMETHODIMP CHeaderReader::GetMutualExclusionCount(DWORD* count)
{
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}
STDMETHODIMP CHeaderReader::GetMutualExclusion(DWORD, IWMMutualExclusion**)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::RemoveMutualExclusion(IWMMutualExclusion*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::AddMutualExclusion(IWMMutualExclusion*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CHeaderReader::CreateNewMutualExclusion(IWMMutualExclusion**)
{
    return E_NOTIMPL;
}
