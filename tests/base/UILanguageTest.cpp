#include "base/UILanguage.h"

#include "base/DataFolders.h"
#include "base/ResourceDll.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const wchar_t* const kLibraries[] = {
    L"VellistoSetting_jpn.dll", L"PeldaySetting_fra.dll",   L"PeldaySetting_gbr.dll", L"PeldaySetting_ita.dll",
    L"PeldaySetting_deu.dll",   L"VellistoSetting_usa.dll", L"PeldaySetting_esp.dll", L"PeldaySetting_rus.dll",
};

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\'));
}

std::string DataXml(const char* locale)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<conf_data>\n<volume>3</volume>\n") +
           (locale ? std::string("<locale>") + locale + "</locale>\n" : std::string()) + "</conf_data>\n";
}

// Keeps a file's content (or its absence) and puts it back at the end.
class SavedFile {
public:
    explicit SavedFile(std::wstring path) : m_path(std::move(path)) { m_existed = ts::ReadFileBytes(m_path, &m_bytes); }
    ~SavedFile()
    {
        if (m_existed) {
            ts::WriteFileBytes(m_path, m_bytes);
        } else {
            ::DeleteFileW(m_path.c_str());
        }
    }
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
    std::string m_bytes;
    bool m_existed = false;
};

// Puts back the process's language index that a test changes.
class SavedIndex {
public:
    SavedIndex() : m_index(GetUILanguage()) {}
    ~SavedIndex() { GetUILanguage() = m_index; }

private:
    int m_index;
};

} // namespace

TEST(LanguageIndex, FromSystemLocale)
{
    struct Case {
        LCID lcid;
        int index;
    } cases[] = {
        {1041, 0},   {0x00010411, 0},                                      // Japanese, also with a sort order
        {1036, 1},   {2060, 1},       {3084, 1},   {4108, 1},   {5132, 1}, // French
        {6156, 5},                                                         // French (Monaco) is not listed
        {2057, 2},   {1033, 5},       {4105, 5},   {3081, 5},              // English
        {1040, 3},   {2064, 3},                                            // Italian
        {1031, 4},   {2055, 4},       {3079, 4},   {4103, 4},   {5127, 4}, // German
        {3082, 6},   {1034, 6},       {0x080A, 6}, {0x2C0A, 6},            // Spanish, by its low byte
        {0x0419, 7}, {0x0819, 7},                                          // Russian, by its low byte
        {0x0416, 5}, {0x0804, 5},     {0x0412, 5}, {0, 5},                 // anything else
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageIndexFromLcid(c.lcid), c.index) << "LCID " << c.lcid;
    }
    EXPECT_EQ(LanguageIndexFromLcid(), LanguageIndexFromLcid(::GetSystemDefaultLCID()));
}

TEST(LanguageIndex, ReadsTheLocaleOfADataFile)
{
    fw::ScopedCoInit com;
    ts::TempDir dir;
    const int kUntouched = 42;
    struct Case {
        const char* name;
        const char* content; // null: no file
        bool found;
        int index;
    } cases[] = {
        {"fra", "<conf_data><locale>fra</locale></conf_data>", true, 1},
        {"rus after other settings", "<conf_data><a>1</a><locale>rus</locale></conf_data>", true, 7},
        {"capitals", "<conf_data><locale>FRA</locale></conf_data>", false, kUntouched},
        {"unknown code", "<conf_data><locale>eng</locale></conf_data>", false, kUntouched},
        {"empty element", "<conf_data><locale/></conf_data>", false, kUntouched},
        {"missing element", "<conf_data><language>fra</language></conf_data>", false, kUntouched},
        {"not below the root", "<conf_data><x><locale>fra</locale></x></conf_data>", false, kUntouched},
        {"broken XML", "<conf_data><locale>fra</locale>", false, kUntouched},
        {"empty file", "", false, kUntouched},
        {"missing file", nullptr, false, kUntouched},
    };
    for (const auto& c : cases) {
        const std::wstring path = dir / (ts::Wide(c.name) + L".xml");
        if (c.content) {
            ASSERT_TRUE(ts::WriteFileBytes(path, c.content));
        }
        int index = kUntouched;
        EXPECT_EQ(ReadLocaleIndex(path, index), c.found) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }

    const char* codes[] = {"jpn", "fra", "gbr", "ita", "deu", "usa", "esp", "rus"};
    for (int i = 0; i < 8; ++i) {
        const std::wstring path = dir / L"code.xml";
        ASSERT_TRUE(ts::WriteFileBytes(path, DataXml(codes[i])));
        int index = kUntouched;
        EXPECT_TRUE(ReadLocaleIndex(path, index)) << codes[i];
        EXPECT_EQ(index, i) << codes[i];
    }
}

TEST(LanguageIndex, LibraryPathsLieBesideTheProgram)
{
    const std::wstring folder = ProgramFolder();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(GetLanguageDllPath(i), folder + L"\\" + kLibraries[i]);
    }
    for (int outside : {-1, 8, 1000}) {
        EXPECT_EQ(GetLanguageDllPath(outside), folder + L"\\VellistoSetting_usa.dll") << outside;
    }
}

TEST(LanguageIndex, LoadFailureTexts)
{
    const std::wstring english =
        L"Cannot start Vellisto because the necessary files do not exist or the files are corrupted.\r\n"
        L"Please install Vellisto again.";
    const std::wstring daytide = L"Cannot start Pellux Daytide because the necessary files do not exist or the files "
                                 L"are corrupted.\r\nPlease install Pellux Daytide again.";
    struct Case {
        int index;
        std::wstring text;
    } cases[] = {
        {0, L"必要なファイルが存在しない、または壊れているため Vellisto を起動できません。\r\n"
            L"Vellisto を再インストールしてください。"},
        {1, L"Impossible de démarrer Pellux Daytide car les fichiers nécessaires n'existent pas ou sont altérés.\r\n"
            L"Réinstallez Pellux Daytide."},
        {2, daytide},
        {3, english},
        {4, english},
        {5, english},
        {6, daytide}, // strings 257 and 258 of the program itself
        {7, daytide},
    };
    // A language library as the resource handle must not matter: it has no 257 or 258.
    fw::UniqueModule library(::LoadLibraryW(GetLanguageDllPath(1).c_str()));
    ASSERT_TRUE(library);
    fw::AfxSetResourceHandle(library.get());
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageLoadFailureText(c.index), c.text) << c.index;
    }
    fw::AfxSetResourceHandle(nullptr);
}

// Vista's, declared here only: the test puts the thread's language back as it found it, and runs on Wine only.
extern "C" __declspec(dllimport) LANGID WINAPI GetThreadUILanguage();

// The program's own texts come from the table of the thread's language (the system's, on a Japanese or a
// Spanish system): every table must carry them, or the failure box of a missing library is empty.
TEST(LanguageIndex, LoadFailureTextsAreNeverEmptyInAnyLanguageOfTheSystem)
{
    const LANGID threadUi = ::GetThreadUILanguage();
    const LCID threadLocale = ::GetThreadLocale();
    const LANGID languages[] = {
        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT),
        MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN),
        MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT),
        MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH),
        MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN),
        MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED),
    };
    for (LANGID language : languages) {
        ::SetThreadUILanguage(language);
        ::SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
        for (int index = 0; index < 8; ++index) {
            EXPECT_FALSE(LanguageLoadFailureText(index).empty()) << std::hex << language << " " << index;
        }
    }
    ::SetThreadUILanguage(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    ::SetThreadLocale(MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), SORT_DEFAULT));
    EXPECT_EQ(L"必要なファイルが存在しない、または壊れているため Pellux Daytide を起動できません。\r\n"
              L"Pellux Daytide を再インストールしてください。",
              LanguageLoadFailureText(7));
    ::SetThreadUILanguage(threadUi);
    ::SetThreadLocale(threadLocale);
}

// The per-user data file lies in a folder of the test's own; the all-users one is the staged prefix's,
// changed for the test and put back after.
class UserLocale : public testing::Test {
protected:
    UserLocale() : m_common(ts::CommonModulesDir() + L"\\data.xml")
    {
        testhooks::SetAppDataFolder(m_appData.Path());
        const std::wstring modules = m_appData / L"Norvane Corporation\\Pellux Daytide\\Modules";
        ts::MakeDirs(modules);
        m_user = modules + L"\\data.xml";
    }
    ~UserLocale() override { testhooks::SetAppDataFolder(std::wstring()); }
    void SetUp() override { ASSERT_TRUE(ts::Exists(ts::CommonModulesDir())) << "the suite is not staged"; }

    fw::ScopedCoInit m_com;
    SavedIndex m_index;
    ts::TempDir m_appData;
    std::wstring m_user;
    SavedFile m_common;
};

TEST_F(UserLocale, PerUserFileDecidesAndPicksTheLibrary)
{
    ASSERT_TRUE(ts::WriteFileBytes(m_user, DataXml("fra")));
    ASSERT_TRUE(ts::WriteFileBytes(m_common.Path(), DataXml("deu")));
    int index = 42;
    EXPECT_TRUE(ReadUserLocaleIndex(index));
    EXPECT_EQ(index, 1);

    EXPECT_EQ(RecomputeUILanguage(), 1);
    EXPECT_EQ(&RecomputeUILanguage(), &GetUILanguage());
    CResourceDll dll;
    ASSERT_TRUE(dll.Load());
    EXPECT_EQ(::GetModuleHandleW((ProgramFolder() + L"\\PeldaySetting_fra.dll").c_str()), dll.Handle());
    EXPECT_EQ(fw::LoadResString(256), L"Voulez-vous quitter Pellux Daytide ?");

    // The index is the process's: a later change of the file waits for the next start.
    ASSERT_TRUE(ts::WriteFileBytes(m_user, DataXml("ita")));
    EXPECT_EQ(GetUILanguage(), 1);
}

TEST_F(UserLocale, CapitalsLeaveItToTheCommonFile)
{
    ASSERT_TRUE(ts::WriteFileBytes(m_user, DataXml("FRA")));
    ASSERT_TRUE(ts::WriteFileBytes(m_common.Path(), DataXml("deu")));
    int index = 42;
    EXPECT_TRUE(ReadUserLocaleIndex(index));
    EXPECT_EQ(index, 4);
    EXPECT_EQ(RecomputeUILanguage(), 4);

    // Neither file names a code: the system locale stays.
    ASSERT_TRUE(ts::WriteFileBytes(m_common.Path(), DataXml(nullptr)));
    index = 42;
    EXPECT_FALSE(ReadUserLocaleIndex(index));
    EXPECT_EQ(index, 42);
    EXPECT_EQ(RecomputeUILanguage(), LanguageIndexFromLcid());

    // No per-user file at all: the common one is still asked.
    ::DeleteFileW(m_user.c_str());
    ASSERT_TRUE(ts::WriteFileBytes(m_common.Path(), DataXml("esp")));
    EXPECT_TRUE(ReadUserLocaleIndex(index));
    EXPECT_EQ(index, 6);
}
