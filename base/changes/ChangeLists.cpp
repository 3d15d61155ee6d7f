/*
 * Turns the two change lists into byte images and back through the counted-string helpers, each
 * encoder writing its fields in the order its decoder reads them. The decoders differ on damaged
 * data: the module list keeps what it could read and still succeeds, while the feed list reports
 * failure.
 */
#include "ChangeLists.h"

ByteBuffer EncodeChangedModules(const CSettingChangeList& list)
{
    ByteBuffer out;
    AppendInt32(out, list.flag);
    AppendInt32(out, static_cast<std::int32_t>(list.names.size()));
    for (const auto& name : list.names) {
        AppendCountedString(out, name);
    }
    return out;
}

bool DecodeChangedModules(const ByteBuffer& bytes, CSettingChangeList& list)
{
    CountedReader reader(bytes);
    list.names.clear();
    // The flag counts as soon as it is there: a wake-up change is told even when no names can be taken.
    if (!reader.ReadInt32(list.flag)) {
        return false;
    }
    std::int32_t count = 0;
    if (!reader.ReadInt32(count) || count < 0 || count > kMaxChangedModules) {
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::u16string name;
        if (!reader.ReadCountedString(kMaxModuleNameUnits, name)) {
            // Ends the loop, not the call: with a count of 3 and an unreadable second name, the
            // caller gets one name and true.
            break;
        }
        list.names.push_back(std::move(name));
    }
    return true;
}

ByteBuffer EncodeAddedFeeds(const std::vector<AddedFeed>& feeds)
{
    ByteBuffer out;
    AppendInt32(out, static_cast<std::int32_t>(feeds.size()));
    for (const auto& feed : feeds) {
        AppendCountedString(out, feed.url);
        AppendCountedString(out, feed.title);
    }
    return out;
}

bool DecodeAddedFeeds(const ByteBuffer& bytes, std::vector<AddedFeed>& feeds)
{
    CountedReader reader(bytes);
    std::int32_t count = 0;
    if (!reader.ReadInt32(count)) {
        return false;
    }
    // Becomes 4294967295, which no count can exceed, so only the bytes left limit a string.
    const auto unlimited = static_cast<std::uint32_t>(-1);
    for (std::int32_t i = 0; i < count; ++i) {
        AddedFeed feed;
        if (!reader.ReadCountedString(unlimited, feed.url) || !reader.ReadCountedString(unlimited, feed.title)) {
            return false;
        }
        // The vector is not emptied first, so pairs go after those the caller already holds.
        feeds.push_back(std::move(feed));
    }
    return true;
}
