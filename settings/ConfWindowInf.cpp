/*
 * Gives settings pages their shared behaviour as child dialogs: Tab movement, help, background
 * painting and access to the module's data.xml. CreateFromTemplate stores ModuleName, from which
 * the data paths are built, so it has to run before a load or a save. LoadPage calls the page's
 * own LoadSettings and falls back to the installed default once. PreTranslateMessage sees the keys
 * first and asks the focus chain for the next control; at either end it leaves the page for the
 * page list or the OK button.
 */
#include "ConfWindowInf.h"

#include "base/HelpSystem.h"
#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/TextCompare.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"
#include "framework/Trace.h"

fw::CWnd* CFocusChain::First() const
{
    for (fw::CWnd* w : m_windows) {
        if (IsFocusable(w)) {
            return w;
        }
    }
    return nullptr;
}

fw::CWnd* CFocusChain::Last() const
{
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if (IsFocusable(*it)) {
            return *it;
        }
    }
    return nullptr;
}

// Compares handles exactly, so a focused child inside a listed window counts as outside the chain
// and gives -1. Next and Previous deal with a null focus before calling this, because an entry
// without a window would otherwise match it.
int CFocusChain::FocusedIndex() const
{
    HWND focus = ::GetFocus();
    for (size_t i = 0; i < m_windows.size(); ++i) {
        if (m_windows[i] && m_windows[i]->GetSafeHwnd() == focus) {
            return int(i);
        }
    }
    return -1;
}

fw::CWnd* CFocusChain::Next() const
{
    if (!::GetFocus()) {
        return First();
    }
    const int at = FocusedIndex();
    // Without this test the scan below would start at -1 + 1 = 0 and return the first control
    // although the focus is elsewhere.
    if (at < 0) {
        return nullptr;
    }
    for (size_t i = size_t(at) + 1; i < m_windows.size(); ++i) {
        if (IsFocusable(m_windows[i])) {
            return m_windows[i];
        }
    }
    return nullptr;
}

fw::CWnd* CFocusChain::Previous() const
{
    if (!::GetFocus()) {
        return Last();
    }
    const int at = FocusedIndex();
    // With index -1 the loop starts at -2 and ends at once, so a focus outside the chain gives
    // null here too.
    for (int i = at - 1; i >= 0; --i) {
        if (IsFocusable(m_windows[size_t(i)])) {
            return m_windows[size_t(i)];
        }
    }
    return nullptr;
}

bool CFocusChain::IsFocusable(const fw::CWnd* window)
{
    HWND hwnd = window ? window->GetSafeHwnd() : nullptr;
    if (!hwnd || !::IsWindow(hwnd) || !::IsWindowEnabled(hwnd) || !::IsWindowVisible(hwnd)) {
        return false;
    }
    // For a button, the low four style bits hold its type. Tab stops at the checked radio button
    // of a group and passes over the unchecked ones.
    const LONG_PTR type = ::GetWindowLongPtrW(hwnd, GWL_STYLE) & 0x0F;
    if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        return ::SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    return true;
}

const wchar_t* HelpTopicForKind(int kind)
{
    switch (kind) {
    case 0:
    case 3:
        return L"/html/T100SET_GENE.htm";
    case 1:
        return L"/html/T110SET_DISPL.htm";
    case 2:
        return L"/html/T120SET_TIMER.htm";
    case 4:
        return L"/html/T150SET_CLOCK.htm";
    case 5:
        return L"/html/T130SET_PHOT.htm";
    case 6:
        return L"/html/T140SET_NEWS.htm";
    case 7:
        return L"/html/T170SET_MUSIC.htm";
    case 8:
        return L"/html/T160SET_CALE.htm";
    default:
        return L"/html/T001WHAT.htm";
    }
}

HBRUSH PageBackgroundBrush()
{
    // Created on the first call and shared from then on. Callers must not delete it, since
    // OnMessage also hands it to controls as their background.
    static HBRUSH brush = ::CreateSolidBrush(kPageBackground);
    return brush;
}

CConfWindowInf::CConfWindowInf(UINT templateId, fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CDialog(templateId, nullptr), m_font(font), m_pageList(pageList), m_okButton(okButton)
{
}

int CConfWindowInf::CreateFromTemplate(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent)
{
    // Set before Create, which runs OnInitDialog, so that a page's initialisation can already
    // build its data paths.
    ModuleName = moduleName;
    m_parent = parent;
    if (!Create(parent ? parent->GetSafeHwnd() : nullptr)) {
        return 0;
    }
    ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    return 1;
}

void CConfWindowInf::RestoreDefaultData()
{
    const std::wstring source = GetDefaultDataFilePath();
    if (source.empty()) {
        return;
    }
    std::wstring target;
    GetDataFilePath(target);
    if (!target.empty()) {
        CopyFileReplace(target, source, 1);
    }
}

void CConfWindowInf::DrawBackground(HDC dc, int left, int top, int right, int bottom)
{
    RECT r = {left, top, right, bottom};
    ::FillRect(dc, &r, PageBackgroundBrush());
}

void CConfWindowInf::GetModuleFolder(std::wstring& path) const
{
    // "." names the Modules folder itself, where the core's own data.xml lies.
    path = GetModuleDataFolder(true, ModuleName == L"." ? std::wstring() : ModuleName);
}

void CConfWindowInf::GetDataFilePath(std::wstring& path) const
{
    GetModuleFolder(path);
    // Appending to an empty folder would give "\data.xml", a path at the root of the current
    // drive, so an empty result stays empty.
    if (!path.empty()) {
        path += L"\\data.xml";
    }
}

bool CConfWindowInf::SaveDataFile(const CXmlDoc& doc, const std::wstring& path)
{
    return !path.empty() &&
           ReplaceFileSafely(path, L"~pg", [&doc](const std::wstring& temp) { return doc.Save(temp) == S_OK; });
}

HRESULT CConfWindowInf::LoadDataFile(CXmlDoc& doc, fw::ComPtr<IXMLDOMElement>& root, std::wstring& path) const
{
    GetDataFilePath(path);
    const HRESULT hr = doc.LoadFile(path);
    // A success code other than S_OK, such as S_FALSE, is no loaded document either; it becomes
    // E_FAIL so that a caller testing with FAILED notices it.
    if (hr != S_OK) {
        return FAILED(hr) ? hr : E_FAIL;
    }
    return doc.Root(root) == S_OK ? S_OK : E_FAIL;
}

std::wstring CConfWindowInf::GetDefaultDataFilePath() const
{
    std::wstring common;
    if (!GetCommonModulesFolder(common)) {
        return {};
    }
    return ModuleName == L"." ? common + L"\\data.xml" : common + L"\\" + ModuleName + L"\\data.xml";
}

bool CConfWindowInf::LoadPage()
{
    // False leads to the installed default being copied over the user's file, so LoadSettings must
    // return it only for data it cannot use.
    if (LoadSettings()) {
        return true;
    }
    RestoreDefaultData();
    return LoadSettings();
}

BOOL CConfWindowInf::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_accelerators = ::LoadAcceleratorsW(fw::AfxGetResourceHandle(), MAKEINTRESOURCEW(kPageAccelerators));
    return TRUE;
}

// The page does not close itself but passes the command on. It is posted, not sent, so the parent
// acts after this handler has returned and may then destroy the page.
void CConfWindowInf::OnOK()
{
    if (HWND parent = ::GetParent(m_hWnd)) {
        ::PostMessageW(parent, WM_COMMAND, IDOK, 0);
    }
}

void CConfWindowInf::OnCancel()
{
    if (HWND parent = ::GetParent(m_hWnd)) {
        ::PostMessageW(parent, WM_COMMAND, IDCANCEL, 0);
    }
}

bool ShowSettingsHelp(HWND owner, const wchar_t* topic)
{
    if (CHelpSystem::Instance().ShowHelpTopic(owner, topic)) {
        return true;
    }
    // Nothing shows: say why, for a user who pressed Help and saw nothing.
    const std::wstring file = CHelpSystem::Instance().File();
    if (file.empty() || !FileExists(file)) {
        fw::Trace(L"settings help",
                  L"no help to show for " + std::wstring(topic) + L": the help file " +
                      (file.empty() ? std::wstring(L"has no installed path") : file + L" is missing"));
    } else {
        fw::Trace(L"settings help", L"the help viewer showed no window for " + file + L"::" + topic);
    }
    return false;
}

void CConfWindowInf::ShowHelpTopic() const
{
    fw::CWinApp* app = fw::AfxGetApp();
    HWND owner = app && app->m_pMainWnd ? app->m_pMainWnd->GetSafeHwnd() : nullptr;
    ShowSettingsHelp(owner, HelpTopicForKind(Kind));
}

BOOL CConfWindowInf::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_ERASEBKGND) {
        RECT client = {};
        ::GetClientRect(m_hWnd, &client);
        DrawBackground(HDC(wParam), client.left, client.top, client.right, client.bottom);
        *result = TRUE;
        return TRUE;
    }
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) {
        // Labels, check boxes, radio buttons and group boxes stand on the page's own colour, not the
        // dialog's: their text is drawn without a box of its own.
        ::SetBkMode(HDC(wParam), TRANSPARENT);
        ::SetBkColor(HDC(wParam), kPageBackground);
        *result = reinterpret_cast<LRESULT>(PageBackgroundBrush());
        return TRUE;
    }
    // The help accelerator acts as a click on the main window's Help button: the focus moves there
    // and a WM_COMMAND with notification code 0 (BN_CLICKED) is posted. Without a main window the
    // topic is shown directly.
    if (msg == WM_COMMAND && LOWORD(wParam) == kHelpAccelCommand) {
        fw::CWinApp* app = fw::AfxGetApp();
        if (app && app->m_pMainWnd && app->m_pMainWnd->GetSafeHwnd()) {
            HWND main = app->m_pMainWnd->GetSafeHwnd();
            ::SetFocus(::GetDlgItem(main, kHelpButton));
            ::PostMessageW(main, WM_COMMAND, kHelpButton, 0);
        } else {
            ShowHelpTopic();
        }
        *result = 0;
        return TRUE;
    }
    return CDialog::OnMessage(msg, wParam, lParam, result);
}

void CConfWindowInf::MoveFocusTo(HWND control) const
{
    // The settings dialog's next-control message, so that its default button follows the focus.
    HWND top = ::GetParent(m_hWnd);
    ::SendMessageW(top ? top : m_hWnd, WM_NEXTDLGCTL, WPARAM(control), TRUE);
}

BOOL CConfWindowInf::PreTranslateMessage(MSG* msg)
{
    // A translated accelerator arrives in OnMessage as WM_COMMAND, so its key must not be handled
    // again below.
    if (m_accelerators && ::TranslateAcceleratorW(m_hWnd, m_accelerators, msg)) {
        return TRUE;
    }
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) {
        const bool shift = ::GetKeyState(VK_SHIFT) < 0;
        fw::CWnd* target = shift ? m_focusChain.Previous() : m_focusChain.Next();
        // No target means that the focus is outside the chain or at its end: Tab on the last
        // focusable control goes to the OK button, Shift+Tab on the first to the page list.
        if (!target) {
            target = shift ? m_pageList : m_okButton;
        }
        if (target && target->GetSafeHwnd()) {
            MoveFocusTo(target->GetSafeHwnd());
        }
        // Consumed even when no target has a window, so that the default dialog handling does not
        // move the focus as well.
        return TRUE;
    }
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
        ShowHelpTopic();
        return TRUE;
    }
    // Buttons react to Space and click when it is released, so both the press and the release of
    // Enter are turned into Space. The lParam holds repeat count 1 and the space bar's scan code
    // 0x39; the release also sets the top two bits. Auto check boxes and auto radio buttons are
    // left out, so Enter does not toggle them.
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam == VK_RETURN) {
        HWND focus = ::GetFocus();
        const LONG_PTR type = focus ? ::GetWindowLongPtrW(focus, GWL_STYLE) & 0x0F : 0;
        if (focus && EqualsNoCase(fw::CWnd::RuntimeClassNameOf(focus), L"CBUTTON") && type != BS_AUTOCHECKBOX &&
            type != BS_AUTORADIOBUTTON) {
            ::PostMessageW(focus, msg->message, VK_SPACE, msg->message == WM_KEYDOWN ? 0x00390001 : 0xC0390001);
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(msg);
}
