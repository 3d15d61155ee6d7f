#include "ChangeFiles.h"

#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/NamedMutexGuard.h"
#include "framework/Handles.h"
#include "framework/Trace.h"

#include <windows.h>

#include <algorithm>

const wchar_t* const kAddedFeedsMutexName = L"Local\\AdditionalRSSFeeds050805MO";

namespace {

// The wait that the format leaves unbounded gets a generous bound instead (each holder keeps the mutex only for
// one small file); the open settings dialog takes the queue on a worker.
constexpr DWORD kAddedFeedsWaitMs = 30000;

// With the mutex held.
void DeleteAddedFeeds()
{
    const std::wstring path = GetAddedFeedsPath();
    if (!path.empty()) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(path.c_str());
    }
}

} // namespace

std::u16string ToU16(const std::wstring& text)
{
    return std::u16string(text.begin(), text.end());
}

std::wstring FromU16(const std::u16string& text)
{
    return std::wstring(text.begin(), text.end());
}

namespace {
// At most `limit` bytes from the start; a longer file fails when `whole` is asked for.
bool ReadFileStart(const std::wstring& path, size_t limit, bool whole, ByteBuffer& bytes)
{
    fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !::GetFileSizeEx(file.get(), &size) || (whole && size.QuadPart > LONGLONG(limit))) {
        return false;
    }
    ByteBuffer data(size_t(std::min<LONGLONG>(size.QuadPart, LONGLONG(limit))));
    DWORD read = 0;
    if (!data.empty() &&
        (!::ReadFile(file.get(), data.data(), DWORD(data.size()), &read, nullptr) || read != data.size())) {
        return false;
    }
    bytes.swap(data);
    return true;
}
} // namespace

bool ReadSettingFile(const std::wstring& path, ByteBuffer& bytes)
{
    return ReadFileStart(path, 64 * 1024 * 1024, true, bytes);
}

bool ReadSettingFileStart(const std::wstring& path, size_t limit, ByteBuffer& bytes)
{
    return ReadFileStart(path, limit, false, bytes);
}

bool WriteSettingFile(const std::wstring& path, const ByteBuffer& bytes)
{
    // The file's attributes are made normal before it is rewritten; the replace keeps the old file whole
    // until the new one is complete.
    if (FileExists(path)) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    return ReplaceFileSafely(path, L"chg", [&bytes](const std::wstring& temp) {
        fw::UniqueHandle file(
            ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        return file &&
               (bytes.empty() || (::WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                                  written == bytes.size()));
    });
}

std::wstring GetChangedModulesPath()
{
    const std::wstring folder = GetModuleDataFolder(true);
    return folder.empty() ? std::wstring() : folder + L"\\cmf.dat";
}

bool WriteChangedModules(const CSettingChangeList& list)
{
    if (list.IsEmpty()) {
        return false;
    }
    const std::wstring path = GetChangedModulesPath();
    if (path.empty()) {
        fw::Trace(L"WriteChangedModules", L"no per-user Modules folder");
        return false;
    }
    if (!WriteSettingFile(path, EncodeChangedModules(list))) {
        fw::Trace(L"WriteChangedModules", L"cmf.dat could not be written");
        return false;
    }
    return true;
}

bool ReadChangedModules(CSettingChangeList& list)
{
    // No file leaves no names; the flag keeps its value.
    list.names.clear();
    const std::wstring folder = GetModuleDataFolder(false);
    ByteBuffer bytes;
    return !folder.empty() && ReadSettingFile(folder + L"\\cmf.dat", bytes) && DecodeChangedModules(bytes, list);
}

std::wstring GetAddedFeedsPath()
{
    const std::wstring folder = GetModuleDataFolder(true, L"RSS");
    return folder.empty() ? std::wstring() : folder + L"\\arf.dat";
}

bool ReadAddedFeeds(std::vector<AddedFeed>& feeds)
{
    const std::wstring path = GetAddedFeedsPath();
    ByteBuffer bytes;
    return !path.empty() && ReadSettingFile(path, bytes) && DecodeAddedFeeds(bytes, feeds);
}

bool AppendAddedFeed(const std::u16string& url, const std::u16string& title)
{
    CNamedMutexGuard lock(kAddedFeedsMutexName, kAddedFeedsWaitMs);
    if (!lock.Held()) {
        return false;
    }
    std::vector<AddedFeed> feeds;
    if (!ReadAddedFeeds(feeds)) {
        feeds.clear(); // a damaged queue is dropped
    }
    feeds.push_back(AddedFeed{url, title});
    const std::wstring path = GetAddedFeedsPath();
    return !path.empty() && WriteSettingFile(path, EncodeAddedFeeds(feeds));
}

bool TakeAddedFeeds(std::vector<AddedFeed>& feeds, const std::function<bool(const std::vector<AddedFeed>&)>& take)
{
    CNamedMutexGuard lock(kAddedFeedsMutexName, kAddedFeedsWaitMs);
    if (!lock.Held() || !ReadAddedFeeds(feeds) || (take && !take(feeds))) {
        return false;
    }
    DeleteAddedFeeds();
    return true;
}
