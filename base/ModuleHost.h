#pragma once
// What a module may ask of the main window: answer the movie, post the common message, run a timer, know the
// window.
// The main window implements it and hands it to each module when it makes it; tests hand a recording
// host. Modules never name the main window's class.
#include <windows.h>

#include <string>

class IModuleHost {
public:
    // Sets "<target>.inParam" to the XML and calls the label `name` on that clip. User-interface thread only.
    virtual void CallFlash(const std::wstring& target, const std::wstring& name, const std::wstring& xml) = 0;
    // Posts the common message with `code` to the main window; false when there is no window or the post
    // failed. Any thread.
    virtual bool PostCommonMessage(WPARAM code, LPARAM lParam) = 0;
    // Starts (or restarts) the main window's timer `id` (one of base/MainWindowTimers.h that the module owns),
    // every `ms` milliseconds; the window hands its ticks to the module. False when there is no window or the
    // timer was not set (the reason in GetLastError). User-interface thread only.
    virtual bool StartTimer(UINT_PTR id, UINT ms) = 0;
    virtual void StopTimer(UINT_PTR id) = 0;
    // The main window; null while it does not exist (before its creation, after its destruction).
    virtual HWND Window() const = 0;
    // The name the application object carries (folders named after the application use it).
    virtual std::wstring AppName() const = 0;

protected:
    ~IModuleHost() = default;
};
