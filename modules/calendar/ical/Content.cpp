/*
 * Splits one content line into name, parameters and value, and supplies the case-blind comparison
 * and text unescaping for such lines. Parse finds the colon that ends the name and parameters,
 * then hands the text between to ParseParams, which cuts it at semicolons; both skip separators
 * inside double quotes.
 */
#include "Content.h"

namespace iCalendar {

namespace {

// The first `separator` at or after `from` that stands outside double quotes; npos when there is none or a
// quote is left open.
std::size_t FindUnquoted(std::wstring_view text, wchar_t separator, std::size_t from)
{
    // The scan starts unquoted, so `from` must not lie inside a quoted value.
    bool quoted = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == L'"') {
            quoted = !quoted;
        } else if (!quoted && text[i] == separator) {
            return i;
        }
    }
    return std::wstring_view::npos;
}

// Parameters separated by semicolons outside quotes; an empty one fails, as does a last one under 2
// characters.
bool ParseParams(std::wstring_view text, std::vector<ContentParam>& params)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t semicolon = FindUnquoted(text, L';', start);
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

wchar_t Upper(wchar_t c)
{
    // Folds ASCII letters only, so the result does not depend on the locale.
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

} // namespace

bool Content::Parse(std::wstring_view line)
{
    if (line.size() < 2) {
        return false;
    }
    // The name holds no quotes: they count from the first semicolon on.
    std::size_t semicolon = line.find(L';');
    std::size_t colon = line.find(L':', 1);
    // A semicolon after the first colon belongs to the value. Otherwise the colon is searched
    // again, as the first may be quoted: in X;P="a:b":c the value is c.
    if (semicolon != std::wstring_view::npos && semicolon < colon) {
        colon = FindUnquoted(line, L':', semicolon + 1);
    } else {
        // Equal positions mark a line without parameters.
        semicolon = colon;
    }
    if (colon == std::wstring_view::npos || line[colon - 1] == L';') {
        return false;
    }
    std::vector<ContentParam> params;
    if (semicolon != colon && !ParseParams(line.substr(semicolon + 1, colon - semicolon - 1), params)) {
        return false;
    }
    // Members change only once everything has parsed, so a failed call leaves the object as it
    // was.
    m_name.assign(line.substr(0, semicolon));
    m_value.assign(line.substr(colon + 1));
    m_params = std::move(params);
    return true;
}

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) {
            return false;
        }
    }
    return true;
}

std::wstring UnescapeText(std::wstring_view value)
{
    std::wstring text;
    text.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        wchar_t c = value[i];
        // Both characters of an escape are consumed together, so an escaped backslash followed by
        // n gives a backslash and n, not a line break. A backslash before any other character, or
        // at the end, is kept.
        if (c == L'\\' && i + 1 < value.size()) {
            wchar_t next = value[i + 1];
            if (next == L'n' || next == L'N') {
                c = L'\n';
                ++i;
            } else if (next == L'\\' || next == L',' || next == L';') {
                c = next;
                ++i;
            }
        }
        text += c;
    }
    return text;
}

} // namespace iCalendar
