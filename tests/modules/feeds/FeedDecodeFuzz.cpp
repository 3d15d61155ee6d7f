// Fuzz target of a feed's decode and repair: the first line of the input is the Content-Type, the rest the
// body. Code pages convert through a simple stand-in (double-byte pages take two bytes a character), since the
// platform's tables are not here. The sanitizers catch any read outside the input; the checks below catch a
// repair that leaves work for a second pass or a text that is not UTF-16.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/feeds/decode/FeedDecode.h"
#include "modules/feeds/decode/FeedRepair.h"

namespace {

bool StandInConverter(unsigned codePage, const char* bytes, size_t size, std::u16string& text)
{
    const bool doubleByte =
        codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 20932;
    text.clear();
    for (size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (doubleByte && b >= 0x81 && i + 1 < size) {
            const auto t = static_cast<unsigned char>(bytes[++i]);
            text += static_cast<char16_t>(0x4E00 + ((b << 8 | t) % 0x5000));
        } else {
            text += static_cast<char16_t>(b);
        }
    }
    return codePage != 54936;
}

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// No unpaired surrogate: the parser refuses the whole text for one.
bool WellFormedUtf16(const std::u16string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    size_t line = 0;
    while (line < size && line < 128 && data[line] != '\n') {
        ++line;
    }
    const std::string contentType(reinterpret_cast<const char*>(data), line);
    const size_t skip = line < size ? line + 1 : line;
    // A copy of exactly the body's size, so that a read past it is a read outside the heap block.
    std::vector<char> body(data + skip, data + size);
    const feeddecode::DecodedFeed decoded =
        feeddecode::DecodeFeed(body.empty() ? nullptr : body.data(), body.size(), contentType, StandInConverter);
    Check(!decoded.encoding.empty());
    Check(WellFormedUtf16(decoded.text) || decoded.encoding.compare(0, 3, "utf") != 0);

    std::u16string repaired;
    feeddecode::RepairFeedMarkup(decoded.text, repaired);
    std::u16string again;
    Check(feeddecode::RepairFeedMarkup(repaired, again) == 0);
    Check(again == repaired);
    return 0;
}
