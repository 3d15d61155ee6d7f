#pragma once
// UTF-8 to UTF-16 for text from outside.
#include <cstddef>
#include <cstdint>
#include <string>

namespace iCalendar {

// Appends the UTF-16 code units of the bytes (in wchar_t, whatever its width) to `out`. Every maximal
// ill-formed part (a stray or truncated sequence, an overlong form, a surrogate, a value above U+10FFFF)
// becomes one U+FFFD, so the bytes that follow it are read as they stand.
void AppendUtf8AsUtf16(const std::uint8_t* data, std::size_t size, std::wstring& out);

} // namespace iCalendar
