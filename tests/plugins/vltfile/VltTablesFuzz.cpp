// Bounded fuzzing of the translation tables: for any identifiers, codes and values, lookups agree from
// both sides, codes that have a partner come back, and a translated error is translated no further.
#include "plugins/vltfile/tables/VltTables.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace vlttables;

namespace {

// Calls abort instead of assert, so the checks also work in builds with NDEBUG, and the fuzzer
// reports the input as a crash.
void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Each 8 bytes give one independent pair of numbers; a rest shorter than 8 is ignored.
    while (size >= 8) {
        std::int32_t a;
        std::int32_t b;
        // Copied because the input need not be aligned for a 32-bit read.
        std::memcpy(&a, data, 4);
        std::memcpy(&b, data + 4, 4);
        data += 8;
        size -= 8;

        if (const PropertyRow* row = RowByFrameworkId(a)) {
            // Comparing row addresses, not contents, also catches an identifier that stands in two
            // rows.
            Check(RowByHandlerId(row->handlerId) == row && row->frameworkId == a);
        }
        if (const PropertyRow* row = RowByHandlerId(a)) {
            Check(RowByFrameworkId(row->frameworkId) == row);
        }
        // a is the high half and b the low half. The shift is done unsigned, since a may be
        // negative.
        auto wide = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
                                              static_cast<std::uint32_t>(b));
        std::int32_t narrow = 0;
        bool fits = wide >= INT32_MIN && wide <= INT32_MAX;
        Check(Narrow(wide, &narrow) == fits && (!fits || narrow == wide));
        Check(Narrow(b, &narrow) && narrow == b);

        std::int32_t handler = FormatToHandler(a);
        std::int32_t back = FormatToFramework(handler);
        // An unknown code falls back to 1, as 999 does, and returns as 257; 256 returns as 0.
        Check(back == a || handler == 1 || back == 0);
        std::int32_t codec = CodecToFramework(a);
        Check(codec == 0 || CodecToHandler(codec) == a);

        auto hr = static_cast<std::uint32_t>(a);
        auto status = static_cast<std::uint32_t>(b);
        Check(TranslateError(TranslateError(hr)) == TranslateError(hr));
        std::uint32_t result = TranslateResult(hr, status);
        // A refused status decides alone; otherwise the error does.
        Check((status & kStatusRefused) ? result == TranslateStatus(status) : result == TranslateError(hr));
        Check(!(status & kStatusRefused) || (TranslateStatus(status) & 0x80000000u));

        std::int32_t id = 0;
        if (PictureIdToHandler(a, &id)) {
            std::int32_t again = 0;
            Check(PictureIdToFramework(id, &again) && again == a);
        }
        // No results to compare: these calls only must not crash or trip a sanitizer.
        std::int32_t mapped = 0;
        HandlerStateToFramework(a, &mapped);
        HandlerEventToFramework(a, &mapped);
        MimeOfImageCode(a);
    }
    return 0;
}
