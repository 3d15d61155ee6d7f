#pragma once
// The main window: it owns the information modules and the music module, loads the user's movie into the
// Flash control and is the bridge between the two: the movie's FSCommand events go to the module that serves
// them, and replies go back as a movie variable and a frame label.
#include "DataFileCommands.h"
#include "base/FlashCall.h"
#include "ModuleTimer.h"
#include "NoticeBurst.h"
#include "base/OneNoticeBox.h"
#include "OrvelWindow.h"
#include "PowerSavingModeDialog.h"
#include "WakeupAlertDialog.h"
#include "base/ModuleHost.h"
#include "base/XmlDoc.h"
#include "base/changes/ChangeLists.h"

#include "modules/calendar/CalendarModule.h"
#include "base/TimeZoneList.h"
#include "modules/feeds/RSSModule.h"
#include "modules/photo/PhotoModule.h"
#include "music/MusicModule.h"
#include "base/MainWindowTimers.h"

#include <string>

class CFlashManager : public COrvelWindow, public IModuleHost {
public:
    static constexpr UINT_PTR kHolidayTimerId = apptimer::kHoliday;
    static constexpr UINT kHolidayTimerInterval = 3600000;
    static constexpr UINT_PTR kBusyTimerId = apptimer::kBusy;
    static constexpr UINT kBusyTimerInterval = 2000;
    static constexpr UINT_PTR kSpectrumTimerId = apptimer::kSpectrum;
    static constexpr UINT_PTR kMusicStatusTimerId = apptimer::kMusicStatus;
    static constexpr UINT kMusicStatusTimerInterval = 980;
    static constexpr UINT_PTR kFastForwardTimerId = apptimer::kFastForward;
    static constexpr UINT_PTR kRewindTimerId = apptimer::kRewind;
    static constexpr UINT kRepeatTimerInterval = 500;
    // The remote control's message, sent by the application-list service to the windows registered with it.
    static const UINT kRemoteMessage;
    static constexpr UINT_PTR kResumeTimerId = apptimer::kResume;
    static constexpr UINT kResumeTimerInterval = 500;

    CFlashManager(int withMusic, fw::CWnd* parent);
    ~CFlashManager() override;

    // Sets "<target>.inParam" to the XML and calls the label `name` on the clip at `target`; nothing when
    // either is empty. Errors of the control are dropped.
    void CallFlash(const std::wstring& target, const std::wstring& name, const std::wstring& xml) override;
    bool PostCommonMessage(WPARAM code, LPARAM lParam) override
    {
        return COrvelWindow::PostCommonMessage(code, lParam);
    }
    bool StartTimer(UINT_PTR id, UINT ms) override { return m_hWnd && ::SetTimer(m_hWnd, id, ms, nullptr) != 0; }
    void StopTimer(UINT_PTR id) override
    {
        if (m_hWnd) {
            ::KillTimer(m_hWnd, id);
        }
    }
    HWND Window() const override { return m_hWnd; }
    std::wstring AppName() const override;
    // The control's FSCommand event: `command` is the calling clip's target path (or a "saveXMLFile:" command),
    // `args` the XML text.
    void OnFSCommand(const std::wstring& command, const std::wstring& args);

    bool IsMusicPlaying() override;
    void OnTimerTick(UINT_PTR id) override;
    LRESULT OnCommonMessage(WPARAM code, LPARAM lParam) override;
    void NextTrack() override;
    void PreviousTrack() override;

    // Handlers that the settings reload and the power handling fill.
    void ReloadSettings();
    void OnFeedAdded();
    // WP_SETTINGS_CHANGED and WP_FEED_ADDED: the first of those waiting in the queue is handled at once, the
    // rest share one handling when the note posted behind them comes (a reload of every module they named).
    void OnSettingsChangedNotice();
    void OnFeedAddedNotice();
    void SendPowerSavingMode();
    void SendWakeupTimerStatus();

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Key 255 down and up to the movie's window.
    void PostFlashKey() const;
    // The reload of the changes that the settings program's list names.
    void ReloadSettings(const CSettingChangeList& changes);
    void OnSettingsChangeNote();
    void OnFeedAddedNote();

private:
    void DispatchCommand(const std::wstring& message, const std::wstring& target, IXMLDOMNode* arg,
                         const std::wstring& args);
    void RestoreFailed();
    void SetProcessPriority(IXMLDOMNode* arg);
    void StartPump(const std::wstring& target, IXMLDOMNode* arg);
    void OnMusicControl(LPARAM command);
    void OnClose();
    void OnEndSession(bool ending);
    void OnDestroy();
    // Ends the notice, the alert and the quit question when they are open: their modal loops run inside this
    // window's handlers.
    void EndModalDialogs();
    void OnWakeupAlarm();
    void OnPowerState(LPARAM reportedBusy);
    // Media keys (WM_APPCOMMAND): TRUE when handled; FALSE leaves the message to the default procedure.
    BOOL OnAppCommand(LPARAM lParam);
    // The remote control's buttons and the application-list service's notices; always 0.
    LRESULT OnRemoteCommand(WPARAM event, LPARAM code);
    LRESULT OnMixerChange();
    // The quit prompt; Yes closes the board.
    void AskToQuit();
    // The movie's "user did something" key, down (and up when asked), to the Flash control.
    void PostFlashKey255(bool withKeyUp);
    void OnBusyTimer();
    // Always TRUE: no suspend request is denied.
    LRESULT OnPowerBroadcast(WPARAM event);
    void RestartResumeTimer();
    int IsTvProgramActive();
    static int IsLaunchSuppressed();

    CCalendarModule m_calendar;
    CPhotoModule m_photo;
    CMusicModule m_music;
    CRSSModule m_rss;
    CModuleTimer m_moduleTimer;
    CDataFileCommands m_dataFiles;
    // The arguments of the command being handled.
    CXmlDoc m_command;
    // Set by "Quit" and by a failed restore: no further restore runs.
    int m_quitting = 0;
    CWindowTimer m_holidayTimer;
    CWindowTimer m_busyTimer;
    struct TvProgramWatch {
        HWND window = nullptr;
        int active = 0;
    } m_tvWatch;
    int m_tvProgramAtStart = 0;
    int m_busy = 0;
    int m_statusRequested = 0;
    int m_withMusic;
    int m_workingSetCounter = 50;
    // Set by WM_CLOSE: from then on the common message is ignored.
    int m_closing = 0;
    // Flash-key notices since the note that marks the end of those waiting in the queue; beyond a few they
    // give the movie no more keys.
    static constexpr int kFlashKeyBurst = 2;
    int m_flashKeyBurst = 0;
    CNoticeBurst m_settingsNotices;
    // What the settings-change notices that joined the burst named, each module once.
    CSettingChangeList m_pendingChanges;
    CNoticeBurst m_feedNotices;
    // At most one quit question at a time: a command that comes while it is open is dropped.
    COneNoticeBox m_quitQuestion;
    UINT_PTR m_fastForwardTimer = 0;
    UINT_PTR m_rewindTimer = 0;
    UINT_PTR m_resumeTimer = 0;
    // The modal notice and alert while they are open (their objects live on the handler's stack).
    CPowerSavingModeDialog* m_powerDialog = nullptr;
    CWakeupAlertDialog* m_wakeupDialog = nullptr;
    fw::CDialog* m_quitBox = nullptr;
    EXECUTION_STATE m_savedExecutionState = 0;
    // The world clock's zones, read once, at the movie's first "getTime" (their only user): reading them
    // costs the start tens of milliseconds of registry calls. The base window does not keep them.
    CTimeZoneList m_timeZones;
    bool m_timeZonesRead = false;
};
