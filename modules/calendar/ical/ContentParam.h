#pragma once
// One parameter of a content line: NAME=value[,value...].
#include <string>
#include <string_view>
#include <vector>

namespace iCalendar {

class ContentParam {
public:
    // The first '=' from the second to the last-but-one character splits name and values; the values are
    // split at every comma, and an empty one (leading, doubled or trailing comma) fails. Quotes are ordinary
    // characters. On failure the parameter is left as it was.
    bool Parse(std::wstring_view text);

    const std::wstring& GetName() const { return m_name; }
    const std::vector<std::wstring>& GetValues() const { return m_values; }

private:
    std::wstring m_name;
    std::vector<std::wstring> m_values;
};

} // namespace iCalendar
