#pragma once
// The settings program's application object: the number of arguments chooses the run (the dialog, a
// maintenance switch, the feed registration); every run ends the program when its work is done.
#include "framework/WinApp.h"

#include <string>

class COrvelSettingCommandLineInfo;

// Set in the interactive run: the installed Flash Player is version 8 or later.
extern bool Flash8OrLater;

extern const wchar_t* const kSettingInstanceEvent;
extern const wchar_t* const kSettingWindowClass;

class COrvelSettingApp : public fw::CWinApp {
public:
    COrvelSettingApp();

    BOOL InitInstance() override;
    int ExitInstance() override;
    int DoMessageBox(const wchar_t* text, UINT type, UINT helpId) override;
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    void RunMaintenance(const COrvelSettingCommandLineInfo& info);
    void RunInteractive();

    ULONG_PTR m_gdiplusToken = 0;
    ULONG_PTR m_hookToken = 0;
    void* m_unhook = nullptr;
};

// The installed feed cache copied into the user's, files the user already has kept.
void SeedFeedCache();
// What the interactive run prepares before its dialog: the feed cache seeded, the installed background list
// copied to a user who has none.
void PrepareUserFiles();
// The dialog templates' window class, registered for the module whose templates name it.
bool RegisterSettingWindowClass(HINSTANCE instance);
