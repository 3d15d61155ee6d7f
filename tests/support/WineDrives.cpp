/*
 * Defines and removes drive letters by a request to Wine's mount manager. Both public functions go
 * through Send, which packs the fixed part and the mount point into one buffer and opens the
 * manager for that single request. Defining a letter also checks that the system then reports a
 * CD-ROM drive.
 */
#include "WineDrives.h"

#include <winioctl.h>

#include <cstring>
#include <vector>

namespace ts {
namespace {

// Wine's own mount-manager request for a drive letter (an extension of the mount manager's interface): the
// fixed part, then the Unix mount point as 8-bit text at its offset; no mount point removes the letter.
struct UnixDriveRequest {
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    USHORT mountPointOffset;
    USHORT deviceOffset;
    USHORT labelOffset;
};
constexpr DWORD kDefineUnixDrive = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
constexpr ULONG kFsIso9660 = 3;

bool Send(char letter, ULONG type, const std::string& mountPoint)
{
    // One block holds the structure, the path and its terminator. It starts zeroed, so a part that
    // is not sent keeps offset 0.
    std::vector<BYTE> buffer(sizeof(UnixDriveRequest) + mountPoint.size() + 1, 0);
    auto* request = reinterpret_cast<UnixDriveRequest*>(buffer.data());
    request->size = ULONG(buffer.size());
    request->type = type;
    request->fsType = kFsIso9660;
    // The request carries the letter in lower case: 'D' (0x44) + 0x20 is 'd' (0x64).
    request->letter = WCHAR(letter >= 'A' && letter <= 'Z' ? letter + 0x20 : letter);
    if (!mountPoint.empty()) {
        // The offset counts from the start of the request, so the path begins right behind the
        // fixed part.
        request->mountPointOffset = USHORT(sizeof(UnixDriveRequest));
        std::memcpy(buffer.data() + sizeof(UnixDriveRequest), mountPoint.c_str(), mountPoint.size() + 1);
    }
    HANDLE manager = ::CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD returned = 0;
    BOOL ok = ::DeviceIoControl(manager, kDefineUnixDrive, buffer.data(), DWORD(buffer.size()), nullptr, 0, &returned,
                                nullptr);
    ::CloseHandle(manager);
    return ok != FALSE;
}

} // namespace

bool DefineWineCdDrive(char letter, const std::string& unixFolder)
{
    if (!Send(letter, DRIVE_CDROM, unixFolder)) {
        return false;
    }
    char root[] = {letter, ':', '\\', 0};
    // An accepted request alone is not success; the drive type must have changed as well.
    return ::GetDriveTypeA(root) == DRIVE_CDROM;
}

bool RemoveWineDrive(char letter)
{
    return Send(letter, DRIVE_NO_ROOT_DIR, std::string());
}

} // namespace ts
