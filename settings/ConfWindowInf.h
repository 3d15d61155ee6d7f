#pragma once
// The base of every settings page: a modeless child dialog in the settings dialog's page area, with one
// keyboard model for all pages (a focus chain that joins the dialog's list and OK button, Enter on push
// buttons, F1 and Alt+H for help), the page background, and the page's module data file with its recovery
// from the installed default.
#include "base/XmlDoc.h"
#include "framework/Dialog.h"
#include "framework/Handles.h"

#include <string>
#include <vector>

// The page's focusable controls in Tab order (not owned).
class CFocusChain {
public:
    void Add(fw::CWnd* window) { m_windows.push_back(window); }
    fw::CWnd* First() const;
    fw::CWnd* Last() const;
    // From the focused window: the next (previous) focusable one; with no focus First (Last); none when the
    // focus is outside the chain or nothing focusable follows (precedes).
    fw::CWnd* Next() const;
    fw::CWnd* Previous() const;

    // Exists, enabled and visible; a radio button only while checked.
    static bool IsFocusable(const fw::CWnd* window);

private:
    int FocusedIndex() const;
    std::vector<fw::CWnd*> m_windows;
};

constexpr UINT kPageAccelerators = 173;
constexpr UINT kHelpAccelCommand = 32771;
constexpr int kHelpButton = 1000;
constexpr COLORREF kPageBackground = RGB(215, 221, 224);
// One brush of the page colour for the process's life: pages, their rows and their controls paint with it.
HBRUSH PageBackgroundBrush();

class CConfWindowInf : public fw::CDialog {
public:
    CConfWindowInf(UINT templateId, fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    const wchar_t* RuntimeClassName() const override { return L"CConfWindowInf"; }

    // Stores the module name, creates the page's template as a child of the parent and moves it to the
    // rectangle: 1 on success, 0 on failure.
    virtual int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) = 0;
    virtual bool Apply() = 0;
    virtual bool IsModified() = 0;
    // Each time the page is selected, before it is shown.
    virtual bool PrepareData() { return true; }
    virtual bool LoadSettings() = 0;
    // Copies the installed default data file over the user's.
    virtual void RestoreDefaultData();
    virtual void DrawBackground(HDC dc, int left, int top, int right, int bottom);

    // The user's folder of the module (created) and its data.xml; both empty when the folder cannot be had.
    void GetModuleFolder(std::wstring& path) const;
    void GetDataFilePath(std::wstring& path) const;
    // Every page's save of its data file: a temporary file beside it replaces it once whole; false without a path.
    static bool SaveDataFile(const CXmlDoc& doc, const std::wstring& path);
    // Loads the data file: S_OK with its root element, else a failure; `path` is the file's either way.
    [[nodiscard]] HRESULT LoadDataFile(CXmlDoc& doc, fw::ComPtr<IXMLDOMElement>& root, std::wstring& path) const;
    // The installed default of the data file: common Modules folder\<module>\data.xml; empty without that folder.
    std::wstring GetDefaultDataFilePath() const;
    // LoadSettings; when it fails, the installed default once, then LoadSettings again.
    bool LoadPage();

    BOOL PreTranslateMessage(MSG* msg) override;
    void ShowHelpTopic() const;
    const CFocusChain& FocusChain() const { return m_focusChain; }

    std::wstring Name;
    std::wstring Description;
    int Kind = 10;
    std::wstring ModuleName;

protected:
    // CreatePage's common part for a page made from its own template.
    int CreateFromTemplate(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    CFocusChain m_focusChain;
    HFONT m_font;
    fw::CWnd* m_pageList;
    fw::CWnd* m_okButton;
    HACCEL m_accelerators = nullptr;

private:
    void MoveFocusTo(HWND control) const;
};

// The help topic of a page kind.
const wchar_t* HelpTopicForKind(int kind);
// Shows a topic of the installed help file; when nothing is shown (no file, or no help viewer, as under Wine)
// the trace says which.
bool ShowSettingsHelp(HWND owner, const wchar_t* topic);
