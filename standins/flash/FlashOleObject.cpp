/*
 * Handles the control's life inside its container: taking a site, becoming active in place with a
 * window of its own, following the container's size and shutting down. The container sets a site
 * first, then DoVerb leads to ActivateInPlace, which negotiates with the site and creates the
 * window. InPlaceDeactivate undoes that and may be followed by another activation, while Close
 * also ends the script and its timer window. The persistence calls succeed without reading or
 * writing, and several optional calls are declined.
 */
#include "FlashControl.h"

#include "FlashStandinIds.h"

#include "framework/Result.h"

#include <olectl.h>

namespace flash {

STDMETHODIMP FlashControl::SetClientSite(IOleClientSite* site)
{
    // Losing the site ends in-place activity first, while the old site is still held.
    if (!site) {
        InPlaceDeactivate();
    }
    m_site = fw::ComPtr<IOleClientSite>(site); // the site is borrowed: hold a reference of our own
    return S_OK;
}

STDMETHODIMP FlashControl::GetClientSite(IOleClientSite** site)
{
    if (!site) {
        return E_POINTER;
    }
    *site = m_site.Get();
    if (*site) {
        (*site)->AddRef();
    }
    return S_OK;
}

STDMETHODIMP FlashControl::SetHostNames(LPCOLESTR, LPCOLESTR)
{
    return S_OK;
}

STDMETHODIMP FlashControl::Close(DWORD)
{
    // The script is stopped before the window that drives its timer goes away. InPlaceDeactivate
    // alone leaves that window in place. The save option is ignored because there is nothing to
    // save.
    StopScript();
    InPlaceDeactivate();
    DestroyOwnWindow(&m_timerWindow);
    if (m_adviseHolder) {
        m_adviseHolder->SendOnClose();
    }
    return S_OK;
}

STDMETHODIMP FlashControl::SetMoniker(DWORD, IMoniker*)
{
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::GetMoniker(DWORD, DWORD, IMoniker** moniker)
{
    if (moniker) {
        *moniker = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::InitFromData(IDataObject*, BOOL, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::GetClipboardData(DWORD, IDataObject** data)
{
    if (data) {
        *data = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND, LPCRECT)
{
    return fw::ComGuard([&]() -> HRESULT {
        switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
            return ActivateInPlace(activeSite, false);
        case OLEIVERB_UIACTIVATE:
            return ActivateInPlace(activeSite, true);
        case OLEIVERB_HIDE:
            // Hiding keeps the window and the in-place site, so a later show verb just makes the
            // same window visible again.
            if (m_window) {
                ::ShowWindow(m_window, SW_HIDE);
            }
            return S_OK;
        default:
            // OLEOBJ_S_INVALIDVERB is a success code, so a caller testing with FAILED notices only
            // the unsupported negative verbs.
            return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
        }
    });
}

HRESULT FlashControl::ActivateInPlace(IOleClientSite* activeSite, bool uiActivate)
{
    // An existing window means the control is already active: the site isn't asked again, and a
    // repeated verb only shows the window or focuses it.
    if (!m_window) {
        // The site passed with the verb wins over the stored one, so activation can work even
        // before SetClientSite.
        IOleClientSite* site = activeSite ? activeSite : m_site.Get();
        RETURN_HR_IF(E_UNEXPECTED, !site);
        fw::ComPtr<IOleInPlaceSite> inPlace;
        RETURN_IF_FAILED(site->QueryInterface(IID_IOleInPlaceSite, inPlace.PutVoid()));
        // A site refuses with S_FALSE, which is a success code, so the answer is compared with
        // S_OK.
        RETURN_HR_IF(OLE_E_NOT_INPLACEACTIVE, inPlace->CanInPlaceActivate() != S_OK);
        // From here on the site counts the control as active, and each later failure must be
        // answered with OnInPlaceDeactivate.
        RETURN_IF_FAILED(inPlace->OnInPlaceActivate());
        HWND parent = nullptr;
        RECT pos = {};
        RECT clip = {};
        OLEINPLACEFRAMEINFO frameInfo = {sizeof(frameInfo)};
        fw::ComPtr<IOleInPlaceFrame> frame;
        fw::ComPtr<IOleInPlaceUIWindow> document;
        // The site's rectangles, not DoVerb's: those are in the container's client coordinates.
        HRESULT hr = inPlace->GetWindow(&parent);
        if (SUCCEEDED(hr)) {
            hr = inPlace->GetWindowContext(frame.Put(), document.Put(), &pos, &clip, &frameInfo);
        }
        if (SUCCEEDED(hr)) {
            m_window = CreateOwnWindow(parent, pos);
            if (!m_window) {
                hr = fw::HresultFromLastError();
            }
        }
        // Takes back the activation announced above. Neither m_window nor m_inPlaceSite is set at
        // this point, so InPlaceDeactivate would have nothing to report.
        if (FAILED(hr)) {
            inPlace->OnInPlaceDeactivate();
            RETURN_IF_FAILED(hr);
        }
        // Stored only after success, so a held in-place site stands for exactly one deactivation
        // notice still owed.
        m_inPlaceSite = std::move(inPlace);
    }
    ::ShowWindow(m_window, SW_SHOWNA);
    // SW_SHOWNA shows the window without activating it; keyboard focus moves only when the
    // container asked for UI activation.
    if (uiActivate) {
        ::SetFocus(m_window);
    }
    return S_OK;
}

STDMETHODIMP FlashControl::EnumVerbs(IEnumOLEVERB** verbs)
{
    if (verbs) {
        *verbs = nullptr;
    }
    // Tells the caller to take the verbs from the registry, as GetUserType does for the type name.
    return OLE_S_USEREG;
}

STDMETHODIMP FlashControl::Update()
{
    return S_OK;
}

STDMETHODIMP FlashControl::IsUpToDate()
{
    return S_OK;
}

STDMETHODIMP FlashControl::GetUserClassID(CLSID* clsid)
{
    if (!clsid) {
        return E_POINTER;
    }
    *clsid = kClsidFlashControl;
    return S_OK;
}

STDMETHODIMP FlashControl::GetUserType(DWORD, LPOLESTR* type)
{
    if (type) {
        *type = nullptr;
    }
    return OLE_S_USEREG;
}

// Only remembers the size for GetExtent. The window itself is moved and sized by SetObjectRects.
STDMETHODIMP FlashControl::SetExtent(DWORD aspect, SIZEL* size)
{
    if (!size) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    m_extent = *size;
    return S_OK;
}

STDMETHODIMP FlashControl::GetExtent(DWORD aspect, SIZEL* size)
{
    if (!size) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    *size = m_extent;
    return S_OK;
}

STDMETHODIMP FlashControl::Advise(IAdviseSink* sink, DWORD* connection)
{
    if (!connection) {
        return E_POINTER;
    }
    *connection = 0;
    // The holder is created with the first subscription. Until then Unadvise has no connection to
    // end, and Close has nobody to tell.
    if (!m_adviseHolder) {
        RETURN_IF_FAILED(::CreateOleAdviseHolder(m_adviseHolder.Put()));
    }
    return m_adviseHolder->Advise(sink, connection);
}

STDMETHODIMP FlashControl::Unadvise(DWORD connection)
{
    return m_adviseHolder ? m_adviseHolder->Unadvise(connection) : OLE_E_NOCONNECTION;
}

STDMETHODIMP FlashControl::EnumAdvise(IEnumSTATDATA** advise)
{
    if (!advise) {
        return E_POINTER;
    }
    *advise = nullptr;
    // Without a holder there are no subscriptions, which is reported as success with a null
    // enumerator, so callers must check the pointer too.
    return m_adviseHolder ? m_adviseHolder->EnumAdvise(advise) : S_OK;
}

STDMETHODIMP FlashControl::GetMiscStatus(DWORD, DWORD* status)
{
    if (!status) {
        return E_POINTER;
    }
    *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
              OLEMISC_SETCLIENTSITEFIRST;
    return S_OK;
}

STDMETHODIMP FlashControl::SetColorScheme(LOGPALETTE*)
{
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::GetWindow(HWND* window)
{
    if (!window) {
        return E_POINTER;
    }
    *window = m_window;
    // There is a window only between activation and deactivation; outside that time the output is
    // null and the call fails.
    return m_window ? S_OK : E_FAIL;
}

STDMETHODIMP FlashControl::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::InPlaceDeactivate()
{
    DestroyOwnWindow(&m_window);
    if (m_inPlaceSite) {
        // The member is emptied before the site is called, so a site that deactivates the control
        // again from its handler isn't notified twice. The local reference keeps the site alive
        // during the call.
        fw::ComPtr<IOleInPlaceSite> site = std::move(m_inPlaceSite);
        site->OnInPlaceDeactivate();
    }
    return S_OK;
}

STDMETHODIMP FlashControl::UIDeactivate()
{
    return S_OK;
}

STDMETHODIMP FlashControl::SetObjectRects(LPCRECT posRect, LPCRECT)
{
    if (!posRect) {
        return E_POINTER;
    }
    // MoveWindow wants a width and height: left 10 and right 110 give 100. Before activation the
    // rectangle is dropped, because ActivateInPlace asks the site for the current one.
    if (m_window) {
        ::MoveWindow(m_window, posRect->left, posRect->top, posRect->right - posRect->left,
                     posRect->bottom - posRect->top, TRUE);
    }
    return S_OK;
}

STDMETHODIMP FlashControl::ReactivateAndUndo()
{
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::GetControlInfo(CONTROLINFO* info)
{
    if (!info) {
        return E_POINTER;
    }
    // No accelerator table is offered, so the container has no mnemonics to route to OnMnemonic.
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP FlashControl::OnMnemonic(MSG*)
{
    return S_OK;
}

STDMETHODIMP FlashControl::OnAmbientPropertyChange(DISPID)
{
    return S_OK;
}

STDMETHODIMP FlashControl::FreezeEvents(BOOL)
{
    return S_OK;
}

// The control keeps no state across saves.

STDMETHODIMP FlashControl::GetClassID(CLSID* clsid)
{
    return GetUserClassID(clsid);
}

STDMETHODIMP FlashControl::IsDirty()
{
    // S_FALSE means unchanged, so a container has no reason to ask for a save.
    return S_FALSE;
}

// The stream position stays where it was, which matches Save writing no bytes and GetSizeMax
// reporting 0.
STDMETHODIMP FlashControl::Load(LPSTREAM)
{
    return S_OK;
}

STDMETHODIMP FlashControl::Save(LPSTREAM, BOOL)
{
    return S_OK;
}

STDMETHODIMP FlashControl::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size) {
        return E_POINTER;
    }
    size->QuadPart = 0;
    return S_OK;
}

STDMETHODIMP FlashControl::InitNew()
{
    return S_OK;
}

} // namespace flash
