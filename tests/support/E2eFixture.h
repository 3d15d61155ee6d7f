#pragma once
#include "tests/support/TestSupport.h"
#include "framework/LogLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// One call of the movie: the label called on a clip, with the variable set just before it.
struct MovieReply {
    std::wstring target, label, param;
    bool operator==(const MovieReply& o) const { return target == o.target && label == o.label && param == o.param; }
};
std::ostream& operator<<(std::ostream& out, const MovieReply& r);

// Starts the staged main program with the stand-ins logging into a scratch folder, and makes sure no
// copy outlives the test.
class E2eTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::wstring PeldayExe() const { return ts::StagedPath(L"Pelday.exe"); }
    std::vector<std::wstring> Env() const;
    HANDLE Start(const std::wstring& args = {}, const std::wstring& exe = {});
    ts::ProcessResult Run(const std::wstring& args, DWORD timeoutMs = 20000, const std::wstring& exe = {});
    // Waits until the Flash stand-in has been given a movie.
    bool WaitForMovie(DWORD timeoutMs = 20000) const;
    // Until the call log shows `count` movie loads (one a start of the board).
    bool WaitForMovieLoads(size_t count, DWORD timeoutMs = 20000) const;
    // Closes every window of the process and waits for it to end.
    ts::ProcessResult Close(HANDLE process, DWORD timeoutMs = 20000);

    std::vector<std::wstring> FlashLog() const { return ts::ReadLogLines(m_flashLog); }
    // The movie's calls, in order.
    std::vector<MovieReply> MovieReplies() const;
    // One run of the board, started in the scratch folder, playing the steps as the user's movie; waits for
    // `replies` calls of the movie, then closes it.
    void RunMovie(const std::vector<std::wstring>& steps, size_t replies, DWORD boundMs);
    std::vector<std::wstring> PlvLog() const { return ts::ReadLogLines(m_plvLog); }
    std::vector<std::wstring> ImportLog() const { return ts::ReadLogLines(m_importLog); }
    std::vector<std::wstring> SettingLog() const { return ts::ReadLogLines(m_settingLog); }
    std::vector<std::wstring> MessageBoxes() const; // the text field of each PalvoMessageBox line

    ts::TempDir m_dir;
    // The board's tests see the settings program through its stand-in, which logs how it was started: it
    // takes the program's place in the test's own prefix for the test's life.
    bool m_settingSwapped = false;
    std::wstring m_flashLog, m_plvLog, m_importLog, m_settingLog;
    std::vector<std::wstring> m_extraEnv;
    std::vector<HANDLE> m_started;
};

// Moves a staged file aside for the object's life, as if it were not installed.
class StagedFileAside {
public:
    explicit StagedFileAside(const std::wstring& name);
    ~StagedFileAside();
    StagedFileAside(const StagedFileAside&) = delete;
    StagedFileAside& operator=(const StagedFileAside&) = delete;
    bool Moved() const { return m_moved; }

private:
    std::wstring m_path;
    bool m_moved = false;
};

void KillAllPelday();
// String `id` of the staged English (gbr) language library, as a test expects the board to show it.
std::wstring LanguageString(UINT id);
