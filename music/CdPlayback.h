#pragma once
// The CD side of the music controller: finds the first CD drive once, counts the tracks of the disc in it,
// opens a player for it and moves between its tracks, and keeps the length of the track being played so
// that the spectrum's buffer stays aligned with the track across track ends.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "framework/Handles.h"
#include "music/WaveData.h"
#include "contracts/kavcs/KavCs.h"

// What the CD side needs of the controller's one player.
class ICdPlayerSite {
public:
    // The current player, or null; any thread.
    virtual fw::ComPtr<IKavCsPlayer> CurrentPlayer() const = 0;
    virtual void CloseCurrentPlayer() = 0;
    // Opens the player (with the spectrum's tap) for a source descriptor.
    [[nodiscard]] virtual HRESULT OpenPlayerFor(IKavCsMedia* source) = 0;
    // The framework's manager; null until the controller has one, and then every CD call answers E_ABORT.
    virtual IKavCsManager* Manager() const = 0;
    // A new empty source descriptor from the manager.
    [[nodiscard]] virtual HRESULT NewDescriptor(fw::ComPtr<IKavCsMedia>& media) = 0;

protected:
    ~ICdPlayerSite() = default;
};

class CCdPlayback {
public:
    CCdPlayback(ICdPlayerSite& site, CWaveData& buffer) : m_site(site), m_buffer(buffer) {}
    CCdPlayback(const CCdPlayback&) = delete;
    CCdPlayback& operator=(const CCdPlayback&) = delete;

    // True when `player` is a CD player (it offers track control).
    static bool IsCdPlayer(IKavCsPlayer* player);
    // The disc's track count; S_FALSE and 0 without a disc.
    [[nodiscard]] HRESULT TrackCount(LONG* count);
    // Closes the current player and opens one for the drive.
    [[nodiscard]] HRESULT OpenPlayer();
    // Selects a 0-based track, opening the CD player first when the current player is none.
    [[nodiscard]] HRESULT PlayTrack(int index);
    // On the framework's thread, when a track of `player` ended: a CD player has gone on to its next track.
    void OnTrackEnded(IKavCsPlayer* player);

private:
    [[nodiscard]] HRESULT FindDevice();
    // The track control of a CD player; false (and `tracks` empty) for any other player or none.
    static bool QueryTrackControl(IKavCsPlayer* player, fw::ComPtr<IKavCsTrackControl>& tracks);
    // Keeps the length of the track `player` is on now, 0 when it does not tell.
    void StoreTrackLength(IKavCsPlayer* player);

    ICdPlayerSite& m_site;
    CWaveData& m_buffer;
    // The first CD drive's descriptor, kept once found until an open fails.
    fw::ComPtr<IKavCsMedia> m_device;
    // The length of the CD track being played, in 100-ns units; written on the framework's thread too.
    std::atomic<std::int64_t> m_trackLength{0};
};
