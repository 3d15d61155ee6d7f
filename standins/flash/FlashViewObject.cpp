/*
 * Answers a container's view requests: drawing hands the bounds to Paint, and the extent request
 * goes on to the two-argument GetExtent. SetAdvise stores one sink with its aspects and flags,
 * replacing the earlier set, and GetAdvise gives the three back. Requests for a palette or for
 * freezing are declined.
 */
#include "FlashControl.h"

#include <olectl.h>

namespace flash {

STDMETHODIMP FlashControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawDc, LPCRECTL bounds, LPCRECTL,
                                BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR)
{
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    if (!drawDc || !bounds) {
        return E_INVALIDARG;
    }
    // The bounds come as a RECTL, while Paint is given a RECT, so the edges are copied one by one.
    RECT area = {bounds->left, bounds->top, bounds->right, bounds->bottom};
    Paint(drawDc, area);
    return S_OK;
}

STDMETHODIMP FlashControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors)
{
    if (!colors) {
        return E_POINTER;
    }
    *colors = nullptr;
    return S_FALSE;
}

STDMETHODIMP FlashControl::Freeze(DWORD, LONG, void*, DWORD* freeze)
{
    if (freeze) {
        *freeze = 0;
    }
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::Unfreeze(DWORD)
{
    return OLE_E_NOCONNECTION;
}

STDMETHODIMP FlashControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink)
{
    m_viewAspects = aspects;
    m_viewFlags = flags;
    m_viewSink = fw::ComPtr<IAdviseSink>(sink);
    return S_OK;
}

STDMETHODIMP FlashControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink)
{
    if (aspects) {
        *aspects = m_viewAspects;
    }
    if (flags) {
        *flags = m_viewFlags;
    }
    if (sink) {
        *sink = m_viewSink.Get();
        // The caller gets a reference of its own to release. With no sink stored it receives null.
        if (*sink) {
            (*sink)->AddRef();
        }
    }
    return S_OK;
}

STDMETHODIMP FlashControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size)
{
    return GetExtent(aspect, size);
}

} // namespace flash
