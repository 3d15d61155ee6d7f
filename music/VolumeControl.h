#pragma once
// The system volume as the player sees it: 0..100 and a mute switch. The board's source is the volume-control
// library beside the program (Gainwick.dll); tests hand their own.
#include <windows.h>

#include <functional>
#include <memory>

#include "framework/Handles.h"
#include "contracts/gainwick/Gainwick.h"

class IVolumeControl {
public:
    virtual ~IVolumeControl() = default;
    virtual bool Init() = 0;
    virtual void End() = 0;
    virtual bool GetVolume(int& volume) = 0;
    // 0..100; other values are refused.
    virtual bool SetVolume(int volume) = 0;
    virtual bool GetMute(bool& mute) = 0;
    virtual bool SetMute(bool mute) = 0;
};

// Makes the volume control when the player is initialised; null: none.
using VolumeControlFactory = std::function<std::unique_ptr<IVolumeControl>()>;

// The library's object, reached through the exports of Gainwick.dll loaded by its full path from the
// program's folder (never through the search path). Without the library every call fails.
class CGainwickVolume : public IVolumeControl {
public:
    CGainwickVolume();
    ~CGainwickVolume() override;
    CGainwickVolume(const CGainwickVolume&) = delete;
    CGainwickVolume& operator=(const CGainwickVolume&) = delete;

    bool Loaded() const { return m_init != nullptr; }

    bool Init() override;
    void End() override;
    bool GetVolume(int& volume) override;
    bool SetVolume(int volume) override;
    bool GetMute(bool& mute) override;
    bool SetMute(bool mute) override;

private:
    using VoidFn = void(__thiscall*)(void*);
    using BoolFn = bool(__thiscall*)(void*);
    using GetIntFn = bool(__thiscall*)(const void*, int&);
    using SetIntFn = bool(__thiscall*)(void*, int);
    using GetBoolFn = bool(__thiscall*)(const void*, bool&);
    using SetBoolFn = bool(__thiscall*)(void*, bool);

    fw::UniqueModule m_library;
    // The library's object; made once the library has loaded.
    std::unique_ptr<CGainwick> m_object;
    BoolFn m_init = nullptr;
    VoidFn m_end = nullptr;
    GetIntFn m_getVolume = nullptr;
    SetIntFn m_setVolume = nullptr;
    GetBoolFn m_getMute = nullptr;
    SetBoolFn m_setMute = nullptr;
};
