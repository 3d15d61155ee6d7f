#pragma once
// Owning wrappers for kernel, registry, module and COM handles. Move-only unless noted.
#include <windows.h>
#include <objbase.h>
#include <utility>

namespace fw {

template <typename Traits> class UniqueResource {
public:
    using Type = typename Traits::Type;
    UniqueResource() = default;
    explicit UniqueResource(Type value) : m_value(value) {}
    ~UniqueResource() { reset(); }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : m_value(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    Type get() const { return m_value; }
    explicit operator bool() const { return Traits::IsValid(m_value); }
    Type* put()
    {
        reset();
        return &m_value;
    }
    Type release()
    {
        Type v = m_value;
        m_value = Traits::Empty();
        return v;
    }
    void reset(Type value = Traits::Empty())
    {
        if (Traits::IsValid(m_value)) {
            Traits::Close(m_value);
        }
        m_value = value;
    }

private:
    Type m_value = Traits::Empty();
};

struct HandleTraits {
    using Type = HANDLE;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) { ::CloseHandle(h); }
};
struct HkeyTraits {
    using Type = HKEY;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::RegCloseKey(h); }
};
struct ModuleTraits {
    using Type = HMODULE;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::FreeLibrary(h); }
};
struct FindTraits {
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) { ::FindClose(h); }
};
template <typename T> struct GdiTraits {
    using Type = T;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::DeleteObject(h); }
};

// A device context made by CreateCompatibleDC (not one from GetDC, which is released instead).
struct MemoryDcTraits {
    using Type = HDC;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::DeleteDC(h); }
};

// A view of a file mapping (MapViewOfFile).
struct ViewTraits {
    using Type = void*;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::UnmapViewOfFile(h); }
};

using UniqueHandle = UniqueResource<HandleTraits>;
using UniqueHkey = UniqueResource<HkeyTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueFind = UniqueResource<FindTraits>;
template <typename T> using UniqueGdi = UniqueResource<GdiTraits<T>>;
using UniqueMemoryDc = UniqueResource<MemoryDcTraits>;
using UniqueView = UniqueResource<ViewTraits>;

// Reference-counted COM pointer; copying adds a reference.
template <typename T> class ComPtr {
public:
    ComPtr() = default;
    // Adds a reference: the caller keeps its own. To adopt a reference the caller owns (an out parameter,
    // a new object at ref 1), use Attach or Put instead.
    explicit ComPtr(T* p) : m_p(p)
    {
        if (m_p) {
            m_p->AddRef();
        }
    }
    ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& o)
    {
        ComPtr(o).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept
    {
        ComPtr(std::move(o)).Swap(*this);
        return *this;
    }
    void Swap(ComPtr& o) noexcept { std::swap(m_p, o.m_p); }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T** Put()
    {
        Reset();
        return &m_p;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset()
    {
        if (m_p) {
            T* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }
    // Takes over a reference the caller already owns.
    void Attach(T* p)
    {
        Reset();
        m_p = p;
    }
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    template <typename U> HRESULT As(REFIID iid, ComPtr<U>& out) const
    {
        if (!m_p) {
            return E_POINTER;
        }
        return m_p->QueryInterface(iid, out.PutVoid());
    }

private:
    T* m_p = nullptr;
};

// Uninitialises COM only when the initialisation succeeded.
class ScopedCoInit {
public:
    explicit ScopedCoInit(DWORD model = COINIT_APARTMENTTHREADED) : m_hr(::CoInitializeEx(nullptr, model)) {}
    ~ScopedCoInit()
    {
        if (SUCCEEDED(m_hr)) {
            ::CoUninitialize();
        }
    }
    ScopedCoInit(const ScopedCoInit&) = delete;
    ScopedCoInit& operator=(const ScopedCoInit&) = delete;
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

class ScopedBstr {
public:
    ScopedBstr() = default;
    explicit ScopedBstr(const wchar_t* s) : m_b(::SysAllocString(s)) {}
    ~ScopedBstr() { ::SysFreeString(m_b); }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    BSTR Get() const { return m_b; }
    BSTR* Put()
    {
        ::SysFreeString(m_b);
        m_b = nullptr;
        return &m_b;
    }

private:
    BSTR m_b = nullptr;
};

class ScopedVariant {
public:
    ScopedVariant() { ::VariantInit(&m_v); }
    ~ScopedVariant() { ::VariantClear(&m_v); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    VARIANT* Put()
    {
        ::VariantClear(&m_v);
        return &m_v;
    }
    const VARIANT& Get() const { return m_v; }

private:
    VARIANT m_v;
};

} // namespace fw
