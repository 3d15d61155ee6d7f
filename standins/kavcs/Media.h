#pragma once
// The framework's descriptors: KavCsMedia, a property bag, and KavCsDeviceMedia, a property bag that also
// holds a list of items (the device lists, and what CreateMedia gives for kind 2). Any thread: each
// object locks its own state.
#include "PropertyBag.h"

#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"

#include <mutex>
#include <vector>

namespace kavcs_standin {

class CMedia final : public fw::ComObject<CMedia, IKavCsMedia> {
public:
    static const fw::QiEntry kQiTable[];
    CMedia() = default;
    explicit CMedia(PropertyBag properties) : m_properties(std::move(properties)) {}

    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP GetAllProperties(LONG* count, LONG** ids, VARIANT** values) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
    STDMETHODIMP Clone(const GUID* riid, void** ppv) override;
    STDMETHODIMP ClearProperties() override;
    STDMETHODIMP CopyFrom(const GUID* riid, IKavCsMedia* source) override;

    PropertyBag Properties() const;

private:
    mutable std::mutex m_lock;
    PropertyBag m_properties;
};

class CMediaList final : public fw::ComObject<CMediaList, IKavCsMedia, IKavCsMediaList> {
public:
    static const fw::QiEntry kQiTable[];
    CMediaList() = default;
    CMediaList(PropertyBag properties, std::vector<PropertyBag> items)
        : m_properties(std::move(properties)), m_items(std::move(items))
    {
    }

    // IKavCsMedia: the list's own properties; Clone and CopyFrom take the items too.
    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP GetAllProperties(LONG* count, LONG** ids, VARIANT** values) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
    STDMETHODIMP Clone(const GUID* riid, void** ppv) override;
    STDMETHODIMP ClearProperties() override;
    STDMETHODIMP CopyFrom(const GUID* riid, IKavCsMedia* source) override;

    // IKavCsMediaList. Items count from 0; an index outside the list is E_INVALIDARG.
    STDMETHODIMP SetItemCount(LONG count) override;
    STDMETHODIMP GetItemCount(LONG* count) override;
    STDMETHODIMP RemoveAllItems() override;
    STDMETHODIMP GetItemProperty(LONG index, LONG id, VARIANT* value) override;
    STDMETHODIMP PutItemProperty(LONG index, LONG id, VARIANT value) override;
    STDMETHODIMP GetItem(LONG index, const GUID* riid, void** ppv) override;

private:
    mutable std::mutex m_lock;
    PropertyBag m_properties;
    std::vector<PropertyBag> m_items;
};

// The properties of any descriptor, and the items of any list, read through their interfaces.
[[nodiscard]] HRESULT ReadProperties(IKavCsMedia* media, PropertyBag* out);
[[nodiscard]] HRESULT ReadListItems(IKavCsMediaList* list, std::vector<PropertyBag>* out);

// A new descriptor: kind 1 KavCsMedia, kind 2 KavCsDeviceMedia; E_INVALIDARG for another kind.
[[nodiscard]] HRESULT CreateMediaOfKind(LONG kind, REFIID riid, void** ppv);

// Small readers of descriptor values.
std::wstring StringProperty(IKavCsMedia* media, LONG id);
bool LongProperty(IKavCsMedia* media, LONG id, LONG* value);
[[nodiscard]] HRESULT PutLong(IKavCsMedia* media, LONG id, LONG value);
[[nodiscard]] HRESULT PutString(IKavCsMedia* media, LONG id, const std::wstring& value);

} // namespace kavcs_standin
