#pragma once
// Counting in the texts the music tests read back (logs, XML). Free of Windows: the playlist tests build
// natively too.
#include <cstddef>
#include <string>

namespace mt {

namespace detail {
template <typename Text> std::size_t CountOf(const Text& text, const Text& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != Text::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}
} // namespace detail

// How often `what` stands in `text`, overlapping finds included.
inline std::size_t CountOf(const std::string& text, const std::string& what)
{
    return detail::CountOf(text, what);
}
inline std::size_t CountOf(const std::wstring& text, const std::wstring& what)
{
    return detail::CountOf(text, what);
}

} // namespace mt
