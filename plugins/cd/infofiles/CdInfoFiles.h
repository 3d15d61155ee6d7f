#pragma once
// The information files of an Enhanced CD: "CDPLUS\INFO.CDP" names the languages the disc carries, and
// "CDPLUS\SUB_INFO.<lang>" holds the album, title and artist texts of the disc (record 0) and of its tracks
// (record n for track n). Portable: no Windows headers, so that it also builds natively for the fuzz target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cdinfo {

enum class Language { None = 0, English = 1, Japanese = 2 };

// The language of the first entry of INFO.CDP whose code is "en" or "ja"; None when there is none. False when
// the file is too short for the entries it announces (the file is unreadable).
bool ReadInfoLanguage(const std::uint8_t* data, std::size_t size, Language* language);

// The sub-information file that the language selects: "en" for English, "ja" otherwise.
const char* SubInfoSuffix(Language language);

enum class TextKind { Album, Title, Artist };

struct TextItem {
    int record; // 0 the disc, 1 to 99 a track
    TextKind kind;
    std::string text; // 8-bit text as on the disc
};

constexpr int kRecordCount = 100;

// The text items of a sub-information file, in file order: only items with a selected record. False when the
// file is shorter than its header; items that would reach past the end end the walk (what came before stays).
bool ReadSubInfoTexts(const std::uint8_t* data, std::size_t size, std::vector<TextItem>* items);

} // namespace cdinfo
