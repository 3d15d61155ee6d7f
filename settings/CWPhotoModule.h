#pragma once
// The photo module's page: the pictures and folders of the slideshow and, per display format, whether the
// slideshow runs and how long each picture stays; written to the photo data.xml under the photo data lock.
#include "ConfItemListBox.h"
#include "ConfWindowInf.h"
#include "ImageControl.h"
#include "contracts/plv/PlvControls.h"
#include "modules/photo/PhotoData.h"

#include <functional>
#include <string>
#include <vector>

constexpr UINT kPhotoTemplate = 151;
constexpr UINT kSlideshowDialog = 153;
constexpr UINT kPhotoName = 157;
constexpr UINT kPhotoDescription = 158;

// The format names and the open dialog's filter for the picture flags (with the installed player's support).
std::wstring GetPhotoFormatNames(int gif, int png);
std::wstring GetPhotoFileFilter(int gif, int png);
// ".jpeg" or ".jpg" at the end, in any case, and a file (not a folder) under the path.
bool IsPhotoFile(const std::wstring& path);
// The photo document from the settings and the list; the garbage not yet handled by the board is kept and
// the copies of the removed elements are added to it.
bool SavePhotoData(const CPhotoData& data, const std::wstring& path,
                   const PhotoLayoutSettings (&settings)[kPhotoLayoutCount],
                   const std::vector<CPhotoContentElement*>& list);

// The slideshow of one display format.
class CPhotoViewConfDialog : public PalvoDialog2 {
public:
    CPhotoViewConfDialog(PhotoLayoutSettings& setting, fw::CWnd* parent);
    // The edit's rule: cut to two characters; "" becomes "10", "5" becomes "50", two characters are kept
    // within 10..60.
    static std::wstring FixInterval(const std::wstring& text);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void UpdateEnabling();

    PhotoLayoutSettings& m_setting;
    bool m_fixing = false;
};

class CCWPhotoModule : public CConfWindowInf {
public:
    CCWPhotoModule(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    ~CCWPhotoModule() override;
    const wchar_t* RuntimeClassName() const override { return L"CCWPhotoModule"; }

    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override
    {
        return CreateFromTemplate(moduleName, rect, parent);
    }
    bool LoadSettings() override;
    bool IsModified() override;
    bool Apply() override;

    // The paths the user chose, through Add's and Add folder's checks (the dialogs' part is done).
    void AddChosenFiles(const std::vector<std::wstring>& files);
    void AddChosenFolder(const std::wstring& folder);
    void OnDelete();
    std::vector<CPhotoContentElement*> Lines() const;
    PhotoLayoutSettings* Settings() { return m_settings; }

    std::function<std::vector<std::wstring>(HWND owner)> chooseFiles;
    std::function<std::wstring(HWND owner)> chooseFolder;
    std::function<int()> askDelete;

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    int InsertionIndex() const;
    void Insert(CPhotoContentElement* element, int at);
    CPhotoContentElement* Revive(const std::wstring& path);
    void DeleteLines();
    void UpdateButtons();
    void UpdatePreview();

    CConfItemListBox m_list;
    CImageControl m_preview;
    fw::CWnd m_add, m_delete, m_addFolder, m_format, m_details;
    CPhotoData m_data{PhotoProgram::kSettings};
    PhotoLayoutSettings m_settings[kPhotoLayoutCount];
};
