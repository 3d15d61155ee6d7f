#pragma once
// A flat, uncompressed movie: the file header, the tags in file order and the End tag.
#include "SwfTag.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class SwfStream;

namespace swf {
constexpr std::size_t kHeaderSize = 21;
// The header's frame size is written with 15-bit signed fields.
constexpr int kMaxStageSize = 16383;
} // namespace swf

class SwfMovie {
public:
    SwfMovie() = default;
    SwfMovie(const SwfMovie&) = delete;
    SwfMovie& operator=(const SwfMovie&) = delete;

    // A ShowFrame tag counts one frame.
    void AddTag(std::unique_ptr<SwfTag> tag);
    std::uint16_t GetFrameCount() const { return m_frameCount; }

    // Creates or truncates the file. False when the file could not be opened or a write fell short.
    bool Save(const char* path, int width, int height, int rate);
    // The same into a file the caller opened for binary writing; a null file counts as one that could not be
    // opened.
    bool Save(std::FILE* file, int width, int height, int rate);

    // The whole movie into stream.
    void WriteMovie(SwfStream& stream, int width, int height, int rate);
    void WriteHeader(SwfStream& stream, std::uint32_t fileLength, int width, int height, int rate) const;

private:
    std::uint16_t m_frameCount = 0;
    std::vector<std::unique_ptr<SwfTag>> m_tags;
};
