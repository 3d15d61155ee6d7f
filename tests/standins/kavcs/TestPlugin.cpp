// A small media-framework plug-in for the manager tests; TEST_PLUGIN_DEVICE makes the device flavour.
#include "TestPlugin.h"

#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "base/ComponentLoader.h"
#include "contracts/kavcs/KavCs.h"

#include <dbt.h>

#include <string>

namespace {

#ifdef TEST_PLUGIN_DEVICE
// Forms a COM server with a single class that a media manager can load as a plug-in, in a device
// or a file flavour chosen at build time. The manager learns the class id, category and kind from
// KavCsGetClassInfo, creates the class, and asks it for objects and converters. Both requests
// yield the same small object, which keeps the manager it is given and tells a test who made it.
// The device flavour also offers an interface for listing drives and for turning device messages
// into disc events.
constexpr const CLSID& kClsid = kavcstest::kClsidTestDevice;
constexpr LONG kKind = kavcs::kKindCd;
constexpr const wchar_t* kMadeBy = L"device";
#else
constexpr const CLSID& kClsid = kavcstest::kClsidTestFile;
constexpr LONG kKind = kavcs::kKindFile;
// The manager test compares this text with the maker it expects, so the two must change together.
constexpr const wchar_t* kMadeBy = L"file";
#endif

// An object and converter in one: it reports who made it and which manager it received.
class CTestObject final : public fw::ComObject<CTestObject, IKavCsItem, IKavCsObject, IKavCsConverter> {
public:
    static const fw::QiEntry kQiTable[];

    // The value is emptied first, so a refused identifier leaves nothing for the caller to free.
    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override
    {
        ::VariantInit(value);
        if (id == kavcstest::kPropMadeBy) {
            value->vt = VT_BSTR;
            // A fresh string for each call; the caller's VARIANT owns it.
            value->bstrVal = ::SysAllocString(kMadeBy);
            return S_OK;
        }
        // Until a manager has been received, this falls through to the unsupported answer.
        if (id == kavcstest::kPropManager && m_manager) {
            value->vt = VT_UNKNOWN;
            value->punkVal = m_manager.Get();
            // Clearing the VARIANT releases the pointer, so the value needs a reference of its
            // own.
            value->punkVal->AddRef();
            return S_OK;
        }
        return KAVCS_E_UNSUPPORTED;
    }
    STDMETHODIMP GetAllProperties(LONG*, LONG**, VARIANT**) override { return E_NOTIMPL; }
    STDMETHODIMP PutProperty(LONG, VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP GetParentItem(const GUID*, void**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateItemDescriptor(const GUID*, void**) override { return E_NOTIMPL; }

    // As an object it receives the manager here, as a converter through SetConverterCsManager;
    // both end in Keep, so one property answers for either use.
    STDMETHODIMP SetObjectCsManager(const GUID*, IUnknown* unknown) override { return Keep(unknown); }
    STDMETHODIMP SetObjectSource(const GUID*, IKavCsMedia*) override { return S_OK; }
    STDMETHODIMP OpenObject(LONG) override { return S_OK; }
    STDMETHODIMP CloseObject() override { return S_OK; }

    STDMETHODIMP SetConverterCsManager(const GUID*, IUnknown* unknown) override { return Keep(unknown); }
    STDMETHODIMP SetConverterSource(const GUID*, IKavCsMedia*) override { return S_OK; }
    STDMETHODIMP SetConverterDestination(const GUID*, IKavCsMedia*) override { return S_OK; }
    STDMETHODIMP SetConverterCallback(const GUID*, IUnknown*) override { return S_OK; }
    STDMETHODIMP OpenConverter(LONG) override { return S_OK; }
    STDMETHODIMP CloseConverter() override { return S_OK; }

private:
    // Takes a reference to the manager. A null pointer, or one without the manager interface,
    // gives an error that goes back to the caller.
    HRESULT Keep(IUnknown* unknown)
    {
        return unknown ? unknown->QueryInterface(IID_IKavCsManager, m_manager.PutVoid()) : E_POINTER;
    }
    fw::ComPtr<IKavCsManager> m_manager;
};

const fw::QiEntry CTestObject::kQiTable[] = {FW_QI_ENTRY(CTestObject, IKavCsItem, IID_IKavCsItem),
                                             FW_QI_ENTRY(CTestObject, IKavCsObject, IID_IKavCsObject),
                                             FW_QI_ENTRY(CTestObject, IKavCsConverter, IID_IKavCsConverter), FW_QI_END};

// Both flavours compile the device methods, but only the device flavour lists their interface in
// its table.
class CTestClass final : public fw::ComObject<CTestClass, IKavCsClass, IKavCsDeviceClass> {
public:
    static const fw::QiEntry kQiTable[];

    STDMETHODIMP OpenClass(LONG) override { return S_OK; }
    STDMETHODIMP CloseClass() override { return S_OK; }
    STDMETHODIMP GetProperty(LONG, VARIANT* value) override
    {
        ::VariantInit(value);
        return E_FAIL;
    }
    STDMETHODIMP GetObject(const GUID*, IKavCsMedia*, const GUID* riid, void** ppv) override
    {
        // The source is not looked at: choosing the class was the manager's task, and each request
        // gets a new object.
        return fw::CreateComInstance<CTestObject>(*riid, ppv);
    }
    STDMETHODIMP GetConverter(const GUID*, IKavCsMedia*, const GUID*, IKavCsMedia*, const GUID* riid,
                              void** ppv) override
    {
        return fw::CreateComInstance<CTestObject>(*riid, ppv);
    }
    STDMETHODIMP GetReader(const GUID*, IKavCsMedia*, const GUID*, void**) override { return E_FAIL; }
    STDMETHODIMP GetWriter(const GUID*, IKavCsMedia*, const GUID*, void**) override { return E_FAIL; }

    // One drive, in a list made by the framework's own device-list class.
    STDMETHODIMP EnumDevices(const GUID*, IKavCsMedia*, const GUID* riid, void** ppv) override
    {
        fw::ComPtr<IKavCsMediaList> list;
        HRESULT hr = CreateInstanceFromModuleFolder(fw::ComModuleHandle(), L"KavCs.dll", CLSID_KavCsDeviceMedia,
                                                    nullptr, CLSCTX_INPROC_SERVER, IID_IKavCsMediaList, list.PutVoid());
        // The count comes first, because the list refuses an index beyond it; item 0 exists only
        // after this call.
        if (FAILED(hr) || FAILED(hr = list->SetItemCount(1))) {
            return hr;
        }
        fw::ScopedBstr title(kavcstest::kDriveTitle);
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = title.Get();
        hr = list->PutItemProperty(0, kavcs::kPropTitle, v);
        // The query adds the caller's reference; the local one is dropped on return.
        return FAILED(hr) ? hr : list->QueryInterface(*riid, ppv);
    }
    STDMETHODIMP SetDeviceCallback(const GUID*, IUnknown* unknown) override
    {
        // Cleared before the query, so null, or an object without the callback interface, leaves
        // no receiver.
        m_callback = nullptr;
        if (unknown &&
            SUCCEEDED(unknown->QueryInterface(IID_IKavCsDeviceCallback, reinterpret_cast<void**>(&m_callback)))) {
            // Gives the query's reference back at once, so the pointer is borrowed: the receiver
            // has to stay alive until it is withdrawn with null.
            m_callback->Release();
        }
        return S_OK;
    }
    // Arrival and removal become disc inserted and removed.
    STDMETHODIMP OnDeviceChange(ULONG message, ULONG wParam, void*) override
    {
        // Any other device message becomes 0, which the next check treats as nothing to report.
        LONG event = wParam == DBT_DEVICEARRIVAL
                         ? static_cast<LONG>(kavcs::kDiscInserted)
                         : (wParam == DBT_DEVICEREMOVECOMPLETE ? static_cast<LONG>(kavcs::kDiscRemoved) : 0);
        // Messages of no interest and a missing receiver count as success.
        if (message != WM_DEVICECHANGE || event == 0 || !m_callback) {
            return S_OK;
        }
        // The event carries a new descriptor without properties, so a receiver learns the kind of
        // change but not which drive it was.
        fw::ComPtr<IKavCsMedia> device;
        HRESULT hr = CreateInstanceFromModuleFolder(fw::ComModuleHandle(), L"KavCs.dll", CLSID_KavCsMedia, nullptr,
                                                    CLSCTX_INPROC_SERVER, IID_IKavCsMedia, device.PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
        VARIANT data;
        data.vt = VT_I4;
        data.lVal = 0;
        return m_callback->OnDeviceEvent(&IID_IKavCsMedia, device.Get(), event, data);
    }

private:
    IKavCsDeviceCallback* m_callback = nullptr;
};

#ifdef TEST_PLUGIN_DEVICE
// Listing the device interface here is what lets a caller reach EnumDevices and OnDeviceChange.
const fw::QiEntry CTestClass::kQiTable[] = {FW_QI_ENTRY(CTestClass, IKavCsClass, IID_IKavCsClass),
                                            FW_QI_ENTRY(CTestClass, IKavCsDeviceClass, IID_IKavCsDeviceClass),
                                            FW_QI_END};
#else
// Without the device entry a query for that interface finds nothing in this table.
const fw::QiEntry CTestClass::kQiTable[] = {FW_QI_ENTRY(CTestClass, IKavCsClass, IID_IKavCsClass), FW_QI_END};
#endif

// "Both" lets the class be created directly in single-threaded and multithreaded apartments.
const fw::ComClassEntry kClasses[] = {{&kClsid, nullptr, L"Both", fw::CreateComInstance<CTestClass>}};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses))

extern "C" HRESULT STDAPICALLTYPE KavCsGetClassInfo(void*, GUID* pClsid, ULONG* pCategory, ULONG* pKind)
{
    *pClsid = kClsid;
    *pCategory = kavcs::kCategory;
    *pKind = static_cast<ULONG>(kKind);
    // The class id reported comes from the same constant as the class table, so the class
    // announced is one this module can create.
    return S_OK;
}
