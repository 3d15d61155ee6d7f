#include "MovieScript.h"

#include <cwctype>

namespace flash {
namespace {

bool IsBlank(const std::wstring& line)
{
    for (wchar_t c : line) {
        if (!std::iswspace(c)) {
            return false;
        }
    }
    return true;
}

bool ParseWait(const std::wstring& line, unsigned long* ms)
{
    size_t pos = 4;
    if (line.compare(0, 4, L"wait") != 0 || pos >= line.size() || (line[pos] != L' ' && line[pos] != L'\t')) {
        return false;
    }
    while (pos < line.size() && (line[pos] == L' ' || line[pos] == L'\t')) {
        ++pos;
    }
    unsigned long long value = 0;
    size_t digits = 0;
    for (; pos < line.size() && line[pos] >= L'0' && line[pos] <= L'9'; ++pos, ++digits) {
        value = value * 10 + static_cast<unsigned>(line[pos] - L'0');
        if (value > 0xFFFFFFFFull) {
            value = 0xFFFFFFFFull; // clamped; the player bounds it further
        }
    }
    if (digits == 0 || !IsBlank(line.substr(pos))) {
        return false;
    }
    *ms = static_cast<unsigned long>(value);
    return true;
}

} // namespace

std::vector<MovieStep> ParseMovieScript(const std::wstring& text)
{
    std::vector<MovieStep> steps;
    size_t pos = (!text.empty() && text[0] == L'\xFEFF') ? 1 : 0;
    while (pos <= text.size()) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        std::wstring line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
        }
        if (IsBlank(line) || line[0] == L'#') {
            continue;
        }
        MovieStep step;
        if (ParseWait(line, &step.waitMs)) {
            step.kind = MovieStep::Kind::Wait;
            steps.push_back(std::move(step));
        } else if (line.compare(0, 6, L"until ") == 0 && !IsBlank(line.substr(6))) {
            step.kind = MovieStep::Kind::Until;
            step.command = line.substr(6);
            while (!step.command.empty() && std::iswspace(step.command.back())) {
                step.command.pop_back();
            }
            steps.push_back(std::move(step));
        } else if (line.compare(0, 10, L"fscommand\t") == 0) {
            step.kind = MovieStep::Kind::FsCommand;
            size_t tab = line.find(L'\t', 10);
            if (tab == std::wstring::npos) {
                step.command = line.substr(10);
            } else {
                step.command = line.substr(10, tab - 10);
                step.args = line.substr(tab + 1);
            }
            steps.push_back(std::move(step));
        }
    }
    return steps;
}

bool MovieShowsBoard(const std::wstring& text)
{
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        std::wstring line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
        }
        if (line == L"view board" || line == L"\xFEFFview board") {
            return true;
        }
    }
    return false;
}

} // namespace flash
