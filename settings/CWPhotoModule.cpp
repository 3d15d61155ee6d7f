/*
 * Runs a settings page that edits an ordered list of photo files and folders and the slideshow
 * settings of each layout. LoadSettings reads the XML document into m_data and puts its elements
 * into a list box whose item data are the element pointers; Add and Delete change those lines, and
 * Apply passes them to SavePhotoData, which writes a new document under a named mutex. Elements in
 * m_data.m_elements stay owned by m_data and are only marked with m_bMatched when removed, while
 * elements added later belong to their line. Code that drops a line must keep to this split.
 */
#include "CWPhotoModule.h"

#include "FECFileDialog.h"
#include "OrvelSettingApp.h"
#include "base/FileUtil.h"
#include "base/NamedMutexGuard.h"
#include "base/TextCompare.h"
#include "base/XmlDoc.h"
#include "framework/Result.h"
#include "framework/WinApp.h"
#include "modules/photo/FileElement.h"
#include "modules/photo/FolderElement.h"
#include "modules/photo/PhotoXml.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>

namespace {
const int kPreview = 1052;
const int kNoPreview = 1008;
const int kList = 1001;
const int kAdd = 1002;
const int kDelete = 1003;
const int kAddFolder = 1000;
const int kFormatLabel = 1010;
const int kFormat = 1018;
const int kDetails = 1004;
const int kSlideshowBox = 1016;
const int kTimeLabel = 1006;
const int kSeconds = 1017;
// Has the same number as kFormatLabel without a clash: ids are looked up within one window, this
// one in CPhotoViewConfDialog and the other on the page.
const int kUnit = 1010;
const int kUpDown = 1023;
constexpr UINT kJpegString = 118;
constexpr UINT kGifString = 200;
constexpr UINT kPngString = 205;
// The selected combo box index is used directly as an index into m_settings, so the order here
// must follow the order of the layouts.
constexpr UINT kFormatStrings[] = {159, 160, 161, 162, 163};
constexpr UINT kFolderTitle = 173;
constexpr UINT kFolderCaption = 174;
constexpr UINT kDeleteQuestion = 180;
constexpr UINT kAddTitle = 192;
// The longest wait for the board's photo worker to let the document go.
constexpr DWORD kPhotoLockBoundMs = 30000;

// The mask carries its own leading separator. Only the folder itself is searched, not its
// subfolders.
bool HasFile(const std::wstring& folder, const wchar_t* mask)
{
    WIN32_FIND_DATAW data = {};
    HANDLE find = ::FindFirstFileW((folder + mask).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool found = false;
    do {
        // A directory whose name fits the mask, such as one called "x.jpg", does not count; the
        // search then goes on to the next match.
        found = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    } while (!found && ::FindNextFileW(find, &data));
    ::FindClose(find);
    return found;
}

// A folder the browser may confirm: it holds a picture of the enabled formats directly.
bool HasPictures(const std::wstring& folder, int gif, int png)
{
    // GIF and PNG count only when Flash8OrLater holds and their flag is 1, the same rule by which
    // GetPhotoFormatNames builds the names.
    return HasFile(folder, L"/*.jpg") || HasFile(folder, L"/*.jpeg") ||
           (Flash8OrLater && ((gif == 1 && HasFile(folder, L"/*.gif")) || (png == 1 && HasFile(folder, L"/*.png"))));
}

// Carries the format flags into the callback through BROWSEINFOW::lParam. It lives on the stack of
// ChoosePhotoFolder, which is enough because the browser returns before that function does.
struct BrowseState {
    int gif;
    int png;
};

// The caption can be set only once the window exists, hence the initialisation message. After
// that, each change of selection decides again whether OK is enabled.
int CALLBACK BrowseProc(HWND window, UINT msg, LPARAM lParam, LPARAM data)
{
    const auto* state = reinterpret_cast<const BrowseState*>(data);
    if (msg == BFFM_INITIALIZED) {
        ::SetWindowTextW(window, fw::LoadResString(kFolderCaption).c_str());
    } else if (msg == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH] = {};
        const bool ok = ::SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path) &&
                        HasPictures(path, state->gif, state->png);
        ::SendMessageW(window, BFFM_ENABLEOK, 0, ok ? 1 : 0);
    }
    return 0;
}

// Fills up to three %s places; arguments the pattern does not use are ignored. The pattern must
// not ask for more than three strings.
std::wstring Format(const std::wstring& pattern, const std::wstring& a, const std::wstring& b = {},
                    const std::wstring& c = {})
{
    // _snwprintf adds no terminator when the text fills its limit. Writing at most 1023 characters
    // into a zeroed buffer of 1024 keeps the last one as the terminator.
    wchar_t out[1024] = {};
    _snwprintf(out, 1023, pattern.c_str(), a.c_str(), b.c_str(), c.c_str());
    return out;
}

std::vector<std::wstring> ChoosePhotos(fw::CWnd* owner, int gif, int png)
{
    return ChooseFilesInOpenDialog(GetPhotoFileFilter(gif, png), fw::LoadResString(kAddTitle), owner);
}

// Returns an empty string on cancel, for an item without a file-system path and for a folder
// without pictures; AddChosenFolder ignores all three.
std::wstring ChoosePhotoFolder(HWND owner, int gif, int png)
{
    const std::wstring title = Format(fw::LoadResString(kFolderTitle), GetPhotoFormatNames(gif, png));
    BrowseState state = {gif, png};
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.lpszTitle = title.c_str();
    // The new dialog style needs COM initialised as apartment-threaded on the calling thread.
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON;
    info.lpfn = BrowseProc;
    info.lParam = LPARAM(&state);
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
    if (!chosen) {
        return std::wstring();
    }
    wchar_t path[MAX_PATH] = {};
    const BOOL got = ::SHGetPathFromIDListW(chosen, path);
    ::CoTaskMemFree(chosen);
    // The browser's own check of a file-system folder can enable OK again after the callback disabled it
    // (Wine's does): a folder without pictures is not taken whatever the button said.
    return got && HasPictures(path, gif, png) ? std::wstring(path) : std::wstring();
}

HRESULT AppendText(IXMLDOMNode* parent, const wchar_t* text)
{
    return AppendPhotoText(parent, text);
}
} // namespace

// JPEG always comes first. With gif 1 and png 0 the result is the JPEG and GIF names joined by a
// comma; without Flash8OrLater it is the JPEG name alone.
std::wstring GetPhotoFormatNames(int gif, int png)
{
    const std::wstring jpeg = fw::LoadResString(kJpegString);
    if (!Flash8OrLater || (gif == 0 && png == 0)) {
        return jpeg;
    }
    if (gif == 1 && png == 1) {
        return Format(L"%s,%s,%s", jpeg, fw::LoadResString(kGifString), fw::LoadResString(kPngString));
    }
    return Format(L"%s,%s", jpeg, fw::LoadResString(gif == 1 ? kGifString : kPngString));
}

// The text before the first bar is what the user sees, the text after it holds the patterns, and
// the double bar ends the list. The branches mirror GetPhotoFormatNames, so the names and the
// patterns agree.
std::wstring GetPhotoFileFilter(int gif, int png)
{
    const std::wstring names = GetPhotoFormatNames(gif, png);
    if (!Flash8OrLater || (gif == 0 && png == 0)) {
        return Format(L"%s (*.jpeg;*.jpg)|*.jpeg; *.jpg||", names);
    }
    if (gif == 1 && png == 1) {
        return Format(L"%s (*.jpeg;*.jpg;*.gif;*.png)|*.jpeg; *.jpg; *.gif; *.png||", names);
    }
    if (gif == 1) {
        return Format(L"%s (*.jpeg;*.jpg;*.gif)|*.jpeg; *.jpg; *.gif||", names);
    }
    return Format(L"%s (*.jpeg;*.jpg;*.png)|*.jpeg; *.jpg; *.png||", names);
}

bool IsPhotoFile(const std::wstring& path)
{
    if (!EndsWithNoCase(path, L".jpeg") && !EndsWithNoCase(path, L".jpg")) {
        return false;
    }
    // The ending alone is not enough: a missing file, or a directory named like a photo, is
    // refused here.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Builds the whole document in memory and replaces the file as the last step, so a failure on the
// way leaves the old file as it was. Under main come the layouts, then contents with the listed
// elements followed by the garbage entries.
bool SavePhotoData(const CPhotoData& data, const std::wstring& path,
                   const PhotoLayoutSettings (&settings)[kPhotoLayoutCount],
                   const std::vector<CPhotoContentElement*>& list)
{
    CXmlDoc doc;
    if (doc.Create() != S_OK) {
        return false;
    }
    IXMLDOMDocument2* dom = doc.Get();
    fw::ComPtr<IXMLDOMElement> root, main, contents;
    if (FAILED(AppendPhotoElement(dom, L"conf_data", root)) || FAILED(AppendText(root.Get(), L"\r\n\t")) ||
        FAILED(AppendPhotoElement(root.Get(), L"main", main))) {
        return false;
    }
    // The name table and the settings share the index i, so both must keep the same order.
    for (int i = 0; i < kPhotoLayoutCount; ++i) {
        fw::ComPtr<IXMLDOMElement> layout;
        if (FAILED(AppendText(main.Get(), L"\r\n\t\t")) ||
            FAILED(AppendPhotoElement(main.Get(), PhotoLayoutNames[i], layout)) ||
            FAILED(settings[i].Write(layout.Get()))) {
            return false;
        }
    }
    if (FAILED(AppendText(main.Get(), L"\r\n\t\t"))) {
        return false;
    }
    {
        // Created detached: it is filled first and joins main only near the end, after the
        // layouts.
        fw::ScopedBstr name(L"contents");
        if (FAILED(dom->createElement(name.Get(), contents.Put()))) {
            return false;
        }
    }
    // With only GIF enabled this is "gif", with both "gif,png". With neither, the attribute is
    // left out instead of being written empty.
    const std::wstring formats = data.m_bGif == 1 && data.m_bPng == 1 ? L"gif,png"
                                 : data.m_bGif == 1                   ? L"gif"
                                 : data.m_bPng == 1                   ? L"png"
                                                                      : L"";
    if (!formats.empty() && FAILED(SetXmlAttribute(contents.Get(), L"file_format", formats))) {
        return false;
    }

    // Held until the function returns, so reading the old garbage and replacing the file form one
    // step for everyone who uses this mutex. The parts that do not need the old file are built
    // before it, which keeps the hold short.
    CNamedMutexGuard lock(kPhotoDataMutexName, kPhotoLockBoundMs);
    if (!lock.Held()) {
        // The board holds the document: nothing is written rather than the garbage it has not yet seen lost.
        return false;
    }
    std::vector<std::wstring> garbage;
    if (FileExists(path)) {
        CXmlDoc old;
        fw::ComPtr<IXMLDOMNodeList> nodes;
        long count = 0;
        // A document that cannot be loaded does not stop the save; there is then simply no layout
        // attribute and no old garbage to carry over.
        const bool loaded = old.LoadFile(path) == S_OK;
        // What the page does not edit stays: the board keeps the movie's layout on `main`.
        fw::ComPtr<IXMLDOMNode> oldMain;
        fw::ComPtr<IXMLDOMElement> oldElement;
        std::wstring layout;
        // Only the last test can fail the save. A missing main node or layout attribute ends the
        // chain early and counts as nothing to keep.
        if (loaded && SelectXmlNode(old.Get(), L"./conf_data/main", oldMain) == S_OK &&
            SUCCEEDED(oldMain->QueryInterface(kIidXmlDomElement, oldElement.PutVoid())) &&
            GetXmlAttribute(oldElement.Get(), L"layout", layout) &&
            FAILED(SetXmlAttribute(main.Get(), L"layout", layout))) {
            return false;
        }
        // Old entries are carried over because the file is replaced as a whole, and entries not
        // repeated here would be lost.
        if (loaded && SelectXmlNodes(old.Get(), L"./conf_data/main/contents/garbage", nodes) == S_OK &&
            SUCCEEDED(nodes->get_length(&count))) {
            for (long i = 0; i < count; ++i) {
                fw::ComPtr<IXMLDOMNode> node;
                std::wstring text;
                if (SUCCEEDED(nodes->get_item(i, node.Put())) && node && SUCCEEDED(GetXmlNodeText(node.Get(), text))) {
                    garbage.push_back(text);
                }
            }
        }
    }
    // The order of the list box lines becomes the order in the document.
    for (const CPhotoContentElement* element : list) {
        if (FAILED(AppendText(contents.Get(), L"\r\n\t\t\t")) || FAILED(element->WriteXml(contents.Get()))) {
            return false;
        }
    }
    // Elements marked 1 were removed from the list, so they are not written above; their cache
    // files are added to the garbage instead.
    for (const CPhotoContentElement* element : data.m_elements) {
        if (element->m_bMatched == 1) {
            element->CollectCacheFiles(garbage);
        }
    }
    for (const std::wstring& entry : garbage) {
        fw::ComPtr<IXMLDOMElement> node;
        if (FAILED(AppendText(contents.Get(), L"\r\n\t\t\t")) ||
            FAILED(AppendPhotoElement(contents.Get(), L"garbage", node)) || FAILED(SetXmlNodeText(node.Get(), entry))) {
            return false;
        }
    }
    // The contents element joins the tree here. The text nodes around it only put the closing tags
    // on indented lines of their own.
    fw::ComPtr<IXMLDOMNode> added;
    if (FAILED(AppendText(contents.Get(), L"\r\n\t\t")) || FAILED(main->appendChild(contents.Get(), added.Put())) ||
        FAILED(AppendText(main.Get(), L"\r\n\t")) || FAILED(AppendText(root.Get(), L"\r\n"))) {
        return false;
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Written whole or not at all: the board reads this file.
    return ReplaceFileSafely(path, L"~ph", [&](const std::wstring& temp) { return doc.Save(temp) == S_OK; });
}

CPhotoViewConfDialog::CPhotoViewConfDialog(PhotoLayoutSettings& setting, fw::CWnd* parent)
    : PalvoDialog2(kSlideshowDialog, parent), m_setting(setting)
{
}

// Always returns a non-empty text. Traced: "" gives "10", "7" gives "70", "123" is cut to "12",
// "05" gives "10" and "75" gives "60". A single character is not checked against the range, so
// OnOK limits the number again.
std::wstring CPhotoViewConfDialog::FixInterval(const std::wstring& text)
{
    std::wstring value = text.substr(0, 2);
    if (value.empty()) {
        return L"10";
    }
    if (value.size() == 1) {
        return value + L"0";
    }
    const int number = _wtoi(value.c_str());
    if (number < 10) {
        return L"10";
    }
    if (number > 60) {
        return L"60";
    }
    return value;
}

BOOL CPhotoViewConfDialog::OnInitDialog()
{
    PalvoDialog2::OnInitDialog();
    // The edit accepts three characters although two are kept. Typing 1 in front of "45" gives
    // "145", which FixInterval cuts to "14", so a digit can be typed without deleting one first.
    HWND edit = GetDlgItem(kSeconds);
    ::SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN, MAKELPARAM(2, 0));
    ::SendMessageW(edit, EM_LIMITTEXT, 3, 0);
    HWND upDown = GetDlgItem(kUpDown);
    ::SendMessageW(upDown, UDM_SETBUDDY, WPARAM(edit), 0);
    ::SendMessageW(upDown, UDM_SETRANGE32, 10, 60);
    // GetWindowRect gives screen coordinates, but MoveWindow places a child in its parent's client
    // coordinates, so both corners are mapped before the small adjustment.
    RECT r = {};
    ::GetWindowRect(upDown, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    ::MoveWindow(upDown, r.left + 2, r.top - 1, r.right - r.left, r.bottom - r.top + 2, FALSE);
    ::SendMessageW(GetDlgItem(kSlideshowBox), BM_SETCHECK, m_setting.bSlideshow == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
    // Setting the text raises EN_CHANGE. Without the flag the handler would rewrite the loaded
    // value, turning 5 into "50" before the user has touched anything.
    m_fixing = true;
    ::SetWindowTextW(edit, std::to_wstring(m_setting.nInterval).c_str());
    m_fixing = false;
    UpdateEnabling();
    return TRUE;
}

void CPhotoViewConfDialog::UpdateEnabling()
{
    // The interval controls follow the box, so this runs once at the start and again at each click
    // on it.
    const BOOL on = ::SendMessageW(GetDlgItem(kSlideshowBox), BM_GETCHECK, 0, 0) == BST_CHECKED;
    for (int id : {kTimeLabel, kUnit, kSeconds, kUpDown}) {
        ::EnableWindow(GetDlgItem(id), on);
    }
}

void CPhotoViewConfDialog::OnOK()
{
    // The dialog writes the settings only here, so closing it without OK leaves them unchanged.
    m_setting.bSlideshow = ::SendMessageW(GetDlgItem(kSlideshowBox), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    wchar_t text[8] = {};
    ::GetWindowTextW(GetDlgItem(kSeconds), text, 8);
    // "7" shows as "70": the stored interval stays within what the document takes (10 to 60), so that the
    // layout is not written without its values.
    const int interval = _wtoi(FixInterval(text).c_str());
    // For "7" FixInterval gives "70", which is stored as 60. For a letter such as "x" it gives
    // "x0", which reads as 0 and is stored as 10.
    m_setting.nInterval = interval < 10 ? 10 : interval > 60 ? 60 : interval;
    EndDialog(IDOK);
}

BOOL CPhotoViewConfDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_COMMAND && LOWORD(wParam) == kSlideshowBox && HIWORD(wParam) == BN_CLICKED) {
        UpdateEnabling();
        *result = 0;
        return TRUE;
    }
    // Corrects the text after each change the user makes. m_fixing keeps the correction's own
    // EN_CHANGE from entering this branch again.
    if (msg == WM_COMMAND && LOWORD(wParam) == kSeconds && HIWORD(wParam) == EN_CHANGE && !m_fixing) {
        HWND edit = GetDlgItem(kSeconds);
        wchar_t text[8] = {};
        ::GetWindowTextW(edit, text, 8);
        const std::wstring fixed = FixInterval(text);
        if (fixed != text) {
            DWORD start = 0;
            ::SendMessageW(edit, EM_GETSEL, WPARAM(&start), 0);
            m_fixing = true;
            ::SetWindowTextW(edit, fixed.c_str());
            m_fixing = false;
            // Replacing the text loses the caret, so it is placed for the next digit. Typing 3
            // over the selected text gives "30" with the caret at 1; typing 5 then gives "350",
            // cut to "35", and the caret returns to 0.
            const int caret = start < 2 ? 1 : 0;
            ::SendMessageW(edit, EM_SETSEL, caret, caret);
            ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
        }
        *result = 0;
        return TRUE;
    }
    return PalvoDialog2::OnMessage(msg, wParam, lParam, result);
}

CCWPhotoModule::CCWPhotoModule(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CConfWindowInf(kPhotoTemplate, pageList, okButton, font)
{
    Kind = 5;
    Name = fw::LoadResString(kPhotoName);
    Description = fw::LoadResString(kPhotoDescription);
    // The format flags are read when the function is called, not here, so a choice made after a
    // load uses the flags of that load.
    chooseFiles = [this](HWND) { return ChoosePhotos(this, m_data.m_bGif, m_data.m_bPng); };
    chooseFolder = [this](HWND owner) { return ChoosePhotoFolder(owner, m_data.m_bGif, m_data.m_bPng); };
    askDelete = [] { return fw::AfxMessageBox(kDeleteQuestion, MB_YESNO | MB_ICONEXCLAMATION); };
}

CCWPhotoModule::~CCWPhotoModule()
{
    DeleteLines();
}

BOOL CCWPhotoModule::OnInitDialog()
{
    CConfWindowInf::OnInitDialog();
    m_list.Attach(kList, this);
    m_focusChain.Add(&m_list);
    const std::pair<fw::CWnd*, int> controls[] = {
        {&m_add, kAdd}, {&m_delete, kDelete}, {&m_addFolder, kAddFolder}, {&m_format, kFormat}, {&m_details, kDetails}};
    for (const auto& control : controls) {
        control.first->SubclassDlgItem(UINT(control.second), this);
        m_focusChain.Add(control.first);
    }
    m_preview.SubclassDlgItem(kPreview, this);
    m_preview.KeepAspect = 1;
    for (UINT id : kFormatStrings) {
        ::SendMessageW(m_format.GetSafeHwnd(), CB_ADDSTRING, 0, LPARAM(fw::LoadResString(id).c_str()));
    }
    ::SendMessageW(m_format.GetSafeHwnd(), CB_SETCURSEL, 0, 0);
    return TRUE;
}

std::vector<CPhotoContentElement*> CCWPhotoModule::Lines() const
{
    std::vector<CPhotoContentElement*> lines;
    HWND list = m_list.GetSafeHwnd();
    // Without a list window there are no lines, which lets the destructor run for a page that was
    // not created.
    const int count = list ? int(::SendMessageW(list, LB_GETCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count; ++i) {
        lines.push_back(reinterpret_cast<CPhotoContentElement*>(::SendMessageW(list, LB_GETITEMDATA, WPARAM(i), 0)));
    }
    return lines;
}

// Must run while m_data.m_elements still holds the elements behind the lines. Were it cleared
// first, they would no longer be found there and would be deleted a second time.
void CCWPhotoModule::DeleteLines()
{
    // Elements of the photo data stay its own; the lines own only what was added since the load.
    for (CPhotoContentElement* element : Lines()) {
        if (std::find(m_data.m_elements.begin(), m_data.m_elements.end(), element) == m_data.m_elements.end()) {
            delete element;
        }
    }
    if (m_list.GetSafeHwnd() && ::IsWindow(m_list.GetSafeHwnd())) {
        ::SendMessageW(m_list.GetSafeHwnd(), LB_RESETCONTENT, 0, 0);
    }
}

void CCWPhotoModule::Insert(CPhotoContentElement* element, int at)
{
    // The list holds no strings: a line's data is its element.
    ::SendMessageW(m_list.GetSafeHwnd(), LB_INSERTSTRING, WPARAM(at), LPARAM(element));
}

bool CCWPhotoModule::LoadSettings()
{
    if (!m_hWnd) {
        return false;
    }
    // Comes before Load because DeleteLines recognises the lines' own elements by comparing with
    // m_data.m_elements as it was when the lines were made.
    DeleteLines();
    std::wstring path;
    GetDataFilePath(path);
    // Every element of the document belongs to the photo data; the page keeps what the user removes as marked.
    for (CPhotoContentElement* element : m_data.m_elements) {
        element->m_bMatched = 1;
    }
    // Only 1 counts as loaded. Otherwise the list stays empty and m_settings keeps its former
    // values.
    if (m_data.Load(path, 0) != 1) {
        return false;
    }
    // The page edits this copy, while m_data.m_layouts keeps the loaded values for IsModified to
    // compare with.
    for (int i = 0; i < kPhotoLayoutCount; ++i) {
        m_settings[i] = m_data.m_layouts[i];
    }
    for (CPhotoContentElement* element : m_data.m_elements) {
        // From here on 0 means that the element has a line, and 1 that the user removed it.
        element->m_bMatched = 0;
        Insert(element, int(::SendMessageW(m_list.GetSafeHwnd(), LB_GETCOUNT, 0, 0)));
    }
    if (!m_data.m_elements.empty()) {
        ::SendMessageW(m_list.GetSafeHwnd(), LB_SETSEL, TRUE, 0);
        ::SendMessageW(m_list.GetSafeHwnd(), LB_SETCARETINDEX, 0, FALSE);
    }
    // A selection set by a message from the program raises no LBN_SELCHANGE, so the preview and
    // the buttons are refreshed by hand.
    UpdatePreview();
    UpdateButtons();
    return true;
}

void CCWPhotoModule::UpdateButtons()
{
    HWND list = m_list.GetSafeHwnd();
    const bool lines = ::SendMessageW(list, LB_GETCOUNT, 0, 0) > 0;
    for (int id : {kFormatLabel, kFormat, kDetails}) {
        ::EnableWindow(GetDlgItem(id), lines);
    }
    ::EnableWindow(m_delete.GetSafeHwnd(), ::SendMessageW(list, LB_GETSELCOUNT, 0, 0) > 0);
}

// Several lines can be selected, so the preview follows the caret line. The text takes its place
// when nothing is selected, the element gives no preview path or the file does not exist.
void CCWPhotoModule::UpdatePreview()
{
    HWND list = m_list.GetSafeHwnd();
    HWND preview = m_preview.GetSafeHwnd();
    HWND text = GetDlgItem(kNoPreview);
    std::wstring path;
    bool shown = false;
    if (::SendMessageW(list, LB_GETSELCOUNT, 0, 0) > 0) {
        const int caret = int(::SendMessageW(list, LB_GETCARETINDEX, 0, 0));
        auto* element = reinterpret_cast<CPhotoContentElement*>(::SendMessageW(list, LB_GETITEMDATA, WPARAM(caret), 0));
        const PhotoExtraFormats formats = {Flash8OrLater && m_data.m_bGif == 1, Flash8OrLater && m_data.m_bPng == 1};
        // LB_GETITEMDATA answers a bad index with LB_ERR, which is -1 and not null, so both values
        // are ruled out before the pointer is used.
        if (element && LRESULT(element) != LB_ERR && element->GetPreviewPath(path, formats) && FileExists(path)) {
            m_preview.SetPicture(path);
            shown = true;
        }
    }
    ::ShowWindow(preview, shown ? SW_SHOW : SW_HIDE);
    ::ShowWindow(text, shown ? SW_HIDE : SW_SHOW);
}

// Returns the line after which to insert, and callers add 1. An empty list gives -1 and so
// position 0; three lines without a selection give 2 and so position 3.
int CCWPhotoModule::InsertionIndex() const
{
    HWND list = m_list.GetSafeHwnd();
    const int last = int(::SendMessageW(list, LB_GETCOUNT, 0, 0)) - 1;
    if (::SendMessageW(list, LB_GETSELCOUNT, 0, 0) > 0) {
        const int caret = int(::SendMessageW(list, LB_GETCARETINDEX, 0, 0));
        return caret < 0 ? last : caret;
    }
    return last;
}

// Looks for a removed element of the document with this path, to be used again instead of a new
// one. Deleting a line and adding it back at the same place thus leaves the list equal to
// m_data.m_elements, and its cache files stay out of the garbage. Elements that still have a line
// are passed over.
CPhotoContentElement* CCWPhotoModule::Revive(const std::wstring& path)
{
    for (CPhotoContentElement* element : m_data.m_elements) {
        if (element->MatchesPath(path) && element->m_bMatched == 1) {
            element->m_bMatched = 0;
            return element;
        }
    }
    return nullptr;
}

void CCWPhotoModule::AddChosenFiles(const std::vector<std::wstring>& files)
{
    HWND list = m_list.GetSafeHwnd();
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    const int at = InsertionIndex();
    for (const std::wstring& file : files) {
        if (!IsPhotoFile(file)) {
            continue;
        }
        CPhotoContentElement* element = Revive(file);
        // A revived element stays with m_data, while a new one belongs to its line and is freed by
        // OnDelete or DeleteLines.
        Insert(element ? element : new CFileElement(file), at + 1);
    }
    UpdateButtons();
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

void CCWPhotoModule::AddChosenFolder(const std::wstring& folder)
{
    // The pictures are checked here too, because chooseFolder can be replaced and its result need
    // not have passed ChoosePhotoFolder.
    if (folder.empty() || !HasPictures(folder, m_data.m_bGif, m_data.m_bPng)) {
        return;
    }
    const int at = InsertionIndex();
    CPhotoContentElement* element = Revive(folder);
    Insert(element ? element : new CFolderElement(folder), at + 1);
    UpdateButtons();
}

void CCWPhotoModule::OnDelete()
{
    // An unset askDelete counts as a refusal, so nothing is removed without a question.
    if (!askDelete || askDelete() != IDYES) {
        return;
    }
    HWND list = m_list.GetSafeHwnd();
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    const LRESULT top = ::SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    const int count = int(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    // Goes from the last line to the first because a deletion shifts the lines behind it. With 1
    // and 3 selected, removing 3 leaves 1 where it was.
    for (int i = count - 1; i >= 0; --i) {
        if (::SendMessageW(list, LB_GETSEL, WPARAM(i), 0) <= 0) {
            continue;
        }
        auto* element = reinterpret_cast<CPhotoContentElement*>(::SendMessageW(list, LB_GETITEMDATA, WPARAM(i), 0));
        // An element of the document is only marked, since SavePhotoData still needs it for its
        // cache files and Revive may bring it back. One added on the page has no other owner and
        // is deleted.
        if (std::find(m_data.m_elements.begin(), m_data.m_elements.end(), element) != m_data.m_elements.end()) {
            element->m_bMatched = 1;
        } else {
            delete element;
        }
        ::SendMessageW(list, LB_DELETESTRING, WPARAM(i), 0);
    }
    ::SendMessageW(list, LB_SETTOPINDEX, WPARAM(top), 0);
    UpdateButtons();
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
    // UpdateButtons disables Delete once nothing is selected, which can leave no window with the
    // focus; the list takes it so that the keyboard keeps working.
    if (!::GetFocus()) {
        ::SetFocus(list);
    }
    UpdatePreview();
}

bool CCWPhotoModule::IsModified()
{
    for (int i = 0; i < kPhotoLayoutCount; ++i) {
        if (m_settings[i].bSlideshow != m_data.m_layouts[i].bSlideshow ||
            m_settings[i].nInterval != m_data.m_layouts[i].nInterval) {
            return true;
        }
    }
    // Compares pointers in order, so an added, a removed or a moved line counts as a change. It
    // relies on Revive handing back the original element.
    return Lines() != m_data.m_elements;
}

bool CCWPhotoModule::Apply()
{
    if (!m_hWnd) {
        return false;
    }
    std::wstring path;
    GetDataFilePath(path);
    // The lines give the content and its order; m_data adds the format flags and the elements
    // marked as removed.
    return SavePhotoData(m_data, path, m_settings, Lines());
}

BOOL CCWPhotoModule::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_COMMAND) {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == kList && code == LBN_SELCHANGE) {
            UpdateButtons();
            UpdatePreview();
            *result = 0;
            return TRUE;
        }
        if (code == BN_CLICKED && (id == kAdd || id == kDelete || id == kAddFolder || id == kDetails)) {
            if (id == kAdd) {
                AddChosenFiles(chooseFiles ? chooseFiles(m_hWnd) : std::vector<std::wstring>());
            } else if (id == kDelete) {
                OnDelete();
            } else if (id == kAddFolder) {
                AddChosenFolder(chooseFolder ? chooseFolder(m_hWnd) : std::wstring());
            } else {
                const int format = int(::SendMessageW(m_format.GetSafeHwnd(), CB_GETCURSEL, 0, 0));
                // CB_GETCURSEL gives -1 when nothing is selected; the check keeps that out of the
                // array index.
                if (format >= 0 && format < kPhotoLayoutCount) {
                    CPhotoViewConfDialog dialog(m_settings[format], this);
                    dialog.DoModal();
                }
            }
            *result = 0;
            return TRUE;
        }
    }
    if (msg == WM_DESTROY) {
        // The parent gets WM_DESTROY while its child windows still exist, so the lines can still
        // be read from the list box. They must go before Clear, because DeleteLines needs
        // m_elements to tell which elements are its own.
        DeleteLines();
        m_data.Clear();
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
