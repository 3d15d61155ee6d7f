#pragma once
// KavCsWmaFileClass: the plug-in's class object. It offers only a player, for ".wma" and ".asf" files
// whose destination is the sound device; no objects, readers or writers. No state.
#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"

namespace wmafile {

class CWmaFileClass final : public fw::ComObject<CWmaFileClass, IKavCsClass> {
public:
    static const fw::QiEntry kQiTable[];

    STDMETHODIMP OpenClass(LONG option) override;
    STDMETHODIMP CloseClass() override;
    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP GetObject(const GUID* riidSource, IKavCsMedia* source, const GUID* riidObject, void** ppv) override;
    STDMETHODIMP GetConverter(const GUID* riidSource, IKavCsMedia* source, const GUID* riidDestination,
                              IKavCsMedia* destination, const GUID* riidConverter, void** ppv) override;
    STDMETHODIMP GetReader(const GUID* riidSource, IKavCsMedia* source, const GUID* riidReader, void** ppv) override;
    STDMETHODIMP GetWriter(const GUID* riidDestination, IKavCsMedia* destination, const GUID* riidWriter,
                           void** ppv) override;
};

// True for a path whose text from its last "." is ".wma" or ".asf", in any case.
bool IsPlayedPath(const wchar_t* path);

} // namespace wmafile
