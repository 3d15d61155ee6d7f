/*
 * Manages the user's list of clocks and how they are displayed, with one modal dialog for the
 * default clock and another for world clocks. Row n of the list box stands for m_clocks[n], so an
 * insertion, deletion or move is made in both, and the default clock stays at index 0.
 * LoadSettings fills the list from the module's data file and keeps copies as the baseline for
 * IsModified. Apply writes a new document from m_clocks, m_sub and the page's own buttons. Cities
 * come from m_cities, in the list for the current UI language.
 */
#include "CWClockModule.h"

#include "GdiScope.h"
#include "base/UILanguage.h"
#include "base/XmlDoc.h"
#include "framework/Result.h"
#include "framework/WinApp.h"

namespace {
const int kList = 1001;
const int kAdd = 1002;
const int kDelete = 1003;
const int kEdit = 1000;
const int kUp = 1004;
const int kDown = 1005;
const int kAnalog = 1012;
const int kDigital = 1013;
const int kTwelve = 1014;
const int kTwentyFour = 1015;
const int kSeconds = 1016;
const int kCityList = 1018;
const int kNameEdit = 1017;
const int kDaylightGroup = 1019;
// The same number as kSeconds, without a clash: the two controls sit in different dialogs, and
// GetDlgItem looks only in the dialog it is called on.
const int kDaylightBox = 1016;
const int kMaxNameLength = 32;

bool Checked(HWND window)
{
    return ::SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Check(HWND window, bool on)
{
    ::SendMessageW(window, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::wstring WindowText(HWND window)
{
    const int length = ::GetWindowTextLengthW(window);
    // GetWindowTextW also writes a terminating null, so the buffer is one character longer than
    // the text; the resize below drops that extra character again.
    std::wstring text(size_t(length) + 1, L'\0');
    ::GetWindowTextW(window, &text[0], length + 1);
    text.resize(size_t(length));
    return text;
}

bool HasDaylightDates(const CTimeZoneListItem* zone)
{
    // In Windows time zone data a month of 0 means that no changeover date is set. Both dates are
    // needed for a zone to have daylight saving time; a null zone has none.
    return zone && zone->zone.StandardDate.wMonth != 0 && zone->zone.DaylightDate.wMonth != 0;
}

// Creates an element, gives it the text if there is one, and appends it to the parent. A null text
// makes a container. The caller gets the appended node in element and can use it as the next
// parent, as Apply does for root, sub and main.
HRESULT Append(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* name, const std::wstring* text,
               fw::ComPtr<IXMLDOMNode>& element)
{
    fw::ComPtr<IXMLDOMElement> made;
    fw::ScopedBstr tag(name);
    RETURN_IF_FAILED(doc->createElement(tag.Get(), made.Put()));
    if (text) {
        RETURN_IF_FAILED(SetXmlNodeText(made.Get(), *text));
    }
    return parent->appendChild(made.Get(), element.Put());
}

HRESULT AppendValue(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* name, const std::wstring& text)
{
    fw::ComPtr<IXMLDOMNode> element;
    return Append(doc, parent, name, &text, element);
}

// Writes the three display values under the names that LoadSettings reads back for both "sub" and
// "main", so a change here has to be made there as well.
HRESULT AppendDisplay(IXMLDOMDocument* doc, IXMLDOMNode* parent, const CSubClockSettings& values)
{
    RETURN_IF_FAILED(AppendValue(doc, parent, L"mode", values.digital ? L"digital" : L"analog"));
    RETURN_IF_FAILED(AppendValue(doc, parent, L"ampm", values.twelveHour ? L"true" : L"false"));
    return AppendValue(doc, parent, L"seconds", values.seconds ? L"true" : L"false");
}
} // namespace

// Both references are kept, not copied, so the city database and the entry must outlive the
// dialog. The entry is written only in OnOK.
CEditClockDialog::CEditClockDialog(CCityDatabase& cities, CClockEntry& entry, fw::CWnd* parent)
    : PalvoDialog2(kWorldClockDialog, parent), m_cities(cities), m_entry(entry)
{
}

BOOL CEditClockDialog::OnInitDialog()
{
    PalvoDialog2::OnInitDialog();
    HWND edit = GetDlgItem(kNameEdit);
    HWND combo = GetDlgItem(kCityList);
    ::SendMessageW(edit, EM_LIMITTEXT, kMaxNameLength, 0);
    const CCityList* list = m_cities.FindList(GetUILanguage());
    // With no city to offer the dialog cannot give a valid result, so it ends at once as if
    // cancelled.
    if (!list || list->cities.empty()) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    // Filled in file order into a sorted list: the indexes move, the item data (the city) stays.
    const CCityEntry* chosen = nullptr;
    bool regionMatched = false;
    for (const auto& city : list->cities) {
        const int at = int(::SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(city->name.c_str())));
        if (at < 0) {
            continue;
        }
        ::SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), LPARAM(city.get()));
        // Several cities can share a zone. The first one in the file is taken until one whose name
        // equals the stored region replaces it: with cities A and B in the entry's zone and region
        // "B", A is chosen first and then B. If no name matches, A stays.
        if (m_entry.zone && city->zone == m_entry.zone) {
            if (!chosen) {
                chosen = city.get();
            } else if (!regionMatched && city->name == m_entry.region) {
                chosen = city.get();
                regionMatched = true;
            }
        }
    }
    const int count = int(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; chosen && i < count; ++i) {
        if (reinterpret_cast<const CCityEntry*>(::SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0)) == chosen) {
            ::SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
            // The row that stands for the entry as it came in; OnMessage uses it to bring back the
            // user's own name when this row is picked again.
            m_initial = i;
        }
    }
    // Nothing matched: the first city is offered, and its name for a new clock. The entry itself changes only
    // on OK, so a cancelled dialog leaves a clock whose zone this list lacks as it was.
    std::wstring name = m_entry.name;
    if (m_initial < 0) {
        ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
        const auto* first = reinterpret_cast<const CCityEntry*>(::SendMessageW(combo, CB_GETITEMDATA, 0, 0));
        if (name.empty()) {
            name = first->name;
        }
    }
    ::SetWindowTextW(edit, name.c_str());
    Check(GetDlgItem(kDaylightBox), m_entry.daylightSaving != 0);
    // Has to follow the selection above, since it looks at the selected city's zone.
    ShowDaylight();
    UpdateOk();
    return TRUE;
}

// Shows the daylight saving controls only for a selected city whose zone has changeover dates.
// Hiding the box does not clear its check mark, which OnOK still reads.
void CEditClockDialog::ShowDaylight()
{
    HWND combo = GetDlgItem(kCityList);
    const int at = int(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
    const auto* city =
        at < 0 ? nullptr : reinterpret_cast<const CCityEntry*>(::SendMessageW(combo, CB_GETITEMDATA, WPARAM(at), 0));
    const int show = city && HasDaylightDates(city->zone) ? SW_SHOW : SW_HIDE;
    ::ShowWindow(GetDlgItem(kDaylightGroup), show);
    ::ShowWindow(GetDlgItem(kDaylightBox), show);
}

void CEditClockDialog::UpdateOk()
{
    ::EnableWindow(GetDlgItem(IDOK), ::GetWindowTextLengthW(GetDlgItem(kNameEdit)) > 0);
}

void CEditClockDialog::OnOK()
{
    HWND combo = GetDlgItem(kCityList);
    const int at = int(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
    const auto* city =
        at < 0 ? nullptr : reinterpret_cast<const CCityEntry*>(::SendMessageW(combo, CB_GETITEMDATA, WPARAM(at), 0));
    // The same conditions again, whatever the state of the OK button: without a city or a name the
    // dialog stays open and the entry unchanged.
    if (!city || ::GetWindowTextLengthW(GetDlgItem(kNameEdit)) == 0) {
        return;
    }
    m_entry.SetName(WindowText(GetDlgItem(kNameEdit)));
    m_entry.daylightSaving = Checked(GetDlgItem(kDaylightBox)) ? 1 : 0;
    m_entry.zone = city->zone;
    // The chosen city supplies the zone now, so a key kept from a zone unknown to this machine
    // must not remain beside it.
    m_entry.unknownZone.clear();
    m_entry.region = city->name;
    EndDialog(IDOK);
}

BOOL CEditClockDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_COMMAND && LOWORD(wParam) == kNameEdit && HIWORD(wParam) == EN_CHANGE) {
        UpdateOk();
        *result = 0;
        return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == kCityList && HIWORD(wParam) == CBN_SELCHANGE) {
        HWND combo = GetDlgItem(kCityList);
        const int at = int(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
        // Another city puts its own name into the edit box, replacing what was typed. Going back
        // to the initial row restores the entry's name instead, which may be one the user made up:
        // a clock named "Office" gets "Office" back, not the city's name.
        if (at != m_initial && at >= 0) {
            const auto* city =
                reinterpret_cast<const CCityEntry*>(::SendMessageW(combo, CB_GETITEMDATA, WPARAM(at), 0));
            ::SetWindowTextW(GetDlgItem(kNameEdit), city->name.c_str());
        } else if (at == m_initial) {
            ::SetWindowTextW(GetDlgItem(kNameEdit), m_entry.name.c_str());
        }
        ShowDaylight();
        UpdateOk();
        *result = 0;
        return TRUE;
    }
    return PalvoDialog2::OnMessage(msg, wParam, lParam, result);
}

// Works directly on the caller's entry and sub settings, without a copy in between; both change
// only in OnOK, so a cancelled dialog leaves them alone. The display options edited here are those
// of "sub"; those of "main" are on the page itself.
CEditDClockDialog::CEditDClockDialog(CClockEntry& entry, CSubClockSettings& sub, fw::CWnd* parent)
    : PalvoDialog2(kDefaultClockDialog, parent), m_entry(entry), m_sub(sub)
{
}

BOOL CEditDClockDialog::OnInitDialog()
{
    PalvoDialog2::OnInitDialog();
    HWND edit = GetDlgItem(kNameEdit);
    ::SendMessageW(edit, EM_LIMITTEXT, kMaxNameLength, 0);
    ::SetWindowTextW(edit, m_entry.name.c_str());
    // Only the button to be set is touched in each pair, as neither has been checked at this
    // point.
    Check(GetDlgItem(m_sub.digital ? kDigital : kAnalog), true);
    Check(GetDlgItem(m_sub.twelveHour == 1 ? kTwelve : kTwentyFour), true);
    Check(GetDlgItem(kSeconds), m_sub.seconds == 1);
    ::EnableWindow(GetDlgItem(IDOK), ::GetWindowTextLengthW(edit) > 0);
    return TRUE;
}

void CEditDClockDialog::OnOK()
{
    // An empty name keeps the dialog open, with nothing written to the entry or to m_sub.
    if (::GetWindowTextLengthW(GetDlgItem(kNameEdit)) == 0) {
        return;
    }
    m_entry.SetName(WindowText(GetDlgItem(kNameEdit)));
    m_sub.digital = Checked(GetDlgItem(kDigital)) ? 1 : 0;
    m_sub.twelveHour = Checked(GetDlgItem(kTwelve)) ? 1 : 0;
    m_sub.seconds = Checked(GetDlgItem(kSeconds)) ? 1 : 0;
    EndDialog(IDOK);
}

BOOL CEditDClockDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_COMMAND && LOWORD(wParam) == kNameEdit && HIWORD(wParam) == EN_CHANGE) {
        ::EnableWindow(GetDlgItem(IDOK), ::GetWindowTextLengthW(GetDlgItem(kNameEdit)) > 0);
        *result = 0;
        return TRUE;
    }
    return PalvoDialog2::OnMessage(msg, wParam, lParam, result);
}

CCWClockModule::CCWClockModule(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CConfWindowInf(kClockTemplate, pageList, okButton, font)
{
    Kind = 4;
    Name = fw::LoadResString(kClockName);
    Description = fw::LoadResString(kClockDescription);
}

BOOL CCWClockModule::OnInitDialog()
{
    CConfWindowInf::OnInitDialog();
    m_list.SubclassDlgItem(kList, this);
    const std::pair<fw::CWnd*, int> controls[] = {
        {&m_add, kAdd},         {&m_delete, kDelete}, {&m_edit, kEdit},
        {&m_up, kUp},           {&m_down, kDown},     {&m_analog, kAnalog},
        {&m_digital, kDigital}, {&m_twelve, kTwelve}, {&m_twentyFour, kTwentyFour},
        {&m_seconds, kSeconds}};
    for (const auto& control : controls) {
        control.first->SubclassDlgItem(UINT(control.second), this);
    }
    // The cast gives the braced list a single element type: m_list is of another class than the
    // buttons, and the type could not be deduced from mixed pointers.
    for (fw::CWnd* w : {static_cast<fw::CWnd*>(&m_list), &m_add, &m_delete, &m_edit, &m_up, &m_down, &m_analog,
                        &m_digital, &m_twelve, &m_twentyFour, &m_seconds}) {
        m_focusChain.Add(w);
    }
    m_list.Palvo();
    LoadCities();
    // Nothing is selected yet, so there is no row for these to act on; UpdateButtons turns them on
    // after LoadSettings has selected one.
    for (fw::CWnd* w : {&m_delete, &m_edit, &m_up, &m_down}) {
        ::EnableWindow(w->GetSafeHwnd(), FALSE);
    }
    return TRUE;
}

// Builds the line shown for a clock: its name, shortened to the row's width, plus a suffix for the
// default clock. The full name stays in the entry.
std::wstring CCWClockModule::ListText(const CClockEntry& entry, bool isDefault) const
{
    HWND list = m_list.GetSafeHwnd();
    RECT item = {};
    // When the first row gives no usable rectangle, the client area's width and a height of 18
    // stand in for it.
    if (::SendMessageW(list, LB_GETITEMRECT, 0, LPARAM(&item)) == LB_ERR || item.right <= item.left) {
        ::GetClientRect(list, &item);
        item.bottom = item.top + 18;
    }
    item.left += 4;
    const std::wstring suffix = isDefault ? fw::LoadResString(kDefaultClockSuffix) : std::wstring();
    fw::UniqueMemoryDc memory;
    {
        CWindowDc window(list);
        memory.reset(::CreateCompatibleDC(window.get()));
    }
    // Text has to be measured in the list's own font. Declared after the memory DC, this scope
    // ends before it, so the old font is selected back while the DC still exists.
    CSelectScope font(memory.get(), HGDIOBJ(::SendMessageW(list, WM_GETFONT, 0, 0)));
    if (isDefault) {
        SIZE size = {};
        ::GetTextExtentPoint32W(memory.get(), suffix.c_str(), int(suffix.size()), &size);
        // Room for the suffix is taken off before the name is fitted, so it is the name that gets
        // shortened. In a row from 4 to 200 with a suffix 60 wide, the name has to fit between 4
        // and 140.
        item.right -= size.cx;
    }
    return FitTextWithEllipsis(memory.get(), entry.name, item) + suffix;
}

// Fills the entry from a "clock" element and returns false if it cannot be used. The display text
// is required, and it serves as the name when there is none. Without a locale the clock has no
// zone and is complete at that point; with one, the daylight saving value is required too.
bool CCWClockModule::ReadClock(IXMLDOMNode* node, CClockEntry& entry)
{
    if (!SelectXmlText(node, L"./display", entry.display)) {
        return false;
    }
    if (!SelectXmlText(node, L"./name", entry.name)) {
        entry.name = entry.display;
    }
    std::wstring locale;
    if (!SelectXmlText(node, L"./locale", locale)) {
        return true;
    }
    entry.zone = m_cities.Zones().FindByKeyName(locale);
    // A zone this machine lacks (the file came from another machine) keeps its key: the clock stays the user's,
    // written back as it was.
    entry.unknownZone = entry.zone ? std::wstring() : locale;
    std::wstring daylight;
    if (!entry.IsWorldClock() || !SelectXmlText(node, L"./daylightsaving", daylight)) {
        return false;
    }
    entry.daylightSaving = daylight == L"true" ? 1 : 0;
    // The region is optional, so the result of the read is ignored; Apply leaves the element out
    // when it is empty.
    entry.region.clear();
    SelectXmlText(node, L"./region", entry.region);
    return true;
}

bool CCWClockModule::LoadSettings()
{
    if (!m_hWnd) {
        return false;
    }
    // Without cities (a damaged citydb.dat) the user's clocks still load and stay; only Add has nothing to offer.
    const bool canAdd = HasCities();
    HWND list = m_list.GetSafeHwnd();
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // Both lists are emptied together with the list box, before the file is read, so no clock from
    // an earlier load stays behind if this one stops halfway.
    m_clocks.clear();
    m_loadedClocks.clear();
    std::wstring path;
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    if (LoadDataFile(doc, root, path) != S_OK) {
        return false;
    }
    std::wstring values[6];
    const wchar_t* const paths[6] = {L"./sub/mode",  L"./sub/ampm",  L"./sub/seconds",
                                     L"./main/mode", L"./main/ampm", L"./main/seconds"};
    for (int i = 0; i < 6; ++i) {
        if (!SelectXmlText(root.Get(), paths[i], values[i])) {
            fw::ComPtr<IXMLDOMNode> node;
            // A value whose text cannot be read is accepted as long as its element exists. It
            // stays empty and so means analog, 24 hours or no seconds; a missing element ends the
            // load.
            if (SelectXmlNode(root.Get(), paths[i], node) != S_OK) {
                return false;
            }
        }
    }
    m_sub = {values[0] == L"digital", values[1] == L"true", values[2] == L"true"};
    Check(m_digital.GetSafeHwnd(), values[3] == L"digital");
    Check(m_analog.GetSafeHwnd(), values[3] != L"digital");
    Check(m_twelve.GetSafeHwnd(), values[4] == L"true");
    Check(m_twentyFour.GetSafeHwnd(), values[4] != L"true");
    Check(m_seconds.GetSafeHwnd(), values[5] == L"true");
    fw::ComPtr<IXMLDOMNodeList> nodes;
    long count = 0;
    // The file must hold from 1 to kMaxClocks clocks, since index 0 is needed for the default
    // clock.
    if (SelectXmlNodes(root.Get(), L"./main/clock", nodes) != S_OK || FAILED(nodes->get_length(&count)) || count == 0 ||
        count > kMaxClocks) {
        return false;
    }
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> node;
        auto entry = std::make_unique<CClockEntry>();
        // One unusable clock ends the whole load, as does a world clock in first place, which
        // belongs to the default clock.
        if (FAILED(nodes->get_item(i, node.Put())) || !node || !ReadClock(node.Get(), *entry) ||
            (i == 0 && entry->IsWorldClock())) {
            return false;
        }
        entry->listText = ListText(*entry, i == 0);
        ::SendMessageW(list, LB_ADDSTRING, 0, LPARAM(entry->listText.c_str()));
        m_clocks.push_back(std::move(entry));
    }
    m_loadedSub = m_sub;
    // The baseline is read back from the buttons, in the same way as IsModified reads them later,
    // so both sides of that comparison come from the same source.
    m_loadedMain = {Checked(m_digital.GetSafeHwnd()), Checked(m_twelve.GetSafeHwnd()),
                    Checked(m_seconds.GetSafeHwnd())};
    // Real copies are needed here: the dialogs change the entries of m_clocks in place, and shared
    // objects would never differ.
    for (const auto& clock : m_clocks) {
        m_loadedClocks.push_back(std::make_unique<CClockEntry>(*clock));
    }
    ::EnableWindow(m_add.GetSafeHwnd(), canAdd && m_clocks.size() < size_t(kMaxClocks));
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the buttons are updated by hand.
    UpdateButtons();
    return true;
}

bool CCWClockModule::IsModified()
{
    const CSubClockSettings main = {Checked(m_digital.GetSafeHwnd()), Checked(m_twelve.GetSafeHwnd()),
                                    Checked(m_seconds.GetSafeHwnd())};
    if (m_sub.digital != m_loadedSub.digital || m_sub.twelveHour != m_loadedSub.twelveHour ||
        m_sub.seconds != m_loadedSub.seconds || main.digital != m_loadedMain.digital ||
        main.twelveHour != m_loadedMain.twelveHour || main.seconds != m_loadedMain.seconds ||
        m_clocks.size() != m_loadedClocks.size()) {
        return true;
    }
    // The sizes are equal here, so one index fits both lists. Clocks are compared by position,
    // which makes a changed order count as a modification too.
    for (size_t i = 0; i < m_clocks.size(); ++i) {
        if (m_clocks[i]->Differs(*m_loadedClocks[i])) {
            return true;
        }
    }
    return false;
}

// Builds the document from nothing instead of editing the old file, so only what is appended here
// survives an Apply. Once a step has failed, hr stops the later ones, and the file is saved only
// when all have succeeded.
bool CCWClockModule::Apply()
{
    CXmlDoc doc;
    if (doc.Create() != S_OK) {
        return false;
    }
    IXMLDOMDocument* dom = doc.Get();
    fw::ComPtr<IXMLDOMNode> root;
    fw::ComPtr<IXMLDOMNode> sub;
    fw::ComPtr<IXMLDOMNode> main;
    const CSubClockSettings mainValues = {Checked(m_digital.GetSafeHwnd()), Checked(m_twelve.GetSafeHwnd()),
                                          Checked(m_seconds.GetSafeHwnd())};
    // The document itself is the parent here, which makes this element the root.
    HRESULT hr = Append(dom, dom, L"conf_data", nullptr, root);
    if (SUCCEEDED(hr)) {
        hr = Append(dom, root.Get(), L"sub", nullptr, sub);
    }
    if (SUCCEEDED(hr)) {
        hr = AppendDisplay(dom, sub.Get(), m_sub);
    }
    if (SUCCEEDED(hr)) {
        hr = Append(dom, root.Get(), L"main", nullptr, main);
    }
    if (SUCCEEDED(hr)) {
        hr = AppendDisplay(dom, main.Get(), mainValues);
    }
    // Written in list order, which LoadSettings relies on: the first "clock" element is read as
    // the default clock.
    for (const auto& clock : m_clocks) {
        fw::ComPtr<IXMLDOMNode> element;
        if (SUCCEEDED(hr)) {
            hr = Append(dom, main.Get(), L"clock", nullptr, element);
        }
        // The presence of a locale is what makes ReadClock go on to zone, daylight saving and
        // region, so the default clock is written without one.
        if (SUCCEEDED(hr) && clock->IsWorldClock()) {
            hr = AppendValue(dom, element.Get(), L"locale", clock->ZoneKey());
        }
        if (SUCCEEDED(hr)) {
            hr = AppendValue(dom, element.Get(), L"display", clock->display);
        }
        if (SUCCEEDED(hr)) {
            hr = AppendValue(dom, element.Get(), L"name", clock->name);
        }
        if (SUCCEEDED(hr) && clock->IsWorldClock()) {
            hr = AppendValue(dom, element.Get(), L"daylightsaving", clock->daylightSaving ? L"true" : L"false");
            if (SUCCEEDED(hr) && !clock->region.empty()) {
                hr = AppendValue(dom, element.Get(), L"region", clock->region);
            }
        }
    }
    if (FAILED(hr)) {
        return false;
    }
    std::wstring path;
    GetDataFilePath(path);
    return SaveDataFile(doc, path);
}

// Sets the buttons for the selected row, keeping the default clock first and undeletable. With
// three clocks, row 0 allows only Edit, row 1 also Delete and Down, and row 2 Edit, Delete and Up.
// Up starts at row 2 because row 1 would otherwise take the default clock's place. Without a
// selection the buttons stay as they are.
void CCWClockModule::UpdateButtons()
{
    const int at = int(::SendMessageW(m_list.GetSafeHwnd(), LB_GETCURSEL, 0, 0));
    if (at < 0) {
        return;
    }
    ::EnableWindow(m_edit.GetSafeHwnd(), TRUE);
    ::EnableWindow(m_delete.GetSafeHwnd(), at > 0);
    ::EnableWindow(m_up.GetSafeHwnd(), at >= 2);
    ::EnableWindow(m_down.GetSafeHwnd(), at > 0 && at + 1 < int(m_clocks.size()));
}

bool CCWClockModule::HasCities() const
{
    const CCityList* cities = m_cities.FindList(GetUILanguage());
    return cities && !cities->cities.empty();
}

void CCWClockModule::EnsureFocus()
{
    // No window of this thread has the focus, for instance because the focused button has just
    // been disabled. The list takes it, so that the keyboard keeps working on the page.
    if (!::GetFocus()) {
        ::SetFocus(m_list.GetSafeHwnd());
    }
}

INT_PTR CCWClockModule::EditWorldClock(CClockEntry& entry)
{
    // The dialog works on a copy, which replaces the entry only on OK.
    CClockEntry edited(entry);
    CEditClockDialog dialog(m_cities, edited, this);
    const INT_PTR result = dialog.DoModal();
    if (result == IDOK) {
        entry = edited;
    }
    return result;
}

INT_PTR CCWClockModule::EditDefaultClock(CClockEntry& entry, CSubClockSettings& sub)
{
    CEditDClockDialog dialog(entry, sub, this);
    return dialog.DoModal();
}

int CCWClockModule::AskDelete()
{
    return fw::AfxMessageBox(kClockDeleteQuestion, MB_YESNO | MB_ICONEXCLAMATION);
}

void CCWClockModule::OnAdd()
{
    if (m_clocks.size() >= size_t(kMaxClocks)) {
        return;
    }
    auto entry = std::make_unique<CClockEntry>();
    if (EditWorldClock(*entry) == IDOK) {
        HWND list = m_list.GetSafeHwnd();
        entry->listText = ListText(*entry, false);
        const int selected = int(::SendMessageW(list, LB_GETCURSEL, 0, 0));
        // The new clock goes below the selected one, or to the end without a selection. With row 0
        // selected it becomes row 1, so it can never get ahead of the default clock.
        const int at = selected >= 0 ? selected + 1 : int(m_clocks.size());
        ::SendMessageW(list, LB_INSERTSTRING, WPARAM(at), LPARAM(entry->listText.c_str()));
        m_clocks.insert(m_clocks.begin() + at, std::move(entry));
        ::EnableWindow(m_add.GetSafeHwnd(), HasCities() && m_clocks.size() < size_t(kMaxClocks));
        // The selected row may have been the last one until now, in which case Down becomes
        // available.
        UpdateButtons();
    }
    EnsureFocus();
}

void CCWClockModule::OnDelete()
{
    HWND list = m_list.GetSafeHwnd();
    const int at = int(::SendMessageW(list, LB_GETCURSEL, 0, 0));
    // Row 0 is the default clock and cannot be deleted; -1 means that nothing is selected. The
    // question is asked only for a row that can go.
    if (at <= 0 || AskDelete() != IDYES) {
        return;
    }
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    const LRESULT top = ::SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    ::SendMessageW(list, LB_DELETESTRING, WPARAM(at), 0);
    m_clocks.erase(m_clocks.begin() + at);
    ::SendMessageW(list, LB_SETTOPINDEX, WPARAM(top), 0);
    // Deleting the selected row leaves the list without a selection. UpdateButtons would return
    // early in that case, so the four buttons are disabled directly.
    for (fw::CWnd* w : {&m_delete, &m_edit, &m_up, &m_down}) {
        ::EnableWindow(w->GetSafeHwnd(), FALSE);
    }
    ::EnableWindow(m_add.GetSafeHwnd(), HasCities());
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
    EnsureFocus();
}

void CCWClockModule::OnEdit()
{
    HWND list = m_list.GetSafeHwnd();
    const int at = int(::SendMessageW(list, LB_GETCURSEL, 0, 0));
    if (at < 0 || size_t(at) >= m_clocks.size()) {
        return;
    }
    CClockEntry& entry = *m_clocks[size_t(at)];
    // Row 0 opens the default clock's dialog, which edits m_sub as well; other rows open the world
    // clock dialog.
    if ((at == 0 ? EditDefaultClock(entry, m_sub) : EditWorldClock(entry)) != IDOK) {
        return;
    }
    // A list box cannot change a row's text, so the row is deleted and inserted again. That loses
    // the selection and may scroll the list, which is why both are restored afterwards.
    const LRESULT top = ::SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    entry.listText = ListText(entry, at == 0);
    ::SendMessageW(list, LB_DELETESTRING, WPARAM(at), 0);
    ::SendMessageW(list, LB_INSERTSTRING, WPARAM(at), LPARAM(entry.listText.c_str()));
    ::SendMessageW(list, LB_SETCURSEL, WPARAM(at), 0);
    ::SendMessageW(list, LB_SETTOPINDEX, WPARAM(top), 0);
}

// Moves the selected clock by one row, -1 for up and 1 for down.
void CCWClockModule::Move(int step)
{
    HWND list = m_list.GetSafeHwnd();
    const int at = int(::SendMessageW(list, LB_GETCURSEL, 0, 0));
    const int to = at + step;
    // Neither end of the move may be row 0, and the target must exist. Row 1 with step -1 gives 0
    // and is refused.
    if (at <= 0 || to <= 0 || size_t(to) >= m_clocks.size()) {
        return;
    }
    // The swap comes first, so the text to insert is already found at the new index.
    std::swap(m_clocks[size_t(at)], m_clocks[size_t(to)]);
    const std::wstring text = m_clocks[size_t(to)]->listText;
    ::SendMessageW(list, LB_DELETESTRING, WPARAM(at), 0);
    ::SendMessageW(list, LB_INSERTSTRING, WPARAM(to), LPARAM(text.c_str()));
    ::SendMessageW(list, LB_SETCURSEL, WPARAM(to), 0);
    // Keep the moved line in view.
    RECT client = {};
    ::GetClientRect(list, &client);
    const int itemHeight = int(::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    // The number of whole rows that fit. With 5 visible rows, top row 2 and target 7, the target
    // is just below the view (7 >= 2 + 5), and the top becomes 7 - 5 + 1 = 3, which shows it as
    // the last row.
    const int visible = itemHeight > 0 ? (client.bottom - client.top) / itemHeight : 1;
    const int top = int(::SendMessageW(list, LB_GETTOPINDEX, 0, 0));
    if (to < top) {
        ::SendMessageW(list, LB_SETTOPINDEX, WPARAM(to), 0);
    } else if (visible > 0 && to >= top + visible) {
        ::SendMessageW(list, LB_SETTOPINDEX, WPARAM(to - visible + 1), 0);
    }
    // The selection was set by code, which sends no LBN_SELCHANGE, and the new position may allow
    // other moves.
    UpdateButtons();
    EnsureFocus();
}

BOOL CCWClockModule::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_COMMAND) {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == kList && code == LBN_SELCHANGE) {
            UpdateButtons();
            *result = 0;
            return TRUE;
        }
        if (code == BN_CLICKED) {
            switch (id) {
            case kAdd:
                OnAdd();
                break;
            case kDelete:
                OnDelete();
                break;
            case kEdit:
                OnEdit();
                break;
            case kUp:
                Move(-1);
                break;
            case kDown:
                Move(1);
                break;
            default:
                // Clicks on other controls, such as the display buttons, go to the base class;
                // their state is read only when IsModified or Apply needs it.
                return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
            }
            *result = 0;
            return TRUE;
        }
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
