/*
 * Decides at process start whether the board runs, and holds the process-wide state it needs until
 * exit. Run first starts the sample music import on a worker, then lets a command-line switch do
 * its one task and end the start with FALSE. Without such a switch a named event picks out the
 * first instance, and a later one only broadcasts a message. The first instance then sets up OLE,
 * its message filter, the shutdown privilege and GDI+, in that order. The destructor undoes what
 * was reached, judging by the members that Run filled in.
 */
#include "AppStartup.h"

#include "CmdLineAnlzr.h"
#include "base/CommonMessage.h"
#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/NamedObjects.h"
#include "framework/OleMessageFilter.h"
#include "base/ProcessUtil.h"
#include "base/RegistryUtil.h"
#include "ScreenSaverSetup.h"
#include "base/SystemUtil.h"
#include "contracts/kavimport/KavImport.h"
#include "framework/WinApp.h"
#include "framework/Worker.h"
#include "framework/Trace.h"
#include "music/MusicRegistry.h"

#include <gdiplus.h>
#include <shellapi.h>
#include <shlobj.h>

namespace {
const wchar_t kProductFolder[] = L"\\Norvane Corporation\\Pellux Daytide";

// An empty result means the shell gave no folder; PrepareDemoData stops on it before it builds a
// path.
std::wstring CommonAppDataFolder(bool create)
{
    wchar_t path[MAX_PATH] = {};
    int csidl = CSIDL_COMMON_APPDATA | (create ? CSIDL_FLAG_CREATE : 0);
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return {};
    }
    return path;
}

// Cuts at the last dot only and puts .exe in its place: a module C:\X\Board.scr gives Board.exe,
// and Board.1.scr gives Board.1.exe.
std::wstring ProgramExeName()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const wchar_t* name = wcsrchr(path, L'\\');
    std::wstring base = name ? name + 1 : path;
    size_t dot = base.rfind(L'.');
    if (dot != std::wstring::npos) {
        base.resize(dot);
    }
    wchar_t exe[MAX_PATH];
    swprintf(exe, MAX_PATH, L"%ls.exe", base.c_str());
    return exe;
}
} // namespace

namespace {
void LaunchImporter(const std::wstring& folder)
{
    INT_PTR code = 0;
    // The board starts without the sample music when the importer does not.
    if (!ShellOpen(nullptr, L"open", kavimport::kProgram, kavimport::kArguments, folder, SW_HIDE, &code)) {
        fw::Trace(L"startup", std::wstring(kavimport::kProgram) + L" in " + folder + L" not started, code " +
                                  std::to_wstring(code));
    }
}

const DWORD kImportLaunchBoundMs = 10000;
} // namespace

// The marker file's presence means there is nothing to import, so no thread is started.
void StartSampleMusicImport(fw::CWorker& launcher)
{
    std::wstring marker = CommonAppDataFolder(true) + kProductFolder + L"\\" + kavimport::kMarkerName;
    if (FileExists(marker)) {
        return;
    }
    std::wstring folder;
    GetProgramFolder(folder);
    // The folder is captured by value because the thread can outlive this function's local string.
    bool started = launcher.Start(L"importer launch", [folder](const StopFlag&) {
        // The shell wants COM on the thread that asks it.
        fw::ScopedCoInit com;
        LaunchImporter(folder);
    });
    // Without a thread the launch runs here, and the start waits for the shell's answer.
    if (!started) {
        LaunchImporter(folder);
    }
}

void PrepareDemoData()
{
    RegisterScreenSaver();
    MarkMusicPlaying();
    std::wstring demo = CommonAppDataFolder(false);
    std::wstring modules = GetModuleDataFolder(true);
    if (demo.empty() || modules.empty()) {
        return;
    }
    CopyFolderTree(modules, demo + kProductFolder + L"\\Demo", 4, 1);
}

void CopyDefaultModuleData()
{
    std::wstring common;
    if (!GetCommonModulesFolder(common)) {
        return;
    }
    std::wstring modules = GetModuleDataFolder(true);
    if (modules.empty()) {
        return;
    }
    CopyFolderTree(modules, common, 3, 0);
}

BOOL CAppStartup::Run()
{
    CCmdLineAnlzr cmd;
    if (fw::CWinApp* app = fw::AfxGetApp()) {
        app->ParseCommandLine(cmd);
    }
    return Run(cmd);
}

// TRUE means the board may go on; FALSE ends the start, whether a switch was served, another
// instance was told or a step failed.
BOOL CAppStartup::Run(const CCmdLineAnlzr& cmd)
{
    StartSampleMusicImport(m_importLaunch);

    if (cmd.m_miseban) {
        PrepareDemoData();
        return FALSE;
    }
    if (cmd.m_halt) {
        // Gives the importer's launch its bounded wait before processes are ended by this
        // program's own name.
        FinishImportLaunch();
        TerminateProcessesByName(ProgramExeName(), true);
        return FALSE;
    }
    if (cmd.m_setting) {
        // Started only when present: the shell's own error box would stop an unattended start.
        std::wstring path;
        if (!GetSettingProgramPath(path)) {
            return FALSE;
        }
        StartDetached(path, std::wstring(), SW_SHOWDEFAULT);
        return FALSE;
    }
    if (cmd.m_maesetsu) {
        RegisterScreenSaver();
        return FALSE;
    }

    m_withMusic = cmd.m_withMusic;
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, kBoardInstanceEvent);
    // Read straight after the creation, since a later call may overwrite it. For an existing name
    // CreateEventW still returns a handle, which has to be closed here.
    DWORD error = ::GetLastError();
    if (event == nullptr || error == ERROR_ALREADY_EXISTS) {
        if (event) {
            ::CloseHandle(event);
        }
        // One code is sent, the first match winning: with both toggle and close set, WP_TOGGLE
        // goes out; with none of the three, WP_ACTIVATE.
        WPARAM code = WP_ACTIVATE;
        if (cmd.m_withMusic) {
            code = WP_WITHMUSIC;
        } else if (cmd.m_toggle) {
            code = WP_TOGGLE;
        } else if (cmd.m_close) {
            code = WP_CLOSE;
        }
        BroadcastCommonMessage(code);
        return FALSE;
    }
    // Held for the board's life so that later starts find the name; the destructor also takes a
    // set event as the sign of a first instance.
    m_instanceEvent.reset(event);

    if (FAILED(::OleInitialize(nullptr))) {
        return FALSE;
    }
    // Set only after success, so that OleUninitialize is called once for this OleInitialize and
    // not after a failed one.
    m_oleInitialised = true;
    // No busy or not-responding dialogs: the board runs unattended.
    m_filter.EnableBusyDialog(FALSE);
    m_filter.EnableNotRespondingDialog(FALSE);
    m_filter.SetRetryReply(5000);
    m_filter.SetMessagePendingDelay(30000);
    // A failure is traced by the filter; the board then runs with COM's default handling.
    m_filter.Register();

    if (CheckFlashPlayer(0x80000, nullptr) == -1) {
        fw::AfxMessageBox(166, MB_ICONERROR);
        return FALSE;
    }

    // Adjusting a privilege needs both access rights on the token; a process usually holds the
    // shutdown privilege disabled until it is enabled like this.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, m_token.put())) {
        return FALSE;
    }
    if (!EnablePrivilege(m_token.get(), L"SeShutdownPrivilege", true)) {
        return FALSE;
    }

    m_comModule = true;
    Gdiplus::GdiplusStartupInput input;
    input.GdiplusVersion = 1;
    input.DebugEventCallback = nullptr;
    // With its background thread suppressed, GDI+ requires the caller to call the notification
    // hook after startup and the unhook before shutdown, hence the two stored pointers.
    input.SuppressBackgroundThread = TRUE;
    input.SuppressExternalCodecs = FALSE;
    Gdiplus::GdiplusStartupOutput output = {};
    if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, &output) == Gdiplus::Ok) {
        m_hook = reinterpret_cast<void*>(output.NotificationHook);
        m_unhook = reinterpret_cast<void*>(output.NotificationUnhook);
        if (output.NotificationHook) {
            output.NotificationHook(&m_hookToken);
        }
    } else {
        // A GDI+ failure does not end the start; the zero token makes the destructor skip the
        // shutdown.
        m_gdiplusToken = 0;
    }
    return TRUE;
}

// Waits at most kImportLaunchBoundMs, 10 seconds. The halt switch reaches it twice, in Run and
// again in the destructor.
void CAppStartup::FinishImportLaunch()
{
    if (!m_importLaunch.StopOrAbandon(kImportLaunchBoundMs)) {
        fw::Trace(L"startup", L"the importer's launch did not end in time");
    }
}

CAppStartup::~CAppStartup()
{
    FinishImportLaunch();
    // A start that ended in a switch or as a second instance has nothing to undo.
    if (!m_instanceEvent) {
        if (m_oleInitialised) {
            ::OleUninitialize();
        }
        return;
    }
    // Released ahead of the remaining teardown, so a new start need not wait for GDI+ and OLE to
    // close before it can become the first instance.
    m_instanceEvent.reset();
    m_comModule = false;
    // The unhook must come before GdiplusShutdown and takes the token that the hook filled in.
    if (m_hookToken && m_unhook) {
        reinterpret_cast<Gdiplus::NotificationUnhookProc>(m_unhook)(m_hookToken);
    }
    // A worker that outlived its stop wait may still be inside the library: it is left up for the process's
    // end rather than pulled from under the worker.
    if (m_gdiplusToken && fw::LiveWorkerCount() == 0) {
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
    } else if (m_gdiplusToken) {
        fw::Trace(L"start-up", L"GDI+ not shut down: a worker thread still runs");
    }
    if (m_oleInitialised) {
        // The filter is revoked while OLE is still initialised on this thread.
        m_filter.Revoke();
        ::OleUninitialize();
    }
}
