#pragma once
// The open dialog of the display and photo pages: with several files chosen it returns every one of them,
// also when their names do not fit the standard return buffer; it then reads the folder and the names from
// the open dialog itself while the selection changes.
#include "framework/FileDialog.h"

#include <memory>
#include <string>
#include <vector>

class CFECFileDialog : public fw::CFileDialog {
public:
    using fw::CFileDialog::CFileDialog;
    const wchar_t* RuntimeClassName() const { return L"CFECFileDialog"; }

    // The base's result, except that a cancel for a too-small buffer is OK once the dialog has the names.
    INT_PTR DoModal() override;
    size_t GetStartPosition() override;
    std::wstring GetNextPathName(size_t& position) override;

    // Shown as the dialog's title when it opens.
    std::wstring m_title;

    // The names of a file-name specification: `"a" "b"` gives a and b; a text without quotes is one name.
    static std::vector<std::wstring> SplitSpecification(const std::wstring& spec);

protected:
    void OnFileNameChange() override;

private:
    bool HasOwnBuffers() const { return m_ownFolder != nullptr; }
    void DropOwnBuffers();

    bool m_parsed = false;
    std::unique_ptr<std::wstring> m_ownFolder;
    std::unique_ptr<std::wstring> m_ownSpec;
    std::vector<std::wstring> m_names;
};

// Shows the open dialog for several files with the filter and title: the chosen paths, none on cancel.
std::vector<std::wstring> ChooseFilesInOpenDialog(const std::wstring& filter, const std::wstring& title,
                                                  fw::CWnd* owner);
