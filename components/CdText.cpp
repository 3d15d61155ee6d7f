/*
 * Walks the fixed-size packs of a CD-TEXT buffer to list its character sets, choose one block and
 * gather that block's titles and performers. SelectBlock fills a Selection, which ParseTexts then
 * applies to the same buffer, and EntriesFor trims a resulting table for output. Nothing is
 * remembered here between calls; the caller keeps the Selection.
 */
#include "CdText.h"

namespace cdtext {
namespace {

constexpr int kLanguageJapanese = 0x11;
constexpr int kLanguageKorean = 0x12;
constexpr int kLanguageChinese = 0x04;

std::size_t PackCount(const std::uint8_t* data, std::size_t size)
{
    // A trailing partial pack is dropped: 50 bytes leave 46 after the header, which is 2 packs.
    // The loops below rely on this count to keep Pack inside the buffer.
    return (data && size > kHeaderBytes) ? (size - kHeaderBytes) / kPackBytes : 0;
}

const std::uint8_t* Pack(const std::uint8_t* data, std::size_t i)
{
    return data + kHeaderBytes + i * kPackBytes;
}

// The first pack of a block's size information: track number 0 without the extension flag.
bool IsBlockSizeInfo(const std::uint8_t* pack)
{
    return pack[0] == kPackSizeInfo && pack[1] == 0x00;
}

int BlockOf(const std::uint8_t* pack)
{
    // Bits 4 to 6 hold the block and bit 7 is the double-byte flag, so it is masked off: 0xA5 is
    // block 2 with double-byte text.
    return (pack[3] >> 4) & 0x07;
}

void Take(const std::uint8_t* pack, Selection& selection)
{
    selection.block = BlockOf(pack);
    selection.charCode = pack[4];
    selection.matched = true;
}

} // namespace

int CharCodeOfFlag(std::int32_t flag)
{
    switch (flag) {
    case 1:
        return 0x00;
    case 2:
        return 0x01;
    case 4:
        return 0x80;
    case 8:
        return 0x81;
    case 16:
        return 0x82;
    default:
        return -1;
    }
}

std::int32_t FlagOfCharCode(int code)
{
    switch (code) {
    case 0x00:
        return 1;
    case 0x01:
        return 2;
    case 0x80:
        return 4;
    case 0x81:
        return 8;
    case 0x82:
        return 16;
    default:
        return 0;
    }
}

std::uint32_t CharsetFlags(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t flags = 0;
    for (std::size_t i = 0, n = PackCount(data, size); i < n; ++i) {
        const std::uint8_t* pack = Pack(data, i);
        if (IsBlockSizeInfo(pack)) {
            flags |= static_cast<std::uint32_t>(FlagOfCharCode(pack[4]));
        }
    }
    return flags;
}

bool SelectBlock(const std::uint8_t* data, std::size_t size, std::int32_t requested, int userPrimaryLanguage,
                 Selection& selection)
{
    // Cleared even when the flag is refused below, while the block and character code keep their
    // earlier values.
    selection.matched = false;
    int wanted = -1;
    if (requested != -1) {
        wanted = CharCodeOfFlag(requested);
        if (wanted < 0) {
            return false;
        }
    }
    for (std::size_t i = 0, n = PackCount(data, size); i < n; ++i) {
        const std::uint8_t* pack = Pack(data, i);
        if (!IsBlockSizeInfo(pack)) {
            continue;
        }
        int code = pack[4];
        if (requested == -1) {
            // Codes 0x00 and 0x01 are only a fallback, so the search goes on and a later pack may
            // replace them. With a Japanese user, a 0x00 block followed by a 0x80 block ends with
            // 0x80.
            if (code == 0x00 || code == 0x01) {
                Take(pack, selection);
            } else if ((code == 0x80 && userPrimaryLanguage == kLanguageJapanese) ||
                       (code == 0x81 && userPrimaryLanguage == kLanguageKorean) ||
                       (code == 0x82 && userPrimaryLanguage == kLanguageChinese)) {
                Take(pack, selection);
                break;
            }
        } else if (code == wanted) {
            Take(pack, selection);
            break;
        } else if (code == 0x00 || code == 0x01) {
            // Fallback for a requested set that the disc may lack: asking for flag 4 on a disc
            // with only 0x00 selects 0x00 and still returns true. The caller must read charCode to
            // learn what was chosen.
            Take(pack, selection);
        }
    }
    return true;
}

Texts ParseTexts(const std::uint8_t* data, std::size_t size, const Selection& selection, const Decoder& decode)
{
    Texts texts;
    // A selection that matched nothing reads no block: the texts of an unchosen block would be guesses.
    if (!selection.matched || FlagOfCharCode(selection.charCode) == 0) {
        return texts;
    }
    for (std::size_t i = 0, n = PackCount(data, size); i < n; ++i) {
        const std::uint8_t* pack = Pack(data, i);
        if ((pack[0] != kPackTitle && pack[0] != kPackPerformer) || BlockOf(pack) != selection.block) {
            continue;
        }
        std::vector<std::string>& table = pack[0] == kPackTitle ? texts.titles : texts.performers;
        const bool doubleByte = (pack[3] & 0x80) != 0;
        const std::size_t step = doubleByte ? 2 : 1;
        const std::uint8_t* text = pack + 4;
        // The track number belongs to the text at the start of the pack; each terminator inside
        // the pack moves on to the next track. With "AB", 0, "CD", 0, "EFGHIJ" and track 3, tracks
        // 3 and 4 are completed and track 5 gets "EFGHIJ", which a following pack for track 5
        // continues.
        int track = pack[1] & 0x7F;
        std::size_t pos = 0;
        while (pos < 12) {
            std::size_t end = pos;
            // Double-byte text ends only at two zero bytes on a character boundary, since one zero
            // byte can be half of a character.
            while (end + step <= 12 && !(text[end] == 0 && (!doubleByte || text[end + 1] == 0))) {
                end += step;
            }
            const bool terminated = end + step <= 12;
            // Guards the table index, as the 7-bit track number can reach 127 and grows further
            // within the pack.
            if (track < kMaxEntries) {
                std::string& entry = table[static_cast<std::size_t>(track)];
                // A leading tab means the same text as the previous track, so that entry is
                // copied. This needs the previous track's packs to come earlier in the buffer.
                if (end > pos && text[pos] == 0x09) {
                    entry = (track > 0) ? table[static_cast<std::size_t>(track - 1)] : std::string();
                } else if (end > pos) {
                    // Appends, because one text may be spread over several packs.
                    entry +=
                        decode(std::string(reinterpret_cast<const char*>(text + pos), end - pos), selection.charCode);
                }
            }
            if (!terminated) {
                break;
            }
            // Empty texts and zero padding also advance the track, but leave its entry as it was.
            pos = end + step;
            ++track;
        }
    }
    return texts;
}

std::vector<std::string> EntriesFor(const std::vector<std::string>& table, int tracks)
{
    std::vector<std::string> entries;
    // With 12 tracks this gives 13 entries, the disc's included; a count above 99 stops at the
    // table's end.
    for (int i = 0; i <= tracks && i < static_cast<int>(table.size()); ++i) {
        std::string entry = table[static_cast<std::size_t>(i)];
        if (i > 0 && !entry.empty() && entry[0] == '\n') {
            entry.clear();
        }
        if (entry.size() > kMaxEntryBytes) {
            entry.resize(kMaxEntryBytes);
        }
        entries.push_back(entry);
    }
    return entries;
}

} // namespace cdtext
