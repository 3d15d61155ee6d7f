#pragma once
// The display page: the board's background picture or movie, chosen from the candidates of bkimglist.dat,
// with a preview, and how it is placed on the screen (the core's data.xml).
#include "ConfPathListBox.h"
#include "ConfWindowInf.h"
#include "framework/AxHost.h"

#include <functional>
#include <string>
#include <vector>

constexpr UINT kDisplayTemplate = 142;
constexpr UINT kDisplayName = 104;
constexpr UINT kDisplayDescription = 105;
constexpr UINT kBackgroundNoneString = 115;

class CCWDisplay : public CConfWindowInf {
public:
    CCWDisplay(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    ~CCWDisplay() override;
    const wchar_t* RuntimeClassName() const override { return L"CCWDisplay"; }

    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override
    {
        return CreateFromTemplate(moduleName, rect, parent);
    }
    bool LoadSettings() override;
    bool IsModified() override;
    bool Apply() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // The per-user bkimglist.dat, written on every OK.
    bool SaveBackgroundList();
    // The list's paths from line 1 on.
    std::vector<std::wstring> Paths() const;
    // The files the user chose, through Add's checks (the dialog's part is done).
    void AddChosenFiles(const std::vector<std::wstring>& files);
    void OnDelete();

    // Chooses the files of Add; the system's multi-select open dialog unless a test gives its own.
    std::function<std::vector<std::wstring>(HWND owner)> chooseFiles;
    // The deletion question: IDYES or IDNO.
    std::function<int()> askDelete;

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    std::wstring ListFilePath() const;
    void LoadBackgroundList();
    int AddLine(int at, const std::wstring& text);
    std::wstring LineText(int line) const { return m_list.PathAt(line); }
    void UpdatePreview();
    static LRESULT CALLBACK PreviewProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

    // The list file read (or there was none), and what it gave.
    bool m_listRead = true;
    std::vector<std::wstring> m_loadedPaths;
    fw::CWnd m_position;
    CConfPathListBox m_list;
    fw::CWnd m_add;
    fw::CWnd m_delete;
    fw::CAxControl m_flash;
    HWND m_preview = nullptr;
    WNDPROC m_previewProc = nullptr;
    std::wstring m_loadedBackground;
    std::wstring m_loadedPosition;
};
