#pragma once
// The dialog base of the main window: a full-screen, borderless, black window that hosts the Flash
// control (item 1046 of dialog 102).
#include "framework/AxHost.h"
#include "framework/Dialog.h"

class COrvelWindow : public fw::CDialog {
public:
    static constexpr UINT kTemplateId = 102;
    static constexpr int kFlashItem = 1046;

    explicit COrvelWindow(fw::CWnd* parent = nullptr);
    ~COrvelWindow() override;

    // hide = true hides the cursor (parking it at 10,10), false shows it again.
    void ShowMouseCursor(bool hide);
    bool IsCursorHidden() const { return m_cursorVisible == 0; }
    // Opens the help topic (F1 and the movie's help command).
    virtual void ShowHelp() {}

    // Filled by the main window, in this order.
    virtual bool IsMusicPlaying() = 0;
    virtual void OnTimerTick(UINT_PTR id);
    virtual LRESULT OnCommonMessage(WPARAM code, LPARAM lParam);
    virtual void NextTrack() = 0;
    virtual void PreviousTrack() = 0;

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    int m_cursorVisible = 1;
    fw::CAxControl m_flash;
    POINT m_savedCursor = {};
    int m_screenWidth = 0;
    int m_screenHeight = 0;
};
