#pragma once
// Dates of the form YYYYMMDD, with anything after the eighth character (a time part) ignored.
#include <string_view>

// Characters 1-4, 5-6 and 7-8 each read as an integer the way _wtoi reads one (blanks, a sign, leading
// digits; none gives 0). True when the year is not negative, the month 1-12 and the day 1-31; the outs are
// 0 on failure.
bool ParseICalDate(std::wstring_view text, int& year, int& month, int& day);
// False when a does not parse; true when b does not; else whether a's date is on or after b's.
bool IsDateOnOrAfter(std::wstring_view a, std::wstring_view b);
