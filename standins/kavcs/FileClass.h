#pragma once
// The stand-in's own class for files (kClsidFileClass, category 1, kind 2): objects for files and players
// to the sound device. Routed to like a plug-in's class; not registered and not in a .KAVCS file.
#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"

namespace kavcs_standin {

class CFileClass final : public fw::ComObject<CFileClass, IKavCsClass> {
public:
    static const fw::QiEntry kQiTable[];
    CFileClass() = default;

    STDMETHODIMP OpenClass(LONG option) override;
    STDMETHODIMP CloseClass() override;
    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP GetObject(const GUID* riidSource, IKavCsMedia* source, const GUID* riidObject, void** ppv) override;
    // A player for a destination of kind 3; any other destination is KAVCS_E_UNSUPPORTED.
    STDMETHODIMP GetConverter(const GUID* riidSource, IKavCsMedia* source, const GUID* riidDestination,
                              IKavCsMedia* destination, const GUID* riidConverter, void** ppv) override;
    STDMETHODIMP GetReader(const GUID* riidSource, IKavCsMedia* source, const GUID* riidReader, void** ppv) override;
    STDMETHODIMP GetWriter(const GUID* riidDestination, IKavCsMedia* destination, const GUID* riidWriter,
                           void** ppv) override;
};

} // namespace kavcs_standin
