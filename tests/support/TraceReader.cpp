/*
 * Turns a tab-separated trace file back into records. ReadTraceLines joins continuation lines to
 * the record before them and cuts the other lines into fields. TraceTexts reads the file afresh on
 * each call and keeps the texts of one context, so no state is held between calls.
 */
#include "TraceReader.h"

#include "TestSupport.h"
#include "framework/LogLine.h"

namespace ts {

std::vector<TraceLine> ReadTraceLines(const std::wstring& path)
{
    std::vector<TraceLine> lines;
    for (const std::wstring& raw : ReadLogLines(path)) {
        // A line begun with a tab goes on with the text of the record before it.
        if (!raw.empty() && raw[0] == L'\t' && !lines.empty()) {
            lines.back().text += L"\n" + raw.substr(1);
            lines.back().raw += L"\n" + raw;
            continue;
        }
        TraceLine line;
        line.raw = raw;
        size_t a = raw.find(L'\t');
        size_t b = a == std::wstring::npos ? a : raw.find(L'\t', a + 1);
        size_t c = b == std::wstring::npos ? b : raw.find(L'\t', b + 1);
        // Fewer than three tabs leave the four fields empty. Tabs after the third belong to the
        // text: "t", "1", "ctx", "a", "b" joined by tabs give the text "a", tab, "b".
        if (c != std::wstring::npos) {
            line.time = raw.substr(0, a);
            line.thread = raw.substr(a + 1, b - a - 1);
            line.context = fw::UnescapeLogField(raw.substr(b + 1, c - b - 1));
            line.text = raw.substr(c + 1);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::wstring> TraceTexts(const std::wstring& path, const std::wstring& context)
{
    std::vector<std::wstring> texts;
    for (const TraceLine& line : ReadTraceLines(path)) {
        if (line.context == context) {
            texts.push_back(line.text);
        }
    }
    return texts;
}

} // namespace ts
