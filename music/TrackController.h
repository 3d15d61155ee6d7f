#pragma once
// The middle layer of the music controller chain: the library's track list, the custom items, the current
// selection (a track id) and what happens when a track cannot be opened; also the album-art worker.
#include "music/KavCsMusicController.h"
#include "music/playlists/Playlist.h"
#include "music/playlists/TrackList.h"

#include <atomic>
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
    HRESULT SelectTrack(int id);
    int Selection() const { return m_selection; }
    void SetSelection(int id) { m_selection = id; }

    // ` title="…" album="…" artist="…"[ jacket="…"]` of a library or custom id, the CD form for -1..-999.
    std::wstring GetTrackAttributesXml(int id) const override;
    // The selected track's attributes followed by the player status; "" (and no selection) without a status.
    std::wstring GetCurrentTrackXml();

    // Removes every library track and adds the placeholder item 0.
    void ResetTrackList();
    // Replaces the custom items by one per path (only the path set); stops what plays. Always S_OK.
    HRESULT SetCustomItems(const std::vector<std::wstring>& paths);
    int CustomItemCount() const { return static_cast<int>(m_customItems.size()); }
    // Closes a CD player (0, selection cleared); otherwise what CloseIfCdPlayer answers.
    HRESULT StopPlayback();

    // The album-art worker: started after each library load, stopped before the next one.
    bool StartAlbumArtWorker();
    // Clears the continue flag and waits at most `waitMs` for the worker; true when none runs any more.
    bool StopAlbumArtWorker(DWORD waitMs = 5000);
    bool IsAlbumArtWorkerRunning() const;
    // The worker's body: extracts each library track's cover into the music cache (here on the calling
    // thread; the worker runs the same over a job of its own).
    void UpdateAlbumArt();

    struct AlbumArtJob;
    // Runs a job until its end, its stop or `go` (when given) turning false.
    static void RunAlbumArtJob(AlbumArtJob& job, const std::atomic<bool>* go = nullptr);

    CTrackList& Tracks() { return m_tracks; }
    const CTrackList& Tracks() const { return m_tracks; }

protected:
    // The move to the next track after an open failed.
    virtual HRESULT AdvanceTrack() = 0;
    // The current playlist's position back to -1.
    virtual void ResetPosition() = 0;

private:
    std::vector<std::pair<int, CTrackItem>> AlbumArtItems() const;
    // Lets go of the worker: it no longer writes to the track list and is not waited for.
    void ReleaseAlbumArtJob();

    fw::UniqueHandle m_albumArtWorker;
    std::shared_ptr<AlbumArtJob> m_albumArtJob;
    std::atomic<bool> m_continue{true};
    CTrackList m_tracks;
    std::vector<CTrackItem> m_customItems;
    int m_selection = 0;
    int m_failures = 0;
    bool m_customSkipping = false;
};
