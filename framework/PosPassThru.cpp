#include "PosPassThru.h"

#include "BasePin.h"
#include "Handles.h"

namespace fw {
namespace {
constexpr double kUnitsPerSecond = 10000000.0;
}

HRESULT PosPassThru::Upstream(IMediaSeeking** seeking)
{
    *seeking = nullptr;
    ComPtr<IPin> peer = m_pin->ConnectedPeer();
    if (!peer) {
        return VFW_E_NOT_CONNECTED;
    }
    HRESULT hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
    return FAILED(hr) ? E_NOTIMPL : S_OK;
}

template <typename Call> HRESULT PosPassThru::Forward(Call call)
{
    ComPtr<IMediaSeeking> seeking;
    HRESULT hr = Upstream(seeking.Put());
    if (FAILED(hr)) {
        return hr;
    }
    return call(seeking.Get());
}

STDMETHODIMP PosPassThru::GetCapabilities(DWORD* capabilities)
{
    return Forward([&](IMediaSeeking* s) { return s->GetCapabilities(capabilities); });
}
STDMETHODIMP PosPassThru::CheckCapabilities(DWORD* capabilities)
{
    return Forward([&](IMediaSeeking* s) { return s->CheckCapabilities(capabilities); });
}
STDMETHODIMP PosPassThru::IsFormatSupported(const GUID* format)
{
    return Forward([&](IMediaSeeking* s) { return s->IsFormatSupported(format); });
}
STDMETHODIMP PosPassThru::QueryPreferredFormat(GUID* format)
{
    return Forward([&](IMediaSeeking* s) { return s->QueryPreferredFormat(format); });
}
STDMETHODIMP PosPassThru::GetTimeFormat(GUID* format)
{
    return Forward([&](IMediaSeeking* s) { return s->GetTimeFormat(format); });
}
STDMETHODIMP PosPassThru::IsUsingTimeFormat(const GUID* format)
{
    return Forward([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(format); });
}
STDMETHODIMP PosPassThru::SetTimeFormat(const GUID* format)
{
    return Forward([&](IMediaSeeking* s) { return s->SetTimeFormat(format); });
}
STDMETHODIMP PosPassThru::GetDuration(LONGLONG* duration)
{
    return Forward([&](IMediaSeeking* s) { return s->GetDuration(duration); });
}
STDMETHODIMP PosPassThru::GetStopPosition(LONGLONG* stop)
{
    return Forward([&](IMediaSeeking* s) { return s->GetStopPosition(stop); });
}
STDMETHODIMP PosPassThru::GetCurrentPosition(LONGLONG* current)
{
    return Forward([&](IMediaSeeking* s) { return s->GetCurrentPosition(current); });
}
STDMETHODIMP PosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                            const GUID* sourceFormat)
{
    return Forward([&](IMediaSeeking* s) { return s->ConvertTimeFormat(target, targetFormat, source, sourceFormat); });
}
STDMETHODIMP PosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    return Forward([&](IMediaSeeking* s) { return s->SetPositions(current, currentFlags, stop, stopFlags); });
}
STDMETHODIMP PosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    return Forward([&](IMediaSeeking* s) { return s->GetPositions(current, stop); });
}
STDMETHODIMP PosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    return Forward([&](IMediaSeeking* s) { return s->GetAvailable(earliest, latest); });
}
STDMETHODIMP PosPassThru::SetRate(double rate)
{
    return Forward([&](IMediaSeeking* s) { return s->SetRate(rate); });
}
STDMETHODIMP PosPassThru::GetRate(double* rate)
{
    return Forward([&](IMediaSeeking* s) { return s->GetRate(rate); });
}
STDMETHODIMP PosPassThru::GetPreroll(LONGLONG* preroll)
{
    return Forward([&](IMediaSeeking* s) { return s->GetPreroll(preroll); });
}

STDMETHODIMP PosPassThru::GetTypeInfoCount(UINT* count)
{
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}
STDMETHODIMP PosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}
STDMETHODIMP PosPassThru::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}
STDMETHODIMP PosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

HRESULT PosPassThru::MediaTime(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*getter)(LONGLONG*), REFTIME* seconds)
{
    if (!seconds) {
        return E_POINTER;
    }
    *seconds = 0;
    return Forward([&](IMediaSeeking* s) {
        LONGLONG value = 0;
        HRESULT hr = s->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME);
        if (hr != S_OK) {
            return E_NOTIMPL; // seconds need media time upstream
        }
        hr = (s->*getter)(&value);
        if (SUCCEEDED(hr)) {
            *seconds = static_cast<double>(value) / kUnitsPerSecond;
        }
        return hr;
    });
}

STDMETHODIMP PosPassThru::get_Duration(REFTIME* length)
{
    return MediaTime(&IMediaSeeking::GetDuration, length);
}
STDMETHODIMP PosPassThru::get_CurrentPosition(REFTIME* time)
{
    return MediaTime(&IMediaSeeking::GetCurrentPosition, time);
}
STDMETHODIMP PosPassThru::get_StopTime(REFTIME* time)
{
    return MediaTime(&IMediaSeeking::GetStopPosition, time);
}
STDMETHODIMP PosPassThru::get_PrerollTime(REFTIME* time)
{
    return MediaTime(&IMediaSeeking::GetPreroll, time);
}
STDMETHODIMP PosPassThru::put_CurrentPosition(REFTIME time)
{
    LONGLONG position = static_cast<LONGLONG>(time * kUnitsPerSecond);
    return Forward([&](IMediaSeeking* s) {
        return s->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    });
}
STDMETHODIMP PosPassThru::put_StopTime(REFTIME time)
{
    LONGLONG position = static_cast<LONGLONG>(time * kUnitsPerSecond);
    return Forward([&](IMediaSeeking* s) {
        return s->SetPositions(nullptr, AM_SEEKING_NoPositioning, &position, AM_SEEKING_AbsolutePositioning);
    });
}
STDMETHODIMP PosPassThru::put_PrerollTime(REFTIME)
{
    return E_NOTIMPL;
}
STDMETHODIMP PosPassThru::put_Rate(double rate)
{
    return SetRate(rate);
}
STDMETHODIMP PosPassThru::get_Rate(double* rate)
{
    return GetRate(rate);
}
STDMETHODIMP PosPassThru::CanSeekForward(LONG* can)
{
    if (!can) {
        return E_POINTER;
    }
    DWORD capabilities = AM_SEEKING_CanSeekForwards;
    *can = CheckCapabilities(&capabilities) == S_OK ? OATRUE : OAFALSE;
    return S_OK;
}
STDMETHODIMP PosPassThru::CanSeekBackward(LONG* can)
{
    if (!can) {
        return E_POINTER;
    }
    DWORD capabilities = AM_SEEKING_CanSeekBackwards;
    *can = CheckCapabilities(&capabilities) == S_OK ? OATRUE : OAFALSE;
    return S_OK;
}

} // namespace fw
