#pragma once
// KavCsVltFileObject: one protected audio file, opened through a handler instance of its own, whose tags
// the framework reads and writes as its properties.
#include "VltHandlerManager.h"

#include "contracts/vaultune/Vaultune.h"
#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "contracts/kavcs/KavCs.h"

namespace vltfile {

class CVltFileObject final : public fw::ComObject<CVltFileObject, IKavCsObject, IKavCsItem> {
public:
    static const fw::QiEntry kQiTable[];
    CVltFileObject() = default;
    ~CVltFileObject() override;

    // Takes a copy of the class's tables, reads the source's path and makes the handler instance; the file
    // is not opened yet.
    [[nodiscard]] HRESULT SetUp(const CVltHandlerManager& manager, IKavCsMedia* source);

    // IKavCsObject
    STDMETHODIMP SetObjectCsManager(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP SetObjectSource(const GUID* riidSource, IKavCsMedia* source) override;
    STDMETHODIMP OpenObject(LONG mode) override;
    STDMETHODIMP CloseObject() override;

    // IKavCsItem
    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP GetAllProperties(LONG* count, LONG** ids, VARIANT** values) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
    STDMETHODIMP GetParentItem(const GUID* riid, void** item) override;
    STDMETHODIMP CreateItemDescriptor(const GUID* riid, void** media) override;

private:
    HRESULT OpenChecked(LONG mode, ULONG* status);
    HRESULT ChannelVariant(VARIANT* value);
    HRESULT InformationValue(LONG handlerId, VARIANT* value);
    // The first value of a handler attribute as a number; 0 when it has none. The read's HRESULT.
    HRESULT FirstNumber(LONG handlerId, LONG* number);

    fw::ScopedBstr m_path;
    fw::ComPtr<IVltFileAttributes> m_attributes;
    fw::ComPtr<IKavCsManager> m_manager;
    bool m_opened = false;
    CVltHandlerManager m_tables;
};

} // namespace vltfile
