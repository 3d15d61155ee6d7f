#pragma once
// The system's open and save dialogs in the explorer style, with a hook through which a derived dialog sees
// the selection change. The filter is given as "description|pattern|...|", as the pages write it.
#include "Wnd.h"

#include <commdlg.h>

#include <string>
#include <vector>

namespace fw {

class CFileDialog {
public:
    // The standard return buffer, in characters.
    static constexpr DWORD kBufferSize = MAX_PATH;
    // What lies behind it for Wine's writes: the longest text the file-name box takes, and a path.
    static constexpr size_t kWriteRoom = 32768 + MAX_PATH;

    CFileDialog(bool openFileDialog, const wchar_t* defaultExtension = nullptr, const wchar_t* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const wchar_t* filter = nullptr,
                CWnd* parent = nullptr);
    virtual ~CFileDialog() = default;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK when the user chose, IDCANCEL otherwise (CommDlgExtendedError tells a failure from a cancel).
    virtual INT_PTR DoModal();

    // The chosen names as full paths, one after another: a position of 0 means none (left).
    virtual size_t GetStartPosition();
    virtual std::wstring GetNextPathName(size_t& position);
    // The first chosen path.
    std::wstring GetPathName() const;

    OPENFILENAMEW m_ofn;

protected:
    // The name in the dialog changed (the user's selection); the hook's window is open.
    virtual void OnFileNameChange() {}
    // The dialog itself (the hook's parent), while it is open.
    HWND DialogWindow() const { return m_hook ? ::GetParent(m_hook) : nullptr; }
    // Room behind the return buffer for at least `characters`, nMaxFile unchanged: Wine writes every chosen
    // name into the buffer whatever nMaxFile says.
    void EnsureWriteRoom(size_t characters);

private:
    static UINT_PTR CALLBACK HookProc(HWND hook, UINT msg, WPARAM wParam, LPARAM lParam);
    // The standard buffer's names: "folder\0name\0name\0\0" for several, "path\0\0" for one.
    std::vector<std::wstring> BufferNames() const;

    bool m_open;
    std::wstring m_filter;
    std::wstring m_defaultExtension;
    std::vector<wchar_t> m_buffer;
    HWND m_hook = nullptr;
};

} // namespace fw
