#pragma once
// The page of an add-on module: built at run time from the module's description (preference.xml, or the
// UI language's preference_<lang>.xml), one row per setting, optionally under group titles; the values live
// in the module's own data.xml, rewritten whole at Apply.
#include "ConfControlInf.h"
#include "ConfWindowInf.h"
#include "GroupTitleWindow.h"
#include "contracts/plv/PlvControls.h"

#include <memory>
#include <vector>

constexpr UINT kAddOnTemplate = 138;

class CCWAdditionalModule : public CConfWindowInf {
public:
    CCWAdditionalModule(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    ~CCWAdditionalModule() override;
    const wchar_t* RuntimeClassName() const override { return L"CCWAdditionalModule"; }

    // Positive when the page was built; 0 without a usable description or when its window cannot be made.
    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override;
    bool LoadSettings() override;
    bool IsModified() override;
    bool Apply() override;
    void DrawBackground(HDC dc, int left, int top, int right, int bottom) override;

    const std::vector<std::unique_ptr<CConfControlInf>>& Controls() const { return m_controls; }
    const std::vector<std::unique_ptr<CGroupTitleWindow>>& GroupTitles() const { return m_titles; }
    // The height of what the page holds (the last group's gap not counted).
    int ContentHeight() const { return m_contentHeight; }

    // "\preference_<lang>.xml" of a UI language index (0, 6 and 7 give "jpn").
    static std::wstring LanguageFileName(int language);

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    // A setting row from an `item` with a `name`: its first usable `control` and its first `description`.
    bool CreateSettingRow(IXMLDOMNode* item, const std::wstring& key, int x, int y, int width, int* height);
    // A group: the title of its `group` child, then its named `item` children indented below it.
    bool CreateGroup(IXMLDOMNode* item, int x, int y, int width, int* height);
    void Scroll(int code);
    int LineStep() const;

    PalvoScrollBarPaintHook m_hook;
    std::vector<std::unique_ptr<CConfControlInf>> m_controls;
    std::vector<std::unique_ptr<CGroupTitleWindow>> m_titles;
    int m_contentHeight = 0;
};
