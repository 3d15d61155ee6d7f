#pragma once
// What the whole plug-in shares, one set per loaded copy: the CD settings, the registered window messages,
// the hidden-window class, the single instance of the outside CD source filter, and component creation from
// the plug-in's own folder.
#include "contracts/zelcdsrc/ZelCdSrc.h"
#include "framework/Handles.h"
#include "framework/HiddenWindow.h"

#include <dshow.h>

#include <string>

namespace cdplugin {

// Module-wide settings; each a single 32-bit store, no lock.
struct CdSettings {
    volatile LONG recMode = 0;      // 0..1
    volatile LONG recQuality = 5;   // 0..9
    volatile LONG minFreeSpace = 0; // megabytes
};
CdSettings& Settings();

struct CdMessages {
    UINT trackEnd;
    UINT streamEnd;
    UINT ejected;
    UINT driveCheckNotify;
    UINT internalError;
    UINT classDeviceChange;
    UINT playEvent;
};
// Registered once, on first use.
const CdMessages& Messages();

// Creates a component from the plug-in's folder through the component loader.
[[nodiscard]] HRESULT CreateBeside(const wchar_t* fileName, REFCLSID clsid, REFIID iid, void** ppv);

// One holder's references to the shared CD source filter. The first holder creates the instance; it goes
// away with the last holder.
class CdSourceHold {
public:
    CdSourceHold() = default;
    ~CdSourceHold() { Release(); }
    CdSourceHold(const CdSourceHold&) = delete;
    CdSourceHold& operator=(const CdSourceHold&) = delete;

    // S_OK when held (also when already held); the creation's or the control query's failure.
    HRESULT Acquire();
    void Release();
    bool Held() const { return static_cast<bool>(m_filter); }
    // The filter's one sink: set for this user, and taken back only while it is still the given one.
    HRESULT SetNotify(IKavCsCdNotify* sink);
    void ClearNotify(IKavCsCdNotify* sink);
    IBaseFilter* Filter() const { return m_filter.Get(); }
    IZelCdSrcControl* Control() const { return m_control.Get(); }

private:
    fw::ComPtr<IBaseFilter> m_filter;
    fw::ComPtr<IZelCdSrcControl> m_control;
};

// The pin of a filter whose name (PIN_INFO) is `name`; VFW_E_NOT_FOUND when there is none.
HRESULT FindPinByName(IBaseFilter* filter, const wchar_t* name, fw::ComPtr<IPin>& pin);
// A filter made in-process (CoCreateInstance) and added to the graph under the name.
HRESULT AddNewFilter(IGraphBuilder* graph, REFCLSID clsid, const wchar_t* name, fw::ComPtr<IBaseFilter>& filter);

// "X:\" for a drive number (0 = A:); an empty text for a number outside 0..25.
std::wstring DriveRoot(int drive);
// The drive root exists and is a CD drive.
bool IsCdRoot(const wchar_t* root);

} // namespace cdplugin
