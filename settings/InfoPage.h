#pragma once
// A settings page that only informs: no settings, no change, nothing to load or apply.
#include "ConfWindowInf.h"

class CInfoPage : public CConfWindowInf {
public:
    CInfoPage(UINT templateId, fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
        : CConfWindowInf(templateId, pageList, okButton, font)
    {
    }

    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override
    {
        return CreateFromTemplate(moduleName, rect, parent);
    }
    bool Apply() override { return true; }
    bool IsModified() override { return false; }
    bool LoadSettings() override { return true; }
};
