#pragma once
// KavCsVltFileClass: the protected-audio plug-in's class object. It owns the handler tables read from the
// settings file at its creation and makes file objects and players to the sound device.
#include "VltHandlerManager.h"

#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"

namespace vltfile {

class CVltFileClass final : public fw::ComObject<CVltFileClass, IKavCsClass> {
public:
    static const fw::QiEntry kQiTable[];
    // Creation starts the handler tables; their failure is the creation's. Aggregated or not.
    static HRESULT Create(REFIID iid, void** out);
    static HRESULT CreateAggregated(IUnknown* outer, void** out);

    STDMETHODIMP OpenClass(LONG option) override;
    STDMETHODIMP CloseClass() override;
    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP GetObject(const GUID* riidSource, IKavCsMedia* source, const GUID* riidObject, void** ppv) override;
    STDMETHODIMP GetConverter(const GUID* riidSource, IKavCsMedia* source, const GUID* riidDestination,
                              IKavCsMedia* destination, const GUID* riidConverter, void** ppv) override;
    STDMETHODIMP GetReader(const GUID* riidSource, IKavCsMedia* source, const GUID* riidReader, void** ppv) override;
    STDMETHODIMP GetWriter(const GUID* riidDestination, IKavCsMedia* destination, const GUID* riidWriter,
                           void** ppv) override;

private:
    CVltFileClass() = default;
    static HRESULT Make(IUnknown* outer, REFIID iid, void** out);
    CVltHandlerManager m_manager;
};

} // namespace vltfile
