#pragma once
// The two change files as byte images (portable): cmf.dat, the modules whose settings the settings dialog
// saved, and arf.dat, the feeds added from the browser that wait for the open settings dialog.
#include "CountedString.h"

#include <string>
#include <vector>

// What the settings dialog changed: module names in the order they were added, plus the wake-up flag.
struct CSettingChangeList {
    std::vector<std::u16string> names;
    std::int32_t flag = 0;

    // Nothing to tell the board.
    bool IsEmpty() const { return names.empty() && flag != 1; }
};

// cmf.dat: flag, count, the names.
ByteBuffer EncodeChangedModules(const CSettingChangeList& list);
// The board's reader: the names are emptied first and the flag is taken as soon as its 4 bytes are there; a
// count outside 0..1000 is not taken; names longer than 260 units end the reading, as does the end of the
// data, with the names read so far kept. False when not even flag and count are there or the count is out of
// range (the flag may have been taken).
constexpr std::int32_t kMaxChangedModules = 1000;
constexpr std::uint32_t kMaxModuleNameUnits = 260;
bool DecodeChangedModules(const ByteBuffer& bytes, CSettingChangeList& list);

// One queued feed of arf.dat.
struct AddedFeed {
    std::u16string url;
    std::u16string title;
};
// arf.dat: count, then URL and title per feed, oldest first.
ByteBuffer EncodeAddedFeeds(const std::vector<AddedFeed>& feeds);
// True when every announced pair was read; false at the first string that cannot be read, with the pairs
// before it kept in `feeds`. No length limit beyond the data itself.
bool DecodeAddedFeeds(const ByteBuffer& bytes, std::vector<AddedFeed>& feeds);
