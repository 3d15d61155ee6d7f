#pragma once
// The base of the settings dialog and the program's small dialogs: Enter on a library button presses it, and
// the dialog never stays maximised or minimised.
#include "contracts/plv/PlvControls.h"

#include <string>

class CSettingDialogBase : public PalvoDialog2 {
public:
    CSettingDialogBase(UINT templateId, fw::CWnd* parent) : PalvoDialog2(templateId, parent) {}
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

// A font of that height and face (at most 31 characters), weight 700 when bold and 100 otherwise.
HFONT CreateUiFont(int height, const std::wstring& face, bool underline, bool bold);
