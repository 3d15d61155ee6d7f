#pragma once
// citydb.dat, the world clock's cities per user-interface language with the time zone of each. Portable (no
// system header), so that it also builds natively; the zones of the machine come in through a callback.
#include "base/changes/CountedString.h"

#include <functional>
#include <string>
#include <vector>

constexpr std::uint32_t kCityDatabaseMagic = 0xFEABABEF;
constexpr std::int32_t kMaxCityStrings = 1000;
constexpr std::int32_t kMaxCityLists = 100;
constexpr std::int32_t kMaxCityLanguage = 5;
constexpr std::int32_t kMaxCities = 10000;
constexpr std::uint32_t kMaxCityText = 64;

struct CityRecord {
    std::int32_t zoneString = 0; // index into the string table
    std::u16string name;
};

struct CityListRecord {
    std::int32_t language = 0;
    std::vector<CityRecord> cities;
};

struct CityDatabaseRecords {
    std::vector<std::u16string> zoneKeys; // registry key names of time zones
    std::vector<CityListRecord> lists;
};

// Reads the file's bytes. False at the first fault that ends the reading (magic, a count out of range, a string
// too long or cut); what was read before it stays in `out`. A city with a zone index out of range or a zone the
// machine lacks is left out and the reading goes on.
bool ParseCityDatabase(const ByteBuffer& bytes, const std::function<bool(const std::u16string& zoneKey)>& zoneKnown,
                       CityDatabaseRecords& out);
// The bytes of a database (the data build and tests write files with it).
ByteBuffer SerializeCityDatabase(const CityDatabaseRecords& records);
