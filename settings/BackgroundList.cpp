/*
 * Turns the list of background paths into bytes and back. The encoder filters the paths by the
 * limits that the decoder enforces, so its own output reads back in full, while the decoder also
 * accepts a shortened image and returns what it could read.
 */
#include "BackgroundList.h"

ByteBuffer EncodeBackgroundList(const std::vector<std::u16string>& paths)
{
    // Collected before anything is written, because the count precedes the strings. The pointers
    // refer into `paths`.
    std::vector<const std::u16string*> kept;
    for (const auto& path : paths) {
        if (kept.size() == static_cast<std::size_t>(kMaxBackgroundPaths)) {
            break;
        }
        if (path.size() <= kMaxBackgroundPathUnits && path.find(u'\0') == std::u16string::npos) {
            kept.push_back(&path);
        }
    }
    ByteBuffer out;
    AppendInt32(out, static_cast<std::int32_t>(kBackgroundListMagic));
    AppendInt32(out, static_cast<std::int32_t>(kept.size()));
    for (const auto* path : kept) {
        AppendCountedString(out, *path);
    }
    return out;
}

bool DecodeBackgroundList(const ByteBuffer& bytes, std::vector<std::u16string>& paths)
{
    paths.clear();
    CountedReader reader(bytes);
    std::int32_t magic = 0;
    std::int32_t count = 0;
    if (!reader.ReadInt32(magic) || static_cast<std::uint32_t>(magic) != kBackgroundListMagic ||
        !reader.ReadInt32(count) || count < 0 || count > kMaxBackgroundPaths) {
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::u16string path;
        if (!reader.ReadCountedString(kMaxBackgroundPathUnits, path)) {
            break;
        }
        paths.push_back(std::move(path));
    }
    return true;
}
