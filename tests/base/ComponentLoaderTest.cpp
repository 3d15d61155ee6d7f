// The component loader against two small DLLs beside this test program: LoaderTestServer.dll serves one
// class, LoaderNoFactory.dll has no DllGetClassObject. Whether a module is still loaded is read with
// GetModuleHandle on its full path; FreeLoadedModules then shows how many loads the set held.
#include "base/ComponentLoader.h"
#include "base/ReplacementLibrary.h"
#include "contracts/kavcs/KavCs.h"

#include "LoaderTestServer.h"
#include "tests/support/TestSupport.h"

#include "framework/Handles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using loadertest::kClsidNotServed;
using loadertest::kClsidTestAudio;
using loadertest::kNoFactoryDll;
using loadertest::kServerDll;

std::wstring OwnFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring Beside(const wchar_t* name)
{
    return OwnFolder() + name;
}

bool IsLoaded(const std::wstring& path)
{
    return ::GetModuleHandleW(path.c_str()) != nullptr;
}

HRESULT CreateAudio(const wchar_t* name, fw::ComPtr<IKavCsAudioControl>& out, REFCLSID clsid = kClsidTestAudio,
                    HMODULE beside = nullptr)
{
    return CreateInstanceFromModuleFolder(beside, name, clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKavCsAudioControl,
                                          out.PutVoid());
}

LONG VolumeOf(IKavCsAudioControl* audio)
{
    LONG volume = 1;
    EXPECT_EQ(S_OK, audio->GetVolume(&volume));
    return volume;
}

// Both test DLLs copied into `other`, and the one without a factory loaded from there as the host module.
void HostInOtherFolder(const ts::TempDir& other, fw::UniqueModule& host)
{
    ASSERT_TRUE(::CopyFileW(Beside(kNoFactoryDll).c_str(), (other / kNoFactoryDll).c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(Beside(kServerDll).c_str(), (other / kServerDll).c_str(), FALSE));
    host.reset(::LoadLibraryW((other / kNoFactoryDll).c_str()));
    ASSERT_TRUE(host);
}

// Every test starts and ends with an empty module set, so that what a test sees loaded is its own doing.
class ComponentLoader : public testing::Test {
protected:
    void SetUp() override
    {
        FreeLoadedModules();
        ASSERT_FALSE(IsLoaded(Beside(kServerDll)));
    }
    void TearDown() override { FreeLoadedModules(); }
};

TEST_F(ComponentLoader, TwoObjectsFromOneDllLoadItOnceAndKeepItUntilTheSetIsFreed)
{
    fw::ComPtr<IKavCsAudioControl> first;
    fw::ComPtr<IKavCsAudioControl> second;
    ASSERT_EQ(S_OK, CreateAudio(kServerDll, first));
    ASSERT_EQ(S_OK, CreateAudio(kServerDll, second));
    ASSERT_NE(first.Get(), second.Get());
    EXPECT_EQ(S_OK, first->SetVolume(-100));
    EXPECT_EQ(S_OK, second->SetVolume(-200));
    EXPECT_EQ(-100, VolumeOf(first.Get()));
    EXPECT_EQ(-200, VolumeOf(second.Get()));

    first.Reset();
    second.Reset();
    // The set keeps the module after its last object is gone, and holds exactly one load of it: one
    // FreeLibrary per module unloads it.
    EXPECT_TRUE(IsLoaded(Beside(kServerDll)));
    FreeLoadedModules();
    EXPECT_FALSE(IsLoaded(Beside(kServerDll)));
}

struct FailedCreation {
    const char* what;
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
};

const FailedCreation kFailedCreations[] = {
    {"a class the DLL does not serve", &kClsidNotServed, &IID_IKavCsAudioControl, CLASS_E_CLASSNOTAVAILABLE},
    {"an interface the object lacks", &kClsidTestAudio, &IID_IKavCsManager, E_NOINTERFACE},
};

TEST_F(ComponentLoader, AFailedSecondCreationLeavesTheDllLoadedAndTheFirstObjectUsable)
{
    fw::ComPtr<IKavCsAudioControl> first;
    ASSERT_EQ(S_OK, CreateAudio(kServerDll, first));
    ASSERT_EQ(S_OK, first->SetVolume(-300));
    for (const FailedCreation& row : kFailedCreations) {
        SCOPED_TRACE(row.what);
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(row.expected, CreateInstanceFromModuleFolder(nullptr, kServerDll, *row.clsid, nullptr,
                                                               CLSCTX_INPROC_SERVER, *row.iid, &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_TRUE(IsLoaded(Beside(kServerDll)));
        EXPECT_EQ(-300, VolumeOf(first.Get()));
    }
    first.Reset();
    FreeLoadedModules();
    EXPECT_FALSE(IsLoaded(Beside(kServerDll)));
}

TEST_F(ComponentLoader, AFailedFirstCreationUnloadsTheDllAgain)
{
    for (const FailedCreation& row : kFailedCreations) {
        SCOPED_TRACE(row.what);
        void* out = nullptr;
        EXPECT_EQ(row.expected, CreateInstanceFromModuleFolder(nullptr, kServerDll, *row.clsid, nullptr,
                                                               CLSCTX_INPROC_SERVER, *row.iid, &out));
        EXPECT_FALSE(IsLoaded(Beside(kServerDll)));
    }
}

TEST_F(ComponentLoader, ADllWithoutDllGetClassObjectFailsAndIsUnloaded)
{
    ASSERT_FALSE(IsLoaded(Beside(kNoFactoryDll)));
    fw::ComPtr<IKavCsAudioControl> audio;
    EXPECT_EQ(E_FAIL, CreateAudio(kNoFactoryDll, audio));
    EXPECT_FALSE(audio);
    EXPECT_FALSE(IsLoaded(Beside(kNoFactoryDll)));
}

// A DLL that the search path would find must not be found: only the caller's own folder counts.
TEST_F(ComponentLoader, ANameOnlyOnThePathIsNotFound)
{
    ts::TempDir elsewhere;
    const wchar_t kOnPath[] = L"LoaderOnPathOnly.dll";
    ASSERT_TRUE(::CopyFileW(Beside(kServerDll).c_str(), (elsewhere / kOnPath).c_str(), FALSE));
    wchar_t oldPath[32768] = {};
    ::GetEnvironmentVariableW(L"PATH", oldPath, 32768);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PATH", (elsewhere.Path() + L";" + oldPath).c_str()));

    // The search path does reach the copy...
    HMODULE found = ::LoadLibraryW(kOnPath);
    EXPECT_NE(nullptr, found);
    if (found) {
        ::FreeLibrary(found);
    }
    // ...the loader does not.
    fw::ComPtr<IKavCsAudioControl> audio;
    EXPECT_EQ(E_FAIL, CreateAudio(kOnPath, audio));
    EXPECT_FALSE(audio);
    EXPECT_EQ(nullptr, ::GetModuleHandleW(kOnPath));

    ::SetEnvironmentVariableW(L"PATH", oldPath);
}

// The folder is the one of the module handed in, not the program's.
TEST_F(ComponentLoader, TheDllComesFromTheFolderOfTheGivenModule)
{
    ts::TempDir other;
    fw::UniqueModule host;
    ASSERT_NO_FATAL_FAILURE(HostInOtherFolder(other, host));

    fw::ComPtr<IKavCsAudioControl> audio;
    ASSERT_EQ(S_OK, CreateAudio(kServerDll, audio, kClsidTestAudio, host.get()));
    EXPECT_TRUE(IsLoaded(other / kServerDll));
    EXPECT_FALSE(IsLoaded(Beside(kServerDll)));

    audio.Reset();
    FreeLoadedModules();
    EXPECT_FALSE(IsLoaded(other / kServerDll));
}

TEST_F(ComponentLoader, NamesWithAFolderADriveOrDotsAreRefusedBeforeAnythingLoads)
{
    const std::wstring fullPath = Beside(kServerDll);
    const wchar_t* names[] = {nullptr,
                              L"",
                              L".",
                              L"..",
                              L"..\\LoaderTestServer.dll",
                              L"contract\\LoaderTestServer.dll",
                              L"./LoaderTestServer.dll",
                              L"C:LoaderTestServer.dll",
                              fullPath.c_str()};
    for (const wchar_t* name : names) {
        SCOPED_TRACE(testing::Message() << "name " << (name ? ts::Utf8(name) : "(null)"));
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_INVALIDARG, CreateInstanceFromModuleFolder(nullptr, name, kClsidTestAudio, nullptr,
                                                               CLSCTX_INPROC_SERVER, IID_IKavCsAudioControl, &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_FALSE(IsLoaded(fullPath));
    }
    // The inner step takes full paths only: a bare name would go through the search path.
    void* out = nullptr;
    EXPECT_EQ(E_INVALIDARG, CreateInstanceFromDll(kServerDll, kClsidTestAudio, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IKavCsAudioControl, &out));
    EXPECT_FALSE(IsLoaded(fullPath));
}

// A shipped DLL takes a replacement library named in a variable only from its own folder: a path in the
// variable, even to the same file, loads nothing.
TEST_F(ComponentLoader, AReplacementLibraryComesOnlyFromBesideTheModule)
{
    ts::TempDir other;
    fw::UniqueModule host;
    ASSERT_NO_FATAL_FAILURE(HostInOtherFolder(other, host));
    const wchar_t* kVariable = L"DAYTIDE_LOADER_TEST_REPLACEMENT";
    const std::wstring elsewhere = Beside(kServerDll);
    for (const std::wstring& value : {elsewhere, other / kServerDll, std::wstring(L"..\\") + kServerDll}) {
        SCOPED_TRACE(ts::Utf8(value));
        ASSERT_TRUE(::SetEnvironmentVariableW(kVariable, value.c_str()));
        EXPECT_EQ(nullptr, LoadReplacementLibraryBeside(host.get(), kVariable));
        EXPECT_FALSE(IsLoaded(elsewhere));
    }
    ASSERT_TRUE(::SetEnvironmentVariableW(kVariable, kServerDll));
    fw::UniqueModule loaded(LoadReplacementLibraryBeside(host.get(), kVariable));
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(IsLoaded(other / kServerDll));
    EXPECT_FALSE(IsLoaded(elsewhere));
    ::SetEnvironmentVariableW(kVariable, nullptr);
}

TEST_F(ComponentLoader, WhatCannotBeFoundOrReadIsAFailure)
{
    fw::ComPtr<IKavCsAudioControl> audio;
    EXPECT_EQ(E_FAIL, CreateAudio(L"NoSuchComponent.dll", audio));
    // A handle that names no module: its folder cannot be read.
    EXPECT_EQ(E_FAIL, CreateAudio(kServerDll, audio, kClsidTestAudio, reinterpret_cast<HMODULE>(0x7654321)));
    EXPECT_FALSE(IsLoaded(Beside(kServerDll)));
    EXPECT_EQ(E_POINTER, CreateInstanceFromModuleFolder(nullptr, kServerDll, kClsidTestAudio, nullptr,
                                                        CLSCTX_INPROC_SERVER, IID_IKavCsAudioControl, nullptr));
}

// The ripper loads from its worker while the user-interface thread loads too: creations and failures on
// several threads at once leave every object usable and the set with one load of the module.
TEST_F(ComponentLoader, ThreadsCreatingAndFailingAtOnceShareOneLoad)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < kRounds; ++round) {
                fw::ComPtr<IKavCsAudioControl> audio;
                if ((t + round) % 2 == 0) {
                    LONG volume = -(t * 1000 + round);
                    if (CreateAudio(kServerDll, audio) != S_OK || audio->SetVolume(volume) != S_OK ||
                        VolumeOf(audio.Get()) != volume) {
                        ++wrong;
                    }
                } else if (CreateAudio(kServerDll, audio, kClsidNotServed) != CLASS_E_CLASSNOTAVAILABLE) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, wrong.load());
    EXPECT_TRUE(IsLoaded(Beside(kServerDll)));
    FreeLoadedModules();
    EXPECT_FALSE(IsLoaded(Beside(kServerDll)));
}

// A plug-in's export, called through the contract's declaration, names the class that the loader then
// creates.
TEST_F(ComponentLoader, KavCsGetClassInfoNamesTheClassThatTheLoaderCreates)
{
    fw::UniqueModule server(::LoadLibraryExW(Beside(kServerDll).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    ASSERT_TRUE(server);
    auto getClassInfo =
        reinterpret_cast<KavCsGetClassInfoFn>(::GetProcAddress(server.get(), kavcs::kGetClassInfoExport));
    ASSERT_NE(nullptr, getClassInfo);
    GUID clsid = GUID_NULL;
    ULONG category = 0;
    ULONG kind = 0;
    ASSERT_EQ(S_OK, getClassInfo(nullptr, &clsid, &category, &kind));
    EXPECT_TRUE(::IsEqualGUID(kClsidTestAudio, clsid));
    EXPECT_EQ(static_cast<ULONG>(kavcs::kCategory), category);
    EXPECT_EQ(static_cast<ULONG>(kavcs::kKindFile), kind);

    fw::ComPtr<IKavCsAudioControl> audio;
    EXPECT_EQ(S_OK, CreateAudio(kServerDll, audio, clsid));
}

} // namespace
