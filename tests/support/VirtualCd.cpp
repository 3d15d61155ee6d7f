/*
 * Maps a folder as a CD-ROM drive letter and fills it with tracks, data files and a script. The
 * constructor makes the folder before it maps the letter, since the mapping needs the folder's
 * Unix path. Ejecting only renames the folder, so the letter stays defined meanwhile and the
 * destructor undoes both.
 */
#include "VirtualCd.h"

#include "TestSupport.h"
#include "WineDrives.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string UnixPath(const std::wstring& path)
{
    using UnixNameFn = char*(CDECL*)(LPCWSTR);
    auto fn =
        reinterpret_cast<UnixNameFn>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name"));
    if (!fn) {
        return {};
    }
    char* name = fn(path.c_str());
    if (!name) {
        return {};
    }
    // The name comes from the process heap and is the caller's to free, so it is copied out first.
    std::string out(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return out;
}

} // namespace

namespace ts {

VirtualCdDrive::VirtualCdDrive(wchar_t letter, const std::wstring& folder) : m_letter(letter), m_folder(folder)
{
    MakeDirs(m_folder + L"\\VDISC");
    m_mapped = Define(true);
}

VirtualCdDrive::~VirtualCdDrive()
{
    // Undoes an Eject still in force; with the disc in, the rename fails and the result is
    // ignored.
    Insert();
    if (m_mapped) {
        Define(false);
    }
}

bool VirtualCdDrive::Define(bool cd)
{
    // Clearing bit 0x20 makes an ASCII letter upper case: 'd' (0x64) becomes 'D' (0x44).
    const char letter = static_cast<char>(m_letter & ~0x20);
    if (!cd) {
        return RemoveWineDrive(letter);
    }
    const std::string unix = UnixPath(m_folder);
    return !unix.empty() && DefineWineCdDrive(letter, unix);
}

bool VirtualCdDrive::AddTrack(double seconds)
{
    // The number is counted up before the write, so the first track is TRACK01.WAV and a failed
    // write still uses up its number.
    wchar_t name[32];
    std::swprintf(name, 32, L"\\VDISC\\TRACK%02d.WAV", ++m_tracks);
    // Rounded to whole frames, so that a length of whole milliseconds stays whole.
    return WriteFileBytes(m_folder + name, ToneWavBytes(44100, 2, seconds + 0.5 / 44100));
}

bool VirtualCdDrive::WriteDataFile(const std::wstring& relative, const std::string& bytes)
{
    std::wstring path = m_folder + L"\\" + relative;
    MakeDirs(path.substr(0, path.find_last_of(L'\\')));
    return WriteFileBytes(path, bytes);
}

bool VirtualCdDrive::WriteScript(const std::string& text)
{
    return WriteFileBytes(m_folder + L"\\VDISC\\SCRIPT.TXT", text);
}

bool VirtualCdDrive::Eject()
{
    return ::MoveFileW(m_folder.c_str(), (m_folder + L".out").c_str()) != FALSE;
}

bool VirtualCdDrive::Insert()
{
    return ::MoveFileW((m_folder + L".out").c_str(), m_folder.c_str()) != FALSE;
}

} // namespace ts
