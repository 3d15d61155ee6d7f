// Bounded fuzzing of the container check: any bytes are read only through the reader and within the file,
// and nothing is read twice as much as the file holds. Seeded with an ASF file whose bytes the input overwrites.
#include "plugins/wmafile/MediaFileCheck.h"
#include "tests/support/AsfFixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

const std::string& Seed()
{
    static const std::string seed = [] {
        asffixture::Spec spec;
        spec.title = L"t";
        spec.codecs.push_back({2, L"c", L"d"});
        spec.payload = std::string(64, '\x5A');
        return asffixture::Build(spec);
    }();
    return seed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An even first byte overwrites the seed file with the rest, so that the objects deep in it are reached.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size > 0 && data[0] % 2 == 0) {
        bytes = Seed();
        for (std::size_t i = 1; i + 2 < size; i += 3) {
            bytes[((std::size_t(data[i]) << 8) | data[i + 1]) % bytes.size()] = static_cast<char>(data[i + 2]);
        }
    }
    std::uint64_t read = 0;
    const wmafile::FileReader reader = [&](std::uint64_t offset, void* buffer, std::size_t count) {
        Check(offset <= bytes.size() && count <= bytes.size() - offset);
        read += count;
        std::memcpy(buffer, bytes.data() + offset, count);
        return true;
    };
    (void)wmafile::ContainerAddsUp(reader, bytes.size());
    Check(read <= 2 * bytes.size() + 64);
    return 0;
}
