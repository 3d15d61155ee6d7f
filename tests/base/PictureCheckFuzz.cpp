// Bounded fuzzing of the picture header check: any bytes are read without a read past them, and what the
// check passes has a format and a size. Seeded with a sound picture of each format, which mutations damage.
#include "base/PictureCheck.h"
#include "tests/support/PictureFixtures.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

const std::vector<std::string>& Seeds()
{
    using namespace picturefixtures;
    static const std::vector<std::string> seeds = {
        Gif(true, true),
        GifWithExtension(),
        Png(3, 8, true),
        Bmp(4, 3, -2),
        Ico({IcoBitmap(4, 1), PngIcon(8)}),
        Jpeg(5, 3, 3),
        InsertAfterFirstSegment(Jpeg(5, 3, 3), JpegSegment(0xFE, "c") + std::string("\x01\xFF\0", 3)),
    };
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte may pick a sound picture to overwrite with the rest, so that deep headers are reached.
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size > 0 && data[0] < Seeds().size() * 16 && data[0] % 16 == 0) {
        const std::string& seed = Seeds()[data[0] / 16];
        bytes.assign(seed.begin(), seed.end());
        for (std::size_t i = 1; i + 1 < size; i += 2) {
            bytes[data[i] % bytes.size()] = data[i + 1];
        }
    }
    // An exact copy on the heap: a read one past it is caught.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    if (!bytes.empty()) {
        std::memcpy(exact.get(), bytes.data(), bytes.size());
    }
    picture::Header header;
    const picture::Verdict verdict = picture::CheckPicture(exact.get(), bytes.size(), header);
    if (verdict == picture::Verdict::kSound) {
        Check(header.format != picture::Format::kUnknown && header.width != 0 && header.height != 0);
    } else {
        Check(header.width == 0 && header.height == 0);
        Check((verdict == picture::Verdict::kUnknown) == (header.format == picture::Format::kUnknown));
    }
    return 0;
}
