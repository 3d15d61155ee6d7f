#include "VirtualCd.h"

#include "TestSupport.h"

#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Wine's mount manager interface (its ddk/mountmgr.h): define a drive letter over a Unix folder.
constexpr DWORD kDefineUnixDrive = CTL_CODE(0x0000006D, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

struct UnixDrive {
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDev;
    WCHAR letter;
    USHORT mountPointOffset;
    USHORT deviceOffset;
    USHORT labelOffset;
};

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
    std::string out(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return out;
}

} // namespace

namespace ts {

VirtualCdDrive::VirtualCdDrive(wchar_t letter, const std::wstring& folder) : m_letter(letter), m_folder(folder)
{
    MakeDirs(m_folder + L"\\VDISC");
    m_mapped = Define(DRIVE_CDROM);
}

VirtualCdDrive::~VirtualCdDrive()
{
    Insert();
    if (m_mapped) {
        Define(DRIVE_NO_ROOT_DIR);
    }
}

bool VirtualCdDrive::Define(unsigned type)
{
    std::string unix = type == DRIVE_NO_ROOT_DIR ? std::string() : UnixPath(m_folder);
    if (type != DRIVE_NO_ROOT_DIR && unix.empty()) {
        return false;
    }
    std::vector<char> buffer(sizeof(UnixDrive) + unix.size() + 1, 0);
    auto* drive = reinterpret_cast<UnixDrive*>(buffer.data());
    drive->size = static_cast<ULONG>(buffer.size());
    drive->type = type;
    drive->fsType = 3; // ISO 9660
    drive->letter = static_cast<WCHAR>(m_letter | 0x20);
    if (!unix.empty()) {
        drive->mountPointOffset = sizeof(UnixDrive);
        std::memcpy(buffer.data() + sizeof(UnixDrive), unix.c_str(), unix.size() + 1);
    }
    HANDLE manager = ::CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD returned = 0;
    BOOL ok = ::DeviceIoControl(manager, kDefineUnixDrive, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, 0,
                                &returned, nullptr);
    ::CloseHandle(manager);
    return ok != FALSE;
}

bool VirtualCdDrive::AddTrack(double seconds)
{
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
