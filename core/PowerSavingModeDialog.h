#pragma once
// The notice shown when the board enters its power-saving (busy) mode, with the choice not to show it
// again (HKCU "SOFTWARE\Norvane Corporation\Orvel" NotShowPSDialog, shared with the settings program).
#include "contracts/plv/Plv.h"

class CPowerSavingModeDialog : public PalvoDialog {
public:
    static constexpr UINT kTemplateId = 156;
    static constexpr int kTextItem = 1008;
    static constexpr int kDetailItem = 1006;
    static constexpr int kDoNotShowItem = 1016;

    explicit CPowerSavingModeDialog(fw::CWnd* parent);

    // False once the user chose not to see the notice again (NotShowPSDialog is 1).
    static bool ShouldShow();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange() override;
    void OnOK() override;
    void OnDestroyed() override;

    PalvoStatic m_text;
    PalvoStatic m_detail;
    PalvoCheckBox m_doNotShow;
    PalvoButton m_ok;
};
