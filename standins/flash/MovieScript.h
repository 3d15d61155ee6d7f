#pragma once
// The stand-in's "movie": a text script of FSCommand events and delays, one step a line.
#include <string>
#include <vector>

namespace flash {

struct MovieStep {
    enum class Kind { Wait, FsCommand, Until };
    Kind kind = Kind::Wait;
    unsigned long waitMs = 0;
    std::wstring command; // Until: the label awaited
    std::wstring args;
};

// "wait <ms>", "fscommand<TAB><command><TAB><args>" (args may be empty and may hold further tabs) and
// "until <label>", which holds the script until the program has called that label (on any clip), at most
// kUntilBoundMs.
// Blank lines, lines starting with '#' and lines of any other form are skipped; LF or CRLF line ends;
// a leading byte-order mark is ignored.
constexpr unsigned long kUntilBoundMs = 120000;

std::vector<MovieStep> ParseMovieScript(const std::wstring& text);

// What the movie does when the program calls one of its labels, as the real movie reacts to the program's
// notifications: a block of "wait" and "fscommand" steps from a line "on <label>" or
// "on <label> <attribute>=<value>" to a line "end". The condition compares an attribute of the root element
// of the value the program set just before the label; a block with one runs when it comes true, not again
// while the program repeats the same (a status sent every second). The main script skips these blocks.
struct MovieHandler {
    std::wstring label;
    std::wstring attribute; // empty: every call of the label
    std::wstring value;
    std::vector<MovieStep> steps;
    bool held = false;      // the condition held at the label's last call
    bool seen = false;      // the label has been called since the movie started
    std::wstring lastValue; // what it carried then
};
std::vector<MovieHandler> ParseMovieHandlers(const std::wstring& text);
// True when a line of the script reads "view board": the movie wants the stand-in to draw a plain board from
// what the program tells it, in place of the call log.
bool MovieShowsBoard(const std::wstring& text);

} // namespace flash
