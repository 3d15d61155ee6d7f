/*
 * Collects tags in order and serialises them behind a header that is filled in last. Both Save
 * forms end in WriteMovie, which builds the whole movie in memory before any byte reaches the
 * file.
 */
#include "SwfMovie.h"

#include "SwfStream.h"
#include "SwfTags.h"

void SwfMovie::AddTag(std::unique_ptr<SwfTag> tag)
{
    if (tag->IsShowFrame()) {
        ++m_frameCount;
    }
    m_tags.push_back(std::move(tag));
}

bool SwfMovie::Save(const char* path, int width, int height, int rate)
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        return false;
    }
    bool written = Save(file, width, height, rate);
    // Closing comes first in the test so the file is closed even after a failed write; its result
    // counts because buffered data may only fail then.
    return std::fclose(file) == 0 && written;
}

bool SwfMovie::Save(std::FILE* file, int width, int height, int rate)
{
    if (!file) {
        return false;
    }
    SwfStream stream;
    WriteMovie(stream, width, height, rate);
    return stream.WriteToFile(file);
}

void SwfMovie::WriteMovie(SwfStream& stream, int width, int height, int rate)
{
    // Reserves the header's place, since the file length is known only after the End tag. The
    // stream must start empty.
    for (std::size_t i = 0; i < swf::kHeaderSize; ++i) {
        stream.WriteUI8(0);
    }
    for (const auto& tag : m_tags) {
        tag->Write(stream);
    }
    stream.WriteTagHeader(swf::kTagEnd, 0, nullptr);

    SwfStream header;
    WriteHeader(header, static_cast<std::uint32_t>(stream.GetSize()), width, height, rate);
    stream.Overwrite(0, header);
}

void SwfMovie::WriteHeader(SwfStream& stream, std::uint32_t fileLength, int width, int height, int rate) const
{
    // A fixed width keeps the header at 21 bytes: 8, then 65 bits padded to 9, then 4.
    constexpr int kRectBits = 15;
    stream.WriteUI8('F');
    stream.WriteUI8('W');
    stream.WriteUI8('S');
    stream.WriteUI8(4);
    stream.WriteUI32(fileLength);
    stream.WriteBits(kRectBits, 5);
    stream.WriteBits(0, kRectBits);
    stream.WriteBits(static_cast<std::uint32_t>(width), kRectBits);
    stream.WriteBits(0, kRectBits);
    stream.WriteBits(static_cast<std::uint32_t>(height), kRectBits);
    stream.Align();
    // The frame rate is 8.8 fixed point with the fraction byte first, so only whole rates up to
    // 255 fit.
    stream.WriteUI8(0);
    stream.WriteUI8(static_cast<std::uint32_t>(rate));
    stream.WriteUI16(m_frameCount);
}
