#include "framework/Result.h"
#include "framework/Trace.h"

#include "tests/support/TestSupport.h"
#include "tests/support/TraceReader.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using ts::TraceToFile;

const int kFailingLine = __LINE__ + 3;
HRESULT FailingStep()
{
    RETURN_IF_FAILED(E_ACCESSDENIED);
    return S_OK;
}

TEST(Trace, FileNamedByTheEnvironmentGetsOneLinePerEventWithTimeThreadAndContext)
{
    ts::TempDir dir;
    std::wstring path = dir / L"trace.log";
    {
        TraceToFile on(path);
        EXPECT_EQ(path, fw::TraceFilePath());
        fw::Trace(L"feeds", L"first\tline\r\nwith C:\\path");
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        EXPECT_FALSE(fw::TraceIfFalse(FALSE, L"bridge", L"SetPriorityClass"));
        EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), ::GetLastError());
        EXPECT_EQ(E_NOTIMPL, fw::TraceIfFailed(E_NOTIMPL, L"host", L"Advise"));
        EXPECT_EQ(S_OK, fw::TraceIfFailed(S_OK, L"host", L"PutProperty"));
        EXPECT_EQ(E_ACCESSDENIED, FailingStep());
    }
    fw::Trace(L"feeds", L"after the file was switched off");

    auto lines = ts::ReadTraceLines(path);
    ASSERT_EQ(4u, lines.size());
    struct Expected {
        const wchar_t* context;
        std::wstring text;
    } expected[] = {
        {L"feeds", L"first\tline\nwith C:\\path"},
        {L"bridge", L"SetPriorityClass failed 0x80070002"},
        {L"host", L"Advise failed 0x80004001"},
        {L"result", L"TraceTest.cpp(" + std::to_wstring(kFailingLine) + L") failed 0x80070005"},
    };
    std::wstring thread = std::to_wstring(::GetCurrentThreadId());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(expected[i].context, lines[i].context) << ts::Utf8(lines[i].raw);
        EXPECT_EQ(expected[i].text, lines[i].text) << ts::Utf8(lines[i].raw);
        EXPECT_EQ(thread, lines[i].thread);
        // "YYYY-MM-DD hh:mm:ss.mmm"
        ASSERT_EQ(23u, lines[i].time.size()) << ts::Utf8(lines[i].raw);
        EXPECT_EQ(L'-', lines[i].time[4]);
        EXPECT_EQ(L' ', lines[i].time[10]);
        EXPECT_EQ(L'.', lines[i].time[19]);
    }
}

// The movie's XML reads as the XML it is: its lines after the first begun with a tab, so that every line of the
// file that starts with a time starts a record.
TEST(Trace, AMultiLineTextIsWrittenAsItIsWithItsLaterLinesIndented)
{
    ts::TempDir dir;
    std::wstring path = dir / L"trace.log";
    const std::wstring xml = L"<arg>\r\n\t<msg>getRSS</msg>\n\t<path>C:\\x\\y</path>\r</arg>\r\n";
    {
        TraceToFile on(path);
        fw::Trace(L"module", L"GetRSS\t" + xml);
        fw::Trace(L"feeds", L"after it");
    }
    std::string bytes = ts::ReadFileOr(path);
    const std::string written =
        "\tmodule\tGetRSS\t<arg>\n\t\t<msg>getRSS</msg>\n\t\t<path>C:\\x\\y</path>\n\t</arg>\n\t\n";
    size_t at = bytes.find(written);
    ASSERT_NE(std::string::npos, at) << bytes;
    // The next record starts on a line of its own, with its time.
    const std::string rest = bytes.substr(at + written.size());
    ASSERT_GT(rest.size(), 4u) << bytes;
    EXPECT_EQ(rest.substr(0, 4), bytes.substr(0, 4)) << bytes;
    EXPECT_EQ(std::string::npos, bytes.find('\r')) << bytes;

    auto lines = ts::ReadTraceLines(path);
    ASSERT_EQ(2u, lines.size()) << bytes;
    EXPECT_EQ(L"GetRSS\t<arg>\n\t<msg>getRSS</msg>\n\t<path>C:\\x\\y</path>\n</arg>\n", lines[0].text);
    EXPECT_EQ(L"feeds", lines[1].context);
    EXPECT_EQ(L"after it", lines[1].text);
}

TEST(Trace, TheProductSettingNamesTheFileWhenTheEnvironmentDoesNot)
{
    ts::TempDir dir;
    std::wstring path = dir / L"setting.log";
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, fw::kTraceRegistryKey, 0, nullptr, 0,
                                               KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr));
    // A value that someone set by hand is left as it was.
    ASSERT_NE(ERROR_SUCCESS, ::RegQueryValueExW(key, fw::kTraceRegistryValue, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegSetValueExW(key, fw::kTraceRegistryValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                               static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))));
    ::SetEnvironmentVariableW(fw::kTraceEnvironment, nullptr);
    fw::ReloadTraceSettings();
    fw::Trace(L"settings", L"from the registry");
    ::RegDeleteValueW(key, fw::kTraceRegistryValue);
    ::RegCloseKey(key);
    fw::ReloadTraceSettings();
    EXPECT_TRUE(fw::TraceFilePath().empty());

    // Other programs of the prefix that started meanwhile may have written here too.
    auto texts = ts::TraceTexts(path, L"settings");
    EXPECT_EQ(std::vector<std::wstring>{L"from the registry"}, texts);
}

TEST(Trace, SecretsAreReplacedBeforeAnythingIsWritten)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* written;
    } cases[] = {
        {L"GET http://user:s3cret@127.0.0.1:8080/feed", L"GET http://***@127.0.0.1:8080/feed"},
        {L"https://token@host/x?password=s3cret&user=me", L"https://***@host/x?password=***&user=me"},
        {L"password=s3cret", L"password=***"},
        {L"UserPassword: s3cret, next", L"UserPassword: ***, next"},
        {L"<arg><password>s3cret</password><user>me</user></arg>",
         L"<arg><password>***</password><user>me</user></arg>"},
        {L"<Password type=\"plain\">s3cret</Password>", L"<Password type=\"plain\">***</Password>"},
        {L"<login pwd=\"s3cret\" user=\"me\"/>", L"<login pwd=\"***\" user=\"me\"/>"},
        {L"{\"apiKey\": \"s3cret\"}", L"{\"apiKey\": \"***\"}"},
        {L"Authorization: Basic dXNlcjpzM2NyZXQ=\r\nHost: x", L"Authorization: ***\n\tHost: x"},
        {L"secret='s3cret'", L"secret='***'"},
        // No value named: nothing to hide.
        {L"the password is wrong", L"the password is wrong"},
        {L"<password/><credentials></credentials>", L"<password/><credentials></credentials>"},
        {L"http://127.0.0.1/feed@2x", L"http://127.0.0.1/feed@2x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, fw::RedactSecrets(c.text)) << ts::Utf8(c.text);
    }

    ts::TempDir dir;
    std::wstring path = dir / L"trace.log";
    {
        TraceToFile on(path);
        for (const auto& c : cases) {
            fw::Trace(L"calendar", c.text);
        }
        // A text is cut at 4000 characters; a secret that the cut leaves short is hidden with what is left.
        fw::Trace(L"calendar", std::wstring(3985, L'x') + L" password=s3cret");
        fw::Trace(L"calendar", std::wstring(3985, L'x') + L" http://user:s3cret@127.0.0.1/feed");
    }
    std::string bytes = ts::ReadFileOr(path);
    EXPECT_EQ(std::size(cases) + 2, ts::ReadTraceLines(path).size());
    EXPECT_EQ(std::string::npos, bytes.find("s3cret"));
    EXPECT_EQ(std::string::npos, bytes.find("dXNlcjpzM2NyZXQ"));
    EXPECT_EQ(std::string::npos, bytes.find("cjpz"));
    EXPECT_EQ(std::string::npos, bytes.find("s3"));
    EXPECT_EQ(std::string::npos, bytes.find("user:"));
}

TEST(Trace, ConcurrentWritersKeepEveryLineWhole)
{
    ts::TempDir dir;
    std::wstring path = dir / L"trace.log";
    const int kThreads = 6;
    const int kLines = 150;
    // Longer than one buffer of the C runtime, so that a split write would show.
    const std::wstring payload(700, L'p');
    {
        TraceToFile on(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) {
                    fw::Trace(L"worker", std::to_wstring(t) + L"/" + std::to_wstring(i) + L" " + payload);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        fw::Trace(L"end", L"after the writers");
    }
    // A writer that waits too long for the file gives its line up; the next writer counts it.
    std::set<std::wstring> seen;
    size_t dropped = 0;
    for (const auto& line : ts::ReadTraceLines(path)) {
        if (line.context == L"trace") {
            dropped += std::stoul(line.text);
            EXPECT_NE(std::wstring::npos, line.text.find(L" lines dropped while the file was busy"));
            continue;
        }
        if (line.context == L"end") {
            continue;
        }
        ASSERT_EQ(L"worker", line.context) << ts::Utf8(line.raw.substr(0, 80));
        size_t space = line.text.find(L' ');
        ASSERT_NE(std::wstring::npos, space);
        EXPECT_EQ(payload, line.text.substr(space + 1));
        EXPECT_TRUE(seen.insert(line.text.substr(0, space)).second) << ts::Utf8(line.text.substr(0, space));
    }
    EXPECT_EQ(size_t(kThreads * kLines), seen.size() + dropped);
}

} // namespace
