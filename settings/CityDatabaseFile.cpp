/*
 * Reads and writes the city database's byte layout: the magic, a counted table of zone keys, then
 * counted lists that each hold a language and its counted cities. The parser checks each count
 * before its loop and fills the records as it goes, and the serializer writes the same fields in
 * the same order, so a change to one needs the same change in the other.
 */
#include "CityDatabaseFile.h"

bool ParseCityDatabase(const ByteBuffer& bytes, const std::function<bool(const std::u16string& zoneKey)>& zoneKnown,
                       CityDatabaseRecords& out)
{
    out = CityDatabaseRecords();
    CountedReader reader(bytes);
    std::int32_t value = 0;
    if (!reader.ReadInt32(value) || std::uint32_t(value) != kCityDatabaseMagic) {
        return false;
    }
    std::int32_t strings = 0;
    if (!reader.ReadInt32(strings) || strings < 0 || strings > kMaxCityStrings) {
        return false;
    }
    for (std::int32_t i = 0; i < strings; ++i) {
        std::u16string key;
        if (!reader.ReadCountedString(kMaxCityText, key)) {
            return false;
        }
        out.zoneKeys.push_back(std::move(key));
    }
    std::int32_t lists = 0;
    if (!reader.ReadInt32(lists) || lists < 0 || lists > kMaxCityLists) {
        return false;
    }
    for (std::int32_t l = 0; l < lists; ++l) {
        CityListRecord list;
        std::int32_t cities = 0;
        if (!reader.ReadInt32(list.language) || list.language < 0 || list.language > kMaxCityLanguage ||
            !reader.ReadInt32(cities) || cities < 0 || cities > kMaxCities) {
            return false;
        }
        // The list is stored before its cities are read, so that a fault halfway keeps the cities
        // already read. The reference stays valid because nothing is added to the lists until the
        // city loop ends.
        out.lists.push_back(list);
        CityListRecord& stored = out.lists.back();
        for (std::int32_t c = 0; c < cities; ++c) {
            CityRecord city;
            // Both fields are read before the city is judged: a skipped city must still move the
            // reader on to the next one.
            if (!reader.ReadInt32(city.zoneString) || !reader.ReadCountedString(kMaxCityText, city.name)) {
                return false;
            }
            // A city whose zone this machine lacks (or a bad index) is skipped: the rest of the file still reads.
            if (city.zoneString >= 0 && city.zoneString < strings && zoneKnown(out.zoneKeys[size_t(city.zoneString)])) {
                stored.cities.push_back(std::move(city));
            }
        }
    }
    return true;
}

// The limits are not checked here; a table of 1001 keys would be written, but ParseCityDatabase
// refuses it.
ByteBuffer SerializeCityDatabase(const CityDatabaseRecords& records)
{
    ByteBuffer out;
    AppendInt32(out, std::int32_t(kCityDatabaseMagic));
    AppendInt32(out, std::int32_t(records.zoneKeys.size()));
    for (const auto& key : records.zoneKeys) {
        AppendCountedString(out, key);
    }
    AppendInt32(out, std::int32_t(records.lists.size()));
    for (const auto& list : records.lists) {
        AppendInt32(out, list.language);
        AppendInt32(out, std::int32_t(list.cities.size()));
        for (const auto& city : list.cities) {
            AppendInt32(out, city.zoneString);
            AppendCountedString(out, city.name);
        }
    }
    return out;
}
