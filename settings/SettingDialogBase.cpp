/*
 * Adds keyboard and window-state handling to the library dialog and creates fonts for the user
 * interface. Enter is caught before it is dispatched and becomes the WM_COMMAND of the focused
 * button, posted so that it runs after this message is done. Other keys and all window messages go
 * on to PalvoDialog2.
 */
#include "SettingDialogBase.h"

BOOL CSettingDialogBase::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        HWND focus = ::GetFocus();
        if (focus && std::wstring(fw::CWnd::RuntimeClassNameOf(focus)) == L"PalvoButton2") {
            ::PostMessageW(m_hWnd, WM_COMMAND, WPARAM(::GetDlgCtrlID(focus)), 0);
            return TRUE;
        }
    }
    return PalvoDialog2::PreTranslateMessage(msg);
}

BOOL CSettingDialogBase::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_WINDOWPOSCHANGING && (::IsZoomed(m_hWnd) || ::IsIconic(m_hWnd))) {
        WINDOWPLACEMENT placement = {sizeof(placement)};
        if (::GetWindowPlacement(m_hWnd, &placement)) {
            // The pending position is edited in place, so the base class and Windows go on with
            // the normal rectangle instead of the zoomed or minimised one.
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            const RECT& normal = placement.rcNormalPosition;
            pos->x = normal.left;
            pos->y = normal.top;
            pos->cx = normal.right - normal.left;
            pos->cy = normal.bottom - normal.top;
            placement.showCmd = SW_SHOWNORMAL;
            placement.ptMinPosition = {normal.left, normal.top};
            placement.ptMaxPosition = {normal.left, normal.top};
            ::SetWindowPlacement(m_hWnd, &placement);
        }
    }
    return PalvoDialog2::OnMessage(msg, wParam, lParam, result);
}

HFONT CreateUiFont(int height, const std::wstring& face, bool underline, bool bold)
{
    LOGFONTW font = {};
    font.lfHeight = height;
    font.lfWeight = bold ? 700 : 100;
    font.lfUnderline = underline ? TRUE : FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = PROOF_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH;
    // The structure starts zeroed and its name field holds 32 characters, so copying at most 31
    // keeps the terminating null.
    face.copy(font.lfFaceName, 31);
    return ::CreateFontIndirectW(&font);
}
