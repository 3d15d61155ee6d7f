/*
 * Plays audio CDs by wrapping a player component created beside the plug-in and forwarding the
 * framework's player and track calls to it. Create runs Initialise, which fetches the component's
 * interfaces and registers this object as its callback. SetConverterSource then supplies the drive
 * and key, and OpenConverter passes that drive on, so the source has to be set before opening.
 * Events travel the other way: the component calls OnCdaPlayerEvent, which translates them for the
 * callback set by SetConverterCallback.
 */
#include "CdMciPlayer.h"

#include "CdConverters.h"
#include "CdModule.h"

#include "framework/Result.h"
#include "plugins/kit/MediaProperties.h"

namespace cdplugin {

// The component's callback interface is listed beside the framework's, because Initialise
// registers this object with the component under that id.
const fw::QiEntry CCdMciPlayer::kQiTable[] = {
    FW_QI_ENTRY(CCdMciPlayer, IKavCsConverter, IID_IKavCsConverter),
    FW_QI_ENTRY(CCdMciPlayer, IKavCsPlayer, IID_IKavCsPlayer),
    FW_QI_ENTRY(CCdMciPlayer, IKavCsTrackControl, IID_IKavCsTrackControl),
    FW_QI_ENTRY(CCdMciPlayer, IZelCdaPlayerCallback, zelcda::kIidPlayerCallback), FW_QI_END};

HRESULT CreateMciPlayer(REFIID iid, void** out)
{
    return CCdMciPlayer::Create(iid, out);
}

HRESULT CCdMciPlayer::Create(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<CCdMciPlayer> object;
        // Attach takes over the reference the new object starts with. QueryInterface adds the
        // caller's own, so the object survives this scope only on success; if Initialise fails, it
        // is destroyed here.
        object.Attach(new CCdMciPlayer());
        RETURN_IF_FAILED(object->Initialise());
        return object->QueryInterface(iid, out);
    });
}

HRESULT CCdMciPlayer::Initialise()
{
    HRESULT hr = CreateBeside(zelcda::kFileName, zelcda::kClsidPlayer, IID_IUnknown, m_inner.PutVoid());
    if (FAILED(hr)) {
        // The loader's reason is in the trace; the caller learns only that there is no player.
        return E_FAIL;
    }
    // Both pointers are fetched once and must be there: the playback and track methods below use
    // them without a null check, which holds because Create hands out no object whose Initialise
    // failed.
    RETURN_IF_FAILED(m_inner.As(IID_IKavCsPlayer, m_player));
    RETURN_IF_FAILED(m_inner.As(IID_IKavCsTrackControl, m_tracks));
    fw::ComPtr<IZelCdaPlayer> control;
    RETURN_IF_FAILED(m_inner.As(zelcda::kIidPlayer, control));
    // The component keeps the callback without a reference; it is dropped before this object goes away.
    RETURN_IF_FAILED(
        control->SetPlayerCallback(&zelcda::kIidPlayerCallback, static_cast<IZelCdaPlayerCallback*>(this)));
    // The drive that OpenConverter uses if no source has been set.
    m_drive = 2;
    return S_OK;
}

CCdMciPlayer::~CCdMciPlayer()
{
    fw::ComPtr<IZelCdaPlayer> control;
    // The destructor also runs after a failed Initialise, when there may be no component. The
    // callback is cleared before the player is closed, so that an event raised by closing cannot
    // reach an object that is being destroyed. Errors are dropped, as a destructor has no caller
    // to tell.
    if (m_inner && SUCCEEDED(m_inner.As(zelcda::kIidPlayer, control))) {
        (void)control->SetPlayerCallback(&zelcda::kIidPlayerCallback, nullptr);
        (void)control->CloseCdaPlayer();
    }
}

STDMETHODIMP CCdMciPlayer::SetConverterCsManager(const GUID*, IUnknown*)
{
    return S_OK;
}

STDMETHODIMP CCdMciPlayer::SetConverterSource(const GUID*, IKavCsMedia* source)
{
    LONG drive = 0;
    // Only the low 16 bits are kept, so 0x10003 becomes 3. A source without a readable drive gives
    // 0, not the initial 2. The new drive takes effect at the next OpenConverter; a player already
    // open is not switched.
    m_drive = kavcs::ReadLong(source, kavcs::kPropDrive, &drive) ? static_cast<SHORT>(drive & 0xFFFF) : 0;
    // The key is handed to the callback with each event, so that the receiver can tell which
    // source it concerns. A key that cannot be read does not fail the call.
    kavcs::ReadString(source, kavcs::kPropKey, m_key.Put());
    return S_OK;
}

STDMETHODIMP CCdMciPlayer::SetConverterDestination(const GUID*, IKavCsMedia* destination)
{
    // The previous destination is dropped first, so a null argument or a failed Clone leaves none
    // set rather than the old one. What is held is the clone, not the caller's object.
    m_destination.Reset();
    if (!destination) {
        return E_INVALIDARG;
    }
    return destination->Clone(&IID_IKavCsMedia, m_destination.PutVoid());
}

STDMETHODIMP CCdMciPlayer::SetConverterCallback(const GUID*, IUnknown* unknown)
{
    return kavcs::CallbackOf(unknown, &m_callback);
}

STDMETHODIMP CCdMciPlayer::OpenConverter(LONG option)
{
    // The component's control interface is asked for at each open and close; only the player and
    // track interfaces are kept as members.
    fw::ComPtr<IZelCdaPlayer> control;
    RETURN_IF_FAILED(m_inner.As(zelcda::kIidPlayer, control));
    return control->OpenCdaPlayer(m_drive, option);
}

STDMETHODIMP CCdMciPlayer::CloseConverter()
{
    fw::ComPtr<IZelCdaPlayer> control;
    RETURN_IF_FAILED(m_inner.As(zelcda::kIidPlayer, control));
    return control->CloseCdaPlayer();
}

STDMETHODIMP CCdMciPlayer::GetPlayCaps(ULONG*)
{
    return S_OK;
}

// From here on, playback calls go to the component with their arguments and results unchanged.
STDMETHODIMP CCdMciPlayer::Play()
{
    return m_player->Play();
}

STDMETHODIMP CCdMciPlayer::Stop()
{
    return m_player->Stop();
}

STDMETHODIMP CCdMciPlayer::Pause(LONG pause)
{
    return m_player->Pause(pause);
}

STDMETHODIMP CCdMciPlayer::SetRate(double rate)
{
    return m_player->SetRate(rate);
}

STDMETHODIMP CCdMciPlayer::GetRate(double* rate)
{
    return m_player->GetRate(rate);
}

STDMETHODIMP CCdMciPlayer::FastForward()
{
    return m_player->FastForward();
}

STDMETHODIMP CCdMciPlayer::Rewind()
{
    return m_player->Rewind();
}

STDMETHODIMP CCdMciPlayer::StopScan()
{
    return m_player->StopScan();
}

STDMETHODIMP CCdMciPlayer::SetScanRate(LONG play, LONG skip)
{
    return m_player->SetScanRate(play, skip);
}

STDMETHODIMP CCdMciPlayer::GetScanRate(LONG* play, LONG* skip)
{
    return m_player->GetScanRate(play, skip);
}

STDMETHODIMP CCdMciPlayer::GetDuration(LONGLONG* duration)
{
    return m_player->GetDuration(duration);
}

STDMETHODIMP CCdMciPlayer::GetPosition(LONGLONG* position)
{
    return m_player->GetPosition(position);
}

// The distance is passed on without conversion, so it is in the component's own units, like the
// duration and position above.
STDMETHODIMP CCdMciPlayer::Seek(LONGLONG distance)
{
    return m_player->Seek(distance);
}

STDMETHODIMP CCdMciPlayer::GetTimeFormatCaps(ULONG*)
{
    return S_OK;
}

STDMETHODIMP CCdMciPlayer::GetTimeFormat(LONG*)
{
    return S_OK;
}

STDMETHODIMP CCdMciPlayer::SetTimeFormat(LONG)
{
    return S_OK;
}

STDMETHODIMP CCdMciPlayer::GetState(LONG* state)
{
    return m_player->GetState(state);
}

// Track calls go to the component's second interface, m_tracks; track numbers and play modes are
// neither checked nor renumbered on the way.
STDMETHODIMP CCdMciPlayer::GetTrackCount(LONG* count)
{
    return m_tracks->GetTrackCount(count);
}

STDMETHODIMP CCdMciPlayer::SetPlayMode(LONG mode)
{
    return m_tracks->SetPlayMode(mode);
}

STDMETHODIMP CCdMciPlayer::GetPlayMode(LONG* mode)
{
    return m_tracks->GetPlayMode(mode);
}

STDMETHODIMP CCdMciPlayer::NextTrack()
{
    return m_tracks->NextTrack();
}

STDMETHODIMP CCdMciPlayer::PreviousTrack()
{
    return m_tracks->PreviousTrack();
}

STDMETHODIMP CCdMciPlayer::SelectTrack(LONG track)
{
    return m_tracks->SelectTrack(track);
}

STDMETHODIMP CCdMciPlayer::SetPlayRange(LONG first, LONG last)
{
    return m_tracks->SetPlayRange(first, last);
}

STDMETHODIMP CCdMciPlayer::GetCurrentTrack(LONG* track)
{
    return m_tracks->GetCurrentTrack(track);
}

STDMETHODIMP CCdMciPlayer::SetTrackOrder(LONG count, LONG* tracks)
{
    return m_tracks->SetTrackOrder(count, tracks);
}

// The component's track changes and end of play reach the user as the framework's events, so that the
// music player moves on with an MCI player as it does with the DirectShow one.
STDMETHODIMP CCdMciPlayer::OnCdaPlayerEvent(LONG event, LONG state, VARIANT)
{
    // Other events, and events that arrive before a callback is set, are swallowed with S_OK, so
    // the component sees no error.
    if (!m_callback || (event != zelcda::kEventTrackChanged && event != zelcda::kEventPlayEnded)) {
        return S_OK;
    }
    VARIANT data;
    ::VariantInit(&data);
    // The callback gets a plain zero as its data; the component's own variant is not passed on,
    // while its state value is. A track change is reported as an ended item and the end of play as
    // an ended order.
    data.vt = VT_I4;
    data.lVal = 0;
    (void)m_callback->OnEvent(m_key.Get(),
                              event == zelcda::kEventTrackChanged ? kavcs::kEventItemEnded : kavcs::kEventOrderEnded,
                              state, data);
    // The callback's result is dropped, so a failure in the user's handler does not reach the
    // component.
    return S_OK;
}

} // namespace cdplugin
