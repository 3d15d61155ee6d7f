#pragma once
// The volume-control library `Gainwick.dll` the board links against: the system volume on a 0..100 scale
// and the mute switch.
#include <windows.h>

#ifdef GAINWICK_BUILD
#define GAINWICK_API __declspec(dllexport)
#else
#define GAINWICK_API __declspec(dllimport)
#endif

class GAINWICK_API CGainwick {
public:
    CGainwick() = default;
    CGainwick(const CGainwick&) = delete;
    CGainwick& operator=(const CGainwick&) = delete;

    bool Init();
    void End();
    bool GetVolume(int& volume) const;
    // 0..100; other values are refused.
    bool SetVolume(int volume);
    bool GetMute(bool& mute) const;
    bool SetMute(bool mute);

private:
    bool Usable() const;

    bool m_initialised = false;
    int m_volume = 50;
    bool m_mute = false;
};
