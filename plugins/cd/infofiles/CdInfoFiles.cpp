/*
 * Parses two small binary layouts out of a caller's buffer and keeps no state between calls. One
 * parser finds a language, the suffix function turns it into a file ending, and the other parser
 * walks the type-length-value items of a file chosen that way. Both parsers reset their output
 * first and compare each length with the buffer size before they read, so a false result leaves
 * None or an empty list.
 */
#include "CdInfoFiles.h"

namespace cdinfo {

namespace {

constexpr std::size_t kLanguageCountOffset = 32;
constexpr std::size_t kLanguageEntriesOffset = 48;
constexpr std::size_t kLanguageEntrySize = 10;
constexpr std::size_t kItemCountOffset = 44;
constexpr std::size_t kItemsOffset = 46;

enum ItemType : std::uint8_t { kSelect = 1, kAlbum = 2, kTitle = 6, kArtist = 8 };

} // namespace

bool ReadInfoLanguage(const std::uint8_t* data, std::size_t size, Language* language)
{
    *language = Language::None;
    if (!data || size <= kLanguageCountOffset) {
        return false;
    }
    const std::size_t count = data[kLanguageCountOffset];
    // The count is a single byte, so the sum cannot overflow. Two entries need 48 + 2 * 10 = 68
    // bytes; past this check the loop reads without further tests.
    if (size < kLanguageEntriesOffset + kLanguageEntrySize * count) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* code = data + kLanguageEntriesOffset + kLanguageEntrySize * i;
        if (code[0] == 'e' && code[1] == 'n') {
            *language = Language::English;
            return true;
        }
        if (code[0] == 'j' && code[1] == 'a') {
            *language = Language::Japanese;
            return true;
        }
    }
    return true;
}

const char* SubInfoSuffix(Language language)
{
    return language == Language::English ? "en" : "ja";
}

bool ReadSubInfoTexts(const std::uint8_t* data, std::size_t size, std::vector<TextItem>* items)
{
    items->clear();
    if (!data || size < kItemsOffset) {
        return false;
    }
    // The count is big-endian: bytes 0x01 0x02 give 258.
    const std::size_t count = (std::size_t(data[kItemCountOffset]) << 8) | data[kItemCountOffset + 1];
    std::size_t at = kItemsOffset;
    int record = -1;
    for (std::size_t i = 0; i < count; ++i) {
        // The offset never passes size, so this unsigned subtraction cannot wrap.
        if (size - at < 2) {
            break;
        }
        const std::uint8_t type = data[at];
        const std::size_t length = data[at + 1];
        // Bodies take an even number of bytes: length 5 occupies 6, which makes 8 with the two
        // header bytes. The text itself keeps its 5 bytes.
        const std::size_t padded = length + (length & 1);
        if (size - at - 2 < padded) {
            break;
        }
        const std::uint8_t* body = data + at + 2;
        at += 2 + padded;
        switch (type) {
        case kSelect: {
            // The selection is dropped before the digits are checked, so texts after a malformed
            // select item are skipped instead of landing in the previous record. "07" selects
            // record 7.
            record = -1;
            if (length >= 2 && body[0] >= '0' && body[0] <= '9' && body[1] >= '0' && body[1] <= '9') {
                record = (body[0] - '0') * 10 + (body[1] - '0');
            }
            break;
        }
        case kAlbum:
        case kTitle:
        case kArtist:
            if (record >= 0) {
                const TextKind kind = type == kAlbum   ? TextKind::Album
                                      : type == kTitle ? TextKind::Title
                                                       : TextKind::Artist;
                items->push_back({record, kind, std::string(reinterpret_cast<const char*>(body), length)});
            }
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace cdinfo
