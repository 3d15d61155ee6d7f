#pragma once
// The built-in file class's player: a DirectShow graph on one file, rendered to the sound device (or the
// Null Renderer), driven through IKavCsPlayer, extended through IKavCsPlayerGraph, reporting to its
// converter callback from a thread of its own (KavCsStandin.h gives the behaviour).
#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "contracts/kavcs/KavCs.h"

#include <memory>

namespace kavcs_standin {

struct PlayerCore;

class CFilePlayer final
    : public fw::ComObject<CFilePlayer, IKavCsConverter, IKavCsPlayer, IKavCsPlayerGraph, IKavCsAudioControl> {
public:
    static const fw::QiEntry kQiTable[];
    CFilePlayer();
    ~CFilePlayer() override;

    // KAVCS_STANDIN_REFUSE "graph" hides IKavCsPlayerGraph.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

    // IKavCsConverter
    STDMETHODIMP SetConverterCsManager(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP SetConverterSource(const GUID* riidSource, IKavCsMedia* source) override;
    STDMETHODIMP SetConverterDestination(const GUID* riidDestination, IKavCsMedia* destination) override;
    STDMETHODIMP SetConverterCallback(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP OpenConverter(LONG option) override;
    STDMETHODIMP CloseConverter() override;

    // IKavCsPlayer
    STDMETHODIMP GetPlayCaps(ULONG* caps) override;
    STDMETHODIMP Play() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause(LONG pause) override;
    STDMETHODIMP SetRate(double rate) override;
    STDMETHODIMP GetRate(double* rate) override;
    STDMETHODIMP FastForward() override;
    STDMETHODIMP Rewind() override;
    STDMETHODIMP StopScan() override;
    STDMETHODIMP SetScanRate(LONG play, LONG skip) override;
    STDMETHODIMP GetScanRate(LONG* play, LONG* skip) override;
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    STDMETHODIMP GetPosition(LONGLONG* position) override;
    STDMETHODIMP Seek(LONGLONG distance) override;
    STDMETHODIMP GetTimeFormatCaps(ULONG* caps) override;
    STDMETHODIMP GetTimeFormat(LONG* format) override;
    STDMETHODIMP SetTimeFormat(LONG format) override;
    STDMETHODIMP GetState(LONG* state) override;

    // IKavCsPlayerGraph
    STDMETHODIMP InsertFilter(const GUID* clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin, const GUID* riid,
                              void** ppv) override;
    STDMETHODIMP FindAudioFilter(const GUID* riid, void** ppv) override;
    STDMETHODIMP FindVideoFilter(const GUID* riid, void** ppv) override;
    STDMETHODIMP QueryGraphInterface(const GUID* riid, void** ppv) override;
    STDMETHODIMP FindFilter(LPCWSTR name, const GUID* riid, void** ppv) override;
    STDMETHODIMP CreateGraph() override;
    STDMETHODIMP ReleaseGraph() override;
    STDMETHODIMP ConnectPins(const GUID* riid1, IUnknown* filter1, LPCWSTR pin1, const GUID* riid2, IUnknown* filter2,
                             LPCWSTR pin2) override;
    STDMETHODIMP AddFilter(const GUID* clsid, void* reserved, IBaseFilter** filter) override;
    STDMETHODIMP DisconnectPin(const GUID* riidFilter, IUnknown* filter, LPCWSTR pin, const GUID* riidPin, void** ppPin,
                               void** ppConnectedPin) override;

    // IKavCsAudioControl: kept while no renderer takes it (the Null Renderer has no volume).
    STDMETHODIMP SetVolume(LONG volume) override;
    STDMETHODIMP GetVolume(LONG* volume) override;
    STDMETHODIMP SetBalance(LONG balance) override;
    STDMETHODIMP GetBalance(LONG* balance) override;
    STDMETHODIMP Reserved7(LONG) override { return KAVCS_E_UNSUPPORTED; }
    STDMETHODIMP Reserved8(LONG) override { return KAVCS_E_UNSUPPORTED; }
    STDMETHODIMP Reserved9(LONG) override { return KAVCS_E_UNSUPPORTED; }
    STDMETHODIMP Reserved10(LONG, LONG) override { return KAVCS_E_UNSUPPORTED; }

private:
    // Shared with the event thread, which may outlive this object by the callback it is making.
    std::shared_ptr<PlayerCore> m_core;
};

} // namespace kavcs_standin
