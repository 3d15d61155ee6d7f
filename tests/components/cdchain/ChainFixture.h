#pragma once
// The CD chain as its callers meet it: the three servers and the engine stand-in in one folder, each server
// registered with regsvr32, two CD drives defined in the test's prefix and scripted in the stand-in.
#include "NorvaneCDDetectXk.h"
#include "NorvaneCDWriterXk.h"
#include "PrimoWriterXk.h"
#include "standins/primosdk/PrimoSdkScript.h"

#include <gtest/gtest.h>

#include <string>

namespace cdchain {

// Wide and 8-bit paths of the chain's folder (with the trailing backslash).
std::wstring ChainFolder();
std::string ChainFolderA();

// Registers the servers, defines the drives, loads and binds the stand-in; once per process.
class ChainEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static primostandin::Script& Script();
};

template <typename T> struct Com {
    T* p = nullptr;
    ~Com()
    {
        if (p) {
            p->Release();
        }
    }
    T* operator->() const { return p; }
    void** Out() { return reinterpret_cast<void**>(&p); }
};

// Each test starts from the same two blank discs: R (CD Text capable) and S, both on host adapter 1.
class ChainTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    primostandin::Script& script = ChainEnvironment::Script();
};

// A WAVE file of `seconds` in the test's temporary folder; its 8-bit path.
std::string MakeWave(const std::string& name, double seconds);
// Polls the facade's running status until the write is over (bounded); the last result, with the sectors.
HRESULT PollUntilDone(ICDWriterXk* facade, DWORD unitId, DWORD* current, DWORD* total, int* runningPolls = nullptr);

} // namespace cdchain
