#pragma once
// Stand-in for the volume-control library the board links against: the system volume on a 0..100 scale
// and the mute switch. The level lives in the library for the process; it is also handed to the wave output
// (device 0) when there is one.
// Scripted for tests through the environment:
//   GAINWICK_STANDIN_LOG     file that receives one UTF-8 line per call
//   GAINWICK_STANDIN_VOLUME  the volume at Init (default 50), GAINWICK_STANDIN_MUTE 1 starts muted
//   GAINWICK_STANDIN_FAIL    "init" makes Init fail, "calls" makes every later call fail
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
