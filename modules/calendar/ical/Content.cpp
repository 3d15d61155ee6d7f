#include "Content.h"

#include <algorithm>

namespace iCalendar {

namespace {

// Parameters separated by semicolons; an empty one fails, as does a last one under 2 characters.
bool ParseParams(std::wstring_view text, std::vector<ContentParam>& params)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t semicolon = text.find(L';', start);
        std::size_t end = semicolon == std::wstring_view::npos ? text.size() : semicolon;
        if (end == start || (semicolon == std::wstring_view::npos && end - start < 2)) {
            return false;
        }
        ContentParam param;
        if (!param.Parse(text.substr(start, end - start))) {
            return false;
        }
        params.push_back(std::move(param));
        if (semicolon == std::wstring_view::npos) {
            return true;
        }
        start = semicolon + 1;
    }
}

} // namespace

bool Content::Parse(std::wstring_view line)
{
    if (line.size() < 2) {
        return false;
    }
    std::size_t colon = line.find(L':', 1);
    if (colon == std::wstring_view::npos || line[colon - 1] == L';') {
        return false;
    }
    std::size_t semicolon =
        static_cast<std::size_t>(std::find(line.begin(), line.begin() + colon, L';') - line.begin());
    std::vector<ContentParam> params;
    if (semicolon != colon && !ParseParams(line.substr(semicolon + 1, colon - semicolon - 1), params)) {
        return false;
    }
    m_name.assign(line.substr(0, semicolon));
    m_value.assign(line.substr(colon + 1));
    m_params = std::move(params);
    return true;
}

} // namespace iCalendar
