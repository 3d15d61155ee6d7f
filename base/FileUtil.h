#pragma once
// File helpers: existence, copies of a file or a folder tree, the rewrite after a movie file is saved,
// and the counted-string reader of the small binary files.
#include <windows.h>

#include <functional>
#include <string>

// True when the file system reports attributes for the path (files and folders alike).
bool FileExists(const std::wstring& path);
// True for a file: not a folder, and not a device name ("CON", "x\\nul.wma"), which would open the device.
bool IsPlainFile(const std::wstring& path);
// Copies source to destination. An existing destination is kept (true, nothing copied) unless overwrite
// is exactly 1. The copy is written beside the destination first and then moved over it, so a failed copy
// (false) leaves no cut-short destination behind and an overwritten file as it was.
bool CopyFileReplace(const std::wstring& destination, const std::wstring& source, int overwrite);
// Keeps a copy of a file that could not be read, before it is replaced: "<name>.unreadable<.ext>" beside it,
// "<name>.unreadable-2<.ext>" when that one holds other bytes, and so on; a copy of the same bytes kept
// already serves again. The copy's path, or empty when none could be made.
std::wstring KeepUnreadableCopy(const std::wstring& path);
// Copies the files of source into destination, and sub-folders while depth - 1 is at least 1 (depth 1:
// files only; depth 3: two levels of sub-folders). False when source cannot be listed or a copy fails.
bool CopyFolderTree(const std::wstring& destination, const std::wstring& source, int depth, int overwrite);
// Rewrites a saved text file with carriage-return/line-feed pairs read as line feeds, written as single
// line feeds when mode is exactly "\n" (else as pairs again), to newPath or, when empty, in place. A stray
// carriage return at the very end is dropped; all text is kept, a last line without a line end too. The
// new content replaces the target only once it is completely written; a file already in shape is not
// written again. Always true.
bool RewriteFileTrimmed(const std::wstring& path, const std::wstring& mode, const std::wstring& newPath);
// Reads a 32-bit count of UTF-16 units and that many units from the file's position. False when the count
// cannot be read, exceeds maximum or the rest of the file is shorter than announced; `value` is then
// unchanged.
bool ReadCountedString(HANDLE file, DWORD maximum, std::wstring& value);
// Writes the text as UTF-8 (no byte-order mark), replacing the file. False when the file cannot be written or
// the text holds a surrogate without its partner, which UTF-8 cannot carry.
bool WriteUtf8File(const std::wstring& path, const std::wstring& text);
// Creates an empty temporary file ("<prefix>XXXX.tmp") in the folder of `target`, for a write that replaces
// the target only once complete; its path, or empty when it cannot be created.
std::wstring CreateTempFileBeside(const std::wstring& target, const wchar_t* prefix);
// The one safe replace of a file: `write` fills a temporary file beside the target (CreateTempFileBeside
// with `prefix`, given by its path), which is moved over the target only when `write` returned true. When
// anything fails the temporary file is deleted and the old target stays whole. A read-only target loses the
// attribute for the move and gets it back when the move fails; a folder is never replaced.
bool ReplaceFileSafely(const std::wstring& target, const wchar_t* prefix,
                       const std::function<bool(const std::wstring& temp)>& write);
