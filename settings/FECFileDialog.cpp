/*
 * Runs an open dialog whose selection may exceed the return buffer. On a selection change
 * OnFileNameChange compares the needed length with the buffer and, when it is too long, keeps its
 * own copy of the folder and the names; DoModal then turns the resulting buffer error into IDOK.
 * GetStartPosition and GetNextPathName read those copies when they exist and the base's result
 * otherwise, so a caller uses one loop for both.
 */
#include "FECFileDialog.h"

#include <cderr.h>

std::vector<std::wstring> CFECFileDialog::SplitSpecification(const std::wstring& given)
{
    // Wine's dialog ends the list with a space.
    const size_t first = given.find_first_not_of(L' ');
    const std::wstring spec =
        first == std::wstring::npos ? std::wstring() : given.substr(first, given.find_last_not_of(L' ') - first + 1);
    if (spec.find(L'"') == std::wstring::npos) {
        return spec.empty() ? std::vector<std::wstring>() : std::vector<std::wstring>{spec};
    }
    std::wstring text;
    for (size_t i = 0; i < spec.size(); ++i) {
        // Only quote, space, quote separates two names, so spaces inside a name survive. "a b" "c"
        // first becomes "a b"c", then a b"c without the outer quotes, and the split at the
        // remaining quote gives a b and c.
        if (spec.compare(i, 3, L"\" \"") == 0) {
            text += L'"';
            i += 2;
        } else {
            text += spec[i];
        }
    }
    if (!text.empty() && text.front() == L'"') {
        text.erase(0, 1);
    }
    if (!text.empty() && text.back() == L'"') {
        text.pop_back();
    }
    std::vector<std::wstring> names;
    size_t start = 0;
    for (size_t quote; (quote = text.find(L'"', start)) != std::wstring::npos; start = quote + 1) {
        names.push_back(text.substr(start, quote - start));
    }
    names.push_back(text.substr(start));
    return names;
}

INT_PTR CFECFileDialog::DoModal()
{
    // The structure holds only a pointer, so m_title must not change while the dialog is open.
    m_ofn.lpstrTitle = m_title.empty() ? nullptr : m_title.c_str();
    DropOwnBuffers();
    const INT_PTR result = fw::CFileDialog::DoModal();
    // After a real cancel CommDlgExtendedError returns 0, so only a selection that was too long
    // and has been copied counts as OK.
    if (result == IDCANCEL && ::CommDlgExtendedError() == FNERR_BUFFERTOOSMALL && HasOwnBuffers()) {
        return IDOK;
    }
    return result;
}

void CFECFileDialog::DropOwnBuffers()
{
    m_ownFolder.reset();
    m_ownSpec.reset();
    m_names.clear();
    m_parsed = false;
}

void CFECFileDialog::OnFileNameChange()
{
    HWND dialog = DialogWindow();
    if (!dialog) {
        return;
    }
    const LRESULT specLength = ::SendMessageW(dialog, CDM_GETSPEC, 0, 0);
    const LRESULT folderLength = ::SendMessageW(dialog, CDM_GETFOLDERPATH, 0, 0);
    // With nMaxFile at 260, lengths of 200 and 60 stay with the base, while 201 and 60 are copied.
    // Going back to a short selection drops the copies, so that old names are not returned.
    if (specLength < 0 || folderLength < 0 || DWORD(specLength + folderLength) <= m_ofn.nMaxFile) {
        DropOwnBuffers();
        return;
    }
    // Makes the next GetStartPosition split the new specification instead of reusing the earlier
    // names.
    m_parsed = false;
    EnsureWriteRoom(size_t(specLength) + size_t(folderLength) + 2);
    std::vector<wchar_t> spec(size_t(specLength) + 1, L'\0');
    std::vector<wchar_t> folder(size_t(folderLength) + 1, L'\0');
    ::SendMessageW(dialog, CDM_GETSPEC, WPARAM(spec.size()), LPARAM(spec.data()));
    ::SendMessageW(dialog, CDM_GETFOLDERPATH, WPARAM(folder.size()), LPARAM(folder.data()));
    m_ownSpec = std::make_unique<std::wstring>(spec.data());
    m_ownFolder = std::make_unique<std::wstring>(folder.data());
}

size_t CFECFileDialog::GetStartPosition()
{
    if (!HasOwnBuffers()) {
        return fw::CFileDialog::GetStartPosition();
    }
    if (!m_parsed) {
        m_names = SplitSpecification(*m_ownSpec);
        m_parsed = true;
    }
    return m_names.empty() ? 0 : 1;
}

std::wstring CFECFileDialog::GetNextPathName(size_t& position)
{
    if (!HasOwnBuffers()) {
        return fw::CFileDialog::GetNextPathName(position);
    }
    if (!m_parsed) {
        GetStartPosition();
    }
    // Positions count from 1 because 0 means the end: with two names the position goes 1, 2, 0.
    if (position == 0 || position > m_names.size()) {
        position = 0;
        return std::wstring();
    }
    std::wstring folder = *m_ownFolder;
    if (!folder.empty() && folder.back() != L'\\') {
        folder += L'\\';
    }
    std::wstring path = folder + m_names[position - 1];
    position = position < m_names.size() ? position + 1 : 0;
    return path;
}

std::vector<std::wstring> ChooseFilesInOpenDialog(const std::wstring& filter, const std::wstring& title,
                                                  fw::CWnd* owner)
{
    CFECFileDialog dialog(true, nullptr, nullptr, OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY,
                          filter.c_str(), owner);
    dialog.m_title = title;
    std::vector<std::wstring> files;
    if (dialog.DoModal() != IDOK) {
        return files;
    }
    for (size_t position = dialog.GetStartPosition(); position != 0;) {
        files.push_back(dialog.GetNextPathName(position));
    }
    return files;
}
