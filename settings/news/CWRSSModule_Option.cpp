/*
 * Connects the news options page with an XML settings document and with the browser choice in the
 * registry. OnInitDialog fills the lists, LoadSettings then selects the stored values and keeps
 * them as a snapshot, and IsModified compares the controls with it. Apply loads the document
 * again, changes it in memory and saves it only when every change succeeded. List positions link
 * these steps: the number tables and m_browserKeys turn a position into the stored value, so their
 * order has to match the order in which the lists are filled.
 */
#include "CWRSSModule_Option.h"

#include "base/RegistryUtil.h"
#include "base/TextCompare.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"

#include <cwchar>

const wchar_t* const kBrowserChoiceKey = L"Software\\Norvane Corporation\\Orvel\\Internet";
const wchar_t* const kBrowsersKey = L"Software\\Clients\\StartMenuInternet";

// The position in the list is the index into its table, here and in the two tables below. Position
// 2 of the item list, for example, is stored as 20.
const int CCWRSSModule_Option::kUpdateMinutes[7] = {0, 30, 60, 120, 240, 480, 1440};
const int CCWRSSModule_Option::kItemCounts[6] = {5, 10, 20, 30, 40, 50};
const int CCWRSSModule_Option::kSwitchSeconds[7] = {1, 5, 10, 30, 60, 300, 600};

namespace {

enum : int {
    kUpdateLabel = 1006,
    kUpdateList = 1018,
    kItemsLabel = 1010,
    kItemsList = 1021,
    kAutoSwitch = 1016,
    kSwitchLabel = 1011,
    kSwitchList = 1048,
    kOpenUrl = 1049,
    kBrowserLabel = 1044,
    kBrowserList = 1022,
    // The three order buttons need consecutive numbers in this sequence, because LoadSettings
    // addresses them as kOriginal plus 0, 1 or 2.
    kOriginal = 1012,
    kNewer = 1013,
    kOlder = 1014,
    kAutoDownload = 1025,
    kAutoPlay = 1026,
    kSkipPlayed = 1027,
};
// The focus chain's order.
const int kChain[12] = {kUpdateList, kItemsList, kAutoSwitch, kSwitchList,   kOpenUrl,  kBrowserList,
                        kOriginal,   kNewer,     kOlder,      kAutoDownload, kAutoPlay, kSkipPlayed};
// Indexed by State::order; these are the words written to the document's `sort` element.
const wchar_t* const kOrderNames[3] = {L"original", L"newer", L"older"};

template <size_t N> int IndexOf(const int (&table)[N], int value)
{
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == value) {
            return int(i);
        }
    }
    return -1;
}

bool ReadNumber(const std::wstring& text, int& value)
{
    // Nine digits are the limit because 999999999 still fits an int, while ten digits could
    // overflow it. Signs and spaces are refused as well.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return false;
        }
        // `480` builds up as 4, 48, 480. Text such as `12x` leaves 12 behind and returns false, so
        // the value counts only after a true result.
        value = value * 10 + (c - L'0');
    }
    return true;
}

int ComboSelection(HWND list)
{
    // CB_GETCURSEL gives -1 when nothing is selected, and the callers test for that.
    return int(::SendMessageW(list, CB_GETCURSEL, 0, 0));
}

// Writes the text of a named child and makes the child first when the parent has none, so older
// documents without the element can be saved too.
HRESULT SetChildText(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* name, const std::wstring& text)
{
    fw::ComPtr<IXMLDOMNode> child;
    HRESULT hr = SelectXmlNode(parent, std::wstring(L"./") + name, child);
    if (FAILED(hr)) {
        return hr;
    }
    // S_FALSE means that the search worked but found nothing. After the append, `child` holds the
    // new node, so both ways end in the same text write.
    if (hr == S_FALSE) {
        fw::ScopedBstr tag(name);
        fw::ComPtr<IXMLDOMElement> element;
        if (!tag.Get()) {
            return E_OUTOFMEMORY;
        }
        if (FAILED(hr = doc->createElement(tag.Get(), element.Put())) ||
            FAILED(hr = parent->appendChild(element.Get(), child.Put()))) {
            return hr;
        }
    }
    return SetXmlNodeText(child.Get(), text);
}

} // namespace

std::wstring FirstCommandToken(const std::wstring& command)
{
    size_t at = 0;
    while (at < command.size() && command[at] == L' ') {
        ++at;
    }
    // `"C:\Apps\b.exe" -x` gives `C:\Apps\b.exe`. Without a closing quote the rest of the command
    // is taken.
    if (at < command.size() && command[at] == L'"') {
        const size_t end = command.find(L'"', at + 1);
        return command.substr(at + 1, end == std::wstring::npos ? std::wstring::npos : end - at - 1);
    }
    // Without quotes the token ends at the next space, so `b.exe -x` gives `b.exe`; an empty
    // command gives an empty token.
    const size_t end = command.find(L' ', at);
    return command.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
}

std::wstring BrowserDisplayName(const std::wstring& localized)
{
    // `@C:\Apps\b.dll,-101` names string 101 of `C:\Apps\b.dll`. The search starts after the first
    // character, which is not part of the module path, and text without a comma is already the
    // name.
    const size_t comma = localized.find(L',', 1);
    if (localized.empty() || comma == std::wstring::npos) {
        return localized;
    }
    const std::wstring module = localized.substr(1, comma - 1);
    // The number ends at the first character that is not a digit, so anything after it is ignored.
    const long id = std::wcstol(localized.c_str() + comma + 1, nullptr, 10);
    // Only the module's string table is wanted: loaded as data, no code of it runs.
    fw::UniqueModule library(
        ::LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!library) {
        return {};
    }
    return fw::LoadResString(library.get(), UINT(id < 0 ? -id : id));
}

bool CCWRSSModule_Option::State::operator!=(const State& o) const
{
    // Every field takes part; a field added to State has to be added here too, or IsModified will
    // not notice its change.
    return switchIndex != o.switchIndex || updateIndex != o.updateIndex || itemsIndex != o.itemsIndex ||
           autoSwitch != o.autoSwitch || openUrl != o.openUrl || autoDownload != o.autoDownload ||
           autoPlay != o.autoPlay || skipPlayed != o.skipPlayed || order != o.order;
}

CCWRSSModule_Option::CCWRSSModule_Option(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CConfWindowInf(kNewsOptionsTemplate, pageList, okButton, font)
{
    // The page list uses this number to pick the icon pair 158 and 165, and draws Name beside the
    // icon.
    Kind = 6;
    Name = fw::LoadResString(kNewsOptionsName);
    Description = fw::LoadResString(kNewsOptionsDescription);
}

int CCWRSSModule_Option::Check(int id) const
{
    // An indeterminate box counts as 0, so the result is comparable with the 1 and 0 that
    // LoadSettings keeps.
    return ::SendMessageW(GetDlgItem(id), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void CCWRSSModule_Option::SetCheck(int id, bool on) const
{
    ::SendMessageW(GetDlgItem(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

BOOL CCWRSSModule_Option::OnInitDialog()
{
    CConfWindowInf::OnInitDialog();
    // Array, chain and kChain run in the same order, so changing kChain changes the order in which
    // the focus moves.
    for (int i = 0; i < 12; ++i) {
        m_controls[i].SubclassDlgItem(UINT(kChain[i]), this);
        m_focusChain.Add(&m_controls[i]);
    }
    // The six strings from 130 and the separately added string 201 give the update list seven
    // entries, as many as kUpdateMinutes has.
    const struct {
        int list;
        UINT first;
        int count;
    } fills[] = {{kUpdateList, 130, 6}, {kItemsList, 136, 6}, {kSwitchList, 142, 7}};
    for (const auto& f : fills) {
        for (int i = 0; i < f.count; ++i) {
            ::SendMessageW(GetDlgItem(f.list), CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(fw::LoadResString(f.first + UINT(i)).c_str()));
        }
    }
    ::SendMessageW(GetDlgItem(kUpdateList), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fw::LoadResString(201).c_str()));
    FillBrowserList();
    return TRUE;
}

void CCWRSSModule_Option::FillBrowserList()
{
    HWND list = GetDlgItem(kBrowserList);
    m_browserKeys.clear();
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    m_browserToSelect.clear();
    // The current user's default browser comes first; the machine-wide one is asked for only when
    // that read fails.
    if (!GetRegString(HKEY_CURRENT_USER, kBrowsersKey, L"", m_browserToSelect)) {
        GetRegString(HKEY_LOCAL_MACHINE, kBrowsersKey, L"", m_browserToSelect);
    }
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBrowsersKey, 0, KEY_READ, &raw) == ERROR_SUCCESS) {
        fw::UniqueHkey browsers(raw);
        for (DWORD index = 0;; ++index) {
            wchar_t name[256] = {};
            // RegEnumKeyExW takes the buffer size in this variable and returns the name's length
            // in it, so it has to be set again for each key.
            DWORD length = 256;
            if (::RegEnumKeyExW(browsers.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            const std::wstring key = std::wstring(kBrowsersKey) + L"\\" + name;
            std::wstring command;
            if (!GetRegPath(HKEY_LOCAL_MACHINE, key + L"\\shell\\open\\command", L"", command)) {
                continue;
            }
            const std::wstring program = FirstCommandToken(command);
            const DWORD attributes = program.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(program.c_str());
            // The second test is an exact comparison: a file with these three attributes and one
            // more is still listed.
            if (attributes == INVALID_FILE_ATTRIBUTES ||
                attributes == (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE)) {
                continue;
            }
            std::wstring display;
            std::wstring localized;
            if (GetRegPath(HKEY_LOCAL_MACHINE, key, L"LocalizedString", localized)) {
                display = BrowserDisplayName(localized);
            }
            // The localized name is preferred, then the text stored at the browser's own key; a
            // browser with neither is left out.
            if (display.empty() && (!GetRegString(HKEY_LOCAL_MACHINE, key, L"", display) || display.empty())) {
                continue;
            }
            // Added only together with a list entry, after all the skips above, so that a list
            // position finds its key here.
            m_browserKeys.push_back(name);
            const int at = int(::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(display.c_str())));
            if (m_browserToSelect == name) {
                ::SendMessageW(list, CB_SETCURSEL, WPARAM(at), 0);
            }
        }
    }
    // Without browsers the choice is disabled. Otherwise the first one is selected when the
    // default browser is not among those listed.
    if (m_browserKeys.empty()) {
        ::EnableWindow(GetDlgItem(kBrowserLabel), FALSE);
        ::EnableWindow(list, FALSE);
    } else if (ComboSelection(list) < 0) {
        ::SendMessageW(list, CB_SETCURSEL, 0, 0);
        m_browserToSelect = m_browserKeys[0];
    }
}

void CCWRSSModule_Option::EnableDependents()
{
    const bool autoSwitch = Check(kAutoSwitch) == 1;
    ::EnableWindow(GetDlgItem(kSwitchLabel), autoSwitch);
    ::EnableWindow(GetDlgItem(kSwitchList), autoSwitch);
    // The browser list needs both the checked box and at least one browser found by
    // FillBrowserList.
    const bool browser = Check(kOpenUrl) == 1 && !m_browserKeys.empty();
    ::EnableWindow(GetDlgItem(kBrowserLabel), browser);
    ::EnableWindow(GetDlgItem(kBrowserList), browser);
    ::EnableWindow(GetDlgItem(kSkipPlayed), Check(kAutoPlay) == 1);
}

bool CCWRSSModule_Option::LoadSettings()
{
    if (!m_hWnd) {
        return false;
    }
    std::wstring chosen;
    // A stored choice replaces the selection made by FillBrowserList, but only while that browser
    // is still listed.
    if (GetRegString(HKEY_CURRENT_USER, kBrowserChoiceKey, L"", chosen)) {
        for (size_t i = 0; i < m_browserKeys.size(); ++i) {
            if (m_browserKeys[i] == chosen) {
                m_browserToSelect = chosen;
                ::SendMessageW(GetDlgItem(kBrowserList), CB_SETCURSEL, WPARAM(i), 0);
                break;
            }
        }
    }
    std::wstring path;
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    // The snapshot is replaced only at the end, so a return of false from here on keeps the former
    // one, although some controls may already show new values.
    if (LoadDataFile(doc, root, path) != S_OK) {
        return false;
    }
    State state;
    std::wstring text;
    std::wstring enable;
    fw::ComPtr<IXMLDOMNode> node;
    fw::ComPtr<IXMLDOMElement> element;
    int value = 0;
    if (SelectXmlNode(doc.Get(), L"./conf_data/interval", node) != S_OK ||
        FAILED(node.As(kIidXmlDomElement, element)) || !GetXmlAttribute(element.Get(), L"enable", enable)) {
        return false;
    }
    state.autoSwitch = enable == L"true" ? 1 : 0;
    SetCheck(kAutoSwitch, state.autoSwitch == 1);
    // A number that is not in the table, such as 45, leaves the selection alone; the check below
    // then fails if the list has none.
    if (SUCCEEDED(GetXmlNodeText(node.Get(), text)) && ReadNumber(text, value) && IndexOf(kSwitchSeconds, value) >= 0) {
        ::SendMessageW(GetDlgItem(kSwitchList), CB_SETCURSEL, WPARAM(IndexOf(kSwitchSeconds, value)), 0);
    }
    if ((state.switchIndex = ComboSelection(GetDlgItem(kSwitchList))) < 0) {
        return false;
    }
    // Each row ties a document path to its list, its number table and the State field that
    // remembers the position.
    const struct {
        const wchar_t* xpath;
        int list;
        const int* table;
        int count;
        int* remembered;
    } lists[] = {
        {L"./conf_data/refresh", kUpdateList, kUpdateMinutes, 7, &state.updateIndex},
        {L"./conf_data/main/maxitem", kItemsList, kItemCounts, 6, &state.itemsIndex},
    };
    for (const auto& l : lists) {
        if (!SelectXmlText(doc.Get(), l.xpath, text)) {
            return false;
        }
        // Text that is not a number ends the loop at once, so the list keeps its selection.
        for (int i = 0; ReadNumber(text, value) && i < l.count; ++i) {
            if (l.table[i] == value) {
                ::SendMessageW(GetDlgItem(l.list), CB_SETCURSEL, WPARAM(i), 0);
            }
        }
        if ((*l.remembered = ComboSelection(GetDlgItem(l.list))) < 0) {
            return false;
        }
    }
    std::wstring openUrl;
    if (SelectXmlNode(doc.Get(), L"./conf_data/main", node) != S_OK || FAILED(node.As(kIidXmlDomElement, element)) ||
        !GetXmlAttribute(element.Get(), L"openURL", openUrl)) {
        return false;
    }
    state.openUrl = openUrl == L"true" ? 1 : 0;
    SetCheck(kOpenUrl, state.openUrl == 1);
    state.order = 0;
    // A missing element or an unknown word means the original order. Case is ignored here, unlike
    // in the comparisons with `true`.
    if (SelectXmlText(doc.Get(), L"./conf_data/main/sort", text)) {
        if (EqualsNoCase(text, L"newer")) {
            state.order = 1;
        } else if (EqualsNoCase(text, L"older")) {
            state.order = 2;
        }
    }
    for (int i = 0; i < 3; ++i) {
        SetCheck(kOriginal + i, state.order == i);
    }
    const struct {
        const wchar_t* xpath;
        // The value used when the element is absent: automatic download counts as on, the other
        // two as off.
        bool missing;
        int id;
        int* remembered;
    } podcast[] = {
        {L"./conf_data/podcast/autoDownload", true, kAutoDownload, &state.autoDownload},
        {L"./conf_data/podcast/autoPlay", false, kAutoPlay, &state.autoPlay},
        {L"./conf_data/podcast/skipPlayed", false, kSkipPlayed, &state.skipPlayed},
    };
    for (const auto& p : podcast) {
        const bool on = SelectXmlText(doc.Get(), p.xpath, text) ? text == L"true" : p.missing;
        *p.remembered = on ? 1 : 0;
        SetCheck(p.id, on);
    }
    // The list positions were read back from the controls and the boxes set from the same values,
    // so IsModified is false right after loading.
    m_loaded = state;
    // Comes after the boxes are set, because it reads their state.
    EnableDependents();
    return true;
}

CCWRSSModule_Option::State CCWRSSModule_Option::Current() const
{
    State state;
    state.switchIndex = ComboSelection(GetDlgItem(kSwitchList));
    state.updateIndex = ComboSelection(GetDlgItem(kUpdateList));
    state.itemsIndex = ComboSelection(GetDlgItem(kItemsList));
    state.autoSwitch = Check(kAutoSwitch);
    state.openUrl = Check(kOpenUrl);
    state.autoDownload = Check(kAutoDownload);
    state.autoPlay = Check(kAutoPlay);
    state.skipPlayed = Check(kSkipPlayed);
    // With neither of the two later buttons checked the order is 0, so the result is always a
    // valid index into kOrderNames.
    state.order = Check(kNewer) ? 1 : Check(kOlder) ? 2 : 0;
    return state;
}

bool CCWRSSModule_Option::IsModified()
{
    return Current() != m_loaded;
}

void CCWRSSModule_Option::SaveBrowserChoice()
{
    const int selected = ComboSelection(GetDlgItem(kBrowserList));
    // Without a valid selection the choice already in the registry stays.
    if (selected >= 0 && size_t(selected) < m_browserKeys.size()) {
        SetRegString(HKEY_CURRENT_USER, kBrowserChoiceKey, L"", m_browserKeys[size_t(selected)]);
    }
}

bool CCWRSSModule_Option::Apply()
{
    // The browser is stored in the registry on its own, so it is kept even when the document
    // cannot be loaded or saved.
    SaveBrowserChoice();
    std::wstring path;
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    if (LoadDataFile(doc, root, path) != S_OK) {
        return false;
    }
    const State state = Current();
    // Position 3 of kSwitchSeconds gives 30; a position outside the table, such as -1 for no
    // selection, gives 0.
    auto valueOf = [](const int* table, int count, int index) {
        return index >= 0 && index < count ? table[index] : 0;
    };
    fw::ComPtr<IXMLDOMNode> interval, refresh, maxitem, main;
    fw::ComPtr<IXMLDOMElement> intervalElement, mainElement;
    std::wstring probe;
    // Everything that LoadSettings insists on is looked up before the first change. `probe` only
    // shows that the attributes exist; its text is not used.
    if (SelectXmlNode(doc.Get(), L"./conf_data/interval", interval) != S_OK ||
        FAILED(interval.As(kIidXmlDomElement, intervalElement)) ||
        !GetXmlAttribute(intervalElement.Get(), L"enable", probe) ||
        SelectXmlNode(doc.Get(), L"./conf_data/refresh", refresh) != S_OK ||
        SelectXmlNode(doc.Get(), L"./conf_data/main/maxitem", maxitem) != S_OK ||
        SelectXmlNode(doc.Get(), L"./conf_data/main", main) != S_OK ||
        FAILED(main.As(kIidXmlDomElement, mainElement)) || !GetXmlAttribute(mainElement.Get(), L"openURL", probe)) {
        return false;
    }
    fw::ComPtr<IXMLDOMNode> podcast;
    HRESULT hr = SelectXmlNode(doc.Get(), L"./conf_data/podcast", podcast);
    // The podcast element is optional when loading, so it is created under the root here when the
    // document has none.
    if (hr == S_FALSE) {
        fw::ScopedBstr tag(L"podcast");
        fw::ComPtr<IXMLDOMElement> created;
        if (!tag.Get() || FAILED(hr = doc.Get()->createElement(tag.Get(), created.Put())) ||
            FAILED(hr = root->appendChild(created.Get(), podcast.Put()))) {
            return false;
        }
    }
    // The chain stops at the first failure. The changes made up to then exist only in memory, and
    // the file keeps its old content because SaveDataFile is not reached.
    if (FAILED(hr) ||
        FAILED(SetXmlAttribute(intervalElement.Get(), L"enable", state.autoSwitch ? L"true" : L"false")) ||
        FAILED(SetXmlNodeText(interval.Get(), std::to_wstring(valueOf(kSwitchSeconds, 7, state.switchIndex)))) ||
        FAILED(SetXmlNodeText(refresh.Get(), std::to_wstring(valueOf(kUpdateMinutes, 7, state.updateIndex)))) ||
        FAILED(SetXmlNodeText(maxitem.Get(), std::to_wstring(valueOf(kItemCounts, 6, state.itemsIndex)))) ||
        FAILED(SetXmlAttribute(mainElement.Get(), L"openURL", state.openUrl ? L"true" : L"false")) ||
        FAILED(SetChildText(doc.Get(), main.Get(), L"sort", kOrderNames[state.order])) ||
        FAILED(SetChildText(doc.Get(), podcast.Get(), L"autoDownload", state.autoDownload ? L"true" : L"false")) ||
        FAILED(SetChildText(doc.Get(), podcast.Get(), L"autoPlay", state.autoPlay ? L"true" : L"false")) ||
        FAILED(SetChildText(doc.Get(), podcast.Get(), L"skipPlayed", state.skipPlayed ? L"true" : L"false"))) {
        return false;
    }
    return SaveDataFile(doc, path);
}

void CCWRSSModule_Option::UpdateForSiteCount(int sites)
{
    const bool any = sites >= 1;
    for (int id : {kUpdateLabel, kItemsLabel, kUpdateList, kItemsList, kAutoSwitch}) {
        ::EnableWindow(GetDlgItem(id), any);
    }
    // The switch time needs at least one site as well as the checked box, so it is worked out
    // apart from the five controls above.
    const bool autoSwitch = any && Check(kAutoSwitch) == 1;
    ::EnableWindow(GetDlgItem(kSwitchLabel), autoSwitch);
    ::EnableWindow(GetDlgItem(kSwitchList), autoSwitch);
}

BOOL CCWRSSModule_Option::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Only these three boxes control whether others are enabled. Their clicks end here; all other
    // messages go to the base page.
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED &&
        (LOWORD(wParam) == kAutoSwitch || LOWORD(wParam) == kOpenUrl || LOWORD(wParam) == kAutoPlay)) {
        EnableDependents();
        *result = 0;
        return TRUE;
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
