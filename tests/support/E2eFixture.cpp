#include "E2eFixture.h"

void KillAllPelday()
{
    ts::EndProcessesNamed(L"Pelday.exe");
}

StagedFileAside::StagedFileAside(const std::wstring& name) : m_path(ts::StagedPath(name))
{
    // The result decides whether the destructor moves anything: if the file could not be moved, a
    // stray .aside file is left alone.
    m_moved = ::MoveFileExW(m_path.c_str(), (m_path + L".aside").c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

StagedFileAside::~StagedFileAside()
{
    if (m_moved) {
        ::MoveFileExW((m_path + L".aside").c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

void E2eTest::SetUp()
{
    KillAllPelday();
    ts::RemoveTree(ts::UserModulesDir());
    m_flashLog = m_dir / L"flash.log";
    m_plvLog = m_dir / L"plv.log";
    m_importLog = m_dir / L"import.log";
    m_settingLog = m_dir / L"setting.log";
    const std::wstring program = ts::StagedPath(L"PeldaySetting.exe");
    if (::MoveFileExW(program.c_str(), (program + L".real").c_str(), MOVEFILE_REPLACE_EXISTING)) {
        m_settingSwapped = true;
        ::CopyFileW(ts::StagedPath(L"SettingStandin.exe").c_str(), program.c_str(), FALSE);
    }
}

void E2eTest::TearDown()
{
    // These handles belong to the fixture and are closed here, so a test must not close them
    // itself. Termination is asynchronous, hence the second wait.
    for (HANDLE h : m_started) {
        if (::WaitForSingleObject(h, 0) != WAIT_OBJECT_0) {
            ::TerminateProcess(h, 0xDEAD);
            ::WaitForSingleObject(h, 5000);
        }
        ::CloseHandle(h);
    }
    KillAllPelday();
    if (m_settingSwapped) {
        const std::wstring program = ts::StagedPath(L"PeldaySetting.exe");
        ::MoveFileExW((program + L".real").c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

std::vector<std::wstring> E2eTest::Env() const
{
    std::vector<std::wstring> env = {L"FLASH_STANDIN_LOG=" + m_flashLog, L"PLV_STANDIN_LOG=" + m_plvLog,
                                     L"PLV_STANDIN_ANSWER=1", L"KAVIMPORT_STANDIN_LOG=" + m_importLog,
                                     L"SETTING_STANDIN_LOG=" + m_settingLog};
    // Read at each start, so a test must fill m_extraEnv before it starts the process.
    env.insert(env.end(), m_extraEnv.begin(), m_extraEnv.end());
    return env;
}

HANDLE E2eTest::Start(const std::wstring& args, const std::wstring& exe)
{
    HANDLE h = ts::StartProcess(exe.empty() ? PeldayExe() : exe, args, Env());
    if (h) {
        m_started.push_back(h);
    }
    return h;
}

ts::ProcessResult E2eTest::Run(const std::wstring& args, DWORD timeoutMs, const std::wstring& exe)
{
    return ts::WaitProcess(Start(args, exe), timeoutMs);
}

bool E2eTest::WaitForMovie(DWORD timeoutMs) const
{
    return WaitForMovieLoads(1, timeoutMs);
}

bool E2eTest::WaitForMovieLoads(size_t count, DWORD timeoutMs) const
{
    return ts::WaitUntil(
        [&] {
            size_t loads = 0;
            for (const auto& line : FlashLog()) {
                // rfind with position 0 tests for a prefix. The count covers the whole log, so
                // after a second start in the same test the caller asks for 2, not 1.
                loads += line.rfind(L"Movie\t", 0) == 0 ? 1 : 0;
            }
            return loads >= count;
        },
        timeoutMs);
}

namespace {
// Posts rather than sends, so a hung window cannot block the test. Returning TRUE goes on to the
// remaining windows.
BOOL CALLBACK PostClose(HWND hwnd, LPARAM pid)
{
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (owner == DWORD(pid)) {
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    return TRUE;
}
} // namespace

ts::ProcessResult E2eTest::Close(HANDLE process, DWORD timeoutMs)
{
    ::EnumWindows(PostClose, LPARAM(::GetProcessId(process)));
    return ts::WaitProcess(process, timeoutMs);
}

std::vector<std::wstring> E2eTest::MessageBoxes() const
{
    std::vector<std::wstring> texts;
    for (const auto& line : PlvLog()) {
        if (line.rfind(L"PalvoMessageBox\t", 0) == 0) {
            size_t last = line.rfind(L'\t');
            // The text is cut out before unescaping, so characters that unescaping brings back
            // cannot move the cut.
            texts.push_back(fw::UnescapeLogField(line.substr(last + 1)));
        }
    }
    return texts;
}

std::wstring LanguageString(UINT id)
{
    return ts::StagedLibraryString(L"PeldaySetting_gbr.dll", id);
}

std::ostream& operator<<(std::ostream& out, const MovieReply& r)
{
    return out << ts::Utf8(r.target) << " " << ts::Utf8(r.label) << " [" << ts::Utf8(r.param) << "]";
}

// Pairs each label call with the last variable set before it: SetVariable "clip.inParam" to "5",
// then TCallLabel "clip" "go", gives {clip, go, 5}. A variable of another clip fails the test but
// the reply is still added.
std::vector<MovieReply> E2eTest::MovieReplies() const
{
    std::vector<MovieReply> replies;
    std::wstring variable, value;
    for (const auto& line : FlashLog()) {
        auto fields = fw::SplitLogLine(line);
        if (fields.size() == 3 && fields[0] == L"SetVariable") {
            variable = fields[1];
            value = fields[2];
        } else if (fields.size() == 3 && fields[0] == L"TCallLabel") {
            EXPECT_EQ(fields[1] + L".inParam", variable) << ts::Utf8(line);
            replies.push_back({fields[1], fields[2], value});
        }
    }
    return replies;
}

// The ASSERT checks leave only this method, so a caller goes on after a failed start unless it
// checks for that.
void E2eTest::RunMovie(const std::vector<std::wstring>& steps, size_t replies, DWORD boundMs)
{
    std::wstring script = L"wait 200\n";
    for (const auto& step : steps) {
        script += step + L"\n";
    }
    ASSERT_TRUE(ts::WriteFileBytes(ts::UserModulesDir() + L"\\main.swf", ts::Utf8(script)));
    ::DeleteFileW(m_flashLog.c_str());
    // Started directly because Start takes no working folder, so the handle has to be recorded by
    // hand for TearDown. The log was deleted first so that replies of an earlier run are not
    // counted.
    HANDLE board = ts::StartProcess(PeldayExe(), L"", Env(), m_dir.Path());
    ASSERT_NE(nullptr, board);
    m_started.push_back(board);
    // A time-out is not fatal here, so the board is still closed below.
    EXPECT_TRUE(ts::WaitUntil([&] { return MovieReplies().size() >= replies; }, boundMs, 100))
        << MovieReplies().size() << " replies";
    EXPECT_FALSE(Close(board).timedOut);
}
