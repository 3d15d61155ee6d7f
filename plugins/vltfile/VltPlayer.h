#pragma once
// KavCsVltFileConverterForPlayback: plays a protected file through its handler's own player. Every command
// is forwarded to the handler player with its result translated; the handler player's events reach a
// hidden window of this object (the thread that created it must pump messages) and go on to the
// converter callback. With a destination that names a device, the handler's graph is re-routed to the
// renderer the framework gives for it.
#include "KavCsVltFile.h"
#include "VltHandlerManager.h"

#include "contracts/vaultune/Vaultune.h"
#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "framework/HiddenWindow.h"
#include "contracts/kavcs/KavCs.h"

#include <string>

namespace vltfile {

// Decodes pairs of hexadecimal digits of `text` (as ANSI text) into out[0..19]: nothing for an odd
// length, stopping at the first pair that is not hexadecimal.
void DecodeHexValue(const wchar_t* text, BYTE out[20]);

class CVltPlayer final : public fw::ComObject<CVltPlayer, IKavCsConverter, IKavCsPlayer, IKavCsVltFileOpen,
                                              IKavCsPlayerGraph, IKavCsAudioControl, IKavCsPlayerOpen> {
public:
    static const fw::QiEntry kQiTable[];
    // With its hidden window; E_FAIL when the window cannot be made.
    static HRESULT Create(REFIID iid, void** out);
    static HRESULT Create(fw::ComPtr<CVltPlayer>& out);
    ~CVltPlayer() override;

    // IKavCsPlayerGraph and IKavCsAudioControl only with a handler graph, IKavCsPlayerOpen only with the
    // handler extension.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

    // The class's set-up: source, destination, readiness, then the path's shared handler and its player.
    [[nodiscard]] HRESULT SetUp(CVltHandlerManager& manager, const GUID* riidSource, IKavCsMedia* source,
                                const GUID* riidDestination, IKavCsMedia* destination);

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

    // IKavCsVltFileOpen
    STDMETHODIMP OpenWithValue(BSTR hexValue, LONGLONG size, LONG value1, LONG value2) override;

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

    // IKavCsAudioControl
    STDMETHODIMP SetVolume(LONG volume) override;
    STDMETHODIMP GetVolume(LONG* volume) override;
    STDMETHODIMP SetBalance(LONG balance) override;
    STDMETHODIMP GetBalance(LONG* balance) override;
    STDMETHODIMP Reserved7(LONG) override { return KAVCS_E_UNSUPPORTED; }
    STDMETHODIMP Reserved8(LONG) override { return KAVCS_E_UNSUPPORTED; }
    STDMETHODIMP Reserved9(LONG) override { return KAVCS_E_UNSUPPORTED; }
    STDMETHODIMP Reserved10(LONG, LONG) override { return KAVCS_E_UNSUPPORTED; }

    // IKavCsPlayerOpen
    STDMETHODIMP OpenForPlay(LONG flag) override;
    STDMETHODIMP SetPlayerValue(LONG value) override;

    // The source description built by SetConverterSource.
    const std::wstring& Description() const { return m_description; }

private:
    CVltPlayer() = default;
    void OnHandlerEvent(WPARAM event);
    HRESULT Ready() const;
    // The handler's check for playing; S_OK only when it neither fails nor refuses. *status is its word.
    HRESULT CheckForPlay(ULONG* status);
    HRESULT RouteGraph();
    // Closes, then the readiness check; E_FAIL without handler player.
    HRESULT Restart();
    HRESULT ExtendedOpen();
    HRESULT Finish(HRESULT hr, ULONG status);
    void ReleaseHandler();

    fw::CHiddenWindow m_window; // the handler player's events arrive here
    fw::ComPtr<IKavCsManager> m_manager;
    IKavCsConverterCallback* m_callback = nullptr; // not held, as the contract says
    fw::ComPtr<IVltPlayer> m_player;
    fw::ComPtr<IVltFileHandler> m_handler;
    fw::ComPtr<IVltPlayerGraph> m_graph;
    fw::ComPtr<IVltPlayerEx> m_extension;
    fw::ScopedBstr m_path;
    fw::ScopedBstr m_key;
    fw::ScopedBstr m_secondText;
    std::wstring m_description;
    fw::ComPtr<IKavCsMedia> m_destination;
    bool m_accepted = false;
    bool m_opened = false;
    bool m_extendedOpen = false;
    BYTE m_value[20] = {};
    LONG m_size = 0;
    LONG m_extendedValue = 5000;
};

} // namespace vltfile
