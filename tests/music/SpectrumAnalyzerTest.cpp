// The analyser's tick through a scripted sample buffer, and the text each display receives. Portable: the
// native build runs this file too.
#include "music/spectrum/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs CSpectrumAnalyzer one tick at a time against scripted samples and reads back the text it
// posts. PumpOnce gathers the posts of a tick in order, and CommaValues, FreqValues and Element
// turn their text into numbers again. ScriptedSource also counts requests and unlocks, so the
// tests can check the locking as well as the output. The analyser keeps its targets, play state
// and active flag between ticks, so the order of calls inside a test matters.
constexpr double kPi = 3.14159265358979323846;
constexpr int kSampleRate = 44100;

class ScriptedSource : public ISpectrumSampleSource {
public:
    bool grabber = true;
    int channels = 2;
    bool available = true;
    std::vector<double> left = std::vector<double>(kSpectrumSamples, 0.0);
    std::vector<double> right = std::vector<double>(kSpectrumSamples, 0.0);
    // Counts refused requests too, while unlocks counts only what the analyser gives back; a
    // served request should be matched by one unlock.
    int requests = 0;
    int unlocks = 0;

    bool HasGrabber() const override { return grabber; }
    int Channels() const override { return channels; }
    bool GetSamples(const double*& l, const double*& r, int count) override
    {
        ++requests;
        // A refusal leaves l and r as the caller set them, so they hold nothing usable after
        // false.
        if (!available || static_cast<int>(left.size()) < count) {
            return false;
        }
        // The pointers lead into this object's own vectors and hold only until a test resizes
        // them.
        l = left.data();
        // Only a count of exactly 2 hands out the right samples; with 1 the caller gets null and
        // must not read it.
        r = channels == 2 ? right.data() : nullptr;
        return true;
    }
    void Unlock() override { ++unlocks; }
};

using Posts = std::vector<std::pair<std::wstring, std::wstring>>;

Posts PumpOnce(CSpectrumAnalyzer& analyzer, ScriptedSource& source)
{
    Posts posts;
    analyzer.Pump(source,
                  [&](const std::wstring& target, const std::wstring& text) { posts.emplace_back(target, text); });
    return posts;
}

std::vector<double> CommaValues(const std::wstring& text)
{
    std::vector<double> values;
    std::size_t start = 0;
    // An empty text gives no values, but an empty field counts as 0: ",0.25" gives 0 and 0.25, and
    // a trailing comma would add one more 0. The size checks in the tests therefore catch stray
    // commas. The last field sets start to size + 1, which ends the loop.
    while (start <= text.size() && !text.empty()) {
        const std::size_t comma = std::min(text.find(L',', start), text.size());
        values.push_back(std::wcstod(text.substr(start, comma - start).c_str(), nullptr));
        start = comma + 1;
    }
    return values;
}

// The "<freq>" values of the channel element with this index (0 or 1).
std::vector<double> FreqValues(const std::wstring& xml, int channel)
{
    std::size_t at = 0;
    for (int c = 0; c <= channel; ++c) {
        at = xml.find(L"<channel>", at);
        if (at == std::wstring::npos) {
            ADD_FAILURE() << "no channel " << channel;
            return {};
        }
        // Steps over the 9 characters of "<channel>", so the next search finds the following
        // element and not this one again.
        at += 9;
    }
    const std::size_t end = xml.find(L"</channel>", at);
    std::vector<double> values;
    // One comparison ends the loop in both cases: a "<freq>" of a later channel lies past end, and
    // npos is larger than any position.
    for (std::size_t f = xml.find(L"<freq>", at); f < end; f = xml.find(L"<freq>", f + 1)) {
        // The 6 skips "<freq>"; wcstod stops by itself at the "<" of the closing tag.
        values.push_back(std::wcstod(xml.c_str() + f + 6, nullptr));
    }
    return values;
}

double Element(const std::wstring& xml, const std::wstring& name)
{
    const std::size_t at = xml.find(L"<" + name + L">");
    // EXPECT_NE lets the function go on, so the next line must deal with npos itself; -1 is
    // returned then.
    EXPECT_NE(std::wstring::npos, at) << "no " << std::string(name.begin(), name.end());
    return at == std::wstring::npos ? -1.0 : std::wcstod(xml.c_str() + at + name.size() + 2, nullptr);
}

void FillTone(std::vector<double>& samples, double frequency, double amplitude)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * std::sin(2.0 * kPi * frequency * static_cast<double>(i) / kSampleRate);
    }
}

TEST(SpectrumPumpText, FormsForEachOutputTypeAndChannelSet)
{
    const std::vector<double> three{0.1, 0.2, 0.3};
    const std::vector<double> two{1.0, 0.5};
    const std::vector<double> one{0.25};
    struct Row {
        const char* name;
        int type;
        const std::vector<double>* left;
        const std::vector<double>* right;
        double raw;
        const wchar_t* text;
    };
    // Type 1 gives the comma form, which leaves the raw volume out: the 7.0 appears in neither
    // text. Types 0 and 2 give XML, where both volumes stand in the first channel even if the
    // louder band is in the second: 0.25 against 0.3 gives a LoudVolume of 0.3.
    const Row rows[] = {
        {"comma-separated mono, no trailing comma", 1, &three, nullptr, 7.0, L"0.100000,0.200000,0.300000"},
        {"comma-separated stereo", 1, &three, &one, 7.0, L"0.100000,0.200000,0.300000,0.250000"},
        {"comma-separated, right only", 1, nullptr, &one, 0.0, L",0.250000"},
        {"XML mono keeps an empty second channel", 0, &two, nullptr, 2.25,
         L"<arg><channel><LoudVolume>1.000000</LoudVolume><RawVolume>2.250000</RawVolume>"
         L"<freq>1.000000</freq><freq>0.500000</freq></channel><channel></channel></arg>"},
        {"XML stereo, loud volume from the louder channel", 2, &one, &three, -1.5,
         L"<arg><channel><LoudVolume>0.300000</LoudVolume><RawVolume>-1.500000</RawVolume>"
         L"<freq>0.250000</freq></channel><channel><freq>0.100000</freq><freq>0.200000</freq>"
         L"<freq>0.300000</freq></channel></arg>"},
        {"XML without channels", 0, nullptr, nullptr, 0.0,
         L"<arg><channel><LoudVolume>0.000000</LoudVolume><RawVolume>0.000000</RawVolume></channel>"
         L"<channel></channel></arg>"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(std::wstring(r.text), SpectrumPumpText(r.type, r.left, r.right, r.raw)) << r.name;
    }
}

// The edges that each mapping's bands end at, found by giving bin k the magnitude k.
std::vector<int> EdgesOf(std::uint32_t type, int bands)
{
    std::vector<double> bins(kSpectrumSamples, 0.0);
    for (int k = 0; k < kSpectrumSamples / 2; ++k) {
        bins[2 * k] = k;
    }
    // The mean of a band is not its edge; the peak over the same edges is.
    SpectrumBandMapping mapping = type == 1 ? BandsPeak : BandMappingForType(type);
    std::vector<double> levels(bands);
    mapping(bins.data(), kSpectrumSamples, levels.data(), bands);
    // Each peak is a whole bin number, so the conversion to int loses nothing.
    return std::vector<int>(levels.begin(), levels.end());
}

// 1 kHz at 44100 Hz lies at bin 1000 * 2048 / 44100 = 46.4.
TEST(SpectrumAnalyzer, ToneOfOneKilohertzPeaksInTheBandHoldingBin46)
{
    ScriptedSource source;
    // The two amplitudes differ so that swapped or mixed channels would show.
    FillTone(source.left, 1000.0, 0.5);
    FillTone(source.right, 1000.0, 0.25);
    struct Row {
        std::uint32_t type;
        int bands;
    };
    // The peak and mean mappings find the tone with few bands because they read all bins of a
    // band. Types 0 and 3 read only the edge bin: with 8 bands, type 0 has edges at 31 and 76 and
    // would miss bin 46, so both run with the largest band count.
    for (const Row& r :
         {Row{2, 8}, Row{1, 8}, Row{4, 16}, Row{2, 40}, Row{0, kSpectrumMaxBands}, Row{3, kSpectrumMaxBands}}) {
        const std::vector<int> edges = EdgesOf(r.type, r.bands);
        // A band runs from the bin after the previous edge up to its own edge, so the holder is
        // the first band whose edge is at least 46. For edges 2, 5, 13, 31, 76 that is band 4,
        // which covers bins 32 to 76.
        const int holder = static_cast<int>(std::lower_bound(edges.begin(), edges.end(), 46) - edges.begin());
        CSpectrumAnalyzer analyzer(r.type);
        ASSERT_TRUE(analyzer.AddTarget(L"_root.spectrum", r.bands, kSpectrumCommaSeparated));
        const Posts posts = PumpOnce(analyzer, source);
        ASSERT_EQ(1u, posts.size());
        const std::vector<double> values = CommaValues(posts[0].second);
        ASSERT_EQ(static_cast<std::size_t>(2 * r.bands), values.size()) << "type " << r.type;
        // The comma form has no mark between channels: the first r.bands values are the left ones,
        // the rest the right ones.
        const std::vector<double> left(values.begin(), values.begin() + r.bands);
        const std::vector<double> right(values.begin() + r.bands, values.end());
        const auto leftPeak = std::max_element(left.begin(), left.end());
        const auto rightPeak = std::max_element(right.begin(), right.end());
        EXPECT_EQ(holder, leftPeak - left.begin()) << "type " << r.type << ", " << r.bands << " bands";
        EXPECT_EQ(holder, rightPeak - right.begin()) << "type " << r.type << ", " << r.bands << " bands";
        EXPECT_GT(*leftPeak, *rightPeak) << "the left tone is twice as loud";
        EXPECT_GT(*rightPeak, 0.2) << "type " << r.type;
    }
}

TEST(SpectrumAnalyzer, MonoSendsAnEmptySecondChannel)
{
    ScriptedSource source;
    source.channels = 1;
    FillTone(source.left, 1000.0, 0.5);
    CSpectrumAnalyzer analyzer(2);
    ASSERT_TRUE(analyzer.AddTarget(L"a", 4, 0));
    ASSERT_TRUE(analyzer.AddTarget(L"b", 4, kSpectrumCommaSeparated));
    const Posts posts = PumpOnce(analyzer, source);
    ASSERT_EQ(2u, posts.size());
    EXPECT_EQ(L"a", posts[0].first);
    EXPECT_EQ(4u, FreqValues(posts[0].second, 0).size());
    EXPECT_NE(std::wstring::npos, posts[0].second.find(L"</channel><channel></channel></arg>")) << "mono XML";
    EXPECT_EQ(L"b", posts[1].first);
    EXPECT_EQ(4u, CommaValues(posts[1].second).size()) << "mono comma-separated: the left values only";
    // Two targets but one unlock: the samples are locked once for the tick, not once for each
    // target.
    EXPECT_EQ(1, source.unlocks);
}

TEST(SpectrumAnalyzer, VolumesOfTheWeightedSamples)
{
    ScriptedSource source;
    CSpectrumAnalyzer analyzer;
    ASSERT_TRUE(analyzer.AddTarget(L"t", 8, 0));
    // The weight rises over the halved index, so each pair of samples shares it: +1, -1 cancels exactly.
    for (int i = 0; i < kSpectrumSamples; ++i) {
        // The right channel has half the size and the opposite sign, so the channels do not cancel
        // each other; the zero has to come from the pairs within each one.
        source.left[i] = i % 2 ? -1.0 : 1.0;
        source.right[i] = i % 2 ? 0.5 : -0.5;
    }
    Posts posts = PumpOnce(analyzer, source);
    ASSERT_EQ(1u, posts.size());
    EXPECT_NE(std::wstring::npos, posts[0].second.find(L"<RawVolume>0.000000</RawVolume>")) << posts[0].second;
    // A constant 1 in both channels: twice the sum of a half-period raised cosine over 1024 steps, near 2047.
    std::fill(source.left.begin(), source.left.end(), 1.0);
    std::fill(source.right.begin(), source.right.end(), 1.0);
    posts = PumpOnce(analyzer, source);
    ASSERT_EQ(1u, posts.size());
    // The weight averages about a half, so 2048 samples of 1 give about 1024 for each channel and
    // twice that for both.
    EXPECT_NEAR(2047.0, Element(posts[0].second, L"RawVolume"), 2.0);
    const std::vector<double> left = FreqValues(posts[0].second, 0);
    // Both channels hold the same samples, so the left maximum is the maximum of both. The two
    // numbers were printed with the same six decimals, so they parse to equal values.
    EXPECT_DOUBLE_EQ(*std::max_element(left.begin(), left.end()), Element(posts[0].second, L"LoudVolume"));
}

TEST(SpectrumAnalyzer, MissingSamplesGiveZerosAndStillSend)
{
    ScriptedSource source;
    source.available = false;
    // A real tone lies in the buffer, so samples read in spite of the refusal would show up as
    // levels above zero.
    FillTone(source.left, 1000.0, 0.5);
    CSpectrumAnalyzer analyzer;
    ASSERT_TRUE(analyzer.AddTarget(L"t", 3, 0));
    const Posts posts = PumpOnce(analyzer, source);
    ASSERT_EQ(1u, posts.size());
    EXPECT_EQ(L"<arg><channel><LoudVolume>0.000000</LoudVolume><RawVolume>0.000000</RawVolume>"
              L"<freq>0.000000</freq><freq>0.000000</freq><freq>0.000000</freq></channel>"
              L"<channel><freq>0.000000</freq><freq>0.000000</freq><freq>0.000000</freq></channel></arg>",
              posts[0].second);
    EXPECT_EQ(1, source.requests);
    EXPECT_EQ(0, source.unlocks) << "a refused request leaves nothing locked";
}

// Without a grabber no transform runs: the bands read the pattern at bin k = position 2k.
TEST(SpectrumAnalyzer, PatternWithoutAGrabberFollowsThePlayState)
{
    const int edges[] = {2, 5, 13, 31, 76, 180, 430, 1022};
    ScriptedSource source;
    source.grabber = false;
    source.channels = 0; // both channels all the same
    CSpectrumAnalyzer analyzer;
    ASSERT_TRUE(analyzer.AddTarget(L"t", 8, kSpectrumCommaSeparated));

    analyzer.SetPlayState(kSpectrumPaused);
    // at(0) throws if nothing was posted, which fails the test instead of reading past an empty
    // vector.
    std::vector<double> values = CommaValues(PumpOnce(analyzer, source).at(0).second);
    ASSERT_EQ(16u, values.size());
    for (int b = 0; b < 8; ++b) {
        // The paused pattern rises with the position: the edge at bin 2 reads 4 / 2048 on the left
        // and 8 / 2048 on the right. At bin 1022 the right value is about 1.996, which
        // SpectrumLevel cuts to 1. The tolerance covers the six printed decimals.
        EXPECT_NEAR(SpectrumLevel(2.0 * edges[b] / kSpectrumSamples), values[b], 1e-6) << "paused, left " << b;
        EXPECT_NEAR(SpectrumLevel(4.0 * edges[b] / kSpectrumSamples), values[8 + b], 1e-6) << "paused, right " << b;
    }
    EXPECT_TRUE(std::is_sorted(values.begin(), values.begin() + 8)) << "a rising ramp";

    analyzer.SetPlayState(kSpectrumStopped);
    EXPECT_EQ(std::vector<double>(16, 0.0), CommaValues(PumpOnce(analyzer, source).at(0).second));

    analyzer.SetPlayState(kSpectrumPlaying);
    // A fixed seed makes the run repeatable, but rand's sequence differs between C libraries, so
    // only the range of the values is checked.
    std::srand(7);
    values = CommaValues(PumpOnce(analyzer, source).at(0).second);
    ASSERT_EQ(16u, values.size());
    EXPECT_GT(*std::max_element(values.begin(), values.end()), 0.0);
    EXPECT_LE(*std::max_element(values.begin(), values.end()), 1.0);
    EXPECT_EQ(0, source.requests) << "no grabber, no samples asked for";
}

TEST(SpectrumAnalyzer, NothingIsSentWithoutTargetsOrWhileResting)
{
    ScriptedSource source;
    CSpectrumAnalyzer analyzer;
    EXPECT_TRUE(PumpOnce(analyzer, source).empty());
    EXPECT_EQ(1, source.requests) << "the tick still asks, which trims the buffer";
    EXPECT_EQ(1, source.unlocks);

    ASSERT_TRUE(analyzer.AddTarget(L"t", 8, 0));
    analyzer.SetActive(false);
    EXPECT_TRUE(PumpOnce(analyzer, source).empty());
    EXPECT_EQ(2, source.requests);
    EXPECT_EQ(2, source.unlocks);

    // The target outlived the rest: it is served again without a second AddTarget.
    analyzer.SetActive(true);
    EXPECT_EQ(1u, PumpOnce(analyzer, source).size());
}

TEST(SpectrumAnalyzer, TargetsAreKeptInOrderReplacedRemovedAndBounded)
{
    ScriptedSource source;
    CSpectrumAnalyzer analyzer;
    EXPECT_FALSE(analyzer.AddTarget(L"", 8, 0));
    // Added as c, a, b but posted as a, b, c: the order is that of the names, not of the calls.
    ASSERT_TRUE(analyzer.AddTarget(L"_root.c", 2, 0));
    ASSERT_TRUE(analyzer.AddTarget(L"_root.a", 5, kSpectrumCommaSeparated));
    // Counts of 0 and below are accepted here and only passed over by the tick, so AddTarget's
    // result does not tell whether a target will receive text.
    ASSERT_TRUE(analyzer.AddTarget(L"_root.zero", 0, kSpectrumCommaSeparated));
    ASSERT_TRUE(analyzer.AddTarget(L"_root.negative", -3, kSpectrumCommaSeparated));
    ASSERT_TRUE(analyzer.AddTarget(L"_root.b", 5000, kSpectrumCommaSeparated));
    ASSERT_TRUE(analyzer.AddTarget(L"_root.a", 3, kSpectrumCommaSeparated)); // replaces the first entry

    Posts posts = PumpOnce(analyzer, source);
    ASSERT_EQ(3u, posts.size()) << "band counts of 0 and below are skipped";
    EXPECT_EQ(L"_root.a", posts[0].first);
    // Three bands for two channels; the replaced entry with 5 bands would have given 10 values.
    EXPECT_EQ(6u, CommaValues(posts[0].second).size());
    EXPECT_EQ(L"_root.b", posts[1].first);
    EXPECT_EQ(static_cast<std::size_t>(2 * kSpectrumMaxBands), CommaValues(posts[1].second).size())
        << "cut to the bands that lie on bins";
    EXPECT_EQ(L"_root.c", posts[2].first);
    EXPECT_EQ(2u, FreqValues(posts[2].second, 1).size());

    analyzer.RemoveTarget(L"_root.b");
    // Removing an unknown name must leave the other targets alone.
    analyzer.RemoveTarget(L"_root.absent");
    posts = PumpOnce(analyzer, source);
    ASSERT_EQ(2u, posts.size());
    EXPECT_EQ(L"_root.a", posts[0].first);
    EXPECT_EQ(L"_root.c", posts[1].first);
}

} // namespace
