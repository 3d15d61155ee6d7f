/*
 * Turns small sets of city records into bytes with the serializer and reads them back with the
 * parser, to pin down what the parser refuses, what it drops and what it keeps. Table cases start
 * from a fresh Sample(), change one thing and go through Parses(). A broken limit makes the whole
 * parse return false, while a city without a usable zone is dropped and the parse still succeeds.
 * Damaged input is made by editing the serialized bytes directly.
 */
#include "settings/CityDatabaseFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// Zones a test machine knows: every key but "Nowhere".
bool Known(const std::u16string& key)
{
    return key != u"Nowhere";
}

// Zone 0 is used by Tokyo alone and zone 1 by the other three cities. The skip test counts on
// this: spoiling zone 0 or Tokyo's index must leave London in the first list and both cities in
// the second.
CityDatabaseRecords Sample()
{
    CityDatabaseRecords r;
    r.zoneKeys = {u"Tokyo Standard Time", u"GMT Standard Time"};
    r.lists = {{0, {{0, u"Tokyo"}, {1, u"London"}}}, {2, {{1, u"London"}, {1, u"Edinburgh"}}}};
    return r;
}

// The records, even those over a limit, are serialized first, so a false result comes from the
// parser. `out` is filled after a failed parse as well.
bool Parses(const CityDatabaseRecords& r, CityDatabaseRecords* out = nullptr)
{
    CityDatabaseRecords parsed;
    bool ok = ParseCityDatabase(SerializeCityDatabase(r), Known, parsed);
    if (out) {
        *out = parsed;
    }
    return ok;
}

TEST(CityDatabaseFile, RoundTripAndSharedZones)
{
    CityDatabaseRecords back;
    ASSERT_TRUE(Parses(Sample(), &back));
    ASSERT_EQ(back.lists.size(), 2u);
    EXPECT_EQ(back.lists[1].cities[0].zoneString, back.lists[1].cities[1].zoneString);
    EXPECT_EQ(back.lists[1].cities[1].name, u"Edinburgh");
    // Bytes behind the last list are not read.
    ByteBuffer bytes = SerializeCityDatabase(Sample());
    bytes.push_back(0x55);
    EXPECT_TRUE(ParseCityDatabase(bytes, Known, back));
}

TEST(CityDatabaseFile, LimitsOfEveryCount)
{
    // Limits come in pairs, the last value that loads and the first that does not, such as 1000
    // and 1001 strings. Keep both halves when a limit changes.
    struct Case {
        const char* name;
        std::function<void(CityDatabaseRecords&)> change;
        bool loads;
    } cases[] = {
        {"1000 strings", [](CityDatabaseRecords& r) { r.zoneKeys.resize(1000, u"GMT Standard Time"); }, true},
        {"1001 strings", [](CityDatabaseRecords& r) { r.zoneKeys.resize(1001, u"GMT Standard Time"); }, false},
        {"100 lists", [](CityDatabaseRecords& r) { r.lists.resize(100, r.lists[1]); }, true},
        {"101 lists", [](CityDatabaseRecords& r) { r.lists.resize(101, r.lists[1]); }, false},
        {"language 5", [](CityDatabaseRecords& r) { r.lists[0].language = 5; }, true},
        {"language 6", [](CityDatabaseRecords& r) { r.lists[0].language = 6; }, false},
        {"language -1", [](CityDatabaseRecords& r) { r.lists[0].language = -1; }, false},
        {"10000 cities",
         [](CityDatabaseRecords& r) {
             // resize keeps the two sample cities and appends 9998 copies, which gives exactly
             // 10000.
             r.lists[0].cities.resize(10000, {0, u"x"});
         },
         true},
        {"10001 cities",
         [](CityDatabaseRecords& r) {
             r.lists[0].cities.resize(10001, {0, u"x"});
         },
         false},
        {"a name of 64 units", [](CityDatabaseRecords& r) { r.lists[0].cities[0].name.assign(64, u'a'); }, true},
        {"a name of 65 units", [](CityDatabaseRecords& r) { r.lists[0].cities[0].name.assign(65, u'a'); }, false},
        {"a zone key of 65 units", [](CityDatabaseRecords& r) { r.zoneKeys[0].assign(65, u'a'); }, false},
        {"an unused unknown zone", [](CityDatabaseRecords& r) { r.zoneKeys.push_back(u"Nowhere"); }, true},
    };
    for (const auto& c : cases) {
        CityDatabaseRecords r = Sample();
        c.change(r);
        EXPECT_EQ(Parses(r), c.loads) << c.name;
    }
}

// A city that cannot be placed is left out; the cities and lists after it are still read.
TEST(CityDatabaseFile, ACityWithoutAZoneIsSkipped)
{
    struct Case {
        const char* name;
        std::function<void(CityDatabaseRecords&)> change;
    } cases[] = {
        {"a zone index past the table", [](CityDatabaseRecords& r) { r.lists[0].cities[0].zoneString = 2; }},
        {"a negative zone index", [](CityDatabaseRecords& r) { r.lists[0].cities[0].zoneString = -1; }},
        {"a zone the machine lacks", [](CityDatabaseRecords& r) { r.zoneKeys[0] = u"Nowhere"; }},
    };
    for (const auto& c : cases) {
        CityDatabaseRecords r = Sample();
        c.change(r);
        CityDatabaseRecords out;
        EXPECT_TRUE(Parses(r, &out)) << c.name;
        ASSERT_EQ(out.lists.size(), 2u) << c.name;
        // Tokyo is gone and London is left. Index 2 is the first one past a table of two keys.
        ASSERT_EQ(out.lists[0].cities.size(), 1u) << c.name;
        EXPECT_EQ(out.lists[0].cities[0].name, u"London") << c.name;
        EXPECT_EQ(out.lists[1].cities.size(), 2u) << c.name;
    }
}

TEST(CityDatabaseFile, BrokenBytes)
{
    ByteBuffer bytes = SerializeCityDatabase(Sample());
    CityDatabaseRecords out;
    ByteBuffer wrongMagic = bytes;
    wrongMagic[0] ^= 1;
    EXPECT_FALSE(ParseCityDatabase(wrongMagic, Known, out));
    EXPECT_TRUE(out.lists.empty());
    // Cut anywhere: false, and what came before the cut stays.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // The cuts run from 0 bytes, an empty input, to one byte short of the whole.
        ByteBuffer part(bytes.begin(), bytes.begin() + long(cut));
        EXPECT_FALSE(ParseCityDatabase(part, Known, out)) << cut;
    }
    // Four bytes less damages Edinburgh, the last city written, so London stays alone in the
    // second list. `out` has been used by many parses before; a count of exactly two lists shows
    // that old results do not pile up.
    ByteBuffer cutInSecondList(bytes.begin(), bytes.end() - 4);
    EXPECT_FALSE(ParseCityDatabase(cutInSecondList, Known, out));
    ASSERT_EQ(out.lists.size(), 2u);
    EXPECT_EQ(out.lists[0].cities.size(), 2u);
    EXPECT_EQ(out.lists[1].cities.size(), 1u);
}
} // namespace
