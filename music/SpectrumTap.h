#pragma once
// The spectrum's tap on the audio being played: a sample grabber inserted into the player's graph, the type
// it connected with, and the buffers it hands on to the wave data the spectrum reads. The controller owns one
// per player chain and keeps the grabber's callback face; the tap converts and appends.
#include <windows.h>

#include <dshow.h>
#include <qedit.h>

#include <mutex>

#include "framework/Handles.h"
#include "music/WaveData.h"
#include "contracts/kavcs/KavCs.h"

class CSpectrumTap {
public:
    explicit CSpectrumTap(CWaveData& buffer) : m_buffer(buffer) {}
    ~CSpectrumTap();
    CSpectrumTap(const CSpectrumTap&) = delete;
    CSpectrumTap& operator=(const CSpectrumTap&) = delete;

    // Puts a grabber into the player's graph that calls `callback` for every buffer, in place of the one
    // before; the capture clock starts again at 0. A failure leaves no grabber.
    [[nodiscard]] HRESULT Insert(IKavCsPlayer* player, ISampleGrabberCB* callback);
    // The grabber stops calling back; it stays in the graph until Remove.
    void Silence();
    // The grabber stops calling back and is let go.
    void Remove();
    // One buffer from the streaming thread: its format when none is known yet, the capture clock advanced by
    // its length, its samples appended. The result of reading the sample's data. `sample` is not null.
    [[nodiscard]] HRESULT Receive(IMediaSample* sample);

private:
    void ReadFormat(const AM_MEDIA_TYPE& type);

    CWaveData& m_buffer;
    fw::ComPtr<ISampleGrabber> m_grabber;
    // The grabber's connected type: the streaming thread reads it while Insert replaces it. The lock is held
    // only to read or swap it, never across a call out.
    std::mutex m_mediaTypeLock;
    AM_MEDIA_TYPE m_mediaType{};
};
