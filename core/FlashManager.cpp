#include "FlashManager.h"

#include "BridgeTrace.h"
#include "framework/Trace.h"
#include "core/base/DataFolders.h"
#include "core/base/FileUtil.h"
#include "core/base/FlashIds.h"
#include "framework/WinApp.h"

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
    DWORD size = sizeof(state);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tessaly\\TunerViewDigital", L"State", RRF_RT_REG_DWORD, nullptr,
                       &state, &size) != ERROR_SUCCESS) {
        return false;
    }
    return state < 6 || state == 7;
}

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
        ::SetThreadExecutionState(m_savedExecutionState);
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

    TraceResult(m_timeZones.Load(), L"loading the world clock's zones");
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

BOOL CFlashManager::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_CLOSE) {
        OnClose();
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
        ReloadSettings();
        break;
    case WP_WITHMUSIC:
        OnWakeupAlarm();
        break;
    case WP_MUSIC_CONTROL:
        OnMusicControl(lParam);
        break;
    case WP_FEED_ADDED:
        OnFeedAdded();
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
        // Tells the movie that a key outside its own handling was pressed.
        if (m_flashWindow) {
            ::PostMessageW(m_flashWindow, WM_KEYDOWN, kFlashKey, 1);
            ::PostMessageW(m_flashWindow, WM_KEYUP, kFlashKey, static_cast<LPARAM>(0xC0000001u));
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

// What follows is filled by the settings reload and the power handling; the bridge already routes to them.

void CFlashManager::ReloadSettings()
{
    TraceCall({L"CFlashManager::ReloadSettings"});
    m_calendar.LoadSettings();
}

void CFlashManager::OnFeedAdded()
{
    TraceCall({L"CFlashManager::OnFeedAdded"});
}

void CFlashManager::SendPowerSavingMode()
{
    TraceCall({L"CFlashManager::SendPowerSavingMode"});
}

void CFlashManager::SendWakeupTimerStatus()
{
    TraceCall({L"CFlashManager::SendWakeupTimerStatus"});
}

void CFlashManager::OnWakeupAlarm()
{
    TraceCall({L"CFlashManager::OnWakeupAlarm"});
}

void CFlashManager::OnPowerState(LPARAM reportedBusy)
{
    TraceCall({L"CFlashManager::OnPowerState", Number(reportedBusy)});
}
