// The container check that keeps files the player control cannot open away from it. Portable: built for
// Windows and natively with the sanitizers.
#include "tests/support/AsfFixture.h"
#include "plugins/wmafile/MediaFileCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Hands the bytes to ContainerAddsUp through a reader over memory, with their length as the file
// size, so each case needs no file on disk.
bool AddsUp(const std::string& bytes)
{
    const wmafile::FileReader read = [&](uint64_t offset, void* buffer, size_t size) {
        // The offset is compared first: with an offset past the end, the subtraction would wrap to
        // a huge number and let the read through.
        if (offset > bytes.size() || size > bytes.size() - offset) {
            return false;
        }
        std::memcpy(buffer, bytes.data() + offset, size);
        return true;
    };
    return wmafile::ContainerAddsUp(read, bytes.size());
}

// Writes the low `width` bytes of the value at `at`, lowest byte first, into a copy, so the
// caller's bytes stay as they were. 8000 (0x1F40) in 4 bytes becomes 40 1F 00 00. The range is not
// checked: `at + width` must lie within the string.
std::string Patched(std::string bytes, size_t at, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// The header object at `at` of `size` bytes cut to its bare 24-byte head, the header's size made to match.
std::string Bare(const std::string& asf, size_t at, size_t size)
{
    // The length 8 is given because the literal holds NUL bytes and would otherwise end after the
    // first byte. The object keeps its 16-byte GUID and gets a size of 24. For an object of 104
    // bytes, 80 go, and the header's size at offset 16 shrinks by the same 80.
    std::string cut = asf.substr(0, at + 16) + std::string("\x18\0\0\0\0\0\0\0", 8) + asf.substr(at + size);
    return Patched(cut, 16, asffixture::HeaderSize(asf) - (size - 24), 8);
}

// A PCM WAVE file of 0.1 s of silence, 8000 Hz, one channel of 16 bits.
std::string Wave()
{
    // 0.1 s at 8000 samples of 2 bytes is 1600 bytes.
    const std::string data(1600, '\0');
    std::string fmt = Patched(std::string(16, '\0'), 0, 1, 2);
    fmt = Patched(Patched(Patched(fmt, 2, 1, 2), 4, 8000, 4), 8, 16000, 4);
    fmt = Patched(Patched(fmt, 12, 2, 2), 14, 16, 2);
    // The RIFF size leaves out its own 8-byte head: 4 for "WAVE", 24 for the format chunk, 8 for
    // the data chunk's head and 1600 of data make 1636.
    std::string wave = "RIFF" + Patched(std::string(4, '\0'), 0, 4 + 24 + 8 + data.size(), 4) + "WAVE";
    return wave + "fmt " + Patched(std::string(4, '\0'), 0, 16, 4) + fmt + "data" +
           Patched(std::string(4, '\0'), 0, data.size(), 4) + data;
}

TEST(MediaFileCheck, OnlyContainersWhoseObjectsAddUpPass)
{
    const std::string asf = asffixture::Build(asffixture::Spec());
    const size_t header = asffixture::HeaderSize(asf);
    const std::string wave = Wave();
    std::string random(4096, '\0');
    unsigned seed = 7;
    for (char& c : random) {
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    std::string noStreams = asffixture::Build([] {
        asffixture::Spec spec;
        spec.streams.clear();
        return spec;
    }());
    // The patches rest on the ASF layout: the header's size is at 16, its object count at 24, and
    // its first object starts at 30 with a size 16 bytes in.
    struct Case {
        const char* name;
        std::string bytes;
        bool passes;
    } cases[] = {
        {"an ASF file", asf, true},
        {"a WAVE file", wave, true},
        {"an empty file", "", false},
        {"random bytes", random, false},
        {"the header's GUID and junk", asf.substr(0, 16) + std::string(200, '\x5A'), false},
        {"the header alone", asf.substr(0, header), false},
        {"a header larger than the file", Patched(asf, 16, asf.size() + 1, 8), false},
        {"one object more than the header holds", Patched(asf, 24, asf[24] + 1, 4), false},
        {"one object less", Patched(asf, 24, asf[24] - 1, 4), false},
        {"an object running past the header", Patched(asf, 30 + 16, header, 8), false},
        {"an object of no size", Patched(asf, 30 + 16, 0, 8), false},
        {"no stream", noStreams, false},
        // The file properties come first (104 bytes), then the stream's (96, 18 of them its format).
        {"a bare file properties head", Bare(asf, 30, 104), false},
        {"a bare stream properties head", Bare(asf, 30 + 104, 96), false},
        {"a stream's format running past its object", Patched(asf, 30 + 104 + 64, 19, 4), false},
        {"a data object past the end", Patched(asf, header + 16, asf.size() - header + 1, 8), false},
        {"a cut data object", asf.substr(0, header + 40), false},
        {"a WAVE file cut short", wave.substr(0, wave.size() / 2), false},
        {"a RIFF of another kind", Patched(wave, 8, 0x20495641, 4), false}, // "AVI "
        {"a WAVE chunk past its file", Patched(wave, 16, wave.size(), 4), false},
        {"a WAVE file without its format", Patched(wave, 12, 0x20746D66 + 1, 4), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.passes, AddsUp(c.bytes)) << c.name;
    }
}

} // namespace
