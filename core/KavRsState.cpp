#include "core/KavRsState.h"

#include "framework/Trace.h"

#include <oleauto.h>

#include <algorithm>

namespace {

// {D221A1AA-893F-42BB-A881-60578A49195B}
constexpr CLSID kClsidStatusServer = {0xD221A1AA, 0x893F, 0x42BB, {0xA8, 0x81, 0x60, 0x57, 0x8A, 0x49, 0x19, 0x5B}};
// {E6F4B7B4-8318-4CC7-B1D5-7213E75920B5}
constexpr IID kIidStatusServer = {0xE6F4B7B4, 0x8318, 0x4CC7, {0xB1, 0xD5, 0x72, 0x13, 0xE7, 0x59, 0x20, 0xB5}};
// {84A8A740-74EE-4229-8C74-975047E7706E}
constexpr CLSID kClsidStatusRequest = {0x84A8A740, 0x74EE, 0x4229, {0x8C, 0x74, 0x97, 0x50, 0x47, 0xE7, 0x70, 0x6E}};
// {CA34FC9C-FF35-4E81-A1A5-0657F37506D5}
constexpr IID kIidStatusRequest = {0xCA34FC9C, 0xFF35, 0x4E81, {0xA1, 0xA5, 0x06, 0x57, 0xF3, 0x75, 0x06, 0xD5}};

// The service's interfaces as far as they are called: the status read is the second own method, the
// request the first.
struct IKavRsStatusServer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(SAFEARRAY** categories, SAFEARRAY** ids, SAFEARRAY** values) = 0;
};
struct IKavRsStatusRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Request(LONG category, LONG id, VARIANT value, LONG kind) = 0;
};

constexpr LONG kCategoryStatus = 4096;
constexpr LONG kCategoryDevice = 4104;

bool IsTrue(const VARIANT& v)
{
    return v.vt == VT_BOOL && v.boolVal == VARIANT_TRUE;
}

bool IntegerIs(const VARIANT& v, LONG value)
{
    return (v.vt == VT_I4 || v.vt == VT_INT) && v.lVal == value;
}

bool ArrayHasElements(const VARIANT& v)
{
    if ((v.vt & VT_ARRAY) == 0) {
        return false;
    }
    SAFEARRAY* array = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
    if (!array || array->cDims == 0) {
        return false;
    }
    ULONG count = 1;
    for (USHORT d = 0; d < array->cDims; ++d) {
        count *= array->rgsabound[d].cElements;
    }
    return count != 0;
}

class ScopedSafeArray {
public:
    ~ScopedSafeArray()
    {
        if (m_array) {
            ::SafeArrayDestroy(m_array);
        }
    }
    SAFEARRAY** Put() { return &m_array; }
    SAFEARRAY* Get() const { return m_array; }
    LONG Count() const
    {
        LONG low = 0, high = -1;
        if (!m_array || ::SafeArrayGetLBound(m_array, 1, &low) != S_OK ||
            ::SafeArrayGetUBound(m_array, 1, &high) != S_OK) {
            return 0;
        }
        return high - low + 1;
    }

private:
    SAFEARRAY* m_array = nullptr;
};

bool ElementAsLong(SAFEARRAY* array, LONG index, LONG& value)
{
    LONG low = 0;
    ::SafeArrayGetLBound(array, 1, &low);
    LONG at = low + index;
    VARTYPE type = VT_EMPTY;
    ::SafeArrayGetVartype(array, &type);
    if (type == VT_VARIANT) {
        VARIANT v;
        ::VariantInit(&v);
        if (FAILED(::SafeArrayGetElement(array, &at, &v))) {
            return false;
        }
        HRESULT hr = ::VariantChangeType(&v, &v, 0, VT_I4);
        value = v.lVal;
        ::VariantClear(&v);
        return SUCCEEDED(hr);
    }
    return SUCCEEDED(::SafeArrayGetElement(array, &at, &value));
}

} // namespace

CKavRsState::CKavRsState()
{
    DWORD session = 0;
    if (::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) {
        m_ownSession = session;
    }
}

CKavRsState::~CKavRsState() = default;

HRESULT CKavRsState::Connect(HWND owner)
{
    if (m_server) {
        return S_OK;
    }
    m_owner = owner;
    HRESULT hr =
        ::CoCreateInstance(kClsidStatusServer, nullptr, CLSCTX_LOCAL_SERVER, kIidStatusServer, m_server.PutVoid());
    if (FAILED(hr)) {
        fw::TraceHr(L"status", L"creating the status service", hr);
        m_server.Reset();
        return hr;
    }
    ReadInitialStatus();
    return S_OK;
}

void CKavRsState::ReadInitialStatus()
{
    if (!m_server) {
        return;
    }
    auto* server = static_cast<IKavRsStatusServer*>(m_server.Get());
    ScopedSafeArray categories, ids, values;
    if (FAILED(server->GetStatus(categories.Put(), ids.Put(), values.Put()))) {
        return;
    }
    LONG count = std::min(categories.Count(), std::min(ids.Count(), values.Count()));
    LONG low = 0;
    if (values.Get()) {
        ::SafeArrayGetLBound(values.Get(), 1, &low);
    }
    for (LONG i = 0; i < count; ++i) {
        LONG category = 0, id = 0;
        if (!ElementAsLong(categories.Get(), i, category) || !ElementAsLong(ids.Get(), i, id)) {
            continue;
        }
        VARIANT value;
        ::VariantInit(&value);
        LONG at = low + i;
        if (SUCCEEDED(::SafeArrayGetElement(values.Get(), &at, &value))) {
            // The first read posts nothing and leaves listening alone; the restore event waits for a
            // notification.
            if (!(category == kCategoryStatus && id == 12297)) {
                ApplyStatusEvent(category, id, value);
            }
            ::VariantClear(&value);
        }
    }
}

void CKavRsState::ApplyStatusEvent(LONG category, LONG id, const VARIANT& value)
{
    if (category == kCategoryDevice) {
        if (id == 24583) {
            m_deviceActive = true;
        } else if (id == 24584 || id == 24585) {
            m_deviceActive = false;
        }
        return;
    }
    if (category != kCategoryStatus) {
        return;
    }
    switch (id) {
    case 12292:
        m_quitState = IsTrue(value);
        break;
    case 4127:
        m_listB = ArrayHasElements(value);
        break;
    case 12289:
        m_mode4096 = IntegerIs(value, 4096);
        break;
    case 12291:
        m_sessionMatch = IntegerIs(value, LONG(m_ownSession));
        break;
    case 20481:
        m_platformIdle = (value.vt == VT_I4) ? value.lVal == 1 : IsTrue(value);
        break;
    case 24593:
        m_listA = ArrayHasElements(value);
        break;
    default:
        break;
    }
}

bool CKavRsState::SendStatusRequest()
{
    fw::ComPtr<IUnknown> request;
    if (FAILED(::CoCreateInstance(kClsidStatusRequest, nullptr, CLSCTX_LOCAL_SERVER, kIidStatusRequest,
                                  request.PutVoid()))) {
        return false;
    }
    m_restoreArmed = true;
    VARIANT empty;
    ::VariantInit(&empty);
    HRESULT hr = static_cast<IKavRsStatusRequest*>(request.Get())->Request(kCategoryStatus, 4105, empty, 4098);
    return SUCCEEDED(hr);
}

bool CKavRsState::IsProgramBusy() const
{
    return m_listening && (m_deviceActive || m_listB || m_listA || m_quitState || !m_platformIdle);
}
