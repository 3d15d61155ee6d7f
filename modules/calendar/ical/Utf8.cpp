/*
 * Decodes UTF-8 in one pass. The lead byte fixes the number of trail bytes and the bounds of the
 * second byte, and each trail byte then adds six bits. A byte that does not fit ends the sequence
 * without being consumed, so decoding resumes at that byte.
 */
#include "Utf8.h"

namespace iCalendar {

void AppendUtf8AsUtf16(const std::uint8_t* data, std::size_t size, std::wstring& out)
{
    constexpr wchar_t kReplacement = 0xFFFD;
    // No byte gives more than one code unit (four give two): written in place, then cut to size.
    std::size_t start = out.size();
    // The loop writes through raw pointers into this storage, so the string must not be resized
    // again until the loop is done.
    out.resize(start + size);
    wchar_t* units = &out[0] + start;
    wchar_t* unit = units;
    std::size_t i = 0;
    while (i < size) {
        std::uint8_t lead = data[i];
        if (lead < 0x80) {
            *unit++ = static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        // The well-formed ranges: the second byte's bounds exclude overlong forms, surrogates and values
        // above U+10FFFF.
        int trail;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;
            }
        } else {
            *unit++ = kReplacement;
            ++i;
            continue;
        }
        // The shift leaves the lead's payload bits: mask 0x1F for one trail byte, 0x0F for two,
        // 0x07 for three. E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
        std::uint32_t code = lead & (0x3F >> trail);
        std::size_t next = i + 1;
        bool complete = true;
        for (int k = 0; k < trail; ++k) {
            // On a mismatch next stays at the offending byte: E2 82 41 gives one U+FFFD and then
            // the letter A.
            if (next >= size || data[next] < low || data[next] > high) {
                complete = false;
                break;
            }
            code = (code << 6) | (data[next] & 0x3F);
            ++next;
            // Only the second byte has narrowed bounds; later ones use the full trail range.
            low = 0x80;
            high = 0xBF;
        }
        i = next;
        if (!complete) {
            *unit++ = kReplacement;
        } else if (code >= 0x10000) {
            // The remaining 20 bits are split into two halves of ten: U+1F600 leaves 0xF600, which
            // gives D83D and DE00.
            code -= 0x10000;
            *unit++ = static_cast<wchar_t>(0xD800 + (code >> 10));
            *unit++ = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            *unit++ = static_cast<wchar_t>(code);
        }
    }
    out.resize(start + static_cast<std::size_t>(unit - units));
}

} // namespace iCalendar
