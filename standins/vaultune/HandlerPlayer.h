#pragma once
// A handler's player: the file's wave data through the stand-in playback path, its events posted to the
// window it is given (VaultuneStandin.h).
#include "contracts/vaultune/Vaultune.h"
#include "framework/ComServer.h"

#include <memory>

namespace vaultune_standin {

struct HandlerPlayerCore;

class CHandlerPlayer final
    : public fw::ComObject<CHandlerPlayer, IVltPlayer, IVltPlayerGraph, IVltPlayerEx, IVltPlayerSource> {
public:
    static const fw::QiEntry kQiTable[];
    static HRESULT Create(REFIID iid, void** out);
    CHandlerPlayer();
    ~CHandlerPlayer() override;

    // IVltPlayerSource only when VLT_STANDIN_SOURCE is "1"; IVltPlayerGraph unless refused.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

    // IVltPlayer
    STDMETHODIMP Open(BSTR path, LONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP Play() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Resume() override;
    STDMETHODIMP SetRate(double rate) override;
    STDMETHODIMP GetRate(double* rate) override;
    STDMETHODIMP FastForward() override { return E_NOTIMPL; }
    STDMETHODIMP Rewind() override { return E_NOTIMPL; }
    STDMETHODIMP StopScan() override { return E_NOTIMPL; }
    STDMETHODIMP SetScanRate(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetScanRate(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDuration(LONG* duration) override;
    STDMETHODIMP GetPosition(LONG* position) override;
    STDMETHODIMP Seek(LONG position, LONG origin) override;
    STDMETHODIMP GetState(SHORT* state) override;
    STDMETHODIMP SetEventWindow(HWND window, UINT message) override;

    // IVltPlayerGraph
    STDMETHODIMP InsertFilter(const GUID* clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin, const GUID* riid,
                              void** ppv) override;
    STDMETHODIMP FindAudioFilter(const GUID* riid, void** ppv) override;
    STDMETHODIMP QueryGraphInterface(const GUID* riid, void** ppv) override;
    STDMETHODIMP FindFilter(LPCWSTR name, const GUID* riid, void** ppv) override;
    STDMETHODIMP CreateGraph() override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseGraph() override { return E_NOTIMPL; }
    STDMETHODIMP ConnectPins(const GUID*, IUnknown*, LPCWSTR, const GUID*, IUnknown*, LPCWSTR) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP AddFilter(const GUID*, void*, IBaseFilter** filter) override;
    STDMETHODIMP DisconnectPin(const GUID* riidFilter, IUnknown* filter, LPCWSTR pin, const GUID* riidPin, void** ppPin,
                               void** ppConnectedPin) override;

    // IVltPlayerEx
    STDMETHODIMP OpenWithValue(BSTR path, const BYTE* value20, LONG size, LONG extended, LONG reserved) override;
    STDMETHODIMP SetValue(LONG value) override;

    // IVltPlayerSource
    STDMETHODIMP Open(BSTR path, BSTR secondText) override;
    STDMETHODIMP SetDescription(BSTR description) override;

private:
    HRESULT OpenFile(BSTR path, LONG mode);
    // Shared with the event thread, which may outlive this object by the post it is making.
    std::shared_ptr<HandlerPlayerCore> m_core;
};

} // namespace vaultune_standin
