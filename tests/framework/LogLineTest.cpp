#include "framework/LogLine.h"

#include <gtest/gtest.h>

namespace {

std::string Narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

} // namespace

TEST(LogLine, FieldsStayOnOneLineAndReadBackAsWritten)
{
    struct Case {
        std::wstring field;
        std::wstring escaped;
    } cases[] = {
        {L"plain <arg/>", L"plain <arg/>"},
        {L"a\tb", L"a\\tb"},
        {L"line\r\nnext\n", L"line\\r\\nnext\\n"},
        {L"C:\\Modules\\RSS", L"C:\\\\Modules\\\\RSS"},
        // A backslash before a letter must not read back as a control character.
        {L"\\n is no line end", L"\\\\n is no line end"},
        {L"\\", L"\\\\"},
        {L"caf\u00E9", L"caf\u00E9"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fw::EscapeLogField(c.field), c.escaped) << Narrow(c.escaped);
        EXPECT_EQ(fw::UnescapeLogField(c.escaped), c.field) << Narrow(c.escaped);
        EXPECT_EQ(fw::EscapeLogField(c.field).find_first_of(L"\t\r\n"), std::wstring::npos) << Narrow(c.escaped);
    }
}

TEST(LogLine, UnescapingIsLenientWithWhatNoWriterWrites)
{
    struct Case {
        const wchar_t* field;
        const wchar_t* read;
    } cases[] = {
        {L"\\x", L"x"},
        {L"end\\", L"end\\"},
        {L"\\\\\\", L"\\\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fw::UnescapeLogField(c.field), c.read) << Narrow(c.field);
    }
}

TEST(LogLine, LinesSplitIntoTheFieldsTheyWereJoinedFrom)
{
    const std::vector<std::vector<std::wstring>> lines = {
        {L"SetVariable", L"_root.inParam", L"<a>\\b\r\n</a>"},
        {L"FSCommand", L"_root.clock", L"<arg>x\ty</arg>"},
        {L"Movie", L"", L"missing"},
        {L"one"},
        {L""},
    };
    for (const auto& fields : lines) {
        const std::wstring line = fw::JoinLogFields(fields);
        EXPECT_EQ(line.find_first_of(L"\r\n"), std::wstring::npos) << Narrow(line);
        EXPECT_EQ(fw::SplitLogLine(line), fields) << Narrow(line);
    }
    EXPECT_EQ(fw::JoinLogFields({L"a\tb", L"c"}), L"a\\tb\tc");
}
