/*
 * Turns the bytes of citydb.dat into city lists per language and keeps a clock entry's name and
 * its shortened label in step. LoadFile reads the file, has ParseCityDatabase check it against the
 * zone list, then builds the string table and the lists from the records. FindList hands out
 * pointers into those lists, so they last only until Clear or the next load that can read its
 * file. A new clock name goes through FitClockLabel, which measures it off-screen with
 * FitTextWithEllipsis.
 */
#include "CityDatabase.h"

#include "GdiScope.h"
#include "CityDatabaseFile.h"
#include "base/changes/ChangeFiles.h"
#include "base/DataFolders.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"

namespace {
// wchar_t has 16 bits on Windows, so the units are copied one for one and surrogate pairs stay
// intact.
std::wstring Wide(const std::u16string& text)
{
    return std::wstring(text.begin(), text.end());
}
} // namespace

bool CCityDatabase::Load()
{
    std::wstring path;
    GetProgramFolderPath(L"citydb.dat", path);
    return LoadFile(path);
}

bool CCityDatabase::LoadFile(const std::wstring& path)
{
    ByteBuffer bytes;
    // An unreadable file returns before Clear, so the lists of an earlier load stay in use.
    if (!ReadSettingFile(path, bytes)) {
        return false;
    }
    // A second load replaces the first: the file's numbers index its own string table.
    Clear();
    // A short zone list (a registry that could not be read whole) only leaves the missing zones' cities out.
    const CTimeZoneList& zones = Zones();
    CityDatabaseRecords records;
    bool whole = ParseCityDatabase(
        bytes, [&](const std::u16string& key) { return zones.FindByKeyName(Wide(key)) != nullptr; }, records);
    // The keys of zones this machine lacks are kept too, because a city's zoneString counts
    // through the file's full table.
    for (const auto& key : records.zoneKeys) {
        m_strings.push_back(Wide(key));
    }
    for (const auto& list : records.lists) {
        auto cities = std::make_unique<CCityList>();
        cities->language = list.language;
        for (const auto& city : list.cities) {
            auto entry = std::make_unique<CCityEntry>();
            // The parser has already checked the index and the zone: a zoneString of 3 takes the
            // fourth key, and the lookup finds its zone.
            entry->zone = zones.FindByKeyName(m_strings[size_t(city.zoneString)]);
            entry->name = Wide(city.name);
            cities->cities.push_back(std::move(entry));
        }
        m_lists.push_back(std::move(cities));
    }
    return whole;
}

void CCityDatabase::Clear()
{
    m_lists.clear();
    m_strings.clear();
}

const CCityList* CCityDatabase::FindList(int language) const
{
    for (const auto& list : m_lists) {
        if (list->language == language) {
            return list.get();
        }
    }
    // With lists for 0 and 2 in the file, a request for 4 ends here and gets list 2.
    for (const auto& list : m_lists) {
        if (list->language == 2) {
            return list.get();
        }
    }
    return nullptr;
}

CClockEntry::CClockEntry(const CClockEntry& other)
    : region(other.region), zone(other.zone), unknownZone(other.unknownZone), daylightSaving(other.daylightSaving),
      name(other.name), display(other.display)
{
}

CClockEntry& CClockEntry::operator=(const CClockEntry& other)
{
    if (this != &other) {
        listText.clear();
        region = other.region;
        zone = other.zone;
        unknownZone = other.unknownZone;
        daylightSaving = other.daylightSaving;
        name = other.name;
        display = other.display;
    }
    return *this;
}

void CClockEntry::SetName(const std::wstring& text)
{
    if (text.empty()) {
        return;
    }
    name = text;
    display = FitClockLabel(text);
}

bool CClockEntry::Differs(const CClockEntry& other) const
{
    // Zones are compared by address, so both entries must point into the same zone list.
    return name != other.name || region != other.region || zone != other.zone || unknownZone != other.unknownZone ||
           daylightSaving != other.daylightSaving;
}

std::wstring FitTextWithEllipsis(HDC dc, const std::wstring& text, RECT rect)
{
    // The drawing call writes the cut text and its ellipsis back: room for four more characters.
    std::vector<wchar_t> buffer(text.begin(), text.end());
    // The fifth extra place is for the terminator: a text of 10 characters gets a buffer of 15.
    buffer.resize(text.size() + 5, L'\0');
    ::DrawTextW(dc, buffer.data(), int(text.size()), &rect,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_MODIFYSTRING);
    return buffer.data();
}

std::wstring FitClockLabel(const std::wstring& text)
{
    fw::CWinApp* app = fw::AfxGetApp();
    HWND window = app && app->m_pMainWnd ? app->m_pMainWnd->GetSafeHwnd() : nullptr;
    fw::UniqueMemoryDc memory;
    fw::UniqueGdi<HBITMAP> bitmap;
    {
        CWindowDc client(window);
        if (!client.get()) {
            return text;
        }
        memory.reset(::CreateCompatibleDC(client.get()));
        // Made from the window's DC, not the memory DC: a new memory DC holds a monochrome bitmap,
        // and one compatible with it would be monochrome too.
        bitmap.reset(::CreateCompatibleBitmap(client.get(), 180, 24));
    }
    fw::UniqueGdi<HFONT> font(::CreateFontW(16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, VARIABLE_PITCH,
                                            L"MS UI Gothic"));
    if (!memory || !bitmap || !font) {
        return text;
    }
    CSelectScope target(memory.get(), bitmap.get());
    CSelectScope selected(memory.get(), font.get());
    return FitTextWithEllipsis(memory.get(), text, RECT{0, 0, 180, 24});
}
