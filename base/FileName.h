#pragma once
// The process-wide file-type list (MIME type to a three-letter extension, from the installed
// ftlist.xml) and the reservation of fresh, uniquely named download files in one folder.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "framework/StringList.h"

class CFileName {
public:
    struct CFileExt {
        std::wstring type;
        std::wstring extension; // exactly three characters, no dot
    };

    // Tests make their own instances; the program uses the one of Instance.
    CFileName() = default;
    CFileName(const CFileName&) = delete;
    CFileName& operator=(const CFileName&) = delete;

    static CFileName& Instance();

    // Once the list holds entries this does nothing. Otherwise it keeps the folder and reads ftlist.xml
    // from the program's folder; a list that cannot be read stays empty and the next call tries again.
    // COM must be initialised.
    void Load(const std::wstring& folder);
    // The extension of the first entry whose type equals the type, ignoring case; empty when none.
    std::wstring GetExtension(const std::wstring& type) const;
    // The type of the first entry whose extension equals the extension (no dot), ignoring case; empty when
    // none.
    std::wstring GetType(const std::wstring& extension) const;
    // Appends each entry's extension the list does not hold yet (compared with case), in list order.
    void GetExtensions(fw::CStringList& list) const;
    // Makes the folder when missing, then creates a new empty file "PI<hex counter>.<extension>" in it for
    // the type and gives its path. False when the type is unknown, no folder was given, the folder cannot
    // be made, all 65536 names are taken or another process keeps the reservation mutex for longer than the
    // bound; the path then holds the last candidate tried, if any.
    bool CreateUniqueFile(const std::wstring& type, std::wstring& path);

private:
    // Guards the list and the folder; the cross-process reservation has its own named mutex.
    mutable std::mutex m_lock;
    std::wstring m_folder;
    std::vector<CFileExt> m_entries;
};

namespace testhooks {
using TickCountFn = DWORD(WINAPI*)();
// Reads ftlist.xml from `folder` in place of the program's folder (empty: the program's folder again).
void SetFileTypeListFolder(const std::wstring& folder);
// Puts another source in place of GetTickCount for the first counter value (null: the system's).
void SetUniqueNameTickSource(TickCountFn source);
} // namespace testhooks
