#pragma once
// The music module's lowest layer: plays a file or a CD track through the media framework (KavCs.dll beside
// the program), records the play status and turns the framework's callbacks into common messages for the
// main window. The spectrum's tap (CSpectrumTap), the CD side (CCdPlayback) and album art (CAlbumArtWriter)
// are its own classes, which it owns and calls.
#include <windows.h>

#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "framework/Handles.h"
#include "music/AlbumArtWriter.h"
#include "music/CallbackGate.h"
#include "music/CdPlayback.h"
#include "music/MusicOwner.h"
#include "music/SpectrumTap.h"
#include "music/WaveData.h"
#include "contracts/kavcs/KavCs.h"

class CKavCsMusicController : public IKavCsConverterCallback,
                              public IKavCsDeviceCallback,
                              public CWaveData,
                              public ISampleGrabberCB,
                              private ICdPlayerSite {
public:
    CKavCsMusicController();
    ~CKavCsMusicController() override;
    CKavCsMusicController(const CKavCsMusicController&) = delete;
    CKavCsMusicController& operator=(const CKavCsMusicController&) = delete;

    // IUnknown of every face. The count never decides the object's life: it lives as long as its owner.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IKavCsConverterCallback, on the framework's threads: only posts and CD bookkeeping.
    HRESULT STDMETHODCALLTYPE OnEvent(BSTR key, LONG event, LONG state, VARIANT data) override;
    // A track started playing (event 5).
    virtual void OnTrackPlayed() {}

    // IKavCsDeviceCallback: disc inserted (3) and removed (4) become WP_MUSIC_DEVICE 1 and 0.
    HRESULT STDMETHODCALLTYPE OnDeviceEvent(const GUID* riid, IUnknown* device, LONG event, VARIANT data) override;

    // CWaveData: the player's position in 100-ns units while it plays or pauses, else 0.
    std::int64_t GetCurrentPosition() override;
    bool IsCapturing() override { return m_capturing; }

    // ISampleGrabberCB, on the streaming thread.
    HRESULT STDMETHODCALLTYPE SampleCB(double sampleTime, IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer, LONG length) override;

    // Creates the framework's manager from KavCs.dll in the program's folder, opens it and registers for
    // device events. E_INVALIDARG for a null owner; a failure leaves the controller without a framework.
    [[nodiscard]] HRESULT Init(IMusicOwner* owner);
    // The same with a manager made elsewhere (tests hand their own).
    [[nodiscard]] HRESULT InitWithManager(IMusicOwner* owner, IKavCsManager* manager);

    bool IsPlaying() override;
    bool IsPaused();
    bool IsStopped();

    // E_ABORT without a player (Stop: E_NOTIMPL). `Status` is written on S_OK only.
    [[nodiscard]] HRESULT Play();
    [[nodiscard]] HRESULT Pause(bool pause);
    [[nodiscard]] HRESULT PlayPause();
    [[nodiscard]] HRESULT Stop();
    // An absolute position in milliseconds.
    [[nodiscard]] HRESULT Seek(LONGLONG positionMs);
    // 5 s back (never before 1 ms) or ahead (at most to the end); E_FAIL while stopped or without a player.
    [[nodiscard]] HRESULT Rewind();
    [[nodiscard]] HRESULT FastForward();
    // ` status="..." position="..." duration="..."`; empty without a player.
    std::wstring GetStatusAttributes();

    // Opens a player for a file (the track controller plays it afterwards). E_FAIL for a missing file, except
    // the marker "INVALID_PATH" in any case, which goes to the framework as it is.
    [[nodiscard]] HRESULT PlayFile(const std::wstring& path);
    [[nodiscard]] HRESULT OpenCdPlayer();
    [[nodiscard]] HRESULT PlayCdTrack(int index);
    // The disc's track count; S_FALSE and 0 without a disc.
    [[nodiscard]] HRESULT GetCdTrackCount(LONG* count);
    // Closes the player when it is a CD player (0); 1 otherwise. Marks the CD list stale either way.
    int CloseIfCdPlayer();
    void ClosePlayer();
    bool IsCdListStale() const { return m_cdListStale; }
    void ClearCdListStale() { m_cdListStale = false; }

    // Detaches every callback (converter, device, grabber) and waits out the calls under way; afterwards no
    // framework thread reaches this object. The most derived layer calls it first in its destructor.
    void DetachCallbacks();

    // Writes the picture of `sourcePath` as a JPEG at most 256 pixels wide to `outputBase` + ".jpg". Any
    // thread (with COM and GDI+ started); two calls never run at once.
    [[nodiscard]] HRESULT SaveAlbumArt(const std::wstring& sourcePath, const std::wstring& outputBase);
    // The writer SaveAlbumArt uses, for a worker that may have to be left running when this object goes; null
    // without a framework.
    std::shared_ptr<CAlbumArtWriter> AlbumArtWriter() const { return m_albumArt; }

private:
    fw::ComPtr<IKavCsPlayer> Player() const;
    LONG PlayerState(bool* known = nullptr);
    [[nodiscard]] HRESULT OpenSpectrumPlayer(IKavCsMedia* source);
    [[nodiscard]] HRESULT OpenConverter(IKavCsMedia* source, IKavCsMedia* destination,
                                        fw::ComPtr<IKavCsConverter>& converter);
    void Post(WPARAM code, LPARAM lParam);

    // ICdPlayerSite.
    fw::ComPtr<IKavCsPlayer> CurrentPlayer() const override { return Player(); }
    void CloseCurrentPlayer() override { ClosePlayer(); }
    [[nodiscard]] HRESULT OpenPlayerFor(IKavCsMedia* source) override { return OpenSpectrumPlayer(source); }
    IKavCsManager* Manager() const override { return m_manager.Get(); }
    [[nodiscard]] HRESULT NewDescriptor(fw::ComPtr<IKavCsMedia>& media) override;

    std::atomic<ULONG> m_refs{1};
    CCallbackGate m_callbacks;
    CSpectrumTap m_tap{*this};
    // Declared before the CD side, which uses it through the site: the disc's descriptor goes before it.
    fw::ComPtr<IKavCsManager> m_manager;
    CCdPlayback m_cd{*this, *this};
    IMusicOwner* m_owner = nullptr;
    // The event thread reads the player while the user-interface thread replaces it: both go through
    // Player() and ClosePlayer, which hold this lock only to copy or swap the pointer.
    mutable std::mutex m_playerLock;
    fw::ComPtr<IKavCsPlayer> m_player;
    std::shared_ptr<CAlbumArtWriter> m_albumArt;
    bool m_cdListStale = true;
    bool m_capturing = false;
};
