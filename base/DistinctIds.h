#pragma once
// A compile-time check that a table of ids (messages, timers) names no id twice.
#include <cstddef>

template <typename T, std::size_t N> constexpr bool AllDistinct(const T (&ids)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (ids[i] == ids[j]) {
                return false;
            }
        }
    }
    return true;
}
