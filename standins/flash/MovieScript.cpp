/*
 * Turns the text of a movie script into steps in two separate passes: ParseMovieScript takes the
 * steps outside the "on ... end" blocks, ParseMovieHandlers those inside them. Both split the text
 * with ScriptLines and read a line with ParseStep, so a step is written the same way in both
 * places. Nothing is kept between calls, and a line that fits no form is dropped without an error.
 */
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

// Writes ms only on success. At least one digit must follow the blanks and only blanks may follow
// the digits: "wait 250 " gives 250, while "wait" and "wait 5s" are refused.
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
        // Checked after each digit, so the sum cannot wrap in 64 bits: ten times 0xFFFFFFFF plus
        // nine still fits.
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

std::vector<std::wstring> ScriptLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t pos = (!text.empty() && text[0] == L'\xFEFF') ? 1 : 0;
    // With <= a line feed at the end yields one more, empty line: "a\n" gives "a" and "". The last
    // line sets end to the text size, and pos then passes it, which ends the loop.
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
        lines.push_back(std::move(line));
    }
    return lines;
}

std::wstring Trimmed(std::wstring text)
{
    while (!text.empty() && std::iswspace(text.back())) {
        text.pop_back();
    }
    size_t start = 0;
    while (start < text.size() && std::iswspace(text[start])) {
        ++start;
    }
    return text.substr(start);
}

// Expects a fresh step: a command without arguments leaves args as it was.
bool ParseStep(const std::wstring& line, MovieStep* step)
{
    if (ParseWait(line, &step->waitMs)) {
        step->kind = MovieStep::Kind::Wait;
        return true;
    }
    if (line.compare(0, 6, L"until ") == 0 && !IsBlank(line.substr(6))) {
        step->kind = MovieStep::Kind::Until;
        step->command = Trimmed(line.substr(6));
        return true;
    }
    if (line.compare(0, 10, L"fscommand\t") == 0) {
        step->kind = MovieStep::Kind::FsCommand;
        // Only this tab separates: "fscommand\tplay\ta\tb" gives the command "play" and the
        // arguments "a\tb". Neither part is trimmed, unlike the label of "until".
        size_t tab = line.find(L'\t', 10);
        if (tab == std::wstring::npos) {
            step->command = line.substr(10);
        } else {
            step->command = line.substr(10, tab - 10);
            step->args = line.substr(tab + 1);
        }
        return true;
    }
    return false;
}

bool IsHandlerStart(const std::wstring& line)
{
    return line.compare(0, 3, L"on ") == 0 && !IsBlank(line.substr(3));
}

bool IsHandlerEnd(const std::wstring& line)
{
    return Trimmed(line) == L"end";
}

} // namespace

std::vector<MovieStep> ParseMovieScript(const std::wstring& text)
{
    std::vector<MovieStep> steps;
    bool inHandler = false;
    for (const std::wstring& line : ScriptLines(text)) {
        // Tested first, so an "on" line inside a block opens nothing new, and a block without
        // "end" swallows the rest of the script.
        if (inHandler) {
            inHandler = !IsHandlerEnd(line);
            continue;
        }
        if (IsHandlerStart(line)) {
            inHandler = true;
            continue;
        }
        if (IsBlank(line) || line[0] == L'#') {
            continue;
        }
        MovieStep step;
        if (ParseStep(line, &step)) {
            steps.push_back(std::move(step));
        }
    }
    return steps;
}

std::vector<MovieHandler> ParseMovieHandlers(const std::wstring& text)
{
    std::vector<MovieHandler> handlers;
    bool inHandler = false;
    for (const std::wstring& line : ScriptLines(text)) {
        if (!inHandler) {
            if (!IsHandlerStart(line)) {
                continue;
            }
            MovieHandler handler;
            std::wstring head = Trimmed(line.substr(3));
            size_t space = head.find_first_of(L" \t");
            // Without a condition space is npos, and the whole head becomes the label.
            handler.label = head.substr(0, space);
            if (space != std::wstring::npos) {
                std::wstring condition = Trimmed(head.substr(space));
                // The first '=' splits: "on status text=a=b" gives the attribute "text" and the
                // value "a=b". An empty value is accepted, an empty attribute is not.
                size_t equals = condition.find(L'=');
                if (equals == std::wstring::npos || equals == 0) {
                    continue; // a condition that cannot be read: the block is skipped, never run always
                }
                handler.attribute = Trimmed(condition.substr(0, equals));
                handler.value = Trimmed(condition.substr(equals + 1));
            }
            handlers.push_back(std::move(handler));
            inHandler = true;
            continue;
        }
        if (IsHandlerEnd(line)) {
            inHandler = false;
            continue;
        }
        MovieStep step;
        // Only "wait" and "fscommand" steps are kept here; an "until" line in a block is dropped.
        if (!IsBlank(line) && line[0] != L'#' && ParseStep(line, &step) && step.kind != MovieStep::Kind::Until) {
            handlers.back().steps.push_back(std::move(step));
        }
    }
    return handlers;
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
        // The match is exact, so blanks around the words count. This loop does not skip a
        // byte-order mark, hence the second form for the first line.
        if (line == L"view board" || line == L"\xFEFFview board") {
            return true;
        }
    }
    return false;
}

} // namespace flash
