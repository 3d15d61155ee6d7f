#pragma once
// KavCsCdClass: the CD plug-in's class object. It hands out drive objects, players and rippers, lists the
// CD drives as framework devices, turns volume arrival and removal broadcasts into device events at its
// hidden window (on the thread that created it), and keeps the list of output file types.
#include "CdModule.h"

#include <dbt.h>

#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"

#include <memory>
#include <string>
#include <vector>

// The CD writer facade (contracts/norvanecdwriterxk/).
struct ICDWriterXk;

namespace cdplugin {

// The class's formats interface.
struct IKavCsCdFormats : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetAvailableDstFileTypes(LONG* count, ULONG** types, BSTR** names) = 0; // 3
    virtual HRESULT STDMETHODCALLTYPE GetAvailableDstBitRates(ULONG type, LONG* count, LONG** rates) = 0;     // 4
};

class CCdClass final : public fw::ComObject<CCdClass, IKavCsClass, IKavCsDeviceClass, IKavCsCdFormats> {
public:
    static const fw::QiEntry kQiTable[];
    static HRESULT Create(REFIID iid, void** out);
    ~CCdClass() override;

    // IKavCsClass
    STDMETHODIMP OpenClass(LONG option) override;
    STDMETHODIMP CloseClass() override;
    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP GetObject(const GUID* riidSource, IKavCsMedia* source, const GUID* riidObject, void** ppv) override;
    STDMETHODIMP GetConverter(const GUID* riidSource, IKavCsMedia* source, const GUID* riidDestination,
                              IKavCsMedia* destination, const GUID* riidConverter, void** ppv) override;
    STDMETHODIMP GetReader(const GUID* riidSource, IKavCsMedia* source, const GUID* riidReader, void** ppv) override;
    STDMETHODIMP GetWriter(const GUID* riidDestination, IKavCsMedia* destination, const GUID* riidWriter,
                           void** ppv) override;

    // IKavCsDeviceClass
    STDMETHODIMP EnumDevices(const GUID* riidFilter, IKavCsMedia* filter, const GUID* riid, void** ppv) override;
    STDMETHODIMP SetDeviceCallback(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP OnDeviceChange(ULONG message, ULONG wParam, void* lParam) override;

    // IKavCsCdFormats
    STDMETHODIMP GetAvailableDstFileTypes(LONG* count, ULONG** types, BSTR** names) override;
    STDMETHODIMP GetAvailableDstBitRates(ULONG type, LONG* count, LONG** rates) override;

private:
    struct FileType {
        LONG major;
        LONG minor;
        std::wstring name;
    };

    CCdClass() = default;
    HRESULT Initialise();
    void EnsureWriterFacade();
    bool OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void HandleDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* header);
    void SendDeviceEvent(int drive, LONG event);

    IKavCsDeviceCallback* m_deviceCallback = nullptr; // not held, as the contract says
    fw::ComPtr<ICDWriterXk> m_writerFacade;
    std::vector<FileType> m_fileTypes;
    CdSourceHold m_source;
    std::unique_ptr<fw::CHiddenWindow> m_window;
};

// The device name "%s %c" of a drive: the class's CLSID string, a space, the drive letter.
std::wstring DeviceName(int drive);

} // namespace cdplugin
