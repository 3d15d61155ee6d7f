/*
 * Finds a CD drive, counts the disc's tracks and moves playback between them. PlayTrack reuses the
 * site's current player when it offers track control; otherwise OpenPlayer replaces it with one
 * for m_device, which TrackCount fills through FindDevice. Each successful move stores the new
 * track's length, and OnTrackEnded adds that stored length to the buffer's track base before
 * storing the next one.
 */
#include "CdPlayback.h"

#include "framework/Result.h"
#include "plugins/kit/MediaProperties.h"

bool CCdPlayback::QueryTrackControl(IKavCsPlayer* player, fw::ComPtr<IKavCsTrackControl>& tracks)
{
    tracks.Reset();
    return player && SUCCEEDED(player->QueryInterface(IID_IKavCsTrackControl, tracks.PutVoid()));
}

bool CCdPlayback::IsCdPlayer(IKavCsPlayer* player)
{
    fw::ComPtr<IKavCsTrackControl> tracks;
    return QueryTrackControl(player, tracks);
}

void CCdPlayback::StoreTrackLength(IKavCsPlayer* player)
{
    LONGLONG duration = 0;
    // An unknown length is stored as 0, so the next track end leaves the track base where it is.
    m_trackLength.store(SUCCEEDED(player->GetDuration(&duration)) ? duration * CWaveData::kUnitsPerMs : 0);
}

HRESULT CCdPlayback::FindDevice()
{
    IKavCsManager* manager = m_site.Manager();
    fw::ComPtr<IKavCsMedia> filter;
    RETURN_IF_FAILED(m_site.NewDescriptor(filter));
    RETURN_IF_FAILED(kavcs::PutLong(filter.Get(), kavcs::kPropCategory, kavcs::kCategory));
    RETURN_IF_FAILED(kavcs::PutLong(filter.Get(), kavcs::kPropMediaKind, kavcs::kKindCd));
    fw::ComPtr<IKavCsMediaList> list;
    HRESULT hr = manager->FindMedia(&IID_IKavCsMedia, filter.Get(), &IID_IKavCsMediaList, list.PutVoid());
    if (FAILED(hr) || !list) {
        return FAILED(hr) ? hr : E_POINTER;
    }
    LONG count = 0;
    hr = list->GetItemCount(&count);
    if (SUCCEEDED(hr) && count > 0) {
        fw::ComPtr<IKavCsMedia> device;
        hr = list->GetItem(0, &IID_IKavCsMedia, device.PutVoid());
        if (SUCCEEDED(hr)) {
            m_device = device;
        }
    } else if (SUCCEEDED(hr)) {
        // An empty list can still return success with m_device null, so callers must test m_device
        // as well as the HRESULT.
        hr = list->RemoveAllItems();
    }
    return hr;
}

HRESULT CCdPlayback::TrackCount(LONG* count)
{
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    IKavCsManager* manager = m_site.Manager();
    if (!manager) {
        return E_ABORT;
    }
    fw::ComPtr<IKavCsTrackControl> tracks;
    // A CD player that is already open answers for itself; the drive is neither searched for nor
    // opened.
    if (QueryTrackControl(m_site.CurrentPlayer().Get(), tracks)) {
        return tracks->GetTrackCount(count);
    }
    if (!m_device) {
        RETURN_IF_FAILED(FindDevice());
        // No drive: nothing to ask the framework about.
        RETURN_HR_IF(E_FAIL, !m_device);
    }
    fw::ComPtr<IKavCsObject> object;
    RETURN_IF_FAILED(manager->GetMediaObject(&IID_IKavCsMedia, m_device.Get(), &IID_IKavCsObject, object.PutVoid()));
    fw::ComPtr<IKavCsCdObject> drive;
    if (FAILED(object.As(IID_IKavCsCdObject, drive))) {
        return E_POINTER;
    }
    LONG inserted = 0;
    RETURN_IF_FAILED(drive->IsMediaInserted(&inserted));
    if (!inserted) {
        // S_FALSE counts as success for FAILED, so OpenPlayer goes on to open the drive even with
        // no disc in it.
        return S_FALSE;
    }
    // The result of this open is what the caller gets; the count is filled in separately and stays
    // 0 when the container does not give one.
    HRESULT hr = object->OpenObject(1);
    fw::ComPtr<IKavCsContainer> container;
    if (SUCCEEDED(object.As(IID_IKavCsContainer, container))) {
        LONG tracksOnDisc = 0;
        if (SUCCEEDED(container->GetItemCount(&tracksOnDisc))) {
            *count = tracksOnDisc;
        }
    }
    return hr;
}

HRESULT CCdPlayback::OpenPlayer()
{
    if (!m_site.Manager()) {
        return E_ABORT;
    }
    m_site.CloseCurrentPlayer();
    if (!m_device) {
        LONG count = 0;
        // Called for its side effect of finding the drive; the count is dropped. If it fails after
        // the drive was found, the reset below makes the next call search again.
        HRESULT hr = TrackCount(&count);
        if (FAILED(hr)) {
            m_device.Reset();
            return hr;
        }
    }
    return m_site.OpenPlayerFor(m_device.Get());
}

HRESULT CCdPlayback::PlayTrack(int index)
{
    m_buffer.SetCaptureClock(0);
    fw::ComPtr<IKavCsPlayer> player = m_site.CurrentPlayer();
    fw::ComPtr<IKavCsTrackControl> tracks;
    if (QueryTrackControl(player.Get(), tracks)) {
        m_buffer.Reset();
    } else {
        RETURN_IF_FAILED(OpenPlayer());
        player = m_site.CurrentPlayer();
        if (!QueryTrackControl(player.Get(), tracks)) {
            return E_ABORT;
        }
    }
    LONG current = 0;
    const bool known = SUCCEEDED(tracks->GetCurrentTrack(&current));
    HRESULT hr;
    // Neighbours are reached by a single step: with current 4, index 3 goes back and 5 goes
    // forward. Everything else, including 4 itself or an unknown current track, is selected
    // directly.
    if (known && index == current - 1) {
        hr = tracks->PreviousTrack();
    } else if (known && index == current + 1) {
        hr = tracks->NextTrack();
    } else {
        hr = tracks->SelectTrack(index);
    }
    if (SUCCEEDED(hr)) {
        StoreTrackLength(player.Get());
    }
    return hr;
}

void CCdPlayback::OnTrackEnded(IKavCsPlayer* player)
{
    if (!IsCdPlayer(player)) {
        return;
    }
    // The order matters: m_trackLength still holds the track that just ended, and the next call
    // overwrites it with the length of the one now playing. Swapped, the base would grow by the
    // wrong track.
    m_buffer.AddToTrackBase(m_trackLength.load());
    StoreTrackLength(player);
}
