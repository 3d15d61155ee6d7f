#pragma once
// The built-in file class's object for one file: its properties, and the picture file beside it
// (KavCsStandin.h gives the convention).
#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "contracts/kavcs/KavCs.h"

#include <mutex>
#include <string>

namespace kavcs_standin {

class CFileObject final : public fw::ComObject<CFileObject, IKavCsObject, IKavCsItem> {
public:
    static const fw::QiEntry kQiTable[];
    CFileObject() = default;

    // IKavCsObject
    STDMETHODIMP SetObjectCsManager(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP SetObjectSource(const GUID* riidSource, IKavCsMedia* source) override;
    // KAVCS_E_FILE_MISSING when the file is not there; E_FAIL without a source path.
    STDMETHODIMP OpenObject(LONG openMode) override;
    STDMETHODIMP CloseObject() override;

    // IKavCsItem
    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP GetAllProperties(LONG* count, LONG** ids, VARIANT** values) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
    STDMETHODIMP GetParentItem(const GUID* riid, void** item) override;
    STDMETHODIMP CreateItemDescriptor(const GUID* riid, void** media) override;

private:
    std::wstring Path() const;
    HRESULT PictureBeside(VARIANT* value) const;

    mutable std::mutex m_lock;
    std::wstring m_path;
    fw::ComPtr<IKavCsManager> m_manager;
};

// "<track name without extension>.jpg", else "folder.jpg" in the track's folder; empty when neither is a file.
std::wstring PictureFileBeside(const std::wstring& trackPath);

} // namespace kavcs_standin
