#pragma once
// The middle layer of the music controller chain: the library's track list, the custom items, the current
// selection (a track id) and what happens when a track cannot be opened; also the album-art worker.
#include "framework/Worker.h"
#include "music/KavCsMusicController.h"
#include "music/playlists/Playlist.h"
#include "music/playlists/TrackList.h"

#include <memory>
#include <string>
#include <vector>

class CTrackController : public CKavCsMusicController, public ITrackAttributes {
public:
    CTrackController();
    // Stops the album-art worker (bounded wait) before the lists go.
    ~CTrackController() override;

    // Opens the track `id` through the controller and records the selection (and SongID). A library track
    // that fails moves on through AdvanceTrack, at most three times in a row.
    [[nodiscard]] HRESULT SelectTrack(int id);
    int Selection() const { return m_selection; }
    void SetSelection(int id) { m_selection = id; }

    // ` title="…" album="…" artist="…"[ jacket="…"]` of a library or custom id, the CD form for -1..-999.
    std::wstring GetTrackAttributesXml(int id) const override;
    // The selected track's attributes followed by the player status; "" (and no selection) without a status.
    std::wstring GetCurrentTrackXml();

    // Removes every library track and adds the placeholder item 0.
    void ResetTrackList();
    // Replaces the custom items by one per path (only the path set); stops what plays. Always S_OK.
    [[nodiscard]] HRESULT SetCustomItems(const std::vector<std::wstring>& paths);
    int CustomItemCount() const { return static_cast<int>(m_customItems.size()); }
    // Closes a CD player (0, selection cleared); otherwise what CloseIfCdPlayer answers.
    [[nodiscard]] HRESULT StopPlayback();

    // How long a stop of the album-art worker waits for the extraction under way, at a load and at teardown.
    static constexpr DWORD kAlbumArtStopBoundMs = 5000;

    // The album-art worker: started after each library load, stopped before the next one.
    bool StartAlbumArtWorker();
    // Raises the worker's stop flag and waits at most `waitMs` for it; true when none runs any more.
    bool StopAlbumArtWorker(DWORD waitMs = kAlbumArtStopBoundMs);
    // Raises the worker's stop flag without waiting; the one bounded wait is this class's teardown.
    void RequestAlbumArtWorkerStop();
    bool IsAlbumArtWorkerRunning() const;

    CTrackList& Tracks() { return m_tracks; }
    const CTrackList& Tracks() const { return m_tracks; }

protected:
    // The move to the next track after an open failed.
    [[nodiscard]] virtual HRESULT AdvanceTrack() = 0;
    // The current playlist's position back to -1.
    virtual void ResetPosition() = 0;

private:
    struct AlbumArtJob;
    // The worker's body: extracts the cover of each track of `job` into the music cache, looking at `stop`
    // before each track. It reaches the controller only through the job's door to the track list.
    static void UpdateAlbumArt(AlbumArtJob& job, const StopFlag& stop);
    std::vector<std::pair<int, CTrackItem>> AlbumArtItems() const;

    fw::CWorker m_albumArtWorker;
    // The current worker's job, kept to close its door to the track list at teardown.
    std::shared_ptr<AlbumArtJob> m_albumArtJob;
    CTrackList m_tracks;
    std::vector<CTrackItem> m_customItems;
    int m_selection = 0;
    int m_failures = 0;
    bool m_customSkipping = false;
};
