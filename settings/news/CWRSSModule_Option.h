#pragma once
// The news options page: how often each site is refreshed, how many items of a site are shown, the automatic
// switching of the shown news, opening items in a browser (and which one), the item order and the podcast
// options. Its values live in the news module's data.xml and, for the browser, in the registry.
#include "settings/ConfWindowInf.h"

#include <string>
#include <vector>

constexpr UINT kNewsOptionsTemplate = 157;
constexpr UINT kNewsOptionsName = 202;
constexpr UINT kNewsOptionsDescription = 203;
extern const wchar_t* const kBrowserChoiceKey; // HKCU, default value: the browser's key name
extern const wchar_t* const kBrowsersKey;      // HKLM (HKCU for the default), one sub-key per browser

class CCWRSSModule_Option : public CConfWindowInf {
public:
    CCWRSSModule_Option(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    const wchar_t* RuntimeClassName() const override { return L"CCWRSSModule_Option"; }

    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override
    {
        return CreateFromTemplate(moduleName, rect, parent);
    }
    bool LoadSettings() override;
    bool Apply() override;
    bool IsModified() override;

    // Writes the selected browser's key name; nothing without a selection.
    void SaveBrowserChoice();
    // The update, item-count and switch controls follow whether any site is registered.
    void UpdateForSiteCount(int sites);
    void FillBrowserList();

    const std::vector<std::wstring>& BrowserKeys() const { return m_browserKeys; }

    // The value tables: list index to stored value.
    static const int kUpdateMinutes[7];
    static const int kItemCounts[6];
    static const int kSwitchSeconds[7];

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    struct State {
        int switchIndex = -1, updateIndex = -1, itemsIndex = -1;
        int autoSwitch = 0, openUrl = 0, autoDownload = 0, autoPlay = 0, skipPlayed = 0, order = 0;
        bool operator!=(const State& o) const;
    };
    State Current() const;
    void EnableDependents();
    int Check(int id) const;
    void SetCheck(int id, bool on) const;

    fw::CWnd m_controls[12];
    std::vector<std::wstring> m_browserKeys;
    std::wstring m_browserToSelect;
    State m_loaded;
};

// The display name of a browser's "LocalizedString": a resource reference "@<module>,-<id>" is looked up in
// that module (loaded as data only); empty when it cannot be. Any other text is the name itself.
std::wstring BrowserDisplayName(const std::wstring& localized);
// The first token of a command line: a quoted part without its quotes, else up to the first space.
std::wstring FirstCommandToken(const std::wstring& command);
