#include "FlashManager.h"

#include "EntryLog.h"
#include "core/base/DataFolders.h"
#include "core/base/FileUtil.h"
#include "framework/WinApp.h"

using entrylog::Number;
using entrylog::Trace;
using entrylog::WindowText;

namespace {

const DISPID kDispMovie = 0x66;
const DISPID kDispSetVariable = 0x97;
const DISPID kDispTCallLabel = 0x9C;
const WPARAM kUnusedCode = 0xABE00012;
const UINT kFlashKey = 255;

// HKLM State of the outside TV program: active below 6 and at 7.
bool IsTvProgramRunning()
{
    DWORD state = 0;
    DWORD size = sizeof(state);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tessaly\\TunerViewDigital", L"State", RRF_RT_REG_DWORD,
                       nullptr, &state, &size) != ERROR_SUCCESS) {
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

    (void)m_timeZones.Load();
    (void)m_music.Init();
    (void)m_command.Create();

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

    Trace({L"CRSSModule::CleanupCache"});
    m_rss.CleanupCache();
    (void)m_flash.Advise([this](DISPID id, DISPPARAMS* params) {
        if (id == kDispFsCommand) {
            OnFSCommand(fw::CAxControl::ArgString(params, 0), fw::CAxControl::ArgString(params, 1));
        }
    });
    (void)m_flash.PutProperty(kDispMovie, movie);

    m_holidayTimer.Set(m_hWnd, kHolidayTimerId, kHolidayTimerInterval);
    m_holidayTimer.Start();
    if (m_calendar.CheckHolidayFile() == 1) {
        Trace({L"CCalendarModule::StartHolidayUpdate", WindowText(m_hWnd), L"0"});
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
    ::SetProcessWorkingSetSize(::GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
    return TRUE;
}

BOOL CFlashManager::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_CLOSE) {
        OnClose();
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
        if (FAILED(m_flash.InvokeMethod(kDispSetVariable, {target + L".inParam", xml}))) {
            return;
        }
        (void)m_flash.InvokeMethod(kDispTCallLabel, {target, name});
    } catch (...) {
        // The movie misses this call; the board goes on.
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
    Trace({L"CMusicModule::NextTrack"});
    (void)m_music.NextTrack();
}

void CFlashManager::PreviousTrack()
{
    Trace({L"CMusicModule::PreviousTrack"});
    (void)m_music.PreviousTrack();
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
        Trace({L"CCalendarModule::OnHolidayDownloaded", Number(lParam)});
        m_calendar.OnHolidayDownloaded(lParam);
        break;
    case WP_FORECAST_UPDATED:
        Trace({L"CCalendarModule::OnForecastUpdated", Number(lParam)});
        m_calendar.OnForecastUpdated(lParam);
        break;
    case kUnusedCode:
        break;
    case WP_MUSIC_CONVERTER:
        Trace({L"CMusicModule::NextTrackWrap"});
        (void)m_music.NextTrackWrap();
        break;
    case WP_MUSIC_DEVICE:
        Trace({L"CMusicModule::OnCdChanged", lParam != 0 ? L"1" : L"0"});
        (void)m_music.OnCdChanged(lParam != 0);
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
        Trace({L"CMusicModule::ProcessQueuedCommands"});
        m_music.ProcessQueuedCommands();
        ::SetTimer(m_hWnd, kMusicStatusTimerId, kMusicStatusTimerInterval, nullptr);
        break;
    case WP_MUSIC_VOLUME:
        if (lParam == -1) {
            Trace({L"CMusicModule::VolumeDown"});
            (void)m_music.VolumeDown();
        } else if (lParam == 0) {
            Trace({L"CMusicModule::ToggleMute"});
            (void)m_music.ToggleMute();
        } else if (lParam == 1) {
            Trace({L"CMusicModule::VolumeUp"});
            (void)m_music.VolumeUp();
        }
        break;
    case WP_PODCAST_STATUS:
        if (lParam == 2) {
            fw::AfxMessageBox(207, MB_ICONEXCLAMATION);
        } else if (lParam == 3) {
            fw::AfxMessageBox(206, MB_ICONEXCLAMATION);
        }
        break;
    case WP_DELETE_FILE_CONFIRM:
        if (std::unique_ptr<std::wstring> path = CPostedPaths::Take(lParam)) {
            if (fw::AfxMessageBox(208, MB_YESNO | MB_ICONEXCLAMATION) == IDYES) {
                ::DeleteFileW(path->c_str());
            }
        }
        break;
    case WP_MUSIC_REFRESH:
        Trace({L"CMusicModule::RefreshPlaylists"});
        (void)m_music.RefreshPlaylists();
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
        Trace({L"CMusicModule::Play"});
        (void)m_music.Play();
        break;
    case 2:
        Trace({L"CMusicModule::Stop", L"0"});
        (void)m_music.Stop(false);
        break;
    case 3:
        Trace({L"CMusicModule::Pause"});
        (void)m_music.Pause();
        break;
    case 8:
        Trace({L"CMusicModule::PlayPause"});
        (void)m_music.PlayPause();
        break;
    case 0x10:
        NextTrack();
        break;
    case 0x11:
        PreviousTrack();
        break;
    case 0x8000:
        Trace({L"CMusicModule::FastForward"});
        (void)m_music.FastForward();
        m_fastForwardOnce = 0;
        break;
    case 0x10000:
        Trace({L"CMusicModule::Rewind"});
        (void)m_music.Rewind();
        m_rewindOnce = 0;
        break;
    default:
        // Every other command, the power handler's 0x120 among them, stops and forgets the selection.
        Trace({L"CMusicModule::Stop", L"1"});
        (void)m_music.Stop(true);
        break;
    }
}

// What follows is filled by the settings reload and the power handling; the bridge already routes to them.

void CFlashManager::ReloadSettings()
{
    Trace({L"CFlashManager::ReloadSettings"});
}

void CFlashManager::OnFeedAdded()
{
    Trace({L"CFlashManager::OnFeedAdded"});
}

void CFlashManager::SendPowerSavingMode()
{
    Trace({L"CFlashManager::SendPowerSavingMode"});
}

void CFlashManager::SendWakeupTimerStatus()
{
    Trace({L"CFlashManager::SendWakeupTimerStatus"});
}

void CFlashManager::OnWakeupAlarm()
{
    Trace({L"CFlashManager::OnWakeupAlarm"});
}

void CFlashManager::OnPowerState(LPARAM reportedBusy)
{
    Trace({L"CFlashManager::OnPowerState", Number(reportedBusy)});
}

