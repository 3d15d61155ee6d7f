/*
 * Decides which folders may be chosen for music, and edits the list of folders registered with the
 * watcher, an outside COM object. IsMusicFolderSelectable goes through registry lists, drive
 * checks and system folders, and the first rule that decides ends it. CFolderWatcherClient works
 * in steps: Init creates the watcher and reads its folders into two equal lists, AddFolder and
 * RemoveFolder change only the current one, and ApplyChanges sends the difference between them.
 * COM must be initialised on the calling thread before Init.
 */
#include "MusicFolders.h"

#include "base/PathInsideFolder.h"
#include "base/TextCompare.h"

#include "framework/Trace.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <winioctl.h>

#include <algorithm>

namespace {

constexpr wchar_t kTraceContext[] = L"folder watcher";
constexpr wchar_t kInhibitedKey[] =
    L"SOFTWARE\\Norvane Corporation\\Lumivera Platform\\1.0\\KavFw\\Excluded\\Inhibited";
constexpr wchar_t kHiddenKey[] = L"SOFTWARE\\Norvane Corporation\\Lumivera Platform\\1.0\\KavFw\\Excluded\\Hidden";
constexpr wchar_t kMediaServerKey[] = L"SOFTWARE\\Norvane Corporation\\Corvessa";
constexpr wchar_t kPlatformSystemKey[] = L"SOFTWARE\\Norvane Corporation\\Lumivera\\1.0\\System";

// A watcher call can fail through its HRESULT or through the status it writes; positive values of
// either count as success.
bool CallFailed(HRESULT hr, int status)
{
    return hr < 0 || status < 0;
}

// The relative path from `from` to `to`, both folders; false when there is none (two drives).
bool RelativeFolderPath(const std::wstring& from, const std::wstring& to, std::wstring& relative)
{
    // A trailing backslash names the same folder ("D:\Music\" is "D:\Music"); a drive root keeps its own.
    auto bare = [](std::wstring path) {
        if (path.size() > 3 && path.back() == L'\\') {
            path.pop_back();
        }
        return path;
    };
    wchar_t out[MAX_PATH] = {};
    // With both ends flagged as folders, the same folder gives ".", a folder below `from` gives a
    // form like ".\Rock", and other folders on the drive begin with "..". The callers tell these
    // three forms apart.
    if (!::PathRelativePathToW(out, bare(from).c_str(), FILE_ATTRIBUTE_DIRECTORY, bare(to).c_str(),
                               FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    relative = out;
    return true;
}

bool StartsWithParent(const std::wstring& relative)
{
    return relative.compare(0, 2, L"..") == 0;
}

// A string value of the HKLM key of the type REG_SZ or REG_EXPAND_SZ, at most `limit` characters.
bool ReadFolderValue(const wchar_t* key, const wchar_t* name, size_t limit, std::wstring& value)
{
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    fw::UniqueHkey guard(opened);
    DWORD type = 0;
    // One character more than the query may fill, so the text stays terminated even when the
    // stored data is not.
    std::vector<wchar_t> buffer(limit + 1, L'\0');
    DWORD size = DWORD(limit * sizeof(wchar_t));
    // A value longer than `limit` fails with ERROR_MORE_DATA and counts as missing, so a path is
    // not cut short. The text comes back as stored, with the variables of a REG_EXPAND_SZ value
    // left unexpanded.
    if (::RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    // The size now counts the bytes read, usually with the terminator: "D:\A" arrives as 10 bytes,
    // 5 characters are copied, and wcsnlen cuts them back to 4.
    value.assign(buffer.data(), size / sizeof(wchar_t));
    value.resize(wcsnlen(value.c_str(), value.size()));
    return true;
}

// Up to and including the first backslash from the fourth character on: the drive root and the first level.
std::wstring TopFolder(std::wstring path)
{
    // The added backslash lets "D:\Rec" and "D:\Rec\Tv" both yield "D:\Rec\", so that whole names
    // are compared. A bare root "D:\" has no first level and is returned unchanged.
    if (path.empty() || path.back() != L'\\') {
        path += L'\\';
    }
    const size_t slash = path.size() > 3 ? path.find(L'\\', 3) : std::wstring::npos;
    return slash == std::wstring::npos ? path : path.substr(0, slash + 1);
}

// Returns an empty text when the system does not know the folder; IsMusicFolderSelectable then
// leaves that folder's rule out.
std::wstring SystemFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return std::wstring();
    }
    return path;
}

} // namespace

bool IsSameOrInsideFolder(const std::wstring& base, const std::wstring& path)
{
    // Mind the order: the container comes first in this function, but second in the one it calls.
    return PathAtOrInsideFolder(path, base);
}

bool IsInRegistryFolderList(const std::wstring& key, const std::wstring& path)
{
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    fw::UniqueHkey guard(opened);
    // Values of other types and values too long for the buffers are passed over, and the search
    // goes on behind them.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        // RegEnumValueW overwrites both lengths with what it read, so they must be set anew for
        // each value. The data size holds back one character, which keeps the zeroed buffer
        // terminated.
        DWORD nameLength = 256;
        DWORD type = 0;
        wchar_t data[1024] = {};
        DWORD size = sizeof(data) - sizeof(wchar_t);
        const LONG rc =
            ::RegEnumValueW(opened, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        if (rc == ERROR_NO_MORE_ITEMS) {
            return false;
        }
        if (rc == ERROR_SUCCESS && type == REG_SZ && IsSameOrInsideFolder(data, path)) {
            return true;
        }
    }
}

bool IsMediaServerFolder(const std::wstring& path)
{
    std::wstring upload;
    if (ReadFolderValue(kMediaServerKey, L"UploadRoot", 1024, upload) && !upload.empty() &&
        IsSameOrInsideFolder(upload, path)) {
        return true;
    }
    return IsInRegistryFolderList(kHiddenKey, path);
}

bool IsOtherProgramFolder(const std::wstring& path)
{
    // Coarser than a containment test: with a recording folder "D:\Tv\Rec", the path "D:\Tv\Music"
    // matches as well, because both have the top folder "D:\Tv\".
    const std::wstring top = TopFolder(path);
    for (const wchar_t* name : {L"RecordingFolder", L"TemporaryFolder", L"ThumbnailFolder"}) {
        std::wstring folder;
        if (ReadFolderValue(kPlatformSystemKey, name, 520, folder) && !folder.empty() &&
            EqualsNoCase(TopFolder(folder), top)) {
            return true;
        }
    }
    return false;
}

bool IsRemovableBusDrive(const std::wstring& path)
{
    if (path.empty()) {
        return false;
    }
    // The device name for "D:\Music" is "\\.\D:", six characters and a terminator, which fit into
    // the eight.
    wchar_t volume[8] = {};
    wsprintfW(volume, L"\\\\.\\%c:", path[0]);
    // Asking for no access rights is enough for a property query, and it works without
    // administrator rights.
    fw::UniqueHandle device(
        ::CreateFileW(volume, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device) {
        return false;
    }
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    // Windows may append vendor and product strings to the descriptor, hence the spare room. Only
    // the fixed part is read, and the size check below makes sure that it was filled. A drive that
    // cannot be asked counts as not removable.
    BYTE buffer[1000] = {};
    DWORD returned = 0;
    if (!::DeviceIoControl(device.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer, sizeof(buffer),
                           &returned, nullptr) ||
        returned < sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
        return false;
    }
    const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer);
    return descriptor->BusType == BusType1394 || descriptor->BusType == BusTypeUsb;
}

CFolderRuleServices SystemFolderRuleServices()
{
    CFolderRuleServices services;
    // The rules reach the machine only through these three functions for drives and system
    // folders, so a caller can supply other answers; the registry is read directly.
    services.driveType = [](const std::wstring& root) { return ::GetDriveTypeW(root.c_str()); };
    services.removableBus = IsRemovableBusDrive;
    services.folder = SystemFolder;
    return services;
}

bool IsMusicFolderSelectable(const std::wstring& path, const CFolderRuleServices& services)
{
    // The length check comes first because the drive root is cut from the first three characters
    // below.
    if (path.size() < 3 || IsMediaServerFolder(path) || IsInRegistryFolderList(kInhibitedKey, path)) {
        return false;
    }
    const std::wstring root = path.substr(0, 3);
    // DRIVE_FIXED alone does not settle it, since external hard disks on USB or IEEE 1394 report
    // it too; hence the question about the bus. A drive root itself is refused.
    if (services.driveType(root) != DRIVE_FIXED || EqualsNoCase(path, root) || services.removableBus(path) ||
        IsOtherProgramFolder(path)) {
        return false;
    }
    const std::wstring commonDocuments = services.folder(CSIDL_COMMON_DOCUMENTS);
    // Has to run before the refusals: with common documents in "C:\Users\Public\Documents", that
    // folder lies inside the profiles root "C:\Users", which is refused further down.
    for (int csidl : {CSIDL_COMMON_DOCUMENTS, CSIDL_PERSONAL, CSIDL_DESKTOPDIRECTORY}) {
        const std::wstring allowed = csidl == CSIDL_COMMON_DOCUMENTS ? commonDocuments : services.folder(csidl);
        if (!allowed.empty() && IsSameOrInsideFolder(allowed, path)) {
            return true;
        }
    }
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_WINDOWS}) {
        const std::wstring refused = services.folder(csidl);
        if (!refused.empty() && IsSameOrInsideFolder(refused, path)) {
            return false;
        }
    }
    // The profiles root: the common documents folder's first level below its drive.
    const size_t slash = commonDocuments.size() > 3 ? commonDocuments.find(L'\\', 3) : std::wstring::npos;
    // For "C:\Users\Public\Documents" the search from index 3 finds the backslash at 8, which
    // leaves "C:\Users". A path in there that was not accepted above is refused.
    if (slash != std::wstring::npos && IsSameOrInsideFolder(commonDocuments.substr(0, slash), path)) {
        return false;
    }
    return true;
}

void CFolderWatcherClient::Init(const std::wstring& clientName)
{
    m_client = clientName;
    m_failed = false;
    m_watcher.Reset();
    const HRESULT hr = ::CoCreateInstance(CLSID_FolderWatcher, nullptr,
                                          CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                          IID_IFolderWatcher, m_watcher.PutVoid());
    // The flag is set before the throw, so a caller that swallows the exception can still ask
    // Failed(). Without a watcher, ApplyChanges does nothing.
    if (FAILED(hr) || !m_watcher) {
        fw::TraceHr(kTraceContext, L"creating the folder watcher", FAILED(hr) ? hr : E_POINTER);
        m_watcher.Reset();
        m_failed = true;
        throw FolderException("Folder Watcher CoCreateInstanceFailed");
    }
    // An exception from here leaves the watcher in place and Failed() false; the flag stands for a
    // failed creation only.
    LoadRegistered();
}

void CFolderWatcherClient::LoadRegistered()
{
    int count = 0;
    int status = 0;
    // With the default 300 tries the second question follows at once and the later ones wait
    // first: 298 pauses of 100 ms, or 29.8 s, before the last answer "pending" becomes an
    // exception.
    for (int tries = 0;; ++tries) {
        const HRESULT hr = m_watcher->GetStatusCount(&count, &status);
        if (hr < 0) {
            throw FolderException("GetStatusCount Failed");
        }
        if (status != kFolderWatcherPending) {
            break;
        }
        if (tries + 1 >= pendingTries) {
            fw::Trace(kTraceContext, L"the watcher stayed pending");
            throw FolderException("GetStatusCount Failed");
        }
        if (tries > 0) {
            ::Sleep(pendingDelayMs);
        }
    }
    // Stricter than CallFailed: a positive status is an error here too.
    if (status != 0) {
        throw FolderException("GetStatusCount Failed");
    }
    for (int index = 0; index < count; ++index) {
        // Null beforehand, so that the SysFreeString calls have nothing to free when the call
        // fails without setting them.
        BSTR folder = nullptr;
        BSTR other = nullptr;
        int number1 = 0;
        int number2 = 0;
        int itemStatus = 0;
        const HRESULT hr = m_watcher->GetFolder(index, &folder, &other, &number1, &number2, &itemStatus);
        // An entry that cannot be read is left out, so the list can be shorter than `count`.
        if (!CallFailed(hr, itemStatus) && folder) {
            m_current.emplace_back(folder, ::SysStringLen(folder));
        }
        ::SysFreeString(folder);
        ::SysFreeString(other);
    }
    // The state that ApplyChanges compares with; later edits touch only m_current.
    m_registered = m_current;
}

bool CFolderWatcherClient::IsFolderListed(const std::wstring& folder) const
{
    return std::any_of(m_current.begin(), m_current.end(), [&](const std::wstring& listed) {
        std::wstring relative;
        // Looser than RemoveFolder: case and a trailing backslash make no difference here.
        return RelativeFolderPath(folder, listed, relative) && EqualsNoCase(relative, L".");
    });
}

bool CFolderWatcherClient::IsInsideListedFolder(const std::wstring& folder) const
{
    return std::any_of(m_current.begin(), m_current.end(), [&](const std::wstring& listed) {
        std::wstring relative;
        // The listed folder is the starting point: from "D:\Music" to "D:\Music\Rock" the path
        // does not climb. A folder counts as inside itself, since "." does not climb either.
        return RelativeFolderPath(listed, folder, relative) && !StartsWithParent(relative);
    });
}

bool CFolderWatcherClient::ContainsListedFolder(const std::wstring& folder) const
{
    return std::any_of(m_current.begin(), m_current.end(), [&](const std::wstring& listed) {
        std::wstring relative;
        // The same test with the roles exchanged: the path starts at `folder` and leads to the
        // listed one.
        return RelativeFolderPath(folder, listed, relative) && !StartsWithParent(relative);
    });
}

void CFolderWatcherClient::AddFolder(const std::wstring& folder)
{
    // The folder itself is erased too, whatever its case, so no duplicate arises: adding
    // "D:\Music" to "D:\Music\Rock" and "D:\Jazz" leaves "D:\Jazz" and "D:\Music". A listed parent
    // is not looked for; IsInsideListedFolder answers that.
    m_current.erase(std::remove_if(m_current.begin(), m_current.end(),
                                   [&](const std::wstring& listed) {
                                       std::wstring relative;
                                       return RelativeFolderPath(folder, listed, relative) &&
                                              !StartsWithParent(relative);
                                   }),
                    m_current.end());
    m_current.push_back(folder);
}

void CFolderWatcherClient::RemoveFolder(const std::wstring& folder)
{
    // Needs the text exactly as GetFolders gave it; another spelling of the same folder removes
    // nothing.
    auto it = std::find(m_current.begin(), m_current.end(), folder);
    if (it != m_current.end()) {
        m_current.erase(it);
    }
}

void CFolderWatcherClient::ApplyChanges()
{
    if (!m_watcher) {
        return;
    }
    // Compares exactly: with A and B registered and B and C current, A is removed and C added. A
    // folder whose spelling changed appears in both results.
    auto minus = [](const std::vector<std::wstring>& a, const std::vector<std::wstring>& b) {
        std::vector<std::wstring> out;
        for (const std::wstring& s : a) {
            if (std::find(b.begin(), b.end(), s) == b.end()) {
                out.push_back(s);
            }
        }
        return out;
    };
    const std::vector<std::wstring> removed = minus(m_registered, m_current);
    const std::vector<std::wstring> added = minus(m_current, m_registered);
    fw::ScopedBstr client(m_client.c_str());
    // Removals go out before additions, so a parent folder is registered only after the attempts
    // to give up the subfolders it replaced.
    for (const std::wstring& folder : removed) {
        // The exception is caught within the same round: one folder's failure is traced, and the
        // others still get their turn.
        try {
            fw::ScopedBstr name(folder.c_str());
            int status = 0;
            m_watcher->PrepareUnregister(client.Get(), name.Get(), &status);
            // The result of the preparation is not looked at; the status is cleared so that it
            // cannot be taken for the answer of UnregisterFolder.
            status = 0;
            if (CallFailed(m_watcher->UnregisterFolder(client.Get(), name.Get(), &status), status)) {
                throw FolderException("UnregisterFolder Failed");
            }
        } catch (const FolderException&) {
            fw::Trace(kTraceContext, L"UnregisterFolder failed: " + folder);
        }
    }
    for (const std::wstring& folder : added) {
        try {
            fw::ScopedBstr name(folder.c_str());
            int status = 0;
            if (CallFailed(m_watcher->RegisterFolder(client.Get(), name.Get(), 1, &status), status)) {
                throw FolderException("RegisterFolder Failed");
            }
        } catch (const FolderException&) {
            fw::Trace(kTraceContext, L"RegisterFolder failed: " + folder);
        }
    }
    // Refreshing is a pass of its own, which starts once each addition has been tried.
    for (const std::wstring& folder : added) {
        try {
            fw::ScopedBstr name(folder.c_str());
            int status = 0;
            if (CallFailed(m_watcher->RefreshFolder(client.Get(), name.Get(), 1, &status), status)) {
                throw FolderException("RefreshFolder Failed");
            }
        } catch (const FolderException&) {
            fw::Trace(kTraceContext, L"RefreshFolder failed: " + folder);
        }
    }
}
