/*
 * Splits one parameter into a name and its values in a single left-to-right scan that tracks
 * whether it stands inside double quotes. Values gather in a local list and reach the members only
 * after the last one is accepted, so a failed parse changes nothing.
 */
#include "ContentParam.h"

namespace iCalendar {

namespace {

// One value: plain text, or a quoted string that must be the whole value and loses its quotes.
bool TakeValue(std::wstring_view text, std::vector<std::wstring>& values)
{
    if (!text.empty() && text.front() == L'"') {
        if (text.size() < 2 || text.back() != L'"' || text.substr(1, text.size() - 2).find(L'"') != text.npos) {
            return false;
        }
        text = text.substr(1, text.size() - 2);
    }
    values.emplace_back(text);
    return true;
}

} // namespace

bool ContentParam::Parse(std::wstring_view text)
{
    if (text.size() < 2) {
        return false;
    }
    // Searching from index 1 keeps the name at least one character long.
    std::size_t equals = text.find(L'=', 1);
    if (equals == std::wstring_view::npos) {
        return false;
    }
    std::vector<std::wstring> values;
    std::size_t start = equals + 1;
    if (start == text.size()) {
        // NAME= : one empty value.
        values.emplace_back();
    }
    while (start < text.size()) {
        std::size_t end = start;
        bool quoted = false;
        // A comma inside quotes does not end a value: X="a,b",c gives a,b and c.
        while (end < text.size() && (quoted || text[end] != L',')) {
            quoted = text[end] == L'"' ? !quoted : quoted;
            ++end;
        }
        if (end == start || quoted || !TakeValue(text.substr(start, end - start), values)) {
            return false;
        }
        if (end == text.size()) {
            break;
        }
        start = end + 1;
        // The comma just passed was the last character. Without this test the loop would end
        // normally and accept X=a, as valid.
        if (start == text.size()) {
            return false;
        }
    }
    m_name.assign(text.substr(0, equals));
    m_values = std::move(values);
    return true;
}

} // namespace iCalendar
