// Benchmark of the iCalendar reader, run by hand, not by the test suite: a generated calendar of about 10 MB
// (events with folded descriptions, Japanese summaries, parameters and nested alarms), timed in one loop as
//   unfold  a plain pass over the bytes that splits lines and joins folds, nothing decoded or kept;
//   lines   CICSReader::ReadLine over the same bytes (unfolding and UTF-8 decoding);
//   load    CCalendarObject::Load (the lines parsed into content lines and components).
// Times are medians of several rounds, in milliseconds; only the ratios to "unfold" are meant to be compared
// between machines. The reader's code is portable: the same source builds natively.
// Against libical, bench/ical_bench.sh runs the shipped build's load and libical's parse of one file in turns:
//   ical_bench write <file>   writes the generated calendar
//   ical_bench load <file>    loads it once and prints "load<TAB>ms<TAB>events" (the file read before the clock)
//
// To run it alone (build directory B, e.g. build):
//   cmake --build B --target ical_bench && tools/wineprefix.sh start B/wine
//   eval "$(tools/wineprefix.sh env B/wine)"; /usr/lib/wine/wine B/bench/ical_bench.exe
// or natively:
//   clang++ -std=c++17 -O2 -I. bench/IcalBench.cpp modules/calendar/ical/*.cpp -o /tmp/ical_bench && /tmp/ical_bench
#include "modules/calendar/ical/CalendarObject.h"
#include "modules/calendar/ical/ICSReader.h"
#include "modules/calendar/ical/MemorySource.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTargetBytes = 10 * 1000 * 1000;
constexpr int kRounds = 7;

// Content lines folded at 75 bytes, as a generator writes them.
void AddFolded(std::string& out, const std::string& line)
{
    std::size_t at = 0;
    std::size_t width = 75;
    while (line.size() - at > width) {
        out.append(line, at, width);
        out += "\r\n ";
        at += width;
        width = 74;
    }
    out.append(line, at, std::string::npos);
    out += "\r\n";
}

std::string MakeCalendar()
{
    std::string out = "BEGIN:VCALENDAR\r\nPRODID:-//Example//Bench//EN\r\nVERSION:2.0\r\nMETHOD:PUBLISH\r\n";
    const char* summaries[] = {"\xE5\x85\x83\xE6\x97\xA5", "Team meeting",
                               "\xE6\x88\x90\xE4\xBA\xBA\xE3\x81\xAE\xE6\x97\xA5", "Dentist, 3rd floor"};
    for (unsigned i = 0; out.size() < kTargetBytes; ++i) {
        char date[16];
        std::snprintf(date, sizeof(date), "%04u%02u%02u", 2000 + i % 30, 1 + i % 12, 1 + i % 28);
        out += "BEGIN:VEVENT\r\n";
        out += "UID:" + std::to_string(i) + "@bench.example.org\r\n";
        out += std::string("DTSTART;VALUE=DATE:") + date + "\r\n";
        out += std::string("SUMMARY;LANGUAGE=ja:") + summaries[i % 4] + "\r\n";
        out += "CATEGORIES:HOLIDAY\r\n";
        AddFolded(out, "ATTENDEE;CN=Member " + std::to_string(i % 97) +
                           ";ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION,TENTATIVE:mailto:member" +
                           std::to_string(i % 97) + "@example.org");
        std::string description = "DESCRIPTION:";
        for (unsigned k = 0; k < 1 + i % 5; ++k) {
            description += "A longer note that a calendar program folds over several lines \xE2\x80\x94 item " +
                           std::to_string(k) + ". ";
        }
        AddFolded(out, description);
        if (i % 3 == 0) {
            out += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
        }
        out += "END:VEVENT\r\n";
    }
    out += "END:VCALENDAR\r\n";
    return out;
}

// The least a reader must do: find line ends and join folds. Returns the logical lines' byte total.
std::size_t PlainUnfold(const std::string& bytes, std::size_t& lines)
{
    std::string line;
    std::size_t total = 0;
    lines = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        std::size_t stop = end > at && bytes[end - 1] == '\r' ? end - 1 : end;
        if (stop > at) {
            if (bytes[at] == ' ' || bytes[at] == '\t') {
                while (at < stop && (bytes[at] == ' ' || bytes[at] == '\t')) {
                    ++at;
                }
            } else {
                total += line.size();
                line.clear();
                ++lines;
            }
            line.append(bytes, at, stop - at);
        }
        at = end + 1;
    }
    return total + line.size();
}

double Milliseconds(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int WriteCalendar(const char* path)
{
    const std::string bytes = MakeCalendar();
    std::FILE* file = std::fopen(path, "wb");
    const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!file || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "ical_bench: %s not written\n", path);
        return 1;
    }
    return 0;
}

int LoadOnce(const char* path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen(path, "rb")) {
        char block[65536];
        for (std::size_t n; (n = std::fread(block, 1, sizeof(block), file)) > 0;) {
            bytes.append(block, n);
        }
        std::fclose(file);
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "ical_bench: %s not read\n", path);
        return 1;
    }
    std::size_t events = 0;
    double ms = Milliseconds([&] {
        iCalendar::CMemorySource source(bytes.data(), bytes.size());
        iCalendar::CICSReader reader;
        iCalendar::CCalendarObject calendar;
        if (calendar.Load(source, reader) == iCalendar::CCalendarObject::kLoaded) {
            events = calendar.GetComponents().size();
        }
    });
    if (events == 0) {
        std::fprintf(stderr, "ical_bench: %s did not load\n", path);
        return 1;
    }
    std::printf("load\t%.1f\t%zu\n", ms, events);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "write") {
        return WriteCalendar(argv[2]);
    }
    if (argc == 3 && std::string(argv[1]) == "load") {
        return LoadOnce(argv[2]);
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: ical_bench [write <file> | load <file>]\n");
        return 2;
    }
    std::string bytes = MakeCalendar();
    std::vector<double> unfold, lines, load;
    std::size_t plainLines = 0, readerLines = 0, components = 0;
    for (int round = 0; round < kRounds; ++round) {
        unfold.push_back(Milliseconds([&] { PlainUnfold(bytes, plainLines); }));
        lines.push_back(Milliseconds([&] {
            iCalendar::CMemorySource source(bytes.data(), bytes.size());
            iCalendar::CICSReader reader;
            std::wstring line;
            readerLines = 0;
            while (true) {
                int result = reader.ReadLine(source, line);
                if (result == iCalendar::CICSReader::kReadFailed) {
                    break;
                }
                ++readerLines;
                if (result == iCalendar::CICSReader::kLastLine) {
                    break;
                }
            }
        }));
        load.push_back(Milliseconds([&] {
            iCalendar::CMemorySource source(bytes.data(), bytes.size());
            iCalendar::CICSReader reader;
            iCalendar::CCalendarObject calendar;
            if (calendar.Load(source, reader) != iCalendar::CCalendarObject::kLoaded) {
                std::fprintf(stderr, "the generated calendar did not load\n");
                std::exit(1);
            }
            components = calendar.GetComponents().size();
        }));
    }
    if (plainLines != readerLines) {
        std::fprintf(stderr, "line counts differ: %zu plain, %zu read\n", plainLines, readerLines);
        return 1;
    }
    double base = Median(unfold);
    std::printf("calendar\t%zu bytes\t%zu lines\t%zu components\n", bytes.size(), readerLines, components);
    std::printf("pass\tms\tratio\n");
    std::printf("unfold\t%.1f\t1.00\n", base);
    std::printf("lines\t%.1f\t%.2f\n", Median(lines), Median(lines) / base);
    std::printf("load\t%.1f\t%.2f\n", Median(load), Median(load) / base);
    return 0;
}
