#pragma once
// CD-TEXT as READ TOC/PMA/ATIP format 5 returns it: a 4-byte header, then 18-byte packs. Picks the block of
// a character set and gathers the titles and performers of the disc (entry 0) and of its tracks. Pure code
// (no Windows headers), so that it also builds natively; decoding a character code's bytes is the caller's.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cdtext {

constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kPackBytes = 18;
constexpr int kMaxEntries = 100;
constexpr std::size_t kMaxEntryBytes = 512;
constexpr std::uint8_t kPackTitle = 0x80;
constexpr std::uint8_t kPackPerformer = 0x81;
constexpr std::uint8_t kPackSizeInfo = 0x8F;
// No block chosen yet: a character code that decodes nothing.
constexpr int kNoCharCode = 255;

// The character-set flags and their CD-TEXT character codes: 1 0x00, 2 0x01, 4 0x80, 8 0x81, 16 0x82.
int CharCodeOfFlag(std::int32_t flag); // -1 for any other value
std::int32_t FlagOfCharCode(int code); // 0 for any other code

// OR of the flags of the character codes that the blocks' size information names.
std::uint32_t CharsetFlags(const std::uint8_t* data, std::size_t size);

struct Selection {
    int block = 0;
    int charCode = kNoCharCode;
    bool matched = false; // a size-information pack was taken by the last selection
};

// Chooses the block for `requested` (-1: by the user's primary language; else one flag). False when the
// flag is none of the five. A selection that matches no pack keeps the character code it had.
bool SelectBlock(const std::uint8_t* data, std::size_t size, std::int32_t requested, int userPrimaryLanguage,
                 Selection& selection);

// Bytes of one character code into the text the caller keeps.
using Decoder = std::function<std::string(const std::string& bytes, int charCode)>;

struct Texts {
    std::vector<std::string> titles = std::vector<std::string>(kMaxEntries);
    std::vector<std::string> performers = std::vector<std::string>(kMaxEntries);
};

// The texts of the selected block; empty when the selection matched no pack or names no known code.
Texts ParseTexts(const std::uint8_t* data, std::size_t size, const Selection& selection, const Decoder& decode);

// Entries 0 to `tracks` of a table: a track entry that begins with a line feed is empty; each is cut to 512
// bytes.
std::vector<std::string> EntriesFor(const std::vector<std::string>& table, int tracks);

} // namespace cdtext
