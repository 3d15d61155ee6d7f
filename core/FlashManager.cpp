#include "FlashManager.h"

#include "BridgeTrace.h"
#include "framework/Trace.h"
#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "contracts/flash/FlashIds.h"
#include "base/PlatformCalls.h"
#include "base/PrivateMessages.h"
#include "base/RegistryUtil.h"
#include "core/WakeupTimerStatus.h"

#include <shlobj.h>
#include "framework/WinApp.h"
#include "base/RegistryKeys.h"

#include <mmsystem.h>

using bridge::Number;
using bridge::TraceCall;
using bridge::TraceResult;
using bridge::WindowText;

namespace {

const WPARAM kUnusedCode = 0xABE00012;
const UINT kFlashKey = 255;

// HKLM State of the outside TV program: active below 6 and at 7.
bool IsTvProgramRunning()
{
    DWORD state = 0;
    if (!GetRegDword(HKEY_LOCAL_MACHINE, regkey::kTunerView, L"State", state)) {
        return false;
    }
    return state < 6 || state == 7;
}

constexpr const wchar_t* kTimerKey = regkey::kOrvelTimer;
const wchar_t kSuppressLaunchMutex[] = L"Global\\Norvane_Melodane_SuppressLaunching";
// A desktop window whose thread hangs must not hold the alarm.
const UINT kWakeKeyTimeoutMs = 1000;

} // namespace

CFlashManager::CFlashManager(int withMusic, fw::CWnd* parent)
    : COrvelWindow(parent), m_calendar(*this), m_photo(*this), m_music(*this), m_rss(*this), m_moduleTimer(this),
      m_dataFiles(*this), m_withMusic(withMusic)
{
    m_tvProgramAtStart = IsTvProgramRunning() ? 1 : 0;
    m_tvWatch.active = m_tvProgramAtStart;
}

std::wstring CFlashManager::AppName() const
{
    const fw::CWinApp* app = fw::AfxGetApp();
    return app ? app->m_appName : std::wstring();
}

CFlashManager::~CFlashManager()
{
    if (m_savedExecutionState != 0) {
        Platform().SetThreadExecutionState(m_savedExecutionState);
    }
    m_holidayTimer.Stop();
    m_busyTimer.Stop();
    m_moduleTimer.Clear();
    // Records posted to the window that it never saw.
    CPostedFlashCalls::FreeAll();
    CPostedPaths::FreeAll();
}

BOOL CFlashManager::OnInitDialog()
{
    COrvelWindow::OnInitDialog();
    m_fastForwardOnce = 0;
    m_rewindOnce = 0;
    m_fastForwardTimer = 0;
    m_rewindTimer = 0;

    TraceResult(m_music.Init(), L"CMusicModule::Init");
    TraceResult(m_command.Create(), L"creating the command document");

    // The movie runs from the user's copy, which start-up takes from the common folder.
    std::wstring folder = GetModuleDataFolder(false);
    if (folder.empty()) {
        return FALSE;
    }
    std::wstring movie = folder + L"\\main.swf";
    if (!FileExists(movie)) {
        PostMessage(WM_CLOSE);
        fw::AfxMessageBox(188, MB_ICONERROR);
        return FALSE;
    }

    TraceCall({L"CRSSModule::CleanupCache"});
    m_rss.CleanupCache();
    TraceResult(m_flash.Advise([this](DISPID id, DISPPARAMS* params) {
        if (id == flash::kDispFSCommand) {
            OnFSCommand(fw::CAxControl::ArgString(params, 0), fw::CAxControl::ArgString(params, 1));
        }
    }),
                L"Advise of the control's events");
    TraceResult(m_flash.PutProperty(flash::kDispMovie, movie), L"PutProperty Movie " + movie);

    m_holidayTimer.Set(m_hWnd, kHolidayTimerId, kHolidayTimerInterval);
    m_holidayTimer.Start();
    if (m_calendar.CheckHolidayFile() == 1) {
        TraceCall({L"CCalendarModule::StartHolidayUpdate", WindowText(m_hWnd), L"0"});
        m_calendar.StartHolidayUpdate(m_hWnd, 0);
    }

    m_tvWatch.window = m_hWnd;
    PostCommonMessage(WP_POWER_STATE, m_statusListener.IsProgramBusy() ? 1 : 0);

    m_busyTimer.Set(m_hWnd, kBusyTimerId, kBusyTimerInterval);
    m_busyTimer.Start();
    if (m_withMusic == 1) {
        PostCommonMessage(WP_WITHMUSIC, 0);
    }

    ::ShowWindow(GetDlgItem(kFlashItem), SW_SHOW);
    fw::TraceIfFalse(::SetProcessWorkingSetSize(::GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1)), bridge::kContext,
                     L"SetProcessWorkingSetSize");
    return TRUE;
}

void CFlashManager::PostFlashKey() const
{
    if (m_flashWindow) {
        ::PostMessageW(m_flashWindow, WM_KEYDOWN, kFlashKey, 1);
        ::PostMessageW(m_flashWindow, WM_KEYUP, kFlashKey, static_cast<LPARAM>(0xC0000001u));
    }
}

BOOL CFlashManager::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    case appmsg::kFlashKeyNote:
        m_flashKeyBurst = 0;
        *result = 0;
        return TRUE;
    case appmsg::kSettingsChangeNote:
        OnSettingsChangeNote();
        *result = 0;
        return TRUE;
    case appmsg::kFeedAddedNote:
        OnFeedAddedNote();
        *result = 0;
        return TRUE;
    case WM_CLOSE:
        OnClose();
        break;
    case WM_ENDSESSION:
        OnEndSession(wParam != FALSE);
        break;
    case WM_POWERBROADCAST:
        *result = OnPowerBroadcast(wParam);
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        break;
    default:
        break;
    }
    if (msg == WM_APPCOMMAND) {
        if (OnAppCommand(lParam)) {
            *result = TRUE;
            return TRUE;
        }
        return FALSE;
    }
    if (msg == kRemoteMessage) {
        *result = OnRemoteCommand(wParam, lParam);
        return TRUE;
    }
    if (msg == MM_MIXM_CONTROL_CHANGE) {
        *result = OnMixerChange();
        return TRUE;
    }
    return COrvelWindow::OnMessage(msg, wParam, lParam, result);
}

void CFlashManager::OnClose()
{
    // The default handling that follows ends the dialog.
    m_closing = 1;
    m_busyTimer.Stop();
    m_holidayTimer.Stop();
    if (m_rss.GetSafeHwnd()) {
        m_rss.DestroyWindow();
    }
    // The photo module's window goes too: its end stops the pass, which then answers no one.
    if (m_photo.GetSafeHwnd()) {
        m_photo.DestroyWindow();
    }
    TraceCall({L"CMusicModule::Detach"});
    (void)m_music.Detach();
    // This window's loop ends only once the handler that runs an open notice or alert returns.
    EndModalDialogs();
}

void CFlashManager::OnEndSession(bool ending)
{
    if (ending && !m_closing) {
        OnClose();
    }
}

void CFlashManager::OnDestroy()
{
    for (UINT_PTR* timer : {&m_fastForwardTimer, &m_rewindTimer, &m_resumeTimer}) {
        if (*timer) {
            ::KillTimer(m_hWnd, *timer);
            *timer = 0;
        }
    }
    EndModalDialogs();
}

void CFlashManager::EndModalDialogs()
{
    if (m_wakeupDialog) {
        m_wakeupDialog->PostMessage(WM_CLOSE);
    }
    if (m_powerDialog) {
        m_powerDialog->PostMessage(WM_COMMAND, IDCANCEL);
    }
    // The question is answered by the close itself.
    if (m_quitBox) {
        m_quitBox->PostMessage(WM_COMMAND, IDNO);
    }
}

void CFlashManager::CallFlash(const std::wstring& target, const std::wstring& name, const std::wstring& xml)
{
    if (target.empty() || name.empty()) {
        return;
    }
    try {
        HRESULT hr = m_flash.InvokeMethod(flash::kDispSetVariable, {target + L".inParam", xml});
        if (FAILED(hr)) {
            TraceResult(hr, L"SetVariable " + target + L".inParam for " + name);
            return;
        }
        TraceResult(m_flash.InvokeMethod(flash::kDispTCallLabel, {target, name}),
                    L"TCallLabel " + target + L" " + name);
    } catch (...) {
        // The movie misses this call; the board goes on.
        TraceResult(E_OUTOFMEMORY, L"calling " + name + L" on " + target);
    }
}

void CFlashManager::RestoreFailed()
{
    PostMessage(WM_CLOSE);
    m_quitting = 1;
    fw::AfxMessageBox(154, MB_ICONERROR);
}

bool CFlashManager::IsMusicPlaying()
{
    return m_music.IsPlaying();
}

void CFlashManager::NextTrack()
{
    TraceCall({L"CMusicModule::NextTrack"});
    TraceResult(m_music.NextTrack(), L"CMusicModule::NextTrack");
}

void CFlashManager::PreviousTrack()
{
    TraceCall({L"CMusicModule::PreviousTrack"});
    TraceResult(m_music.PreviousTrack(), L"CMusicModule::PreviousTrack");
}

void CFlashManager::OnTimerTick(UINT_PTR id)
{
    switch (id) {
    case kSpectrumTimerId:
        m_music.PumpSpectrum();
        break;
    case CModuleTimer::kTimerId:
        m_moduleTimer.OnTimer();
        break;
    case kHolidayTimerId:
        m_calendar.OnHourlyCheck(m_hWnd);
        break;
    // Ticks repeat a second or faster: their failures are left out of the trace, which would fill with them.
    case kMusicStatusTimerId:
        (void)m_music.NotifyStatus();
        break;
    case kFastForwardTimerId:
        (void)m_music.FastForward();
        break;
    case kRewindTimerId:
        (void)m_music.Rewind();
        break;
    case kBusyTimerId:
        OnBusyTimer();
        break;
    case kResumeTimerId:
        // One tick: the resolution check is back 500 ms after the last power event.
        ::KillTimer(m_hWnd, kResumeTimerId);
        m_resumeTimer = 0;
        m_displayChangeEnabled = 1;
        break;
    default:
        break;
    }
    COrvelWindow::OnTimerTick(id);
}

LRESULT CFlashManager::OnCommonMessage(WPARAM code, LPARAM lParam)
{
    // Once WM_CLOSE has been handled nothing more reaches the modules or the movie.
    if (m_closing) {
        return 0;
    }
    switch (code) {
    case WP_SETTINGS_CHANGED:
        OnSettingsChangedNotice();
        break;
    case WP_WITHMUSIC:
        OnWakeupAlarm();
        break;
    case WP_MUSIC_CONTROL:
        OnMusicControl(lParam);
        break;
    case WP_FEED_ADDED:
        OnFeedAddedNotice();
        break;
    case WP_HOLIDAY_DOWNLOADED:
        TraceCall({L"CCalendarModule::OnHolidayDownloaded", Number(lParam)});
        m_calendar.OnHolidayDownloaded(lParam);
        break;
    case WP_FORECAST_UPDATED:
        TraceCall({L"CCalendarModule::OnForecastUpdated", Number(lParam)});
        m_calendar.OnForecastUpdated(lParam);
        break;
    case kUnusedCode:
        break;
    case WP_MUSIC_CONVERTER:
        TraceCall({L"CMusicModule::NextTrackWrap"});
        TraceResult(m_music.NextTrackWrap(), L"CMusicModule::NextTrackWrap");
        break;
    case WP_MUSIC_DEVICE:
        TraceCall({L"CMusicModule::OnCdChanged", lParam != 0 ? L"1" : L"0"});
        TraceResult(m_music.OnCdChanged(lParam != 0), L"CMusicModule::OnCdChanged");
        break;
    case WP_POWER_STATE:
        OnPowerState(lParam);
        break;
    case WP_MUSIC_NOTIFY:
        if (std::unique_ptr<CFlashCall> call = CPostedFlashCalls::Take(lParam)) {
            CallFlash(call->m_target, call->m_name, call->m_xml);
        }
        break;
    case WP_MUSIC_READY:
        TraceCall({L"CMusicModule::ProcessQueuedCommands"});
        m_music.ProcessQueuedCommands();
        fw::TraceIfFalse(::SetTimer(m_hWnd, kMusicStatusTimerId, kMusicStatusTimerInterval, nullptr) != 0,
                         bridge::kContext, L"SetTimer for the music status");
        break;
    case WP_MUSIC_VOLUME:
        if (lParam == -1) {
            TraceCall({L"CMusicModule::VolumeDown"});
            TraceResult(m_music.VolumeDown(), L"CMusicModule::VolumeDown");
        } else if (lParam == 0) {
            TraceCall({L"CMusicModule::ToggleMute"});
            TraceResult(m_music.ToggleMute(), L"CMusicModule::ToggleMute");
        } else if (lParam == 1) {
            TraceCall({L"CMusicModule::VolumeUp"});
            TraceResult(m_music.VolumeUp(), L"CMusicModule::VolumeUp");
        }
        break;
    case WP_PODCAST_STATUS:
        if (lParam == 2) {
            ShowNotice(207);
        } else if (lParam == 3) {
            ShowNotice(206);
        }
        break;
    case WP_DELETE_FILE_CONFIRM:
        if (std::unique_ptr<std::wstring> path = CPostedPaths::Take(lParam)) {
            if (fw::AfxMessageBox(208, MB_YESNO | MB_ICONEXCLAMATION) == IDYES) {
                fw::TraceIfFalse(::DeleteFileW(path->c_str()), bridge::kContext, L"deleting " + *path);
            }
        }
        break;
    case WP_MUSIC_REFRESH:
        TraceCall({L"CMusicModule::RefreshPlaylists"});
        TraceResult(m_music.RefreshPlaylists(), L"CMusicModule::RefreshPlaylists");
        break;
    case WP_FLASH_KEY:
        // Tells the movie that a key outside its own handling was pressed. Any process can post the notice: of a
        // flood waiting in the queue, the first few reach the movie and the rest share them, so the board stays
        // quick to answer and to close. The note marks the end of what waited.
        if (m_flashKeyBurst == 0 && !PostMessage(appmsg::kFlashKeyNote)) {
            PostFlashKey(); // the queue is full: no note can mark it
            break;
        }
        if (++m_flashKeyBurst <= kFlashKeyBurst) {
            PostFlashKey();
        }
        break;
    default:
        return COrvelWindow::OnCommonMessage(code, lParam);
    }
    return 0;
}

void CFlashManager::OnMusicControl(LPARAM command)
{
    switch (command) {
    case 1:
        TraceCall({L"CMusicModule::Play"});
        TraceResult(m_music.Play(), L"CMusicModule::Play");
        break;
    case 2:
        TraceCall({L"CMusicModule::Stop", L"0"});
        TraceResult(m_music.Stop(false), L"CMusicModule::Stop");
        break;
    case 3:
        TraceCall({L"CMusicModule::Pause"});
        TraceResult(m_music.Pause(), L"CMusicModule::Pause");
        break;
    case 8:
        TraceCall({L"CMusicModule::PlayPause"});
        TraceResult(m_music.PlayPause(), L"CMusicModule::PlayPause");
        break;
    case 0x10:
        NextTrack();
        break;
    case 0x11:
        PreviousTrack();
        break;
    case 0x8000:
        TraceCall({L"CMusicModule::FastForward"});
        TraceResult(m_music.FastForward(), L"CMusicModule::FastForward");
        m_fastForwardOnce = 0;
        break;
    case 0x10000:
        TraceCall({L"CMusicModule::Rewind"});
        TraceResult(m_music.Rewind(), L"CMusicModule::Rewind");
        m_rewindOnce = 0;
        break;
    default:
        // Every other command, the power handler's 0x120 among them, stops and forgets the selection.
        TraceCall({L"CMusicModule::Stop", L"1"});
        TraceResult(m_music.Stop(true), L"CMusicModule::Stop");
        break;
    }
}

// The power handling's replies to the movie. The settings reload lies in SettingsReload.cpp.

void CFlashManager::SendPowerSavingMode()
{
    TraceCall({L"CFlashManager::SendPowerSavingMode", Number(m_busy)});
    if (m_statusRequested) {
        TraceCall({L"CMusicModule::SetPowerSavingMode", m_busy ? L"1" : L"0"});
        m_music.SetPowerSavingMode(m_busy != 0);
        CallFlash(L"_root", L"onPowerSavingMode", m_busy ? L"true" : L"false");
    }
    if (!m_busy) {
        if (m_powerDialog) {
            m_powerDialog->PostMessage(WM_COMMAND, IDCANCEL);
            m_powerDialog = nullptr;
        }
        return;
    }
    if (m_powerDialog || m_closing || !CPowerSavingModeDialog::ShouldShow()) {
        return;
    }
    CPowerSavingModeDialog dialog(nullptr);
    m_powerDialog = &dialog;
    dialog.DoModal();
    // A notice closed by a busy change may have been followed by another one inside this loop.
    if (m_powerDialog == &dialog) {
        m_powerDialog = nullptr;
    }
}

void CFlashManager::SendWakeupTimerStatus()
{
    TraceCall({L"CFlashManager::SendWakeupTimerStatus"});
    WakeupTimerSetting setting;
    wchar_t startup[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, startup)) &&
        FileExists(std::wstring(startup) + L"\\PeldayWakeup.lnk")) {
        INT32 time[2] = {};
        DWORD size = sizeof(time);
        if (GetRegBinary(HKEY_CURRENT_USER, kTimerKey, L"WeekDayTimerProperties", time, size)) {
            setting.hours = time[0];
            setting.minutes = time[1];
            for (int d = 1; d <= 7; ++d) {
                DWORD enabled = 0;
                DWORD enabledSize = sizeof(enabled);
                setting.enabled[d - 1] =
                    GetRegBinary(HKEY_CURRENT_USER, kTimerKey, L"WeekDayTimerEnable" + std::to_wstring(d), &enabled,
                                 enabledSize) &&
                    enabled != 0;
            }
        }
    }
    CallFlash(L"_root", L"onWakeupTimerStatus", L"<arg>" + WakeupStatusBody(setting) + L"</arg>");
}

void CFlashManager::OnWakeupAlarm()
{
    TraceCall({L"CFlashManager::OnWakeupAlarm"});
    const EXECUTION_STATE previous = Platform().SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    // A second alarm would save the state the first one set.
    if (m_savedExecutionState == 0) {
        m_savedExecutionState = previous;
    }
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(::GetDesktopWindow(), WM_KEYDOWN, VK_SHIFT, 0, SMTO_ABORTIFHUNG, kWakeKeyTimeoutMs, &ignored);
    m_withMusic = 1;
    TraceCall({L"CMusicModule::StartWakeupMusic"});
    TraceResult(m_music.StartWakeupMusic(), L"CMusicModule::StartWakeupMusic");
    CloseSystemScreenSaver();
    BringToFront();
    if (m_wakeupDialog || m_closing) {
        return;
    }
    CWakeupAlertDialog dialog(CWakeupAlertDialog::kTemplateId, nullptr);
    m_wakeupDialog = &dialog;
    TraceCall({L"CWakeupAlertDialog::DoModal"});
    dialog.DoModal();
    m_wakeupDialog = nullptr;
}

void CFlashManager::OnPowerState(LPARAM reportedBusy)
{
    TraceCall({L"CFlashManager::OnPowerState", Number(reportedBusy)});
    // Every source is asked each time: the TV-program watch acts on its own result.
    const int tv = IsTvProgramActive();
    const int suppressed = IsLaunchSuppressed();
    const int busy = tv | suppressed | (reportedBusy != 0 ? 1 : 0);
    if (busy != m_busy) {
        m_busy = busy;
        SendPowerSavingMode();
    }
}

void CFlashManager::OnBusyTimer()
{
    const int listener = m_statusListener.IsProgramBusy() ? 1 : 0;
    const int tv = IsTvProgramActive();
    const int suppressed = IsLaunchSuppressed();
    const int busy = listener | tv | suppressed;
    if (busy != m_busy) {
        m_busy = busy;
        SendPowerSavingMode();
    }
    if (--m_workingSetCounter < 0) {
        ::SetProcessWorkingSetSize(::GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
        m_workingSetCounter = 50;
    }
}

int CFlashManager::IsTvProgramActive()
{
    if (!IsTvProgramRunning()) {
        m_tvWatch.active = 0;
        return 0;
    }
    if (m_tvWatch.active == 0 && m_tvWatch.window && ::IsWindow(m_tvWatch.window)) {
        // A TV program that starts while the board runs takes the screen: the board closes.
        TraceCall({L"CFlashManager::IsTvProgramActive", L"close"});
        ::PostMessageW(m_tvWatch.window, g_commonMessage, WP_CLOSE, 0);
        return 0;
    }
    m_tvWatch.active = 1;
    return 1;
}

int CFlashManager::IsLaunchSuppressed()
{
    fw::UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, kSuppressLaunchMutex));
    return mutex ? 1 : 0;
}

LRESULT CFlashManager::OnPowerBroadcast(WPARAM event)
{
    TraceCall({L"CFlashManager::OnPowerBroadcast", Number(LONG(event))});
    switch (event) {
    case PBT_APMSUSPEND: {
        LASTINPUTINFO input = {sizeof(input)};
        if (Platform().GetLastInputInfo(&input)) {
            m_idleSecondsAtSuspend = static_cast<int>((::GetTickCount() - input.dwTime) / 1000);
        }
        // The screen saver ends when the machine sleeps, unless the board itself asked for the sleep.
        if (IsScreenSaverSession() && !m_sleepingByRequest) {
            PostCommonMessage(WP_CLOSE, 0);
        }
        RestartResumeTimer();
        m_displayChangeEnabled = 0;
        PostCommonMessage(WP_MUSIC_CONTROL, 0x120);
        m_withMusic = 0;
        break;
    }
    case PBT_APMQUERYSUSPEND:
        RestartResumeTimer();
        m_displayChangeEnabled = 0;
        PostCommonMessage(WP_MUSIC_CONTROL, 0x120);
        m_withMusic = 0;
        break;
    case PBT_APMQUERYSUSPENDFAILED:
        PostCommonMessage(WP_STANDBY_FAILED, 0);
        m_withMusic = 0;
        m_displayChangeEnabled = 1;
        break;
    case PBT_APMRESUMECRITICAL:
    case PBT_APMRESUMEAUTOMATIC:
        if (!m_withMusic) {
            PostCommonMessage(WP_MUSIC_DEVICE, 0);
        }
        break;
    case PBT_APMRESUMESUSPEND:
        RestartResumeTimer();
        m_displayChangeEnabled = 0;
        break;
    default:
        break;
    }
    return TRUE;
}

void CFlashManager::RestartResumeTimer()
{
    if (m_resumeTimer) {
        ::KillTimer(m_hWnd, kResumeTimerId);
    }
    m_resumeTimer = ::SetTimer(m_hWnd, kResumeTimerId, kResumeTimerInterval, nullptr);
}
