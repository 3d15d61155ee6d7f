#pragma once
// The kit behind our in-process COM servers: an object base (reference count, static QueryInterface
// table, module lock), a class factory, and one class table per DLL that serves the four Dll* exports.
//
//   class CThing : public fw::ComObject<CThing, IThing, IOther> {
//   public:
//       static const fw::QiEntry kQiTable[];   // first entry answers IUnknown
//       ...
//   };
//   const fw::QiEntry CThing::kQiTable[] = {FW_QI_ENTRY(CThing, IThing, IID_IThing),
//                                           FW_QI_ENTRY(CThing, IOther, IID_IOther), FW_QI_END};
//   const fw::ComClassEntry kClasses[] = {{&kClsidThing, L"Vendor.Thing", L"Apartment",
//                                          fw::CreateComInstance<CThing>, L"Thing"}};
//   FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses))
// and a .def file exporting DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer PRIVATE.
#include <windows.h>
#include <objbase.h>

#include <cstddef>
#include <exception>
#include <new>
#include <utility>

namespace fw {

// Live objects plus LockServer locks of the module that links the kit.
void ComModuleAddRef();
void ComModuleRelease();
LONG ComModuleLockCount();
// The DLL (or program) this copy of the kit is linked into.
HMODULE ComModuleHandle();

struct QiEntry {
    const IID* iid;
    void* (*cast)(void* self);
};

template <typename Class, typename Iface> void* QiCast(void* self)
{
    return static_cast<Iface*>(static_cast<Class*>(self));
}

#define FW_QI_ENTRY(Class, Iface, iid)                                                                                 \
    {                                                                                                                  \
        &(iid), &::fw::QiCast<Class, Iface>                                                                            \
    }
#define FW_QI_END                                                                                                      \
    {                                                                                                                  \
        nullptr, nullptr                                                                                               \
    }

// Looks `iid` up in a table ending with FW_QI_END; IUnknown gives the first entry's pointer.
// Clears *out on a miss (E_NOINTERFACE).
HRESULT QiSearch(void* self, const QiEntry* table, REFIID iid, void** out);

// What the exception wall returns for what a body threw (`e` is null for anything not derived from
// std::exception): an allocation failure is E_OUTOFMEMORY, the rest E_FAIL. A component whose exceptions carry
// results of their own passes its own mapping to ComGuard.
inline HRESULT ThrownResult(const std::exception* e) noexcept
{
    return dynamic_cast<const std::bad_alloc*>(e) ? E_OUTOFMEMORY : E_FAIL;
}

// Runs a COM method body behind the exception wall: nothing thrown leaves a COM method; `map` names its result.
template <typename Map, typename Fn> HRESULT ComGuard(Map&& map, Fn&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        return map(&e);
    } catch (...) {
        return map(static_cast<const std::exception*>(nullptr));
    }
}

template <typename Fn> HRESULT ComGuard(Fn&& body) noexcept
{
    return ComGuard(ThrownResult, std::forward<Fn>(body));
}

// Object base: starts at one reference, holds the module lock for its lifetime, answers
// QueryInterface from Derived::kQiTable. A class whose factory accepts an outer object is made aggregated
// with AggregateInto: its interfaces' IUnknown methods then go to the outer object, and the outer holds the
// object by OwnUnknown, which keeps the object's own count and answers from the table.
template <typename Derived, typename... Ifaces> class ComObject : public Ifaces... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        return m_outer ? m_outer->QueryInterface(iid, out) : OwnQueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer ? m_outer->AddRef() : OwnAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer ? m_outer->Release() : OwnRelease(); }

    // The non-delegating IUnknown; it shares the creation reference.
    IUnknown* OwnUnknown() { return &m_own; }

protected:
    ComObject() : m_own(this) { ComModuleAddRef(); }
    virtual ~ComObject() { ComModuleRelease(); }
    // Right after construction, before any interface is handed out.
    void AggregateInto(IUnknown* outer) { m_outer = outer; }

private:
    HRESULT OwnQueryInterface(REFIID iid, void** out)
    {
        if (m_outer && out && ::IsEqualIID(iid, IID_IUnknown)) {
            *out = &m_own;
            OwnAddRef();
            return S_OK;
        }
        return QiSearch(static_cast<Derived*>(this), Derived::kQiTable, iid, out);
    }
    ULONG OwnAddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_refs)); }
    ULONG OwnRelease()
    {
        LONG left = ::InterlockedDecrement(&m_refs);
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    struct OwnIUnknown final : IUnknown {
        explicit OwnIUnknown(ComObject* object) : self(object) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return self->OwnQueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return self->OwnAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return self->OwnRelease(); }
        ComObject* self;
    };

    LONG m_refs = 1;
    IUnknown* m_outer = nullptr;
    OwnIUnknown m_own;
};

// Creates T at one reference, asks it for `iid`, drops the creation reference.
template <typename T, typename... Args> HRESULT CreateComInstance(REFIID iid, void** out, Args&&... args) noexcept
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return ComGuard([&]() -> HRESULT {
        T* object = new T(std::forward<Args>(args)...);
        HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    });
}

// As CreateComInstance, with T's HRESULT FinalConstruct() run before the interface is asked for: its failure
// fails the creation, and the object goes with its creation reference.
template <typename T> HRESULT CreateComInstanceWithFinalConstruct(REFIID iid, void** out) noexcept
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return ComGuard([&]() -> HRESULT {
        T* object = new T();
        HRESULT hr = object->FinalConstruct();
        if (SUCCEEDED(hr)) {
            hr = object->QueryInterface(iid, out);
        }
        object->Release();
        return hr;
    });
}

using ComCreateFn = HRESULT (*)(REFIID iid, void** out);
// Creation with an outer object (never null); `iid` is IID_IUnknown and *out gets the object's own IUnknown.
using ComCreateAggregatedFn = HRESULT (*)(IUnknown* outer, void** out);

struct ComClassEntry {
    const CLSID* clsid;
    const wchar_t* progId;         // null: no ProgID keys
    const wchar_t* threadingModel; // "Apartment", "Both", "Free"; null writes no value
    ComCreateFn create;
    const wchar_t* description = nullptr; // default value of the CLSID and ProgID keys
    // HKCR\<it> with \CLSID and \CurVer (the versioned ProgID); the CLSID key's VersionIndependentProgID.
    const wchar_t* versionIndependentProgId = nullptr;
    // Null: the factory refuses an outer object (CLASS_E_NOAGGREGATION).
    ComCreateAggregatedFn createAggregated = nullptr;
};

// What a server registers beside its classes.
struct ComServerInfo {
    // HKCR\AppID\{appId} (appName) and HKCR\AppID\<the server's file name> naming it; each class's AppID value.
    const GUID* appId = nullptr;
    const wchar_t* appName = nullptr;
    // The type library embedded in the server as resource 1 (TYPELIB), registered with the server; each
    // class's TypeLib key names it.
    const GUID* typeLibrary = nullptr;
    // Run when DllCanUnloadNow answers S_OK (no object and no lock left): frees what the server loaded for
    // its objects, which DllMain may not do.
    void (*beforeUnload)() = nullptr;
};

struct ComClassTable {
    template <size_t N>
    explicit ComClassTable(const ComClassEntry (&classes)[N], ComServerInfo info = {})
        : entries(classes), count(N), server(info)
    {
    }
    const ComClassEntry* entries;
    size_t count;
    ComServerInfo server;
};

// Dual interfaces: IDispatch answered from the type information that the module's own embedded type library
// (resource 1) gives for `iid`, loaded once per interface. Inside a class deriving from a dual interface:
//   FW_DUAL_DISPATCH(INorvaneThing, IID_INorvaneThing)
HRESULT ModuleTypeInfo(REFIID iid, ITypeInfo** out);
HRESULT DispatchGetTypeInfo(REFIID iid, UINT index, ITypeInfo** out);
HRESULT DispatchGetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispatchInvoke(REFIID iid, void* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, UINT* argError);

#define FW_DUAL_DISPATCH(Iface, iid)                                                                                   \
    STDMETHODIMP GetTypeInfoCount(UINT* count) override                                                                \
    {                                                                                                                  \
        if (!count) {                                                                                                  \
            return E_POINTER;                                                                                          \
        }                                                                                                              \
        *count = 1;                                                                                                    \
        return S_OK;                                                                                                   \
    }                                                                                                                  \
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** out) override                                               \
    {                                                                                                                  \
        return ::fw::DispatchGetTypeInfo(iid, index, out);                                                             \
    }                                                                                                                  \
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override                        \
    {                                                                                                                  \
        return ::fw::DispatchGetIDsOfNames(iid, names, count, ids);                                                    \
    }                                                                                                                  \
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,                      \
                        EXCEPINFO* exception, UINT* argError) override                                                 \
    {                                                                                                                  \
        return ::fw::DispatchInvoke(iid, static_cast<Iface*>(this), id, flags, params, result, exception, argError);   \
    }

// The bodies of the four exports.
HRESULT ComGetClassObject(const ComClassTable& table, REFCLSID clsid, REFIID iid, void** out);
HRESULT ComCanUnloadNow(const ComClassTable& table);
// HKCR\CLSID\{clsid} (description), \InprocServer32 (module path, ThreadingModel), \ProgID; and
// HKCR\<ProgID> (description) with \CLSID; then what the table's ComServerInfo names. A class whose keys
// cannot all be written is left unregistered.
HRESULT ComRegisterServer(const ComClassTable& table);
// Removes the keys above; keys that are already gone are no error.
HRESULT ComUnregisterServer(const ComClassTable& table);

} // namespace fw

// DllGetClassObject and DllCanUnloadNow of a server; FW_COM_SERVER_EXPORTS adds the registration.
#define FW_COM_CLASS_EXPORTS(table)                                                                                    \
    STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)                                                   \
    {                                                                                                                  \
        return ::fw::ComGetClassObject(table, clsid, iid, out);                                                        \
    }                                                                                                                  \
    STDAPI DllCanUnloadNow()                                                                                           \
    {                                                                                                                  \
        return ::fw::ComCanUnloadNow(table);                                                                           \
    }

#define FW_COM_SERVER_EXPORTS(table)                                                                                   \
    FW_COM_CLASS_EXPORTS(table)                                                                                        \
    STDAPI DllRegisterServer()                                                                                         \
    {                                                                                                                  \
        return ::fw::ComRegisterServer(table);                                                                         \
    }                                                                                                                  \
    STDAPI DllUnregisterServer()                                                                                       \
    {                                                                                                                  \
        return ::fw::ComUnregisterServer(table);                                                                       \
    }
