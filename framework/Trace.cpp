#include "Trace.h"

#include "Handles.h"
#include "LogLine.h"

#include <atomic>
#include <chrono>
#include <cwchar>
#include <cwctype>
#include <mutex>

namespace fw {
namespace {

// A writer waits this long for another's line; a slow file must not hold up the board.
constexpr auto kWriteWait = std::chrono::milliseconds(200);
constexpr size_t kMaxTextLength = 4000;

const wchar_t* const kSecretWords[] = {
    L"password", L"passwd", L"pwd", L"secret", L"token", L"credential", L"authorization", L"apikey",
};

struct TraceState {
    std::mutex settingsLock;
    bool loaded = false;
    std::wstring path;
    std::timed_mutex fileLock;
    // Lines given up on a busy file; the next writer says how many, so that a gap in the file is not silent.
    std::atomic<unsigned long> dropped{0};
};

// Never destroyed: threads and static destructors may still trace while the process ends.
TraceState& State()
{
    static TraceState* state = new TraceState;
    return *state;
}

std::wstring ReadRegistryPath(HKEY root)
{
    // The calls every target has: the one-call reader is missing on the oldest.
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, kTraceRegistryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return std::wstring();
    }
    wchar_t value[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH * sizeof(wchar_t);
    DWORD type = 0;
    const LONG rc = ::RegQueryValueExW(key, kTraceRegistryValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::wstring(value) : std::wstring();
}

std::wstring ReadSettings()
{
    wchar_t value[MAX_PATH] = {};
    DWORD n = ::GetEnvironmentVariableW(kTraceEnvironment, value, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        return value;
    }
    std::wstring path = ReadRegistryPath(HKEY_CURRENT_USER);
    return path.empty() ? ReadRegistryPath(HKEY_LOCAL_MACHINE) : path;
}

std::wstring CurrentPath()
{
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.settingsLock);
    if (!state.loaded) {
        state.path = ReadSettings();
        state.loaded = true;
    }
    return state.path;
}

bool IsWordChar(wchar_t c)
{
    return std::iswalnum(c) || c == L'_' || c == L'-';
}

// The words are lower-case ASCII: a letter of the text matches when its ASCII lower case is the word's.
bool MatchesAt(const std::wstring& text, size_t at, const wchar_t* word)
{
    size_t n = std::wcslen(word);
    if (at + n > text.size()) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = text[at + i];
        if ((c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c) != word[i]) {
            return false;
        }
    }
    return true;
}

// "scheme://user:secret@host" keeps only "scheme://***@host". In a text that was cut, an address cut before
// its '@' is hidden whole: what is left of it may be a user name and part of a password.
void RedactUserInfo(std::wstring& text, bool cut)
{
    for (size_t at = text.find(L"://"); at != std::wstring::npos; at = text.find(L"://", at + 3)) {
        size_t start = at + 3;
        size_t end = text.find_first_of(L"/?#\\ \t\r\n\"'<>", start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        size_t atSign = end == start ? std::wstring::npos : text.rfind(L'@', end - 1);
        if (atSign != std::wstring::npos && atSign >= start) {
            text.replace(start, atSign - start, L"***");
        } else if (cut && end == text.size() && end > start) {
            text.replace(start, end - start, L"***");
        }
    }
}

// The value after a secret's name: "name=value", "name: value", "name": "value", <name a="1">value</name>.
void RedactNamedValues(std::wstring& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t* word = nullptr;
        for (const wchar_t* candidate : kSecretWords) {
            if (MatchesAt(text, i, candidate)) {
                word = candidate;
                break;
            }
        }
        if (!word) {
            continue;
        }
        size_t at = i + std::wcslen(word);
        while (at < text.size() && IsWordChar(text[at])) {
            ++at;
        }
        size_t next = at;
        // A closing tag names no value.
        bool closing = i >= 2 && text[i - 1] == L'/' && text[i - 2] == L'<';
        bool element = !closing && i >= 1 && text[i - 1] == L'<';
        if (element) {
            // The element's attributes may stand between its name and the '>'.
            at = text.find(L'>', at);
            if (at == std::wstring::npos || text[at - 1] == L'/') {
                closing = true;
            }
        } else {
            while (at < text.size() && (text[at] == L' ' || text[at] == L'"' || text[at] == L'\'')) {
                ++at;
            }
        }
        if (closing || at >= text.size() || (text[at] != L'=' && text[at] != L':' && text[at] != L'>')) {
            i = next - 1;
            continue;
        }
        ++at;
        while (at < text.size() && text[at] == L' ') {
            ++at;
        }
        wchar_t quote = 0;
        if (!element && at < text.size() && (text[at] == L'"' || text[at] == L'\'')) {
            quote = text[at++];
        }
        size_t end;
        if (element) {
            end = text.find(L'<', at);
        } else if (quote) {
            end = text.find(quote, at);
        } else if (std::wcscmp(word, L"authorization") == 0) {
            // "Authorization: Basic <credentials>": the whole header value.
            end = text.find_first_of(L"\r\n<", at);
        } else {
            end = text.find_first_of(L"&;, \t\r\n\"'<>", at);
        }
        if (end == std::wstring::npos) {
            end = text.size();
        }
        if (end > at) {
            text.replace(at, end - at, L"***");
            end = at + 3;
        }
        i = end - 1;
    }
}

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty()) {
        return std::string();
    }
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return std::string();
    }
    std::string bytes(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], n, nullptr, nullptr);
    return bytes;
}

void AppendToFile(const std::wstring& path, const std::wstring& prefix, const std::wstring& line)
{
    TraceState& state = State();
    std::unique_lock<std::timed_mutex> guard(state.fileLock, kWriteWait);
    if (!guard.owns_lock()) {
        ++state.dropped;
        return;
    }
    std::string bytes;
    if (unsigned long missed = state.dropped.exchange(0)) {
        bytes = ToUtf8(prefix + L"trace\t" + std::to_wstring(missed) + L" lines dropped while the file was busy\n");
    }
    bytes += ToUtf8(prefix + line);
    // Opened per line, so that the file may be read, moved or deleted meanwhile; one write keeps the line whole
    // against the other programs' appends too.
    UniqueHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return;
    }
    DWORD written = 0;
    ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// A text of several lines (the movie's XML) is written as it is, each line after the first begun with a tab: a
// record's first line is the one that starts with its time, and the lines after it up to the next such line are
// its own. CR LF, LF and a lone CR all end a line as LF; tabs and backslashes stay as they are.
std::wstring IndentFollowingLines(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
                ++i;
            }
            out += L"\n\t";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::wstring RedactSecrets(const std::wstring& text)
{
    std::wstring out = text;
    RedactUserInfo(out, false);
    RedactNamedValues(out);
    return IndentFollowingLines(out);
}

void Trace(const wchar_t* context, const std::wstring& text) noexcept
{
    DWORD lastError = ::GetLastError();
    try {
        // Cut first, so that a long text costs little; a secret cut short is hidden with what is left of it.
        const bool cut = text.size() > kMaxTextLength;
        std::wstring body = cut ? text.substr(0, kMaxTextLength) : text;
        RedactUserInfo(body, cut);
        RedactNamedValues(body);
        body = IndentFollowingLines(body);
        if (cut) {
            body += L"... (" + std::to_wstring(text.size() - kMaxTextLength) + L" more characters)";
        }
        SYSTEMTIME now = {};
        ::GetLocalTime(&now);
        wchar_t stamp[64];
        std::swprintf(stamp, 64, L"%04u-%02u-%02u %02u:%02u:%02u.%03u\t%lu\t", now.wYear, now.wMonth, now.wDay,
                      now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                      static_cast<unsigned long>(::GetCurrentThreadId()));
        std::wstring line = EscapeLogField(context ? context : L"") + L"\t" + body + L"\n";
        ::OutputDebugStringW((stamp + line).c_str());
        std::wstring path = CurrentPath();
        if (!path.empty()) {
            AppendToFile(path, stamp, line);
        }
    } catch (...) {
        // A trace that cannot be made is dropped: tracing never ends what it observes.
    }
    ::SetLastError(lastError);
}

void TraceHr(const wchar_t* context, const std::wstring& what, HRESULT hr) noexcept
{
    try {
        wchar_t code[16];
        std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
        Trace(context, what + L" failed " + code);
    } catch (...) {
    }
}

bool TraceIfFalse(BOOL ok, const wchar_t* context, const std::wstring& what) noexcept
{
    if (ok) {
        return true;
    }
    DWORD error = ::GetLastError();
    TraceHr(context, what, error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error));
    ::SetLastError(error);
    return false;
}

void ReloadTraceSettings() noexcept
{
    try {
        TraceState& state = State();
        std::wstring path = ReadSettings();
        std::lock_guard<std::mutex> guard(state.settingsLock);
        state.path = std::move(path);
        state.loaded = true;
    } catch (...) {
    }
}

std::wstring TraceFilePath()
{
    return CurrentPath();
}

} // namespace fw
