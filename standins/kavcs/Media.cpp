/*
 * Implements two COM descriptors on top of PropertyBag, one with properties alone and one that
 * adds a list of item bags, plus free helpers that work on descriptors through their interfaces.
 * Values are copied as they pass in or out, so a clone or a fetched item can change without
 * touching the object it came from. CopyFrom goes through ReadProperties and ReadListItems, which
 * use interface calls alone and so accept a source of another class. Those calls come before the
 * target's own lock is taken, and the finished result is then moved in.
 */
#include "Media.h"

#include "framework/Handles.h"

#include <new>
#include <string>

namespace kavcs_standin {

const fw::QiEntry CMedia::kQiTable[] = {FW_QI_ENTRY(CMedia, IKavCsMedia, IID_IKavCsMedia), FW_QI_END};
// CMediaList also answers for IKavCsMediaList, which CMedia does not; CMediaList::CopyFrom relies
// on this to tell whether a source has items.
const fw::QiEntry CMediaList::kQiTable[] = {FW_QI_ENTRY(CMediaList, IKavCsMedia, IID_IKavCsMedia),
                                            FW_QI_ENTRY(CMediaList, IKavCsMediaList, IID_IKavCsMediaList), FW_QI_END};

// Gathers the items in a local vector, so a failure on one of them leaves *out as it was. The
// count is read once: if a CMediaList shrinks from 3 to 2 meanwhile, GetItem(2) returns
// E_INVALIDARG and the whole read fails. push_back can throw, so CopyFrom calls this inside
// fw::ComGuard.
HRESULT ReadListItems(IKavCsMediaList* list, std::vector<PropertyBag>* out)
{
    LONG count = 0;
    HRESULT hr = list->GetItemCount(&count);
    if (FAILED(hr)) {
        return hr;
    }
    std::vector<PropertyBag> items;
    for (LONG i = 0; i < count; ++i) {
        fw::ComPtr<IKavCsMedia> item;
        hr = list->GetItem(i, &IID_IKavCsMedia, item.PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
        PropertyBag bag;
        hr = ReadProperties(item.Get(), &bag);
        if (FAILED(hr)) {
            return hr;
        }
        items.push_back(std::move(bag));
    }
    *out = std::move(items);
    return S_OK;
}

HRESULT ReadProperties(IKavCsMedia* media, PropertyBag* out)
{
    if (!media) {
        return E_POINTER;
    }
    LONG count = 0;
    LONG* ids = nullptr;
    VARIANT* values = nullptr;
    HRESULT hr = media->GetAllProperties(&count, &ids, &values);
    if (FAILED(hr)) {
        return hr;
    }
    PropertyBag bag;
    for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        hr = bag.Put(ids[i], values[i]);
    }
    // The arrays belong to this function once GetAllProperties succeeds. This loop covers the full
    // count even if the one above stopped early: with 3 values and a failed Put on the second, all
    // 3 still have to be cleared. An empty bag gives null arrays, which CoTaskMemFree accepts.
    for (LONG i = 0; i < count; ++i) {
        ::VariantClear(&values[i]);
    }
    ::CoTaskMemFree(ids);
    ::CoTaskMemFree(values);
    if (SUCCEEDED(hr)) {
        *out = std::move(bag);
    }
    return hr;
}

// *ppv is nulled before the kind is looked at, so an unknown kind leaves the caller a null pointer
// along with E_INVALIDARG.
HRESULT CreateMediaOfKind(LONG kind, REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (kind == kavcs::kDescriptorPlain) {
        return fw::CreateComInstance<CMedia>(riid, ppv);
    }
    if (kind == kavcs::kDescriptorList) {
        return fw::CreateComInstance<CMediaList>(riid, ppv);
    }
    return E_INVALIDARG;
}

// No conversion is tried: a number, a missing property and a null media all give an empty string,
// the same as a stored empty one. The length comes from SysStringLen, so embedded null characters
// survive.
std::wstring StringProperty(IKavCsMedia* media, LONG id)
{
    fw::ScopedVariant value;
    if (!media || FAILED(media->GetProperty(id, value.Put())) || value.Get().vt != VT_BSTR || !value.Get().bstrVal) {
        return {};
    }
    return std::wstring(value.Get().bstrVal, ::SysStringLen(value.Get().bstrVal));
}

// Accepts whatever VariantChangeType can turn into VT_I4, so a stored string "12" gives 12, and a
// property stored as VT_EMPTY gives 0 with true. On false, *out is not written, and a default the
// caller put there stays.
bool LongProperty(IKavCsMedia* media, LONG id, LONG* out)
{
    fw::ScopedVariant value;
    if (!media || FAILED(media->GetProperty(id, value.Put()))) {
        return false;
    }
    VARIANT converted;
    ::VariantInit(&converted);
    if (FAILED(::VariantChangeType(&converted, const_cast<VARIANT*>(&value.Get()), 0, VT_I4))) {
        return false;
    }
    *out = converted.lVal;
    return true;
}

HRESULT PutLong(IKavCsMedia* media, LONG id, LONG value)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = value;
    return media->PutProperty(id, v);
}

HRESULT PutString(IKavCsMedia* media, LONG id, const std::wstring& value)
{
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    if (!v.bstrVal) {
        return E_OUTOFMEMORY;
    }
    // PutProperty takes an input argument, so the string is still ours afterwards and is freed
    // whether the call worked or not; the bag keeps its own duplicate.
    HRESULT hr = media->PutProperty(id, v);
    ::SysFreeString(v.bstrVal);
    return hr;
}

// CMedia

STDMETHODIMP CMedia::GetProperty(LONG id, VARIANT* value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_properties.Get(id, value);
}

STDMETHODIMP CMedia::GetAllProperties(LONG* count, LONG** ids, VARIANT** values)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_properties.GetAll(count, ids, values);
}

STDMETHODIMP CMedia::PutProperty(LONG id, VARIANT value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_properties.Put(id, value);
}

STDMETHODIMP CMedia::Clone(const GUID* riid, void** ppv)
{
    if (!riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // Properties() holds the lock just long enough to copy the bag, and the new object is built
    // from that snapshot. The copy can throw std::bad_alloc, hence the guard.
    return fw::ComGuard([&]() -> HRESULT { return fw::CreateComInstance<CMedia>(*riid, ppv, Properties()); });
}

STDMETHODIMP CMedia::ClearProperties()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_properties.Clear();
    return S_OK;
}

STDMETHODIMP CMedia::CopyFrom(const GUID* riid, IKavCsMedia* source)
{
    if (!source) {
        return E_POINTER;
    }
    if (source == static_cast<IKavCsMedia*>(this)) {
        return S_OK;
    }
    // The source is read before m_lock is taken. If two descriptors copy from each other on two
    // threads, neither holds its own lock while waiting for the other's, so they cannot deadlock.
    // A failed read leaves the present properties alone.
    return fw::ComGuard([&]() -> HRESULT {
        PropertyBag bag;
        HRESULT hr = ReadProperties(source, &bag);
        if (FAILED(hr)) {
            return hr;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_properties = std::move(bag);
        return S_OK;
    });
}

PropertyBag CMedia::Properties() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_properties;
}

// CMediaList

STDMETHODIMP CMediaList::GetProperty(LONG id, VARIANT* value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_properties.Get(id, value);
}

STDMETHODIMP CMediaList::GetAllProperties(LONG* count, LONG** ids, VARIANT** values)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_properties.GetAll(count, ids, values);
}

STDMETHODIMP CMediaList::PutProperty(LONG id, VARIANT value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_properties.Put(id, value);
}

STDMETHODIMP CMediaList::Clone(const GUID* riid, void** ppv)
{
    if (!riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        PropertyBag properties;
        std::vector<PropertyBag> items;
        {
            // Both parts are copied under one lock, so the clone cannot pair old properties with
            // newer items.
            std::lock_guard<std::mutex> guard(m_lock);
            properties = m_properties;
            items = m_items;
        }
        return fw::CreateComInstance<CMediaList>(*riid, ppv, std::move(properties), std::move(items));
    });
}

// The items stay; RemoveAllItems is the counterpart that drops them and keeps the properties.
STDMETHODIMP CMediaList::ClearProperties()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_properties.Clear();
    return S_OK;
}

STDMETHODIMP CMediaList::CopyFrom(const GUID* riid, IKavCsMedia* source)
{
    if (!source) {
        return E_POINTER;
    }
    if (source == static_cast<IKavCsMedia*>(this)) {
        return S_OK;
    }
    return fw::ComGuard([&]() -> HRESULT {
        PropertyBag bag;
        HRESULT hr = ReadProperties(source, &bag);
        if (FAILED(hr)) {
            return hr;
        }
        std::vector<PropertyBag> items;
        fw::ComPtr<IKavCsMediaList> list;
        // A source that is no list is not an error: items stays empty, and the assignment below
        // then removes the items this list had.
        if (SUCCEEDED(source->QueryInterface(IID_IKavCsMediaList, list.PutVoid()))) {
            hr = ReadListItems(list.Get(), &items);
            if (FAILED(hr)) {
                return hr;
            }
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_properties = std::move(bag);
        m_items = std::move(items);
        return S_OK;
    });
}

// Keeps the items that fit: going from 2 to 5 appends three empty bags, going from 5 to 2 drops
// the last three with their values.
STDMETHODIMP CMediaList::SetItemCount(LONG count)
{
    if (count < 0) {
        return E_INVALIDARG;
    }
    return fw::ComGuard([&]() -> HRESULT {
        std::lock_guard<std::mutex> guard(m_lock);
        m_items.resize(static_cast<size_t>(count));
        return S_OK;
    });
}

STDMETHODIMP CMediaList::GetItemCount(LONG* count)
{
    if (!count) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    *count = static_cast<LONG>(m_items.size());
    return S_OK;
}

STDMETHODIMP CMediaList::RemoveAllItems()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.clear();
    return S_OK;
}

STDMETHODIMP CMediaList::GetItemProperty(LONG index, LONG id, VARIANT* value)
{
    // Cleared before the index check, so a bad index also hands back an empty VARIANT.
    HRESULT hr = ClearOut(value);
    if (FAILED(hr)) {
        return hr;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // The sign is tested first, because a negative index cast to size_t would become a huge
    // number.
    if (index < 0 || static_cast<size_t>(index) >= m_items.size()) {
        return E_INVALIDARG;
    }
    return m_items[static_cast<size_t>(index)].Get(id, value);
}

STDMETHODIMP CMediaList::PutItemProperty(LONG index, LONG id, VARIANT value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (index < 0 || static_cast<size_t>(index) >= m_items.size()) {
        return E_INVALIDARG;
    }
    return m_items[static_cast<size_t>(index)].Put(id, value);
}

STDMETHODIMP CMediaList::GetItem(LONG index, const GUID* riid, void** ppv)
{
    if (!riid || !ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        PropertyBag item;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (index < 0 || static_cast<size_t>(index) >= m_items.size()) {
                return E_INVALIDARG;
            }
            item = m_items[static_cast<size_t>(index)];
        }
        // The caller gets a detached copy: changes made to it do not reach the list, which takes
        // them through PutItemProperty.
        return fw::CreateComInstance<CMedia>(*riid, ppv, std::move(item));
    });
}

} // namespace kavcs_standin
