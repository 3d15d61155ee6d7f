/*
 * Gives tests scratch places, file access, child processes, bounded waits, and records of messages
 * and pixels. Scratch folders and registry keys get unique names, so tests that run side by side
 * don't meet, and their destructors remove them. Processes go from StartProcess to WaitProcess,
 * which ends those that overrun; RunProcess joins the two and closes the handle. Waits poll
 * against the tick count: WaitUntil only sleeps, while the two pumping waits also dispatch the
 * calling thread's messages. The recorder has its own thread and shares its message list with the
 * test under a lock.
 */
#include "TestSupport.h"

#include <tlhelp32.h>

#include "framework/Handles.h"
#include "framework/WinApp.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace ts {

// Converts in two passes: the first call only measures, the second fills the buffer. The length is
// passed explicitly, so embedded nulls survive and no terminator is counted. An empty string
// returns early because the API rejects a length of 0.
std::string Utf8(const std::wstring& s)
{
    if (s.empty()) {
        return {};
    }
    int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// The reverse of Utf8, with the same two passes and the same early return for empty input.
std::wstring Wide(const std::string& s)
{
    if (s.empty()) {
        return {};
    }
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &out[0], n);
    return out;
}

namespace {
std::atomic<unsigned> g_counter{0};

// The process id separates test programs that run at once, and the counter separates calls within
// one clock tick: prefix "dt", process 812, tick 50000 and counter 3 give "dt812_50000_3".
std::wstring UniqueName(const wchar_t* prefix)
{
    wchar_t name[96];
    swprintf(name, 96, L"%ls%lu_%lu_%u", prefix, ::GetCurrentProcessId(), ::GetTickCount(), g_counter++);
    return name;
}
} // namespace

TempDir::TempDir()
{
    wchar_t tmp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, tmp);
    std::wstring base = tmp;
    // GetTempPathW ends its result with a backslash; it is dropped here because the join below
    // adds one.
    if (!base.empty() && base.back() == L'\\') {
        base.pop_back();
    }
    m_path = base + L"\\" + UniqueName(L"dt");
    MakeDirs(m_path);
}

TempDir::~TempDir()
{
    RemoveTree(m_path);
}

RegScratch::RegScratch() : m_path(L"Software\\DaytideTests\\" + UniqueName(L"k"))
{
    // The key is created at once and its handle closed, so tests open it by path.
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        ::RegCloseKey(key);
    }
}

RegScratch::~RegScratch()
{
    ::SHDeleteKeyW(HKEY_CURRENT_USER, m_path.c_str());
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    // Empty content skips the write and leaves `written` at 0, which equals the size, so making an
    // empty file counts as success. A short write returns false.
    BOOL ok = bytes.empty() || ::WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    ::CloseHandle(h);
    return ok && written == bytes.size();
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes)
{
    bytes->clear();
    // Sharing read, write and delete lets a test read a file that another process still holds
    // open, such as a log being written.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0) {
        bytes->append(buf, got);
    }
    ::CloseHandle(h);
    return true;
}

std::string ReadFileOr(const std::wstring& path, const std::string& fallback)
{
    std::string bytes;
    return ReadFileBytes(path, &bytes) ? bytes : fallback;
}

bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeDirs(const std::wstring& path)
{
    // SHCreateDirectoryExW makes missing parents too, but reports an error when the folder is
    // already there; the Exists check turns that case into success.
    return ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr) == ERROR_SUCCESS || Exists(path);
}

void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            std::wstring child = path + L"\\" + name;
            // Contents go before the folder, since RemoveDirectoryW takes only an empty one. File
            // attributes are reset first because DeleteFileW refuses a read-only file.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(find, &fd));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(path.c_str());
}

std::wstring KnownFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return {};
    }
    return path;
}

std::wstring PlatformFakeDll()
{
    return KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Daytide Test Fakes\\PlatformFake.dll";
}

SYSTEMTIME LocalTimeIn(int minutes)
{
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // FILETIME counts units of 100 ns, so a minute is 600,000,000 of them; `minutes` = 2 adds
    // 1,200,000,000. Adding before the conversion to calendar fields lets hours, days and the
    // weekday carry over correctly.
    ULONGLONG t = ((ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime) + ULONGLONG(minutes) * 600000000ULL;
    FILETIME later = {DWORD(t), DWORD(t >> 32)};
    FILETIME local;
    SYSTEMTIME time;
    ::FileTimeToLocalFileTime(&later, &local);
    ::FileTimeToSystemTime(&local, &time);
    return time;
}

std::wstring StagedAppDir()
{
    return KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Norvane Corporation\\Pellux Daytide";
}

std::wstring StagedPath(const std::wstring& name)
{
    return StagedAppDir() + L"\\" + name;
}

std::wstring StagedLibraryString(const std::wstring& library, UINT id)
{
    // Loaded as a data file, the library gives up its resources without its code being run.
    fw::UniqueModule module(::LoadLibraryExW(StagedPath(library).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    std::wstring text = module ? fw::LoadResString(module.get(), id) : std::wstring();
    return text.empty() ? L"<no string>" : text;
}

std::wstring UserModulesDir()
{
    return KnownFolder(CSIDL_APPDATA) + L"\\Norvane Corporation\\Pellux Daytide\\Modules";
}

std::wstring CommonModulesDir()
{
    return KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Norvane Corporation\\Pellux Daytide\\Modules";
}

HANDLE StartProcess(const std::wstring& exe, const std::wstring& args, const std::vector<std::wstring>& env,
                    const std::wstring& workDir)
{
    // Environment block: ours plus the extra entries (which win).
    std::map<std::wstring, std::wstring> vars;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (wchar_t* p = block; *p; p += wcslen(p) + 1) {
            std::wstring entry = p;
            // The search starts at 1 because Windows keeps entries whose names begin with '=',
            // such as "=C:=C:\work". That one splits into the name "=C:" and the value "C:\work".
            size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos) {
                vars[entry.substr(0, eq)] = entry.substr(eq + 1);
            }
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& entry : env) {
        size_t eq = entry.find(L'=');
        if (eq != std::wstring::npos) {
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    // The block is a run of "NAME=value" strings, each ended by a null, with one more null to
    // close it. The map hands them over sorted by name.
    std::wstring block;
    for (const auto& kv : vars) {
        block += kv.first + L"=" + kv.second;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');

    // The quotes keep a path with spaces as one argument. CreateProcessW may write into its
    // command line, so it gets this local, writable string.
    std::wstring cmd = L"\"" + exe + L"\"";
    if (!args.empty()) {
        cmd += L" " + args;
    }
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, &block[0],
                          workDir.empty() ? nullptr : workDir.c_str(), &si, &pi)) {
        return nullptr;
    }
    ::CloseHandle(pi.hThread);
    return pi.hProcess;
}

ProcessResult WaitProcess(HANDLE process, DWORD timeoutMs)
{
    ProcessResult r;
    // A null handle from a failed start gives a result with `started` false. The handle is not
    // closed here; that stays with the caller.
    if (!process) {
        return r;
    }
    r.started = true;
    // Termination completes asynchronously, so a second wait lets the process end before its exit
    // code is read. A process ended here normally reports 0xDEAD.
    if (::WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        r.timedOut = true;
        ::TerminateProcess(process, 0xDEAD);
        ::WaitForSingleObject(process, 5000);
    }
    ::GetExitCodeProcess(process, &r.exitCode);
    return r;
}

ProcessResult RunProcess(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs,
                         const std::vector<std::wstring>& env, const std::wstring& workDir)
{
    HANDLE h = StartProcess(exe, args, env, workDir);
    ProcessResult r = WaitProcess(h, timeoutMs);
    if (h) {
        ::CloseHandle(h);
    }
    return r;
}

void EndProcessesNamed(const wchar_t* exeName)
{
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) {
        return;
    }
    PROCESSENTRY32W e = {sizeof(e)};
    for (BOOL more = ::Process32FirstW(snap, &e); more; more = ::Process32NextW(snap, &e)) {
        // The comparison ignores case and covers the file name only, so a program of that name in
        // another folder matches too.
        if (::lstrcmpiW(e.szExeFile, exeName) == 0) {
            if (HANDLE p = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, e.th32ProcessID)) {
                ::TerminateProcess(p, 0xDEAD);
                ::WaitForSingleObject(p, 5000);
                ::CloseHandle(p);
            }
        }
    }
    ::CloseHandle(snap);
}

bool ProcessRunning(const wchar_t* exeName)
{
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) {
        return false;
    }
    PROCESSENTRY32W e = {sizeof(e)};
    bool found = false;
    for (BOOL more = ::Process32FirstW(snap, &e); more && !found; more = ::Process32NextW(snap, &e)) {
        found = ::lstrcmpiW(e.szExeFile, exeName) == 0;
    }
    ::CloseHandle(snap);
    return found;
}

bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs, DWORD stepMs)
{
    // The condition is tested before the clock, so it runs at least once even with a time-out of
    // 0. The unsigned subtraction stays right when the tick count wraps.
    DWORD start = ::GetTickCount();
    for (;;) {
        if (pred()) {
            return true;
        }
        if (::GetTickCount() - start >= timeoutMs) {
            return false;
        }
        ::Sleep(stepMs);
    }
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    DWORD start = ::GetTickCount();
    for (;;) {
        MSG msg;
        // The queue is drained before each test of `done`, so the condition sees what the handlers
        // have just changed.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (done()) {
            return true;
        }
        if (::GetTickCount() - start > timeoutMs) {
            return false;
        }
        ::Sleep(5);
    }
}

bool PumpPosted(DWORD timeoutMs)
{
    static const UINT sentinel = ::RegisterWindowMessageW(L"DaytideTestsPostedSentinel");
    static LONG counter = 0;
    // Each call has its own number, so a sentinel left in the queue by an earlier call that timed
    // out is not taken for this one.
    const WPARAM mine = static_cast<WPARAM>(::InterlockedIncrement(&counter));
    if (!::PostThreadMessageW(::GetCurrentThreadId(), sentinel, mine, 0)) {
        return false;
    }
    DWORD start = ::GetTickCount();
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The sentinel is a thread message, hence the null window. It is consumed here without
            // dispatch, and messages posted behind it stay queued.
            if (msg.hwnd == nullptr && msg.message == sentinel && msg.wParam == mine) {
                return true;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (::GetTickCount() - start > timeoutMs) {
            return false;
        }
        ::Sleep(5);
    }
}

std::vector<std::wstring> FolderEntries(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    // The order in which the search returns names depends on the file system; sorting lets tests
    // compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ToneWavBytes(int rate, int channels, double seconds)
{
    // A rate of 8000, 2 channels and 0.5 s give 4000 frames and 16000 data bytes, so the RIFF size
    // is 16036, the byte rate 32000 and the frame size 4.
    const int frames = static_cast<int>(rate * seconds);
    std::string data;
    for (int i = 0; i < frames; ++i) {
        // Each channel gets the same sample, with a peak of 12000 out of 32767. At a rate of 8000,
        // frame 2 is a quarter period in and reaches that peak.
        auto sample = static_cast<int16_t>(std::lround(12000 * std::sin(2 * 3.14159265358979 * 1000 * i / rate)));
        for (int c = 0; c < channels; ++c) {
            data.append(reinterpret_cast<const char*>(&sample), 2);
        }
    }
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    std::string wav = "RIFF" + u32(static_cast<uint32_t>(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) +
                      u16(static_cast<uint16_t>(channels)) + u32(static_cast<uint32_t>(rate)) +
                      u32(static_cast<uint32_t>(rate * channels * 2)) + u16(static_cast<uint16_t>(channels * 2)) +
                      u16(16) + "data" + u32(static_cast<uint32_t>(data.size()));
    return wav + data;
}

std::vector<std::wstring> ReadLogLines(const std::wstring& path)
{
    std::vector<std::wstring> lines;
    std::string bytes = ReadFileOr(path);
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        // A last line without a newline still counts, while a newline at the very end adds no
        // empty line. Blank lines in between are kept.
        if (end == std::string::npos) {
            end = bytes.size();
        }
        std::string line = bytes.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(Wide(line));
        pos = end + 1;
    }
    return lines;
}

UINT CommonMessageRecorder::MessageId()
{
    // Windows gives the same id to every process that registers this string, so the recorder
    // recognises messages sent by other programs.
    static UINT id = ::RegisterWindowMessageW(L"OrvelCommonMessage0504190");
    return id;
}

CommonMessageRecorder::CommonMessageRecorder()
{
    // The window is created on the thread that pumps it, since its messages go to the creating
    // thread. The constructor waits for the event so that m_hwnd and m_threadId are set before a
    // test uses them.
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_thread = std::thread([this, ready] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"DaytideTestRecorder";
        ::RegisterClassW(&wc);
        m_threadId = ::GetCurrentThreadId();
        m_hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"recorder", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                   wc.hInstance, nullptr);
        ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ::SetEvent(ready);
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            ::DispatchMessageW(&msg);
        }
        ::DestroyWindow(m_hwnd);
    });
    ::WaitForSingleObject(ready, 5000);
    ::CloseHandle(ready);
}

CommonMessageRecorder::~CommonMessageRecorder()
{
    ::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    // WM_QUIT makes GetMessageW return 0, and the thread then destroys the window itself, as only
    // the creating thread can. The join keeps the members alive until that is done.
    m_thread.join();
}

LRESULT CALLBACK CommonMessageRecorder::Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == MessageId()) {
        // The pointer is null until the constructor's thread stores it, so a message that comes
        // earlier is dropped.
        if (auto* self = reinterpret_cast<CommonMessageRecorder*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
            std::lock_guard<std::mutex> guard(self->m_lock);
            self->m_messages.emplace_back(w, l);
        }
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, w, l);
}

std::vector<std::pair<WPARAM, LPARAM>> CommonMessageRecorder::Messages() const
{
    // Returns a copy made under the lock, so the caller can walk it while the window thread goes
    // on recording.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

bool CommonMessageRecorder::WaitFor(WPARAM code, DWORD timeoutMs) const
{
    return WaitUntil(
        [&] {
            // Each poll looks at the whole record, so a message that came before the call counts
            // as well.
            for (const auto& m : Messages()) {
                if (m.first == code) {
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

ClientPixels CaptureClient(HWND window)
{
    ClientPixels shot;
    RECT client = {};
    ::GetClientRect(window, &client);
    shot.width = client.right;
    shot.height = client.bottom;
    // A window without a client area, such as a minimised one, gives an empty pixel list.
    if (shot.width <= 0 || shot.height <= 0) {
        return shot;
    }
    BITMAPINFO info = {};
    // The negative height makes the bitmap top-down, so the first pixel is the top left one.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), shot.width, -shot.height, 1, 32, BI_RGB};
    HDC dc = ::GetDC(window);
    HDC memory = ::CreateCompatibleDC(dc);
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, shot.width, shot.height, dc, 0, 0, SRCCOPY);
    ::GdiFlush();
    // GDI may batch drawing, so the flush must come before the bits are read directly. Rows of
    // 32-bit pixels need no padding, so 640 x 480 is exactly 307200 values. The copy must be made
    // before the bitmap, which owns the memory, is deleted.
    const auto* raw = static_cast<const DWORD*>(bits);
    shot.pixels.assign(raw, raw + size_t(shot.width) * size_t(shot.height));
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(window, dc);
    return shot;
}

} // namespace ts
