/*
 * Answers the converter and player interfaces with constants. Opening, closing and the time format
 * calls report success, while the transport commands report E_FAIL, so a host can take it through
 * set-up but cannot start playback with it. None of the inline methods reads or changes a member,
 * so their answers do not depend on the order of calls.
 */
#pragma once
// KavCsVltFileConverter: the inert converter registered beside the player and made only by the class
// factory. It keeps what it is given and plays nothing.
#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "contracts/kavcs/KavCs.h"

namespace vltfile {

class CVltInertConverter final : public fw::ComObject<CVltInertConverter, IKavCsConverter, IKavCsPlayer> {
public:
    static const fw::QiEntry kQiTable[];
    CVltInertConverter() = default;

    STDMETHODIMP SetConverterCsManager(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP SetConverterSource(const GUID* riidSource, IKavCsMedia* source) override;
    STDMETHODIMP SetConverterDestination(const GUID* riidDestination, IKavCsMedia* destination) override;
    STDMETHODIMP SetConverterCallback(const GUID* riid, IUnknown* unknown) override;
    // Success here means nothing was opened: no path or destination is checked, so repeated opens
    // and a close without an open give the same result.
    STDMETHODIMP OpenConverter(LONG) override { return S_OK; }
    STDMETHODIMP CloseConverter() override { return S_OK; }

    STDMETHODIMP GetPlayCaps(ULONG*) override { return S_OK; }
    // E_FAIL tells the host at once that there is no playback, and pointer arguments of the
    // failing calls are left unwritten.
    STDMETHODIMP Play() override { return E_FAIL; }
    STDMETHODIMP Stop() override { return E_FAIL; }
    STDMETHODIMP Pause(LONG) override { return E_FAIL; }
    STDMETHODIMP SetRate(double) override { return E_FAIL; }
    STDMETHODIMP GetRate(double*) override { return E_FAIL; }
    STDMETHODIMP FastForward() override { return E_FAIL; }
    STDMETHODIMP Rewind() override { return E_FAIL; }
    STDMETHODIMP StopScan() override { return E_FAIL; }
    STDMETHODIMP SetScanRate(LONG, LONG) override { return E_FAIL; }
    STDMETHODIMP GetScanRate(LONG*, LONG*) override { return E_FAIL; }
    STDMETHODIMP GetDuration(LONGLONG*) override { return E_FAIL; }
    STDMETHODIMP GetPosition(LONGLONG*) override { return E_FAIL; }
    STDMETHODIMP Seek(LONGLONG) override { return E_FAIL; }
    STDMETHODIMP GetTimeFormatCaps(ULONG*) override { return S_OK; }
    STDMETHODIMP GetTimeFormat(LONG*) override { return S_OK; }
    STDMETHODIMP SetTimeFormat(LONG) override { return S_OK; }
    STDMETHODIMP GetState(LONG*) override { return E_FAIL; }

private:
    fw::ComPtr<IKavCsManager> m_manager;
    fw::ScopedBstr m_path;
    fw::ScopedBstr m_key;
    fw::ComPtr<IKavCsMedia> m_destination;
    // A raw pointer adds no reference, so the callback has to outlive its use here.
    IKavCsConverterCallback* m_callback = nullptr; // not held
};

} // namespace vltfile
