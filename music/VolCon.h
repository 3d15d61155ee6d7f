#pragma once
// The mixer link: mixer device 0 opened so that its control changes reach the main window as
// MM_MIXM_CONTROL_CHANGE. Wine has no mixer devices: opening fails there and the player goes on without
// change notifications.
#include <windows.h>

#include <mmsystem.h>

#include "framework/Handles.h"

class VolCon {
public:
    VolCon();
    ~VolCon();
    VolCon(const VolCon&) = delete;
    VolCon& operator=(const VolCon&) = delete;

    // Opens mixer device 0 with its notifications to `window` (none without a window); false on any failure.
    bool Open(HWND window);
    void Close();
    bool IsOpen() const { return m_mixer != nullptr; }

private:
    HMIXER m_mixer = nullptr;
    fw::UniqueHandle m_lock;
};
