/*
 * Checks how a reader turns raw bytes into unfolded iCalendar lines, how UTF-8 becomes wide text,
 * and how errors travel from a byte source through the reader into a calendar load. The tables of
 * fold and limit cases run once for each read size in kChunks, so a result that depended on where
 * a read ends would show up. A reader keeps state between calls: it looks ahead to see whether a
 * line goes on, and once it has failed it stays failed, so the tests use a new reader for each
 * input.
 */
#include "IcalTestSupport.h"
#include "modules/calendar/ical/StdioSource.h"
#include "modules/calendar/ical/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace icaltest;
using iCalendar::CICSReader;

namespace {

// Closes only the descriptor beneath the stream. The FILE object stays allocated, so the caller
// still has to call fclose.
int CloseDescriptor(std::FILE* file)
{
#ifdef _WIN32
    return _close(_fileno(file));
#else
    return close(fileno(file));
#endif
}

// The expected text is UTF-16 and is converted by W before the comparison, because wchar_t is not
// equally wide on all platforms.
struct FoldCase {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> lines; // the last one is read with kLastLine
};

TEST(ICSReaderTest, UnfoldsLinesAtEveryReadBoundary)
{
    // A fold takes out the line end and exactly one blank, so of the two blanks before "Year's
    // Day" one stays. Unfolding works on bytes before decoding: C3 and A9 on either side of a fold
    // still join into one character. Empty lines do not end a line either, so "A:1", an empty line
    // and " x" give "A:1x".
    const FoldCase cases[] = {
        {"one space joins", "SUMMARY:abc\r\n def\r\n", {u"SUMMARY:abcdef"}},
        {"only the fold's blank goes", "SUMMARY:New\r\n  Year's Day\r\n", {u"SUMMARY:New Year's Day"}},
        {"a tab folds, the blanks after it stay", "A:x\r\n\t \tyz\r\n", {u"A:x \tyz"}},
        {"inner blanks stay", "A:x\r\n y\t z \r\n", {u"A:xy\t z "}},
        {"several folds", "A:1\r\n 2\r\n 3\r\nB:4\r\n", {u"A:123", u"B:4"}},
        {"a non-blank start ends the line", "A:1\r\nB:2\r\n", {u"A:1", u"B:2"}},
        {"empty lines skipped everywhere", "\r\n\r\nA:1\r\n\r\n x\r\n\r\nB:2\r\n\r\n", {u"A:1x", u"B:2"}},
        {"no final line end", "A:1\r\nB:2", {u"A:1", u"B:2"}},
        {"no final line end on a fold", "A:1\r\n 2", {u"A:12"}},
        {"blank-only folds add nothing", "A:1\r\n \r\n\t\r\nB:2", {u"A:1", u"B:2"}},
        {"the file's first line keeps its blanks", " A:1\r\n 2\r\n", {u" A:12"}},
        {"LF-only line ends", "A:1\n 2\nB:3\n", {u"A:12", u"B:3"}},
        {"mixed line ends", "A:1\r\nB:2\n\nC:3\r\n", {u"A:1", u"B:2", u"C:3"}},
        {"a lone CR is data", "A:1\r2\r\n", {u"A:1\r2"}},
        {"only the CR before the LF goes", "A:1\r\r\n", {u"A:1\r"}},
        {"a CR at the very end is data", "A:1\r", {u"A:1\r"}},
        {"a fold may split a character", "A:\xC3\r\n \xA9!\r\n", {u"A:\u00E9!"}},
        {"invalid UTF-8 in a line", "A:\xFF\xC3\r\n", {u"A:\xFFFD\xFFFD"}},
        {"empty file", "", {u""}},
        {"only line ends", "\r\n\n\r\n", {u""}},
    };
    for (const FoldCase& c : cases) {
        for (std::size_t chunk : kChunks) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
            ReadResult result = ReadAll(c.bytes, chunk);
            std::vector<std::wstring> expected;
            for (const std::u16string& line : c.lines) {
                expected.push_back(W(line));
            }
            EXPECT_EQ(result.lines, expected);
            // The final status is the same for an empty file, which yields one empty line and not
            // a failure.
            EXPECT_EQ(result.last, CICSReader::kLastLine);
        }
    }
}

TEST(ICSReaderTest, ReportsTheLastLineOnlyAtTheEnd)
{
    CICSReader reader;
    std::string bytes = "A:1\r\nB:2\r\n";
    iCalendar::CMemorySource source(bytes.data(), bytes.size());
    std::wstring line;
    // To answer kLineRead the reader must already have seen that "B:2" follows and is no fold. The
    // line end after "B:2" starts no further line, so the second call already reports the last
    // one.
    EXPECT_EQ(reader.ReadLine(source, line), CICSReader::kLineRead);
    EXPECT_EQ(line, L"A:1");
    EXPECT_EQ(reader.ReadLine(source, line), CICSReader::kLastLine);
    EXPECT_EQ(line, L"B:2");
    // Reading on after the end is allowed and clears the text left from the call before.
    EXPECT_EQ(reader.ReadLine(source, line), CICSReader::kLastLine);
    EXPECT_EQ(line, L"");
}

// Physical lines are not held to 75 bytes: a long line is read whole.
TEST(ICSReaderTest, ReadsLongPhysicalLinesWhole)
{
    for (std::size_t length : {75u, 76u, 4096u, 100000u}) {
        // Two bytes less, because "A:" is part of the physical line.
        std::string value(length - 2, 'x');
        ReadResult result = ReadAll("A:" + value + "\r\n " + value + "\r\nB:1\r\n", 0);
        SCOPED_TRACE(length);
        ASSERT_EQ(result.lines.size(), 2u);
        // The fold joins both halves and only the second drops its blank: for 75 the value has 73
        // characters and the result 2 + 2 * 73 = 148.
        EXPECT_EQ(result.lines[0].size(), 2 + 2 * value.size());
        EXPECT_EQ(result.lines[1], L"B:1");
    }
}

struct LimitCase {
    const char* name;
    std::string bytes;
    std::size_t readBeforeFailure; // lines read before kReadFailed; SIZE_MAX: no failure
};

// A 10-byte line limit and a 40-byte file limit stand for the generous defaults.
TEST(ICSReaderTest, FailsBeyondTheLineAndFileLimits)
{
    constexpr std::size_t kNoFailure = SIZE_MAX;
    // The line limit counts the unfolded bytes: "A:1234" and "56789" make 6 + 5 = 11 and fail,
    // while "5678" makes exactly 10. The file limit counts every byte read, line ends included: 36
    // line feeds and the 4 bytes of "A:1\n" make 40 and pass.
    const LimitCase cases[] = {
        {"line at the limit", "A:12345678\r\nB:1\r\n", kNoFailure},
        {"line over the limit", "A:123456789\r\nB:1\r\n", 0},
        {"the second line over", "B:1\r\nA:123456789\r\n", 1},
        {"folds count", "A:1234\r\n 56789\r\n", 0},
        {"a fold's blank and line ends do not count", "A:1234\r\n 5678\r\n\r\n\r\nB:1\r\n", kNoFailure},
        {"blanks after a fold's count", "A:1234\r\n  5678\r\n", 0},
        {"over the limit without a line end", "A:123456789", 0},
        {"file at the limit", std::string(36, '\n') + "A:1\n", kNoFailure},
        {"file over the limit", std::string(37, '\n') + "A:1\n", 0},
        {"file over the limit in blank folds", "A:1\r\n" + std::string(40, ' ') + "\r\n", 0},
    };
    for (const LimitCase& c : cases) {
        for (std::size_t chunk : kChunks) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
            // A new reader for each run, because both the failure and the count of bytes would
            // otherwise carry over.
            CICSReader reader(10, 40);
            ReadResult result = ReadAll(c.bytes, chunk, reader);
            if (c.readBeforeFailure == kNoFailure) {
                EXPECT_EQ(result.last, CICSReader::kLastLine);
            } else {
                EXPECT_EQ(result.last, CICSReader::kReadFailed);
                EXPECT_EQ(result.lines.size(), c.readBeforeFailure);
                // A failed reader stays failed.
                iCalendar::CMemorySource more("B:1\r\n", 5);
                std::wstring line;
                // A new source with a short, valid line does not help: the failure belongs to the
                // reader, not to the input.
                EXPECT_EQ(reader.ReadLine(more, line), CICSReader::kReadFailed);
            }
        }
    }
}

TEST(ICSReaderTest, DefaultLineLimitIsOneMebibyte)
{
    // Together with "A:" the line is exactly as long as the limit allows; the single "y" folded
    // onto it below is one byte too many.
    std::string value(CICSReader::kDefaultMaxLineBytes - 2, 'x');
    EXPECT_EQ(ReadAll("A:" + value + "\r\n", 0).last, CICSReader::kLastLine);
    EXPECT_EQ(ReadAll("A:" + value + "\r\n y\r\n", 0).last, CICSReader::kReadFailed);
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u16string text;
};

// Each longest run of bytes that could begin a valid character becomes one U+FFFD. So the
// truncated E6 97 gives one, but ED A0 80 gives three: A0 may not follow ED, so ED stands alone
// and each later byte is invalid by itself. Some literals are split because a following "b" or "A"
// would be read as part of the hex escape.
TEST(Utf8Test, DecodesAndReplacesEachMaximalInvalidPart)
{
    const Utf8Case cases[] = {
        {"ASCII", "abc", u"abc"},
        {"NUL stays", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"two bytes", "\xC3\xA9", u"\u00E9"},
        {"three bytes", "\xE6\x97\xA5", u"\u65E5"},
        {"four bytes as a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"last before the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"first after the surrogates", "\xEE\x80\x80", u"\uE000"},
        {"a non-character is valid", "\xEF\xBF\xBE", u"\uFFFE"},
        {"overlong two bytes", "\xC0\xAF", u"\xFFFD\xFFFD"},
        {"overlong two bytes, C1", "\xC1\xBF", u"\xFFFD\xFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},
        {"overlong four bytes", "\xF0\x80\x80\xAF", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"high surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
        {"low surrogate", "\xED\xBF\xBF", u"\xFFFD\xFFFD\xFFFD"},
        {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"F5 lead", "\xF5\x80", u"\xFFFD\xFFFD"},
        {"FF byte",
         "a\xFF"
         "b",
         u"a\xFFFD"
         u"b"},
        {"lone continuation",
         "a\x80"
         "b",
         u"a\xFFFD"
         u"b"},
        {"truncated three bytes at the end", "a\xE6\x97", u"a\xFFFD"},
        {"truncated three bytes before ASCII",
         "\xE6\x97"
         "A",
         u"\xFFFD"
         u"A"},
        {"truncated four bytes", "\xF0\x9F\x98", u"\xFFFD"},
        {"truncated before another lead", "\xC3\xC3\xA9", u"\xFFFD\u00E9"},
        {"truncated before a four-byte character", "\xF0\x9F\xF0\x9F\x98\x80", u"\xFFFD\xD83D\xDE00"},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text already present must survive, as the function appends and does not replace.
        std::wstring out = L"<";
        iCalendar::AppendUtf8AsUtf16(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), out);
        EXPECT_EQ(out, L"<" + W(c.text));
    }
}

// A source that fails after a number of bytes, as a file on a failing disk would.
class CFailingSource : public iCalendar::IByteSource {
public:
    CFailingSource(const std::string& bytes, std::size_t failAt) : m_bytes(bytes), m_failAt(failAt) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override
    {
        if (m_position >= m_failAt) {
            throw iCalendar::CFileError("disk gone");
        }
        // Neither subtraction can wrap: the position is below m_failAt after the check above, and
        // n never carries it past the end of the bytes. If the bytes run out before m_failAt, this
        // returns 0 as at the end of a file.
        std::size_t n = std::min({size, m_failAt - m_position, m_bytes.size() - m_position});
        std::copy(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position),
                  m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position + n), buffer);
        m_position += n;
        return n;
    }

private:
    std::string m_bytes;
    std::size_t m_failAt;
    std::size_t m_position = 0;
};

const std::string kSmallCalendar =
    Crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "BEGIN:VEVENT", "SUMMARY:x", "END:VEVENT", "END:VCALENDAR"});

TEST(ICSReaderTest, FileErrorsPassThroughTheLoadAndLeaveNothing)
{
    iCalendar::CCalendarObject calendar;
    // Fills the object first, so that the empty lists below show the failed load clearing it and
    // not merely that nothing was ever loaded.
    ASSERT_EQ(Load(calendar, kSmallCalendar), iCalendar::CCalendarObject::kLoaded);
    // With CR LF ends the first two lines take 17 + 13 = 30 bytes, so the error comes just when
    // the reader looks whether "VERSION:2.0" is continued.
    CFailingSource source(kSmallCalendar, 30);
    CICSReader reader;
    EXPECT_THROW(calendar.Load(source, reader), iCalendar::CFileError);
    EXPECT_FALSE(calendar.IsComplete());
    EXPECT_TRUE(calendar.GetComponents().empty());
    EXPECT_TRUE(calendar.GetPendingLines().empty());
    // The reader lost its place in the line: it does not go on as if nothing had happened.
    iCalendar::CMemorySource more("B:1\r\n", 5);
    std::wstring line;
    EXPECT_EQ(reader.ReadLine(more, line), CICSReader::kReadFailed);
}

TEST(ICSReaderTest, ReadsAStdioFile)
{
    // A stream from tmpfile is binary, so the CR LF pairs arrive unchanged on every platform.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(kSmallCalendar.data(), 1, kSmallCalendar.size(), file), kSmallCalendar.size());
    // C requires a repositioning between writing and reading on the same stream; it also puts the
    // read at the first byte.
    std::rewind(file);
    iCalendar::CStdioSource source(file);
    iCalendar::CICSReader reader;
    iCalendar::CCalendarObject calendar;
    EXPECT_EQ(calendar.Load(source, reader), iCalendar::CCalendarObject::kLoaded);
    ASSERT_EQ(calendar.GetComponents().size(), 1u);
    // The first line of the component is SUMMARY: BEGIN:VEVENT opens the component and is not kept
    // among its lines.
    EXPECT_EQ(calendar.GetComponents()[0].lines[0].GetValue(), L"x");
    std::fclose(file);
}

TEST(ICSReaderTest, AStdioReadErrorThrows)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("BEGIN:VCALENDAR\r\n", file);
    // Writes the buffered text out while the descriptor is still open and leaves no input in the
    // buffer, so the read below has to go to the closed descriptor.
    std::rewind(file);
    // The descriptor under the stream goes away, as a file on a vanished share does: the next read fails.
    ASSERT_EQ(CloseDescriptor(file), 0);
    iCalendar::CStdioSource source(file);
    std::uint8_t buffer[16];
    EXPECT_THROW(source.Read(buffer, sizeof(buffer)), iCalendar::CFileError);
    // Still needed to free the stream; its result is ignored, since the descriptor is already
    // closed.
    std::fclose(file);
}

} // namespace
