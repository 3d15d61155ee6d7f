/*
 * Answers two questions before a picture is decoded: what this pass already knows of it, and
 * whether it was too large for memory earlier. The first lives in each CPhotoCopies object, the
 * second in one map for the whole process, guarded by a mutex; both are keyed by PhotoPathKey, so
 * letter case does not matter.
 */
#include "PhotoCopies.h"

#include "PhotoContentElement.h"

#include <windows.h>

#include <mutex>

namespace {

// What a file is as far as "has it changed" goes.
struct FileStamp {
    ULONGLONG size = 0;
    FILETIME written{};
};

bool StampOf(const std::wstring& path, FileStamp& stamp)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return false;
    }
    stamp.size = (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.written = data.ftLastWriteTime;
    return true;
}

bool SameStamp(const FileStamp& a, const FileStamp& b)
{
    return a.size == b.size && ::CompareFileTime(&a.written, &b.written) == 0;
}

// Passes run one at a time, but one left to end alone may still run beside the next.
std::mutex g_didNotFitLock;
std::unordered_map<std::wstring, FileStamp> g_didNotFit;

} // namespace

const CPhotoCopies::Known* CPhotoCopies::Find(const std::wstring& source) const
{
    auto found = m_known.find(PhotoPathKey(source));
    return found == m_known.end() ? nullptr : &found->second;
}

void CPhotoCopies::Note(const std::wstring& source, Known known)
{
    // emplace leaves an existing entry alone, which keeps the first answer.
    m_known.emplace(PhotoPathKey(source), std::move(known));
}

bool PhotoDidNotFitBefore(const std::wstring& source)
{
    FileStamp now;
    if (!StampOf(source, now)) {
        return false;
    }
    // The file is looked at before the lock is taken, so a slow drive does not hold up another
    // pass.
    std::lock_guard<std::mutex> guard(g_didNotFitLock);
    auto found = g_didNotFit.find(PhotoPathKey(source));
    if (found == g_didNotFit.end()) {
        return false;
    }
    if (SameStamp(found->second, now)) {
        return true;
    }
    // The file has changed, so the old verdict goes and the picture can be decoded again.
    g_didNotFit.erase(found);
    return false;
}

void RememberPhotoDidNotFit(const std::wstring& source)
{
    FileStamp now;
    if (!StampOf(source, now)) {
        return;
    }
    std::lock_guard<std::mutex> guard(g_didNotFitLock);
    g_didNotFit[PhotoPathKey(source)] = now;
}
