#pragma once
// The trace: one record per event, "<local time>\t<thread id>\t<context>\t<text>", always to the debugger
// output and, when one is named, appended to a trace file: the DAYTIDE_TRACE environment variable, else the
// TraceFile value under HKCU, then HKLM, "SOFTWARE\Norvane Corporation\Orvel". Any thread. Never throws; a writer
// that cannot get the file within a short bound leaves its record to the debugger output only. A text of several
// lines (the movie's XML) is written as it is, its lines after the first each begun with a tab, so that only a
// record's first line starts with its time. Values that look like secrets (a URL's user information,
// "password=...", <password>...</password>, an Authorization header) are replaced by "***" before anything is
// written. Even so: never hand the trace a password or a credential.
#include <windows.h>

#include <string>

namespace fw {

constexpr const wchar_t* kTraceEnvironment = L"DAYTIDE_TRACE";
constexpr const wchar_t* kTraceRegistryKey = L"SOFTWARE\\Norvane Corporation\\Orvel";
constexpr const wchar_t* kTraceRegistryValue = L"TraceFile";

void Trace(const wchar_t* context, const std::wstring& text) noexcept;
// "<what> failed 0x<hr>".
void TraceHr(const wchar_t* context, const std::wstring& what, HRESULT hr) noexcept;

// For results dropped on purpose: the failure is traced, the result handed back unchanged.
inline HRESULT TraceIfFailed(HRESULT hr, const wchar_t* context, const std::wstring& what) noexcept
{
    if (FAILED(hr)) {
        TraceHr(context, what, hr);
    }
    return hr;
}
// A BOOL result of the Win32 API; the failure is traced with GetLastError, which is kept for the caller.
bool TraceIfFalse(BOOL ok, const wchar_t* context, const std::wstring& what) noexcept;

// Reads the file setting again (the first trace reads it once); for tests and after a settings change.
void ReloadTraceSettings() noexcept;
// The file that lines go to now; empty when none.
std::wstring TraceFilePath();

// What the trace writes of `text`: secrets replaced, the lines after the first begun with a tab.
std::wstring RedactSecrets(const std::wstring& text);

} // namespace fw
