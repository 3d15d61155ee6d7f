#pragma once
// A dialog item that hosts an ActiveX control through the "AtlAxWin" window class (registered by
// CWinApp::EnableActiveXControls), seen from the program: the control's IDispatch, property puts and
// method calls by dispatch id, the control's own window, and an event sink on its default outgoing
// dispinterface. Everything runs on the thread that created the dialog.
#include "Handles.h"

#include <oaidl.h>
#include <ocidl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fw {

// A window class of `className` in `module` whose windows host one ActiveX control through Wine's atl.dll
// (its "AtlAxWin" procedure: a window whose title names a control creates it at WM_CREATE). Wine's atl
// registers no class under any other name, so components that expect another host class name register it
// here. Registering an existing class again is no error.
[[nodiscard]] HRESULT RegisterAxHostClass(HINSTANCE module, const wchar_t* className);
// Creates the control that `name` (a braced CLSID string or a ProgID) names inside `host`, a window of such a
// class, and answers it. Wine's host offers no IAxWinHostWindow, so this goes through AtlAxCreateControlEx.
[[nodiscard]] HRESULT AxCreateControl(HWND host, const wchar_t* name, IUnknown** control);
// The control hosted in `host`.
[[nodiscard]] HRESULT AxGetControl(HWND host, IUnknown** control);

// Called for every event the control fires: dispatch id and the arguments as the control passed them
// (in reverse order, as IDispatch::Invoke has them; use CAxControl::ArgString to read them in order).
using AxEventHandler = std::function<void(DISPID dispid, DISPPARAMS* params)>;

class CAxControl {
public:
    CAxControl() = default;
    ~CAxControl() { Detach(); }
    CAxControl(const CAxControl&) = delete;
    CAxControl& operator=(const CAxControl&) = delete;

    // Attaches to the hosting item `itemId` of `dialog` (or to the hosting window itself). Fails when the
    // item is missing, holds no control, or the control has no IDispatch.
    [[nodiscard]] HRESULT Attach(HWND dialog, int itemId);
    [[nodiscard]] HRESULT AttachWindow(HWND host);
    // Unadvises the sink and drops the control.
    void Detach();
    bool IsAttached() const { return static_cast<bool>(m_dispatch); }

    IUnknown* Control() const { return m_control.Get(); }
    IDispatch* Dispatch() const { return m_dispatch.Get(); }
    HWND HostWindow() const { return m_host; }
    // The control's own child window (IOleWindow); null while it is not in-place active.
    HWND ControlWindow() const;

    [[nodiscard]] HRESULT PutProperty(DISPID id, const VARIANT& value) const;
    [[nodiscard]] HRESULT PutProperty(DISPID id, const std::wstring& value) const; // as a BSTR
    [[nodiscard]] HRESULT GetProperty(DISPID id, VARIANT* result) const;
    // A method call with BSTR arguments, given in their natural order. `result` may be null; a
    // DISP_E_EXCEPTION's texts are freed here.
    [[nodiscard]] HRESULT InvokeMethod(DISPID id, const std::vector<std::wstring>& args = {},
                                       VARIANT* result = nullptr) const;

    // Connects `handler` to the control's default outgoing interface (IProvideClassInfo2's default
    // source, else the first connection point). Replaces an earlier sink.
    [[nodiscard]] HRESULT Advise(AxEventHandler handler);
    void Unadvise();
    const IID& EventInterface() const { return m_eventIid; }

    // Argument `index` (0 = first in natural order) of an event as text; empty when absent or not
    // convertible.
    static std::wstring ArgString(const DISPPARAMS* params, UINT index);

private:
    HWND m_host = nullptr;
    ComPtr<IUnknown> m_control;
    ComPtr<IDispatch> m_dispatch;
    ComPtr<IConnectionPoint> m_point;
    // The sink sees the handler only through a weak reference: once unadvised it calls nothing.
    std::shared_ptr<AxEventHandler> m_handler;
    DWORD m_cookie = 0;
    IID m_eventIid = IID_NULL;
};

} // namespace fw
