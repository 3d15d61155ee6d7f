/*
 * Connects hosts to the control's single event interface and delivers events to them. A host
 * reaches the connection point by enumeration or by interface id, subscribes with Advise and gets
 * a cookie that it later hands to Unadvise. Fire then calls each subscriber through IDispatch. The
 * point lives inside the control and forwards its reference counts there, so a host holding only
 * the point still keeps the control alive.
 */
#include "FlashControl.h"

#include "FlashStandinIds.h"

#include <olectl.h>

#include <algorithm>

namespace flash {
namespace {

// Enumerates a list of exactly one point, so the position is either 0, before it, or 1, past it.
class PointEnum : public fw::ComObject<PointEnum, IEnumConnectionPoints> {
public:
    PointEnum(IConnectionPoint* point, ULONG position) : m_point(point), m_position(position) {}
    static const fw::QiEntry kQiTable[];

    STDMETHODIMP Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override
    {
        if (fetched) {
            *fetched = 0;
        }
        // Without a fetched count the caller couldn't tell how much of a larger request was
        // filled, so null is accepted only for requests of at most one.
        if (!points || (count > 1 && !fetched)) {
            return E_POINTER;
        }
        ULONG given = 0;
        if (count > 0 && m_position == 0) {
            points[0] = m_point.Get();
            // The caller owns the returned reference and must release it.
            points[0]->AddRef();
            given = 1;
            m_position = 1;
        }
        if (fetched) {
            *fetched = given;
        }
        // Asking for three from the start hands out one and returns S_FALSE; asking for none is
        // S_OK at either position.
        return given == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        // Capping the position at 1 keeps the unsigned subtraction from wrapping. From the start,
        // Skip(1) succeeds and moves to 1; Skip(2) returns S_FALSE but also ends at 1.
        bool enough = count <= 1 - std::min<ULONG>(m_position, 1);
        m_position = enough ? m_position + count : 1;
        return enough ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumConnectionPoints** out) override
    {
        // The copy starts at the current position, so a clone of a used-up enumerator is used up
        // too until it is reset.
        return fw::CreateComInstance<PointEnum>(IID_IEnumConnectionPoints, reinterpret_cast<void**>(out), m_point.Get(),
                                                m_position);
    }

private:
    fw::ComPtr<IConnectionPoint> m_point;
    ULONG m_position;
};

const fw::QiEntry PointEnum::kQiTable[] = {
    FW_QI_ENTRY(PointEnum, IEnumConnectionPoints, IID_IEnumConnectionPoints),
    FW_QI_END,
};

} // namespace

STDMETHODIMP FlashControl::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    return fw::CreateComInstance<PointEnum>(IID_IEnumConnectionPoints, reinterpret_cast<void**>(points),
                                            static_cast<IConnectionPoint*>(&m_events), 0UL);
}

STDMETHODIMP FlashControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point) {
        return E_POINTER;
    }
    *point = nullptr;
    if (!::IsEqualIID(iid, kDiidFlashEvents)) {
        return CONNECT_E_NOCONNECTION;
    }
    *point = &m_events;
    m_events.AddRef();
    return S_OK;
}

STDMETHODIMP FlashControl::EventPoint::QueryInterface(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    // The control's other interfaces are refused here, as COM identity demands: the point has its
    // own IUnknown, and the way back to the control is GetConnectionPointContainer.
    if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IConnectionPoint)) {
        return E_NOINTERFACE;
    }
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP FlashControl::EventPoint::GetConnectionInterface(IID* iid)
{
    if (!iid) {
        return E_POINTER;
    }
    *iid = kDiidFlashEvents;
    return S_OK;
}

STDMETHODIMP FlashControl::EventPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container) {
        return E_POINTER;
    }
    *container = static_cast<IConnectionPointContainer*>(&m_owner);
    (*container)->AddRef();
    return S_OK;
}

STDMETHODIMP FlashControl::EventPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!cookie) {
        return E_POINTER;
    }
    *cookie = 0;
    if (!sink) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<IDispatch> dispatch;
        // A sink that knows only IDispatch is fine: the events come through Invoke anyway.
        if (FAILED(sink->QueryInterface(kDiidFlashEvents, dispatch.PutVoid())) &&
            FAILED(sink->QueryInterface(IID_IDispatch, dispatch.PutVoid()))) {
            return CONNECT_E_CANNOTCONNECT;
        }
        // Cookies count up from 1, which leaves the 0 stored above to mean that no connection was
        // made.
        DWORD next = m_nextCookie++;
        m_sinks.push_back(Sink{next, std::move(dispatch)});
        *cookie = next;
        return S_OK;
    });
}

STDMETHODIMP FlashControl::EventPoint::Unadvise(DWORD cookie)
{
    auto found = std::find_if(m_sinks.begin(), m_sinks.end(), [&](const Sink& s) { return s.cookie == cookie; });
    if (found == m_sinks.end()) {
        return CONNECT_E_NOCONNECTION;
    }
    // The reference is moved out first and released on return, after the entry is gone. If the
    // sink's release calls back into Advise or Unadvise, it finds the list in order.
    fw::ComPtr<IDispatch> released = std::move(found->dispatch);
    m_sinks.erase(found);
    return S_OK;
}

STDMETHODIMP FlashControl::EventPoint::EnumConnections(IEnumConnections** connections)
{
    if (connections) {
        *connections = nullptr;
    }
    return E_NOTIMPL;
}

void FlashControl::EventPoint::Fire(DISPID id, DISPPARAMS* params)
{
    // A copy: handlers may advise or unadvise while the event is out.
    std::vector<fw::ComPtr<IDispatch>> targets;
    // The copies hold references, so a sink that unsubscribes during the event stays alive and may
    // still receive this one. A sink added meanwhile gets its first call with the next event.
    for (const Sink& sink : m_sinks) {
        targets.push_back(sink.dispatch);
    }
    for (const fw::ComPtr<IDispatch>& target : targets) {
        // The result is ignored, so a handler that fails doesn't keep the event from the sinks
        // after it.
        target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, nullptr, nullptr, nullptr);
    }
}

STDMETHODIMP FlashControl::GetClassInfo(ITypeInfo** info)
{
    // No type library: hosts find the event interface through GetGUID or the connection points.
    if (info) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::GetGUID(DWORD kind, GUID* guid)
{
    if (!guid) {
        return E_POINTER;
    }
    // The default event interface is the one kind of GUID on offer; for other kinds the output is
    // cleared before the call fails.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = kDiidFlashEvents;
    return S_OK;
}

} // namespace flash
