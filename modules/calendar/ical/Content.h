#pragma once
// One content line: NAME[;PARAM=...]:value. Names and values keep their case.
#include "ContentParam.h"

#include <string>
#include <string_view>
#include <vector>

namespace iCalendar {

class Content {
public:
    // The first colon from the second character on starts the value, even inside quotes; the first
    // semicolon before it starts the parameters. Fails on a line under 2 characters, no colon, a semicolon
    // right before the colon, or a parameter that does not parse. On failure the line is left as it was.
    bool Parse(std::wstring_view line);

    const std::wstring& GetName() const { return m_name; }
    const std::wstring& GetValue() const { return m_value; }
    const std::vector<ContentParam>& GetParams() const { return m_params; }

private:
    std::wstring m_name;
    std::wstring m_value;
    std::vector<ContentParam> m_params;
};

} // namespace iCalendar
