#pragma once
// What the music chain and the player may ask of the module that owns them: posts to the main window and to
// the movie, and the spectrum timer. The module implements it; nothing below it names the module.
#include <windows.h>

#include <string>

class IMusicOwner {
public:
    // The common message to the main window (player events, from any thread); false without a window.
    virtual bool PostCommonMessage(WPARAM code, LPARAM lParam) = 0;
    // A movie call, posted to the main window; nothing without a window. Any thread.
    virtual void PostFlashCall(const std::wstring& target, const std::wstring& name, const std::wstring& xml) = 0;
    // The spectrum's timer on the main window, through the host.
    virtual void SetSpectrumTimer(bool on) = 0;
    // The main window (the mixer's notifications go to it); null while there is none.
    virtual HWND GetOwnerWindow() const = 0;

protected:
    ~IMusicOwner() = default;
};
