/*
 * Runs a settings page that edits a list of music folders and two check boxes. OnInitDialog wraps
 * the controls, starts the folder client and fills the list; LoadSettings reads the flags from an
 * XML document. Add and Remove call the folder client at once and refill the list from it, while
 * Apply calls ApplyChanges and saves a newly built document. Selected paths are read back from the
 * list view, so row numbers from SelectedItems fit only a ShownFolders result taken before the
 * next refill.
 */
#include "CWMusicModule.h"

#include <algorithm>

#include "base/ProcessUtil.h"
#include "base/XmlDoc.h"
#include "framework/Result.h"
#include "framework/WinApp.h"

#include <commctrl.h>
#include <shlobj.h>

namespace {
const int kFolderGroup = 1056;
const int kExplanation = 1060;
const int kListLabel = 1064;
const int kList = 1057;
const int kAdd = 1058;
const int kRemove = 1059;
const int kOpen = 1063;
const int kAutoplay = 1062;
const int kJacket = 1016;
// UpdateButtons greys Add at this many rows. It counts the rows shown, so the folders that
// FillList skips do not use up the limit.
const int kMaxShownFolders = 10;

constexpr UINT kNotSelectableString = 209;
constexpr UINT kRemoveQuestion = 210;
constexpr UINT kChooseTitle = 211;
constexpr UINT kListedMessage = 212;
constexpr UINT kInsideMessage = 213;
constexpr UINT kContainsMessage = 214;
constexpr UINT kFolderColumn = 216;

// Called by the folder browser; only a change of selection matters, and lParam is then the item's
// PIDL. OK is enabled only for an item that has a file-system path and passes
// IsMusicFolderSelectable.
int CALLBACK BrowseProc(HWND window, UINT msg, LPARAM lParam, LPARAM)
{
    if (msg != BFFM_SELCHANGED) {
        return 0;
    }
    wchar_t path[MAX_PATH] = {};
    const bool ok =
        ::SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path) && IsMusicFolderSelectable(path);
    // Kept in a named string because the message below carries only a pointer to the text, which
    // must stay valid until SendMessageW returns.
    const std::wstring status = ok ? std::wstring(path) : fw::LoadResString(kNotSelectableString);
    ::SendMessageW(window, BFFM_SETSTATUSTEXTW, 0, LPARAM(status.c_str()));
    ::SendMessageW(window, BFFM_ENABLEOK, 0, ok ? 1 : 0);
    return 0;
}

// Returns an empty string when the user cancels or the chosen item has no file-system path;
// AddChosenFolder takes that as nothing to do.
std::wstring BrowseForMusicFolder(HWND owner)
{
    const std::wstring title = fw::LoadResString(kChooseTitle);
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.lpszTitle = title.c_str();
    // BIF_STATUSTEXT creates the line that BrowseProc writes to. The shell does not support it
    // together with BIF_NEWDIALOGSTYLE, so adding that style would lose the status line.
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_STATUSTEXT;
    info.lpfn = BrowseProc;
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
    if (!chosen) {
        return std::wstring();
    }
    wchar_t path[MAX_PATH] = {};
    // The caller owns the returned PIDL. The path is copied into the local buffer first, so the
    // PIDL can be freed on success and failure alike.
    const BOOL got = ::SHGetPathFromIDListW(chosen, path);
    ::CoTaskMemFree(chosen);
    return got ? std::wstring(path) : std::wstring();
}

// Gives 1 only for the exact text "true"; "TRUE" or "1" gives 0. When the node is missing the
// result is false and flag keeps its former value.
bool ReadFlag(IXMLDOMNode* doc, const wchar_t* xpath, int& flag)
{
    std::wstring text;
    // A failed text lookup can still mean that the node exists, so a second lookup separates the
    // two cases: only a missing node is an error.
    if (!SelectXmlText(doc, xpath, text)) {
        fw::ComPtr<IXMLDOMNode> node;
        if (SelectXmlNode(doc, xpath, node) != S_OK) {
            return false;
        }
    }
    flag = text == L"true" ? 1 : 0;
    return true;
}

// Apply uses this for the line breaks and tabs that indent the document, as the DOM is given no
// layout of its own.
HRESULT AppendText(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* text)
{
    fw::ComPtr<IXMLDOMText> node;
    fw::ScopedBstr value(text);
    RETURN_IF_FAILED(doc->createTextNode(value.Get(), node.Put()));
    fw::ComPtr<IXMLDOMNode> added;
    return parent->appendChild(node.Get(), added.Put());
}

// Hands the attached node back in element so that the caller can put children under it. A null
// text leaves the new element empty, as the container elements need.
HRESULT AppendElement(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* name, const wchar_t* text,
                      fw::ComPtr<IXMLDOMNode>& element)
{
    fw::ComPtr<IXMLDOMElement> made;
    fw::ScopedBstr tag(name);
    RETURN_IF_FAILED(doc->createElement(tag.Get(), made.Put()));
    if (text) {
        RETURN_IF_FAILED(SetXmlNodeText(made.Get(), text));
    }
    return parent->appendChild(made.Get(), element.Put());
}
} // namespace

CCWMusicModule::CCWMusicModule(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CConfWindowInf(kMusicTemplate, pageList, okButton, font)
{
    Kind = 7;
    Name = fw::LoadResString(kMusicName);
    Description = fw::LoadResString(kMusicDescription);
    browseFolder = BrowseForMusicFolder;
    messageBox = [](UINT text, UINT type) { return fw::AfxMessageBox(text, type); };
}

BOOL CCWMusicModule::OnInitDialog()
{
    CConfWindowInf::OnInitDialog();
    m_list.SubclassDlgItem(kList, this);
    m_add.SubclassDlgItem(kAdd, this);
    m_remove.SubclassDlgItem(kRemove, this);
    m_open.SubclassDlgItem(kOpen, this);
    m_autoplay.SubclassDlgItem(kAutoplay, this);
    m_jacket.SubclassDlgItem(kJacket, this);
    ::SendMessageW(m_list.GetSafeHwnd(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // The header in the page's language; the column is fitted to the list whenever the list is filled.
    std::wstring header = fw::LoadResString(kFolderColumn);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    // Only a starting width; FitColumn sets the real one below.
    column.cx = 1;
    column.pszText = header.data();
    ::SendMessageW(m_list.GetSafeHwnd(), LVM_INSERTCOLUMNW, 0, LPARAM(&column));
    FitColumn();
    for (fw::CWnd* w : {&m_list, &m_add, &m_remove, &m_open, &m_autoplay, &m_jacket}) {
        m_focusChain.Add(w);
    }
    // A FolderException from either call ends here, and Failed() then decides whether the folder
    // controls are greyed. The check boxes do not depend on the folder client.
    try {
        m_folders.Init(L"Pellux Daytide");
        FillList();
    } catch (const FolderException&) {
        // The watcher is shared and outside: without it the page keeps its options.
    }
    if (m_folders.Failed()) {
        for (int id : {kFolderGroup, kExplanation, kListLabel, kList, kAdd, kRemove, kOpen}) {
            ::EnableWindow(GetDlgItem(id), FALSE);
        }
        HWND note = nullptr;
        // Passing the last window found makes the search go on behind it; null starts at the first
        // child.
        while ((note = ::FindWindowExW(m_hWnd, note, L"Static", nullptr)) != nullptr) {
            // Static controls without an id of their own cannot be named in the list above. Their
            // id of -1 can come back as 0xFFFF or as -1, depending on whether it was kept in 16 or
            // 32 bits.
            if (::GetDlgCtrlID(note) == 0xFFFF || ::GetDlgCtrlID(note) == -1) {
                ::EnableWindow(note, FALSE);
            }
        }
    }
    return TRUE;
}

// Element i of the result is the text of row i, which OnOpen and OnRemove rely on when they index
// it with a selected row.
std::vector<std::wstring> CCWMusicModule::ShownFolders() const
{
    std::vector<std::wstring> shown;
    HWND list = m_list.GetSafeHwnd();
    const int count = int(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[MAX_PATH * 2] = {};
        LVITEMW item = {};
        item.pszText = text;
        item.cchTextMax = MAX_PATH * 2;
        ::SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(i), LPARAM(&item));
        shown.emplace_back(text);
    }
    return shown;
}

void CCWMusicModule::FillList()
{
    HWND list = m_list.GetSafeHwnd();
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    std::vector<std::wstring> folders;
    m_folders.GetFolders(folders);
    // Counts only the rows inserted, so a skipped folder leaves no gap: of three folders with the
    // second skipped, the others become rows 0 and 1.
    int row = 0;
    for (const std::wstring& folder : folders) {
        if (IsMediaServerFolder(folder)) {
            continue;
        }
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = row++;
        item.pszText = const_cast<wchar_t*>(folder.c_str());
        ::SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
    }
    FitColumn();
    UpdateButtons();
}

void CCWMusicModule::FitColumn()
{
    // As wide as the list's client area, beside its vertical scroll bar when the folders need one: no empty
    // header beside the column, and no horizontal scroll bar.
    HWND list = m_list.GetSafeHwnd();
    // The client area already leaves out a visible vertical scroll bar, and its left edge is 0, so
    // right is the width. The width sent is at least 1.
    RECT client = {};
    ::GetClientRect(list, &client);
    ::SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(std::max<LONG>(1, client.right), 0));
}

// The search starts at -1 so that row 0 is included, and ends when the control answers -1. The
// rows come out in ascending order.
std::vector<int> CCWMusicModule::SelectedItems() const
{
    std::vector<int> selected;
    HWND list = m_list.GetSafeHwnd();
    for (int i = int(::SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); i >= 0;
         i = int(::SendMessageW(list, LVM_GETNEXTITEM, WPARAM(i), LVNI_SELECTED))) {
        selected.push_back(i);
    }
    return selected;
}

void CCWMusicModule::UpdateButtons()
{
    // Without this return, the calls below would enable buttons that OnInitDialog disabled after
    // the folder client failed.
    if (m_folders.Failed()) {
        return;
    }
    const size_t selected = SelectedItems().size();
    ::EnableWindow(m_add.GetSafeHwnd(), TRUE);
    ::EnableWindow(m_remove.GetSafeHwnd(), selected > 0);
    ::EnableWindow(m_open.GetSafeHwnd(), selected == 1);
    // Overrides the enabling above: with 9 rows Add stays usable, with 10 it does not.
    if (::SendMessageW(m_list.GetSafeHwnd(), LVM_GETITEMCOUNT, 0, 0) >= kMaxShownFolders) {
        ::EnableWindow(m_add.GetSafeHwnd(), FALSE);
    }
}

void CCWMusicModule::OnOpen()
{
    const std::vector<int> selected = SelectedItems();
    // Guards front() below, which must not be called on an empty vector. If several rows are
    // selected, the first one is opened.
    if (selected.empty()) {
        return;
    }
    const std::vector<std::wstring> shown = ShownFolders();
    HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    ShellOpen(m_hWnd, L"open", shown[size_t(selected.front())]);
    ::SetCursor(old);
}

void CCWMusicModule::OnRemove()
{
    // MB_DEFBUTTON2 makes No the default, so pressing Enter by habit removes nothing.
    if (messageBox(kRemoveQuestion, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES) {
        return;
    }
    m_foldersChanged = true;
    // The paths are copied before anything is removed, and the rows stay as they are until
    // FillList. With rows 1 and 3 selected, shown[1] and shown[3] therefore still name the right
    // folders.
    const std::vector<std::wstring> shown = ShownFolders();
    for (int index : SelectedItems()) {
        m_folders.RemoveFolder(shown[size_t(index)]);
    }
    FillList();
}

void CCWMusicModule::AddChosenFolder(const std::wstring& folder)
{
    if (folder.empty()) {
        return;
    }
    // The browser's own check of a file-system folder can enable OK again after the callback disabled it
    // (Wine's does): a refused folder is not taken whatever the button said.
    if (!IsMusicFolderSelectable(folder)) {
        messageBox(kNotSelectableString, MB_OK | MB_ICONINFORMATION);
        return;
    }
    m_foldersChanged = true;
    if (m_folders.IsFolderListed(folder)) {
        messageBox(kListedMessage, MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (m_folders.IsInsideListedFolder(folder)) {
        messageBox(kInsideMessage, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Unlike the checks above, this one only informs and then goes on to add. Choosing D:\Music
    // while D:\Music\Rock is listed shows the notice, and D:\Music is added as well.
    if (m_folders.ContainsListedFolder(folder)) {
        messageBox(kContainsMessage, MB_OK | MB_ICONINFORMATION);
    }
    m_folders.AddFolder(folder);
    FillList();
}

void CCWMusicModule::OnAdd()
{
    // An unset browseFolder behaves like a cancelled browser, since both give an empty string.
    AddChosenFolder(browseFolder ? browseFolder(m_hWnd) : std::wstring());
}

bool CCWMusicModule::LoadSettings()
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
    // The reading stops at the first missing flag. Without a jacket node, for instance, autoplay
    // keeps its former value; both boxes are still set from the members, and the function returns
    // false.
    bool all = ReadFlag(doc.Get(), L"./conf_data/sub/spectrum", m_spectrum) &&
               ReadFlag(doc.Get(), L"./conf_data/sub/jacket", m_jacketLoaded) &&
               ReadFlag(doc.Get(), L"./conf_data/sub/autoplay", m_autoplayLoaded);
    ::SendMessageW(m_jacket.GetSafeHwnd(), BM_SETCHECK, m_jacketLoaded ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SendMessageW(m_autoplay.GetSafeHwnd(), BM_SETCHECK, m_autoplayLoaded ? BST_CHECKED : BST_UNCHECKED, 0);
    return all;
}

// Both sides are 0 or 1, so they compare directly. Spectrum is left out because the page has no
// control for it.
bool CCWMusicModule::IsModified()
{
    const int jacket = ::SendMessageW(m_jacket.GetSafeHwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    const int autoplay = ::SendMessageW(m_autoplay.GetSafeHwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    return m_foldersChanged || jacket != m_jacketLoaded || autoplay != m_autoplayLoaded;
}

bool CCWMusicModule::Apply()
{
    if (!m_hWnd) {
        return false;
    }
    const wchar_t* jacket =
        ::SendMessageW(m_jacket.GetSafeHwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED ? L"true" : L"false";
    const wchar_t* autoplay =
        ::SendMessageW(m_autoplay.GetSafeHwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED ? L"true" : L"false";
    // Carries the loaded value through unchanged, because the document is built anew and would
    // otherwise lose it.
    const wchar_t* spectrum = m_spectrum ? L"true" : L"false";
    CXmlDoc doc;
    if (doc.Create() != S_OK) {
        return false;
    }
    IXMLDOMDocument* dom = doc.Get();
    fw::ComPtr<IXMLDOMNode> root;
    // The document is passed twice, as the maker of the element and as its parent, which makes
    // conf_data the root.
    HRESULT hr = AppendElement(dom, dom, L"conf_data", nullptr, root);
    // Both parts get the same three values, while LoadSettings reads only those under sub. After a
    // first failure hr makes the remaining steps pass without work, so a null root or element is
    // not used.
    for (const wchar_t* part : {L"sub", L"main"}) {
        fw::ComPtr<IXMLDOMNode> element;
        if (SUCCEEDED(hr)) {
            hr = AppendText(dom, root.Get(), L"\r\n\t");
        }
        if (SUCCEEDED(hr)) {
            hr = AppendElement(dom, root.Get(), part, nullptr, element);
        }
        const std::pair<const wchar_t*, const wchar_t*> values[] = {
            {L"spectrum", spectrum}, {L"jacket", jacket}, {L"autoplay", autoplay}};
        for (const auto& value : values) {
            fw::ComPtr<IXMLDOMNode> child;
            if (SUCCEEDED(hr)) {
                hr = AppendText(dom, element.Get(), L"\r\n\t\t");
            }
            if (SUCCEEDED(hr)) {
                hr = AppendElement(dom, element.Get(), value.first, value.second, child);
            }
        }
        if (SUCCEEDED(hr)) {
            hr = AppendText(dom, element.Get(), L"\r\n\t");
        }
    }
    if (SUCCEEDED(hr)) {
        hr = AppendText(dom, root.Get(), L"\r\n");
    }
    // Up to here everything happened in memory; a DOM failure leaves before the folder changes are
    // applied or the file is saved.
    if (FAILED(hr)) {
        return false;
    }
    std::wstring path;
    GetDataFilePath(path);
    {
        HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        m_folders.ApplyChanges();
        ::SetCursor(old);
    }
    return SaveDataFile(doc, path);
}

// A handled message sets *result and returns TRUE; the others go on to the base class.
BOOL CCWMusicModule::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kAdd:
            OnAdd();
            *result = 0;
            return TRUE;
        case kRemove:
            OnRemove();
            *result = 0;
            return TRUE;
        case kOpen:
            OnOpen();
            *result = 0;
            return TRUE;
        default:
            break;
        }
    }
    if (msg == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == UINT_PTR(kList)) {
            // Selecting a row raises this notification, which keeps Remove and Open in step with
            // the selection.
            if (header->code == LVN_ITEMCHANGED) {
                UpdateButtons();
            }
            if (header->code == LVN_ODSTATECHANGED || header->code == LVN_ITEMCHANGED) {
                *result = 0;
                return TRUE;
            }
        }
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
