#pragma once
// The program's help file: one process-wide object, HTML Help initialised on first use and uninitialised
// at process exit.
#include <windows.h>

#include <string>

class CHelpSystem {
public:
    static CHelpSystem& Instance();
    ~CHelpSystem();
    CHelpSystem(const CHelpSystem&) = delete;
    CHelpSystem& operator=(const CHelpSystem&) = delete;

    void SetFile(const std::wstring& path) { m_file = path; }
    const std::wstring& File() const { return m_file; }
    bool IsInitialised() const { return m_cookie != 0; }

    // Opens "<file>::<topic>" owned by the window, with the UI library's themed look on for the moment of
    // the call. False, with nothing done, when HTML Help did not initialise or the file is missing; else
    // whether a help window opened.
    bool ShowHelpTopic(HWND owner, const std::wstring& topic);

private:
    CHelpSystem();

    DWORD_PTR m_cookie = 0;
    std::wstring m_file;
};

// "Pelday.chm" beside the installed program (HKLM ApplicationPath), whether it exists or not; empty when
// the value is missing.
std::wstring GetHelpFilePath();
