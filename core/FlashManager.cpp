#include "FlashManager.h"

#include "DataFolders.h"
#include "FileUtil.h"
#include "framework/WinApp.h"

namespace {
const DISPID kDispMovie = 0x66;
const DISPID kDispSetVariable = 0x97;
const DISPID kDispTCallLabel = 0x9C;
} // namespace

CFlashManager::CFlashManager(int withMusic, fw::CWnd* parent) : COrvelWindow(parent), m_withMusic(withMusic) {}

BOOL CFlashManager::OnInitDialog()
{
    COrvelWindow::OnInitDialog();

    // The movie runs from the user's copy, which start-up takes from the common folder.
    std::wstring folder = GetModuleDataFolder(false);
    if (folder.empty()) {
        return FALSE;
    }
    std::wstring movie = folder + L"\\main.swf";
    if (!FileExists(movie)) {
        PostMessage(WM_CLOSE);
        fw::AfxMessageBox(188, MB_ICONERROR);
        return FALSE;
    }
    (void)m_flash.PutProperty(kDispMovie, movie);

    ::ShowWindow(GetDlgItem(kFlashItem), SW_SHOW);
    ::SetProcessWorkingSetSize(::GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
    return TRUE;
}

void CFlashManager::CallFlash(const std::wstring& target, const std::wstring& name, const std::wstring& xml)
{
    if (target.empty() || name.empty()) {
        return;
    }
    if (FAILED(m_flash.InvokeMethod(kDispSetVariable, {target + L".inParam", xml}))) {
        return;
    }
    (void)m_flash.InvokeMethod(kDispTCallLabel, {target, name});
}
