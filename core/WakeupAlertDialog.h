#pragma once
// The alert shown when the wake-up timer started the board; it closes itself with OK after a minute.
#include "core/WindowTimer.h"

#include "contracts/plv/Plv.h"

class CWakeupAlertDialog : public PalvoDialog {
public:
    static constexpr UINT kTemplateId = 135;
    static constexpr int kTextItem = 1008;
    static constexpr UINT_PTR kCloseTimerId = 1;
    static constexpr UINT kCloseAfterMs = 60000;

    CWakeupAlertDialog(UINT templateId, fw::CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnDestroyed() override;

    PalvoButton m_ok;
    PalvoStatic m_text;
    CWindowTimer m_closeTimer;
};
