/*
 * Shows a notice whose check box is stored in the registry when OK is pressed, and lets callers
 * ask ShouldShow first whether the user still wants it.
 */
#include "core/PowerSavingModeDialog.h"

#include "base/PrivateMessages.h"
#include "base/RegistryUtil.h"
#include "base/RegistryKeys.h"

namespace {
constexpr const wchar_t* kOrvelKey = regkey::kOrvel;
const wchar_t kNotShowValue[] = L"NotShowPSDialog";
} // namespace

CPowerSavingModeDialog::CPowerSavingModeDialog(fw::CWnd* parent) : PalvoDialog(kTemplateId, parent) {}

bool CPowerSavingModeDialog::ShouldShow()
{
    DWORD value = 0;
    // A missing or unreadable value means show, and so does any number other than 1.
    return !GetRegDword(HKEY_CURRENT_USER, kOrvelKey, kNotShowValue, value) || value != 1;
}

void CPowerSavingModeDialog::DoDataExchange()
{
    m_text.SubclassDlgItem(kTextItem, this);
    m_detail.SubclassDlgItem(kDetailItem, this);
    m_doNotShow.SubclassDlgItem(kDoNotShowItem, this);
    m_ok.SubclassDlgItem(IDOK, this);
}

BOOL CPowerSavingModeDialog::OnInitDialog()
{
    PalvoDialog::OnInitDialog();
    ::SendMessageW(m_hWnd, appmsg::kPowerSavingDialogSetup, 1, 0);
    return TRUE;
}

void CPowerSavingModeDialog::OnOK()
{
    // Both states are written, so an unticked box stores 0 and replaces an earlier 1.
    bool checked = ::SendMessageW(GetDlgItem(kDoNotShowItem), BM_GETCHECK, 0, 0) == BST_CHECKED;
    SetRegDword(HKEY_CURRENT_USER, kOrvelKey, kNotShowValue, checked ? 1 : 0);
    PalvoDialog::OnOK();
}

void CPowerSavingModeDialog::OnDestroyed()
{
    // Lets go of the controls that DoDataExchange subclassed.
    m_text.Release();
    m_detail.Release();
    m_doNotShow.Release();
    m_ok.Release();
}
