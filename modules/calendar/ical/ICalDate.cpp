/*
 * Reads dates from fixed character positions and compares them by their numbers, not as text.
 */
#include "ICalDate.h"

#include <tuple>

namespace {

// Stops at the first character that is not a digit: " 7" gives 7, "1x" gives 1 and "-" gives 0.
// ParseICalDate passes at most four characters, so the value cannot overflow.
int LeadingInteger(std::wstring_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    int value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
    }
    return negative ? -value : value;
}

} // namespace

bool ParseICalDate(std::wstring_view text, int& year, int& month, int& day)
{
    year = 0;
    month = 0;
    day = 0;
    if (text.size() < 8) {
        return false;
    }
    int y = LeadingInteger(text.substr(0, 4));
    int m = LeadingInteger(text.substr(4, 2));
    int d = LeadingInteger(text.substr(6, 2));
    if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31) {
        return false;
    }
    year = y;
    month = m;
    day = d;
    return true;
}

bool IsDateOnOrAfter(std::wstring_view a, std::wstring_view b)
{
    int ay, am, ad;
    if (!ParseICalDate(a, ay, am, ad)) {
        return false;
    }
    int by, bm, bd;
    if (!ParseICalDate(b, by, bm, bd)) {
        return true;
    }
    // The tuples compare year first, then month, then day: 20240201 is after 20240131 because the
    // month decides before the day is looked at.
    return std::tie(ay, am, ad) >= std::tie(by, bm, bd);
}
