#pragma once
// The general page: which modules the board shows (a check list of the module pages), the screen burn-in
// protection, and whether the board shows its power-saving notice. The first two live in the core's own
// data.xml, the third in the registry.
#include "ConfCheckListBox.h"
#include "ConfWindowInf.h"

#include <vector>

constexpr UINT kGeneralTemplate = 144;
constexpr UINT kGeneralName = 109;
constexpr UINT kGeneralDescription = 110;

class CCWGeneral : public CConfWindowInf {
public:
    CCWGeneral(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    const wchar_t* RuntimeClassName() const override { return L"CCWGeneral"; }

    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override
    {
        return CreateFromTemplate(moduleName, rect, parent);
    }
    bool LoadSettings() override;
    bool IsModified() override;
    bool Apply() override;
    // Written at every OK, changed or not: NotShowPSDialog 1 when the notice box is unchecked, else 0.
    void SaveNotShowPSDialog();

    // One line per module page; the line's value is the page (not owned).
    CConfCheckListBox& ModuleList() { return m_modules; }
    // The module name of a line's page.
    static std::wstring ModuleNameOf(const CConfCheckListItem* item);

protected:
    BOOL OnInitDialog() override;

private:
    bool BurnInChecked() const;

    CConfCheckListBox m_modules;
    fw::CWnd m_burnIn;
    fw::CWnd m_powerNotice;
    std::vector<const CConfCheckListItem*> m_loadedChecked;
    bool m_loadedBurnIn = false;
};

// HKCU key and value of the power-saving notice.
extern const wchar_t kOrvelKey[];
extern const wchar_t kNotShowPSDialog[];
