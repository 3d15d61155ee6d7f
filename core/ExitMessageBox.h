#pragma once
// The quit confirmation: the UI library's message box, run modally by the caller, which reads the button.
#include "contracts/plv/Plv.h"

class CExitMessageBox : public MessageBoxDialog {
public:
    CExitMessageBox(const wchar_t* text, const wchar_t* caption, UINT type, fw::CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
