/*
 * Checks how CResourceDll loads, replaces and frees a language library as the framework's source
 * of resources. A test picks the language by assigning through the reference that GetUILanguage()
 * returns and then calls Load(). The fixture asks Windows whether the library of a given index is
 * mapped, and puts the index and the resource handle back when the test ends.
 */
#include "base/ResourceDll.h"

#include "base/UILanguage.h"
#include "framework/WinApp.h"

#include <gtest/gtest.h>

namespace {

// Chooses the language for one test and puts the process's index back afterwards.
class ResourceDllTest : public testing::Test {
protected:
    ResourceDllTest() : m_saved(GetUILanguage()) {}
    ~ResourceDllTest() override
    {
        GetUILanguage() = m_saved;
        fw::AfxSetResourceHandle(nullptr);
    }
    // GetModuleHandleW adds no reference to the module, so asking does not itself keep a library
    // loaded.
    bool IsLoaded(int index) const { return ::GetModuleHandleW(GetLanguageDllPath(index).c_str()) != nullptr; }

    int m_saved;
};

} // namespace

TEST_F(ResourceDllTest, LoadMakesTheLibraryTheResourceSource)
{
    const HINSTANCE exe = ::GetModuleHandleW(nullptr);
    ASSERT_EQ(fw::AfxGetResourceHandle(), exe);
    CResourceDll dll;
    EXPECT_EQ(dll.Handle(), nullptr);

    GetUILanguage() = 0;
    ASSERT_TRUE(dll.Load());
    ASSERT_NE(dll.Handle(), nullptr);
    EXPECT_EQ(fw::AfxGetResourceHandle(), dll.Handle());
    EXPECT_EQ(fw::LoadResString(256), L"Vellisto を終了しますか？");
    EXPECT_TRUE(IsLoaded(0));

    // A second load lets go of the first library.
    GetUILanguage() = 4;
    ASSERT_TRUE(dll.Load());
    EXPECT_FALSE(IsLoaded(0));
    EXPECT_TRUE(IsLoaded(4));
    EXPECT_EQ(fw::LoadResString(256), L"Möchten Sie Pellux Daytide beenden?");

    dll.Free();
    EXPECT_EQ(dll.Handle(), nullptr);
    EXPECT_FALSE(IsLoaded(4));
    EXPECT_EQ(fw::AfxGetResourceHandle(), exe);
    // The program's own table again.
    EXPECT_EQ(fw::LoadResString(256), L"Do you want to quit");
    dll.Free();
    EXPECT_EQ(fw::AfxGetResourceHandle(), exe);
}

TEST_F(ResourceDllTest, DestructionFreesTheLibrary)
{
    GetUILanguage() = 2;
    {
        CResourceDll dll;
        ASSERT_TRUE(dll.Load());
        EXPECT_TRUE(IsLoaded(2));
    }
    EXPECT_FALSE(IsLoaded(2));
    EXPECT_EQ(fw::AfxGetResourceHandle(), ::GetModuleHandleW(nullptr));
}

TEST_F(ResourceDllTest, MissingLibraryFailsAndKeepsNothing)
{
    // The test program has every library beside it but the Russian one.
    GetUILanguage() = 3;
    CResourceDll dll;
    ASSERT_TRUE(dll.Load());
    GetUILanguage() = 7;
    // The failed load must still let go of language 3, loaded just before, and hand the resources
    // back to the executable.
    EXPECT_FALSE(dll.Load());
    EXPECT_EQ(dll.Handle(), nullptr);
    EXPECT_FALSE(IsLoaded(3));
    EXPECT_EQ(fw::AfxGetResourceHandle(), ::GetModuleHandleW(nullptr));
    // Only the first 27 characters are compared, the length of the expected text.
    EXPECT_EQ(LanguageLoadFailureText(GetUILanguage()).substr(0, 27), L"Cannot start Pellux Daytide");
}
