#pragma once
#include "framework/WinApp.h"

// The main program's application object: all of its work is done in InitInstance, whose main
// window's modal loop is the program's main loop.
class COrvelApp : public fw::CWinApp {
public:
    COrvelApp();

    BOOL InitInstance() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    int DoMessageBox(const wchar_t* text, UINT type, UINT helpId) override;

    // One mouse move while the cursor is hidden; true when the cursor is to be shown again: the
    // squared distances from the first move's position add up to 4.
    static bool AccumulateHiddenMove(POINT position);
    static void ResetHiddenMoves();
};
