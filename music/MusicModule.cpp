#include "MusicModule.h"

// The player and its command queue come with the music module; until then there is no player, every control
// reports that it is not available and the movie's commands end here.

HRESULT CMusicModule::Init()
{
    return S_OK;
}

HRESULT CMusicModule::PostCommand(const CFlashCall&)
{
    return E_ABORT;
}

bool CMusicModule::StartPump(const std::wstring&, int, int)
{
    return false;
}

void CMusicModule::StopPump(const std::wstring&) {}

void CMusicModule::PumpSpectrum() {}

void CMusicModule::SetPowerSavingMode(bool) {}

HRESULT CMusicModule::StartWakeupMusic()
{
    return E_NOTIMPL;
}

int CMusicModule::Detach()
{
    return 1;
}

void CMusicModule::ProcessQueuedCommands() {}

HRESULT CMusicModule::NotifyStatus()
{
    return E_FAIL;
}

bool CMusicModule::IsPlaying() const
{
    return false;
}

HRESULT CMusicModule::Play()
{
    return E_ABORT;
}

HRESULT CMusicModule::Stop(bool)
{
    return E_ABORT;
}

HRESULT CMusicModule::Pause()
{
    return E_ABORT;
}

HRESULT CMusicModule::PlayPause()
{
    return E_ABORT;
}

HRESULT CMusicModule::FastForward()
{
    return E_ABORT;
}

HRESULT CMusicModule::Rewind()
{
    return E_ABORT;
}

HRESULT CMusicModule::NextTrack()
{
    return E_ABORT;
}

HRESULT CMusicModule::PreviousTrack()
{
    return E_ABORT;
}

HRESULT CMusicModule::NextTrackWrap()
{
    return E_ABORT;
}

HRESULT CMusicModule::OnCdChanged(bool)
{
    return E_ABORT;
}

HRESULT CMusicModule::ToggleMute()
{
    return E_ABORT;
}

HRESULT CMusicModule::VolumeUp()
{
    return E_ABORT;
}

HRESULT CMusicModule::VolumeDown()
{
    return E_ABORT;
}

HRESULT CMusicModule::OnVolumeChanged()
{
    return E_ABORT;
}

HRESULT CMusicModule::RefreshPlaylists()
{
    return E_ABORT;
}
