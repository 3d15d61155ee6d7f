#pragma once
// Reads the trace file that a program under test wrote (framework/Trace.h): one event a line.
#include <string>
#include <vector>

namespace ts {

struct TraceLine {
    std::wstring time;
    std::wstring thread;
    std::wstring context;
    // With the trace's escapes undone: tabs, line ends and backslashes as the program traced them.
    std::wstring text;
    // The line as written, escapes and all.
    std::wstring raw;
};

// Empty when the file is missing; a line without the four fields comes back with only `raw` set.
std::vector<TraceLine> ReadTraceLines(const std::wstring& path);
// The texts of the lines of one context, in order.
std::vector<std::wstring> TraceTexts(const std::wstring& path, const std::wstring& context);

} // namespace ts
