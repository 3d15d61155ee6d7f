// The demonstration's music as tools/run.sh makes it, by the staged DemoMusic.exe: what the README promises,
// tunes of 30 to 60 seconds, in the format of most people's music (a ripped CD).
#include "tests/support/TestSupport.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

template <class T> T At(const std::string& bytes, std::size_t offset)
{
    T value{};
    if (offset + sizeof(T) <= bytes.size()) {
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    }
    return value;
}

TEST(DemoMusic, TheTunesLastThirtyToSixtySecondsAs44kHzStereo16BitPcm)
{
    ts::TempDir dir;
    const std::wstring maker = ts::KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Daytide Demo\\DemoMusic.exe";
    const ts::ProcessResult run =
        ts::RunProcess(maker, L"\"" + (dir / L"Music") + L"\" \"" + (dir / L"library.txt") + L"\"", 60000);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(0u, run.exitCode);
    std::vector<double> seconds;
    for (const std::wstring& name : ts::FolderEntries(dir / L"Music")) {
        SCOPED_TRACE(ts::Utf8(name));
        std::string bytes;
        ASSERT_TRUE(ts::ReadFileBytes(dir / (L"Music\\" + name), &bytes));
        // The maker's files have the plain 44-byte header: "fmt " first, then "data".
        ASSERT_EQ("RIFFWAVEfmt data", bytes.substr(0, 4) + bytes.substr(8, 8) + bytes.substr(36, 4));
        EXPECT_EQ(1, At<std::uint16_t>(bytes, 20)) << "PCM";
        EXPECT_EQ(2, At<std::uint16_t>(bytes, 22)) << "channels";
        EXPECT_EQ(44100u, At<std::uint32_t>(bytes, 24)) << "sample rate";
        EXPECT_EQ(4, At<std::uint16_t>(bytes, 32)) << "block alignment";
        EXPECT_EQ(16, At<std::uint16_t>(bytes, 34)) << "bits per sample";
        const auto data = At<std::uint32_t>(bytes, 40);
        EXPECT_EQ(bytes.size(), 44u + data);
        seconds.push_back(data / (44100.0 * 4));
    }
    ASSERT_EQ(5u, seconds.size());
    EXPECT_DOUBLE_EQ(30.0, *std::min_element(seconds.begin(), seconds.end()));
    EXPECT_DOUBLE_EQ(60.0, *std::max_element(seconds.begin(), seconds.end()));
}

} // namespace
