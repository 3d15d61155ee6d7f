#pragma once
// The world clock's city database, loaded from citydb.dat beside the program against the machine's time
// zones, and the clock entry that the clock page edits.
#include "base/TimeZoneList.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

struct CCityEntry {
    const CTimeZoneListItem* zone = nullptr; // into the database's own zone list
    std::wstring name;
};

struct CCityList {
    int language = 0;
    std::vector<std::unique_ptr<CCityEntry>> cities;
};

class CCityDatabase {
public:
    CCityDatabase() = default;
    CCityDatabase(const CCityDatabase&) = delete;
    CCityDatabase& operator=(const CCityDatabase&) = delete;

    // citydb.dat beside the program against Zones(); true only when the whole file was read. What was read
    // before a fault stays until Clear or the next load.
    bool Load();
    // The same from a given file (tests); replaces what was loaded.
    bool LoadFile(const std::wstring& path);
    void Clear();
    // The list of the language, else the English (gbr) one, else null.
    const CCityList* FindList(int language) const;

    // The zones the cities point into: the machine's, read once for the process and shared by every database
    // (CTimeZoneList::Machine), unless the database was given a list of its own.
    const CTimeZoneList& Zones() const { return m_ownList ? m_ownZones : CTimeZoneList::Machine(); }
    // A list of the database's own in place of the machine's (tests load zones of their choice into it).
    CTimeZoneList& OwnZones()
    {
        m_ownList = true;
        return m_ownZones;
    }
    const std::vector<std::unique_ptr<CCityList>>& Lists() const { return m_lists; }

private:
    std::vector<std::unique_ptr<CCityList>> m_lists;
    std::vector<std::wstring> m_strings;
    bool m_ownList = false;
    CTimeZoneList m_ownZones;
};

struct CClockEntry {
    std::wstring listText;                   // what the page's list shows; derived
    std::wstring region;                     // the city chosen when the clock was set up; empty for the default clock
    const CTimeZoneListItem* zone = nullptr; // none: the computer's own time, or a zone this machine lacks
    // The stored key of a world clock's zone that this machine lacks (a file from another machine): kept, so
    // that the clock is written back as it was.
    std::wstring unknownZone;
    int daylightSaving = 0;
    std::wstring name;    // as typed, at most 32 characters
    std::wstring display; // the name fitted to the board's label

    CClockEntry() = default;
    // A copy starts with an empty list text.
    CClockEntry(const CClockEntry& other);
    CClockEntry& operator=(const CClockEntry& other);

    // An empty text changes nothing.
    void SetName(const std::wstring& text);
    // Name, region, zone or daylight saving; display and list text take no part.
    bool Differs(const CClockEntry& other) const;
    // A clock of a zone, known to this machine or not; the default clock has none.
    bool IsWorldClock() const { return zone || !unknownZone.empty(); }
    // The key name of the clock's zone; empty for the default clock.
    std::wstring ZoneKey() const { return zone ? zone->keyName : unknownZone; }
};

// The text as drawn on one line into `rect` with the font selected into `dc`: cut and ended with an ellipsis
// where it is wider.
std::wstring FitTextWithEllipsis(HDC dc, const std::wstring& text, RECT rect);
// The text as the board's 180-pixel label shows it: cut and ended with an ellipsis where it is wider.
std::wstring FitClockLabel(const std::wstring& text);
