// The general page over the core's data.xml and the registry: the module list from the stored sub modules
// (names compared exactly, unknown ones dropped and the file written back), what Apply writes (completing a
// file that lacks its elements, keeping the rest), the change test, and the power-saving notice value.
#include "settings/CWGeneral.h"
#include "SettingTestSupport.h"
#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "base/RegistryUtil.h"
#include "base/XmlDoc.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

namespace {

// A module page as the general page sees it: a name and a module name.
class ModulePage : public CConfWindowInf {
public:
    ModulePage(const wchar_t* name, const wchar_t* module) : CConfWindowInf(0, nullptr, nullptr, nullptr)
    {
        Name = name;
        ModuleName = module;
        Kind = 5;
    }
    int CreatePage(const std::wstring&, const RECT&, fw::CWnd*) override { return 0; }
    bool Apply() override { return true; }
    bool IsModified() override { return false; }
    bool LoadSettings() override { return true; }
};

// The sub module names of a document, in document order; "<no file>" when it does not load.
std::vector<std::wstring> Subs(const std::wstring& path)
{
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMNodeList> subs;
    if (doc.LoadFile(path) != S_OK || FAILED(SelectXmlNodes(doc.Get(), L"/conf_data/modules/sub", subs)) || !subs) {
        return {L"<no file>"};
    }
    std::vector<std::wstring> names;
    long count = 0;
    subs->get_length(&count);
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> sub;
        std::wstring text;
        if (SUCCEEDED(subs->get_item(i, sub.Put())) && SUCCEEDED(GetXmlNodeText(sub.Get(), text))) {
            names.push_back(text);
        }
    }
    return names;
}

std::wstring Text(const std::wstring& path, const wchar_t* xpath)
{
    CXmlDoc doc;
    std::wstring text;
    if (doc.LoadFile(path) != S_OK || !SelectXmlText(doc.Get(), xpath, text)) {
        return L"<none>";
    }
    return text;
}

class GeneralPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        testhooks::SetAppDataFolder(m_dir.Path());
        m_hadNotShow = GetRegDword(HKEY_CURRENT_USER, kOrvelKey, kNotShowPSDialog, m_notShow);
        ::SHDeleteValueW(HKEY_CURRENT_USER, kOrvelKey, kNotShowPSDialog);
    }
    void TearDown() override
    {
        if (m_hadNotShow) {
            SetRegDword(HKEY_CURRENT_USER, kOrvelKey, kNotShowPSDialog, m_notShow);
        } else {
            ::SHDeleteValueW(HKEY_CURRENT_USER, kOrvelKey, kNotShowPSDialog);
        }
        testhooks::SetAppDataFolder(L"");
    }
    std::wstring DataFile() const { return m_dir / L"Norvane Corporation\\Pellux Daytide\\Modules\\data.xml"; }
    void WriteData(const std::string& xml)
    {
        ASSERT_TRUE(ts::MakeDirs(m_dir / L"Norvane Corporation\\Pellux Daytide\\Modules"));
        ASSERT_TRUE(ts::WriteFileBytes(DataFile(), xml));
    }
    // The page with one line per module page, as the settings dialog fills it.
    void MakePage()
    {
        ASSERT_EQ(1, m_page.CreatePage(L".", RECT{0, 0, 414, 340}, &m_host));
        for (auto& module : m_modules) {
            m_page.ModuleList().Add(new CConfCheckListItem(module->Name, LPARAM(module.get())));
        }
    }
    std::vector<int> Checked()
    {
        std::vector<int> checked;
        for (int i = 0; i < m_page.ModuleList().GetCount(); ++i) {
            checked.push_back(m_page.ModuleList().ItemAt(i)->Checked);
        }
        return checked;
    }
    HWND Box(int id) { return ::GetDlgItem(m_page.GetSafeHwnd(), id); }
    bool IsChecked(int id) { return ::SendMessageW(Box(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void SetChecked(int id, bool on) { ::SendMessageW(Box(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    TestHost m_host;
    std::vector<std::unique_ptr<ModulePage>> m_modules = [] {
        std::vector<std::unique_ptr<ModulePage>> pages;
        pages.push_back(std::make_unique<ModulePage>(L"Photo", L"Photo"));
        pages.push_back(std::make_unique<ModulePage>(L"News", L"RSS"));
        pages.push_back(std::make_unique<ModulePage>(L"Calendar", L"Calendar"));
        pages.push_back(std::make_unique<ModulePage>(L"Weather add-on", L"Weather"));
        return pages;
    }();
    CCWGeneral m_page{nullptr, nullptr, nullptr};
    bool m_hadNotShow = false;
    DWORD m_notShow = 0;
};

} // namespace

TEST_F(GeneralPageTest, LoadingChecksTheStoredModulesAndDropsTheOnesThatDoNotExist)
{
    WriteData("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<conf_data><locale>fra</locale>"
              "<screensaving>true</screensaving><modules><sub>Weather</sub><sub>photo</sub><sub>Gone</sub>"
              "<sub>Photo</sub></modules></conf_data>\r\n");
    MakePage();
    ASSERT_TRUE(m_page.LoadSettings());
    // "photo" differs in case from the photo module's name: no match, and dropped with the removed add-on.
    EXPECT_EQ((std::vector<int>{1, 0, 0, 1}), Checked());
    EXPECT_TRUE(IsChecked(1016));
    EXPECT_EQ((std::vector<std::wstring>{L"Weather", L"Photo"}), Subs(DataFile()));
    EXPECT_EQ(L"fra", Text(DataFile(), L"/conf_data/locale"));
    EXPECT_FALSE(m_page.IsModified());
}

TEST_F(GeneralPageTest, AFileWithoutItsElementsDoesNotLoad)
{
    const struct {
        const char* xml;
        bool loads;
    } cases[] = {
        {"<conf_data><screensaving>false</screensaving><modules/></conf_data>", true},
        {"<conf_data><modules/></conf_data>", false},
        {"<conf_data><screensaving>true</screensaving></conf_data>", false},
        {"<conf_data><screensaving>true", false},
    };
    MakePage();
    for (const auto& c : cases) {
        WriteData(c.xml);
        EXPECT_EQ(c.loads, m_page.LoadSettings()) << c.xml;
    }
    // Any text other than "true" is off.
    WriteData("<conf_data><screensaving>TRUE</screensaving><modules/></conf_data>");
    ASSERT_TRUE(m_page.LoadSettings());
    EXPECT_FALSE(IsChecked(1016));
}

TEST_F(GeneralPageTest, ApplyCompletesAFileWithoutModulesAndKeepsItsOtherElements)
{
    WriteData("<conf_data><screensaving>false</screensaving><modules/></conf_data>");
    MakePage();
    ASSERT_TRUE(m_page.LoadSettings());
    // The file as the board or an older program may have left it: no modules, no burn-in value.
    WriteData("<conf_data><locale>deu</locale><background position=\"center\">sea.jpg</background></conf_data>");
    m_page.ModuleList().Toggle(2);
    m_page.ModuleList().Toggle(0);
    SetChecked(1016, true);
    EXPECT_TRUE(m_page.IsModified());
    ASSERT_TRUE(m_page.Apply());
    // New modules come in list order at the end; the other elements stay.
    EXPECT_EQ((std::vector<std::wstring>{L"Photo", L"Calendar"}), Subs(DataFile()));
    EXPECT_EQ(L"true", Text(DataFile(), L"/conf_data/screensaving"));
    EXPECT_EQ(L"deu", Text(DataFile(), L"/conf_data/locale"));
    EXPECT_EQ(L"sea.jpg", Text(DataFile(), L"/conf_data/background"));

    // Switching one off removes its node, switching another on appends it; a read-only file is still saved.
    ::SetFileAttributesW(DataFile().c_str(), FILE_ATTRIBUTE_READONLY);
    m_page.ModuleList().Toggle(0);
    m_page.ModuleList().Toggle(1);
    ASSERT_TRUE(m_page.Apply());
    EXPECT_EQ((std::vector<std::wstring>{L"Calendar", L"RSS"}), Subs(DataFile()));

    // A file that does not load gets a new document of the page's settings.
    WriteData("<conf_data");
    ASSERT_TRUE(m_page.Apply());
    EXPECT_EQ((std::vector<std::wstring>{L"RSS", L"Calendar"}), Subs(DataFile()));
    EXPECT_EQ(L"true", Text(DataFile(), L"/conf_data/screensaving"));
}

TEST_F(GeneralPageTest, TheChangeTestLooksAtTheModulesAndTheBurnInBoxOnly)
{
    WriteData("<conf_data><screensaving>false</screensaving><modules><sub>RSS</sub></modules></conf_data>");
    MakePage();
    ASSERT_TRUE(m_page.LoadSettings());
    EXPECT_FALSE(m_page.IsModified());
    m_page.ModuleList().Toggle(1);
    EXPECT_TRUE(m_page.IsModified());
    m_page.ModuleList().Toggle(1);
    EXPECT_FALSE(m_page.IsModified());
    SetChecked(1049, !IsChecked(1049));
    EXPECT_FALSE(m_page.IsModified());
    SetChecked(1016, true);
    EXPECT_TRUE(m_page.IsModified());
}

TEST_F(GeneralPageTest, TheNoticeBoxFollowsNotShowPSDialogAndIsWrittenBack)
{
    const struct {
        bool stored;
        DWORD value;
        bool checked;
    } cases[] = {{false, 0, true}, {true, 0, true}, {true, 1, false}, {true, 7, false}};
    for (const auto& c : cases) {
        if (c.stored) {
            SetRegDword(HKEY_CURRENT_USER, kOrvelKey, kNotShowPSDialog, c.value);
        } else {
            ::SHDeleteValueW(HKEY_CURRENT_USER, kOrvelKey, kNotShowPSDialog);
        }
        CCWGeneral page(nullptr, nullptr, nullptr);
        ASSERT_EQ(1, page.CreatePage(L".", RECT{0, 0, 414, 340}, &m_host));
        EXPECT_EQ(c.checked, ::SendMessageW(::GetDlgItem(page.GetSafeHwnd(), 1049), BM_GETCHECK, 0, 0) == BST_CHECKED)
            << c.value;
        // Unchecked writes 1, checked 0.
        ::SendMessageW(::GetDlgItem(page.GetSafeHwnd(), 1049), BM_SETCHECK, c.checked ? BST_UNCHECKED : BST_CHECKED, 0);
        page.SaveNotShowPSDialog();
        DWORD written = 99;
        ASSERT_TRUE(GetRegDword(HKEY_CURRENT_USER, kOrvelKey, kNotShowPSDialog, written));
        EXPECT_EQ(c.checked ? 1u : 0u, written) << c.value;
        page.DestroyWindow();
    }
}
