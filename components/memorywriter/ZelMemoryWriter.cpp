#include "ZelMemoryWriter.h"

#include "framework/Result.h"
#include "framework/TickCount.h"
#include "contracts/kavcs/KavCsConstants.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

namespace {
using BufferGuard = std::lock_guard<std::mutex>;
}

const fw::QiEntry CZelMemoryWriter::kQiTable[] = {
    FW_QI_ENTRY(CZelMemoryWriter, IFileSinkFilter, IID_IFileSinkFilter),
    FW_QI_ENTRY(CZelMemoryWriter, IZelMemoryWriter, IID_IZelMemoryWriter),
    FW_QI_ENTRY(CZelMemoryWriter, IZelFilterCheck, IID_IZelFilterCheck),
    FW_QI_ENTRY(CZelMemoryWriter, IKavCsMemorySource, IID_IKavCsMemorySource), FW_QI_END};

CZelMemoryWriter::CZelMemoryWriter() : m_pin(this), m_ring(kRingSize)
{
    m_spaceEvent.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!m_spaceEvent) {
        throw std::bad_alloc();
    }
}

CZelMemoryWriter::~CZelMemoryWriter()
{
    if (m_ownsReadBuffer) {
        ::CoTaskMemFree(m_readBuffer);
    }
}

HRESULT CZelMemoryWriter::OnStop()
{
    m_file.reset();
    // A reader that waits for more sees the end, also when the filter starts again at once, and a writer that
    // waits for room lets go.
    m_active = false;
    m_streamEnded = true;
    ++m_breaks;
    ::SetEvent(m_spaceEvent.get());
    return S_OK;
}

HRESULT CZelMemoryWriter::OnPause(FILTER_STATE from)
{
    // A new stream starts when the filter leaves Stopped; an end of stream that arrives while paused stays.
    if (from == State_Stopped) {
        m_streamEnded = false;
        m_active = true;
    }
    return S_OK;
}

HRESULT CZelMemoryWriter::CInputPin::OnEndOfStream()
{
    m_owner->m_streamEnded = true;
    return S_OK;
}

void CZelMemoryWriter::Flush()
{
    {
        BufferGuard lock(m_bufferLock);
        m_ring.Clear();
    }
    ++m_breaks;
    ::SetEvent(m_spaceEvent.get());
}

HRESULT CZelMemoryWriter::Write(IMediaSample* sample)
{
    BYTE* data = nullptr;
    RETURN_IF_FAILED(sample->GetPointer(&data));
    long length = sample->GetActualDataLength();
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    size_t done = 0;
    for (;;) {
        if (m_stop.load() == 1) {
            BufferGuard lock(m_bufferLock);
            m_ring.Clear();
            return S_OK;
        }
        // Stop and flush end the wait for room, so that the graph never hangs on a reader that went away.
        if (!m_active.load()) {
            return VFW_E_WRONG_STATE;
        }
        if (m_pin.IsFlushing()) {
            return S_FALSE;
        }
        // As much of the sample goes in as there is room for: waiting for room for all of it would leave a
        // ring that two samples do not fit short of what a reader asks for, and a sample larger than the ring
        // would never go in.
        size_t piece = 0;
        {
            BufferGuard lock(m_bufferLock);
            piece = std::min(n - done, m_ring.Space());
            if (piece > 0) {
                (void)m_ring.Write(data + done, piece);
            }
        }
        done += piece;
        if (piece > 0) {
            ++m_writes;
        }
        if (piece > 0 || n == 0) {
            HANDLE dataEvent = m_dataEvent.load();
            if (dataEvent) {
                ::SetEvent(dataEvent);
            }
        }
        if (done == n) {
            return S_OK;
        }
        if (piece == 0) {
            ::WaitForSingleObject(m_spaceEvent.get(), kSpaceWaitMs);
        }
    }
}

bool CZelMemoryWriter::ReaderMayStop(unsigned breaks)
{
    return m_streamEnded.load() || m_stop.load() == 1 || m_breaks.load() != breaks;
}

HRESULT CZelMemoryWriter::ReadInto(LONG length, ULONG* read, BYTE** copy)
{
    *read = 0;
    if (length < 0) {
        return E_INVALIDARG;
    }
    size_t target = 0;
    {
        BufferGuard lock(m_bufferLock);
        if (!m_readBuffer) {
            m_readBuffer = static_cast<BYTE*>(::CoTaskMemAlloc(kReadBufferSize));
            if (!m_readBuffer) {
                return E_OUTOFMEMORY;
            }
            m_ownsReadBuffer = true;
        }
        target = static_cast<size_t>(length);
        if (m_ownsReadBuffer) {
            target = std::min(target, kReadBufferSize);
        }
    }
    // More than the ring holds can never be there at once. The check and the take are one step under the
    // lock, so that of two readers the one that finds too little after the other's take waits on.
    const size_t wanted = target;
    const unsigned breaks = m_breaks.load();
    unsigned writes = m_writes.load();
    ULONGLONG lastByte = fw::TickCount64();
    size_t n = 0;
    for (;;) {
        {
            BufferGuard lock(m_bufferLock);
            const bool enough = m_ring.Filled() >= std::min(wanted, m_ring.Size());
            if (enough || ReaderMayStop(breaks) || fw::TickCount64() - lastByte >= kReadStallMs) {
                n = std::min(wanted, m_ring.Filled());
                if (copy && n > 0) {
                    *copy = static_cast<BYTE*>(::CoTaskMemAlloc(n));
                    if (!*copy) {
                        return E_OUTOFMEMORY;
                    }
                }
                n = m_ring.Read(m_readBuffer, n);
                if (copy && n > 0) {
                    std::memcpy(*copy, m_readBuffer, n);
                }
                break;
            }
        }
        if (m_writes.load() != writes) {
            writes = m_writes.load();
            lastByte = fw::TickCount64();
        }
        ::Sleep(1);
    }
    *read = static_cast<ULONG>(n);
    ::SetEvent(m_spaceEvent.get());
    return S_OK;
}

STDMETHODIMP CZelMemoryWriter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*)
{
    if (!name) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        if (std::wcslen(name) > kMaxFileName) {
            return ERROR_FILENAME_EXCED_RANGE; // as it is, not as an HRESULT
        }
        std::lock_guard<std::recursive_mutex> lock(StateLock());
        m_fileName = name;
        BOOL usedDefault = FALSE;
        int bytes = ::WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, &usedDefault);
        // A name the code page cannot hold would create another file than the one asked for.
        if (bytes <= 0 || usedDefault) {
            return ERROR_INVALID_NAME;
        }
        std::string ansi(static_cast<size_t>(bytes), '\0');
        if (::WideCharToMultiByte(CP_ACP, 0, name, -1, &ansi[0], bytes, nullptr, nullptr) <= 0) {
            return ERROR_INVALID_NAME;
        }
        m_file.reset(
            ::CreateFileA(ansi.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!m_file) {
            return fw::HresultFromLastError();
        }
        m_file.reset(); // nothing is ever written to it
        return S_OK;
    });
}

STDMETHODIMP CZelMemoryWriter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type)
{
    if (!name) {
        return E_POINTER;
    }
    *name = nullptr;
    if (type) {
        std::memset(type, 0, sizeof(*type));
    }
    std::lock_guard<std::recursive_mutex> lock(StateLock());
    if (!m_fileName.empty()) {
        size_t bytes = (m_fileName.size() + 1) * sizeof(wchar_t);
        *name = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
        if (!*name) {
            return E_OUTOFMEMORY;
        }
        std::memcpy(*name, m_fileName.c_str(), bytes);
    }
    return S_OK;
}

STDMETHODIMP CZelMemoryWriter::SetBufferSize(LONG size)
{
    if (size <= 0) {
        return E_INVALIDARG;
    }
    {
        BufferGuard lock(m_bufferLock);
        // The new ring starts empty: positions of the old one would point past a smaller one.
        if (!m_ring.Reset(static_cast<size_t>(size))) {
            return E_OUTOFMEMORY;
        }
    }
    ::SetEvent(m_spaceEvent.get());
    return S_OK;
}

STDMETHODIMP CZelMemoryWriter::ReadBuffered(LONG length, ULONG* read)
{
    if (!read) {
        return E_POINTER;
    }
    return ReadInto(length, read, nullptr);
}

STDMETHODIMP CZelMemoryWriter::SetReadBuffer(void* buffer)
{
    if (!buffer) {
        return S_FALSE;
    }
    BufferGuard lock(m_bufferLock);
    if (m_ownsReadBuffer) {
        ::CoTaskMemFree(m_readBuffer);
    }
    m_readBuffer = static_cast<BYTE*>(buffer);
    m_ownsReadBuffer = false;
    return S_OK;
}

STDMETHODIMP CZelMemoryWriter::SetStop(LONG flag)
{
    m_stop = flag;
    ::SetEvent(m_spaceEvent.get());
    return S_OK;
}

STDMETHODIMP CZelMemoryWriter::AnswerChallenge(ULONG challenge, ULONG* answer)
{
    if (!answer) {
        return E_POINTER;
    }
    *answer = ZelFilterCheckAnswer(challenge, CLSID_ZelMemoryWriter);
    return S_OK;
}

STDMETHODIMP CZelMemoryWriter::Unsupported()
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CZelMemoryWriter::SetChunkSize(LONG size)
{
    m_chunkSize = size;
    return S_OK;
}

STDMETHODIMP CZelMemoryWriter::SetDataEvent(HANDLE event)
{
    m_dataEvent = event;
    return S_OK;
}

STDMETHODIMP CZelMemoryWriter::ReadChunk(LONG* hasData, LONG* size, BYTE** data)
{
    if (!hasData || !size || !data) {
        return E_INVALIDARG;
    }
    *hasData = 0;
    *size = 0;
    *data = nullptr;
    ULONG read = 0;
    HRESULT hr = ReadInto(m_chunkSize.load(), &read, data);
    if (FAILED(hr)) {
        return hr;
    }
    *size = static_cast<LONG>(read);
    *hasData = read > 0 ? 1 : 0;
    return S_OK;
}
