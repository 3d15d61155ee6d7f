/*
 * Copies and rewrites files by filling a temporary file beside the target and moving it over the
 * target only when it is complete. CopyFileReplace and RewriteFileTrimmed reach ReplaceFileSafely
 * through FillReplacing, so a failed write leaves the old target in place. KeepUnreadableCopy and
 * CopyFolderTree build on CopyFileReplace. WriteUtf8File writes straight to its path, and
 * ReadCountedString reads from the current position of the caller's handle.
 */
#include "FileUtil.h"

#include "base/PathInsideFolder.h"
#include "framework/Handles.h"

#include <cstring>
#include <functional>

namespace {

constexpr DWORD kCopyBlock = 1024;
// Movie files are small; a larger file is left as it is rather than read whole.
constexpr LONGLONG kMaxRewriteBytes = 256LL * 1024 * 1024;

// The folder that is to hold the temporary file. "a.txt" gives ".", and "C:\a.txt" gives "C:\"
// with its backslash, because "C:" alone means the current folder of that drive.
std::wstring FolderOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return L".";
    }
    if (slash == 0 || (slash == 2 && path[1] == L':')) {
        return path.substr(0, slash + 1);
    }
    return path.substr(0, slash);
}

bool WriteAll(HANDLE file, const char* data, size_t size)
{
    while (size > 0) {
        // WriteFile takes a 32-bit length, so larger data goes out in pieces of at most 256 MB.
        DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        // A write that succeeds with zero bytes counts as a failure; otherwise the loop would
        // never end.
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// A safe replace whose content is written through a handle of the temporary file.
bool FillReplacing(const std::wstring& target, const std::function<bool(HANDLE)>& fill)
{
    // GetTempFileNameW has already created the file, which is why the handle is opened with
    // TRUNCATE_EXISTING.
    return ReplaceFileSafely(target, L"~pd", [&fill](const std::wstring& temp) {
        // Readers may look at the unfinished copy; no other writer may change it.
        fw::UniqueHandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        // The data is flushed before the move, and a failed flush counts as a failed write. The
        // handle closes on return; while open without delete sharing it would block the move.
        return file && fill(file.get()) && ::FlushFileBuffers(file.get());
    });
}

bool ReadWholeFile(HANDLE file, std::string& bytes)
{
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file, &size) || size.QuadPart > kMaxRewriteBytes) {
        return false;
    }
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t total = 0;
    while (total < bytes.size()) {
        DWORD read = 0;
        if (!::ReadFile(file, &bytes[total], static_cast<DWORD>(bytes.size() - total), &read, nullptr)) {
            return false;
        }
        // The file is shared with writers and may have become shorter since its size was taken.
        // The resize below cuts off the zeros that were not overwritten.
        if (read == 0) {
            break;
        }
        total += read;
    }
    bytes.resize(total);
    return true;
}

// What a text-mode read gives: each carriage-return/line-feed pair becomes a single line feed.
std::string PairsToLineFeeds(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Only the carriage return directly before a line feed is dropped: "\r\r\n" becomes
        // "\r\n", and a lone "\r" stays.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;
        }
        out.push_back(bytes[i]);
    }
    return out;
}

std::string LineFeedsToPairs(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (char c : bytes) {
        if (c == '\n') {
            out.push_back('\r');
        }
        out.push_back(c);
    }
    return out;
}

} // namespace

bool FileExists(const std::wstring& path)
{
    // True for folders as well; IsPlainFile is the test for files alone.
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsPlainFile(const std::wstring& path)
{
    if (path.empty() || NamesDevice(path)) {
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CopyFileReplace(const std::wstring& destination, const std::wstring& source, int overwrite)
{
    // Only the value 1 overwrites. With any other value an existing destination is a success, and
    // the source is not even opened.
    if (FileExists(destination) && overwrite != 1) {
        return true;
    }
    fw::UniqueHandle in(::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in) {
        return false;
    }
    return FillReplacing(destination, [&in](HANDLE out) {
        char block[kCopyBlock];
        for (;;) {
            DWORD read = 0;
            // A read error makes the fill fail, so the half-filled temporary file is deleted and
            // the destination keeps its content.
            if (!::ReadFile(in.get(), block, sizeof(block), &read, nullptr)) {
                return false;
            }
            if (read == 0) {
                return true;
            }
            if (!WriteAll(out, block, read)) {
                return false;
            }
        }
    });
}

namespace {
// Compares the sizes first, then the content block by block. A file that cannot be opened or read
// counts as different, so KeepUnreadableCopy never takes it for a finished copy.
bool SameBytes(const std::wstring& a, const std::wstring& b)
{
    WIN32_FILE_ATTRIBUTE_DATA infoA = {};
    WIN32_FILE_ATTRIBUTE_DATA infoB = {};
    if (!::GetFileAttributesExW(a.c_str(), GetFileExInfoStandard, &infoA) ||
        !::GetFileAttributesExW(b.c_str(), GetFileExInfoStandard, &infoB) || infoA.nFileSizeLow != infoB.nFileSizeLow ||
        infoA.nFileSizeHigh != infoB.nFileSizeHigh) {
        return false;
    }
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    fw::UniqueHandle fileA(::CreateFileW(a.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
    fw::UniqueHandle fileB(::CreateFileW(b.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!fileA || !fileB) {
        return false;
    }
    char blockA[kCopyBlock];
    char blockB[kCopyBlock];
    for (;;) {
        DWORD readA = 0;
        DWORD readB = 0;
        // Equal counts are required before the comparison, so only bytes that were read are
        // compared and both files reach their end together.
        if (!::ReadFile(fileA.get(), blockA, sizeof(blockA), &readA, nullptr) ||
            !::ReadFile(fileB.get(), blockB, sizeof(blockB), &readB, nullptr) || readA != readB ||
            std::memcmp(blockA, blockB, readA) != 0) {
            return false;
        }
        if (readA == 0) {
            return true;
        }
    }
}
} // namespace

// Copies the file to the first free name: "data.xml" goes to "data.unreadable.xml", then to
// "data.unreadable-2.xml". Returns the copy's path, or an empty string when copying fails or all
// 20 names hold other content.
std::wstring KeepUnreadableCopy(const std::wstring& path)
{
    constexpr int kMaxCopies = 20;
    const size_t slash = path.find_last_of(L"\\/");
    const size_t dot = path.find_last_of(L'.');
    // A dot counts only behind the last separator, so the dot in "a.b\file" does not start an
    // extension.
    const bool named = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
    const std::wstring stem = named ? path.substr(0, dot) : path;
    const std::wstring extension = named ? path.substr(dot) : std::wstring();
    for (int i = 1; i <= kMaxCopies; ++i) {
        const std::wstring copy = stem + L".unreadable" + (i > 1 ? L"-" + std::to_wstring(i) : L"") + extension;
        if (!FileExists(copy)) {
            return CopyFileReplace(copy, path, 0) ? copy : std::wstring();
        }
        // A copy with the same content is reused, so repeated calls for one unchanged file do not
        // use up the names.
        if (SameBytes(copy, path)) {
            return copy;
        }
    }
    return {};
}

// Copies the files of a folder and, down to the given depth, its sub-folders. The top destination
// must exist, as only sub-folders are created here. The first failure ends the copy, and what was
// copied before it stays.
bool CopyFolderTree(const std::wstring& destination, const std::wstring& source, int depth, int overwrite)
{
    WIN32_FIND_DATAW entry = {};
    fw::UniqueFind find(::FindFirstFileW((source + L"\\*").c_str(), &entry));
    if (!find) {
        return false;
    }
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        std::wstring target = destination + L"\\" + name;
        std::wstring from = source + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The depth counts the source folder itself: 1 copies its files only, 2 adds the
            // direct sub-folders. Folders beyond the depth are skipped without an error.
            if (depth - 1 < 1) {
                continue;
            }
            ::CreateDirectoryW(target.c_str(), nullptr);
            if (!CopyFolderTree(target, from, depth - 1, overwrite)) {
                return false;
            }
        } else if (!CopyFileReplace(target, from, overwrite)) {
            return false;
        }
    } while (::FindNextFileW(find.get(), &entry));
    return true;
}

// Removes stray carriage returns at the end of a text file and writes the line ends that mode asks
// for, to newPath or back to path. The result is true even when the file cannot be read or
// replaced, so it does not tell whether anything was written.
bool RewriteFileTrimmed(const std::wstring& path, const std::wstring& mode, const std::wstring& newPath)
{
    std::string bytes;
    {
        // The inner scope closes this handle before the replace: it does not share deletion, so an
        // open one would stop the move onto the same path.
        fw::UniqueHandle in(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!in || !ReadWholeFile(in.get(), bytes)) {
            return true;
        }
    }
    std::string text = PairsToLineFeeds(bytes);
    // A carriage return left at the very end, or just before the final line feed, is half of a line end;
    // the text before it, a last line without a line end included, is the user's and stays.
    for (;;) {
        size_t n = text.size();
        // For the bytes "a\r\r\n" the conversion above leaves "a\r\n", the second branch turns
        // that into "a\n", and the next round stops.
        if (n >= 1 && text[n - 1] == '\r') {
            text.erase(n - 1);
        } else if (n >= 2 && text[n - 2] == '\r' && text[n - 1] == '\n') {
            text.erase(n - 2, 1);
        } else {
            break;
        }
    }
    // Only the mode "\n" keeps single line feeds; any other value writes carriage-return/line-feed
    // pairs.
    if (mode != L"\n") {
        text = LineFeedsToPairs(text);
    }
    const std::wstring& target = newPath.empty() ? path : newPath;
    // A file already in shape is left as it is: the rewrite would only copy it through a temporary file.
    if (target == path && text == bytes) {
        return true;
    }
    FillReplacing(target, [&text](HANDLE out) { return WriteAll(out, text.data(), text.size()); });
    return true;
}

// Reads a 32-bit character count followed by that many wide characters. The value changes only on
// full success, but the file position may have moved after a failure. A count of 0 gives an empty
// string.
bool ReadCountedString(HANDLE file, DWORD maximum, std::wstring& value)
{
    DWORD count = 0;
    DWORD read = 0;
    if (!::ReadFile(file, &count, sizeof(count), &read, nullptr) || read != sizeof(count) || count > maximum) {
        return false;
    }
    // Computed in 64 bits: a count of 0x80000000 needs 0x100000000 bytes, which would wrap to 0 in
    // 32 bits.
    ULONGLONG bytes = static_cast<ULONGLONG>(count) * sizeof(wchar_t);
    LARGE_INTEGER size = {};
    LARGE_INTEGER position = {};
    LARGE_INTEGER zero = {};
    if (!::GetFileSizeEx(file, &size) || !::SetFilePointerEx(file, zero, &position, FILE_CURRENT)) {
        return false;
    }
    // The count must fit the rest of the file before memory is taken for it. In a 14-byte file
    // read from the start, 10 bytes remain after the count: 5 characters pass, 6 need 12 bytes and
    // fail.
    if (size.QuadPart < position.QuadPart || static_cast<ULONGLONG>(size.QuadPart - position.QuadPart) < bytes ||
        bytes > MAXDWORD) {
        return false;
    }
    std::wstring text(count, L'\0');
    if (count > 0) {
        if (!::ReadFile(file, &text[0], static_cast<DWORD>(bytes), &read, nullptr) || read != bytes) {
            return false;
        }
    }
    value.swap(text);
    return true;
}

bool WriteUtf8File(const std::wstring& path, const std::wstring& text)
{
    std::string bytes;
    // WideCharToMultiByte fails for a length of zero, so empty text skips the conversion and gives
    // an empty file.
    if (!text.empty()) {
        // A surrogate without its partner has no UTF-8 form: the text is refused. XP's conversion takes no flags
        // for UTF-8 (Vista's WC_ERR_INVALID_CHARS refuses it there), so the text is looked at first.
        for (size_t i = 0; i < text.size(); ++i) {
            const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
            // A high surrogate followed by a low one is a valid pair, and both are passed over:
            // D83D DE00 is accepted, while D83D at the end or DE00 alone is refused.
            if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                ++i;
            } else if (text[i] >= 0xD800 && text[i] <= 0xDFFF) {
                return false;
            }
        }
        // The first call only measures. The length is given explicitly, so no terminating null
        // reaches the file; no byte order mark is written either.
        const int size =
            ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
        if (size <= 0) {
            return false;
        }
        bytes.resize(static_cast<size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                              nullptr);
    }
    // CREATE_ALWAYS empties an existing file, so text that cannot be converted has to be refused
    // before this point.
    fw::UniqueHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size() && ::FlushFileBuffers(file.get());
}

std::wstring CreateTempFileBeside(const std::wstring& target, const wchar_t* prefix)
{
    wchar_t temp[MAX_PATH] = {};
    // With the number 0 the system picks a free name and creates the empty file, which the caller
    // must then move or delete. The target's own folder keeps both on one volume, so the later
    // move is a rename.
    if (!::GetTempFileNameW(FolderOf(target).c_str(), prefix, 0, temp)) {
        return {};
    }
    return temp;
}

bool ReplaceFileSafely(const std::wstring& target, const wchar_t* prefix,
                       const std::function<bool(const std::wstring& temp)>& write)
{
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    // A folder cannot be replaced by a file; it is refused before a temporary file exists.
    if (existed && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    const std::wstring temp = CreateTempFileBeside(target, prefix);
    if (temp.empty()) {
        return false;
    }
    bool written = false;
    try {
        written = write(temp);
    } catch (...) {
        // An exception from the callback counts as a failed write, so the temporary file is still
        // deleted and nothing is thrown to the caller.
        written = false;
    }
    if (!written) {
        ::DeleteFileW(temp.c_str());
        return false;
    }
    // MoveFileExW does not replace a read-only file, so the attribute is taken off just before the
    // move and put back if the move fails.
    const bool readOnly = existed && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly) {
        // If read-only was the only attribute, nothing is left after the mask, and
        // FILE_ATTRIBUTE_NORMAL stands for no attributes.
        const DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
        ::SetFileAttributesW(target.c_str(), writable ? writable : FILE_ATTRIBUTE_NORMAL);
    }
    // The target changes only here, after the content is complete. The write-through flag makes
    // the call wait until the move is on disk.
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (readOnly) {
            ::SetFileAttributesW(target.c_str(), attributes);
        }
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}
