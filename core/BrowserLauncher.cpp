/*
 * Opens a web link by trying commands in a fixed order until one is accepted. LaunchBrowser
 * rejects other schemes, then looks up the chosen browser's command under the classes root and, if
 * that gives no usable program, under the machine's StartMenuInternet clients. Each command is
 * split into parts, the quoted URL is put in, and the Internet Explorer override may swap the
 * program just before the start. When neither command can be used, the shell gets the URL itself.
 */
#include "core/BrowserLauncher.h"

#include "base/ProcessUtil.h"
#include "base/RegistryUtil.h"
#include "base/SystemUtil.h"
#include "framework/Handles.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"
#include "base/RegistryKeys.h"
#include "base/TextCompare.h"

#include <windows.h>

#include <shellapi.h>

#include <cwctype>

namespace {

constexpr const wchar_t* kBrowserChoiceKey = regkey::kOrvelInternet;
constexpr const wchar_t* kToolKey = regkey::kBrovenex;
const wchar_t kIexploreSuffix[] = L"\\iexplore.exe";
const DWORD kToolFullScreenMode = 3;

HWND MainWindow()
{
    fw::CWinApp* app = fw::AfxGetApp();
    // Null while there is no application object or main window yet; the browser start then gets no
    // window.
    return app && app->m_pMainWnd ? app->m_pMainWnd->GetSafeHwnd() : nullptr;
}

bool RunRegisteredCommand(const std::wstring& command, const std::wstring& url)
{
    fw::CStringList parts;
    // False also when the program file is missing, which lets the caller go on to its next source.
    return SplitCommandLine(command, parts) && RunBrowserCommand(parts, url);
}

// The default value of a StartMenuInternet client's open command, environment strings expanded.
bool ReadExpandedCommand(const std::wstring& subKey, std::wstring& command)
{
    std::wstring raw;
    if (GetRegString(HKEY_LOCAL_MACHINE, subKey, L"", raw)) {
        return ExpandEnvironment(raw, command);
    }
    return GetRegPath(HKEY_LOCAL_MACHINE, subKey, L"", command);
}

} // namespace

bool IsWebUrl(const std::wstring& url)
{
    size_t colon = url.find(L':');
    if (colon == std::wstring::npos) {
        return false;
    }
    std::wstring scheme = url.substr(0, colon);
    return EqualsNoCase(scheme, L"http") || EqualsNoCase(scheme, L"https");
}

std::wstring QuoteUrl(const std::wstring& url)
{
    std::wstring quoted = L"\"";
    for (wchar_t c : url) {
        if (c == L'"') {
            // A bare quote would end the argument early and turn the rest of the URL into further
            // arguments.
            quoted += L"%22";
        } else {
            quoted += c;
        }
    }
    quoted += L'"';
    return quoted;
}

bool PathExistsFind(const std::wstring& path)
{
    WIN32_FIND_DATAW data;
    fw::UniqueFind find(::FindFirstFileW(path.c_str(), &data));
    // The handle is tested first because data is filled only when the search succeeds.
    return find && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool SplitCommandLine(const std::wstring& commandLine, fw::CStringList& parts)
{
    parts.RemoveAll();
    if (commandLine.empty()) {
        return false;
    }
    bool inPart = false;
    bool quoted = false;
    std::wstring part;
    auto finish = [&] {
        if (!part.empty()) {
            parts.AddTail(part);
        }
        part.clear();
        inPart = false;
        quoted = false;
    };
    for (size_t i = 0; i < commandLine.size(); ++i) {
        wchar_t c = commandLine[i];
        if (!inPart) {
            if (c == L'"') {
                // The character right behind an opening quote always belongs to the part.
                inPart = true;
                quoted = true;
                if (i + 1 < commandLine.size()) {
                    part += commandLine[++i];
                }
            } else if (c == L' ') {
                inPart = true; // the part starts at the next character
            } else {
                inPart = true;
                part += c;
            }
            continue;
        }
        // While parts is empty a space does not end the part, so an unquoted program path keeps
        // its spaces. For "C:\a b.exe" -u "%1" with the quotes as written, the parts are C:\a
        // b.exe, -u and %1.
        if (c == L'"' || (c == L' ' && !parts.IsEmpty() && !quoted)) {
            finish();
            continue;
        }
        part += c;
    }
    // An unquoted last part has no closing character, so the end of the text closes it.
    if (inPart) {
        finish();
    }
    return !parts.IsEmpty();
}

bool RunBrowserCommand(const fw::CStringList& parts, const std::wstring& url)
{
    if (parts.IsEmpty()) {
        return false;
    }
    std::wstring program = *parts.begin();
    if (::GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    std::wstring parameters;
    if (parts.GetCount() > 1) {
        bool placed = false;
        for (auto it = std::next(parts.begin()); it != parts.end(); ++it) {
            parameters += L' ';
            // Only a part that is exactly %1 is replaced; with none, the URL is appended after the
            // other arguments.
            if (*it == L"%1") {
                parameters += QuoteUrl(url);
                placed = true;
            } else {
                parameters += *it;
            }
        }
        if (!placed) {
            parameters += L' ' + QuoteUrl(url);
        }
    } else {
        parameters = QuoteUrl(url);
    }
    // Must follow the building of the parameters, since the override puts its own switch in front
    // of them.
    GetBrowserOverride(program, parameters);

    // The launch counts as done: the browser reports nothing back either way.
    fw::TraceIfFalse(StartDetached(program, parameters, SW_SHOWNORMAL, MainWindow()), L"browser",
                     L"starting " + program);
    return true;
}

void GetBrowserOverride(std::wstring& program, std::wstring& parameters)
{
    const size_t suffix = wcslen(kIexploreSuffix);
    // The length test comes first because the subtraction is unsigned and would wrap for a shorter
    // path.
    if (program.size() < suffix || !EqualsNoCase(program.substr(program.size() - suffix), kIexploreSuffix)) {
        return;
    }
    std::wstring folder;
    if (!GetRegString(HKEY_LOCAL_MACHINE, kToolKey, L"Installed Path", folder)) {
        return;
    }
    std::wstring tool = folder + L"\\Quorrex.exe";
    if (!PathExistsFind(tool)) {
        return;
    }
    DWORD mode = 0;
    // The install path is machine-wide but the mode is per user; without the value, program and
    // parameters stay unchanged.
    if (GetRegDword(HKEY_CURRENT_USER, kToolKey, L"Extension Mode", mode) && mode == kToolFullScreenMode) {
        program = tool;
        parameters = L"/ExecFullScreen " + parameters;
    }
}

bool LaunchBrowser(const std::wstring& url)
{
    if (!IsWebUrl(url)) {
        return false;
    }
    std::wstring choice;
    if (GetRegString(HKEY_CURRENT_USER, kBrowserChoiceKey, L"", choice)) {
        std::wstring command;
        // A command that is missing, empty or names no existing program falls through to the next
        // source.
        if (GetRegString(HKEY_CLASSES_ROOT, L"Applications\\" + choice + L"\\shell\\open\\command", L"", command) &&
            RunRegisteredCommand(command, url)) {
            return true;
        }
        if (ReadExpandedCommand(L"Software\\Clients\\StartMenuInternet\\" + choice + L"\\shell\\open\\command",
                                command) &&
            RunRegisteredCommand(command, url)) {
            return true;
        }
    }
    // The shell's handler of the link itself.
    StartDetached(QuoteUrl(url));
    return true;
}
