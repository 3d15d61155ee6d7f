#include "ContentParam.h"

namespace iCalendar {

bool ContentParam::Parse(std::wstring_view text)
{
    if (text.size() < 3) {
        return false;
    }
    std::size_t equals = text.find(L'=', 1);
    if (equals == std::wstring_view::npos || equals > text.size() - 2) {
        return false;
    }
    std::vector<std::wstring> values;
    std::size_t start = equals + 1;
    for (;;) {
        std::size_t comma = text.find(L',', start);
        std::size_t end = comma == std::wstring_view::npos ? text.size() : comma;
        if (end == start) {
            return false;
        }
        values.emplace_back(text.substr(start, end - start));
        if (comma == std::wstring_view::npos) {
            break;
        }
        start = comma + 1;
    }
    m_name.assign(text.substr(0, equals));
    m_values = std::move(values);
    return true;
}

} // namespace iCalendar
