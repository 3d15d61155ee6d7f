#pragma once
// Records the events that a media plug-in or the stand-in framework sends to a callback: EventRecorder a
// converter's, DeviceEventRecorder a device class's. They live on the test's stack: callbacks are kept without
// a reference, as the contract says. Events may come on any thread (a player's own, a window's): the lists
// are read through copies.
#include "framework/Handles.h"
#include "contracts/kavcs/KavCs.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ts {

struct ConverterEvent {
    bool hasKey;
    std::wstring key;
    LONG event;
    LONG state;
    VARTYPE dataType;
    LONG data;         // the VT_I4 data, else -1
    std::wstring path; // a descriptor's path (500) when the data is one
    LONGLONG length;   // a descriptor's size (400) when the data is one, else -1
};

namespace eventrecorder {
// A descriptor's property as a number (-1 when it has none that converts) and as text.
inline LONGLONG Number(IKavCsMedia* media, LONG id)
{
    fw::ScopedVariant value;
    if (FAILED(media->GetProperty(id, value.Put()))) {
        return -1;
    }
    VARIANT source = value.Get(); // a view: value keeps and frees it
    fw::ScopedVariant number;
    return SUCCEEDED(::VariantChangeType(number.Put(), &source, 0, VT_I8)) ? number.Get().llVal : -1;
}
inline std::wstring Text(IKavCsMedia* media, LONG id)
{
    fw::ScopedVariant value;
    if (FAILED(media->GetProperty(id, value.Put())) || value.Get().vt != VT_BSTR || !value.Get().bstrVal) {
        return std::wstring();
    }
    return value.Get().bstrVal;
}
} // namespace eventrecorder

class EventRecorder : public IKavCsConverterCallback {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IKavCsConverterCallback)) {
            *out = static_cast<IKavCsConverterCallback*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnEvent(BSTR key, LONG event, LONG state, VARIANT data) override
    {
        ConverterEvent e{key != nullptr, key ? std::wstring(key) : std::wstring(), event,          state,
                         data.vt,        data.vt == VT_I4 ? data.lVal : -1,        std::wstring(), -1};
        fw::ComPtr<IKavCsMedia> media;
        if (data.vt == VT_UNKNOWN && data.punkVal &&
            SUCCEEDED(data.punkVal->QueryInterface(IID_IKavCsMedia, media.PutVoid()))) {
            e.path = eventrecorder::Text(media.Get(), kavcs::kPropPath);
            e.length = eventrecorder::Number(media.Get(), kavcs::kPropSize);
        }
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_events.push_back(std::move(e));
            hook = m_onEvent;
        }
        m_changed.notify_all();
        if (hook) {
            hook();
        }
        return S_OK;
    }

    std::vector<ConverterEvent> Events() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.clear();
    }
    bool Has(LONG event) const
    {
        for (const ConverterEvent& e : Events()) {
            if (e.event == event) {
                return true;
            }
        }
        return false;
    }
    // Waits until `count` events have come, at most the bound.
    bool WaitForCount(size_t count, DWORD timeoutMs)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_events.size() >= count; });
    }
    // Called after each event is recorded, on the event's thread; empty to stop.
    void SetOnEvent(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_onEvent = std::move(hook);
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ConverterEvent> m_events;
    std::function<void()> m_onEvent;
};

struct DeviceEvent {
    LONG event;
    LONG drive;        // the device's drive (11113), else -1
    std::wstring name; // the device's name (11122)
};

class DeviceEventRecorder : public IKavCsDeviceCallback {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IKavCsDeviceCallback)) {
            *out = static_cast<IKavCsDeviceCallback*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnDeviceEvent(const GUID*, IUnknown* device, LONG event, VARIANT) override
    {
        DeviceEvent e{event, -1, std::wstring()};
        fw::ComPtr<IKavCsMedia> media;
        if (device && SUCCEEDED(device->QueryInterface(IID_IKavCsMedia, media.PutVoid()))) {
            e.drive = static_cast<LONG>(eventrecorder::Number(media.Get(), kavcs::kPropDrive));
            e.name = eventrecorder::Text(media.Get(), kavcs::kPropDeviceName);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(std::move(e));
        return S_OK;
    }

    std::vector<DeviceEvent> Events() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    std::vector<LONG> Codes() const
    {
        std::vector<LONG> codes;
        for (const DeviceEvent& e : Events()) {
            codes.push_back(e.event);
        }
        return codes;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<DeviceEvent> m_events;
};

} // namespace ts
