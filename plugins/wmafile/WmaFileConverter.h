#pragma once
// KavCsWmaFileConverter: plays one ".wma" or ".asf" file through the media player control, hosted in a
// child window of its own hidden pop-up window and driven through the control's automation interfaces.
//
// The control exists from OpenConverter to CloseConverter (or the next OpenConverter); Play hands it the file
// each time. The framework state follows the control's play state; the end of the file reaches the callback
// once, as event 8 with state 2. The object and the control live on the thread that created the object,
// which pumps messages: the control delivers its events there.
#include "WmpIds.h"

#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "framework/HiddenWindow.h"
#include "contracts/kavcs/KavCs.h"

#include <string>

namespace wmafile {

class CWmpEventSink;

// The framework state for a play state of the control.
LONG FrameworkState(LONG controlState);

class CWmaFileConverter final
    : public fw::ComObject<CWmaFileConverter, IKavCsConverter, IKavCsPlayer, IKavCsAudioControl> {
public:
    static const fw::QiEntry kQiTable[];
    // Creates the object with its hidden window; E_FAIL when the window cannot be made.
    static HRESULT Create(REFIID iid, void** out);
    ~CWmaFileConverter() override;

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

    // IKavCsAudioControl: the volume of this player is not the framework's to control.
    STDMETHODIMP SetVolume(LONG volume) override;
    STDMETHODIMP GetVolume(LONG* volume) override;
    STDMETHODIMP SetBalance(LONG balance) override;
    STDMETHODIMP GetBalance(LONG* balance) override;
    STDMETHODIMP Reserved7(LONG) override;
    STDMETHODIMP Reserved8(LONG) override;
    STDMETHODIMP Reserved9(LONG) override;
    STDMETHODIMP Reserved10(LONG, LONG) override;

    // From the event sink, on the control's thread.
    void OnPlayStateChange(LONG controlState);

private:
    CWmaFileConverter() = default;
    HRESULT CreateOwnWindow();
    HRESULT CreateControl();
    void TearDownControl();
    HRESULT Settings(fw::ComPtr<IWMPSettings>& settings) const;

    fw::CHiddenWindow m_window; // parent of the host window
    std::wstring m_path;        // source property 500
    fw::ScopedBstr m_key;       // source property 11114, null when the source had none
    fw::ComPtr<IKavCsMedia> m_source;
    fw::ComPtr<IKavCsMedia> m_destination;
    fw::ComPtr<IKavCsManager> m_manager;
    IKavCsConverterCallback* m_callback = nullptr; // not held, as the contract says
    HWND m_host = nullptr;                         // "AtlAxWin71" child hosting the control
    fw::ComPtr<IWMPPlayer> m_player;
    fw::ComPtr<IWMPControls> m_controls;
    fw::ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    fw::ComPtr<CWmpEventSink> m_sink;
};

} // namespace wmafile
