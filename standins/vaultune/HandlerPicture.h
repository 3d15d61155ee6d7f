#pragma once
// A picture attribute's value as the handlers hand it out: IVltPicture over a copy of the picture.
#include "VltStandinFile.h"

#include "contracts/vaultune/Vaultune.h"
#include "framework/ComServer.h"

namespace vaultune_standin {

class CHandlerPicture final : public fw::ComObject<CHandlerPicture, IVltPicture> {
public:
    static const fw::QiEntry kQiTable[];
    explicit CHandlerPicture(Picture picture) : m_picture(std::move(picture)) {}

    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
    STDMETHODIMP GetData(LONG* size, BYTE** data) override;
    STDMETHODIMP PutData(LONG size, BYTE* data) override;
    STDMETHODIMP WriteToFile(BSTR fileName) override;
    STDMETHODIMP ReadFromFile(BSTR fileName) override;

private:
    Picture m_picture;
};

// The picture behind any IVltPicture (a handler's or a caller's): its MIME text, path and bytes.
HRESULT ReadPicture(IVltPicture* source, Picture* picture);

} // namespace vaultune_standin
