/*
 * Keeps a volume and a mute flag in the object and hands each accepted change to the wave output,
 * with failures and starting values taken from the environment. Init must succeed before the
 * getters and setters work, and End shuts them off again. Init, End and the setters write log
 * lines; the getters do not.
 */
#include "contracts/gainwick/Gainwick.h"
#include "GainwickStandin.h"

#include "standins/common/StandinLog.h"

#include <mmsystem.h>

#include <string>

namespace {

void Log(const std::wstring& line)
{
    standin::AppendLogLine(gainwickstandin::kLogVariable, line);
}

bool Failing(const wchar_t* what)
{
    return standin::EnvValue(gainwickstandin::kFailVariable) == what;
}

// The level of both channels of wave output device 0, when the machine has one.
void ApplyToWaveOut(int volume, bool mute)
{
    // Muting sends 0 but leaves the stored volume alone, so unmuting restores it. A volume of 50
    // gives 50 * 65535 / 100 = 32767, used for both channels.
    DWORD level = mute ? 0 : DWORD(volume) * 0xFFFF / 100;
    ::waveOutSetVolume(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(0)), level | (level << 16));
}

} // namespace

bool CGainwick::Init()
{
    if (Failing(L"init")) {
        Log(L"Init\tfailed");
        return false;
    }
    std::wstring volume = standin::EnvValue(gainwickstandin::kVolumeVariable);
    if (!volume.empty()) {
        int v = _wtoi(volume.c_str());
        // Out-of-range values are clamped here, so 150 becomes 100, whereas SetVolume refuses
        // them.
        m_volume = v < 0 ? 0 : v > 100 ? 100 : v;
    }
    m_mute = standin::EnvValue(gainwickstandin::kMuteVariable) == L"1";
    m_initialised = true;
    Log(L"Init\t" + std::to_wstring(m_volume) + L"\t" + (m_mute ? L"muted" : L"unmuted"));
    return true;
}

void CGainwick::End()
{
    Log(L"End");
    m_initialised = false;
}

bool CGainwick::Usable() const
{
    return m_initialised && !Failing(L"calls");
}

bool CGainwick::GetVolume(int& volume) const
{
    if (!Usable()) {
        return false;
    }
    volume = m_volume;
    return true;
}

bool CGainwick::SetVolume(int volume)
{
    if (!Usable() || volume < 0 || volume > 100) {
        Log(L"SetVolume\t" + std::to_wstring(volume) + L"\trefused");
        return false;
    }
    m_volume = volume;
    ApplyToWaveOut(m_volume, m_mute);
    Log(L"SetVolume\t" + std::to_wstring(volume));
    return true;
}

bool CGainwick::GetMute(bool& mute) const
{
    if (!Usable()) {
        return false;
    }
    mute = m_mute;
    return true;
}

bool CGainwick::SetMute(bool mute)
{
    if (!Usable()) {
        Log(L"SetMute\trefused");
        return false;
    }
    m_mute = mute;
    ApplyToWaveOut(m_volume, m_mute);
    Log(std::wstring(L"SetMute\t") + (mute ? L"1" : L"0"));
    return true;
}
