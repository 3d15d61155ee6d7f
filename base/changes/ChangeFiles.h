#pragma once
// Where cmf.dat and arf.dat lie and how the programs write and take them. cmf.dat has one writer (the
// settings dialog's OK) and one reader (the board after WP_SETTINGS_CHANGED); arf.dat is shared by feed
// registration runs and the open settings dialog under the mutex "Local\AdditionalRSSFeeds050805MO".
#include "ChangeLists.h"

#include <functional>
#include <string>
#include <vector>

extern const wchar_t* const kAddedFeedsMutexName;

// The per-user Modules folder's cmf.dat (the folder is created); empty when there is no such folder.
std::wstring GetChangedModulesPath();
// Writes cmf.dat unless the list is empty and the flag is not 1. The whole file replaces the old one only once
// written, so the board never reads a cut-short list. False when nothing was written.
bool WriteChangedModules(const CSettingChangeList& list);
// The board's reader (DecodeChangedModules); the names are emptied even when there is no file. The file stays.
bool ReadChangedModules(CSettingChangeList& list);

// The per-user Modules folder's RSS\arf.dat (the folder is created); empty when there is no such folder.
std::wstring GetAddedFeedsPath();
// Reads arf.dat without the mutex (the caller holds it).
bool ReadAddedFeeds(std::vector<AddedFeed>& feeds);
// Under the mutex: adds one pair after those there; a file that does not read is dropped.
bool AppendAddedFeed(const std::u16string& url, const std::u16string& title);
// Under the mutex: reads every pair and deletes the file; false (the file stays) when it does not read. A `take`
// is asked under the mutex once the pairs are read: the file goes only when it says true (false then leaves the
// file as it is, for a later take).
bool TakeAddedFeeds(std::vector<AddedFeed>& feeds,
                    const std::function<bool(const std::vector<AddedFeed>&)>& take = nullptr);

// The whole of a small settings file (at most 64 MB); false when it cannot be read.
bool ReadSettingFile(const std::wstring& path, ByteBuffer& bytes);
// At most the first `limit` bytes of a settings file, whatever follows them; false when it cannot be read.
bool ReadSettingFileStart(const std::wstring& path, size_t limit, ByteBuffer& bytes);
// Replaces the file with the bytes once they are completely written beside it (a read-only file too); the old
// file stays whole when anything fails.
bool WriteSettingFile(const std::wstring& path, const ByteBuffer& bytes);

std::u16string ToU16(const std::wstring& text);
std::wstring FromU16(const std::u16string& text);
