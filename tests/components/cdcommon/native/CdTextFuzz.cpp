// The CD-TEXT parser on any bytes: every selection and parse stays inside the data.
#include "components/CdText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::int32_t requests[] = {-1, 1, 2, 4, 8, 16, 3};
    cdtext::CharsetFlags(data, size);
    for (std::int32_t requested : requests) {
        cdtext::Selection selection;
        if (!cdtext::SelectBlock(data, size, requested, 0x11, selection)) {
            continue;
        }
        cdtext::Texts texts =
            cdtext::ParseTexts(data, size, selection, [](const std::string& bytes, int) { return bytes; });
        cdtext::EntriesFor(texts.titles, 99);
        cdtext::EntriesFor(texts.performers, 120);
    }
    return 0;
}
