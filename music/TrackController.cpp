#include "TrackController.h"

CTrackController::CTrackController() = default;

CTrackController::~CTrackController()
{
    StopAlbumArtWorker();
}

HRESULT CTrackController::SelectTrack(int id)
{
    m_selection = id;
    return E_NOTIMPL;
}

std::wstring CTrackController::GetTrackAttributesXml(int id) const
{
    return m_tracks.GetXmlAttributes(id);
}

std::wstring CTrackController::GetCurrentTrackXml()
{
    return std::wstring();
}

void CTrackController::ResetTrackList()
{
    m_tracks.Reset();
}

HRESULT CTrackController::SetCustomItems(const std::vector<std::wstring>& paths)
{
    m_customItems.clear();
    for (const std::wstring& path : paths) {
        CTrackItem item;
        item.path = path;
        m_customItems.push_back(std::move(item));
    }
    return S_OK;
}

HRESULT CTrackController::StopPlayback()
{
    return S_OK;
}

bool CTrackController::StartAlbumArtWorker()
{
    return false;
}

bool CTrackController::StopAlbumArtWorker(DWORD)
{
    m_continue = false;
    return true;
}

bool CTrackController::IsAlbumArtWorkerRunning() const
{
    return false;
}

void CTrackController::UpdateAlbumArt() {}
