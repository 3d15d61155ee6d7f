#pragma once
// The stand-in of the CD writer filter ZelNorvaneCDSrcWriter.ax: a renderer whose input pin "Input" takes the
// PCM that the WAVE parser reads from the CD source and writes one WAVE file per track of the run (the run's
// tracks, sizes and paths come through its control before StartWriting). When a file has all its bytes it
// is closed and the sink hears 204 (the next item is announced) and 200 (the item is written); after the
// run's last file, 201, and the completion count becomes 1. A file that cannot be created or written is
// reported as 202 with the HRESULT of the Win32 error as wParam, and nothing more is written.
// Script keys (VDISC\SCRIPT.TXT of the disc being read are not visible here; environment instead):
// ZELCDWRITER_FAIL_AFTER=<bytes> fails the writing (202, ERROR_DISK_FULL) after that many bytes of a run;
// ZELCDWRITER_PACE_MS=<ms> holds each sample that long before writing it, as a drive that reads at its own
// speed keeps the file open while the rip goes on.
// Call log: ZELCDWRITER_LOG receives "key <value>", "run <count>", "track <n> <bytes> <path>", "start",
// "written <path>", "failed <error>", "stop", "type <type>", "rate <rate>", "settings".
#include "contracts/zelcdsrc/ZelCdSrc.h"
#include "framework/BaseFilter.h"
#include "framework/InputPin.h"

#include <mutex>
#include <string>
#include <vector>

namespace zelcdwriter {

class CCdWriter;

class CCdWriterPin final : public fw::InputPin {
public:
    explicit CCdWriterPin(CCdWriter* filter);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;

protected:
    HRESULT OnReceive(IMediaSample* sample) override;

private:
    CCdWriter* m_writer;
};

class CCdWriter final : public fw::FilterObject<CCdWriter, IZelCdSrcWriterControl> {
public:
    static const fw::QiEntry kQiTable[];
    CCdWriter();
    ~CCdWriter() override;

    const CLSID& FilterClassId() const override { return zelcd::kClsidCdWriter; }
    int PinCount() const override { return 1; }
    fw::BasePin* PinAt(int index) override { return index == 0 ? &m_pin : nullptr; }

    // IZelCdSrcWriterControl
    STDMETHODIMP GetSamplesWritten(LONGLONG* samples) override;
    STDMETHODIMP SetKey(LONG value) override;
    STDMETHODIMP GetCompletionCount(LONG* count) override;
    STDMETHODIMP StopWriting() override;
    STDMETHODIMP SetRunTrackCount(LONG count) override;
    STDMETHODIMP SetTrackSize(LONG n, LONG bytes) override;
    STDMETHODIMP SetTrackData(LONG n, BYTE* block, LONG value) override;
    STDMETHODIMP SetTrackPath(LONG n, LPCWSTR path) override;
    STDMETHODIMP SetFileType(ULONG type) override;
    STDMETHODIMP StartWriting() override;
    STDMETHODIMP SetBitRate(LONG rate) override;
    STDMETHODIMP SetMode(LONG value) override;
    STDMETHODIMP IsTrackSkipped(LONG n, LONG* skipped) override;
    STDMETHODIMP SetNotify(const GUID* riid, IUnknown* sink) override;
    STDMETHODIMP SetEncoderSettings(const GUID* riid, IUnknown* settings) override;

    // From the pin's streaming thread.
    HRESULT Write(const BYTE* data, LONG size);

protected:
    ULONG MiscFlags() const override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
    fw::BasePin* SeekingPin() override { return &m_pin; }

private:
    struct Item {
        LONG bytes = 0;
        std::wstring path;
    };
    void CloseFile(bool complete);
    bool OpenNext();
    void Notify(LONG code, LONG wParam, LONG lParam);

    CCdWriterPin m_pin;
    std::mutex m_lock; // the run, between the control's thread and the streaming thread
    std::vector<Item> m_items;
    size_t m_current = 0;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    LONG m_fileBytes = 0;   // of the file being written, kept after the run's last file
    LONGLONG m_written = 0; // bytes of the run
    LONG m_completions = 0;
    bool m_writing = false;
    bool m_failed = false;
    LONG m_key = 0;
    LONGLONG m_failAfter = -1;
    LONGLONG m_abortAfter = -1; // the graph is told of an error abort after so many bytes of a run
    bool m_openOnStart = false; // the run's first file is opened at StartWriting, as real writers do
    DWORD m_paceMs = 0;
    std::mutex m_sinkLock;
    fw::ComPtr<IKavCsCdNotify> m_sink;
};

} // namespace zelcdwriter
