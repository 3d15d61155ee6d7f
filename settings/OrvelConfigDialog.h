#pragma once
// The settings dialog: the page list at the left, the selected page under a header bar at the right, OK,
// Cancel and Help at the bottom. OK saves the changed pages, writes cmf.dat and tells the board.
#include "ConfWindowInf.h"
#include "ConfigItemWindow.h"
#include "PageListBox.h"
#include "SettingDialogBase.h"
#include "base/changes/ChangeLists.h"
#include "framework/Worker.h"

#include <memory>
#include <vector>

constexpr UINT kConfigDialogTemplate = 129;
constexpr int kPageListId = 1001;
constexpr int kPageAreaId = 1008;
// The application's help command.
constexpr int kHelpCommand = 57670;
constexpr UINT kTitleString = 176;
constexpr UINT kPageFailureString = 154;

// How the dialog loads a page once it is created.
enum class PageLoad {
    kLoadPage,     // LoadPage; failure ends the initialisation
    kLater,        // the general page: LoadPage after the module list is filled
    kSettingsOnly, // LoadSettings, its result ignored
    kNone,         // information pages
    kAddOn,        // CreatePage > 0 counts; LoadSettings ignored; a failure leaves the page out silently
};

struct PageEntry {
    std::unique_ptr<CConfWindowInf> page;
    std::wstring moduleName;
    PageLoad load;
    // Listed before the page made just before it (the news site list before the options it needs first).
    bool listBeforePrevious = false;
};

class CCWGeneral;

// The sub-folders of the common Modules folder that are add-on modules, in file-system order: not a built-in
// module's (in any letter case), not a dot folder.
std::vector<std::wstring> AddOnModuleFolders(const std::wstring& commonModules);

class COrvelConfigDialog : public CSettingDialogBase {
public:
    explicit COrvelConfigDialog(fw::CWnd* parent = nullptr);
    ~COrvelConfigDialog() override;
    const wchar_t* RuntimeClassName() const override { return L"COrvelConfigDialog"; }

    BOOL PreTranslateMessage(MSG* msg) override;
    CConfWindowInf* CurrentPage() const { return m_current; }
    int PageCount() const { return m_pageList.GetCount(); }
    // What the last OK recorded (for its readers: cmf.dat and the broadcast).
    const CSettingChangeList& LastChanges() const { return m_changes; }
    bool InitFailed() const { return m_initFailed; }

protected:
    // The pages in list order, constructed but not created (the built-in table; a test gives its own).
    virtual std::vector<PageEntry> MakePages();

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;

    void SelectPage();
    void ShowHelp();

    CPageListBox m_pageList;
    PalvoButton2 m_ok;
    PalvoButton2 m_cancel;
    PalvoButton2 m_help;
    fw::UniqueGdi<HFONT> m_font;
    CConfigItemWindow m_header;
    CConfWindowInf* m_current = nullptr;
    CConfWindowInf* m_newsSiteList = nullptr;
    CConfWindowInf* m_newsOptions = nullptr;
    HICON m_icon = nullptr;
    RECT m_pageRect = {};

private:
    bool CreatePages();
    void DestroyPages();
    CCWGeneral* GeneralPage() const;
    // The general page's module list: one line per module page.
    void FillModuleList();
    void OnCommonMessage(WPARAM code);

    std::vector<std::unique_ptr<CConfWindowInf>> m_pages;
    // Reads the machine's time zones while the pages before the clock page are made (see OnInitDialog).
    fw::CWorker m_zoneReader;
    CSettingChangeList m_changes;
    bool m_initFailed = false;
};
