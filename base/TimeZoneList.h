#pragma once
// The time zones Windows knows, read once from the registry, and the world clock's answer to "getTime":
// the time of the machine's own zone and of each zone the movie names, at one instant.
#include <windows.h>
#include <msxml2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct CTimeZoneListItem {
    TIME_ZONE_INFORMATION zone;
    std::wstring displayName;
    std::wstring keyName; // the registry sub-key's name, by which the movie names the zone
};

class CTimeZoneList {
public:
    using UtcNowFn = std::function<void(SYSTEMTIME& utc)>;
    using MachineZoneFn = std::function<void(TIME_ZONE_INFORMATION& zone)>;

    // The machine's zones, read from the registry on the first call and kept for the life of the process: the
    // list does not change while a program runs, and each reading costs a thousand registry calls.
    static const CTimeZoneList& Machine();

    CTimeZoneList();
    ~CTimeZoneList();
    CTimeZoneList(const CTimeZoneList&) = delete;
    CTimeZoneList& operator=(const CTimeZoneList&) = delete;

    void Clear();
    // Rebuilds the list from HKLM's zone list; true when the enumeration reached its end. A zone whose
    // values cannot all be read ends the loading there (false); the zones before it stay.
    bool Load();
    // The same from any zone list key (tests use a scratch key).
    bool Load(HKEY root, const std::wstring& zonesKey);
    // The first item whose key name equals the name exactly (case-sensitive); null when none.
    const CTimeZoneListItem* FindByKeyName(const std::wstring& name) const;
    size_t GetCount() const { return m_items.size(); }

    // Builds the "onSetTime" reply for the command's argument element (the first child of the command
    // document). False, with the XML empty, when the request is malformed: nothing is to be sent then.
    bool GetTime(IXMLDOMNode* args, std::wstring& xml) const;
    // Appends one time block; a local time whose year is 0 gives the block of zeros.
    static void AppendTimeBlock(const SYSTEMTIME& local, int daylight, std::wstring& out);

    // Put other sources in place of the system's current UTC time and the machine's zone (empty: the
    // system's again).
    void SetTimeSources(UtcNowFn utcNow, MachineZoneFn machineZone);

private:
    std::vector<std::unique_ptr<CTimeZoneListItem>> m_items;
    UtcNowFn m_utcNow;
    MachineZoneFn m_machineZone;
};
