/*
 * Presents one audio file to the framework as an object with properties, and turns reads and
 * writes of them into attribute calls on a handler instance of its own. SetUp comes first: it
 * copies the class tables, takes the path from the source and makes the instance that opening,
 * closing and attribute access share. OpenObject then runs the tag and write checks before the
 * handler opens the file, and m_opened records that a close is owed. Ids and values pass through
 * the translation functions in both directions, while a few properties are worked out here.
 */
#include "VltFileObject.h"

#include "VltTranslation.h"

#include "plugins/kit/MediaProperties.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vltfile {

const fw::QiEntry CVltFileObject::kQiTable[] = {FW_QI_ENTRY(CVltFileObject, IKavCsObject, IID_IKavCsObject),
                                                FW_QI_ENTRY(CVltFileObject, IKavCsItem, IID_IKavCsItem), FW_QI_END};

namespace {

// The most attributes GetAllProperties reads of one file.
constexpr LONG kMaxAttributes = 65535;

// The handler's values of one attribute, cleared and freed with the holder.
struct AttributeValues {
    LONG count = 0;
    VARIANT* values = nullptr;
    AttributeValues() = default;
    // Not copyable, since two holders of one array would both free it.
    AttributeValues(const AttributeValues&) = delete;
    AttributeValues& operator=(const AttributeValues&) = delete;
    ~AttributeValues() { Free(); }
    // The values are cleared before the array goes, because strings and objects hang off the
    // values themselves. Resetting the fields lets the destructor run after an explicit call
    // without freeing twice.
    void Free()
    {
        if (values) {
            for (LONG i = 0; i < count; ++i) {
                ::VariantClear(&values[i]);
            }
            ::CoTaskMemFree(values);
        }
        values = nullptr;
        count = 0;
    }
    // A count without an array, or an array with a count of 0, is no value; values[0] may be read
    // once this has returned true.
    bool HasValue() const { return count > 0 && values; }
};

// Overwrites the type without a VariantClear, so the target must not own a string or object.
void PutI4(VARIANT* value, LONG number)
{
    value->vt = VT_I4;
    value->lVal = number;
}

void PutDescriptorProperty(IKavCsMedia* media, LONG id, VARIANT value)
{
    (void)media->PutProperty(id, value); // results not looked at
}

} // namespace

CVltFileObject::~CVltFileObject() = default;

// The old handler is released before the source is read, so a failed SetUp leaves none from an
// earlier file. The path must be in m_path before OpenFileHandler, which picks the handler class
// by it.
HRESULT CVltFileObject::SetUp(const CVltHandlerManager& manager, IKavCsMedia* source)
{
    m_tables = manager;
    m_attributes.Reset();
    HRESULT hr = SetObjectSource(&IID_IKavCsMedia, source);
    if (FAILED(hr)) {
        return hr;
    }
    // SetObjectSource can succeed without a path, when the property is not a string or its copy
    // fails, so the text itself is tested.
    if (!m_path.Get() || ::SysStringLen(m_path.Get()) == 0) {
        return E_FAIL;
    }
    return m_tables.OpenFileHandler(m_path.Get(), &IID_IVltFileAttributes, m_attributes.PutVoid());
}

// The former manager is dropped first; after a failed call CreateItemDescriptor returns E_FAIL
// instead of using an old one.
STDMETHODIMP CVltFileObject::SetObjectCsManager(const GUID*, IUnknown* unknown)
{
    m_manager.Reset();
    if (!unknown || FAILED(unknown->QueryInterface(IID_IKavCsManager, m_manager.PutVoid())) || !m_manager) {
        return E_FAIL;
    }
    return S_OK;
}

STDMETHODIMP CVltFileObject::SetObjectSource(const GUID*, IKavCsMedia* source)
{
    if (!source) {
        return E_POINTER;
    }
    m_path.Put();
    fw::ScopedVariant path;
    HRESULT hr = source->GetProperty(kavcs::kPropPath, path.Put());
    if (SUCCEEDED(hr) && path.Get().vt == VT_BSTR && path.Get().bstrVal) {
        *m_path.Put() = ::SysAllocStringLen(path.Get().bstrVal, ::SysStringLen(path.Get().bstrVal));
    }
    return hr;
}

STDMETHODIMP CVltFileObject::OpenObject(LONG mode)
{
    return fw::ComGuard([&]() -> HRESULT {
        // Keeps the 1 when OpenChecked fails before CheckForTags writes the status;
        // TranslateResult gets both values.
        ULONG status = 1;
        HRESULT hr = OpenChecked(mode, &status);
        return TranslateResult(hr, status);
    });
}

// Returns untranslated results for OpenObject. The order matters: a former open is ended first,
// since IsReadOnlyFile may open the same file through a second handler instance, and m_opened is
// set after Open has succeeded, so CloseObject does not close a file that was not opened.
HRESULT CVltFileObject::OpenChecked(LONG mode, ULONG* status)
{
    if (!m_attributes) {
        return E_FAIL;
    }
    if (mode != vaultune::kOpenReadOnly && mode != vaultune::kOpenReadWrite) {
        return E_INVALIDARG;
    }
    (void)CloseObject();
    if (!m_path.Get() || ::SysStringLen(m_path.Get()) == 0) {
        return E_FAIL;
    }
    fw::ComPtr<IVltFileHandler> handler;
    if (FAILED(m_attributes.As(IID_IVltFileHandler, handler)) || !handler) {
        return E_FAIL;
    }
    HRESULT hr = handler->CheckForTags(m_path.Get(), status);
    if (FAILED(hr)) {
        return hr;
    }
    // CheckForTags can succeed and still report a refusal through these bits.
    if (*status & vaultune::kStatusRefused) {
        return E_FAIL; // the status word's code is the result
    }
    // Asked for read-write opens alone, because the check makes another handler and, for some
    // classes, opens the file or writes to it.
    if (mode == vaultune::kOpenReadWrite && m_tables.IsReadOnlyFile(m_path.Get())) {
        return E_FAIL;
    }
    hr = m_attributes->Open(m_path.Get(), mode);
    if (SUCCEEDED(hr)) {
        m_opened = true;
    }
    return hr;
}

// Closing an object that is not open succeeds, so repeated calls do no harm. When the handler's
// close fails, m_opened stays set and the next call tries again.
STDMETHODIMP CVltFileObject::CloseObject()
{
    if (!m_opened) {
        return S_OK;
    }
    if (!m_attributes) {
        return E_FAIL;
    }
    HRESULT hr = TranslateError(m_attributes->Close());
    if (SUCCEEDED(hr)) {
        m_opened = false;
    }
    return hr;
}

HRESULT CVltFileObject::FirstNumber(LONG handlerId, LONG* number)
{
    *number = 0;
    AttributeValues read;
    HRESULT hr = m_attributes->GetAttribute(handlerId, &read.count, &read.values);
    if (FAILED(hr)) {
        return hr;
    }
    if (read.HasValue()) {
        fw::ScopedVariant converted;
        // A value that does not convert leaves 0 with a successful result, which the caller cannot
        // tell from a stored 0.
        if (SUCCEEDED(::VariantChangeType(converted.Put(), &read.values[0], 0, VT_I4))) {
            *number = converted.Get().lVal;
        }
    }
    return hr;
}

// The codec selects which second attribute is read. With codec 1 the channel count decides: 1
// gives 1, anything else 2. With codec 16 a bit rate of exactly 66000 gives 4, while 64000 gives
// 2. The second read comes before the switch, so its failure is returned even for codec 18, where
// the number is not used.
HRESULT CVltFileObject::ChannelVariant(VARIANT* value)
{
    if (!m_attributes) {
        return E_FAIL;
    }
    LONG codec = 0;
    HRESULT hr = FirstNumber(vaultune::kAttrCodec, &codec);
    if (FAILED(hr)) {
        return TranslateError(hr);
    }
    LONG detail = 0;
    hr = FirstNumber(codec == 1 ? vaultune::kAttrChannels : vaultune::kAttrBitRate, &detail);
    if (FAILED(hr)) {
        return TranslateError(hr);
    }
    switch (codec) {
    case 1:
        PutI4(value, detail == 1 ? 1 : 2);
        return S_OK;
    case 16:
        PutI4(value, detail == 66000 ? 4 : 2);
        return S_OK;
    case 18:
        PutI4(value, 2);
        return S_OK;
    // A file without a codec value lands here too, since FirstNumber reports 0 for it.
    default:
        return KAVCS_E_UNTRANSLATABLE;
    }
}

// Tries the plain attribute first and asks for the handler's information block when that read
// fails or brings no value. If no block comes back and no error either, value stays VT_EMPTY as
// GetProperty set it.
HRESULT CVltFileObject::InformationValue(LONG handlerId, VARIANT* value)
{
    if (!m_attributes) {
        return E_FAIL;
    }
    AttributeValues read;
    HRESULT hr = m_attributes->GetAttribute(handlerId, &read.count, &read.values);
    if (SUCCEEDED(hr) && read.HasValue()) {
        LONG id = 0;
        return PropertyToFramework(handlerId, &read.values[0], &id, value);
    }
    VltFileInfo* block = nullptr;
    hr = m_attributes->GetInformation(&block);
    if (FAILED(hr)) {
        return hr;
    }
    if (!block) {
        return hr;
    }
    // The number is copied out before the block, which this caller has to free, is released.
    PutI4(value, handlerId == vaultune::kAttrInfoA ? block->valueA : block->valueB);
    ::CoTaskMemFree(block);
    return S_OK;
}

STDMETHODIMP CVltFileObject::GetProperty(LONG id, VARIANT* value)
{
    if (!value) {
        return E_POINTER;
    }
    // Zero bytes make a VT_EMPTY variant, so value is valid on the failure paths too. Former
    // content is not cleared; the caller must pass a variant that owns nothing.
    std::memset(value, 0, sizeof(*value));
    return fw::ComGuard([&]() -> HRESULT {
        // Category and media kind are constants and can be read even without a handler.
        switch (id) {
        case kavcs::kPropCategory:
            PutI4(value, kavcs::kCategory);
            return S_OK;
        case kavcs::kPropMediaKind:
            PutI4(value, kavcs::kKindFile);
            return S_OK;
        case kavcs::kPropChannelVariant:
            return ChannelVariant(value);
        default:
            break;
        }
        LONG handlerId = 0;
        HRESULT hr = HandlerIdOf(id, &handlerId);
        if (FAILED(hr)) {
            return hr;
        }
        if (handlerId == vaultune::kAttrInfoA || handlerId == vaultune::kAttrInfoB) {
            return InformationValue(handlerId, value);
        }
        if (!m_attributes) {
            return E_FAIL;
        }
        AttributeValues read;
        hr = m_attributes->GetAttribute(handlerId, &read.count, &read.values);
        // The value decides here, not hr: without one the caller gets VT_EMPTY and the translated
        // result of the read.
        if (read.HasValue()) {
            LONG frameworkId = 0;
            return PropertyToFramework(handlerId, &read.values[0], &frameworkId, value);
        }
        return TranslateError(hr);
    });
}

// Collects the file's attributes, then adds this object's own values that could be read. The
// result is two parallel arrays in COM task memory; the caller clears the values and frees both.
// The outputs are filled at the very end, so a failure inside the guarded part leaves them at 0
// and null.
STDMETHODIMP CVltFileObject::GetAllProperties(LONG* count, LONG** ids, VARIANT** values)
{
    if (!count || !ids || !values) {
        return E_POINTER;
    }
    if (!m_attributes) {
        return E_FAIL;
    }
    *count = 0;
    *ids = nullptr;
    *values = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        // 145 and 11134 may also turn up among the file's attributes; the last loop then drops the
        // copies read here.
        static const LONG kOwn[] = {kavcs::kPropChannelVariant, kavcs::kPropCategory, kavcs::kPropMediaKind, 145,
                                    11134};
        // Owns its value until that is handed to the result, so the early returns below leak
        // nothing read so far.
        struct Own {
            LONG id = 0;
            VARIANT value;
            bool ok = false;
            Own() { ::VariantInit(&value); }
            Own(const Own&) = delete;
            Own& operator=(const Own&) = delete;
            ~Own() { ::VariantClear(&value); }
        };
        Own own[5];
        size_t ownCount = 0;
        for (size_t i = 0; i < 5; ++i) {
            own[i].id = kOwn[i];
            own[i].ok = SUCCEEDED(GetProperty(kOwn[i], &own[i].value));
            ownCount += own[i].ok ? 1 : 0;
        }
        LONG attributes = 0;
        HRESULT hr = m_attributes->GetAttributeCount(&attributes);
        if (FAILED(hr)) {
            return hr;
        }
        // With no attributes the result stays empty, the values in own included.
        if (attributes <= 0) {
            return S_OK;
        }
        // A handler that trusts a damaged file may report any count: the arrays' sizes would wrap in 32 bits,
        // and a real file holds nowhere near this many.
        attributes = std::min(attributes, kMaxAttributes);
        // Room for the largest case: 10 attributes and 4 own values give 14 slots. An index or an
        // own entry fills at most one slot, so filled cannot pass this.
        const size_t capacity = static_cast<size_t>(attributes) + ownCount;
        LONG* idArray = static_cast<LONG*>(::CoTaskMemAlloc(capacity * sizeof(LONG)));
        VARIANT* valueArray = static_cast<VARIANT*>(::CoTaskMemAlloc(capacity * sizeof(VARIANT)));
        if (!idArray || !valueArray) {
            ::CoTaskMemFree(idArray);
            ::CoTaskMemFree(valueArray);
            return E_OUTOFMEMORY;
        }
        size_t filled = 0;
        bool skipInfoA = false;
        bool skipInfoB = false;
        for (LONG index = 0; index < attributes; ++index) {
            LONG handlerId = 0;
            AttributeValues read;
            // One attribute that cannot be read or translated is left out and does not fail the
            // whole list.
            if (FAILED(m_attributes->GetAttributeAt(index, &handlerId, &read.count, &read.values)) ||
                !read.HasValue()) {
                continue;
            }
            LONG frameworkId = 0;
            VARIANT converted;
            if (FAILED(PropertyToFramework(handlerId, &read.values[0], &frameworkId, &converted))) {
                continue;
            }
            // Set after the conversion has succeeded, so an information attribute that failed
            // above can still come from own.
            skipInfoA = skipInfoA || handlerId == vaultune::kAttrInfoA;
            skipInfoB = skipInfoB || handlerId == vaultune::kAttrInfoB;
            idArray[filled] = frameworkId;
            valueArray[filled] = converted; // moved
            ++filled;
        }
        for (Own& entry : own) {
            if (!entry.ok || (entry.id == 11134 && skipInfoA) || (entry.id == 145 && skipInfoB)) {
                continue;
            }
            idArray[filled] = entry.id;
            valueArray[filled] = entry.value;
            ::VariantInit(&entry.value); // handed over
            ++filled;
        }
        // At least one slot is kept, because CoTaskMemRealloc with size 0 frees the block and
        // returns null, which would look like a failure below.
        size_t keep = filled ? filled : 1;
        LONG* shrunkIds = static_cast<LONG*>(::CoTaskMemRealloc(idArray, keep * sizeof(LONG)));
        // A failed realloc leaves the old block valid; replacing the pointer on success alone lets
        // the cleanup free the right one.
        if (shrunkIds) {
            idArray = shrunkIds;
        }
        VARIANT* shrunkValues = static_cast<VARIANT*>(::CoTaskMemRealloc(valueArray, keep * sizeof(VARIANT)));
        if (shrunkValues) {
            valueArray = shrunkValues;
        }
        if (!shrunkIds || !shrunkValues) {
            for (size_t i = 0; i < filled; ++i) {
                ::VariantClear(&valueArray[i]);
            }
            ::CoTaskMemFree(idArray);
            ::CoTaskMemFree(valueArray);
            return E_OUTOFMEMORY;
        }
        *count = static_cast<LONG>(filled);
        *ids = idArray;
        *values = valueArray;
        return hr;
    });
}

// The three refused ids are fixed or derived in GetProperty, so there is nothing to store. Other
// ids are converted before the handler is tested, so an id that does not translate reports that
// error even without a handler.
STDMETHODIMP CVltFileObject::PutProperty(LONG id, VARIANT value)
{
    if (id == kavcs::kPropChannelVariant || id == kavcs::kPropCategory || id == kavcs::kPropMediaKind) {
        return KAVCS_E_READ_ONLY;
    }
    return fw::ComGuard([&]() -> HRESULT {
        LONG handlerId = 0;
        fw::ScopedVariant converted;
        HRESULT hr = PropertyToHandler(id, &value, &handlerId, converted.Put());
        if (FAILED(hr)) {
            return hr;
        }
        if (!m_attributes) {
            return E_FAIL;
        }
        // Passes an array of one value; converted still owns it and frees it on return.
        return TranslateError(m_attributes->SetAttribute(handlerId, 1, const_cast<VARIANT*>(&converted.Get())));
    });
}

STDMETHODIMP CVltFileObject::GetParentItem(const GUID*, void** item)
{
    if (item) {
        *item = nullptr;
    }
    return E_FAIL;
}

// Needs the manager from SetObjectCsManager. Fills a new media object with category, kind and
// path, then returns the interface asked for; the local reference is released on return, leaving
// the caller's own.
STDMETHODIMP CVltFileObject::CreateItemDescriptor(const GUID* riid, void** media)
{
    if (media) {
        *media = nullptr;
    }
    if (!m_manager) {
        return E_FAIL;
    }
    if (!riid || !media) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<IKavCsMedia> descriptor;
        HRESULT hr = m_manager->CreateMedia(kavcs::kDescriptorPlain, &IID_IKavCsMedia, descriptor.PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
        if (!descriptor) {
            return E_POINTER;
        }
        // Holds plain numbers, so it can be reused for both properties and needs no VariantClear.
        VARIANT number;
        ::VariantInit(&number);
        PutI4(&number, kavcs::kCategory);
        PutDescriptorProperty(descriptor.Get(), kavcs::kPropCategory, number);
        PutI4(&number, kavcs::kKindFile);
        PutDescriptorProperty(descriptor.Get(), kavcs::kPropMediaKind, number);
        fw::ScopedVariant path;
        VARIANT* text = path.Put();
        text->vt = VT_BSTR;
        text->bstrVal = ::SysAllocStringLen(m_path.Get(), ::SysStringLen(m_path.Get()));
        PutDescriptorProperty(descriptor.Get(), kavcs::kPropPath, path.Get());
        return descriptor->QueryInterface(*riid, media);
    });
}

} // namespace vltfile
