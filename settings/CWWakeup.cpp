/*
 * Edits the wake-up timer: on or off, time, days, album, song and volume. The existence of a
 * shortcut is the on state, while the schedule, the music choice and the volume are stored
 * separately. LoadSettings fills the controls and keeps the loaded schedule, against which
 * IsModified compares before Apply writes. The music library is read by a worker that PrepareData
 * starts; its posted message leads to OnLibraryLoaded on the page's thread, which fills the album
 * list and from it the song list. While m_loading is set, both lists keep their loading text.
 */
#include "CWWakeup.h"

#include "base/CommonMessage.h"
#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/ProcessUtil.h"
#include "base/UILanguage.h"
#include "base/XmlDoc.h"
#include "framework/WinApp.h"

#include <algorithm>
#include <commctrl.h>
#include <shellapi.h>

namespace {
const int kExplanation = 1008;
const int kOnOff = 1016;
const int kScheduleGroup = 1007;
const int kTimeLabel = 1006;
const int kHourList = 1048;
const int kHourLabel = 1010;
const int kMinuteList = 1022;
const int kMinuteLabel = 1011;
const int kAmPmList = 1055;
const int kDayLabel = 1044;
// The position in this array and in kDayBoxes is the day's index in the schedule, so both must
// keep the same order.
const int kDayLabels[7] = {1043, 1042, 1041, 1040, 1039, 1038, 1035};
const int kDayBoxes[7] = {1049, 1025, 1026, 1027, 1028, 1029, 1030};
// Shown while the timer is on and no day is ticked: the schedule saves, but no alarm would ever ring.
const int kNoDayNote = 1061;
const int kAlbumLabel = 1034;
const int kAlbumList = 1018;
const int kSongLabel = 1033;
const int kSongList = 1021;
const int kSetVolume = 1031;
const int kVolumeLabel = 1032;
const int kVolume = 1020;
const int kMinusMark = 1053;
const int kPlusMark = 1054;
const int kClockStyle = 1056;

const wchar_t* const kLanguageCodes[] = {L"jpn", L"fra", L"gbr", L"ita", L"deu", L"usa"};

// Returns the new entry's index, or the negative CB_ERR or CB_ERRSPACE when the box refuses it.
// The data identifies the entry later, whatever its position.
int AddComboText(HWND combo, const std::wstring& text, LPARAM data)
{
    const int at = int(::SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(text.c_str())));
    if (at >= 0) {
        ::SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), data);
    }
    return at;
}

int Selection(HWND combo)
{
    return int(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

// Gives -1 without a selection, which is also the data of the album list's none entry, so callers
// treat both cases alike.
LPARAM SelectionData(HWND combo)
{
    const int at = Selection(combo);
    return at < 0 ? LPARAM(-1) : LPARAM(::SendMessageW(combo, CB_GETITEMDATA, WPARAM(at), 0));
}
} // namespace

CCWWakeup::CCWWakeup(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CConfWindowInf(kWakeupTemplate, pageList, okButton, font)
{
    Kind = 2;
    Name = fw::LoadResString(kWakeupName);
    Description = fw::LoadResString(kWakeupDescription);
    // Can be replaced until PrepareData runs, which copies it for the worker.
    libraryFactory = [] { return std::make_unique<CWakeupLibrary>(); };
}

// What the worker hands to the page: the library it loaded, or none.
struct CCWWakeup::LibraryLoad {
    // Set by the worker before it posts its message and taken by the page afterwards; when the
    // load fails it stays null.
    std::unique_ptr<CWakeupLibrary> library;
};

namespace {
// The worker's word to the page that the library is read.
const UINT kLibraryLoadedMessage = WM_APP + 0x57;
// A library service may stay busy for minutes: the load ends at the worker's flag, and a worker held longer in a
// call of the service is left to run out alone.
const DWORD kLibraryStopWaitMs = 2000;
} // namespace

CCWWakeup::~CCWWakeup()
{
    m_worker.StopOrAbandon(kLibraryStopWaitMs);
}

std::wstring CCWWakeup::UnescapeXmlText(const std::wstring& text)
{
    std::wstring out = text;
    // The ampersand comes last so that text escaped twice loses only one level: "&amp;lt;" becomes
    // "&lt;" and not "<".
    const std::pair<const wchar_t*, const wchar_t*> entities[] = {
        {L"&gt;", L">"}, {L"&lt;", L"<"}, {L"&apos;", L"'"}, {L"&quot;", L"\""}, {L"&amp;", L"&"}};
    for (const auto& entity : entities) {
        const std::wstring from = entity.first;
        // The search goes on behind the character just put in, so "&amp;amp;" ends as "&amp;" and
        // is not unescaped again.
        for (size_t at = out.find(from); at != std::wstring::npos; at = out.find(from, at + 1)) {
            out.replace(at, from.size(), entity.second);
        }
    }
    return out;
}

bool CCWWakeup::IsChecked(int id) const
{
    return ::SendMessageW(GetDlgItem(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CCWWakeup::Enable(int id, bool enable) const
{
    ::EnableWindow(GetDlgItem(id), enable ? TRUE : FALSE);
}

// The mode is taken from the enabled state of a control; without that control the page uses 24
// hours. The filling of the hour list, LoadSchedule and ChosenHour must all see the same answer,
// because it decides which hour a list index stands for.
bool CCWWakeup::TwelveHourMode() const
{
    HWND style = GetDlgItem(kClockStyle);
    return style && ::IsWindowEnabled(style);
}

BOOL CCWWakeup::OnInitDialog()
{
    CConfWindowInf::OnInitDialog();
    LoadPlaceholders();

    m_onOff.SubclassDlgItem(kOnOff, this);
    m_hour.SubclassDlgItem(kHourList, this);
    m_minute.SubclassDlgItem(kMinuteList, this);
    m_ampm.SubclassDlgItem(kAmPmList, this);
    for (int day = 0; day < 7; ++day) {
        m_days[day].SubclassDlgItem(UINT(kDayBoxes[day]), this);
    }
    m_album.SubclassDlgItem(kAlbumList, this);
    m_song.SubclassDlgItem(kSongList, this);
    m_setVolume.SubclassDlgItem(kSetVolume, this);
    m_volume.SubclassDlgItem(kVolume, this);
    for (fw::CWnd* w : {&m_onOff, &m_hour, &m_minute, &m_ampm}) {
        m_focusChain.Add(w);
    }
    for (fw::CWnd& day : m_days) {
        m_focusChain.Add(&day);
    }
    for (fw::CWnd* w : {&m_album, &m_song, &m_setVolume, &m_volume}) {
        m_focusChain.Add(w);
    }

    const bool twelve = TwelveHourMode();
    // In 12-hour mode the hours 1 to 12 sit at the indexes 0 to 11, otherwise index and hour are
    // equal. The preselected index 6 is therefore 7 or 6 o'clock. All index arithmetic in this
    // class relies on the entries staying in the order they are added.
    for (int h = twelve ? 1 : 0; h <= (twelve ? 12 : 23); ++h) {
        AddComboText(m_hour.GetSafeHwnd(), std::to_wstring(h), h);
    }
    ::SendMessageW(m_hour.GetSafeHwnd(), CB_SETCURSEL, 6, 0);
    for (int m = 0; m < 60; ++m) {
        AddComboText(m_minute.GetSafeHwnd(), std::to_wstring(m), m);
    }
    ::SendMessageW(m_minute.GetSafeHwnd(), CB_SETCURSEL, 0, 0);
    AddComboText(m_ampm.GetSafeHwnd(), fw::LoadResString(kAmString), 0);
    AddComboText(m_ampm.GetSafeHwnd(), fw::LoadResString(kPmString), 1);
    ::SendMessageW(m_ampm.GetSafeHwnd(), CB_SETCURSEL, 0, 0);
    ::SendMessageW(m_volume.GetSafeHwnd(), TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    ::SendMessageW(m_volume.GetSafeHwnd(), TBM_SETPAGESIZE, 0, 10);
    return TRUE;
}

// Reads the texts shown for albums and tracks without a title from the locale file of the UI
// language. Both are cleared first, so they stay empty when the folder, the file or the attribute
// is missing.
void CCWWakeup::LoadPlaceholders()
{
    m_trackPlaceholder.clear();
    m_albumPlaceholder.clear();
    const int language = GetUILanguage();
    // Language 5 gives usa.xml; 0 and every number outside 1 to 5 give jpn.xml.
    const wchar_t* code = language >= 1 && language <= 5 ? kLanguageCodes[language] : kLanguageCodes[0];
    const std::wstring folder = GetModuleDataFolder(false, L"Music\\locale");
    if (folder.empty()) {
        return;
    }
    const std::wstring path = folder + L"\\" + code + L".xml";
    if (!FileExists(path)) {
        return;
    }
    CXmlDoc doc;
    if (doc.LoadFile(path) != S_OK) {
        return;
    }
    std::wstring text;
    if (SelectXmlText(doc.Get(), L"/localeText/noData/@pTitle", text)) {
        m_trackPlaceholder = text;
    }
    if (SelectXmlText(doc.Get(), L"/localeText/noData/@mAlbumTitle", text)) {
        m_albumPlaceholder = text;
    }
}

// Starts the library load unless the library is there or on its way. False means that there is no
// factory, no window or no started worker; nothing is marked as loading then, so a later call
// tries again.
bool CCWWakeup::PrepareData()
{
    if (m_library || m_loading) {
        return true;
    }
    if (!libraryFactory || !m_hWnd) {
        return false;
    }
    auto load = std::make_shared<LibraryLoad>();
    const auto factory = libraryFactory;
    const HWND page = m_hWnd;
    m_worker.StopOrAbandon(kLibraryStopWaitMs);
    // The worker gets copies and the bare window handle but not this, because it may outlast the
    // page when it is abandoned. The shared load object keeps the result alive for whichever side
    // finishes last.
    const bool started = m_worker.Start(L"wake-up library", [load, factory, page](const StopFlag& stop) {
        // COM is initialised per thread, so the worker needs its own. Being declared before the
        // library, it is also released after it when a failed load destroys the library here.
        fw::ScopedCoInit com;
        std::unique_ptr<CWakeupLibrary> library = SUCCEEDED(com.Result()) ? factory() : nullptr;
        if (library && library->Load(&stop)) {
            // Called while this thread's COM is still initialised; once moved, the library
            // outlives the thread and belongs to the page.
            library->ReleaseSources();
            load->library = std::move(library);
        } else if (library) {
            library->ReleaseSources();
        }
        ::PostMessageW(page, kLibraryLoadedMessage, 0, 0);
    });
    if (!started) {
        return false;
    }
    // Set only after a successful start. The worker's message cannot be handled before this line,
    // since it is dispatched by the page's own thread.
    m_loading = std::move(load);
    ShowLoading();
    return true;
}

void CCWWakeup::ShowLoading()
{
    for (fw::CWnd* list : {&m_album, &m_song}) {
        ::SendMessageW(list->GetSafeHwnd(), CB_RESETCONTENT, 0, 0);
        // The data -2 is no group index and also differs from the -1 of the none entry.
        AddComboText(list->GetSafeHwnd(), fw::LoadResString(kLibraryLoadingString), LPARAM(-2));
        ::SendMessageW(list->GetSafeHwnd(), CB_SETCURSEL, 0, 0);
    }
    Enable(kSongLabel, false);
    Enable(kSongList, false);
}

void CCWWakeup::OnLibraryLoaded()
{
    // Without a load in progress a late message must not touch the lists.
    if (!m_loading) {
        return;
    }
    // The worker posts as its last step: its end is a moment away.
    m_worker.StopOrAbandon(kLibraryStopWaitMs);
    // m_loading has to be empty before the lists are filled: FillSongList returns at once while it
    // is set and would leave the loading text standing.
    std::shared_ptr<LibraryLoad> load = std::move(m_loading);
    m_library = std::move(load->library);
    if (m_library) {
        FillAlbumList();
    } else {
        // Nothing answered: the lists stay empty, and the next visit of the page asks again.
        ::SendMessageW(m_album.GetSafeHwnd(), CB_RESETCONTENT, 0, 0);
        ::SendMessageW(m_song.GetSafeHwnd(), CB_RESETCONTENT, 0, 0);
    }
}

bool CCWWakeup::LoadSettings()
{
    if (!m_hWnd) {
        return false;
    }
    LoadSchedule();
    // Does nothing as long as there is no library; OnLibraryLoaded calls it again when one
    // arrives.
    FillAlbumList();
    LoadVolume();
    return true;
}

void CCWWakeup::LoadSchedule()
{
    m_loadedOn = WakeupShortcutExists();
    m_loaded = ReadWakeupSchedule();
    ::SendMessageW(m_onOff.GetSafeHwnd(), BM_SETCHECK, m_loadedOn ? BST_CHECKED : BST_UNCHECKED, 0);
    int hourIndex = m_loaded.hour;
    int pm = 0;
    if (TwelveHourMode()) {
        const int hour = m_loaded.hour;
        pm = hour >= 12 ? 1 : 0;
        // Midnight and noon share index 11, the entry 12, and only the AM/PM list tells them
        // apart. Hour 0 gives 11 with AM, 7 gives 6 with AM, 12 gives 11 with PM and 13 gives 0
        // with PM.
        hourIndex = hour == 0 || hour == 12 ? 11 : (hour < 12 ? hour - 1 : hour - 13);
    }
    ::SendMessageW(m_hour.GetSafeHwnd(), CB_SETCURSEL, WPARAM(hourIndex), 0);
    ::SendMessageW(m_ampm.GetSafeHwnd(), CB_SETCURSEL, WPARAM(pm), 0);
    ::SendMessageW(m_minute.GetSafeHwnd(), CB_SETCURSEL, WPARAM(m_loaded.minute), 0);
    for (int day = 0; day < 7; ++day) {
        ::SendMessageW(m_days[day].GetSafeHwnd(), BM_SETCHECK, m_loaded.days[day] != 0 ? BST_CHECKED : BST_UNCHECKED,
                       0);
    }
    UpdateEnabling();
}

void CCWWakeup::LoadVolume()
{
    bool set = false;
    int volume = 50;
    ReadWakeupVolume(set, volume);
    ::SendMessageW(m_setVolume.GetSafeHwnd(), BM_SETCHECK, set ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SendMessageW(m_volume.GetSafeHwnd(), TBM_SETPOS, TRUE, LPARAM(volume));
    // Needed again here, as LoadSchedule updated the enabling before the volume's check box had
    // its stored state.
    UpdateVolumeEnabling();
}

// Reverses the mapping of LoadSchedule and returns 0 to 23 for a selected entry. In 12-hour mode
// index 11 gives 0 with AM and 12 with PM, and index 0 with PM gives 13.
int CCWWakeup::ChosenHour() const
{
    const int index = Selection(m_hour.GetSafeHwnd());
    if (!TwelveHourMode()) {
        return index;
    }
    const int n = index + 1;
    if (Selection(m_ampm.GetSafeHwnd()) == 1) {
        return n == 12 ? 12 : n + 12;
    }
    return n == 12 ? 0 : n;
}

// Applies the on/off box to the whole page. The song list, the volume controls and the note depend
// on more than that box, so their own methods decide about them at the end.
void CCWWakeup::UpdateEnabling()
{
    const bool on = IsChecked(kOnOff);
    for (int id : {kTimeLabel, kHourList, kHourLabel, kMinuteList, kMinuteLabel, kDayLabel, kAlbumLabel, kAlbumList,
                   kSetVolume}) {
        Enable(id, on);
    }
    for (int day = 0; day < 7; ++day) {
        Enable(kDayLabels[day], on);
        Enable(kDayBoxes[day], on);
    }
    Enable(kAmPmList, on && TwelveHourMode());
    FillSongList();
    UpdateVolumeEnabling();
    UpdateNoDayNote();
}

void CCWWakeup::UpdateNoDayNote()
{
    // Looks at the boxes and not at the loaded schedule, so the note follows clicks that are not
    // saved yet.
    bool anyDay = false;
    for (int box : kDayBoxes) {
        anyDay = anyDay || IsChecked(box);
    }
    ::ShowWindow(GetDlgItem(kNoDayNote), IsChecked(kOnOff) && !anyDay ? SW_SHOW : SW_HIDE);
}

// Both boxes must be ticked: switching the timer off greys the slider even when its own box stays
// ticked.
void CCWWakeup::UpdateVolumeEnabling()
{
    const bool on = IsChecked(kOnOff) && IsChecked(kSetVolume);
    for (int id : {kVolumeLabel, kVolume, kMinusMark, kPlusMark}) {
        Enable(id, on);
    }
}

// Lists the library's groups with the group index as entry data, adds the none entry with -1, and
// selects the group whose key equals the stored PlaylistID. It ends by filling the song list for
// that selection.
void CCWWakeup::FillAlbumList()
{
    if (!m_library || !m_hWnd) {
        return;
    }
    HWND album = m_album.GetSafeHwnd();
    ::SendMessageW(album, CB_RESETCONTENT, 0, 0);
    const std::vector<CTrackGroup>& groups = m_library->Groups();
    for (size_t i = 0; i < groups.size(); ++i) {
        std::wstring text = UnescapeXmlText(groups[i].GetAttribute(kGroupName));
        if (text.empty()) {
            text = m_albumPlaceholder;
        }
        // When the box refuses an entry, the albums added so far are kept.
        if (AddComboText(album, text, LPARAM(i)) < 0) {
            break;
        }
    }
    const int none = AddComboText(album, fw::LoadResString(kNoneString), LPARAM(-1));
    std::wstring playlist;
    int selected = none;
    m_choiceChanged = false;
    m_storedChoiceShown = true;
    if (ReadWakeupString(L"PlaylistID", playlist)) {
        // From here on the stored album counts as not shown until an entry matches it. Without a
        // match the none entry is selected, and this flag keeps Apply from overwriting the stored
        // album with it.
        m_storedChoiceShown = false;
        const int count = int(::SendMessageW(album, CB_GETCOUNT, 0, 0));
        for (int at = 0; at < count; ++at) {
            const LPARAM group = LPARAM(::SendMessageW(album, CB_GETITEMDATA, WPARAM(at), 0));
            // The sign is tested before the cast, because -1 from the none entry is no valid
            // index.
            if (group >= 0 && size_t(group) < groups.size() &&
                groups[size_t(group)].GetAttribute(kGroupKey) == playlist) {
                selected = at;
                m_storedChoiceShown = true;
                break;
            }
        }
    }
    ::SendMessageW(album, CB_SETCURSEL, WPARAM(selected), 0);
    FillSongList();
}

// Rebuilds the song list for the selected album and selects the stored song if the album holds it.
// It also decides whether the list is enabled, which needs a real album, at least one song and the
// timer switched on.
void CCWWakeup::FillSongList()
{
    if (m_loading) {
        return; // the lists show that they are loading
    }
    HWND song = m_song.GetSafeHwnd();
    ::SendMessageW(song, CB_RESETCONTENT, 0, 0);
    HWND album = m_album.GetSafeHwnd();
    if (Selection(album) < 0 || !m_library) {
        return;
    }
    const LPARAM group = SelectionData(album);
    if (group == -1 || group < 0 || size_t(group) >= m_library->Groups().size()) {
        Enable(kSongLabel, false);
        Enable(kSongList, false);
        return;
    }
    std::wstring songId;
    ReadWakeupString(L"SongID", songId);
    bool added = true;
    for (int track : m_library->Groups()[size_t(group)].Ids()) {
        std::wstring text = UnescapeXmlText(m_library->GetTrackTitle(track));
        if (text.empty()) {
            text = m_trackPlaceholder;
        }
        const int at = AddComboText(song, text, LPARAM(track));
        if (at < 0) {
            added = false;
            break;
        }
        // Entries carry the library's track number, whereas the stored SongID is compared with the
        // text from GetTrackId; Apply converts back the same way.
        if (m_library->GetTrackId(track) == songId) {
            ::SendMessageW(song, CB_SETCURSEL, WPARAM(at), 0);
        }
    }
    const int count = int(::SendMessageW(song, CB_GETCOUNT, 0, 0));
    // If one song was refused, the whole list is emptied and disabled instead of showing only part
    // of the album.
    if (count > 0 && added) {
        const bool on = IsChecked(kOnOff);
        Enable(kSongLabel, on);
        Enable(kSongList, on);
    } else {
        ::SendMessageW(song, CB_RESETCONTENT, 0, 0);
        Enable(kSongLabel, false);
        Enable(kSongList, false);
    }
    // A stored song that is not in this album gives way to the first one. In an empty list this
    // selects nothing, so Apply then stores an empty SongID.
    if (Selection(song) < 0) {
        ::SendMessageW(song, CB_SETCURSEL, 0, 0);
    }
}

// Compares the timer, time and days only. Album, song and volume do not count here, so Apply deals
// with them outside this test.
bool CCWWakeup::IsModified()
{
    if (!m_hWnd) {
        return false;
    }
    if (IsChecked(kOnOff) != m_loadedOn || ChosenHour() != m_loaded.hour ||
        Selection(m_minute.GetSafeHwnd()) != m_loaded.minute) {
        return true;
    }
    for (int day = 0; day < 7; ++day) {
        const int box = IsChecked(kDayBoxes[day]) ? 1 : 0;
        if (box != m_loaded.days[day]) {
            return true;
        }
    }
    return false;
}

bool CCWWakeup::Apply()
{
    if (!m_hWnd) {
        return false;
    }
    // Without a change to the timer the shortcut is neither created again nor started.
    if (IsModified()) {
        CWakeupSchedule schedule;
        schedule.hour = ChosenHour();
        schedule.minute = Selection(m_minute.GetSafeHwnd());
        for (int day = 0; day < 7; ++day) {
            schedule.days[day] = IsChecked(kDayBoxes[day]) ? 1 : 0;
        }
        // Written before the shortcut is created and started, so that the new schedule is stored
        // by the time anything is launched.
        WriteWakeupSchedule(schedule);
        if (!IsChecked(kOnOff)) {
            // Deleting the shortcut is what switches the timer off, since LoadSchedule takes its
            // existence as the on state.
            DeleteWakeupShortcut();
            BroadcastCommonMessage(WP_WAKEUP_CLOSE);
        } else {
            CreateWakeupShortcut(true);
            const std::wstring shortcut = GetWakeupShortcutPath();
            if (!shortcut.empty() && FileExists(shortcut)) {
                StartDetached(shortcut, std::wstring(), SW_SHOWDEFAULT);
            }
        }
        // The next OK compares with what was written.
        m_loadedOn = IsChecked(kOnOff);
        m_loaded = schedule;
    }
    // A stored album the lists do not hold (a library that answered in part, an album since removed) stays as
    // it is until the user chooses another.
    if (m_library && (m_storedChoiceShown || m_choiceChanged)) {
        const LPARAM group = SelectionData(m_album.GetSafeHwnd());
        // Both texts stay empty when the none entry is selected, and they are written that way to
        // replace the earlier choice.
        std::wstring playlist;
        std::wstring song;
        if (group >= 0 && size_t(group) < m_library->Groups().size()) {
            playlist = m_library->Groups()[size_t(group)].GetAttribute(kGroupKey);
            const LPARAM track = SelectionData(m_song.GetSafeHwnd());
            if (track != -1) {
                song = m_library->GetTrackId(int(track));
            }
        }
        ReplaceWakeupString(L"PlaylistID", playlist);
        ReplaceWakeupString(L"SongID", song);
    }
    WriteWakeupVolume(IsChecked(kSetVolume), int(::SendMessageW(m_volume.GetSafeHwnd(), TBM_GETPOS, 0, 0)));
    return true;
}

BOOL CCWWakeup::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The worker's result is picked up here on the page's thread, so the lists and m_library are
    // touched by this thread alone.
    if (msg == kLibraryLoadedMessage) {
        OnLibraryLoaded();
        *result = 0;
        return TRUE;
    }
    if (msg == WM_COMMAND) {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == kOnOff && code == BN_CLICKED) {
            UpdateEnabling();
            *result = 0;
            return TRUE;
        }
        if (id == kSetVolume && code == BN_CLICKED) {
            UpdateVolumeEnabling();
            *result = 0;
            return TRUE;
        }
        if (code == BN_CLICKED && std::find(std::begin(kDayBoxes), std::end(kDayBoxes), id) != std::end(kDayBoxes)) {
            UpdateNoDayNote(); // and on to the page base, as every click
        }
        if (id == kAlbumList && code == CBN_SELCHANGE) {
            // Windows sends CBN_SELCHANGE for the user's choice but not for CB_SETCURSEL, so
            // filling the lists does not set this flag.
            m_choiceChanged = true;
            FillSongList();
            *result = 0;
            return TRUE;
        }
        if (id == kSongList && code == CBN_SELCHANGE) {
            m_choiceChanged = true;
            *result = 0;
            return TRUE;
        }
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
