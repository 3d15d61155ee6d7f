#pragma once
// The one form of a log line that the stand-ins' call logs and the tests that read them share (the trace uses it
// for its context field only): fields joined by tabs, CR, LF, tab and backslash in a field written as \r \n \t
// \\, so that one call stays one line whatever text it carries. Header-only and free of <windows.h>: the
// stand-ins, which link nothing of the product, include it too.
#include <string>
#include <vector>

namespace fw {

inline std::wstring EscapeLogField(const std::wstring& value)
{
    std::wstring out;
    out.reserve(value.size());
    for (wchar_t c : value) {
        switch (c) {
        case L'\r':
            out += L"\\r";
            break;
        case L'\n':
            out += L"\\n";
            break;
        case L'\t':
            out += L"\\t";
            break;
        case L'\\':
            out += L"\\\\";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// The reverse of EscapeLogField; a backslash before any other character stands for that character, and a
// lone backslash at the end for itself.
inline std::wstring UnescapeLogField(const std::wstring& field)
{
    std::wstring out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != L'\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const wchar_t c = field[++i];
        out += c == L'n' ? L'\n' : c == L'r' ? L'\r' : c == L't' ? L'\t' : c;
    }
    return out;
}

inline std::wstring JoinLogFields(const std::vector<std::wstring>& fields)
{
    std::wstring line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += L'\t';
        }
        line += EscapeLogField(fields[i]);
    }
    return line;
}

// The unescaped fields of a line (without its line end); an empty line is one empty field.
inline std::vector<std::wstring> SplitLogLine(const std::wstring& line)
{
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find(L'\t', start);
        const size_t length = tab == std::wstring::npos ? std::wstring::npos : tab - start;
        fields.push_back(UnescapeLogField(line.substr(start, length)));
        if (tab == std::wstring::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

} // namespace fw
