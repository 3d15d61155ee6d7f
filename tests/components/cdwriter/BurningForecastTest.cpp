/*
 * Checks how a burn-time forecast is made, corrected while the write runs and learned from
 * afterwards. The tests put a record into an in-memory store, start a forecast on a clock they
 * move by hand, feed it sector counts, and read back the totals or the saved record. Past runs are
 * generated exactly from one known model, so fitted coefficients and times have known answers. The
 * order of calls is StartForecast, then Update and GetProgress as the write goes on, then Finish,
 * which saves what was learned.
 */
#include "components/cdwriter/BurningForecast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {
// Subkey and value name are joined by a bar into one map key. The fixture's Put and Stored build
// the same form by hand, so all three must change together.
struct MemoryStore : IForecastStore {
    bool Load(const std::wstring& subKey, const std::wstring& value, std::vector<std::uint8_t>& bytes) override
    {
        auto found = values.find(subKey + L"|" + value);
        if (found == values.end()) {
            return false;
        }
        bytes = found->second;
        return true;
    }
    void Save(const std::wstring& subKey, const std::wstring& value, const std::vector<std::uint8_t>& bytes) override
    {
        values[subKey + L"|" + value] = bytes;
    }
    std::map<std::wstring, std::vector<std::uint8_t>> values;
};

const ForecastCoefficients kModel = {-2.0, 40.0, -5.0, 100.0};

// The time is (a * v + b) * x + c * v + d, with x in units of 10000 sectors. At 12x and 250000
// sectors that is (-24 + 40) * 25 - 60 + 100 = 440 s.
double ModelSeconds(double speed, double sectors)
{
    return (kModel.a * speed + kModel.b) * sectors * 0.0001 + kModel.c * speed + kModel.d;
}

// The sums of `runs` exact runs of kModel at varied speeds and sizes.
ForecastRecord LearnedRecord(int runs, std::uint32_t poor = 0)
{
    ForecastRecord r;
    for (int i = 0; i < runs; ++i) {
        // Speeds cycle through 4 to 20 and sizes through 10 to 34, both in steps of 4. The cycle
        // lengths 5 and 7 share no factor, so the first 35 runs are distinct pairs, spread enough
        // to tell the four coefficients apart.
        double v = 4.0 + (i % 5) * 4.0;
        double x = (100000.0 + (i % 7) * 40000.0) * 0.0001;
        double t = ModelSeconds(v, x / 0.0001);
        // The order is the record's layout: index 8 counts the runs, 9 to 12 hold the sums with
        // the time, and the others are the remaining terms of a least-squares fit. The first run
        // has v = 4, x = 10 and t = 400, so it adds 16000 at index 9.
        double add[13] = {v * v * x * x, v * x * x, v * v * x, v * x, x * x, x, v * v, v,
                          1.0,           t * v * x, t * x,     t * v, t};
        for (int k = 0; k < 13; ++k) {
            r.sums[k] += add[k];
        }
    }
    r.poorCount = poor;
    return r;
}

class Forecast : public ::testing::Test {
protected:
    // The clock lambda reads now at each call, so a test moves time by adding milliseconds to it.
    Forecast() : forecast([this] { return now; }, &store) { forecast.SetKey(L"Software\\Test\\Units"); }
    void Put(const ForecastRecord& record, int kind = 0)
    {
        store.values[Key() + L"|" + std::to_wstring(kind)] = record.Serialize();
    }
    ForecastRecord Stored(int kind = 0)
    {
        // The index operator creates an empty entry when nothing was saved, so reading through
        // here can change the store.
        return ForecastRecord::Parse(store.values[Key() + L"|" + std::to_wstring(kind)]);
    }
    // Must match the SetKey path plus the name derived in StartAt: the identification loses its
    // last four characters and its spaces become underscores.
    static std::wstring Key() { return L"Software\\Test\\Units\\VIRTUAL_CD-RW_8X"; }
    void StartAt(double speed, std::uint32_t sectors, int kind = 0)
    {
        forecast.StartForecast(ForecastUnit{L"VIRTUAL CD-RW 8X1.00", {4.0, 8.0, 16.0}}, kind, speed, sectors);
    }

    // The clock and the store are declared before the forecast that uses them, so they are built
    // first and destroyed last.
    std::uint32_t now = 1000000;
    MemoryStore store;
    BurningForecast forecast;
};

TEST(ForecastRecordBytes, LayoutAndDriveName)
{
    ForecastRecord r;
    r.sums[8] = 3.0;
    r.poorCount = 0x01020304;
    std::vector<std::uint8_t> bytes = r.Serialize();
    // Thirteen doubles take 104 bytes, the poor count 4 and the closing zeros 4. That puts sums[8]
    // at byte 64.
    ASSERT_EQ(bytes.size(), 112u);
    EXPECT_EQ(bytes[64 + 7], 0x40); // 3.0 is 0x4008000000000000, little-endian
    EXPECT_EQ(bytes[64 + 6], 0x08);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 104, bytes.end())),
              (std::vector<std::uint8_t>{4, 3, 2, 1, 0, 0, 0, 0}));
    ForecastRecord back = ForecastRecord::Parse(bytes);
    EXPECT_EQ(back.sums[8], 3.0);
    EXPECT_EQ(back.poorCount, 0x01020304u);
    EXPECT_EQ(ForecastRecord::Parse({1, 2}).sums[1], 0.0); // a short value: the rest stays 0

    // The last four characters are dropped whatever they are. A shorter name is kept whole, and
    // one of exactly four leaves nothing.
    EXPECT_EQ(ForecastDriveName(L"VIRTUAL CD-RW 8X 1.00"), L"VIRTUAL_CD-RW_8X_");
    EXPECT_EQ(ForecastDriveName(L"abc"), L"abc");
    EXPECT_EQ(ForecastDriveName(L"abcd"), L"");
}

TEST_F(Forecast, FirstWriteOfADriveUsesTheDefaultsAndIsLearned)
{
    StartAt(8.0, 200000, kForecastDataBlank);
    // With no stored record the run counts as poor from the start, which is why poorCount is 1
    // after Finish.
    EXPECT_TRUE(forecast.PoorRun());
    EXPECT_EQ(forecast.Coefficients().b, DefaultForecastCoefficients(kForecastDataBlank).b);
    now += 300000;
    forecast.Update(200000, 200000);
    forecast.Finish();
    ForecastRecord r = Stored(kForecastDataBlank);
    EXPECT_EQ(r.sums[8], 1.0);
    EXPECT_EQ(r.poorCount, 1u);
    EXPECT_NEAR(r.sums[12], 300.0, 1e-9); // T in seconds
    std::uint32_t elapsed = 0, total = 0;
    forecast.GetProgress(elapsed, total);
    EXPECT_EQ(elapsed, 300000u);
    // Finish replaces the forecast total with the time the write really took.
    EXPECT_EQ(total, 300000u);
}

TEST_F(Forecast, TheModelIsFittedToTheDrivesOwnRuns)
{
    Put(LearnedRecord(10));
    StartAt(12.0, 250000);
    EXPECT_FALSE(forecast.PoorRun());
    EXPECT_NEAR(forecast.Coefficients().a, kModel.a, 1e-6);
    EXPECT_NEAR(forecast.Coefficients().b, kModel.b, 1e-6);
    EXPECT_NEAR(forecast.Coefficients().c, kModel.c, 1e-6);
    EXPECT_NEAR(forecast.Coefficients().d, kModel.d, 1e-6);
    EXPECT_EQ(forecast.InitialTotal(), std::uint32_t(ModelSeconds(12.0, 250000) * 1000.0));
}

TEST_F(Forecast, AnImplausibleForecastNeverFallsBelowTheElapsedTime)
{
    StartAt(48.0, 10000); // the defaults give a negative time at this speed
    EXPECT_EQ(forecast.InitialTotal(), 1000u);
    std::uint32_t elapsed = 0, total = 0;
    forecast.GetProgress(elapsed, total);
    EXPECT_EQ(elapsed, 0u);
    EXPECT_EQ(total, 1000u);
    now += 5000;
    forecast.Update(100, 10000);
    forecast.GetProgress(elapsed, total);
    EXPECT_EQ(elapsed, 5000u);
    EXPECT_GT(total, elapsed);
}

TEST_F(Forecast, MeasuredSpeedAndItsDrop)
{
    StartAt(8.0, 200000);
    const std::uint32_t initial = forecast.InitialTotal();
    std::uint32_t c = 0;
    // One-second polls make the argument a rate, and 1x is 75 sectors per second, so 600 means 8x.
    auto poll = [&](std::uint32_t sectorsPerSecond) {
        now += 1000;
        c += sectorsPerSecond;
        forecast.Update(c, 200000);
    };
    poll(600); // 8x: steady 1
    poll(600); // steady 2: the measuring starts here
    EXPECT_EQ(forecast.Phase(), 1);
    poll(300); // steady 3: measuring, 300 sectors per second since its start is 4x
    EXPECT_EQ(forecast.Phase(), 2);
    EXPECT_NEAR(forecast.LastSpeed(), 4.0, 1e-9);
    std::uint32_t elapsed = 0, measured = 0;
    forecast.GetProgress(elapsed, measured);

    // A poll at the same tick changes no forecast.
    c += 300;
    // The count must still be kept: the next poll then sees 50 new sectors, about 0.67x. Were it
    // dropped, that poll would see 350, about 4.7x, and the drop would go unnoticed.
    forecast.Update(c, 200000); // recorded, nothing forecast
    std::uint32_t same = 0;
    forecast.GetProgress(elapsed, same);
    EXPECT_EQ(same, measured);

    // A sample below 0.95x and below the last speed: back to the first forecast, waiting for a steady speed.
    poll(50);
    EXPECT_EQ(forecast.Phase(), 1);
    std::uint32_t back = 0;
    forecast.GetProgress(elapsed, back);
    EXPECT_EQ(back, initial);
}

TEST_F(Forecast, RisesAtMostWithTheElapsedTime)
{
    Put(LearnedRecord(10));
    StartAt(16.0, 300000);
    std::uint32_t c = 0;
    std::uint32_t elapsed = 0, total = 0, previousTotal = 0, previousElapsed = 0;
    // Steady at 16x, then much slower: the forecast rises, each time by no more than e / p.
    for (int i = 0; i < 8; ++i) {
        now += 1000;
        // 1200 sectors per second is 16x and 150 is 2x.
        c += i < 3 ? 1200 : 150;
        forecast.Update(c, 300000);
        forecast.GetProgress(elapsed, total);
        if (i >= 3 && previousElapsed > 0 && total > previousTotal) {
            // A total of 400 s shown at 4 s may be at most 500 s at 5 s. The extra 1.0 allows for
            // rounding to whole milliseconds.
            EXPECT_LE(double(total), double(previousTotal) * elapsed / previousElapsed + 1.0) << i;
        }
        previousTotal = total;
        previousElapsed = elapsed;
    }
}

TEST_F(Forecast, LearningStopsOnceTheModelIsGood)
{
    // A good run is learned until 24 good ones are stored, a poor one after that too. At 100 runs
    // the sums stay fixed, even with just 10 good ones among them, but the poor count still rises.
    struct Case {
        const char* name;
        int runs;
        std::uint32_t poor;
        bool offByMinutes; // the write took far longer than forecast
        double runsAfter;
        std::uint32_t poorAfter;
    } cases[] = {
        {"24 good runs: a good one is not learned", 24, 0, false, 24, 0},
        {"24 good runs: a poor one is learned", 24, 0, true, 25, 1},
        {"23 good runs: a good one is learned", 23, 0, false, 24, 0},
        {"100 runs: nothing more", 100, 90, true, 100, 91},
    };
    for (const auto& c : cases) {
        Put(LearnedRecord(c.runs, c.poor));
        StartAt(8.0, 200000);
        ASSERT_FALSE(forecast.PoorRun()) << c.name;
        // The forecast is about (-16 + 40) * 20 - 40 + 100 = 540 s. One second over it is a good
        // run, two minutes over it a poor one.
        std::uint32_t actual = forecast.InitialTotal() + (c.offByMinutes ? 120000 : 1000);
        now += actual;
        forecast.Finish();
        ForecastRecord r = Stored();
        EXPECT_EQ(r.sums[8], c.runsAfter) << c.name;
        EXPECT_EQ(r.poorCount, c.poorAfter) << c.name;
    }
}

TEST(ForecastWithoutKey, NothingIsReadOrWritten)
{
    MemoryStore store;
    std::uint32_t now = 0;
    BurningForecast forecast([&] { return now; }, &store);
    forecast.StartForecast(ForecastUnit{L"X 1.00", {}}, 0, 0.0, 1000); // speed 0 counts as 4x
    EXPECT_EQ(forecast.LastSpeed(), 4.0);
    now = 100;
    forecast.Finish();
    EXPECT_TRUE(store.values.empty());
    // Both start at 1 so that the check shows GetProgress writing zeros when no forecast was
    // started.
    std::uint32_t elapsed = 1, total = 1;
    BurningForecast idle([] { return 0u; }, nullptr);
    idle.GetProgress(elapsed, total);
    EXPECT_EQ(elapsed + total, 0u);
}
} // namespace

TEST_F(Forecast, AForecastBeyondTheMillisecondRangeIsHeldAtItsTop)
{
    // An engine that reports an absurd size: about 50 days of writing, more than 32 bits of milliseconds.
    StartAt(8.0, 0xFFFFFFFFu);
    std::uint32_t elapsed = 0, total = 0;
    forecast.GetProgress(elapsed, total);
    // The top value is about 49.7 days in milliseconds.
    EXPECT_EQ(0xFFFFFFFFu, total);
    now += 1000;
    forecast.Update(10, 0xFFFFFFFFu);
    forecast.GetProgress(elapsed, total);
    EXPECT_EQ(1000u, elapsed);
    EXPECT_GT(total, 0x80000000u) << "no wrap to a small figure";
}
