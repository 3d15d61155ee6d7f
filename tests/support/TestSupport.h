#pragma once
// Shared helpers of the test executables: scratch folders and registry keys, files, staged
// programs started with a time-out, the common message recorder, the stand-ins' call logs.
#include <windows.h>

#include <shlobj.h>

#include "framework/Trace.h"
#include "tests/support/IcoFile.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ts {

std::string Utf8(const std::wstring& s);
std::wstring Wide(const std::string& s);

// A fresh folder under %TEMP%, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& Path() const { return m_path; }
    std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

// A fresh key under HKCU\Software\DaytideTests, deleted with its sub-keys at the end.
class RegScratch {
public:
    RegScratch();
    ~RegScratch();
    RegScratch(const RegScratch&) = delete;
    RegScratch& operator=(const RegScratch&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool ReadFileBytes(const std::wstring& path, std::string* bytes);
std::string ReadFileOr(const std::wstring& path, const std::string& fallback = {});
bool Exists(const std::wstring& path);
bool MakeDirs(const std::wstring& path);
void RemoveTree(const std::wstring& path);

std::wstring KnownFolder(int csidl);
// The staged platform fake, for DAYTIDE_PLATFORM_FAKE.
std::wstring PlatformFakeDll();
// The local time `minutes` from now, with its weekday.
SYSTEMTIME LocalTimeIn(int minutes);
// The installed program folder and files, as staging laid them out.
std::wstring StagedAppDir();
std::wstring StagedPath(const std::wstring& name);
// String `id` of a staged language library (a file name in the staged program folder); "<no string>" when the
// library or the string is missing.
std::wstring StagedLibraryString(const std::wstring& library, UINT id);
std::wstring UserModulesDir();   // per-user Modules folder (not created)
std::wstring CommonModulesDir(); // all-users Modules folder

struct ProcessResult {
    DWORD exitCode = 0;
    bool timedOut = false;
    bool started = false;
};

// Starts a program; extra environment entries are "NAME=value". The caller owns the handle.
HANDLE StartProcess(const std::wstring& exe, const std::wstring& args, const std::vector<std::wstring>& env = {},
                    const std::wstring& workDir = {});
// Waits for a started process; on time-out it is terminated and timedOut is set.
ProcessResult WaitProcess(HANDLE process, DWORD timeoutMs);
ProcessResult RunProcess(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs,
                         const std::vector<std::wstring>& env = {}, const std::wstring& workDir = {});

bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs, DWORD stepMs = 20);
// What a window's client area shows now, read back from its device context: rows of 32-bit pixels
// (0x00RRGGBB), top row first.
struct ClientPixels {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;
};
ClientPixels CaptureClient(HWND window);
// Ends every process of the prefix running the program of that file name (a staged program a test left), and
// waits for each up to 5 s.
void EndProcessesNamed(const wchar_t* exeName);
// Whether a process of that exe name runs.
bool ProcessRunning(const wchar_t* exeName);
// Runs this thread's messages until `done` holds or the bound passes.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
// Runs this thread's messages until every message posted to it before the call has been handled (a sentinel
// posted now comes behind them in the queue): the positive sign that what was posted was seen.
bool PumpPosted(DWORD timeoutMs = 10000);

// Sets a variable of this process's environment for the scope, and removes it at the end.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const std::wstring& value) : m_name(name)
    {
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    // A null value removes the variable for the scope.
    ScopedEnv(const wchar_t* name, const wchar_t* value) : m_name(name) { ::SetEnvironmentVariableW(name, value); }
    ~ScopedEnv() { ::SetEnvironmentVariableW(m_name, nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const wchar_t* m_name;
};

// Points the trace at a file of the test's own for the scope: the variable set as ScopedEnv does, the trace's
// settings read again at both ends.
class TraceToFile {
public:
    explicit TraceToFile(const std::wstring& file) : m_env(std::make_unique<ScopedEnv>(fw::kTraceEnvironment, file))
    {
        fw::ReloadTraceSettings();
    }
    ~TraceToFile()
    {
        m_env.reset();
        fw::ReloadTraceSettings();
    }
    TraceToFile(const TraceToFile&) = delete;
    TraceToFile& operator=(const TraceToFile&) = delete;

private:
    std::unique_ptr<ScopedEnv> m_env;
};

// The names in a folder (no "." and ".."), sorted; empty when it cannot be read.
std::vector<std::wstring> FolderEntries(const std::wstring& folder);

// The bytes of a 16-bit PCM WAVE file of a 1 kHz tone.
std::string ToneWavBytes(int rate, int channels, double seconds);

// Lines of a stand-in's call log (UTF-8 text, one call a line); empty when missing.
std::vector<std::wstring> ReadLogLines(const std::wstring& path);

// A hidden top-level window on its own thread that records every common message it receives.
class CommonMessageRecorder {
public:
    CommonMessageRecorder();
    ~CommonMessageRecorder();
    CommonMessageRecorder(const CommonMessageRecorder&) = delete;
    CommonMessageRecorder& operator=(const CommonMessageRecorder&) = delete;

    std::vector<std::pair<WPARAM, LPARAM>> Messages() const;
    bool WaitFor(WPARAM code, DWORD timeoutMs) const;
    HWND Window() const { return m_hwnd; }
    static UINT MessageId();

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    std::thread m_thread;
    HWND m_hwnd = nullptr;
    DWORD m_threadId = 0;
    mutable std::mutex m_lock;
    std::vector<std::pair<WPARAM, LPARAM>> m_messages;
};

} // namespace ts
