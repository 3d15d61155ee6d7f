/*
 * Builds track and album lists from two sources, one after the other, into the same two members.
 * Load empties both lists first; in each source the tracks are added before the albums, because
 * the album step takes the map that the track step filled. The media player objects are kept for a
 * later Load until ReleaseSources drops them, which leaves the lists usable.
 */
#include "WakeupLibrary.h"

#include "contracts/musiclibrary/MusicLibraryService.h"
#include "music/playlists/PlaylistServices_win.h"

CWakeupLibrary::CWakeupLibrary(MediaCoreFactory collection, CLibraryLoadOptions options)
    : m_factory(std::move(collection)), m_options(std::move(options))
{
    // The board's collation, so that the albums stand in the board's order; the page only reads the groups,
    // so nothing is stored.
    CPlaylistServices services = WindowsPlaylistServices(std::wstring());
    // Replaced before the services are handed over, so that a store request does nothing.
    services.storePlaylistId = [](const std::wstring&) {};
    m_albums.SetServices(std::move(services));
}

bool CWakeupLibrary::Load(const StopFlag* stop)
{
    m_options.stop = stop;
    m_tracks.Reset();
    m_albums.ClearGroups();
    // Both results are taken before they are combined; calling the loaders inside the `||` would
    // skip the collection whenever the service answered.
    const bool service = LoadService();
    const bool collection = !StopRaised(stop) && LoadCollection();
    m_options.stop = nullptr; // the flag is the caller's, for this load only
    return service || collection;
}

void CWakeupLibrary::ReleaseSources()
{
    m_collection.Reset();
    m_core.Reset();
}

bool CWakeupLibrary::LoadService()
{
    fw::ComPtr<IMusicLibraryService> service;
    std::vector<std::wstring> folders;
    if (!OpenLibraryService(service, folders, m_options)) {
        return false;
    }
    std::map<std::wstring, int> map;
    if (AddLibraryTracks(service.Get(), folders, m_tracks, map, m_options)) {
        FillFromLibrary(m_albums, service.Get(), folders, map, m_options);
    }
    // An opened service counts as an answer even when no tracks could be added from it.
    return true;
}

bool CWakeupLibrary::LoadCollection()
{
    if (!m_collection && !CreateMediaCollection(m_factory, m_core, m_collection)) {
        return false;
    }
    if (!m_collection) {
        return false;
    }
    std::map<std::wstring, int> map;
    if (!AddMediaCollectionTracks(m_collection.Get(), m_tracks, map)) {
        return false;
    }
    FillFromMediaCollection(m_albums, m_collection.Get(), map, false, m_options.fileExists);
    return true;
}

std::wstring CWakeupLibrary::GetTrackId(int index) const
{
    // Entry 0 is refused like an index outside the list, so the usable range is 1 to Size() - 1.
    return index > 0 && index < m_tracks.Size() ? m_tracks.Key(index) : std::wstring();
}

std::wstring CWakeupLibrary::GetTrackTitle(int index) const
{
    return index > 0 && index < m_tracks.Size() ? m_tracks.Item(index).title : std::wstring();
}
