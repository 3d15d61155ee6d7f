#include "CWDisplay.h"

#include "BackgroundFiles.h"
#include "FECFileDialog.h"
#include "base/FileUtil.h"
#include "base/XmlDoc.h"
#include "contracts/flash/FlashIds.h"
#include "framework/Result.h"
#include "framework/WinApp.h"

namespace {
const int kPreview = 1046;
const int kMessage = 1044;
const int kPositionLabel = 1008;
const int kPosition = 1018;
const int kList = 1001;
const int kAdd = 1002;
const int kDelete = 1003;
constexpr UINT kPositionStrings[] = {111, 112, 113};
constexpr UINT kMissingString = 116;
constexpr UINT kSwfString = 117;
constexpr UINT kJpegString = 118;
constexpr UINT kAddTitle = 150;
constexpr UINT kDeleteQuestion = 156;
constexpr DISPID kDispScaleMode = 0x78;
// The index here is the combo box's index: LoadSettings turns the file's word into a line with it
// and IsModified turns the line back. kPositionStrings fills the combo in the same order, and
// Apply spells the words out again, so a change has to be made in all three places.
const wchar_t* const kPositions[] = {L"center", L"resize", L"zoom"};
constexpr wchar_t kPageProperty[] = L"CCWDisplay";

// The Flash control's scale mode, read once in the process.
bool g_scaleModeRead = false;
VARIANT g_scaleMode = {};

std::vector<std::wstring> ChooseFilesWithOpenDialog(fw::CWnd* owner)
{
    const std::wstring jpeg = fw::LoadResString(kJpegString);
    const std::wstring swf = fw::LoadResString(kSwfString);
    const std::wstring filter = jpeg + L" (*.jpeg;*.jpg)|*.jpeg; *.jpg|" + swf + L" (*.swf)|*.swf||";
    return ChooseFilesInOpenDialog(filter, fw::LoadResString(kAddTitle), owner);
}
} // namespace

CCWDisplay::CCWDisplay(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CConfWindowInf(kDisplayTemplate, pageList, okButton, font)
{
    Kind = 1;
    Name = fw::LoadResString(kDisplayName);
    Description = fw::LoadResString(kDisplayDescription);
    chooseFiles = [this](HWND) { return ChooseFilesWithOpenDialog(this); };
    askDelete = [] { return fw::AfxMessageBox(kDeleteQuestion, MB_YESNO | MB_ICONEXCLAMATION); };
}

CCWDisplay::~CCWDisplay()
{
    m_flash.Detach();
}

BOOL CCWDisplay::OnInitDialog()
{
    CConfWindowInf::OnInitDialog();
    m_position.SubclassDlgItem(kPosition, this);
    m_list.Attach(kList, this);
    m_add.SubclassDlgItem(kAdd, this);
    m_delete.SubclassDlgItem(kDelete, this);
    for (fw::CWnd* w : {&m_position, static_cast<fw::CWnd*>(&m_list), &m_add, &m_delete}) {
        m_focusChain.Add(w);
    }
    m_preview = GetDlgItem(kPreview);
    if (m_preview) {
        ::SetPropW(m_preview, kPageProperty, this);
        // The property is set before the procedure is swapped, because PreviewProc finds the page
        // through it. A message that comes in before m_previewProc is assigned goes to
        // DefWindowProcW.
        m_previewProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(m_preview, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PreviewProc)));
        if (FAILED(m_flash.Attach(m_hWnd, kPreview))) {
            m_flash.Detach();
        }
    }
    for (UINT id : kPositionStrings) {
        ::SendMessageW(m_position.GetSafeHwnd(), CB_ADDSTRING, 0, LPARAM(fw::LoadResString(id).c_str()));
    }
    LoadBackgroundList();
    return TRUE;
}

std::wstring CCWDisplay::ListFilePath() const
{
    std::wstring folder;
    GetModuleFolder(folder);
    return folder.empty() ? std::wstring() : folder + L"\\bkimglist.dat";
}

int CCWDisplay::AddLine(int at, const std::wstring& text)
{
    // The line owns its string (the path list frees it).
    auto* line = new std::wstring(text);
    const int index = int(::SendMessageW(m_list.GetSafeHwnd(), LB_INSERTSTRING, WPARAM(at), LPARAM(line)));
    // A refused insert leaves the string with no line to free it, so it is released here.
    if (index < 0) {
        delete line;
    }
    return index;
}

void CCWDisplay::LoadBackgroundList()
{
    ::SendMessageW(m_list.GetSafeHwnd(), LB_RESETCONTENT, 0, 0);
    AddLine(0, fw::LoadResString(kBackgroundNoneString));
    std::vector<std::wstring> paths;
    const std::wstring file = ListFilePath();
    // An absent file counts as read, with no paths, so a later save may create it. A file that
    // exists but cannot be read gives false, which makes SaveBackgroundList hold back.
    m_listRead = ReadBackgroundListFile(file, paths) || !FileExists(file);
    m_loadedPaths = paths;
    for (const std::wstring& path : paths) {
        AddLine(int(::SendMessageW(m_list.GetSafeHwnd(), LB_GETCOUNT, 0, 0)), path);
    }
}

std::vector<std::wstring> CCWDisplay::Paths() const
{
    std::vector<std::wstring> paths;
    const int count = int(::SendMessageW(m_list.GetSafeHwnd(), LB_GETCOUNT, 0, 0));
    for (int i = 1; i < count; ++i) {
        paths.push_back(LineText(i));
    }
    return paths;
}

bool CCWDisplay::SaveBackgroundList()
{
    const std::wstring path = ListFilePath();
    // A file that did not read is not replaced by less unless the user changed the list.
    if (!path.empty() && (m_listRead || Paths() != m_loadedPaths)) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // The attributes are reset first because a read-only file cannot be opened for writing.
        WriteBackgroundListFile(path, Paths());
    }
    return true;
}

bool CCWDisplay::LoadSettings()
{
    if (!m_hWnd) {
        return false;
    }
    std::wstring path;
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    if (LoadDataFile(doc, root, path) != S_OK) {
        return false;
    }
    // The core's document holds the user's other settings too: a missing background or an unknown position
    // shows the first position and no background instead of having the whole file replaced by the default.
    fw::ComPtr<IXMLDOMNode> background;
    std::wstring position;
    if (SelectXmlNode(root.Get(), L"./background", background) == S_OK) {
        fw::ComPtr<IXMLDOMElement> element;
        background->QueryInterface(kIidXmlDomElement, element.PutVoid());
        GetXmlAttribute(element.Get(), L"position", position);
    }
    int index = -1;
    for (int i = 0; i < 3; ++i) {
        if (position == kPositions[i]) {
            index = i;
        }
    }
    if (index < 0) {
        index = 0;
    }
    position = kPositions[index];
    ::SendMessageW(m_position.GetSafeHwnd(), CB_SETCURSEL, WPARAM(index), 0);
    m_loadedPosition = position;
    std::wstring text;
    if (!background || FAILED(GetXmlNodeText(background.Get(), text))) {
        text.clear();
    }
    HWND list = m_list.GetSafeHwnd();
    ::SendMessageW(list, LB_SETCURSEL, WPARAM(-1), 0);
    if (!text.empty()) {
        const int count = int(::SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 1; i < count; ++i) {
            if (::lstrcmpiW(LineText(i).c_str(), text.c_str()) == 0) {
                ::SendMessageW(list, LB_SETCURSEL, WPARAM(i), 0);
                // The match ignores case, but IsModified compares exactly, so the line's own
                // spelling is kept. With c:\a.jpg in the list and C:\A.JPG in the file, keeping
                // the file's text would make the page look changed at once.
                m_loadedBackground = LineText(i);
                break;
            }
        }
    }
    if (::SendMessageW(list, LB_GETCURSEL, 0, 0) < 0) {
        ::SendMessageW(list, LB_SETCURSEL, 0, 0);
        m_loadedBackground = fw::LoadResString(kBackgroundNoneString);
    }
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the preview has to be refreshed by hand.
    UpdatePreview();
    return true;
}

void CCWDisplay::UpdatePreview()
{
    HWND list = m_list.GetSafeHwnd();
    const int line = int(::SendMessageW(list, LB_GETCURSEL, 0, 0));
    HWND message = GetDlgItem(kMessage);
    auto showMessage = [&](UINT text, bool canDelete) {
        ::EnableWindow(m_delete.GetSafeHwnd(), canDelete);
        ::SetWindowTextW(message, fw::LoadResString(text).c_str());
        ::ShowWindow(message, SW_SHOW);
        ::ShowWindow(m_preview, SW_HIDE);
        ::EnableWindow(m_position.GetSafeHwnd(), FALSE);
        ::EnableWindow(GetDlgItem(kPositionLabel), FALSE);
    };
    if (line <= 0) {
        showMessage(kBackgroundNoneString, false);
        return;
    }
    const std::wstring path = LineText(line);
    if (!IsBackgroundFile(path)) {
        showMessage(kMissingString, true);
        return;
    }
    ::EnableWindow(m_delete.GetSafeHwnd(), TRUE);
    if (m_flash.IsAttached()) {
        // The mode is read once, before this page sets the first movie, and is written again after
        // each movie is set. The flag is raised before the read, so a failed read is not tried
        // again and g_scaleMode stays empty.
        if (!g_scaleModeRead) {
            g_scaleModeRead = true;
            ::VariantInit(&g_scaleMode);
            if (FAILED(m_flash.GetProperty(kDispScaleMode, &g_scaleMode))) {
                ::VariantInit(&g_scaleMode);
            }
        }
        (void)m_flash.PutProperty(flash::kDispMovie, path);
        if (g_scaleMode.vt != VT_EMPTY) {
            (void)m_flash.PutProperty(kDispScaleMode, g_scaleMode);
        }
    }
    ::ShowWindow(message, SW_HIDE);
    ::ShowWindow(m_preview, SW_SHOW);
    ::EnableWindow(m_position.GetSafeHwnd(), TRUE);
    ::EnableWindow(GetDlgItem(kPositionLabel), TRUE);
    ::SetFocus(list);
}

void CCWDisplay::AddChosenFiles(const std::vector<std::wstring>& files)
{
    HWND list = m_list.GetSafeHwnd();
    int at = int(::SendMessageW(list, LB_GETCURSEL, 0, 0));
    // Without a selection the new lines go to the end: with 4 lines, at becomes 3 and AddLine
    // inserts at index 4.
    if (at < 0) {
        at = int(::SendMessageW(list, LB_GETCOUNT, 0, 0)) - 1;
    }
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    for (const std::wstring& file : files) {
        if (!IsBackgroundFile(file)) {
            continue;
        }
        bool known = false;
        // Counted anew for every file, so a file inserted a moment ago is found too and a path
        // given twice is added once.
        const int count = int(::SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count && !known; ++i) {
            known = LineText(i) == file;
        }
        if (!known) {
            AddLine(at + 1, file);
        }
    }
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

void CCWDisplay::OnDelete()
{
    if (!askDelete || askDelete() != IDYES) {
        return;
    }
    HWND list = m_list.GetSafeHwnd();
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    const LRESULT top = ::SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    const int line = int(::SendMessageW(list, LB_GETCURSEL, 0, 0));
    if (line > 0) {
        ::SendMessageW(list, LB_DELETESTRING, WPARAM(line), 0);
    }
    ::SendMessageW(list, LB_SETTOPINDEX, WPARAM(top), 0);
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
    UpdatePreview();
}

bool CCWDisplay::IsModified()
{
    const int position = int(::SendMessageW(m_position.GetSafeHwnd(), CB_GETCURSEL, 0, 0));
    const std::wstring value = position >= 0 && position < 3 ? kPositions[position] : L"";
    const int line = int(::SendMessageW(m_list.GetSafeHwnd(), LB_GETCURSEL, 0, 0));
    // A missing selection counts as a change and is tested before LineText, which is then not
    // asked for line -1.
    return value != m_loadedPosition || line < 0 || LineText(line) != m_loadedBackground;
}

bool CCWDisplay::Apply()
{
    if (!m_hWnd) {
        return false;
    }
    std::wstring path;
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    if (LoadDataFile(doc, root, path) == S_OK) {
        fw::ComPtr<IXMLDOMNode> old;
        // The old element is taken out of the document so that the new one appended below replaces
        // it; the other settings under the root stay as they are.
        if (SelectXmlNode(root.Get(), L"./background", old) == S_OK) {
            fw::ComPtr<IXMLDOMNode> removed;
            root->removeChild(old.Get(), removed.Put());
        }
    } else {
        // A file that does not load is the page's to start anew; the user's other settings were not readable.
        root.Reset();
        fw::ScopedBstr name(L"conf_data");
        fw::ComPtr<IXMLDOMNode> added;
        if (doc.Create() != S_OK || FAILED(doc.Get()->createElement(name.Get(), root.Put())) ||
            FAILED(doc.Get()->appendChild(root.Get(), added.Put()))) {
            return false;
        }
    }
    const int position = int(::SendMessageW(m_position.GetSafeHwnd(), CB_GETCURSEL, 0, 0));
    fw::ComPtr<IXMLDOMElement> background;
    fw::ScopedBstr tag(L"background");
    if (FAILED(doc.Get()->createElement(tag.Get(), background.Put())) ||
        FAILED(SetXmlAttribute(background.Get(), L"position",
                               position == 0   ? L"center"
                               : position == 1 ? L"resize"
                                               : L"zoom"))) {
        return false;
    }
    const int line = int(::SendMessageW(m_list.GetSafeHwnd(), LB_GETCURSEL, 0, 0));
    if (line > 0 && FAILED(SetXmlNodeText(background.Get(), LineText(line)))) {
        return false;
    }
    fw::ComPtr<IXMLDOMNode> added;
    if (FAILED(root->appendChild(background.Get(), added.Put()))) {
        return false;
    }
    return SaveDataFile(doc, path);
}

// Stands in front of the preview window's own procedure: it drops menu and help messages, turns
// Escape into the dialog's cancel and hands the rest on. The page is found through the window
// property, since a static function has no object.
LRESULT CALLBACK CCWDisplay::PreviewProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* page = static_cast<CCWDisplay*>(::GetPropW(window, kPageProperty));
    if (!page || !page->m_previewProc) {
        return ::DefWindowProcW(window, msg, wParam, lParam);
    }
    switch (msg) {
    case WM_RBUTTONDOWN:
    case WM_INITMENU:
    case WM_HELP:
    case WM_CONTEXTMENU:
        return 0;
    case WM_KEYUP:
        if (wParam == VK_ESCAPE) {
            ::PostMessageW(::GetParent(page->m_hWnd), WM_COMMAND, IDCANCEL, 0);
            return 0;
        }
        break;
    case WM_NCDESTROY: {
        // This is the last message the window gets. The old procedure is kept in a local variable
        // because the member is cleared before the call, and the property has to be removed before
        // the window is gone.
        WNDPROC previous = page->m_previewProc;
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        ::RemovePropW(window, kPageProperty);
        page->m_previewProc = nullptr;
        return ::CallWindowProcW(previous, window, msg, wParam, lParam);
    }
    default:
        break;
    }
    return ::CallWindowProcW(page->m_previewProc, window, msg, wParam, lParam);
}

BOOL CCWDisplay::PreTranslateMessage(MSG* msg)
{
    // The movie draws in a window of its own inside the host: the user's clicks and keys reach that one, so the
    // preview's filter is applied here to whichever window of the preview they are for.
    const bool inPreview = m_preview && (msg->hwnd == m_preview || ::IsChild(m_preview, msg->hwnd));
    if (inPreview &&
        (msg->message == WM_RBUTTONDOWN || msg->message == WM_RBUTTONUP || msg->message == WM_CONTEXTMENU)) {
        return TRUE;
    }
    if (inPreview && msg->message == WM_KEYUP && msg->wParam == VK_ESCAPE) {
        ::PostMessageW(::GetParent(m_hWnd), WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    }
    // Tab alone leaves the preview for the first control of the focus chain. A negative
    // GetKeyState means Shift is down, and Shift+Tab goes on to the base class.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && ::GetKeyState(VK_SHIFT) >= 0 && m_preview &&
        (msg->hwnd == m_preview || ::IsChild(m_preview, msg->hwnd))) {
        if (fw::CWnd* first = m_focusChain.First()) {
            ::SetFocus(first->GetSafeHwnd());
        }
        return TRUE;
    }
    return CConfWindowInf::PreTranslateMessage(msg);
}

BOOL CCWDisplay::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_COMMAND) {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == kList && code == LBN_SELCHANGE) {
            UpdatePreview();
            *result = 0;
            return TRUE;
        }
        if (id == kAdd && code == BN_CLICKED) {
            AddChosenFiles(chooseFiles ? chooseFiles(m_hWnd) : std::vector<std::wstring>());
            *result = 0;
            return TRUE;
        }
        if (id == kDelete && code == BN_CLICKED) {
            OnDelete();
            *result = 0;
            return TRUE;
        }
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
