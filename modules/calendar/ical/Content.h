#pragma once
// One content line: NAME[;PARAM=...]:value. Names and values keep their case.
#include "ContentParam.h"

#include <string>
#include <string_view>
#include <vector>

namespace iCalendar {

class Content {
public:
    // The first semicolon starts the parameters, and the first colon from the second character on that is
    // outside the parameters' double quotes starts the value. Fails on a line under 2 characters, no colon, a semicolon
    // right before the colon, a quote left open, or a parameter that does not parse. On failure the line is left as it
    // was.
    bool Parse(std::wstring_view line);

    const std::wstring& GetName() const { return m_name; }
    const std::wstring& GetValue() const { return m_value; }
    const std::vector<ContentParam>& GetParams() const { return m_params; }

private:
    std::wstring m_name;
    std::wstring m_value;
    std::vector<ContentParam> m_params;
};

// Names and enumerated values of the format (BEGIN, VALUE=DATE ...) ignore ASCII case.
bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b);

// A TEXT value as written: \, \; \\ become the character, \n and \N a line break; any other backslash stays.
std::wstring UnescapeText(std::wstring_view value);

} // namespace iCalendar
