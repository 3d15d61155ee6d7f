/*
 * Wraps the system's open and save dialogs around one OPENFILENAMEW whose pointers lead into the
 * object's own strings and buffer. The constructor fills it, DoModal shows the dialog, and
 * HookProc passes selection changes to the virtual OnFileNameChange. Afterwards the path getters
 * parse the return buffer afresh on each call, so they reflect whatever it holds at that moment.
 */
#include "FileDialog.h"

#include "Trace.h"

namespace fw {

CFileDialog::CFileDialog(bool openFileDialog, const wchar_t* defaultExtension, const wchar_t* fileName, DWORD flags,
                         const wchar_t* filter, CWnd* parent)
    : m_ofn{}, m_open(openFileDialog), m_buffer(kBufferSize + kWriteRoom, L'\0')
{
    if (filter) {
        m_filter = filter;
        // The system wants NUL-separated pairs closed by an empty string. "Text|*.txt|" becomes
        // "Text\0*.txt\0", and the string's own terminator supplies the final NUL.
        for (wchar_t& c : m_filter) {
            if (c == L'|') {
                c = L'\0';
            }
        }
    }
    if (defaultExtension) {
        m_defaultExtension = defaultExtension;
    }
    if (fileName) {
        // Copies at most 259 characters into a zero-filled buffer, so the name stays terminated
        // even when cut.
        wcsncpy(m_buffer.data(), fileName, kBufferSize - 1);
    }
    m_ofn.lStructSize = sizeof(m_ofn);
    m_ofn.hwndOwner = parent ? parent->GetSafeHwnd() : nullptr;
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    m_ofn.lpstrFile = m_buffer.data();
    m_ofn.nMaxFile = kBufferSize;
    m_ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
    m_ofn.lpfnHook = HookProc;
}

void CFileDialog::EnsureWriteRoom(size_t characters)
{
    // The initial size is 260 + 33028 characters, so requests up to 260 change nothing, while 1000
    // grows the buffer to 34028.
    if (m_ofn.lpstrFile != m_buffer.data() || m_buffer.size() >= characters + kWriteRoom) {
        return; // a buffer of the caller's own, or room enough
    }
    m_buffer.resize(characters + kWriteRoom, L'\0');
    // Resizing may move the storage, which would leave the old pointer dangling.
    m_ofn.lpstrFile = m_buffer.data();
}

INT_PTR CFileDialog::DoModal()
{
    // Carries the object to HookProc, which is static. The hook settings are repeated because
    // m_ofn is public and may have been changed since construction.
    m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
    m_ofn.lpfnHook = HookProc;
    m_ofn.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
    const BOOL chosen = m_open ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    m_hook = nullptr;
    if (!chosen) {
        // Zero means that the user cancelled; only real failures are traced.
        if (const DWORD error = ::CommDlgExtendedError()) {
            Trace(L"file dialog", L"the dialog ended with error " + std::to_wstring(error));
        }
        return IDCANCEL;
    }
    return IDOK;
}

UINT_PTR CALLBACK CFileDialog::HookProc(HWND hook, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) {
        auto* ofn = reinterpret_cast<OPENFILENAMEW*>(lParam);
        auto* self = reinterpret_cast<CFileDialog*>(ofn->lCustData);
        ::SetWindowLongPtrW(hook, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self) {
            self->m_hook = hook;
        }
        return TRUE;
    }
    // Null for messages that arrive before WM_INITDIALOG has stored the object; these get the
    // default handling.
    auto* self = reinterpret_cast<CFileDialog*>(::GetWindowLongPtrW(hook, GWLP_USERDATA));
    if (!self || msg != WM_NOTIFY) {
        return FALSE;
    }
    const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
    // No exception leaves the dialog's procedure.
    try {
        if (notify->hdr.code == CDN_SELCHANGE) {
            self->OnFileNameChange();
        }
    } catch (...) {
    }
    return FALSE;
}

std::vector<std::wstring> CFileDialog::BufferNames() const
{
    std::vector<std::wstring> parts;
    const wchar_t* p = m_ofn.lpstrFile;
    if (!p) {
        return parts;
    }
    const wchar_t* end = p + m_ofn.nMaxFile;
    while (p < end && *p) {
        const wchar_t* start = p;
        while (p < end && *p) {
            ++p;
        }
        parts.emplace_back(start, p);
        ++p;
        if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT)) {
            break;
        }
    }
    // A single part is already a full path. With several, the first is the folder: "C:\pics",
    // "a.png", "b.png" gives "C:\pics\a.png" and "C:\pics\b.png".
    if (parts.size() <= 1) {
        return parts;
    }
    std::vector<std::wstring> paths;
    std::wstring folder = parts[0];
    // A drive root such as "C:\" already ends in a backslash.
    if (!folder.empty() && folder.back() != L'\\') {
        folder += L'\\';
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        paths.push_back(folder + parts[i]);
    }
    return paths;
}

size_t CFileDialog::GetStartPosition()
{
    return BufferNames().empty() ? 0 : 1;
}

std::wstring CFileDialog::GetNextPathName(size_t& position)
{
    const std::vector<std::wstring> names = BufferNames();
    // Positions count from 1. With two names, 1 yields the first and becomes 2, then 2 yields the
    // second and becomes 0. A position out of range gives an empty string and 0.
    if (position == 0 || position > names.size()) {
        position = 0;
        return std::wstring();
    }
    std::wstring path = names[position - 1];
    position = position < names.size() ? position + 1 : 0;
    return path;
}

std::wstring CFileDialog::GetPathName() const
{
    const std::vector<std::wstring> names = BufferNames();
    return names.empty() ? std::wstring() : names[0];
}

} // namespace fw
