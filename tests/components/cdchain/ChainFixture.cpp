#include "ChainFixture.h"

#include "tests/support/TestSupport.h"
#include "tests/support/WineDrives.h"
#include "components/CdResults.h"
#include "contracts/primosdk/PrimoSdk.h"

#include <memory>

namespace cdchain {
namespace {

primostandin::Script g_script{};
HMODULE g_engine = nullptr;
std::unique_ptr<ts::ScopedWineCdDrive> g_driveR;
std::unique_ptr<ts::ScopedWineCdDrive> g_driveS;

// The length query counts the terminator, so a text of 5 bytes gives n = 6 and a string of 5. A
// failed query (0) and an empty text (1) both yield an empty string.
std::string Narrow(const std::wstring& s)
{
    int n = ::WideCharToMultiByte(CP_ACP, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) {
        ::WideCharToMultiByte(CP_ACP, 0, s.c_str(), -1, &out[0], n, nullptr, nullptr);
    }
    return out;
}

} // namespace

std::wstring ChainFolder()
{
    return ts::Wide(CDCHAIN_FOLDER);
}

std::string ChainFolderA()
{
    return CDCHAIN_FOLDER;
}

primostandin::Script& ChainEnvironment::Script()
{
    return g_script;
}

void ChainEnvironment::SetUp()
{
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (const wchar_t* server : {L"PrimoWriterXk.dll", L"NorvaneCDWriterXk.dll", L"NorvaneCDDetectXk.dll"}) {
        // The /s switch keeps regsvr32 from showing message boxes, which would hold the run until
        // the timeout of 60 seconds.
        ts::ProcessResult result =
            ts::RunProcess(L"C:\\windows\\system32\\regsvr32.exe", L"/s \"" + ChainFolder() + server + L"\"", 60000);
        ASSERT_TRUE(result.started && !result.timedOut && result.exitCode == 0) << ts::Utf8(server);
    }
    g_driveR = std::make_unique<ts::ScopedWineCdDrive>('R', CDCHAIN_DRIVE_FOLDER);
    g_driveS = std::make_unique<ts::ScopedWineCdDrive>('S', CDCHAIN_DRIVE_FOLDER);
    ASSERT_TRUE(g_driveR->Defined() && g_driveS->Defined()) << "the mount manager defined no CD drive";
    // Loaded here first: the data writer then reuses this engine module.
    g_engine = ::LoadLibraryW((ChainFolder() + L"PrimoSDK.dll").c_str());
    ASSERT_NE(nullptr, g_engine);
    ASSERT_TRUE(g_script.Bind(g_engine));
}

void ChainEnvironment::TearDown()
{
    g_driveR.reset();
    g_driveS.reset();
    ::CoUninitialize();
}

void ChainTest::SetUp()
{
    // The script object is shared by the whole process, so it is reset before the drives are
    // added.
    script.Reset();
    script.AddDrive('R', "NORVSIM CDRW-TEXT 1.00", primosdk::kCdRw, 1, primosdk::kCapBurnProof | primosdk::kCapCdText);
    script.AddDrive('S', "NORVSIM CDRW-PLAIN 2.10", primosdk::kCdRw, 1, primosdk::kCapBurnProof);
}

void ChainTest::TearDown()
{
    // No test leaves a medium lock behind.
    for (char letter : {'R', 'S'}) {
        for (int level = 1; level <= 3; ++level) {
            EXPECT_EQ(0u, script.LockCount(letter, level)) << letter << " level " << level;
        }
    }
}

std::string MakeWave(const std::string& name, double seconds)
{
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + ts::Wide(name);
    ts::WriteFileBytes(path, ts::ToneWavBytes(44100, 2, seconds));
    return Narrow(path);
}

// Any result but kCdwRunning ends the polling, errors included, so callers must check for
// kCdwCompleted themselves. There is no wait between polls: the bound is 200 calls, not a time,
// after which kCdwRunning is returned.
HRESULT PollUntilDone(ICDWriterXk* facade, DWORD unitId, DWORD* current, DWORD* total, int* runningPolls)
{
    HRESULT hr = E_FAIL;
    for (int poll = 0; poll < 200; ++poll) {
        hr = facade->GetRunningStatus(unitId, current, total);
        if (hr != cdres::kCdwRunning) {
            return hr;
        }
        // Only added to, never reset, so the caller has to start it at 0.
        if (runningPolls) {
            ++*runningPolls;
        }
    }
    return hr;
}

} // namespace cdchain
