/*
 * Lets one COM object act as converter, player, track control and event callback for a CD. The
 * converter methods take in the source, the destination and the callback; the player and track
 * methods have held interface pointers of their own to work through. The object is caller and sink
 * at once: it keeps pointers for the calls it makes and takes player events itself. The private
 * members are the state that these roles share.
 */
#pragma once
// KavCsCdMciPlayer: the player for CD sources that ask for MCI playback, a thin front over ZelCdaPlay's
// ZelCdaPlayer: player and track control pass straight through; the converter methods turn the source into
// the drive number that the component opens.
#include "contracts/zelcdaplay/ZelCdaPlay.h"
#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "contracts/kavcs/KavCs.h"

namespace cdplugin {

class CCdMciPlayer final
    : public fw::ComObject<CCdMciPlayer, IKavCsConverter, IKavCsPlayer, IKavCsTrackControl, IZelCdaPlayerCallback> {
public:
    static const fw::QiEntry kQiTable[];
    // The one public way to get an object, as the constructor is private. The caller receives the
    // interface named by iid and owns that reference, as COM rules have it.
    static HRESULT Create(REFIID iid, void** out);
    ~CCdMciPlayer() override;

    // IKavCsConverter
    STDMETHODIMP SetConverterCsManager(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP SetConverterSource(const GUID* riidSource, IKavCsMedia* source) override;
    STDMETHODIMP SetConverterDestination(const GUID* riidDestination, IKavCsMedia* destination) override;
    STDMETHODIMP SetConverterCallback(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP OpenConverter(LONG option) override;
    STDMETHODIMP CloseConverter() override;

    // IKavCsPlayer
    STDMETHODIMP GetPlayCaps(ULONG* caps) override;
    STDMETHODIMP Play() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause(LONG pause) override;
    STDMETHODIMP SetRate(double rate) override;
    STDMETHODIMP GetRate(double* rate) override;
    STDMETHODIMP FastForward() override;
    STDMETHODIMP Rewind() override;
    STDMETHODIMP StopScan() override;
    STDMETHODIMP SetScanRate(LONG play, LONG skip) override;
    STDMETHODIMP GetScanRate(LONG* play, LONG* skip) override;
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    STDMETHODIMP GetPosition(LONGLONG* position) override;
    STDMETHODIMP Seek(LONGLONG distance) override;
    STDMETHODIMP GetTimeFormatCaps(ULONG* caps) override;
    STDMETHODIMP GetTimeFormat(LONG* format) override;
    STDMETHODIMP SetTimeFormat(LONG format) override;
    STDMETHODIMP GetState(LONG* state) override;

    // IKavCsTrackControl
    STDMETHODIMP GetTrackCount(LONG* count) override;
    STDMETHODIMP SetPlayMode(LONG mode) override;
    STDMETHODIMP GetPlayMode(LONG* mode) override;
    STDMETHODIMP NextTrack() override;
    STDMETHODIMP PreviousTrack() override;
    STDMETHODIMP SelectTrack(LONG track) override;
    STDMETHODIMP SetPlayRange(LONG first, LONG last) override;
    STDMETHODIMP GetCurrentTrack(LONG* track) override;
    STDMETHODIMP SetTrackOrder(LONG count, LONG* tracks) override;

    // IZelCdaPlayerCallback
    STDMETHODIMP OnCdaPlayerEvent(LONG event, LONG state, VARIANT data) override;

private:
    CCdMciPlayer() = default;
    // Kept apart from the constructor because setup can fail and a constructor has no HRESULT to
    // give back.
    HRESULT Initialise();

    // Members go in reverse order of declaration, so unless the destructor body clears them
    // sooner, m_tracks and m_player are let go before m_inner.
    fw::ComPtr<IUnknown> m_inner;
    fw::ComPtr<IKavCsPlayer> m_player;
    fw::ComPtr<IKavCsTrackControl> m_tracks;
    LONG m_drive = 2;
    fw::ScopedBstr m_key;
    fw::ComPtr<IKavCsMedia> m_destination;
    // Starts null, so each use needs a test first.
    IKavCsConverterCallback* m_callback = nullptr; // not held, as the contract says
};

} // namespace cdplugin
