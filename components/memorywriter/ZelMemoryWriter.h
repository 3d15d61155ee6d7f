#pragma once
// The memory-writer filter: the last filter of a graph, keeping the bytes of every sample that reaches its
// pin "Input" in a ring, from which a reader of the same process takes them. Two threads meet at the ring:
// the graph's streaming thread in Receive waits for room (on the space event, woken by each read, SetStop,
// a flush or the filter's Stop) and puts in as much of a sample as there is room for; the reader polls every
// millisecond until enough bytes are there, the stream has ended, the filter stops, a flush empties the ring,
// SetStop(1) drops the stream or no byte has come for kReadStallMs, and then takes what is there: a source that
// stalls (a paused graph, a drive retrying) holds the reader that long, and holds no lock meanwhile. One buffer
// lock guards the ring and the copies in and out of it.
#include <windows.h>

#include <dshow.h>

#include "ByteRing.h"
#include "ZelMemoryWriterIfaces.h"
#include "framework/BaseFilter.h"
#include "framework/Handles.h"
#include "framework/InputPin.h"

#include <atomic>
#include <mutex>
#include <string>

class CZelMemoryWriter : public fw::FilterObject<CZelMemoryWriter, IFileSinkFilter, IZelMemoryWriter, IZelFilterCheck,
                                                 IKavCsMemorySource> {
public:
    static const fw::QiEntry kQiTable[];
    static constexpr size_t kRingSize = 882000;
    static constexpr size_t kReadBufferSize = 882000;
    static constexpr size_t kMaxFileName = 260;
    // The writer's wait for room, in steps.
    static constexpr DWORD kSpaceWaitMs = 5000;
    // A reader waits this long for a byte before it takes what is there: far longer than a source stalls.
    static constexpr ULONGLONG kReadStallMs = 60000;

    CZelMemoryWriter();
    ~CZelMemoryWriter() override;

    const CLSID& FilterClassId() const override { return CLSID_ZelMemoryWriter; }
    int PinCount() const override { return 1; }
    fw::BasePin* PinAt(int index) override { return index == 0 ? &m_pin : nullptr; }

    // IFileSinkFilter
    STDMETHODIMP SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override;
    // IZelMemoryWriter
    STDMETHODIMP SetBufferSize(LONG size) override;
    STDMETHODIMP ReadBuffered(LONG length, ULONG* read) override;
    STDMETHODIMP SetReadBuffer(void* buffer) override;
    STDMETHODIMP SetStop(LONG flag) override;
    // IZelFilterCheck
    STDMETHODIMP AnswerChallenge(ULONG challenge, ULONG* answer) override;
    // IKavCsMemorySource
    STDMETHODIMP Unsupported() override;
    STDMETHODIMP SetChunkSize(LONG size) override;
    STDMETHODIMP SetDataEvent(HANDLE event) override;
    STDMETHODIMP ReadChunk(LONG* hasData, LONG* size, BYTE** data) override;

protected:
    HRESULT OnStop() override;
    HRESULT OnPause(FILTER_STATE from) override;
    ULONG MiscFlags() const override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
    fw::BasePin* SeekingPin() override { return &m_pin; }

private:
    class CInputPin : public fw::InputPin {
    public:
        explicit CInputPin(CZelMemoryWriter* filter) : fw::InputPin(filter, L"Input", true), m_owner(filter) {}
        HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }

    protected:
        HRESULT OnReceive(IMediaSample* sample) override { return m_owner->Write(sample); }
        HRESULT OnEndOfStream() override;
        void OnBeginFlush() override { m_owner->Flush(); }
        HRESULT OnNewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    private:
        CZelMemoryWriter* m_owner;
    };

    HRESULT Write(IMediaSample* sample);
    void Flush();
    // Moves at most `length` bytes into the read buffer and, when `copy` is given, into a task-allocator copy.
    HRESULT ReadInto(LONG length, ULONG* read, BYTE** copy);
    bool ReaderMayStop(unsigned breaks);

    CInputPin m_pin;
    std::wstring m_fileName;
    fw::UniqueHandle m_file;

    std::mutex m_bufferLock;
    ByteRing m_ring;
    std::atomic<unsigned> m_writes{0}; // counted, so that a waiting reader sees bytes come

    BYTE* m_readBuffer = nullptr;
    bool m_ownsReadBuffer = false;

    std::atomic<LONG> m_stop{0};
    std::atomic<bool> m_streamEnded{false};
    std::atomic<unsigned> m_breaks{0}; // flushes and stops, counted, so that a reader waiting across one sees it
    std::atomic<bool> m_active{false}; // from leaving Stopped to the start of Stop
    fw::UniqueHandle m_spaceEvent;
    std::atomic<HANDLE> m_dataEvent{nullptr}; // the reader's
    std::atomic<LONG> m_chunkSize{0};
};
