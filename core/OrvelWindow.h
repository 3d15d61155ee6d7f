#pragma once
// The dialog base of the main window: a full-screen, borderless, black window that hosts the Flash
// control (item 1046 of dialog 102), hides the mouse cursor while the user is idle, keeps the system screen
// saver off while music plays, ends the board (putting the machine to sleep) when it runs as the screen
// saver and the power scheme's idle time has passed, follows console and lock changes, and offers the help
// topic, the settings program and the opening of links.
#include "core/AppListDll.h"
#include "core/KavRsState.h"
#include "core/WindowTimer.h"
#include "framework/AxHost.h"
#include "framework/Dialog.h"
#include "base/MainWindowTimers.h"
#include "base/OneNoticeBox.h"

#include <string>

// True while the screen-saver launcher's event exists: the board runs as the screen saver.
bool IsScreenSaverSession();

class COrvelWindow : public fw::CDialog {
public:
    static constexpr UINT kTemplateId = 102;
    static constexpr int kFlashItem = 1046;
    static constexpr UINT_PTR kIdleTimerId = apptimer::kIdle;
    static constexpr UINT kIdleTimerInterval = 5000;
    static constexpr int kCursorHideSeconds = 30;
    static constexpr UINT kSystemMenuAbout = 16;
    static constexpr const wchar_t* kHelpTopic = L"/html/T001WHAT.htm";

    explicit COrvelWindow(fw::CWnd* parent = nullptr);
    ~COrvelWindow() override;

    // hide = true hides the cursor (parking it at 10,10), false shows it again.
    void ShowMouseCursor(bool hide);
    bool IsCursorHidden() const { return m_cursorVisible == 0; }
    // The board's own moves of the cursor (the park, and the way back in a screen-saver session), which the
    // system reports as moves of the mouse: how many so far, and where the last one left it.
    unsigned CursorPlacements() const { return m_cursorPlacements; }
    POINT PlacedCursor() const { return m_placedCursor; }
    // Forces the window to the foreground, then its last active popup.
    void BringToFront();
    // Opens a link of the movie in the browser, unless the board runs on the password-protected
    // screen-saver desktop (WP_SCREENSAVER_LOCKED) or the computer is offline (WP_OFFLINE).
    void OpenURL(const std::wstring& url);
    // Starts the settings program, unless the board runs on the password-protected screen-saver desktop.
    void OpenSetting();
    // Opens the help topic (F1 and the movie's help command); whether a help window opened.
    bool ShowHelp();

    // Filled by the main window, in this order.
    virtual bool IsMusicPlaying() = 0;
    virtual void OnTimerTick(UINT_PTR id);
    // The codes of the common message the base handles; the rest is ignored. Always 0.
    virtual LRESULT OnCommonMessage(WPARAM code, LPARAM lParam);
    virtual void NextTrack() = 0;
    virtual void PreviousTrack() = 0;

    // The board's keys: music commands and the movie's "user did something" key; Enter goes to the focused
    // control untranslated. Nonzero when the message is consumed.
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    void CloseSystemScreenSaver();
    // What follows the status listener's connection (made or failed): the "VW" marker's status request.
    void OnStatusListenerConnected(HRESULT hr);
    void OnDisplayChange();
    void OnSessionChange(WPARAM event);
    void OnActivateApp(bool active);
    void OnCancelMode();
    void OnPaint();
    bool ScreenSizeChanged() const;
    bool IsOnLockedScreenSaverDesktop() const;
    bool PostCommonMessage(WPARAM code, LPARAM lParam = 0) const;
    // The notice box of a common-message code, unless one is open: any process can post those codes, and
    // each box opened inside the last one's modal loop would take more of the stack.
    void ShowNotice(UINT stringId);
    void PlaceCursor(int x, int y);
    // The Flash control's window, subclassed: keeps the player's own context menu and help away.
    class CFlashFilter : public fw::CWnd {
    protected:
        BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    };

    int m_cursorVisible = 1;
    CFlashFilter m_flashFilter;
    HWND m_flashWindow = nullptr;
    HICON m_icon = nullptr;
    fw::CAxControl m_flash;
    CWindowTimer m_idleTimer;
    CKavRsState m_statusListener;
    int m_appListRegistered = 0;
    int m_appListInFront = 0;
    CAppListDll m_appList;
    int m_suppressF6 = 0;
    POINT m_savedCursor = {};
    unsigned m_cursorPlacements = 0;
    POINT m_placedCursor = {};
    int m_idleSecondsAtSuspend = 0;
    int m_sleepingByRequest = 0;
    int m_sessionLocked = 0;
    int m_startMinimised = 0;
    int m_onScreenSaverDesktop = 0;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    int m_fastForwardOnce = 0;
    int m_rewindOnce = 0;
    int m_displayChangeEnabled = 1;
    bool m_sessionNotifications = false;
    COneNoticeBox m_notice;
};
