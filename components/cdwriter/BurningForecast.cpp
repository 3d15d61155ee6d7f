/*
 * Estimates how long a disc write will take and refines the estimate while it runs. Start loads
 * the drive's stored sums, fits four coefficients to them and makes a first forecast. Update
 * derives the speed from the sectors written and forecasts again once that speed is steady, and
 * Finish adds the run to the sums and saves them. The calls belong in that order: Update and
 * Finish do nothing unless a start came before, and GetProgress reports zeros until then.
 */
#include "BurningForecast.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Indexed directly by the kind of write, so the rows must keep the order of ForecastKind.
const ForecastCoefficients kDefaults[] = {
    {-3.3250681234669, 44.645153522808, -6.2685895069449, 113.35208125194},
    {-3.0219491799822, 45.128628258606, -9.2606886004954, 132.64913657972},
    {-3.2116597491386, 46.611660923839, -3.9073086340954, 69.645529237872},
    {-2.4924352605392, 44.142345110095, -8.5713883094478, 129.90516077827},
    {-2.7145984905817, 43.925414810835, -4.5088618399198, 73.022926107146},
};
// ms and sectors to multiples of 75 sectors per second.
const double kSpeedFactor = 13.333333333333334;

// These positions are also the stored layout, eight bytes each: kRuns is index 8 and lies at byte
// 64. Reordering them would make existing records unreadable.
enum Sum { kSSXX, kSXX, kSSX, kSX, kXX, kX, kSS, kS, kRuns, kTSX, kTX, kTS, kT };

double Det3(const double m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// By cofactors along the first row.
double Det4(const double m[4][4])
{
    double det = 0.0;
    for (int col = 0; col < 4; ++col) {
        double minor[3][3];
        for (int r = 1; r < 4; ++r) {
            for (int c = 0, k = 0; c < 4; ++c) {
                if (c != col) {
                    minor[r - 1][k++] = m[r][c];
                }
            }
        }
        det += (col % 2 == 0 ? 1.0 : -1.0) * m[0][col] * Det3(minor);
    }
    return det;
}

// Shifting the bits out low byte first keeps the stored form the same on a host of any byte order.
void PutDouble(std::vector<std::uint8_t>& out, size_t at, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 8; ++i) {
        out[at + size_t(i)] = std::uint8_t(bits >> (8 * i));
    }
}
} // namespace

ForecastCoefficients DefaultForecastCoefficients(int kind)
{
    return kind >= 0 && kind <= 4 ? kDefaults[kind] : kDefaults[0];
}

std::vector<std::uint8_t> ForecastRecord::Serialize() const
{
    std::vector<std::uint8_t> out(kBytes, 0);
    for (size_t i = 0; i < 13; ++i) {
        PutDouble(out, i * 8, sums[i]);
    }
    // The 13 sums fill bytes 0 to 103 and the count 104 to 107; the last four of the 112 bytes
    // stay 0.
    for (int i = 0; i < 4; ++i) {
        out[104 + size_t(i)] = std::uint8_t(poorCount >> (8 * i));
    }
    return out;
}

ForecastRecord ForecastRecord::Parse(const std::vector<std::uint8_t>& bytes)
{
    // Zero padding lets a short record be read like a full one, with its absent fields as 0.
    std::vector<std::uint8_t> padded(kBytes, 0);
    std::memcpy(padded.data(), bytes.data(), std::min(bytes.size(), kBytes));
    ForecastRecord record;
    for (size_t i = 0; i < 13; ++i) {
        std::uint64_t bits = 0;
        for (int b = 0; b < 8; ++b) {
            bits |= std::uint64_t(padded[i * 8 + size_t(b)]) << (8 * b);
        }
        std::memcpy(&record.sums[i], &bits, sizeof(double));
    }
    for (int b = 0; b < 4; ++b) {
        record.poorCount |= std::uint32_t(padded[104 + size_t(b)]) << (8 * b);
    }
    return record;
}

std::wstring ForecastDriveName(const std::wstring& description)
{
    // A description of "ABCD EFG 1.00" loses "1.00" and becomes "ABCD_EFG_"; the blank before the
    // revision stays as an underscore.
    std::wstring name = description.size() >= 4 ? description.substr(0, description.size() - 4) : description;
    for (auto& c : name) {
        if (c == L' ') {
            c = L'_';
        }
    }
    return name;
}

namespace {
// Milliseconds as 32 bits: a figure past the range is held at its top, not left to an undefined cast.
std::uint32_t ClampedMs(double ms)
{
    // Written as a negated comparison so that a NaN also ends up as 0.
    if (!(ms > 0.0)) {
        return 0;
    }
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(ms);
}
} // namespace

BurningForecast::BurningForecast(std::function<std::uint32_t()> tick, IForecastStore* store)
    : m_tick(std::move(tick)), m_store(store)
{
}

std::wstring BurningForecast::ValueName() const
{
    // The kind in decimal, so the records of one drive's kinds of write lie side by side under its
    // key.
    return std::to_wstring(unsigned(m_kind));
}

void BurningForecast::StartForecast(const ForecastUnit& unit, int kind, double speed, std::uint32_t sectors)
{
    // An empty subkey switches off both loading and saving for this run.
    m_subKey = m_key.empty() ? std::wstring() : m_key + L"\\" + ForecastDriveName(unit.description);
    double highest = unit.speeds.empty() ? 0.0 : unit.speeds.back();
    Start(kind, speed, sectors, highest, DefaultForecastCoefficients(kind));
}

void BurningForecast::Start(int kind, double speed, std::uint32_t sectors, double highestSpeed,
                            const ForecastCoefficients& defaults)
{
    m_start = m_tick();
    m_kind = kind;
    m_running = true;
    m_poorRun = false;
    m_defaults = defaults;
    m_coefficients = defaults;
    // This must come before the default speed is filled in. With both figures unknown the cap is
    // then practically absent, instead of being derived from the assumed speed of 4.
    if (highestSpeed == 0.0) {
        highestSpeed = speed > 0.0 ? speed : 65535.0;
    }
    if (speed <= 0.0) {
        speed = 4.0;
    }
    // Measured speeds may exceed the highest listed one by a tenth: 48 allows 52.8.
    m_speedCap = 1.1 * highestSpeed;
    m_lastSpeed = speed;
    m_elapsed = 0;
    m_total = 0;
    m_finished = false;
    m_lastCurrent = 0;
    m_lastSectors = sectors;
    m_phase = 1;
    m_measureTime = 0;
    m_measureSector = 0;
    m_steady = 0;

    // A drive without a stored record starts from zero sums, for which Fit falls back on the
    // defaults.
    m_record = ForecastRecord();
    std::vector<std::uint8_t> bytes;
    if (m_store && !m_subKey.empty() && m_store->Load(m_subKey, ValueName(), bytes)) {
        m_record = ForecastRecord::Parse(bytes);
    }
    Fit();
    m_initialTotal = Forecast(0, sectors, speed);
}

void BurningForecast::Fit()
{
    // Least squares over the terms SX, X, S and 1: the matrix and the right side are the normal
    // equations, and Cramer's rule solves them in the order a, b, c, d. An empty record has
    // determinant 0 and cannot be solved.
    const double* s = m_record.sums;
    const double m[4][4] = {
        {s[kSSXX], s[kSXX], s[kSSX], s[kSX]},
        {s[kSXX], s[kXX], s[kSX], s[kX]},
        {s[kSSX], s[kSX], s[kSS], s[kS]},
        {s[kSX], s[kX], s[kS], s[kRuns]},
    };
    const double right[4] = {s[kTSX], s[kTX], s[kTS], s[kT]};
    double det = Det4(m);
    if (det == 0.0) {
        m_coefficients = m_defaults;
        m_poorRun = true; // such a drive keeps learning
        return;
    }
    double solved[4];
    for (int col = 0; col < 4; ++col) {
        double replaced[4][4];
        std::memcpy(replaced, m, sizeof(m));
        for (int r = 0; r < 4; ++r) {
            replaced[r][col] = right[r];
        }
        solved[col] = Det4(replaced) / det;
    }
    m_coefficients = {solved[0], solved[1], solved[2], solved[3]};
}

std::uint32_t BurningForecast::Forecast(std::uint32_t elapsed, std::uint32_t sectors, double speed)
{
    auto seconds = [&] {
        const auto& k = m_coefficients;
        return (k.a * speed + k.b) * sectors * 0.0001 + k.c * speed + k.d;
    };
    // With the defaults of kind 1, speed 8 and 330000 sectors, X is 33: about 20.95 * 33 + 58.56,
    // or 750 seconds.
    double t = seconds();
    const double e = elapsed * 0.001;
    // A fitted result that is already overtaken, or reaches 80 minutes, is given up for the
    // defaults, which then stay in use for the rest of the run. If they are overtaken too, the
    // next full second serves: 90500 ms elapsed gives 91000.
    if (!(t > e) || t >= 4800.0) {
        m_coefficients = m_defaults;
        t = seconds();
        if (!(t > e)) {
            t = double(elapsed / 1000) + 1.0;
        }
    }
    std::uint32_t total = ClampedMs(t * 1000.0);
    // The total may fall freely but grow only in step with the elapsed time: 600000 at 100000 ms
    // allows at most 606000 at 101000 ms. m_elapsed must still hold the previous update's time
    // here, so Update stores the new one only afterwards.
    if (m_elapsed != 0 && m_total < total) {
        double bound = double(m_total) * elapsed / m_elapsed;
        if (bound < total) {
            total = ClampedMs(bound);
        }
    }
    m_total = total;
    return total;
}

void BurningForecast::Update(std::uint32_t current, std::uint32_t total)
{
    if (!m_running) {
        return;
    }
    // Unsigned subtraction stays right when the millisecond counter wraps once during the write.
    const std::uint32_t e = m_tick() - m_start;
    if (total == 0) {
        return;
    }
    // Two updates within the same millisecond would divide by zero. Otherwise 300 sectors in 1000
    // ms give 0.3 * 13.33, which is speed 4.
    if (e != m_elapsed) {
        double sample = double(current - m_lastCurrent) / double(e - m_elapsed) * kSpeedFactor;
        sample = std::min(sample, m_speedCap);
        bool measure = m_phase == 2;
        // Phase 1 waits for three samples in a row of at least 0.95, phase 2 measures, and phase 3
        // leaves the speed alone once all sectors are written. The second steady sample sets the
        // point from which the average is taken.
        if (m_phase == 1) {
            if (sample < 0.95) {
                m_steady = 0;
            } else {
                ++m_steady;
                if (m_steady >= 3 || current >= total) {
                    m_phase = 2;
                    measure = true;
                } else if (m_steady == 2) {
                    m_measureTime = e;
                    m_measureSector = current;
                }
            }
        }
        if (measure) {
            if (current == total) {
                // The closing sample is left out, so m_lastSpeed keeps the last measured average
                // for Finish.
                m_phase = 3;
            } else if (sample < m_lastSpeed && sample < 0.95) {
                // The writing has stalled: the first forecast returns, and a new steady stretch
                // must be found before measuring again.
                m_total = m_initialTotal;
                m_steady = 0;
                m_phase = 1;
                m_lastSpeed = sample;
            } else if (e != m_measureTime) {
                double average = double(current - m_measureSector) / double(e - m_measureTime) * kSpeedFactor;
                m_lastSpeed = std::min(average, m_speedCap);
                Forecast(e, total, m_lastSpeed);
            }
        }
    }
    m_lastCurrent = current;
    m_elapsed = e;
    m_lastSectors = total;
}

void BurningForecast::Finish()
{
    if (!m_running) {
        return;
    }
    const std::uint32_t e = m_tick() - m_start;
    m_elapsed = e;
    // Being off by five seconds or more marks the run as poor, which keeps the learning going. The
    // doubles avoid an unsigned wrap when the write took longer than forecast.
    if (std::fabs(double(m_total) - double(e)) >= 5000.0) {
        m_poorRun = true;
    }
    if (m_poorRun) {
        ++m_record.poorCount;
    }
    double* s = m_record.sums;
    // Learning ends after 24 runs if none was poor, as 24 + 1 - 0 is no longer below 25. Each poor
    // run allows one more, up to 100 runs in all.
    if (s[kRuns] < 100.0 && s[kRuns] + 1.0 - double(m_record.poorCount) < 25.0) {
        const double x = m_lastSectors * 0.0001;
        const double v = m_lastSpeed;
        const double t = e * 0.001;
        s[kSSXX] += v * v * x * x;
        s[kSXX] += v * x * x;
        s[kSSX] += v * v * x;
        s[kSX] += v * x;
        s[kXX] += x * x;
        s[kX] += x;
        s[kSS] += v * v;
        s[kS] += v;
        s[kRuns] += 1.0;
        s[kTSX] += t * v * x;
        s[kTX] += t * x;
        s[kTS] += t * v;
        s[kT] += t;
    }
    // Saved even when the sums were left alone, because the count of poor runs may have changed.
    if (m_store && !m_subKey.empty()) {
        m_store->Save(m_subKey, ValueName(), m_record.Serialize());
    }
    m_running = false;
    m_finished = true;
}

void BurningForecast::GetProgress(std::uint32_t& elapsed, std::uint32_t& total) const
{
    if (m_running) {
        elapsed = m_elapsed;
        // One more than the elapsed time keeps an overdue write from looking complete before
        // Finish.
        total = m_total > m_elapsed ? m_total : m_elapsed + 1;
    } else if (m_finished) {
        elapsed = total = m_elapsed;
    } else {
        elapsed = total = 0;
    }
}
