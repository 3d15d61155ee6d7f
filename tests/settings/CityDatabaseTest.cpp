/*
 * Writes city databases to a temporary folder, loads them and checks that cities are tied to the
 * time zones of this machine, that a missing language falls back to English, and that a new load
 * replaces the old one. The fixture loads the machine's zones before any file, because the cities
 * point at them. The last test needs no database: it covers how a clock entry takes a name,
 * shortens it for display and compares itself with a copy.
 */
#include "settings/CityDatabase.h"
#include "settings/CityDatabaseFile.h"
#include "base/changes/ChangeFiles.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {
class CityDatabaseTest : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body, so no test runs without zones.
    void SetUp() override { ASSERT_TRUE(db.OwnZones().Load()); }
    // Clears the database and overwrites the same file, so the result depends on these records
    // alone. The load result is returned for the test to judge.
    bool Load(const CityDatabaseRecords& records)
    {
        db.Clear();
        const std::wstring file = dir / L"citydb.dat";
        EXPECT_TRUE(WriteSettingFile(file, SerializeCityDatabase(records)));
        return db.LoadFile(file);
    }

    ts::TempDir dir;
    CCityDatabase db;
};

TEST_F(CityDatabaseTest, CitiesPointIntoTheMachinesZones)
{
    CityDatabaseRecords r;
    r.zoneKeys = {u"Tokyo Standard Time", u"GMT Standard Time"};
    r.lists = {{0, {{0, u"東京"}}}, {2, {{1, u"London"}, {1, u"Edinburgh"}}}};
    ASSERT_TRUE(Load(r));
    const CCityList* english = db.FindList(2);
    ASSERT_TRUE(english);
    ASSERT_EQ(english->cities.size(), 2u);
    ASSERT_TRUE(english->cities[0]->zone);
    EXPECT_EQ(english->cities[0]->zone->keyName, L"GMT Standard Time");
    // The pointers are compared, not the names: cities of one zone share one zone object.
    EXPECT_EQ(english->cities[0]->zone, english->cities[1]->zone);
    EXPECT_EQ(db.FindList(0)->cities[0]->name, L"東京");
    EXPECT_EQ(db.FindList(3), english); // no Italian list: the English one

    r.lists = {{0, {{0, u"Tokyo"}}}, {1, {{1, u"Londres"}}}};
    ASSERT_TRUE(Load(r));
    EXPECT_EQ(db.FindList(3), nullptr); // nor an English one

    // A zone this machine lacks costs only its cities.
    r.zoneKeys[0] = u"No Such Standard Time";
    EXPECT_TRUE(Load(r));
    // The list itself stays, only empty. Zone index 1 still means GMT below, so the unknown key
    // keeps its place in the table.
    EXPECT_TRUE(db.FindList(0)->cities.empty());
    EXPECT_EQ(db.FindList(1)->cities[0]->zone->keyName, L"GMT Standard Time");
    EXPECT_FALSE(db.LoadFile(dir / L"missing.dat"));
}

// Loading a second file into a database that holds one replaces it: the new file's zone numbers name the new
// file's zones.
TEST_F(CityDatabaseTest, ASecondLoadReplacesTheFirst)
{
    CityDatabaseRecords first;
    first.zoneKeys = {u"Tokyo Standard Time", u"GMT Standard Time"};
    first.lists = {{2, {{0, u"Tokyo"}}}};
    // Both files use zone index 0, for Tokyo in the first and GMT in the second. Indexes resolved
    // against leftover zones would put London in Tokyo's zone.
    const std::wstring a = dir / L"a.dat", b = dir / L"b.dat";
    ASSERT_TRUE(WriteSettingFile(a, SerializeCityDatabase(first)));
    CityDatabaseRecords second;
    second.zoneKeys = {u"GMT Standard Time"};
    second.lists = {{2, {{0, u"London"}}}};
    ASSERT_TRUE(WriteSettingFile(b, SerializeCityDatabase(second)));
    // LoadFile is called directly, since Load() would clear the database in between and hide what
    // is tested.
    ASSERT_TRUE(db.LoadFile(a));
    ASSERT_TRUE(db.LoadFile(b));
    ASSERT_EQ(db.Lists().size(), 1u);
    const CCityList* english = db.FindList(2);
    ASSERT_EQ(english->cities.size(), 1u);
    EXPECT_EQ(english->cities[0]->name, L"London");
    EXPECT_EQ(english->cities[0]->zone->keyName, L"GMT Standard Time");
}

TEST_F(CityDatabaseTest, TheInstalledFileLoadsWhole)
{
    ASSERT_TRUE(db.LoadFile(ts::StagedPath(L"citydb.dat")));
    for (int language = 0; language <= 5; ++language) {
        const CCityList* list = db.FindList(language);
        ASSERT_TRUE(list) << language;
        // FindList answers with the English list when a language is missing, so a non-null result
        // does not prove that the file has this language.
        EXPECT_EQ(list->language, language);
        EXPECT_FALSE(list->cities.empty()) << language;
    }
}

TEST(ClockEntry, NameDisplayAndDifference)
{
    CClockEntry entry;
    entry.SetName(L"Tokyo");
    EXPECT_EQ(entry.name, L"Tokyo");
    EXPECT_EQ(entry.display, L"Tokyo");
    const std::wstring longName = L"A clock with a name far too wide for the label";
    entry.SetName(longName);
    EXPECT_EQ(entry.name, longName);
    // Guards the subtraction below: with fewer than three characters the unsigned size would wrap
    // and substr would throw.
    ASSERT_GE(entry.display.size(), 3u);
    EXPECT_EQ(entry.display.substr(entry.display.size() - 3), L"...");
    EXPECT_LT(entry.display.size(), longName.size());
    entry.SetName(L"");
    // An empty name is refused and the previous one stays.
    EXPECT_EQ(entry.name, longName);

    entry.listText = L"shown";
    CClockEntry copy = entry;
    // Copying drops listText, yet the copy does not count as different: Differs ignores listText
    // and display, and reacts to daylightSaving.
    EXPECT_TRUE(copy.listText.empty());
    EXPECT_FALSE(copy.Differs(entry));
    copy.display = L"other";
    copy.listText = L"other";
    EXPECT_FALSE(copy.Differs(entry));
    copy.daylightSaving = 1;
    EXPECT_TRUE(copy.Differs(entry));
}
} // namespace
