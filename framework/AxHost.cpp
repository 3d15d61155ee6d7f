/*
 * Hosts ActiveX controls in windows driven by atl.dll, whose functions are looked up at run time,
 * and lets the program talk to them through IDispatch. A host class is registered first, a control
 * is created in or fetched from a window of it, and CAxControl then attaches to that window and
 * keeps the control's interfaces. Property and method calls go out through the kept IDispatch with
 * arguments packed by BstrArgs. Events come back through a CAxEventSink, which reaches the handler
 * owned by CAxControl through a weak reference. Advise needs an attached control, and Detach ends
 * the event connection before it releases the control.
 */
#include "AxHost.h"

#include "ComServer.h"
#include "Result.h"

#include <olectl.h>

namespace fw {
namespace {

using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND window, IUnknown** control);
using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxCreateControlExFn = HRESULT(WINAPI*)(LPCOLESTR name, HWND window, IStream* stream, IUnknown** container,
                                                IUnknown** control, REFIID sinkIid, IUnknown* sink);

// The toolchain has no import library for atl.dll; bind to the system's copy once, by full path. It stays
// loaded for the life of the process: host windows run on its window procedure.
HMODULE AtlModule()
{
    // The static is initialised once, even with several threads calling. A failed load is
    // remembered too: later calls get null again without another attempt.
    static HMODULE atl = []() -> HMODULE {
        wchar_t folder[MAX_PATH] = {};
        UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
        // On a short buffer the call returns the size it needs, which the upper bound catches. The
        // bound also leaves room for the file name: the longest accepted folder, 249 characters,
        // plus 8 for the name and a terminator makes 258 of 260.
        if (length == 0 || length >= MAX_PATH - 10) {
            return nullptr;
        }
        std::wstring path = std::wstring(folder, length) + L"\\atl.dll";
        return ::LoadLibraryW(path.c_str());
    }();
    return atl;
}

// Answers null when the library or the export is missing, so callers test the result before
// calling. The cast is unchecked: Fn must match the export's real signature and calling
// convention.
template <typename Fn> Fn AtlEntry(const char* name)
{
    HMODULE atl = AtlModule();
    return atl ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(atl, name))) : nullptr;
}

AtlAxGetControlFn AtlAxGetControlEntry()
{
    static AtlAxGetControlFn entry = AtlEntry<AtlAxGetControlFn>("AtlAxGetControl");
    return entry;
}

// The object a control calls to deliver its events. It offers no type information or names, so
// events are told apart by dispatch id alone.
class CAxEventSink : public ComObject<CAxEventSink, IDispatch> {
public:
    CAxEventSink(const IID& iid, std::weak_ptr<AxEventHandler> handler) : m_iid(iid), m_handler(std::move(handler)) {}
    static const QiEntry kQiTable[];

    // The source asks for its own dispinterface, which only this object knows at run time.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // This match cannot be a row of the static kQiTable, since the IID differs from one sink
        // to the next. A null out falls through to the base class.
        if (out && ::IsEqualIID(iid, m_iid)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(iid, out);
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info) {
            *info = nullptr;
        }
        return DISP_E_BADINDEX;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override
    {
        for (UINT i = 0; ids && i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
        }
        return DISP_E_UNKNOWNNAME;
    }
    // Answers S_OK whatever happens in the handler, so the control sees no difference between an
    // event that was handled, ignored or cut short by an exception.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        if (result) {
            ::VariantInit(result);
        }
        // A local reference keeps the handler alive even if it detaches the host while it runs.
        std::shared_ptr<AxEventHandler> handler = m_handler.lock();
        // Two cases are skipped: the owner has dropped the handler, so the lock gives null, or the
        // handler is an empty std::function, which would throw when called.
        if (handler && *handler) {
            // Stands in for a null params, so handlers can read the argument counts without a
            // check.
            DISPPARAMS none = {};
            try {
                (*handler)(id, params ? params : &none);
            } catch (...) {
                // Exceptions stay on this side of the control.
            }
        }
        return S_OK;
    }

private:
    IID m_iid;
    std::weak_ptr<AxEventHandler> m_handler;
};

const QiEntry CAxEventSink::kQiTable[] = {FW_QI_ENTRY(CAxEventSink, IDispatch, IID_IDispatch), FW_QI_END};

// Asks the control for its default source first, and falls back to the first connection point it
// enumerates when it has no IProvideClassInfo2 or that call fails.
HRESULT FindDefaultSource(IUnknown* control, IID* iid)
{
    ComPtr<IProvideClassInfo2> info;
    if (SUCCEEDED(control->QueryInterface(IID_IProvideClassInfo2, info.PutVoid())) && info &&
        SUCCEEDED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, iid))) {
        return S_OK;
    }
    ComPtr<IConnectionPointContainer> container;
    RETURN_IF_FAILED(control->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()));
    ComPtr<IEnumConnectionPoints> points;
    RETURN_IF_FAILED(container->EnumConnectionPoints(points.Put()));
    ComPtr<IConnectionPoint> first;
    ULONG fetched = 0;
    HRESULT hr = points->Next(1, first.Put(), &fetched);
    // Next answers S_FALSE, which is a success code, when the enumeration is empty. Hence the
    // comparison with S_OK instead of a FAILED test.
    RETURN_HR_IF(CONNECT_E_NOCONNECTION, hr != S_OK || fetched != 1 || !first);
    return first->GetConnectionInterface(iid);
}

// Owns the three strings a callee may fill in when it raises an exception. They start as null,
// which SysFreeString accepts, so an untouched structure is released without harm. Copying is
// barred because two copies would free the same strings.
struct ExcepInfo {
    EXCEPINFO info = {};
    ExcepInfo() = default;
    ExcepInfo(const ExcepInfo&) = delete;
    ExcepInfo& operator=(const ExcepInfo&) = delete;
    ~ExcepInfo()
    {
        ::SysFreeString(info.bstrSource);
        ::SysFreeString(info.bstrDescription);
        ::SysFreeString(info.bstrHelpFile);
    }
};

// BSTR arguments in the reversed order IDispatch::Invoke expects.
class BstrArgs {
public:
    BstrArgs() = default;
    // A copy would hold the same BSTR pointers, and both destructors would free them.
    BstrArgs(const BstrArgs&) = delete;
    BstrArgs& operator=(const BstrArgs&) = delete;
    ~BstrArgs()
    {
        for (VARIANT& v : m_args) {
            ::VariantClear(&v);
        }
    }
    // Fills the slots from the back: for the arguments a, b, c, slot 2 gets a, slot 1 gets b and
    // slot 0 gets c. Call it once per object, because VariantInit overwrites a slot without
    // freeing what it held.
    HRESULT Set(const std::vector<std::wstring>& args)
    {
        m_args.resize(args.size());
        // All slots are made empty before the first allocation, so the destructor can clear every
        // one of them even if Set stops halfway.
        for (VARIANT& v : m_args) {
            ::VariantInit(&v);
        }
        for (size_t i = 0; i < args.size(); ++i) {
            VARIANT& v = m_args[args.size() - 1 - i];
            // The explicit length keeps null characters inside the text.
            v.bstrVal = ::SysAllocStringLen(args[i].data(), static_cast<UINT>(args[i].size()));
            if (!v.bstrVal) {
                return E_OUTOFMEMORY;
            }
            // The type is set only after the allocation succeeded; a slot whose allocation failed
            // stays VT_EMPTY.
            v.vt = VT_BSTR;
        }
        return S_OK;
    }
    VARIANT* Data() { return m_args.empty() ? nullptr : m_args.data(); }
    UINT Count() const { return static_cast<UINT>(m_args.size()); }

private:
    std::vector<VARIANT> m_args;
};

} // namespace

// Copies the registration of AtlAxWin under a new name. The steps depend on their order:
// AtlAxWinInit has to register the original before its details can be read.
HRESULT RegisterAxHostClass(HINSTANCE module, const wchar_t* className)
{
    RETURN_HR_IF(E_INVALIDARG, !className || !*className);
    WNDCLASSEXW existing = {sizeof(existing)};
    if (::GetClassInfoExW(module, className, &existing)) {
        return S_OK;
    }
    auto init = AtlEntry<AtlAxWinInitFn>("AtlAxWinInit");
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), !init);
    // A second initialisation in one process (the board's own control host made the first) fails with
    // "class already exists" under Wine: the class is there, which is all that is needed.
    if (!init() && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        RETURN_IF_FAILED(HresultFromLastError());
    }
    WNDCLASSEXW atlClass = {sizeof(atlClass)};
    // The class is looked up under atl.dll's own instance first, then without an instance.
    if (!::GetClassInfoExW(AtlModule(), L"AtlAxWin", &atlClass)) {
        RETURN_IF_WIN32_FALSE(::GetClassInfoExW(nullptr, L"AtlAxWin", &atlClass));
    }
    // The same procedure under our name: it lives in atl.dll, which is never unloaded, so the class
    // cannot outlive its code even when the module that registers it is unloaded.
    atlClass.cbSize = sizeof(atlClass);
    // Without this flag the class is local to the module given here, so the lookup at the top has
    // to use the same module handle.
    atlClass.style &= ~CS_GLOBALCLASS;
    atlClass.hInstance = module;
    atlClass.lpszClassName = className;
    // If the name was registered after the lookup at the top, the class exists as wanted and that
    // counts as success.
    if (!::RegisterClassExW(&atlClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        RETURN_IF_FAILED(HresultFromLastError());
    }
    return S_OK;
}

// On success the caller owns the reference in control and must release it; on failure control is
// null, unless the pointer to it was itself null.
HRESULT AxCreateControl(HWND host, const wchar_t* name, IUnknown** control)
{
    RETURN_HR_IF(E_POINTER, !control);
    *control = nullptr;
    RETURN_HR_IF(E_INVALIDARG, !host || !::IsWindow(host) || !name);
    auto create = AtlEntry<AtlAxCreateControlExFn>("AtlAxCreateControlEx");
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), !create);
    // Wine ignores the sink arguments: callers advise their own sinks.
    ComPtr<IUnknown> container;
    ComPtr<IUnknown> created;
    RETURN_IF_FAILED(create(name, host, nullptr, container.Put(), created.Put(), IID_NULL, nullptr));
    // A success code without an object becomes an error, so S_OK guarantees a usable pointer.
    RETURN_HR_IF(E_NOINTERFACE, !created);
    *control = created.Detach();
    return S_OK;
}

HRESULT AxGetControl(HWND host, IUnknown** control)
{
    RETURN_HR_IF(E_POINTER, !control);
    *control = nullptr;
    RETURN_HR_IF(E_INVALIDARG, !host || !::IsWindow(host));
    AtlAxGetControlFn getControl = AtlAxGetControlEntry();
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), !getControl);
    ComPtr<IUnknown> found;
    RETURN_IF_FAILED(getControl(host, found.Put()));
    RETURN_HR_IF(E_NOINTERFACE, !found);
    *control = found.Detach();
    return S_OK;
}

// Lets go of the old control before looking for the item, so a failed call leaves the object
// detached and not still tied to the earlier control.
HRESULT CAxControl::Attach(HWND dialog, int itemId)
{
    Detach();
    HWND host = ::GetDlgItem(dialog, itemId);
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_CONTROL_ID_NOT_FOUND), !host);
    return AttachWindow(host);
}

// Collects both interfaces in locals and stores them only once nothing can fail any more. The
// members are thus set together or not at all, which is why IsAttached can test m_dispatch alone.
HRESULT CAxControl::AttachWindow(HWND host)
{
    Detach();
    RETURN_HR_IF(E_INVALIDARG, !host || !::IsWindow(host));
    AtlAxGetControlFn getControl = AtlAxGetControlEntry();
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), !getControl);
    ComPtr<IUnknown> control;
    RETURN_IF_FAILED(getControl(host, control.Put()));
    RETURN_HR_IF(E_NOINTERFACE, !control);
    ComPtr<IDispatch> dispatch;
    RETURN_IF_FAILED(control.As(IID_IDispatch, dispatch));
    m_host = host;
    m_control = std::move(control);
    m_dispatch = std::move(dispatch);
    return S_OK;
}

// The event connection is ended while the control is still referenced. Repeating the call does no
// harm.
void CAxControl::Detach()
{
    Unadvise();
    m_dispatch.Reset();
    m_control.Reset();
    m_host = nullptr;
}

HWND CAxControl::ControlWindow() const
{
    ComPtr<IOleWindow> window;
    HWND hwnd = nullptr;
    if (SUCCEEDED(m_control.As(IID_IOleWindow, window)) && window && SUCCEEDED(window->GetWindow(&hwnd))) {
        return hwnd;
    }
    return nullptr;
}

HRESULT CAxControl::PutProperty(DISPID id, const VARIANT& value) const
{
    RETURN_HR_IF(E_UNEXPECTED, !m_dispatch);
    VARIANT arg = value; // borrowed: the callee does not own its arguments
    // IDispatch::Invoke requires the new value of a property put to be passed as a named argument
    // with this id.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&arg, &named, 1, 1};
    ExcepInfo excep;
    return m_dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, &excep.info,
                              nullptr);
}

HRESULT CAxControl::PutProperty(DISPID id, const std::wstring& value) const
{
    return ComGuard([&]() -> HRESULT {
        BstrArgs arg;
        RETURN_IF_FAILED(arg.Set({value}));
        // Index 0 exists because Set was given exactly one string. The BSTR belongs to arg and is
        // freed when it goes out of scope.
        return PutProperty(id, arg.Data()[0]);
    });
}

// The caller has to clear the result with VariantClear. It is initialised before the attachment
// check, so that is valid after a failure as well.
HRESULT CAxControl::GetProperty(DISPID id, VARIANT* result) const
{
    RETURN_HR_IF(E_POINTER, !result);
    ::VariantInit(result);
    RETURN_HR_IF(E_UNEXPECTED, !m_dispatch);
    DISPPARAMS params = {};
    ExcepInfo excep;
    return m_dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, result, &excep.info,
                              nullptr);
}

HRESULT CAxControl::InvokeMethod(DISPID id, const std::vector<std::wstring>& args, VARIANT* result) const
{
    if (result) {
        ::VariantInit(result);
    }
    RETURN_HR_IF(E_UNEXPECTED, !m_dispatch);
    return ComGuard([&]() -> HRESULT {
        BstrArgs bstrs;
        RETURN_IF_FAILED(bstrs.Set(args));
        DISPPARAMS params = {bstrs.Data(), nullptr, bstrs.Count(), 0};
        ExcepInfo excep;
        return m_dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, &excep.info,
                                  nullptr);
    });
}

// The earlier sink is gone even when the new connection fails. The members are set only after the
// control accepted the sink, so a failure on the way leaves no half-made connection behind.
HRESULT CAxControl::Advise(AxEventHandler handler)
{
    Unadvise();
    RETURN_HR_IF(E_UNEXPECTED, !m_control);
    return ComGuard([&]() -> HRESULT {
        IID iid = IID_NULL;
        RETURN_IF_FAILED(FindDefaultSource(m_control.Get(), &iid));
        ComPtr<IConnectionPointContainer> container;
        RETURN_IF_FAILED(m_control.As(IID_IConnectionPointContainer, container));
        ComPtr<IConnectionPoint> point;
        RETURN_IF_FAILED(container->FindConnectionPoint(iid, point.Put()));
        // This object keeps the only lasting strong reference. Until it is stored, the local one
        // keeps the handler alive, so events fired from inside the Advise call below already reach
        // it.
        auto shared = std::make_shared<AxEventHandler>(std::move(handler));
        ComPtr<IUnknown> sink;
        RETURN_IF_FAILED(
            CreateComInstance<CAxEventSink>(IID_IUnknown, sink.PutVoid(), iid, std::weak_ptr<AxEventHandler>(shared)));
        DWORD cookie = 0;
        RETURN_IF_FAILED(point->Advise(sink.Get(), &cookie));
        m_point = std::move(point);
        m_handler = std::move(shared);
        m_cookie = cookie;
        m_eventIid = iid;
        return S_OK;
    });
}

// A failure is only logged and the state is cleared regardless. Dropping the handler silences the
// sink even if the control goes on holding and calling it.
void CAxControl::Unadvise()
{
    if (m_point) {
        HRESULT hr = m_point->Unadvise(m_cookie);
        if (FAILED(hr)) {
            LogFailure(__FILE__, __LINE__, hr);
        }
    }
    m_point.Reset();
    m_handler.reset();
    m_cookie = 0;
    m_eventIid = IID_NULL;
}

// Named arguments occupy the front of rgvarg and cannot be reached here. With cArgs 3 and
// cNamedArgs 1, index 0 reads slot 2, index 1 reads slot 1, and index 2 gives an empty string.
std::wstring CAxControl::ArgString(const DISPPARAMS* params, UINT index)
{
    // The counts are unsigned, so the comparison between them has to come before the subtraction,
    // which would otherwise wrap to a huge limit.
    if (!params || !params->rgvarg || params->cArgs < params->cNamedArgs ||
        index >= params->cArgs - params->cNamedArgs) {
        return {};
    }
    const VARIANT& arg = params->rgvarg[params->cArgs - 1 - index];
    try {
        if (arg.vt == VT_BSTR) {
            // A null BSTR is a valid empty string; SysStringLen answers 0 for it.
            return std::wstring(arg.bstrVal ? arg.bstrVal : L"", ::SysStringLen(arg.bstrVal));
        }
        ScopedVariant text;
        // Converts into a separate variant, so the event's own argument stays as the control
        // passed it.
        if (FAILED(::VariantChangeType(text.Put(), const_cast<VARIANT*>(&arg), 0, VT_BSTR))) {
            return {};
        }
        BSTR value = text.Get().bstrVal;
        return std::wstring(value ? value : L"", ::SysStringLen(value));
    } catch (...) {
        return {};
    }
}

} // namespace fw
