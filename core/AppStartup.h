#pragma once
// What the main program does before its main window: the first-run import, the switches, the single
// instance, COM, the Flash check, privileges and GDI+.
#include "framework/Handles.h"
#include "framework/OleMessageFilter.h"
#include "framework/Worker.h"

#include <windows.h>

#include <string>

class CCmdLineAnlzr;

class CAppStartup {
public:
    CAppStartup() = default;
    ~CAppStartup();
    CAppStartup(const CAppStartup&) = delete;
    CAppStartup& operator=(const CAppStartup&) = delete;

    // TRUE when the program goes on to the main window; FALSE when the start ends here.
    BOOL Run();
    // Runs with an already parsed command line (the program passes its own).
    BOOL Run(const CCmdLineAnlzr& cmd);

    int m_withMusic = 0;

private:
    // Waits for the importer's launch to be made (bounded): before a start ends, and before a halt ends this
    // process too.
    void FinishImportLaunch();

    // Launches the importer beside the rest of the start: a process start takes tens of milliseconds here.
    fw::CWorker m_importLaunch;
    fw::UniqueHandle m_instanceEvent;
    bool m_comModule = false;
    bool m_oleInitialised = false;
    ULONG_PTR m_gdiplusToken = 0;
    ULONG_PTR m_hookToken = 0;
    void* m_hook = nullptr;
    void* m_unhook = nullptr;
    fw::UniqueHandle m_token;
    fw::COleMessageFilter m_filter;
};

// Launches the importer when its marker is missing, on `launcher` when it can be started, else at once.
void StartSampleMusicImport(fw::CWorker& launcher);
void PrepareDemoData();
void CopyDefaultModuleData();
