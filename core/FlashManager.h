#pragma once
#include "OrvelWindow.h"

#include <string>

// The main window: loads the user's movie into the Flash control and speaks to it.
class CFlashManager : public COrvelWindow {
public:
    CFlashManager(int withMusic, fw::CWnd* parent);

    // Sets "<target>.inParam" to the XML and calls the label on the target clip; errors are dropped.
    void CallFlash(const std::wstring& target, const std::wstring& name, const std::wstring& xml);

    bool IsMusicPlaying() override { return false; }
    void NextTrack() override {}
    void PreviousTrack() override {}

protected:
    BOOL OnInitDialog() override;

    int m_withMusic;
};
