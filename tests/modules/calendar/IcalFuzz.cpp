// Fuzz target of the iCalendar reader, built natively with the address and undefined-behaviour sanitizers.
// The first byte picks how reads are cut (the seed files in fixtures/ start with one); the rest is the file.
// The reader's logical lines are checked against a plain unfolding of the whole buffer, the decoded text
// against a UTF-8 round trip, and the loaded calendar against a stack model of BEGIN/END nesting.
#include "modules/calendar/ical/CalendarObject.h"
#include "modules/calendar/ical/ICSReader.h"
#include "modules/calendar/ical/MemorySource.h"
#include "modules/calendar/ical/Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using iCalendar::CCalendarObject;
using iCalendar::CICSReader;
using iCalendar::Content;

constexpr std::size_t kMaxLine = 256; // small limits, so that the fuzzer reaches them
constexpr std::uint64_t kMaxFile = 3000;
constexpr std::size_t kMaxEntries = 60;

[[noreturn]] void Fault(const char* what)
{
    std::fprintf(stderr, "reader fault: %s\n", what);
    std::abort();
}

void Check(bool condition, const char* what)
{
    if (!condition) {
        Fault(what);
    }
}

struct Unfolded {
    std::vector<std::string> lines; // up to the first one over the line limit
    bool overlong = false;          // lines ends where a line over the limit stood
    bool tooLarge = false;          // the file is over the file limit
};

// The whole buffer at once: split at LF, drop one CR before it, skip empty lines, join lines that start with a
// blank after removing that one blank.
Unfolded Unfold(const std::string& bytes)
{
    Unfolded result;
    result.tooLarge = bytes.size() > kMaxFile;
    std::vector<std::string> physical;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            physical.push_back(line);
        }
        start = end == std::string::npos ? bytes.size() : end + 1;
    }
    for (const std::string& line : physical) {
        if (!result.lines.empty() && (line[0] == ' ' || line[0] == '\t')) {
            result.lines.back() += line.substr(1);
        } else {
            result.lines.push_back(line);
        }
        if (result.lines.back().size() > kMaxLine) {
            result.lines.pop_back();
            result.overlong = true;
            return result;
        }
    }
    if (result.lines.empty()) {
        result.lines.emplace_back();
    }
    return result;
}

std::wstring Decode(const std::string& bytes)
{
    std::wstring text;
    iCalendar::AppendUtf8AsUtf16(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), text);
    return text;
}

std::string Encode(const std::wstring& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        Check(c <= 0xFFFF, "a code unit wider than UTF-16");
        if (c >= 0xD800 && c <= 0xDBFF) {
            Check(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF, "lone high surrogate");
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[++i]) - 0xDC00);
        } else {
            Check(c < 0xDC00 || c > 0xDFFF, "lone low surrogate");
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void CheckDecoding(const std::string& bytes, const std::wstring& text)
{
    std::string encoded = Encode(text);
    Check(Decode(encoded) == text, "decoding is not stable");
    if (text.find(wchar_t(0xFFFD)) == std::wstring::npos) {
        Check(encoded == bytes, "valid UTF-8 not kept exactly");
    }
}

void CheckReader(const std::string& bytes, std::size_t chunk)
{
    Unfolded expected = Unfold(bytes);
    iCalendar::CMemorySource source(bytes.data(), bytes.size(), chunk);
    CICSReader reader(kMaxLine, kMaxFile);
    std::size_t index = 0;
    for (;;) {
        std::wstring line;
        int result = reader.ReadLine(source, line);
        if (result == CICSReader::kReadFailed) {
            Check(line.empty(), "a failed read left text");
            // The file limit is checked as bytes arrive: any line may be the one that passes it.
            Check(expected.tooLarge || (expected.overlong && index == expected.lines.size()),
                  "read failed where the plain pass does not");
            return;
        }
        Check(index < expected.lines.size(), "more lines than the plain pass");
        Check(line == Decode(expected.lines[index]), "line differs from the plain pass");
        CheckDecoding(expected.lines[index], line);
        ++index;
        if (result == CICSReader::kLastLine) {
            Check(!expected.tooLarge && !expected.overlong && index == expected.lines.size(), "last line too early");
            return;
        }
    }
}

// BEGIN pushes a frame, END pops it into the component list, lines go to the innermost open frame.
struct Model {
    struct Frame {
        std::wstring name;
        std::size_t beginCost;
        std::vector<std::wstring> lines;
    };
    std::vector<Frame> open;
    std::vector<Frame> components;
    bool complete = false;
    bool failed = false;
};

std::wstring Key(const Content& line)
{
    std::wstring key = line.GetName() + L'\n' + line.GetValue();
    for (const auto& param : line.GetParams()) {
        key += L'\n' + param.GetName();
        for (const auto& value : param.GetValues()) {
            key += L'\x1F' + value;
        }
    }
    return key;
}

// Names and values of the structure ignore ASCII case.
std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    return text;
}

Model RunModel(const std::string& bytes)
{
    Model model;
    Unfolded unfolded = Unfold(bytes);
    std::size_t entries = 0;
    auto fail = [&] {
        model = Model();
        model.failed = true;
    };
    for (const std::string& raw : unfolded.lines) {
        Content line;
        if (!line.Parse(Decode(raw))) {
            continue;
        }
        bool isBegin = Upper(line.GetName()) == L"BEGIN";
        bool isEnd = Upper(line.GetName()) == L"END";
        bool isCalendar = Upper(line.GetValue()) == L"VCALENDAR";
        if (model.open.empty() && !(isBegin && isCalendar)) {
            fail();
            return model;
        }
        if (!isEnd) {
            std::size_t cost = 1 + line.GetParams().size();
            for (const auto& param : line.GetParams()) {
                cost += param.GetValues().size();
            }
            entries += cost;
            if (entries > kMaxEntries) {
                fail();
                return model;
            }
            if (isBegin) {
                model.open.push_back({line.GetValue(), cost, {}});
            } else {
                model.open.back().lines.push_back(Key(line));
            }
            continue;
        }
        if (isCalendar) {
            if (model.open.size() != 1 || model.components.empty()) {
                fail();
                return model;
            }
            model.complete = true;
            return model;
        }
        if (model.open.size() < 2 || Upper(model.open.back().name) != Upper(line.GetValue())) {
            fail();
            return model;
        }
        // The frame's BEGIN line leaves the count; the component takes one entry.
        entries = entries - model.open.back().beginCost + 1;
        model.components.push_back(std::move(model.open.back()));
        model.open.pop_back();
    }
    fail();
    return model;
}

void CheckCalendar(const std::string& bytes, std::size_t chunk)
{
    CCalendarObject calendar(kMaxEntries);
    iCalendar::CMemorySource source(bytes.data(), bytes.size(), chunk);
    // Load stops at END:VCALENDAR, so how much of a large file it reads depends on the cuts: the file limit is
    // left to CheckReader.
    CICSReader reader(kMaxLine, UINT64_MAX);
    int result = calendar.Load(source, reader);
    Model model = RunModel(bytes);
    if (result != CCalendarObject::kLoaded) {
        Check(result == CCalendarObject::kLoadFailed, "load result");
        Check(!calendar.IsComplete() && calendar.GetComponents().empty() && calendar.GetPendingLines().empty(),
              "a failed load kept something");
        Check(model.failed, "load failed where the model completes");
        return;
    }
    Check(model.complete, "load completed where the model fails");
    Check(calendar.IsComplete(), "complete flag");
    Check(calendar.GetComponents().size() == model.components.size(), "component count");
    for (std::size_t i = 0; i < model.components.size(); ++i) {
        const auto& component = calendar.GetComponents()[i];
        Check(component.name == model.components[i].name, "component name");
        Check(component.lines.size() == model.components[i].lines.size(), "component line count");
        for (std::size_t j = 0; j < component.lines.size(); ++j) {
            Check(Key(component.lines[j]) == model.components[i].lines[j], "component line");
        }
    }
    const auto& own = model.open.front().lines;
    Check(calendar.GetPendingLines().size() == own.size(), "calendar line count");
    for (std::size_t j = 0; j < own.size(); ++j) {
        Check(Key(calendar.GetPendingLines()[j]) == own[j], "calendar line");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::size_t chunk = data[0] % 80; // 0: no cut
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckReader(bytes, chunk);
    CheckReader(bytes, 0);
    CheckCalendar(bytes, chunk);
    return 0;
}
