#include "PlaylistsManager.h"

#include "music/playlists/PlaylistDocuments.h"

const wchar_t* MusicModeName(int mode)
{
    return PlayModeName(mode);
}

CPlaylistsManager::CPlaylistsManager() : m_loadOptions(DefaultLibraryLoadOptions()) {}

CPlaylistsManager::~CPlaylistsManager() = default;

void CPlaylistsManager::SetLibraryLoadOptions(CLibraryLoadOptions options)
{
    m_loadOptions = std::move(options);
}

void CPlaylistsManager::SetMediaCoreFactory(MediaCoreFactory factory)
{
    m_mediaCoreFactory = std::move(factory);
}

void CPlaylistsManager::SetPlaylistServices(const CPlaylistServices& services)
{
    for (CPlaylist* list :
         std::initializer_list<CPlaylist*>{&m_album, &m_allShuffle, &m_artist, &m_genre, &m_cd, &m_custom}) {
        list->SetServices(services);
    }
}

bool CPlaylistsManager::BuildLibrary()
{
    return false;
}

bool CPlaylistsManager::RebuildLibrary()
{
    return false;
}

HRESULT CPlaylistsManager::RestoreState(bool)
{
    return E_NOTIMPL;
}

bool CPlaylistsManager::SetMode(int mode, bool)
{
    return mode >= kModeAllShuffle && mode <= kModeCustom;
}

HRESULT CPlaylistsManager::SetTrack(int)
{
    return E_NOTIMPL;
}

HRESULT CPlaylistsManager::MoveTrack(int)
{
    return E_NOTIMPL;
}

bool CPlaylistsManager::ContinuePlaying()
{
    return true;
}

void CPlaylistsManager::ShuffleWindow(int, int) {}

HRESULT CPlaylistsManager::SetCustomPlaylist(const std::vector<std::wstring>& paths)
{
    return SetCustomItems(paths);
}

std::wstring CPlaylistsManager::GetAllPlaylistsXml() const
{
    return AllPlaylistsXml(m_allShuffle, m_artist, m_genre, m_album);
}

std::wstring CPlaylistsManager::GetCurrentItemXml()
{
    return std::wstring();
}

std::wstring CPlaylistsManager::GetModeXml() const
{
    return std::wstring();
}

std::wstring CPlaylistsManager::GetPlaylistXml(int head, int length)
{
    return PlaylistPageXml(m_current, m_mode, head, length, *this);
}

void CPlaylistsManager::OnTrackPlayed() {}

HRESULT CPlaylistsManager::AdvanceTrack()
{
    return E_NOTIMPL;
}

void CPlaylistsManager::ResetPosition() {}
