/*
 * Each character adds six bits to an accumulator, and a byte is taken off its upper end whenever
 * at least eight bits are waiting.
 */
#include "modules/markup/Base64.h"

namespace markup {
namespace {

int Value(wchar_t c)
{
    if (c >= L'A' && c <= L'Z') {
        return c - L'A';
    }
    if (c >= L'a' && c <= L'z') {
        return c - L'a' + 26;
    }
    if (c >= L'0' && c <= L'9') {
        return c - L'0' + 52;
    }
    if (c == L'+' || c == L'-') {
        return 62;
    }
    if (c == L'/' || c == L'_') {
        return 63;
    }
    return -1;
}

} // namespace

bool DecodeBase64(const std::wstring& text, std::string& bytes)
{
    bytes.clear();
    unsigned long accumulator = 0;
    int bits = 0;
    bool padding = false;
    for (wchar_t c : text) {
        if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
            continue;
        }
        if (c == L'=') {
            padding = true;
            continue;
        }
        const int value = Value(c);
        if (value < 0 || padding) {
            bytes.clear();
            return false;
        }
        // At most 6 + 6 = 12 bits are waiting, so the mask only drops bits already handed out:
        // "TWFu" is 19, 22, 5, 46 and gives 4D, 61, 6E.
        accumulator = ((accumulator << 6) | static_cast<unsigned long>(value)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
        }
    }
    // Bits left over are dropped, so "TQ" gives 4D with or without "=".
    return true;
}

} // namespace markup
