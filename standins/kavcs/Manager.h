#pragma once
// KavCsManager, the framework's root object: finds the plug-ins beside KavCs.dll, routes descriptors to
// their classes, hands itself to every object and converter, and relays devices (KavCsStandin.h).
// Any thread: the class list is fixed once opened, and no call into a class is made under the lock.
#include "DeviceWindow.h"

#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "contracts/kavcs/KavCs.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavcs_standin {

struct RoutedClass {
    CLSID clsid;
    LONG kind;
    std::wstring file; // empty for the built-in class
    fw::ComPtr<IKavCsClass> object;
    fw::ComPtr<IKavCsDeviceClass> device; // when the class offers it
};

class CManager final : public fw::ComObject<CManager, IKavCsManager> {
public:
    static const fw::QiEntry kQiTable[];
    CManager();
    ~CManager() override;

    STDMETHODIMP OpenManager(LONG arg1, LONG arg2, LONG arg3, LONG arg4) override;
    STDMETHODIMP GetMediaObject(const GUID* riidSource, IKavCsMedia* source, const GUID* riidObject,
                                void** ppv) override;
    STDMETHODIMP GetConverter(const GUID* riidSource, IKavCsMedia* source, const GUID* riidDestination,
                              IKavCsMedia* destination, const GUID* riidConverter, void** ppv) override;
    STDMETHODIMP GetRenderer(const GUID* riidDestination, IKavCsMedia* destination, const GUID* riidFilter,
                             void** ppFilter) override;
    STDMETHODIMP FindMedia(const GUID* riidSource, IKavCsMedia* source, const GUID* riid, void** ppv) override;
    STDMETHODIMP SetDeviceCallback(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP CreateMedia(LONG kind, const GUID* riid, void** ppv) override;

private:
    // The classes to try for a source, in order; KAVCS_E_UNSUPPORTED when none.
    HRESULT Route(IKavCsMedia* source, std::vector<RoutedClass>* out) const;
    HRESULT DeviceList(IKavCsMedia* filter, const GUID* riid, void** ppv) const;
    bool IsOpen() const;

    std::mutex m_openLock; // serialises OpenManager, which calls into the plug-ins
    mutable std::mutex m_lock;
    bool m_open = false;
    RoutedClass m_fileClass;
    std::vector<RoutedClass> m_plugins;
    IKavCsDeviceCallback* m_deviceCallback = nullptr; // not held, as the contract says
    std::unique_ptr<DeviceWindow> m_devices;
};

} // namespace kavcs_standin
