/*
 * Keeps one CD source filter for all its holders in the module, along with the settings and window
 * messages they share. A CdSourceHold must call Acquire before it can use the filter, its control
 * or the sink; Release gives its share back, and the filter goes when the count reaches zero. One
 * lock guards the filter and the count, a second the sink, and where both are needed they are
 * taken in that order. The rest are helpers for DirectShow graphs and drive letters.
 */
#include "CdModule.h"

#include "base/ComponentLoader.h"

#include "framework/ComServer.h"
#include "framework/Result.h"
#include "framework/Trace.h"

#include <cwchar>
#include <mutex>

namespace cdplugin {

namespace {

struct SharedSource {
    std::mutex lock;
    LONG holders = 0;
    fw::ComPtr<IBaseFilter> filter;
    fw::ComPtr<IZelCdSrcControl> control;
    // The filter keeps one sink: whose it is now, so that a user takes back only its own. Recursive: the
    // filter may notify, and a sink clear itself, before SetNotify returns.
    std::recursive_mutex notifyLock;
    IKavCsCdNotify* sink = nullptr; // identity only, not held
};

SharedSource& Shared()
{
    static SharedSource shared;
    return shared;
}

} // namespace

CdSettings& Settings()
{
    static CdSettings settings;
    return settings;
}

// The texts fill the fields of CdMessages by position, so both must keep the same order. Windows
// gives the same number to whoever registers the same text, so a changed letter here cuts the link
// to a sender that uses the old one.
const CdMessages& Messages()
{
    static const CdMessages messages = {
        ::RegisterWindowMessageW(L"NorvaneCdObjectTrackEnd"),
        ::RegisterWindowMessageW(L"NorvaneCdObjectStreamEnd"),
        ::RegisterWindowMessageW(L"NorvaneCdObjectEjected"),
        ::RegisterWindowMessageW(L"NorvaneObjectDriveCheckNotify"),
        ::RegisterWindowMessageW(L"NorvaneCdObjectIntenalError"),
        ::RegisterWindowMessageW(L"NorvaneKavCsCdClassDeviceChange"),
        ::RegisterWindowMessageW(L"NorvaneZelCdPlayEvent"),
    };
    return messages;
}

HRESULT CreateBeside(const wchar_t* fileName, REFCLSID clsid, REFIID iid, void** ppv)
{
    return CreateInstanceFromModuleFolder(fw::ComModuleHandle(), fileName, clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                          ppv);
}

// Filter and control go into the shared state only when both were obtained; a failure leaves count
// and pointers as they were. A second call on the same holder doesn't count again, so one Release
// is enough.
HRESULT CdSourceHold::Acquire()
{
    if (m_filter) {
        return S_OK;
    }
    SharedSource& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (!shared.filter) {
        fw::ComPtr<IBaseFilter> filter;
        HRESULT hr = CreateBeside(zelcd::kSourceFile, zelcd::kClsidCdSource, IID_IBaseFilter, filter.PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
        fw::ComPtr<IZelCdSrcControl> control;
        hr = filter.As(zelcd::kIidCdSourceControl, control);
        if (FAILED(hr)) {
            return hr;
        }
        shared.filter = filter;
        shared.control = control;
    }
    ++shared.holders;
    m_filter = shared.filter;
    m_control = shared.control;
    return S_OK;
}

void CdSourceHold::Release()
{
    if (!m_filter) {
        return;
    }
    m_filter.Reset();
    m_control.Reset();
    fw::ComPtr<IBaseFilter> last;
    fw::ComPtr<IZelCdSrcControl> lastControl;
    SharedSource& shared = Shared();
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        // With two holders the count goes from 2 to 1 to 0, and only the second Release moves the
        // pointers out; the next Acquire then creates a new filter.
        if (--shared.holders == 0) {
            last.Swap(shared.filter);
            lastControl.Swap(shared.control);
            std::lock_guard<std::recursive_mutex> notifyGuard(shared.notifyLock);
            shared.sink = nullptr;
        }
    }
    // Released outside the lock: the filter's teardown may call back into the plug-in.
}

HRESULT CdSourceHold::SetNotify(IKavCsCdNotify* sink)
{
    if (!m_control) {
        return E_FAIL;
    }
    SharedSource& shared = Shared();
    std::lock_guard<std::recursive_mutex> guard(shared.notifyLock);
    IKavCsCdNotify* before = shared.sink;
    shared.sink = sink; // first: the filter may notify before SetNotify returns
    const HRESULT hr = m_control->SetNotify(&zelcd::kIidCdNotify, sink);
    // Puts the earlier sink back only if the slot is still ours: a sink may have cleared itself
    // during the call, and that must stand.
    if (FAILED(hr) && shared.sink == sink) {
        shared.sink = before;
    }
    return hr;
}

void CdSourceHold::ClearNotify(IKavCsCdNotify* sink)
{
    if (!m_control || !sink) {
        return;
    }
    SharedSource& shared = Shared();
    std::lock_guard<std::recursive_mutex> guard(shared.notifyLock);
    if (shared.sink != sink) {
        return; // another user's since: a player, the ripper or a drive check
    }
    shared.sink = nullptr;
    fw::TraceIfFailed(m_control->SetNotify(&zelcd::kIidCdNotify, nullptr), L"cd plug-in", L"removing a source sink");
}

HRESULT FindPinByName(IBaseFilter* filter, const wchar_t* name, fw::ComPtr<IPin>& pin)
{
    pin.Reset();
    if (!filter) {
        return E_POINTER;
    }
    fw::ComPtr<IEnumPins> pins;
    RETURN_IF_FAILED(filter->EnumPins(pins.Put()));
    fw::ComPtr<IPin> each;
    while (pins->Next(1, each.Put(), nullptr) == S_OK) {
        PIN_INFO info = {};
        if (SUCCEEDED(each->QueryPinInfo(&info))) {
            // QueryPinInfo hands out a counted reference to the filter; without this Release each
            // pin looked at would leak one.
            if (info.pFilter) {
                info.pFilter->Release();
            }
            if (std::wcscmp(info.achName, name) == 0) {
                pin = each;
                return S_OK;
            }
        }
    }
    return VFW_E_NOT_FOUND;
}

// AddFilter can also succeed with VFW_S_DUPLICATE_NAME, so callers must test with FAILED, not
// against S_OK. If adding fails, the out pointer still holds the new filter.
HRESULT AddNewFilter(IGraphBuilder* graph, REFCLSID clsid, const wchar_t* name, fw::ComPtr<IBaseFilter>& filter)
{
    filter.Reset();
    RETURN_IF_FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()));
    return graph->AddFilter(filter.Get(), name);
}

std::wstring DriveRoot(int drive)
{
    if (drive < 0 || drive > 25) {
        return std::wstring();
    }
    return std::wstring(1, static_cast<wchar_t>(L'A' + drive)) + L":\\";
}

bool IsCdRoot(const wchar_t* root)
{
    // A null path would make GetDriveTypeW judge the root of the current directory, so null is
    // turned away first.
    return root && *root && ::GetDriveTypeW(root) == DRIVE_CDROM;
}

} // namespace cdplugin
