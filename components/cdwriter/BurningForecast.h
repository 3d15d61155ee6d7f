#pragma once
// The forecast of a disc write's total time: a linear model per kind of write, fitted to the drive's own past
// writes, and corrected by the write speed measured while the disc is written. Pure code (no Windows headers),
// so that it also builds natively; the learned sums are kept through an IForecastStore.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// T = (a S + b) X + c S + d seconds for X ten-thousands of sectors at S times the basic CD speed.
struct ForecastCoefficients {
    double a, b, c, d;
};

enum ForecastKind : int {
    kForecastAudio = 0,
    kForecastDataBlank = 1,
    kForecastDataUsed = 2,
    kForecastImageBlank = 3,
    kForecastImageUsed = 4,
};
// The defaults of a kind; a kind outside 0..4 has the audio disc's.
ForecastCoefficients DefaultForecastCoefficients(int kind);
// The medium type of a blank disc.
constexpr int kBlankMediumType = 772;

// One drive's learned sums for one kind of write, as stored: 112 bytes, little-endian.
struct ForecastRecord {
    // S²X², SX², S²X, SX, X², X, S², S, runs, TSX, TX, TS, T
    double sums[13] = {};
    std::uint32_t poorCount = 0;

    static constexpr size_t kBytes = 112;
    std::vector<std::uint8_t> Serialize() const;
    // Reads what the bytes hold (at most 112); the rest stays 0.
    static ForecastRecord Parse(const std::vector<std::uint8_t>& bytes);
};

class IForecastStore {
public:
    virtual ~IForecastStore() = default;
    // False when there is no value (or not a binary one of at most 112 bytes).
    virtual bool Load(const std::wstring& subKey, const std::wstring& valueName, std::vector<std::uint8_t>& bytes) = 0;
    virtual void Save(const std::wstring& subKey, const std::wstring& valueName,
                      const std::vector<std::uint8_t>& bytes) = 0;
};

// What the forecast needs of the drive being written.
struct ForecastUnit {
    std::wstring description;   // the engine's description, a four-character revision at its end
    std::vector<double> speeds; // the disc's speeds, the highest last
};
// The drive's part of the key: the description without its last four characters, blanks as "_".
std::wstring ForecastDriveName(const std::wstring& description);

class BurningForecast {
public:
    // `tick` is the millisecond counter; `store` may be null (nothing is kept).
    BurningForecast(std::function<std::uint32_t()> tick, IForecastStore* store);

    // The key below which the drives' records lie; empty: nothing is read or written.
    void SetKey(const std::wstring& key) { m_key = key; }
    void StartForecast(const ForecastUnit& unit, int kind, double speed, std::uint32_t sectors);
    void Start(int kind, double speed, std::uint32_t sectors, double highestSpeed,
               const ForecastCoefficients& defaults);
    void Update(std::uint32_t current, std::uint32_t total);
    void Finish();
    // Elapsed and total ms: while running the total is always above the elapsed time.
    void GetProgress(std::uint32_t& elapsed, std::uint32_t& total) const;

    // For tests and the trace.
    const ForecastCoefficients& Coefficients() const { return m_coefficients; }
    const ForecastRecord& Record() const { return m_record; }
    bool PoorRun() const { return m_poorRun; }
    int Phase() const { return m_phase; }
    double LastSpeed() const { return m_lastSpeed; }
    std::uint32_t InitialTotal() const { return m_initialTotal; }

private:
    std::uint32_t Forecast(std::uint32_t elapsed, std::uint32_t sectors, double speed);
    void Fit();
    std::wstring ValueName() const;

    std::function<std::uint32_t()> m_tick;
    IForecastStore* m_store;
    ForecastRecord m_record;
    ForecastCoefficients m_coefficients{};
    ForecastCoefficients m_defaults{};
    std::wstring m_key;
    std::wstring m_subKey;
    int m_kind = 0;
    std::uint32_t m_start = 0;
    bool m_running = false;
    bool m_finished = false;
    bool m_poorRun = false;
    std::uint32_t m_elapsed = 0;
    std::uint32_t m_total = 0;
    std::uint32_t m_initialTotal = 0;
    std::uint32_t m_lastCurrent = 0;
    std::uint32_t m_lastSectors = 0;
    double m_speedCap = 0.0;
    double m_lastSpeed = 0.0;
    int m_phase = 1;
    std::uint32_t m_measureTime = 0;
    std::uint32_t m_measureSector = 0;
    int m_steady = 0;
};
