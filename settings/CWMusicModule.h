#pragma once
// The music module's page: the folders of the shared folder watcher, autoplay and jacket pictures.
#include "ConfWindowInf.h"
#include "MusicFolders.h"

constexpr UINT kMusicTemplate = 154;
constexpr UINT kMusicName = 175;
constexpr UINT kMusicDescription = 177;

class CCWMusicModule : public CConfWindowInf {
public:
    CCWMusicModule(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    const wchar_t* RuntimeClassName() const override { return L"CCWMusicModule"; }

    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override
    {
        return CreateFromTemplate(moduleName, rect, parent);
    }
    bool LoadSettings() override;
    bool IsModified() override;
    bool Apply() override;

    // The folder the user chose, through the checks and messages of Add (the browser's part is done).
    void AddChosenFolder(const std::wstring& folder);
    CFolderWatcherClient& Folders() { return m_folders; }
    // The folders the list shows, in order.
    std::vector<std::wstring> ShownFolders() const;

    // Chooses the folder of Add; the system's folder browser unless a test gives its own.
    std::function<std::wstring(HWND owner)> browseFolder;
    // The page's questions and notices (a string and the box's type); the program's message box.
    std::function<int(UINT text, UINT type)> messageBox;

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void FillList();
    // The one column as wide as the list.
    void FitColumn();
    void UpdateButtons();
    void OnAdd();
    void OnRemove();
    void OnOpen();
    std::vector<int> SelectedItems() const;

    fw::CWnd m_list;
    fw::CWnd m_add;
    fw::CWnd m_remove;
    fw::CWnd m_open;
    fw::CWnd m_autoplay;
    fw::CWnd m_jacket;
    CFolderWatcherClient m_folders;
    bool m_foldersChanged = false;
    int m_spectrum = 0;
    int m_jacketLoaded = 0;
    int m_autoplayLoaded = 0;
};
