#pragma once
// Reads the trace file that a program under test wrote (framework/Trace.h): one event a record, a record's lines
// after its first begun with a tab.
#include <string>
#include <vector>

namespace ts {

struct TraceLine {
    std::wstring time;
    std::wstring thread;
    std::wstring context;
    // As the program traced it, its line ends as LF.
    std::wstring text;
    // The record's lines as written.
    std::wstring raw;
};

// Empty when the file is missing; a record without the four fields comes back with only `raw` set.
std::vector<TraceLine> ReadTraceLines(const std::wstring& path);
// The texts of the lines of one context, in order.
std::vector<std::wstring> TraceTexts(const std::wstring& path, const std::wstring& context);

} // namespace ts
