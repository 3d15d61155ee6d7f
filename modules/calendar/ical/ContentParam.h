#pragma once
// One parameter of a content line: NAME=value[,value...].
#include <string>
#include <string_view>
#include <vector>

namespace iCalendar {

class ContentParam {
public:
    // The first '=' from the second character on splits name and values; the values are split at every
    // comma outside double quotes, and an empty one (leading, doubled or trailing comma) fails, though a
    // parameter may have one empty value (NAME=). A value in quotes loses them and must be quoted whole.
    // On failure the parameter is left as it was.
    bool Parse(std::wstring_view text);

    const std::wstring& GetName() const { return m_name; }
    const std::vector<std::wstring>& GetValues() const { return m_values; }

private:
    std::wstring m_name;
    std::vector<std::wstring> m_values;
};

} // namespace iCalendar
