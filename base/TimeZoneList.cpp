/*
 * Reads the registry's time zones into a list and answers a world clock request with XML time
 * blocks. Load enumerates the sub-keys and turns each binary record and its names into a
 * TIME_ZONE_INFORMATION. GetTime walks the request's children, finds each zone by key name,
 * converts one shared UTC instant and appends a block for it, with the machine's own zone first.
 * The reply is built aside and handed over only at the end, so any malformed part leaves the
 * caller's string empty.
 */
#include "TimeZoneList.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "base/RegistryUtil.h"
#include "base/XmlDoc.h"
#include "base/ZoneTime.h"
#include "framework/Handles.h"
#include "base/RegistryKeys.h"

namespace {

constexpr const wchar_t* kZonesKey = regkey::kTimeZones;
constexpr wchar_t kMachineZoneKey[] = L"System\\CurrentControlSet\\Control\\TimeZoneInformation";
constexpr wchar_t kDisableDaylight[] = L"DisableAutoDaylightTimeSet";

// The layout of a zone's "TZI" value.
#pragma pack(push, 4)
struct ZoneTzi {
    LONG bias;
    LONG standardBias;
    LONG daylightBias;
    SYSTEMTIME standardDate;
    SYSTEMTIME daylightDate;
};
#pragma pack(pop)
// Three LONGs of 4 bytes and two SYSTEMTIMEs of 16 make 12 + 32 = 44; any other size would
// misplace the dates read from the registry.
static_assert(sizeof(ZoneTzi) == 44, "TZI record is 44 bytes");

constexpr wchar_t kBlockFormat[] =
    L"\t<time>\r\n\t\t<year>%d</year>\r\n\t\t<month>%d</month>\r\n\t\t<week>%d</week>\r\n"
    L"\t\t<day>%d</day>\r\n\t\t<hour>%d</hour>\r\n\t\t<minute>%d</minute>\r\n"
    L"\t\t<second>%d</second>\r\n\t\t<daylightsaving>%ls</daylightsaving>\r\n"
    L"\t</time>\r\n";

// A name longer than the record's 31 characters is cut; the rest stays zero.
void CopyZoneName(const std::wstring& name, WCHAR (&field)[32])
{
    // std::wstring::copy adds no terminating null, so the fill supplies it: 31 characters at most
    // are copied into 32.
    std::fill(std::begin(field), std::end(field), L'\0');
    name.copy(field, 31);
}

std::wstring NodeBaseName(IXMLDOMNode* node)
{
    fw::ScopedBstr name;
    if (FAILED(node->get_baseName(name.Put())) || !name.Get()) {
        return std::wstring();
    }
    return std::wstring(name.Get(), ::SysStringLen(name.Get()));
}

std::wstring NodeText(IXMLDOMNode* node)
{
    std::wstring text;
    (void)GetXmlNodeText(node, text);
    return text;
}

// The children of a node; false when they cannot be listed.
bool ChildNodes(IXMLDOMNode* node, std::vector<fw::ComPtr<IXMLDOMNode>>& children)
{
    children.clear();
    fw::ComPtr<IXMLDOMNodeList> list;
    long count = 0;
    if (FAILED(node->get_childNodes(list.Put())) || !list || FAILED(list->get_length(&count))) {
        return false;
    }
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> child;
        // get_item answers S_FALSE with a null pointer for an index out of range, which FAILED
        // would let through; hence the test for S_OK.
        if (list->get_item(i, child.Put()) != S_OK || !child) {
            return false;
        }
        children.push_back(std::move(child));
    }
    return true;
}

void AppendZoneBlock(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& utc, int applyDaylight, std::wstring& out)
{
    // A conversion that fails leaves the year 0: the block of zeros.
    SYSTEMTIME local = {};
    int daylight = 0;
    UtcToZoneTime(zone, utc, applyDaylight, local, daylight);
    CTimeZoneList::AppendTimeBlock(local, daylight, out);
}

} // namespace

const CTimeZoneList& CTimeZoneList::Machine()
{
    // A short list (a zone that could not be read) stays as it is: the registry would give the same again.
    static CTimeZoneList zones;
    // The comma expression runs Load once, whatever it returns, and the language makes other
    // threads wait until this initialiser has finished.
    static const bool loaded = (zones.Load(), true);
    (void)loaded;
    return zones;
}

CTimeZoneList::CTimeZoneList()
{
    m_items.reserve(10);
}

CTimeZoneList::~CTimeZoneList()
{
    Clear();
}

void CTimeZoneList::Clear()
{
    m_items.clear();
}

bool CTimeZoneList::Load()
{
    return Load(HKEY_LOCAL_MACHINE, kZonesKey);
}

bool CTimeZoneList::Load(HKEY root, const std::wstring& zonesKey)
{
    // Items are owned by the list, so pointers from FindByKeyName die here.
    Clear();
    fw::UniqueHkey key;
    if (::RegOpenKeyExW(root, zonesKey.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return false;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[260];
        // Set again for each key: the call takes the buffer size in characters and overwrites it
        // with the name's length without the null.
        DWORD length = sizeof(name) / sizeof(name[0]);
        LONG rc = ::RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            // Running out of keys is the normal end; another code means the list is incomplete.
            return rc == ERROR_NO_MORE_ITEMS;
        }
        auto item = std::make_unique<CTimeZoneListItem>();
        ZoneTzi tzi = {};
        DWORD size = sizeof(tzi);
        std::wstring standardName;
        std::wstring daylightName;
        // The zone's key is opened once for its four values: the list is read at every start, and each
        // registry call is a round trip to the wine server here.
        fw::UniqueHkey zoneKey;
        if (::RegOpenKeyExW(key.get(), name, 0, KEY_READ, zoneKey.put()) != ERROR_SUCCESS ||
            !GetRegBinary(zoneKey.get(), L"TZI", &tzi, size) || !GetRegString(zoneKey.get(), L"Std", standardName) ||
            !GetRegString(zoneKey.get(), L"Dlt", daylightName) ||
            !GetRegString(zoneKey.get(), L"Display", item->displayName)) {
            return false;
        }
        item->keyName.assign(name, length);
        TIME_ZONE_INFORMATION& zone = item->zone;
        zone = {};
        // Biases are minutes to add to local time to get UTC, so -540 is a zone nine hours ahead.
        zone.Bias = tzi.bias;
        zone.StandardBias = tzi.standardBias;
        zone.DaylightBias = tzi.daylightBias;
        zone.StandardDate = tzi.standardDate;
        zone.DaylightDate = tzi.daylightDate;
        CopyZoneName(standardName, zone.StandardName);
        CopyZoneName(daylightName, zone.DaylightName);
        m_items.push_back(std::move(item));
    }
}

const CTimeZoneListItem* CTimeZoneList::FindByKeyName(const std::wstring& name) const
{
    for (const auto& item : m_items) {
        if (item->keyName == name) {
            return item.get();
        }
    }
    return nullptr;
}

bool CTimeZoneList::GetTime(IXMLDOMNode* args, std::wstring& xml) const
{
    xml.clear();
    if (!args) {
        return false;
    }
    // One instant for every block of the reply.
    SYSTEMTIME utc = {};
    TIME_ZONE_INFORMATION machineZone = {};
    if (m_utcNow) {
        m_utcNow(utc);
    } else {
        ::GetSystemTime(&utc);
    }
    if (m_machineZone) {
        m_machineZone(machineZone);
    } else {
        ::GetTimeZoneInformation(&machineZone);
    }
    DWORD disabled = 0;
    // Daylight time applies unless the value is present and not zero: missing or 0 gives 1, and 1
    // gives 0.
    int applyDaylight =
        GetRegDword(HKEY_LOCAL_MACHINE, kMachineZoneKey, kDisableDaylight, disabled) && disabled != 0 ? 0 : 1;

    std::wstring reply = L"<arg>\r\n";
    AppendZoneBlock(machineZone, utc, applyDaylight, reply);

    std::vector<fw::ComPtr<IXMLDOMNode>> children;
    if (!ChildNodes(args, children)) {
        return false;
    }
    for (const auto& child : children) {
        const std::wstring name = NodeBaseName(child.Get());
        // An msg element is passed over wherever it stands; an element other than msg or time
        // rejects the whole request.
        if (name == L"msg") {
            continue;
        }
        if (name != L"time") {
            return false;
        }
        std::vector<fw::ComPtr<IXMLDOMNode>> parts;
        // A time element needs exactly two children, and the loop below accepts them in either
        // order.
        if (!ChildNodes(child.Get(), parts) || parts.size() != 2) {
            return false;
        }
        const CTimeZoneListItem* item = nullptr;
        int daylight = 0;
        for (const auto& part : parts) {
            const std::wstring partName = NodeBaseName(part.Get());
            if (partName == L"locale") {
                item = FindByKeyName(NodeText(part.Get()));
            } else if (partName == L"daylightsaving") {
                // Only the exact text true asks for daylight time; True or 1 counts as no.
                daylight = NodeText(part.Get()) == L"true" ? 1 : 0;
            } else {
                return false;
            }
        }
        // A zone that is not in the list still gets a block, of zeros, so the reply has one block
        // for each time element in request order.
        if (item) {
            AppendZoneBlock(item->zone, utc, daylight, reply);
        } else {
            AppendTimeBlock(SYSTEMTIME{}, 0, reply);
        }
    }
    reply += L"</arg>";
    xml = std::move(reply);
    return true;
}

void CTimeZoneList::AppendTimeBlock(const SYSTEMTIME& local, int daylight, std::wstring& out)
{
    wchar_t block[512];
    if (local.wYear == 0) {
        std::swprintf(block, sizeof(block) / sizeof(block[0]), kBlockFormat, 0, 0, 0, 0, 0, 0, 0, L"false");
    } else {
        // wDayOfWeek runs from 0 for Sunday to 6; a value beyond that is written as 0.
        int week = local.wDayOfWeek > 6 ? 0 : local.wDayOfWeek;
        std::swprintf(block, sizeof(block) / sizeof(block[0]), kBlockFormat, local.wYear, local.wMonth, week,
                      local.wDay, local.wHour, local.wMinute, local.wSecond, daylight == 1 ? L"true" : L"false");
    }
    out += block;
}

void CTimeZoneList::SetTimeSources(UtcNowFn utcNow, MachineZoneFn machineZone)
{
    m_utcNow = std::move(utcNow);
    m_machineZone = std::move(machineZone);
}
