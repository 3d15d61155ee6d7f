#pragma once
// What the main program does before its main window: the first-run import, the switches, the single
// instance, COM, the Flash check, privileges and GDI+.
#include "framework/Handles.h"
#include "framework/OleMessageFilter.h"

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

void StartSampleMusicImport();
void PrepareDemoData();
void CopyDefaultModuleData();
