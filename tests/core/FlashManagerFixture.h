#pragma once
// The main window in this process over the registered player stand-in, for the bridge's and the keys' tests.
#include "base/DataFolders.h"
#include "core/FlashManager.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"

#include "tests/support/TestSupport.h"
#include "tests/support/TraceReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using ts::ScopedEnv;

// Message boxes are recorded and answered, never shown.
class RecordingApp : public fw::CWinApp {
public:
    RecordingApp() : CWinApp(L"Pellux Daytide") {}
    int DoMessageBox(const wchar_t* text, UINT type, UINT) override
    {
        boxes.emplace_back(text, type);
        return answer;
    }
    int answer = IDNO;
    std::vector<std::pair<std::wstring, UINT>> boxes;
};

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    return ts::PumpUntil(done, timeoutMs);
}

// The main window in this process, over the registered player stand-in, with the user's folder and the podcast
// folder of the test's own (the feed module cleans its podcast folder at start): what the window's own workers
// post reaches it here.
class FlashManagerFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        testhooks::SetAppDataFolder(m_dir.Path());
        testhooks::SetPodcastFolder(PodcastFolder());
        std::wstring modules = GetModuleDataFolder(true);
        ASSERT_FALSE(modules.empty());
        ASSERT_TRUE(ts::WriteFileBytes(modules + L"\\main.swf", "wait 10\n"));
        m_app.EnableActiveXControls();
        m_window = std::make_unique<CFlashManager>(0, nullptr);
        ASSERT_TRUE(m_window->Create(nullptr));
        m_hwnd = m_window->GetSafeHwnd();
        ASSERT_TRUE(PumpUntil([&] { return !Log().empty(); }, 10000)) << "no movie";
        // The music library loads at start and its drain follows: done before the test looks at the calls.
        ASSERT_TRUE(PumpUntil(
            [&] {
                auto calls = ModuleCalls();
                return std::find(calls.begin(), calls.end(), L"CMusicModule::ProcessQueuedCommands") != calls.end();
            },
            30000))
            << "no music library";
    }
    void TearDown() override
    {
        m_window.reset();
        testhooks::SetPodcastFolder(std::wstring());
        testhooks::SetAppDataFolder(std::wstring());
    }

    std::wstring PodcastFolder() const { return m_dir / L"Podcasts"; }
    std::vector<std::wstring> Log() const { return ts::ReadLogLines(m_log); }
    bool Logged(const std::wstring& line) const
    {
        auto log = Log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Posts a code that the window always answers, and runs messages until it has.
    void Drain()
    {
        ASSERT_TRUE(CPostedFlashCalls::Post(m_hwnd, WP_MUSIC_NOTIFY,
                                            std::make_unique<CFlashCall>(L"_root.sync", L"sync", L"")));
        ASSERT_TRUE(PumpUntil([&] { return Logged(L"TCallLabel\t_root.sync\tsync"); }, 10000));
    }
    // As Drain, with every message offered to the application first, as the board's message loop does.
    void DrainThroughApp()
    {
        static int round = 0;
        std::wstring label = L"sync" + std::to_wstring(++round);
        ASSERT_TRUE(
            CPostedFlashCalls::Post(m_hwnd, WP_MUSIC_NOTIFY, std::make_unique<CFlashCall>(L"_root.sync", label, L"")));
        const std::wstring done = L"TCallLabel\t_root.sync\t" + label;
        DWORD start = ::GetTickCount();
        while (!Logged(done)) {
            ASSERT_LT(::GetTickCount() - start, 10000u) << "the window did not answer";
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (!m_app.PreTranslateMessage(&msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            }
            ::Sleep(5);
        }
    }
    // The bridge's calls to the music module, in order.
    std::vector<std::wstring> ModuleCalls() const { return ts::TraceTexts(m_trace, L"module"); }

    ts::TempDir m_dir;
    std::wstring m_log = m_dir / L"flash.log";
    ScopedEnv m_logEnv{L"FLASH_STANDIN_LOG", m_log};
    std::wstring m_trace = m_dir / L"trace.log";
    ts::TraceToFile m_traced{m_trace};
    fw::ScopedCoInit m_com;
    RecordingApp m_app;
    std::unique_ptr<CFlashManager> m_window;
    HWND m_hwnd = nullptr;
};

} // namespace
